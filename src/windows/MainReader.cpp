#include "windows/Main.h"

#include "app/Forms.h"
#include "desktop/AppPaths.h"
#include "desktop/BusyCursor.h"
#include "desktop/Placement.h"
#include "desktop/TrayIcon.h"
#include "windows/getmail.h"

#include <QAction>
#include <QLabel>

namespace zarvo::windows {

namespace {

QCoro::Task<> openReader(TForm1* main, TForm8* reader)
{
    // The reader shows only once its list is in: until then the wait shows where the user is.
    const desktop::BusyCursor busy(main);
    reader->skin.setActive(true);
    reader->clearAll();
    // A failed connect ends the opening here: a closed reader stays closed.
    co_await reader->GETMAIL();
    desktop::showOverMainWindow(reader);
    // The normal icon replaces the new-mail one.
    main->tray()->SetTrayIconFile(desktop::exePath(QStringLiteral("pics\\icon1.ico")));
}

}  // namespace

void TForm1::connectReader() { connect(Getmail, &QAction::triggered, this, &TForm1::GetmailExecute); }

void TForm1::GetmailExecute()
{
    TForm8* reader = forms_->Form8;
    if (!reader)
        return;
    reader->setMainWindow(this);
    // F2 while the reader is still busy with the last request changes nothing.
    reader->runOperation([this, reader] { return openReader(this, reader); });
}

void TForm1::setCountLabel(const QString& text) { Label2->setText(text); }

QString TForm1::countLabel() const { return Label2->text(); }

}  // namespace zarvo::windows
