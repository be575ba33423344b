#include "windows/Main.h"

#include "app/StorePaths.h"
#include "desktop/AppPaths.h"
#include "desktop/BusyCursor.h"
#include "desktop/Guarded.h"
#include "desktop/HiddenPage.h"
#include "desktop/Sound.h"
#include "desktop/TrayIcon.h"
#include "mail/Pop3Client.h"
#include "portal/Endpoints.h"
#include "store/IniFile.h"
#include "store/PasswordScrambler.h"
#include "store/SettingsKeys.h"
#include "windows/ClickImage.h"
#include "windows/FieldBytes.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeWidget>

namespace zarvo::windows {

namespace keys = store::keys;

void TForm1::connectLogin()
{
    // Enter reaches Button1 through the window's default-button shortcut (Main.cpp).
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
}

void TForm1::Button1Click()
{
    // A press that comes while a login still waits on the server changes nothing.
    if (loginRunning_)
        return;
    desktop::runGuarded(loginSequence());
}

QCoro::Task<> TForm1::loginSequence()
{
    loginRunning_ = true;
    auto done = qScopeGuard([this] { loginRunning_ = false; });
    const desktop::BusyCursor busy(this);
    // The whole sequence owns the client: nothing else talks to the server in between.
    auto lock = co_await pop_->lock().acquire();

    pop_->setUsername(portal::serverLoginName(Edit1->text()).toUtf8());
    pop_->setPassword(fieldBytes(Edit2));
    if (pop_->IsConnected())
        co_return;

    try {
        co_await pop_->Connect();
        // Connect throws on failure; the check is kept so that no step below can ever run
        // without a session.
        if (!pop_->IsConnected())
            co_return;
        error->hide();
        setFieldBytes(Edit2, QByteArray::fromStdString(store::ScramblePassword(fieldBytes(Edit2).toStdString())));
        SaveSettings();
        // STAT twice on purpose: the announcement shows the server's count asked anew, and the
        // login's conversation with the server (two STATs) is part of its behaviour.
        if (co_await pop_->MessageCount() != 0)
            AnnounceNewMail(co_await pop_->MessageCount());
        pname->setText(portal::mailAddress(Edit1->text()));

        // The field in use goes with the login panel: the contact list takes the focus, not
        // the search field with its hint text.
        const bool focusInLogin = Panel3->isAncestorOf(focusWidget());
        Panel3->hide();
        Panel1->show();
        Panel2->show();
        foto->show();
        zarvolive->hide();
        inew->show();
        imail->show();
        iadduser->show();
        ihelp->show();
        pname->show();
        if (focusInLogin)
            users_->setFocus();

        for (QAction* a : {Adduser, Getmail, Sendmail, Sendmailuser, Sendnews, Sendfile})
            a->setEnabled(true);

        Timer1->start();
        Timer2->start();
        GetSettings2();
        web->Navigate(portal::endpoints().homeUrl);
    } catch (...) {
        // Steps done before the failure stay done.
        error->show();
    }
}

void TForm1::SaveSettings()
{
    // Every write opens and closes the file; a refused one throws and ends the login.
    store::IniFile ini(settingsPath());
    ini.WriteString(keys::MainSection, keys::Username, Edit1->text().toStdString());
    ini.WriteBytes(keys::MainSection, keys::Parol, fieldBytes(Edit2).toStdString());
    ini.WriteString(keys::MainSection, keys::Mail, portal::mailAddress(Edit1->text()).toStdString());
    ini.WriteString(keys::MainSection, keys::Remember, CheckBox1->isChecked() ? "1" : "0");
}

void TForm1::AnnounceNewMail(int count)
{
    Label2->setText(QString::number(count));
    tray_->SetTrayIconFile(desktop::exePath(QStringLiteral("pics\\icon2.ico")));
    tray_->ShowBalloon(QStringLiteral("Yeni Mail"),
                       QStringLiteral("Sizin ") + Label2->text() + QStringLiteral(" yeni mailiniz var!"), 60,
                       desktop::TrayIcon::BalloonIcon::Information);
    desktop::PlaySoundAsync(QStringLiteral("sounds/mail.wav"));
}

}  // namespace zarvo::windows
