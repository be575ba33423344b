#pragma once

#include "desktop/ErrorReport.h"
#include "desktop/Skin.h"

#include <QCoro/QCoroTask>
#include <QIcon>
#include <QList>
#include <QWidget>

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

namespace zarvo::mail {
class Pop3Client;
}

namespace zarvo::windows {

struct Forms;
class ClickImage;

// The main window: the hub from which every other window and action is reached. It never
// closes: a close request hides it to the notification area, and only Exit ends the program.
//
// One class, its methods split by concern into Main<Concern>.cpp files; each concern's
// handlers are declared in its section below.
//
// The actions' shortcuts are dispatched by the ShortcutRouter, not by Qt's shortcut map, so
// that they act whether or not this window is shown. Never add the actions to a widget with
// addAction(); menus show them through item proxies (see Main.cpp).
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(Forms* forms, QWidget* parent = nullptr);
    ~TForm1() override;

    Forms* forms() const { return forms_; }
    mail::Pop3Client* pop() const { return pop_; }
    desktop::TrayIcon* tray() const { return tray_; }
    QTreeWidget* users() const { return users_; }
    QListWidget* userlist() const { return userlist_; }
    const QList<QIcon>& imageList() const { return ImageList1; }
    // The eight actions in their order, for the shortcut routing.
    QList<QAction*> mainActions() const;

    desktop::Skin skin;

    // ---- Entry points for the program and the other windows ----
    // The desktop is logging off or shutting down: save the contact list and let the
    // window close, so the session ends instead of being refused.
    void commitSession();
    // Reads the contact list file and the contacts' sections into the list (the login's
    // step; throws, before either list changes, when the file is missing or unreadable).
    void GetSettings2();
    // The profile picture dialog shows the chosen picture here.
    void setProfilePicture(const QPixmap& picture);
    // The add-contact dialog's new contact: its row at the end of the list (picture number
    // "image", an index of the contact pictures), then its name appended to the contact-list
    // file, which is written at once (throws when it cannot be).
    void appendContactRow(const QString& caption, int image);
    void appendContactName(const QString& name);
    // The count label over imail, which the reader keeps in step with its list.
    void setCountLabel(const QString& text);
    QString countLabel() const;

signals:
signals:
    // The exit sequence has finished: the application's loop should end now.
    void applicationEndRequested();

protected:
    void closeEvent(QCloseEvent* event) override;  // FormCloseQuery

private:
    // ---- Window and actions (Main.cpp) ----
    void FormCreate();
    void GetSettings();
    void trayDblClick();
    void GostrGizlt1Click();
    void ExitExecute();

    // ---- Login (MainLogin.cpp) ----
    void connectLogin();  // Button1 and Enter
    void Button1Click();
    void SaveSettings();
    // The new-mail report: count label, tray icon, balloon, sound. Failures reach the caller.
    void AnnounceNewMail(int count);

    // ---- New-mail watch (MainMailWatch.cpp) ----
    void connectMailWatch();  // Timer1
    void Timer1Timer();

    // ---- Contacts (MainContacts.cpp) ----
    void connectContacts();  // the menu item Sil
    // Only while a row is selected: its "Email" into the compose window's To field and both
    // sending windows' recipients.
    void GetFileSettings();
    void Sil1Click();
    // The picture of a row: one of the contact pictures, or none (a row as high as the others)
    // for a number that has no picture.
    void setContactPicture(QTreeWidgetItem* row, int image) const;

    // ---- Toolbar, search and links (MainLinks.cpp) ----
    void connectLinks();  // wires the handlers below to their controls and menu items
    void inewMouseEnter();
    void inewMouseLeave();
    void imailMouseEnter();
    void imailMouseLeave();
    void iadduserMouseEnter();
    void iadduserMouseLeave();
    void ihelpMouseEnter();
    void ihelpMouseLeave();
    void ifindMouseEnter();
    void ifindMouseLeave();
    void imailClick();
    void ihelpClick();
    void AboutExecute();
    void ifindClick();
    void Edit3Click();
    void registertClick();
    void Websayt2Click();

