#include "windows/MainWindow.h"

#include "desktop/Accessible.h"
#include "desktop/AppPaths.h"
#include "desktop/BusyCursor.h"
#include "desktop/Guarded.h"
#include "desktop/HiddenPage.h"
#include "desktop/Sound.h"
#include "desktop/StorePaths.h"
#include "desktop/TrayIcon.h"
#include "portal/Endpoints.h"
#include "session/Account.h"
#include "session/MailSession.h"
#include "store/PasswordScrambler.h"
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
    // The account as typed when "OK" was pressed: what signs in is what is saved.
    account_ = session::Account::typed(userNameEdit->text(), fieldBytes(passwordEdit), rememberCheck->isChecked());

    try {
        // Signs in, saves the account (a refused write ends the login) and counts the mail.
        const std::optional<int> waiting = co_await session_.signIn(desktop::settingsPath(), [this] {
            signInError->hide();
            passwordEdit->setAccessibleDescription({});
            // The field keeps the password as the settings file does.
            std::string plain = account_.password.toStdString();
            setFieldBytes(passwordEdit, QByteArray::fromStdString(store::ScramblePassword(plain)));
            store::wipe(plain);
        });
        if (!waiting)
            co_return;
        if (*waiting != 0)
            announceNewMail(*waiting);
        accountName->setText(account_.address);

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
