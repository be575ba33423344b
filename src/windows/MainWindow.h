#pragma once

#include "desktop/ErrorReport.h"
#include "desktop/Skin.h"

#include <QCoro/QCoroTask>
#include <QIcon>
#include <QList>
#include <QWidget>
#include <chrono>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace zarvo::desktop {
class HiddenPage;
class MovieBox;
class TrayIcon;
}  // namespace zarvo::desktop

namespace zarvo::session {
class Account;
class MailSession;
}  // namespace zarvo::session

namespace zarvo::windows {

struct Forms;
class ClickImage;
class SendWindow;

// The main window: the hub from which every other window and action is reached. It never
// closes: a close request hides it to the notification area, and only Exit ends the program
// (on Wayland without a tray, where nothing could bring a hidden window back, the close
// request is Exit).
//
// One class, its methods split by concern into MainWindow<Concern>.cpp files; each concern's
// handlers are declared in its section below.
//
// The actions' shortcuts are dispatched by the ShortcutRouter, not by Qt's shortcut map, so
// that they act whether or not this window is shown. Never add the actions to a widget with
// addAction(); menus show them through item proxies (see MainWindow.cpp).
class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow(Forms* forms, session::Account& account, session::MailSession& session, QWidget* parent = nullptr);
    ~MainWindow() override;

    Forms* forms() const { return forms_; }
    desktop::TrayIcon* tray() const { return tray_; }
    QTreeWidget* users() const { return users_; }
    QListWidget* userlist() const { return userlist_; }
    const QList<QIcon>& contactPictures() const { return contactPictures_; }
    // The eight actions in their order, for the shortcut routing.
    QList<QAction*> mainActions() const;

    desktop::Skin skin;

    // ---- Entry points for the program and the other windows ----
    // The desktop is logging off or shutting down: save the contact list and let the
    // window close, so the session ends instead of being refused.
    void commitSession();
    // Reads the contact list file and the contacts' sections into the list (the login's
    // step; throws, before either list changes, when the file is missing or unreadable).
    void loadContacts();
    // The profile picture dialog shows the chosen picture here.
    void setProfilePicture(const QPixmap& picture);
    // The add-contact dialog's new contact: its row at the end of the list (picture number
    // "image", an index of the contact pictures), then its name appended to the contact-list
    // file, which is written at once (throws when it cannot be).
    void appendContactRow(const QString& caption, int image);
    void appendContactName(const QString& name);
    // The contact list shows this name (letter case aside, as the settings file matches names).
    bool listsContact(const QString& name) const;
    // The count label over readerImage, which the session keeps in step with the reader's list.
    void setCountLabel(const QString& text);
    QString countLabel() const;

signals:
    // The exit sequence has finished: the application's loop should end now.
    void applicationEndRequested();

protected:
    // Hides to the tray instead; on Wayland without a tray ends the program (TrayIcon::closeEndsProgram).
    void closeEvent(QCloseEvent* event) override;
    // The tray menu's items from the window itself (desktops without a tray): a right click on
    // the header or the logo, the Menu key or Shift+F10; Ctrl+Q is Exit's second key.
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // ---- Window and actions (MainWindow.cpp) ----
    void finishCreation();
    void loadSignInFields();
    void showFromTray();
    void toggleShown();
    void exitProgram();
    void popUpTrayMenu(QPoint at);  // a null point: from the keyboard

    // ---- Login (MainWindowLogin.cpp) ----
    void connectLogin();  // signInButton and Enter
    void signIn();
    // The new-mail report: count label, tray icon, balloon, sound. Failures reach the caller.
    void announceNewMail(int count);

    // ---- New-mail watch (MainWindowMailWatch.cpp) ----
    void connectMailWatch();  // mailWatchTimer
    void checkMail();

    // ---- Contacts (MainWindowContacts.cpp) ----
    void connectContacts();  // the menu item Sil
    // Only while a row is selected: its "Email" into the compose window's To field and both
    // sending windows' recipients.
    void passSelectedAddress();
    void deleteContact();
    // The picture of a row: one of the contact pictures, or none (a row as high as the others)
    // for a number that has no picture.
    void setContactPicture(QTreeWidgetItem* row, int image) const;

    // ---- Toolbar, search and links (MainWindowLinks.cpp) ----
    void connectLinks();  // wires the handlers below to their controls and menu items
    void lightComposeImage();
    void dimComposeImage();
    void lightReaderImage();
    void dimReaderImage();
    void lightAddContactImage();
    void dimAddContactImage();
    void lightAboutImage();
    void dimAboutImage();
    void lightSearchImage();
    void dimSearchImage();
    void readerImageClicked();
    void showAbout();
    void aboutChosen();
    void search();
    void clearSearchHint();
    void openRegistration();
    void openWebsite();

