#include "windows/MainWindow.h"

#include "desktop/Accessible.h"
#include "desktop/AppPaths.h"
#include "desktop/BusyCursor.h"
#include "desktop/Guarded.h"
#include "desktop/HiddenPage.h"
#include "desktop/Sound.h"
#include "desktop/StorePaths.h"
#include "desktop/TrayIcon.h"
#include "mail/Pop3Client.h"
#include "portal/Endpoints.h"
#include "store/IniFile.h"
#include "store/PasswordScrambler.h"
#include "store/SettingsKeys.h"
#include "windows/ClickImage.h"
#include "windows/FieldBytes.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeWidget>

namespace zarvo::windows {

namespace keys = store::keys;

void MainWindow::connectLogin()
{
    // Enter reaches signInButton through the window's default-button shortcut (MainWindow.cpp).
    connect(signInButton, &QPushButton::clicked, this, &MainWindow::signIn);
}

void MainWindow::signIn()
{
    // A press that comes while a login still waits on the server changes nothing.
    if (loginRunning_)
        return;
    desktop::runGuarded(loginSequence());
}

QCoro::Task<> MainWindow::loginSequence()
{
    loginRunning_ = true;
    auto done = qScopeGuard([this] { loginRunning_ = false; });
    const desktop::BusyCursor busy(this);
    // The whole sequence owns the client: nothing else talks to the server in between.
    auto lock = co_await pop_->lock().acquire();

    // A sign-in starts afresh: nothing listed for whoever signed in before is kept.
    listings_.clear();
    pop_->setUsername(portal::serverLoginName(userNameEdit->text()).toUtf8());
    pop_->setPassword(fieldBytes(passwordEdit));
    if (pop_->IsConnected())
        co_return;

    try {
        co_await pop_->Connect();
        // Connect throws on failure; the check is kept so that no step below can ever run
        // without a session.
        if (!pop_->IsConnected())
            co_return;
        signInError->hide();
        passwordEdit->setAccessibleDescription({});
        setFieldBytes(passwordEdit, QByteArray::fromStdString(store::ScramblePassword(fieldBytes(passwordEdit).toStdString())));
        saveAccount();
        // STAT twice on purpose: the announcement shows the server's count asked anew, and the
        // login's conversation with the server (two STATs) is part of its behaviour.
        if (co_await pop_->MessageCount() != 0)
            announceNewMail(co_await pop_->MessageCount());
        accountName->setText(portal::mailAddress(userNameEdit->text()));

        // The field in use goes with the login panel: the contact list takes the focus, not
        // the search field with its hint text.
        const bool focusInLogin = signInPanel->isAncestorOf(focusWidget());
        signInPanel->hide();
        header->show();
        contactPanel->show();
        profilePicture->show();
        logo->hide();
        composeImage->show();
        readerImage->show();
        addContactImage->show();
        aboutImage->show();
        accountName->show();
        if (focusInLogin)
            users_->setFocus();

        for (QAction* a : {addContactAction, readMailAction, composeAction, composeToContactAction, sendNewsAction,
                           sendFileAction, profilePictureAction})
            a->setEnabled(true);

        mailWatchTimer->start();
        firstAdvertTimer->start();
        loadContacts();
        homePage->Navigate(portal::endpoints().homeUrl);
    } catch (...) {
        // Steps done before the failure stay done. The red text is spoken when it appears, and
        // again at a second failure while it still shows.
        const bool shown = signInError->isVisible();
        signInError->show();
        if (shown)
            desktop::accessible::announce(signInError);
        // The password is what to type again: a reader says the error with the field, also
        // when the focus comes back to it from "OK".
        passwordEdit->setAccessibleDescription(signInError->text());
        if (signInPanel->isAncestorOf(QApplication::focusWidget()))
            passwordEdit->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::saveAccount()
{
    // One change of the file: a crash never leaves one account's name with another's password.
    // A refused write throws and ends the login.
    const std::string user = userNameEdit->text().toStdString();
    const std::string password = fieldBytes(passwordEdit).toStdString();
    const std::string mail = portal::mailAddress(userNameEdit->text()).toStdString();
    const store::IniFile::Entry account[] = {{keys::Username, user},
                                             {keys::Parol, password, true},
                                             {keys::Mail, mail},
                                             {keys::Remember, rememberCheck->isChecked() ? "1" : "0"}};
    store::IniFile(desktop::settingsPath()).WriteStrings(keys::MainSection, account);
}

void MainWindow::announceNewMail(int count)
{
    newMailCount->setText(QString::number(count));
    tray_->SetTrayIconFile(desktop::exePath(QStringLiteral("pics\\icon2.ico")));
    tray_->ShowBalloon(QStringLiteral("Yeni Mail"),
                       QStringLiteral("Sizin ") + newMailCount->text() + QStringLiteral(" yeni mailiniz var!"), 60,
                       desktop::TrayIcon::BalloonIcon::Information);
    desktop::PlaySoundAsync(QStringLiteral("sounds/mail.wav"));
    // The count alone says little to a screen reader: it speaks the balloon's words.
    newMailCount->setAccessibleName(QStringLiteral("Sizin ") + newMailCount->text() + QStringLiteral(" yeni mailiniz var!"));
    // Told once the sign-in has moved the focus to the contact list: a reader's word for the
    // new focus would cut the report short.
    QTimer::singleShot(0, newMailCount, [this] { desktop::accessible::announce(newMailCount); });
}

}  // namespace zarvo::windows
