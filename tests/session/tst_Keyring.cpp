// The account's password in the desktop's keyring, and the settings file as it always was where
// no keyring answers. On Linux each case runs on a private session bus of its own
// (keyring_bus.py): with a headless GNOME Keyring, with nothing, with a service that never
// answers, with a locked keyring. On Windows the store is the Credential Manager.

#include "keyring/PasswordVault.h"
#include "portal/Endpoints.h"
#include "session/Account.h"
#include "session/MailSession.h"
#include "store/IniFile.h"
#include "store/PasswordScrambler.h"
#include "store/SettingsKeys.h"
#include "support/Conversation.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace zarvo;
using keyring::PasswordVault;
using session::Account;
using test::ScriptedServer;

namespace {

const QByteArray Password = "gizli parol ə";

QByteArray scrambled(const QByteArray& plain) { return QByteArray::fromStdString(store::ScramblePassword(plain.toStdString())); }

// A sign-in of ali with the password and its two counts, in lock-step.
void signInScript(ScriptedServer& server, const QByteArray& password)
{
    server.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer("-ERR\r\n");
    server.cClient("USER ali+zarvo.example\r\n").cServer("+OK\r\n").cClient("PASS " + password + "\r\n").cServer("+OK\r\n");
    server.cClient("STAT\r\n").cServer("+OK 0 0\r\n").cClient("QUIT\r\n").cServer("+OK Bye\r\n").expectClosed();
}

}  // namespace

class KeyringTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    std::filesystem::path settings() const { return dir_.filePath(QStringLiteral("Zarvo.ini")).toStdString(); }
    bool fileHasParol() const
    {
        return store::IniFile(settings()).ReadString(store::keys::MainSection, store::keys::Parol, "\x01") != "\x01";
    }
    QByteArray fileParol() const
    {
        return QByteArray::fromStdString(store::IniFile(settings()).ReadBytes(store::keys::MainSection, store::keys::Parol));
    }

private slots:
    void initTestCase()
    {
        portal::Endpoints e = portal::endpoints();
        e.mailDomain = QStringLiteral("zarvo.example");
        portal::setEndpointsForTesting(e);
        // The tests' own entries, never the program's; the other tests' guard against the
        // user's store (on Windows) let go for them.
        PasswordVault::service() = QStringLiteral("zarvo-live-test");
        PasswordVault::setEnabled(true);
    }

    void init()
    {
        QFile::remove(QString::fromStdString(settings().string()));
        PasswordVault::forgetSilence();
    }

    // With a keyring: "Yadda saxla" keeps the password there and nothing of it in the file; a
    // restart (a fresh read) signs in with it. Unticked, the keyring forgets it and the file
    // holds none either: the sending windows keep this run's password in memory.
    void keyringKeepsThePassword()
    {
        Account a = Account::typed(QStringLiteral("ali"), Password, true);
        a.save(settings());
        QVERIFY(!fileHasParol());
        QCOMPARE(PasswordVault::read(QStringLiteral("ali+zarvo.example")).password, Password);
        const Account restarted = Account::read(settings());
        QVERIFY(restarted.remembered);
        QCOMPARE(restarted.password, Password);

        Account once = Account::typed(QStringLiteral("ali"), Password, false);
        once.save(settings());
        QVERIFY(!fileHasParol());
        QCOMPARE(PasswordVault::read(QStringLiteral("ali+zarvo.example")).outcome, PasswordVault::Outcome::NotFound);
        QCOMPARE(Account::read(settings()).password, QByteArray());
        once.refresh(settings());
        QCOMPARE(once.password, Password);
        // Another user's stored name does not take this run's password.
        Account::typed(QStringLiteral("vəli"), "başqa", false).save(settings());
        once.refresh(settings());
        QCOMPARE(once.userName, QStringLiteral("vəli"));
        QCOMPARE(once.password, QByteArray());
    }

    // The program's own road: a remembered sign-in leaves no password in the file, and after a
    // restart the account read afresh signs in with the keyring's.
    void restartSignsIn()
    {
        ScriptedServer server;
        portal::Endpoints e = portal::endpoints();
        e.mailHost = QStringLiteral("127.0.0.1");
        e.pop3Port = server.port();
        e.pop3Tls = QStringLiteral("starttls");
        portal::setEndpointsForTesting(e);
        signInScript(server, Password);
        signInScript(server, Password);

        Account typed = Account::typed(QStringLiteral("ali"), Password, true);
        {
            session::MailSession first(typed);
            QVERIFY(test::wait(first.signIn(settings(), [] {})).has_value());
            test::wait(first.client().Disconnect());
        }
        QVERIFY(!fileHasParol());
        Account restarted = Account::read(settings());
        QVERIFY(restarted.remembered);
        session::MailSession next(restarted);
        QVERIFY(test::wait(next.signIn(settings(), [] {})).has_value());
        test::wait(next.client().Disconnect());
        QCOMPARE(server.finish(), QString());
    }

    // A settings file of before the keyring: its "Parol" signs in, and the sign-in moves it.
    void oldParolMoved()
    {
        store::IniFile ini(settings());
        ini.WriteString(store::keys::MainSection, store::keys::Username, "ali");
        ini.WriteBytes(store::keys::MainSection, store::keys::Parol, scrambled(Password).toStdString());
        ini.WriteString(store::keys::MainSection, store::keys::Remember, "1");
        PasswordVault::remove(QStringLiteral("ali+zarvo.example"));

        Account a = Account::read(settings());
        QCOMPARE(a.password, Password);
        a.save(settings());  // what a successful sign-in does
        QVERIFY(!fileHasParol());
        QCOMPARE(Account::read(settings()).password, Password);
    }

    // No keyring, a silent one, a locked one: the file keeps the password scrambled, remembered
    // or not, exactly as before; a silent service is waited for once, within its bound.
    void withoutKeyringAsBefore()
    {
        PasswordVault::timeout() = std::chrono::milliseconds(1000);
        QElapsedTimer clock;
        clock.start();
        Account::typed(QStringLiteral("ali"), Password, true).save(settings());
        QCOMPARE(fileParol(), scrambled(Password));
        QCOMPARE(Account::read(settings()).password, Password);
        Account::typed(QStringLiteral("ali"), Password, false).save(settings());
        QCOMPARE(fileParol(), scrambled(Password));
        const Account restarted = Account::read(settings());
        QVERIFY(!restarted.remembered);
        QCOMPARE(restarted.password, Password);
        // Four calls: one wait at most for a silent service, then none.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(KeyringTest)
#include "tst_Keyring.moc"