    // ---- Advertisements (MainWindowAdverts.cpp) ----
    void connectAdverts();  // the two timers to their handlers
    void showFirstAdvert();
    void showSecondAdvert();

    // ---- Add contact and profile picture (MainWindowProfile.cpp) ----
    void connectProfile();  // the addContactImage and profilePicture images
    void openAddContact();
    void openProfilePicture();

    // ---- Mail reader (MainWindowReader.cpp) ----
    void connectReader();  // the action readMailAction
    void openReader();

    // ---- Sending (MainWindowSending.cpp) ----
    void connectSending();  // the composeImage image and the actions composeAction, composeToContactAction, sendFileAction,
                            // sendNewsAction
    void openCompose();
    void composeChosen();
    void composeToContact();
    void sendFileToContact();
    void openNews();
    // The addressed entries act only on a selected contact, whose address the lookup hands to
    // the sending windows. A failed lookup is reported and opens nothing.
    bool lookUpSelectedContact();

    void buildHeader();
    void buildContacts();
    void buildLoginPanel();
    void buildBottom();
    void buildActions();
    void buildMenus();
    void buildComponents();
    void placeOnScreen();
    QCoro::Task<> exitSequence();
    // A send still in progress at Exit: given mail::SendAtExit to finish, then dropped unsent
    // and the user told so (true: once the user has closed that box).
    QCoro::Task<bool> endSends();
    QList<SendWindow*> sendWindows() const;
    void saveContactList();  // when there is something loaded to save

    Forms* forms_;
    session::Account& account_;
    session::MailSession& session_;
    bool exiting_ = false;
    bool sessionEnding_ = false;
    // userlist holds what the login loaded or the user changed. Until then it is empty only
    // because nothing was loaded, and writing it would wipe the contact-list file.
    bool contactsLoaded_ = false;

    // Login and new-mail watch
    QCoro::Task<> loginSequence();
    bool loginRunning_ = false;          // a press while the login waits on the server is ignored
    desktop::SingleReport watchReport_;  // a failing tick reports while no box of the watch is open

    // Header
    QWidget* header = nullptr;
    QLabel* logo = nullptr;
    ClickImage* profilePicture = nullptr;
    QLabel* accountName = nullptr;
    ClickImage* composeImage = nullptr;
    ClickImage* readerImage = nullptr;
    ClickImage* addContactImage = nullptr;
    ClickImage* aboutImage = nullptr;
    QLabel* newMailCount = nullptr;

    // Contact list
    QWidget* contactPanel = nullptr;
    QTreeWidget* users_ = nullptr;
    QListWidget* userlist_ = nullptr;
    QList<QIcon> contactPictures_;

    // Login panel
    QWidget* signInPanel = nullptr;
    QLabel* signInError = nullptr;
    ClickImage* registerLink = nullptr;
    QLabel* userNameLabel = nullptr;
    QLineEdit* userNameEdit = nullptr;
    QLabel* domainLabel = nullptr;
    QLabel* passwordLabel = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QCheckBox* rememberCheck = nullptr;
    QPushButton* signInButton = nullptr;

    // Advertisement and search
    QGroupBox* advertBox = nullptr;
    desktop::MovieBox* advert = nullptr;
    QGroupBox* searchBox = nullptr;
    ClickImage* searchImage = nullptr;
    QLineEdit* searchEdit = nullptr;
    desktop::HiddenPage* homePage = nullptr;

    // Non-visual components
    desktop::TrayIcon* tray_ = nullptr;
    QTimer* mailWatchTimer = nullptr;
    QTimer* firstAdvertTimer = nullptr;
    QTimer* secondAdvertTimer = nullptr;

    // Actions, in their order
    QAction* exitAction = nullptr;
    QAction* sendNewsAction = nullptr;
    QAction* readMailAction = nullptr;
    QAction* composeAction = nullptr;
    QAction* addContactAction = nullptr;
    QAction* sendFileAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* composeToContactAction = nullptr;
    // Ctrl+P: the profile picture dialog by the keyboard.
    QAction* profilePictureAction = nullptr;

    // Menus
    QMenu* contactMenu = nullptr;
    QAction* contactComposeItem = nullptr;
    QAction* contactSendFileItem = nullptr;
    QAction* deleteContactItem = nullptr;
    QMenu* trayMenu = nullptr;
    QAction* showHideItem = nullptr;
    QAction* trayReaderItem = nullptr;
    QAction* trayComposeItem = nullptr;
    QAction* traySendNewsItem = nullptr;
    QAction* trayAboutItem = nullptr;
    QAction* websiteItem = nullptr;
    QAction* exitItem = nullptr;
};

}  // namespace zarvo::windows
