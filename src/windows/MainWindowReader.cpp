#include "windows/MainWindow.h"

#include "desktop/AppPaths.h"
#include "desktop/BusyCursor.h"
#include "desktop/Placement.h"
#include "desktop/TrayIcon.h"
#include "session/MailSession.h"
#include "windows/Forms.h"
#include "windows/ReaderWindow.h"

#include <QAction>
#include <QLabel>

namespace zarvo::windows {

namespace {

QCoro::Task<> listAndShow(MainWindow* main, ReaderWindow* reader)
{
    // The reader shows only once its list is in: until then the wait shows where the user is.
    const desktop::BusyCursor busy(main);
    reader->skin.setActive(true);
    reader->clearAll();
    // A failed connect ends the opening here: a closed reader stays closed.
    // Closed while it waited for the server's LOGIN-DELAY: it stays closed.
    if (!co_await reader->reconnectAndList())
        co_return;
    desktop::showOverMainWindow(reader);
    // The normal icon replaces the new-mail one.
    main->tray()->SetTrayIconFile(desktop::exePath(QStringLiteral("pics\\icon1.ico")));
}

}  // namespace

void MainWindow::connectReader()
{
    connect(readMailAction, &QAction::triggered, this, &MainWindow::openReader);
    // A click on the new-mail notification or balloon opens the reader, as the action does
    // (nothing before the login, while the action is disabled).
    connect(tray_, &desktop::TrayIcon::balloonClicked, readMailAction, &QAction::trigger);
    // The count follows the reader's list as its listings and deletions change it.
    connect(&session_, &session::MailSession::countChanged, this,
            [this](int count) { setCountLabel(count == 0 ? QString() : QString::number(count)); });
}

void MainWindow::openReader()
{
    ReaderWindow* reader = forms_->reader;
    if (!reader)
        return;
    // F2 while the reader is still busy with the last request changes nothing.
    reader->runOperation([this, reader] { return listAndShow(this, reader); });
}

void MainWindow::setCountLabel(const QString& text) { newMailCount->setText(text); }

QString MainWindow::countLabel() const { return newMailCount->text(); }

}  // namespace zarvo::windows
