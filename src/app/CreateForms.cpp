#include "app/CreateForms.h"

#include "app/ShortcutRouter.h"
#include "session/Account.h"
#include "session/MailSession.h"
#include "windows/AboutWindow.h"
#include "windows/AccessibleNames.h"
#include "windows/AddContactDialog.h"
#include "windows/ComposeWindow.h"
#include "windows/MainWindow.h"
#include "windows/NewsWindow.h"
#include "windows/ProfilePictureDialog.h"
#include "windows/ReaderWindow.h"
#include "windows/SendFileWindow.h"

#include <QApplication>
#include <vector>

namespace zarvo::app {

using namespace windows;

Forms* createForms()
{
    auto* forms = new Forms;
    forms->account = new session::Account;
    forms->session = new session::MailSession(*forms->account);
    forms->main = new MainWindow(forms, *forms->account, *forms->session);
    forms->about = new AboutWindow;
    forms->addContact = new AddContactDialog;
    forms->compose = new ComposeWindow(*forms->account);
    forms->reader = new ReaderWindow(*forms->session);
    forms->news = new NewsWindow(*forms->account);
    forms->sendFile = new SendFileWindow(*forms->account);
    forms->profilePicture = new ProfilePictureDialog;
    new ShortcutRouter(forms->main);
    describeWindows(QApplication::topLevelWidgets());
    return forms;
}

void destroyForms(Forms* forms)
{
    if (!forms)
        return;
    // The other windows may still reach the main window while they go.
    delete forms->profilePicture;
    delete forms->sendFile;
    delete forms->news;
    delete forms->reader;
    delete forms->compose;
    delete forms->addContact;
    delete forms->about;
    delete forms->main;
    delete forms->session;
    delete forms->account;
    delete forms;
}

QCoro::Task<> sayGoodbyeToSmtpServers(Forms* forms)
{
    // Tasks start at once: the three goodbyes overlap, and the waits below end with the last.
    std::vector<QCoro::Task<bool>> goodbyes;
    for (SendWindow* window : {static_cast<SendWindow*>(forms->compose), static_cast<SendWindow*>(forms->sendFile),
                               static_cast<SendWindow*>(forms->news)})
        goodbyes.push_back(window->outbox().sayGoodbye());
    for (QCoro::Task<bool>& goodbye : goodbyes) {
        try {
            co_await std::move(goodbye);
        } catch (const std::exception&) {
            // A send still running keeps its session busy: it ends with the program.
        }
    }
}

}  // namespace zarvo::app
