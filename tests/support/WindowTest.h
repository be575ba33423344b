#pragma once

#include "support/AppFolder.h"
#include "support/Widgets.h"
#include "windows/Forms.h"

#include <QObject>
#include <memory>

namespace zarvo::mail {
class Pop3Client;
}
namespace zarvo::session {
class MailSession;
}
namespace zarvo::windows {
class MainWindow;
}

namespace zarvo::test {

// The base of a window test: each case runs the program's real windows in a program folder of
// its own. init() calls makeFolder(), cleanup() calls endCase(); in between the case calls
// start() when it wants the windows.
class WindowTest : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<AppFolder> app_;
    windows::Forms* forms_ = nullptr;

    // A fresh program folder; false when it could not be made.
    bool makeFolder();
    // Closes every window, then fails the case when an error reached the user that the case
    // did not capture.
    void endCase();
    // What still waits on the mail server ends first, as at the program's exit (its failure
    // unreported): windows destroyed under it would leave its coroutine frames waiting for ever.
    void endWaitingOperations();

    // Creates the windows, with a notification area to hide into.
    windows::MainWindow* start();
    windows::MainWindow* main() const { return forms_->main; }
    // The session below the windows, and its POP3 client.
    session::MailSession& session() const { return *forms_->session; }
    mail::Pop3Client* pop() const;
    // Shows the main window and waits until it is the active one.
    void showMain();

    // A control of the main window by its objectName.
    template <typename T = QWidget>
    T* control(const char* name) const
    {
        return child<T>(forms_->main, name);
    }

    QString file(const QString& name) const { return app_->file(name); }
    QString iniFile() const { return app_->iniFile(); }
    QString listFile() const { return app_->listFile(); }
    store::IniFile ini() const { return app_->ini(); }
};

}  // namespace zarvo::test
