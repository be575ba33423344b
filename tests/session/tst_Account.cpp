// The account as the settings file keeps it, the one login-name rule and the servers the
// clients are given.

#include "portal/Endpoints.h"
#include "session/Account.h"
#include "store/PasswordScrambler.h"
#include "support/Files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace zarvo;
using session::Account;

namespace {

// Gives the expected "Parol" text by calling the store's own scrambler, so the comparison below
// checks what is written to the file and not the scrambling itself.
QByteArray scrambled(const QByteArray& plain) { return QByteArray::fromStdString(store::ScramblePassword(plain.toStdString())); }

}  // namespace

// QtTest runs init and cleanup around each test function and again around each data row. All rows
// share one temporary folder, so a row must not rely on what an earlier one left there.
class AccountTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    // The endpoints are shared by the whole process; this copy, taken in init before they are
    // changed, is what cleanup puts back.
    portal::Endpoints saved_;

    // The same path as settingsFile(), in the type Account takes; the QString form serves the Qt
    // file calls. The two must keep naming one file.
    std::filesystem::path settings() const { return dir_.filePath(QStringLiteral("Zarvo.ini")).toStdString(); }
    QString settingsFile() const { return dir_.filePath(QStringLiteral("Zarvo.ini")); }

private slots:
    void init()
    {
        // The result is ignored because the file is often absent. The "no file" row depends on
        // this removal.
        QFile::remove(settingsFile());
        saved_ = portal::endpoints();
        // Starting from a copy keeps the fields not set here at their current values.
        portal::Endpoints e = saved_;
        e.mailDomain = QStringLiteral("zarvo.example");
        e.mailHost = QStringLiteral("mail.zarvo.example");
        e.pop3Port = 110;
        e.smtpPort = 2525;
        // The two modes differ, as do the two ports, so that a mix-up of the POP3 and SMTP
        // settings shows in serversFromTheEndpoints.
        e.pop3Tls = QStringLiteral("starttls");
        e.smtpTls = QStringLiteral("implicit");
        e.caFile = QStringLiteral("/etc/zarvo/ca.pem");
        portal::setEndpointsForTesting(e);
    }

    void cleanup() { portal::setEndpointsForTesting(saved_); }

    void typedAccountTakesThePortalsAddress()
    {
        const Account a = Account::typed(QStringLiteral("vəli"), "düz", true);
        QCOMPARE(a.userName, QStringLiteral("vəli"));
        QCOMPARE(a.address, QStringLiteral("vəli@zarvo.example"));
        QCOMPARE(a.password, QByteArray("düz"));
        QVERIFY(a.remembered);
        // The login name joins user and domain with "+", where the address has "@".
        QCOMPARE(a.loginName(), QByteArray("vəli+zarvo.example"));
        QCOMPARE(session::loginName("ali", "mail.example"), QByteArray("ali+mail.example"));
    }

    // The file as the first login leaves it: four keys in their order, the password scrambled
    // (any byte it holds written so that it reads back exactly).
    void saveWritesTheFourKeys_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("remembered") << QByteArray("gizli-parol") << true;
        QTest::newRow("not remembered") << QByteArray("gizli-parol") << false;
        // The literal has eight characters; the length 9 takes in its terminating zero too, so the
        // password must also survive a zero byte at its end.
        QTest::newRow("any byte") << QByteArray("a\x01\xff\x7f=;\"b", 9) << true;
    }

    void saveWritesTheFourKeys()
    {
        QFETCH(QByteArray, password);
        QFETCH(bool, remembered);
        Account::typed(QStringLiteral("ali"), password, remembered).save(settings());
        // The "any byte" row skips the exact text and is checked by the round trip alone. For the
        // others the password is written even when it is not remembered; just the last key
        // differs.
        if (!password.contains('\x01'))
            QCOMPARE(test::contentOf(settingsFile()),
                     "[Zarvo]\r\nUsername=ali\r\nParol=" + scrambled(password)
                         + "\r\nMail=ali@zarvo.example\r\nYadda saxla=" + (remembered ? "1" : "0") + "\r\n");
        const Account back = Account::read(settings());
        QCOMPARE(back.userName, QStringLiteral("ali"));
        QCOMPARE(back.address, QStringLiteral("ali@zarvo.example"));
        QCOMPARE(back.password, password);
        QCOMPARE(back.remembered, remembered);
    }

    void readWithoutFileOrKeys_data()
    {
        QTest::addColumn<QByteArray>("content");  // empty: no file
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("no file") << QByteArray() << QString() << QString() << false;
        QTest::newRow("other section") << QByteArray("[Other]\r\nUsername=ali\r\n") << QString() << QString() << false;
        // Names case-insensitive, blanks and one pair of quotes removed; "Mail" as the file says.
        QTest::newRow("as typed by hand") << QByteArray(
            "[zarvo]\r\nusername = \"ali\"\r\nMAIL=ali@other.example\r\nYadda saxla=1\r\n")
                                          << QStringLiteral("ali") << QStringLiteral("ali@other.example") << true;
        QTest::newRow("remembered only as 1") << QByteArray("[Zarvo]\r\nYadda saxla=yes\r\n") << QString() << QString() << false;
    }

    void readWithoutFileOrKeys()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, userName);
        QFETCH(QString, address);
        QFETCH(bool, remembered);
        // With empty content nothing is written, so the read meets a missing file and must return
        // empty values rather than throw.
        if (!content.isEmpty())
            QVERIFY(test::writeFile(settingsFile(), content));
        const Account a = Account::read(settings());
        QCOMPARE(a.userName, userName);
        QCOMPARE(a.address, address);
        // No row holds a "Parol" key, so the password is expected empty in each.
        QCOMPARE(a.password, QByteArray());
        QCOMPARE(a.remembered, remembered);
    }

    void refusedSaveThrows()
    {
        // A directory under the file's name makes the write fail whatever rights the user running
        // the test has.
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("Zarvo.ini")));
        // The guard also runs when a check returns early. init's QFile::remove does not delete a
        // directory, so one left behind would make later saves fail.
        auto removeDir = qScopeGuard([this] { QDir(dir_.path()).rmdir(QStringLiteral("Zarvo.ini")); });
        QVERIFY_THROWS_EXCEPTION(std::exception, Account::typed(QStringLiteral("ali"), "p", false).save(settings()));
    }

    // Both clients get the portal's host, their own port and encryption, and the account's login.
    void serversFromTheEndpoints()
    {
        const Account a = Account::typed(QStringLiteral("ali"), "gizli", false);
        const mail::ServerSettings pop3 = a.pop3Server();
        QCOMPARE(pop3.host, QStringLiteral("mail.zarvo.example"));
        QCOMPARE(pop3.port, quint16(110));
        QCOMPARE(pop3.username, QByteArray("ali+zarvo.example"));
        QCOMPARE(pop3.password, QByteArray("gizli"));
        QCOMPARE(pop3.tls.mode, mail::TlsMode::StartTls);
        QCOMPARE(pop3.tls.caFile, QStringLiteral("/etc/zarvo/ca.pem"));
        const mail::ServerSettings smtp = a.smtpServer();
        QCOMPARE(smtp.host, QStringLiteral("mail.zarvo.example"));
        QCOMPARE(smtp.port, quint16(2525));
        QCOMPARE(smtp.username, QByteArray("ali+zarvo.example"));
        QCOMPARE(smtp.tls.mode, mail::TlsMode::Implicit);
    }

    // A misspelt encryption option never ends in clear text: the upgrade is required.
    void unknownEncryptionNameRequiresTls()
    {
        // Builds on init's endpoints and changes just the two modes: one a near miss of
        // "starttls", the other empty. Both must give Required, and cleanup undoes the change.
        portal::Endpoints e = portal::endpoints();
        e.pop3Tls = QStringLiteral("startls");
        e.smtpTls = QString();
        portal::setEndpointsForTesting(e);
        const Account a = Account::typed(QStringLiteral("ali"), "gizli", false);
        QCOMPARE(a.pop3Server().tls.mode, mail::TlsMode::Required);
        QCOMPARE(a.smtpServer().tls.mode, mail::TlsMode::Required);
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(AccountTest)
#include "tst_Account.moc"