    // ---- Advertisements (MainAdverts.cpp) ----
    void connectAdverts();  // the two timers to their handlers
    void Timer2Timer();
    void Timer3Timer();

    // ---- Add contact and profile picture (MainProfile.cpp) ----
    void connectProfile();  // the iadduser and foto images
    void iadduserClick();
    void fotoClick();

    // ---- Mail reader (MainReader.cpp) ----
    void connectReader();  // the action Getmail
    void GetmailExecute();

    // ---- Sending (MainSending.cpp) ----
    void connectSending();  // the inew image and the actions Sendmail, Sendmailuser, Sendfile, Sendnews
    void inewClick();
    void SendmailExecute();
    void SendmailuserExecute();
    void SendfileExecute();
    void SendnewsExecute();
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
    void saveContactList();  // when there is something loaded to save

    Forms* forms_;
    bool exiting_ = false;
    bool sessionEnding_ = false;
    // userlist holds what the login loaded or the user changed. Until then it is empty only
    // because nothing was loaded, and writing it would wipe the contact-list file.
    bool contactsLoaded_ = false;

    // Login and new-mail watch
    QCoro::Task<> loginSequence();
    QCoro::Task<> mailWatchTick();
    bool loginRunning_ = false;          // a press while the login waits on the server is ignored
    bool tickWaiting_ = false;           // a tick waits for the POP3 client; the next one is not queued
    desktop::SingleReport watchReport_;  // a failing tick reports while no box of the watch is open

    // Header
    QWidget* Panel1 = nullptr;
    QLabel* zarvolive = nullptr;
    ClickImage* foto = nullptr;
    QLabel* pname = nullptr;
    ClickImage* inew = nullptr;
    ClickImage* imail = nullptr;
    ClickImage* iadduser = nullptr;
    ClickImage* ihelp = nullptr;
    QLabel* Label2 = nullptr;

    // Contact list
    QWidget* Panel2 = nullptr;
    QTreeWidget* users_ = nullptr;
    QListWidget* userlist_ = nullptr;
    QList<QIcon> ImageList1;

    // Login panel
    QWidget* Panel3 = nullptr;
    QLabel* error = nullptr;
    ClickImage* registert = nullptr;
    QLabel* User = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* parol = nullptr;
    QLineEdit* Edit2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton* Button1 = nullptr;

    // Advertisement and search
    QGroupBox* GroupBox1 = nullptr;
    desktop::MovieBox* flash = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    ClickImage* ifind = nullptr;
    QLineEdit* Edit3 = nullptr;
    desktop::HiddenPage* web = nullptr;

    // Non-visual components
    desktop::TrayIcon* tray_ = nullptr;
    mail::Pop3Client* pop_ = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QTimer* Timer3 = nullptr;

    // Actions, in their order
    QAction* Exit = nullptr;
    QAction* Sendnews = nullptr;
    QAction* Getmail = nullptr;
    QAction* Sendmail = nullptr;
    QAction* Adduser = nullptr;
    QAction* Sendfile = nullptr;
    QAction* About = nullptr;
    QAction* Sendmailuser = nullptr;

    // Menus
    QMenu* TntPopupMenu1 = nullptr;
    QAction* Mailgondr3 = nullptr;
    QAction* Faylgondr1 = nullptr;
    QAction* Sil1 = nullptr;
    QMenu* traypopup = nullptr;
    QAction* GostrGizlt1 = nullptr;
    QAction* Mailqbulet2 = nullptr;
    QAction* Mailgondr2 = nullptr;
    QAction* Xbrgondr2 = nullptr;
    QAction* Proqramhaqda2 = nullptr;
    QAction* Websayt2 = nullptr;
    QAction* Istifadcilavet2 = nullptr;
};

}  // namespace zarvo::windows
