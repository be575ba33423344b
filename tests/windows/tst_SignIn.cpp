// Signing in with the login panel and the new-mail watch that follows, against the real
// Dovecot (the second fixture account, so that the mail library's tests on the first one can
// run beside these) and, where a failure or an exact order must be forced, the scripted server.
// The watch's own rules (LOGIN-DELAY, the goodbye after a suspend) are tested without a window
// in tests/session.

#include "desktop/AppPaths.h"
#include "desktop/ErrorReport.h"
#include "desktop/HiddenPage.h"
#include "desktop/Sound.h"
#include "desktop/TrayIcon.h"
#include "mail/Pop3Client.h"
#include "mail/Timeouts.h"
#include "portal/Endpoints.h"
#include "store/IniFile.h"
#include "store/PasswordScrambler.h"
#include "support/Coro.h"
#include "support/DovecotFixture.h"
#include "support/PortalServer.h"
#include "support/ScriptedServer.h"
#include "support/WindowTest.h"
#include "windows/FieldBytes.h"
#include "windows/Forms.h"
#include "windows/MainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

using namespace zarvo;
using test::DovecotAccount;
using test::DovecotFixture;
using windows::MainWindow;

namespace {

// The fixture's second account: the mail library's own tests fill and empty the first.
constexpr int Account = 1;

const QStringList ThreeMessages{"01-plain.eml", "03-uuencoded.eml", "04-encoded-subject.eml"};

QByteArray scrambled(const QByteArray& plain) { return QByteArray::fromStdString(store::ScramblePassword(plain.toStdString())); }

// A port on which nothing listens.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

// What a reader operation does: hold the client for a whole exchange with the server.
QCoro::Task<qint64> readerStyleOperation(mail::Pop3Client* pop)
{
    auto guard = co_await pop->lock().acquire();
    co_return co_await pop->MessageSize(1);
}

QCoro::Task<> deleteAll(mail::Pop3Client* pop)
{
    auto guard = co_await pop->lock().acquire();
    const int count = co_await pop->MessageCount();
    for (int n = 1; n <= count; ++n)
        co_await pop->DeleteMessage(n);
}

}  // namespace

class SignInTest : public test::WindowTest {
    Q_OBJECT

private:
    DovecotAccount account_;
    mail::Timeouts savedTimeouts_;
    std::chrono::milliseconds savedGoodbye_{};

    desktop::TrayIcon* tray() const { return main()->tray(); }
    QString settingsFile() const { return app_->iniFile(); }

    void pointAt(const QString& host, quint16 port)
    {
        portal::Endpoints e = portal::endpoints();
        e.mailHost = host;
        e.pop3Port = port;
        portal::setEndpointsForTesting(e);
    }

    void start()
    {
        WindowTest::start();
        main()->show();
        QVERIFY(QTest::qWaitForWindowExposed(main()));
    }

    // Types into the login panel as the user would and presses "OK".
    void signIn(const QByteArray& user, const QByteArray& password, bool remember = false)
    {
        auto* edit1 = control<QLineEdit>("Edit1");
        auto* edit2 = control<QLineEdit>("Edit2");
        edit1->clear();
        test::typeKeys(edit1, QString::fromUtf8(user));
        edit2->clear();
        test::typeKeys(edit2, QString::fromUtf8(password));
        control<QCheckBox>("CheckBox1")->setChecked(remember);
        QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
    }

    // Until the operation that holds the POP3 client (a login, a tick) has ended.
    bool settled(int timeoutMs = 20000) const
    {
        return QTest::qWaitFor([this] { return !pop()->lock().isLocked(); }, timeoutMs);
    }

    bool signedIn() const { return control("Panel3")->isHidden() && !control("Panel2")->isHidden(); }

    void tick()
    {
        test::fire(control<QTimer>("Timer1"));
        QVERIFY(settled());
    }

