/*
 * start() builds the program's windows for a test case, and the methods that use forms_ without a
 * check need it to have run. endCase() ends mail operations first, then destroys the windows, and
 * last fails the case on any unexpected error report.
 */
#include "support/WindowTest.h"

#include "app/CreateForms.h"

#include "desktop/ErrorReport.h"
#include "desktop/TrayIcon.h"
#include "session/MailSession.h"
#include "windows/MainWindow.h"
#include "windows/ReaderWindow.h"

#include <QTest>

namespace zarvo::test {

bool WindowTest::makeFolder()
{
    app_ = std::make_unique<AppFolder>();
    return app_->isValid();
}

void WindowTest::endCase()
{
    endWaitingOperations();
    app::destroyForms(forms_);
    forms_ = nullptr;
    desktop::setReportsSilenced(false);  // an exit that ended a case silenced them
    const QStringList unexpected = desktop::takeUnexpectedReportsForTesting();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QStringLiteral(" | "))));
}

void WindowTest::endWaitingOperations()
{
    // No windows means that the case never called start() or has already ended.
    if (!forms_)
        return;
    const auto waiting = [this] { return session().busy() || forms_->reader->busy(); };
    if (!waiting())
        return;
    // As at the program's exit: what it fails with is nobody's concern.
    desktop::setReportsSilenced(true);
    // abort() may not end the operation at once, so the event loop runs for up to 10 seconds until
    // neither the session nor the reader is busy.
    session().abort();
    QVERIFY2(QTest::qWaitFor([&] { return !waiting(); }, 10000), "an operation still waits on the mail server");
}

windows::MainWindow* WindowTest::start()
{
    forms_ = app::createForms();
    forms_->main->tray()->setTrayAvailableForTesting(true);
    return forms_->main;
}

mail::Pop3Client* WindowTest::pop() const { return &session().client(); }

void WindowTest::showMain()
{
    windows::MainWindow* main = forms_->main;
    main->show();
    main->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main));
}

}  // namespace zarvo::test
