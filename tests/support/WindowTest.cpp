#include "support/WindowTest.h"

#include "desktop/ErrorReport.h"
#include "desktop/TrayIcon.h"
#include "windows/Main.h"

#include <QTest>

namespace zarvo::test {

bool WindowTest::makeFolder()
{
    app_ = std::make_unique<AppFolder>();
    return app_->isValid();
}

void WindowTest::endCase()
{
    windows::destroyForms(forms_);
    forms_ = nullptr;
    const QStringList unexpected = desktop::takeUnexpectedReportsForTesting();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QStringLiteral(" | "))));
}

windows::TForm1* WindowTest::start()
{
    forms_ = windows::createForms();
    forms_->Form1->tray()->setTrayAvailableForTesting(true);
    return forms_->Form1;
}

void WindowTest::showMain()
{
    windows::TForm1* main = forms_->Form1;
    main->show();
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main));
}

}  // namespace zarvo::test