    // Signs in with the fixture account on an empty mailbox and forgets what the login showed.
    void signedInOnEmptyMailbox()
    {
        QVERIFY(test::writeFile(app_->listFile(), {}));
        start();
        signIn(account_.user, account_.password);
        QVERIFY(settled());
        QVERIFY(signedIn());
        desktop::clearPlayedSoundsForTesting();
    }

    int mailboxSize() const { return int(DovecotFixture::messageIds(account_.maildir).size()); }

private slots:
    void initTestCase()
    {
        account_ = DovecotFixture::account(Account);
        QVERIFY2(account_.port != 0, "the dovecot fixture is not running");
        savedTimeouts_ = mail::timeouts();
        savedGoodbye_ = mail::goodbyeTimeout();
    }

    void init()
    {
        test::setEndpoints([this](portal::Endpoints& e) {
            e.mailDomain = QString::fromUtf8(account_.domain);
            e.mailHost = account_.host;
            e.pop3Port = account_.port;
        });
        test::portalPages().clearRequests();

        QVERIFY(makeFolder());
        QVERIFY(app_->copyAsset(QStringLiteral("pics/icon2.ico")));

        QVERIFY(DovecotFixture::clearMailbox(Account));
        desktop::clearPlayedSoundsForTesting();
    }

    void cleanup()
    {
        if (forms_)
            QVERIFY(settled());
        mail::timeouts() = savedTimeouts_;
        mail::goodbyeTimeout() = savedGoodbye_;
        endCase();
    }

