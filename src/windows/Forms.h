#pragma once

namespace zarvo::session {
class Account;
class MailSession;
}  // namespace zarvo::session

namespace zarvo::windows {

class AboutWindow;
class AddContactDialog;
class ComposeWindow;
class MainWindow;
class NewsWindow;
class ProfilePictureDialog;
class ReaderWindow;
class SendFileWindow;

// The eight windows, created once in this order and kept for the life of the process.
// Windows reach each other through this (the main window's contact lookup fills the compose
// window's To field, the reader sets the main window's count label, ...).
//
// Below them, the account and its mail session, created before the windows and gone after them.
struct Forms {
    session::Account* account = nullptr;
    session::MailSession* session = nullptr;
    MainWindow* main = nullptr;
    AboutWindow* about = nullptr;
    AddContactDialog* addContact = nullptr;
    ComposeWindow* compose = nullptr;
    ReaderWindow* reader = nullptr;
    NewsWindow* news = nullptr;
    SendFileWindow* sendFile = nullptr;
    ProfilePictureDialog* profilePicture = nullptr;
};

}  // namespace zarvo::windows