    void goodLogin_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("empty mailbox") << QStringList();
        QTest::newRow("three messages") << ThreeMessages;
    }

    void goodLogin()
    {
        QFETCH(QStringList, messages);
        QVERIFY(DovecotFixture::seedMailbox(messages, Account));
        QVERIFY(test::writeFile(app_->listFile(), {}));
        start();
        desktop::ErrorCapture capture;
        QCOMPARE(test::portalPages().requests(), QStringList());

        signIn(account_.user, account_.password);
        QVERIFY(settled());
        QCOMPARE(capture.reports(), QStringList());
        QVERIFY(control("error")->isHidden());

        // The signed-in layout.
        for (const char* name : {"Panel3", "zarvolive"})
            QVERIFY2(control(name)->isHidden(), name);
        for (const char* name : {"Panel1", "Panel2", "foto", "inew", "imail", "iadduser", "ihelp", "pname"})
            QVERIFY2(!control(name)->isHidden(), name);
        QCOMPARE(control<QLabel>("pname")->text(), QString::fromUtf8(account_.user + "@" + account_.domain));
        // The focus leaves with the login panel for the contact list.
        QCOMPARE(main()->focusWidget(), main()->users());
        for (const char* name : {"Adduser", "Getmail", "Sendmail", "Sendmailuser", "Sendnews", "Sendfile"})
            QVERIFY2(control<QAction>(name)->isEnabled(), name);
        QVERIFY(control<QTimer>("Timer1")->isActive());
        QCOMPARE(control<QTimer>("Timer1")->interval(), 200000);
        QVERIFY(control<QTimer>("Timer2")->isActive());
        QCOMPARE(control<desktop::HiddenPage>("web")->lastUrl(), portal::endpoints().homeUrl);
        // Asked of the portal's pages once, and fetched.
        QTRY_VERIFY(!control<desktop::HiddenPage>("web")->isLoading());
        QCOMPARE(test::portalPages().requests(), QStringList{QStringLiteral("GET /")});

        // The client stays connected with the account, for the watch and the reader.
        QVERIFY(pop()->IsConnected());
        QCOMPARE(pop()->Username(), account_.login);
        QCOMPARE(pop()->Password(), account_.password);

        QVERIFY(desktop::flushSoundsForTesting());
        if (messages.isEmpty()) {
            QCOMPARE(control<QLabel>("Label2")->text(), QString());
            QCOMPARE(tray()->balloonCount(), 0);
            QCOMPARE(tray()->iconFile(), QString());
            QCOMPARE(desktop::playedSoundCountForTesting(), 0);
        } else {
            QCOMPARE(control<QLabel>("Label2")->text(), QStringLiteral("3"));
            QCOMPARE(tray()->iconFile(), desktop::exePath(QStringLiteral("pics\\icon2.ico")));
            QCOMPARE(tray()->balloonCount(), 1);
            QCOMPARE(tray()->lastBalloon().title, QStringLiteral("Yeni Mail"));
            QCOMPARE(tray()->lastBalloon().text, QStringLiteral("Sizin 3 yeni mailiniz var!"));
            QCOMPARE(tray()->lastBalloon().timeoutMs, 60000);
            QCOMPARE(tray()->lastBalloon().icon, desktop::TrayIcon::BalloonIcon::Information);
            QCOMPARE(desktop::playedSoundCountForTesting(), 1);
            QCOMPARE(desktop::lastPlayedSoundForTesting().name, QStringLiteral("sounds/mail.wav"));
        }
    }

    void settingsFileAfterFirstLogin_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::newRow("Yadda saxla ticked") << true;
        QTest::newRow("Yadda saxla not ticked") << false;
    }

    void settingsFileAfterFirstLogin()
    {
        QFETCH(bool, remember);
        start();
        signIn(account_.user, account_.password, remember);
        QVERIFY(settled());
        QVERIFY(signedIn());

        const QByteArray expected = "[Zarvo]\r\n"
                                    "Username=" + account_.user + "\r\n"
                                    "Parol=" + scrambled(account_.password) + "\r\n"
                                    "Mail=" + account_.user + "@" + account_.domain + "\r\n"
                                    "Yadda saxla=" + (remember ? "1" : "0") + "\r\n";
        QCOMPARE(test::contentOf(settingsFile()), expected);
        // The password field holds the scrambled form now.
        QCOMPARE(windows::fieldBytes(control<QLineEdit>("Edit2")), scrambled(account_.password));
    }

    void wrongPasswordThenRetry()
    {
        const QByteArray before = "[Zarvo]\r\nUsername=kimse\r\nYadda saxla=0\r\n";
        QVERIFY(test::writeFile(settingsFile(), before));
        QVERIFY(test::writeFile(app_->listFile(), {}));
        start();
        desktop::ErrorCapture capture;

        signIn(account_.user, "yanlış-parol");
        QVERIFY(settled());
        QVERIFY(!control("error")->isHidden());
        QCOMPARE(control<QLabel>("error")->text(), QStringLiteral("Qoşulma Alınmadı! Yenidən yoxlayın."));
        QVERIFY(!control("Panel3")->isHidden());
        QVERIFY(control("Panel2")->isHidden());
        QCOMPARE(control<QLineEdit>("Edit2")->text(), QStringLiteral("yanlış-parol"));
        QCOMPARE(test::contentOf(settingsFile()), before);
        QVERIFY(!pop()->IsConnected());
        QVERIFY(!control<QAction>("Getmail")->isEnabled());
        QVERIFY(!control<QTimer>("Timer1")->isActive());
        QCOMPARE(test::portalPages().requests(), QStringList());

        // The same button, now with the right password.
        signIn(account_.user, account_.password);
        QVERIFY(settled());
        QVERIFY(signedIn());
        QVERIFY(control("error")->isHidden());
        QTRY_VERIFY(!control<desktop::HiddenPage>("web")->isLoading());
        QCOMPARE(test::portalPages().requests(), QStringList{QStringLiteral("GET /")});
        QCOMPARE(store::IniFile(settingsFile().toStdString()).ReadString("Zarvo", "Username"), account_.user.toStdString());
        QCOMPARE(capture.reports(), QStringList());
    }

    // A fresh installation has no contact list yet: the load fails inside the hidden login
    // panel, where its red text cannot be seen, and the page is not loaded.
    void freshInstallationWithoutContactList()
    {
        start();
        desktop::ErrorCapture capture;
        signIn(account_.user, account_.password);
        QVERIFY(settled());
        QVERIFY(signedIn());
        QCOMPARE(main()->users()->topLevelItemCount(), 0);
        QCOMPARE(main()->userlist()->count(), 0);
        QVERIFY(!control("error")->isVisible());
        QCOMPARE(capture.reports(), QStringList());
        QCOMPARE(control<desktop::HiddenPage>("web")->lastUrl(), QString());
        QCOMPARE(test::portalPages().requests(), QStringList());
        QVERIFY(control<QTimer>("Timer1")->isActive());

        // The empty list is the user's list: ending the program writes it as an empty file.
        main()->commitSession();
        QFile list(file(QStringLiteral("userlist.zv")));
        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(list.size(), 0);
    }

    // Running as root defeats read-only folders: a folder in the file's place refuses the write.
    void settingsCannotBeWritten()
    {
        QVERIFY(QDir(app_->path()).mkdir(QStringLiteral("Zarvo.ini")));
        QVERIFY(DovecotFixture::seedMailbox(ThreeMessages, Account));
        start();
        desktop::ErrorCapture capture;

        signIn(account_.user, account_.password);
        QVERIFY(settled());
        // Connected but signed out.
        QVERIFY(!control("error")->isHidden());
        QVERIFY(!control("Panel3")->isHidden());
        QVERIFY(control("Panel2")->isHidden());
        QVERIFY(pop()->IsConnected());
        QCOMPARE(windows::fieldBytes(control<QLineEdit>("Edit2")), scrambled(account_.password));
        QVERIFY(!control<QAction>("Getmail")->isEnabled());
        QCOMPARE(tray()->balloonCount(), 0);
        QCOMPARE(QDir(app_->path()).entryList({QStringLiteral("Zarvo*")}, QDir::AllEntries | QDir::Hidden),
                 QStringList{QStringLiteral("Zarvo.ini")});
        QCOMPARE(capture.reports(), QStringList());

        // While that connection lasts, OK does nothing more.
        QTest::mouseClick(control<QPushButton>("Button1"), Qt::LeftButton);
        QVERIFY(settled());
        QVERIFY(!control("Panel3")->isHidden());
        QCOMPARE(windows::fieldBytes(control<QLineEdit>("Edit2")), scrambled(account_.password));
        QCOMPARE(capture.reports(), QStringList());
    }

    // The exact conversation: the name as user + "+" + domain at every press, and the count
    // asked a second time for the report.
    void loginConversation()
    {
        test::ScriptedServer server;
        server.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer("-ERR\r\n");
        server.cClient("USER ali+zarvo.example\r\n").cServer("+OK\r\n").cClient("PASS səhv\r\n");
        server.cServer("-ERR [AUTH] Authentication failed.\r\n").expectClosed();
        server.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer("-ERR\r\n");
        server.cClient("USER vəli+zarvo.example\r\n").cServer("+OK\r\n").cClient("PASS düz\r\n").cServer("+OK\r\n");
        server.cClient("STAT\r\n").cServer("+OK 2 640\r\n").cClient("STAT\r\n").cServer("+OK 2 640\r\n");
        pointAt(QStringLiteral("127.0.0.1"), server.port());
        start();

        signIn("ali", "səhv");
        QVERIFY(settled());
        QVERIFY(!control("error")->isHidden());
        signIn("vəli", "düz");
        QVERIFY(settled());
        QCOMPARE(server.finish(), QString());
        QVERIFY(signedIn());
        QCOMPARE(control<QLabel>("Label2")->text(), QStringLiteral("2"));
        QCOMPARE(tray()->lastBalloon().text, QStringLiteral("Sizin 2 yeni mailiniz var!"));
        QCOMPARE(control<QLabel>("pname")->text(), QStringLiteral("vəli@zarvo.example"));
    }

    // A server whose certificate does not prove it is the mail host: the login shows its red
    // text and the password never leaves, not even encrypted.
    void refusedCertificate_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::newRow("expired") << QStringLiteral("expired");
        QTest::newRow("another host") << QStringLiteral("other-host");
        QTest::newRow("unknown CA") << QStringLiteral("unknown-ca");
    }

    void refusedCertificate()
    {
        QFETCH(QString, certificate);
        test::ScriptedServer server;
        server.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer("+OK\r\nSTLS\r\nUSER\r\n.\r\n");
        server.cClient("STLS\r\n").cServer("+OK Begin TLS\r\n");
        server.startTls(QStringLiteral(ZARVO_SERVERS_DIR "/tls"), certificate).expectClosed();
        pointAt(QStringLiteral("127.0.0.1"), server.port());
        start();

        signIn("ali", "gizli");
        QVERIFY(settled());
        QCOMPARE(server.finish(), QString());
        QVERIFY(!signedIn());
        QVERIFY(!control("error")->isHidden());
        QCOMPARE(control<QLabel>("error")->text(), QStringLiteral("Qoşulma Alınmadı! Yenidən yoxlayın."));
        QVERIFY(!pop()->IsConnected());
    }

    // Presses (and Enter) while the server has not answered yet start no second login; the
    // button works again once the attempt has ended.
    void pressWhileLoginWaits()
    {
        test::ScriptedServer server;
        server.pause(300).cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer("-ERR\r\n");
        server.cClient("USER ali+zarvo.example\r\n").cServer("+OK\r\n").cClient("PASS x\r\n");
        server.cServer("-ERR no\r\n").expectClosed();
        server.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer("-ERR\r\n");
        server.cClient("USER ali+zarvo.example\r\n").cServer("+OK\r\n").cClient("PASS y\r\n").cServer("+OK\r\n");
        server.cClient("STAT\r\n").cServer("+OK 0 0\r\n");
        pointAt(QStringLiteral("127.0.0.1"), server.port());
        start();

        signIn("ali", "x");
        auto* button = control<QPushButton>("Button1");
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(control<QLineEdit>("Edit2"), Qt::Key_Return);
        // Connected, the greeting still held back: the attempt waits on the server.
        QTRY_COMPARE(server.connectionCount(), 1);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(settled());
        QCOMPARE(server.connectionCount(), 1);
        QVERIFY(!control("error")->isHidden());

        signIn("ali", "y");
        QVERIFY(settled());
        QCOMPARE(server.finish(), QString());
        QCOMPARE(server.connectionCount(), 2);
        QVERIFY(signedIn());
    }

    void tickReportsWaitingMail()
    {
        signedInOnEmptyMailbox();
        desktop::ErrorCapture capture;
        QVERIFY(DovecotFixture::seedMailbox(ThreeMessages, Account));

        // Tick after tick, as long as the messages stay.
        for (int n = 1; n <= 2; ++n) {
            tick();
            QCOMPARE(control<QLabel>("Label2")->text(), QStringLiteral("3"));
            QCOMPARE(tray()->balloonCount(), n);
            QCOMPARE(tray()->lastBalloon().text, QStringLiteral("Sizin 3 yeni mailiniz var!"));
            QCOMPARE(tray()->iconFile(), desktop::exePath(QStringLiteral("pics\\icon2.ico")));
            QVERIFY(desktop::flushSoundsForTesting());
            QCOMPARE(desktop::playedSoundCountForTesting(), n);
            QVERIFY(pop()->IsConnected());
        }
        QCOMPARE(capture.reports(), QStringList());
    }

    // What the reader deleted goes when the tick says goodbye, and the count no longer holds it.
    void tickAfterMessagesWereDeleted()
    {
        QVERIFY(DovecotFixture::seedMailbox(ThreeMessages, Account));
        QVERIFY(test::writeFile(app_->listFile(), {}));
        start();
        signIn(account_.user, account_.password);
        QVERIFY(settled());
        QCOMPARE(control<QLabel>("Label2")->text(), QStringLiteral("3"));
        desktop::ErrorCapture capture;

        test::wait(deleteAll(pop()));
        QCOMPARE(mailboxSize(), 3);
        tick();
        QCOMPARE(mailboxSize(), 0);
        QCOMPARE(control<QLabel>("Label2")->text(), QString());
        QCOMPARE(tray()->balloonCount(), 1);
        // Only the reader puts the normal icon back.
        QCOMPARE(tray()->iconFile(), desktop::exePath(QStringLiteral("pics\\icon2.ico")));
        QVERIFY(pop()->IsConnected());
        QCOMPARE(capture.reports(), QStringList());
    }

    // The report stops at the icon; the second connect finds the client still connected.
    void tickWithMissingNewMailIcon()
    {
        signedInOnEmptyMailbox();
        QVERIFY(QFile::remove(file(QStringLiteral("pics/icon2.ico"))));
        QVERIFY(DovecotFixture::seedMailbox(ThreeMessages, Account));
        desktop::ErrorCapture capture;

        for (int n = 1; n <= 2; ++n) {
            tick();
            QCOMPARE(capture.reports().size(), n);
            QCOMPARE(capture.reports().last(), QStringLiteral("Already connected."));
            QCOMPARE(control<QLabel>("Label2")->text(), QStringLiteral("3"));
            QCOMPARE(tray()->balloonCount(), 0);
            QVERIFY(desktop::flushSoundsForTesting());
            QCOMPARE(desktop::playedSoundCountForTesting(), 0);
            QVERIFY(pop()->IsConnected());
            QVERIFY(control<QTimer>("Timer1")->isActive());
        }
    }

    void tickAgainstDeadServer_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("stopped") << false;
        QTest::newRow("silent") << true;
    }

    // One report per tick, and the next tick tries again; a silent server does not hold a tick
    // for ever.
    void tickAgainstDeadServer()
    {
        QFETCH(bool, silent);
        mail::timeouts().connect = std::chrono::milliseconds(2000);
        mail::timeouts().reply = std::chrono::milliseconds(300);
        mail::goodbyeTimeout() = std::chrono::milliseconds(300);
        auto server = std::make_unique<test::ScriptedServer>();
        server->cServer("+OK\r\n").cClient("CAPA\r\n").cServer("-ERR\r\n");
        server->cClient("USER ali+zarvo.example\r\n").cServer("+OK\r\n").cClient("PASS p\r\n").cServer("+OK\r\n");
        server->cClient("STAT\r\n").cServer("+OK 0 0\r\n");
        if (silent)
            server->stall();
        pointAt(QStringLiteral("127.0.0.1"), server->port());
        start();
        signIn("ali", "p");
        QVERIFY(settled());
        QVERIFY(signedIn());
        if (!silent)
            server.reset();  // the server goes away with the connection open
        desktop::ErrorCapture capture;

        for (int n = 1; n <= 2; ++n) {
            tick();
            QCOMPARE(capture.reports().size(), n);
            QVERIFY(!pop()->IsConnected());
        }
        QVERIFY(control<QTimer>("Timer1")->isActive());

        // The server is back: the next tick simply works.
        test::ScriptedServer back;
        back.cServer("+OK\r\n").cClient("CAPA\r\n").cServer("-ERR\r\n");
        back.cClient("USER ali+zarvo.example\r\n").cServer("+OK\r\n").cClient("PASS p\r\n").cServer("+OK\r\n");
        back.cClient("STAT\r\n").cServer("+OK 0 0\r\n");
        pop()->setPort(back.port());
        tick();
        QCOMPARE(back.finish(), QString());
        QCOMPARE(capture.reports().size(), 2);
    }

    // An unreachable server fails every tick: while the watch's box is open no other one opens
    // (each used to run a loop of its own inside the last); the watch keeps ticking, and the
    // first failure after the user closed the box opens a new one, above the main window.
    void failingTicksOpenOneBoxAtATime()
    {
        mail::timeouts().connect = std::chrono::milliseconds(2000);
        auto server = std::make_unique<test::ScriptedServer>();
        server->cServer("+OK\r\n").cClient("CAPA\r\n").cServer("-ERR\r\n");
        server->cClient("USER ali+zarvo.example\r\n").cServer("+OK\r\n").cClient("PASS p\r\n").cServer("+OK\r\n");
        server->cClient("STAT\r\n").cServer("+OK 0 0\r\n");
        pointAt(QStringLiteral("127.0.0.1"), server->port());
        start();
        signIn("ali", "p");
        QVERIFY(settled());
        QVERIFY(signedIn());
        server.reset();
        pop()->setPort(closedPort());

        desktop::setShowBoxesForTesting(true);
        auto restore = qScopeGuard([] {
            for (QMessageBox* box : test::openErrorBoxes())
                box->close();
            desktop::setShowBoxesForTesting(false);
        });
        for (int i = 0; i < 4; ++i)
            tick();
        QList<QMessageBox*> boxes = test::openErrorBoxes();
        QCOMPARE(boxes.size(), 1);
        QMessageBox* first = boxes.first();
        QCOMPARE(first->parentWidget(), main());
        QVERIFY(first->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(first->screen()->availableGeometry().contains(first->frameGeometry()));
        QVERIFY(control<QTimer>("Timer1")->isActive());

        QTest::mouseClick(first->button(QMessageBox::Ok), Qt::LeftButton);
        QTRY_VERIFY(test::openErrorBoxes().isEmpty());
        tick();
        boxes = test::openErrorBoxes();
        QCOMPARE(boxes.size(), 1);
        tick();
        QCOMPARE(test::openErrorBoxes(), boxes);
    }

    // A tick that falls due while a reader operation holds the client waits for it, and the
    // ticks that fall due meanwhile do not pile up behind it.
    void tickDuringReaderOperationWaitsItsTurn()
    {
        test::ScriptedServer server;
        server.cServer("+OK\r\n").cClient("CAPA\r\n").cServer("-ERR\r\n");
        server.cClient("USER ali+zarvo.example\r\n").cServer("+OK\r\n").cClient("PASS p\r\n").cServer("+OK\r\n");
        server.cClient("STAT\r\n").cServer("+OK 0 0\r\n");
        // The reader's long exchange.
        server.cClient("LIST 1\r\n").pause(300).cServer("+OK 1 120\r\n");
        // Then the one tick.
        server.cClient("QUIT\r\n").cServer("+OK bye\r\n").expectClosed();
        server.cServer("+OK\r\n").cClient("CAPA\r\n").cServer("-ERR\r\n");
        server.cClient("USER ali+zarvo.example\r\n").cServer("+OK\r\n").cClient("PASS p\r\n").cServer("+OK\r\n");
        server.cClient("STAT\r\n").cServer("+OK 1 120\r\n").cClient("STAT\r\n").cServer("+OK 1 120\r\n");
        pointAt(QStringLiteral("127.0.0.1"), server.port());
        start();
        signIn("ali", "p");
        QVERIFY(settled());
        QVERIFY(signedIn());
        desktop::ErrorCapture capture;

        auto reader = readerStyleOperation(pop());
        for (int i = 0; i < 3; ++i)
            test::fire(control<QTimer>("Timer1"));
        QCOMPARE(pop()->lock().waiting(), std::size_t(1));
        QCOMPARE(test::wait(std::move(reader)), qint64(120));
        QVERIFY(settled());
        QCOMPARE(server.finish(100), QString());
        QCOMPARE(control<QLabel>("Label2")->text(), QStringLiteral("1"));
        QCOMPARE(capture.reports(), QStringList());
    }
};

QTEST_MAIN(SignInTest)
#include "tst_SignIn.moc"
