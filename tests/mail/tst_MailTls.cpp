#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/Pop3Client.h"
#include "mail/SmtpClient.h"
#include "mail/Timeouts.h"
#include "support/Account.h"
#include "support/Conversation.h"
#include "support/DovecotFixture.h"
#include "support/RecordingProxy.h"
#include "support/SmtpFixture.h"

#include <QTest>
#include <QUuid>

using namespace zarvo::mail;
using zarvo::test::DovecotAccount;
using zarvo::test::DovecotFixture;
using zarvo::test::failureOf;
using zarvo::test::RecordingProxy;
using zarvo::test::ScriptedServer;
using zarvo::test::SmtpFixture;
using zarvo::test::wait;

// addColumn<TlsMode> and QFETCH carry the mode in Qt's metatype system, which needs this
// declaration. It has to stand at global scope, outside the unnamed namespace, and before the
// first use.
Q_DECLARE_METATYPE(zarvo::mail::TlsMode)

namespace {

// ZARVO_SERVERS_DIR must expand to a string literal, because it is joined to "/tls" at compile
// time.
const QString CertFolder = QStringLiteral(ZARVO_SERVERS_DIR "/tls");
const QString TestCa = CertFolder + QStringLiteral("/ca.pem");
using namespace zarvo::test::account;

// What an eavesdropper must never read: the login's commands and the secret in any form.
QString credentialsIn(const QByteArray& wire, const QByteArray& password)
{
    // The base64 form is here because AUTH LOGIN sends the password that way, so a search for the
    // raw bytes alone would miss it. The password must not be empty: an empty needle is found in
    // any recording and would report a leak.
    for (const QByteArray& secret :
         {QByteArray("USER "), QByteArray("PASS "), QByteArray("AUTH "), password, password.toBase64()}) {
        if (wire.contains(secret))
            return QStringLiteral("%1 went over the wire in clear").arg(QString::fromUtf8(secret));
    }
    // An empty result means nothing was found. Callers test isEmpty() and hand the text to
    // QVERIFY2, so a failure names the piece that leaked.
    return {};
}

// The client belongs to `parent` and is deleted with it. Callers declare their owner object after
// the ScriptedServer, so the client goes first and the server is still there while its socket
// closes.
Pop3Client* pop3(QObject* parent, quint16 port, TlsMode mode)
{
    auto* pop = new Pop3Client(parent);
    zarvo::test::aim(*pop, QStringLiteral("127.0.0.1"), port, User, Password);
    // The certificate of a scripted server is checked against TestCa. A later setTls() on the
    // returned client replaces both mode and CA file, as unreadableCaFile() does.
    pop->setTls({mode, TestCa});
    return pop;
}

// The SMTP twin of pop3(), with the same ownership. The local variable hides the function's name
// inside this body, so no second client can be made from here.
SmtpClient* smtp(QObject* parent, quint16 port, TlsMode mode)
{
    auto* smtp = new SmtpClient(parent);
    zarvo::test::aim(*smtp, QStringLiteral("127.0.0.1"), port, User, Password);
    smtp->setTls({mode, TestCa});
    return smtp;
}

// Fits only a client that opens with CAPA, which is the default mode with no remembered offer.
// `capa` is sent as it stands, so a positive list must bring its own closing ".\r\n".
void greetPop3(ScriptedServer& s, const QByteArray& capa) { s.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer(capa); }

void greetSmtp(ScriptedServer& s, const QByteArray& ehloReply)
{
    // The client's first line is taken up to its CRLF instead of being compared, since the host
    // name it gives is not fixed by the script.
    s.cServer("220 mail.zarvo.example\r\n").cClientUntil("\r\n").cServer(ehloReply);
}

void fillLetter(MailMessage& m, const QString& from, const QString& to, const QString& subject)
{
    m.SetFrom(from);
    m.Recipients().append(Address{QString(), to});
    m.SetSubject(subject);
    m.SetBody({QStringLiteral("Gizli mətn, yalnız şifrəli yolla.")});
}

}  // namespace

class TestMailTls : public QObject {
    Q_OBJECT

    DovecotAccount pop3Account_;
    SmtpFixture smtpServer_;

private slots:
    // Without this, an offer seen in an earlier row could make a default-mode client send STLS
    // ahead of CAPA, or refuse a plain login, and the scripts that start with greetPop3() would no
    // longer fit.
    void init() { forgetTlsOffers(); }

    void initTestCase()
    {
        // A failed check in initTestCase() stops the whole class, so missing fixtures are reported
        // once here instead of as connection errors in the rows.
        pop3Account_ = DovecotFixture::account();
        QVERIFY2(pop3Account_.port != 0 && pop3Account_.tlsPort != 0, "the dovecot fixture is not running");
        QVERIFY2(smtpServer_.isRunning() && smtpServer_.tlsPort() != 0, "the smtp fixture is not running");
        // The live tests trust the fixture's CA file and the scripted ones trust TestCa. This
        // check holds the two to the same path.
        QCOMPARE(pop3Account_.caFile, TestCa);
        // timeouts() hands out the program-wide values by reference, so this assignment applies to
        // the clients made later. failedUpgrade() shortens one of them and restores it.
        timeouts() =
            Timeouts{std::chrono::milliseconds(10000), std::chrono::milliseconds(20000), std::chrono::milliseconds(20000)};
    }

    // Sign in, list and open against the real Dovecot through a relay that records the wire.
    void pop3AgainstDovecot_data()
    {
        QTest::addColumn<TlsMode>("mode");
        QTest::addColumn<bool>("implicitPort");
        QTest::addColumn<QByteArray>("tamper");  // what the man in the middle blanks out, if anything
        QTest::addColumn<bool>("encrypted");     // else refused (nothing) or plain

        QTest::newRow("STLS offered, default") << TlsMode::StartTls << false << QByteArray() << true;
        QTest::newRow("STLS offered, required") << TlsMode::Required << false << QByteArray() << true;
        QTest::newRow("implicit TLS port") << TlsMode::Implicit << true << QByteArray() << true;
        // With the offer blanked out and no earlier one remembered, the default mode has nothing
        // to upgrade to and logs in plainly, so `encrypted` is false while the sign-in still
        // succeeds.
        QTest::newRow("STLS stripped, default goes plain") << TlsMode::StartTls << false << QByteArray("STLS") << false;
        // Here `encrypted` is never compared: the test returns from its refusal branch before it
        // reaches that check.
        QTest::newRow("STLS stripped, required refuses") << TlsMode::Required << false << QByteArray("STLS") << false;
    }

    void pop3AgainstDovecot()
    {
        // Seeds two messages, signs in through the relay, lists and opens them, then judges the
        // recorded bytes. The stripped row with Required takes a shorter path, where Connect()
        // must fail and the recording must hold no login.
        QFETCH(TlsMode, mode);
        QFETCH(bool, implicitPort);
        QFETCH(QByteArray, tamper);
        QFETCH(bool, encrypted);
        // The mailbox is filled before the sign-in because a POP3 session works on the messages
        // present when it starts. The seeding order gives the numbers: the encoded subject becomes
        // message 1 and the plain letter message 2.
        QVERIFY(DovecotFixture::clearMailbox());
        QVERIFY(DovecotFixture::seedMailbox({QStringLiteral("04-encoded-subject.eml"), QStringLiteral("01-plain.eml")}));

        RecordingProxy proxy(pop3Account_.host, implicitPort ? pop3Account_.tlsPort : pop3Account_.port);
        // The filler is as long as the text it replaces, so "STLS" turns into "XXXX" and the
        // capability list keeps its line structure while losing the offer.
        if (!tamper.isEmpty())
            proxy.tamper(tamper, QByteArray(tamper.size(), 'X'));
        // Asked for STLS at once, the man in the middle refuses it in the server's name.
        if (!tamper.isEmpty() && mode == TlsMode::Required)
            proxy.tamper("+OK Begin TLS negotiation now.", "-ERR Unknown command.");
        // Set up by hand instead of through pop3(), since login, password and CA file come from
        // the running fixture and not from the scripted account.
        Pop3Client pop;
        pop.setHost(QStringLiteral("127.0.0.1"));
        pop.setPort(proxy.port());
        pop.setTls({mode, pop3Account_.caFile});
        pop.setUsername(pop3Account_.login);
        pop.setPassword(pop3Account_.password);

        // The recording is read after the failure, so it shows that neither the login commands nor
        // the password left the client before it gave up.
        if (mode == TlsMode::Required && !tamper.isEmpty()) {
            const QString error = failureOf(pop.Connect());
            QVERIFY2(error.contains(QStringLiteral("does not offer encryption")), qPrintable(error));
            QVERIFY(error.contains(QStringLiteral("127.0.0.1")));
            QVERIFY(!pop.IsConnected());
            const QString leak = credentialsIn(proxy.fromClient(), pop3Account_.password);
            QVERIFY2(leak.isEmpty(), qPrintable(leak));
            return;
        }

        wait(pop.Connect());
        QCOMPARE(pop.IsEncrypted(), encrypted);
        // Capabilities are those asked over the encrypted connection, and Dovecot offers STLS
        // only before it.
        QVERIFY(pop.HasPipelining());
        // The callback fills this local by reference. That holds because wait() returns only when
        // the fetch has finished, so no row can arrive after the list is gone.
        QList<HeaderRow> rows;
        // The inner wait() gets the count first, and its result closes the range, so with two
        // seeded messages the call asks for headers 1 to 2.
        wait(pop.FetchHeaders(1, wait(pop.MessageCount()), [&rows](const HeaderRow& r) { rows.append(r); }));
        QCOMPARE(rows.size(), 2);
        // The raw header of this letter is encoded; the row must already hold the decoded text.
        QCOMPARE(rows.at(0).subject, QStringLiteral("Təbriklər! Şənbə günü görüşək"));
        QCOMPARE(rows.at(1).from, QStringLiteral("aynur@zarvo.example"));
        MailMessage opened;
        QVERIFY(wait(pop.FetchMessage(2, opened)));
        QCOMPARE(opened.Subject(), QStringLiteral("Sabah gorusek"));
        QVERIFY(!opened.Body().isEmpty());
        // Signing off before the recording is read means the checks below cover the session to its
        // end.
        wait(pop.Disconnect());

        // Only the client's direction is in here, so commands stand next to each other even where
        // a server reply came between them. That is why "CAPA\r\nSTLS\r\n" can be compared as one
        // run of bytes.
        const QByteArray wire = proxy.fromClient();
        if (encrypted) {
            const QString leak = credentialsIn(wire, pop3Account_.password);
            QVERIFY2(leak.isEmpty(), qPrintable(leak));
            // RETR was sent by FetchMessage() above, so its absence shows that the traffic after
            // the login was encrypted too, not just the login.
            QVERIFY(!wire.contains("RETR"));
            // Where encryption is required it is asked for first, before any list.
            if (implicitPort)
                QVERIFY(!wire.contains("STLS"));
            else
                QVERIFY(wire.startsWith(mode == TlsMode::Required ? "STLS\r\n" : "CAPA\r\nSTLS\r\n"));
        } else {
            // Nothing offered an upgrade: the same plain login as ever.
            QVERIFY(wire.contains("USER " + pop3Account_.login + "\r\nPASS "));
            // The client saw no offer, so it must not try the upgrade on its own either.
            QVERIFY(!wire.contains("STLS"));
        }
    }

    // Dovecot behind a man in the middle who takes STLS out of the run's first sign-in only: that
    // one goes in clear (nothing was offered), the next one (a tick, F2) asks the list in clear
    // again, finds STLS and goes encrypted, with nothing of the login in clear.
    void strippedAtTheFirstSignInOnlyAgainstDovecot()
    {
        RecordingProxy proxy(pop3Account_.host, pop3Account_.port);
        proxy.tamper("STLS", "XXXX");
        Pop3Client pop;
        pop.setHost(QStringLiteral("127.0.0.1"));
        pop.setPort(proxy.port());
        pop.setTls({TlsMode::StartTls, pop3Account_.caFile});
        pop.setUsername(pop3Account_.login);
        pop.setPassword(pop3Account_.password);
        wait(pop.Connect());
        QVERIFY(!pop.IsEncrypted());
        QVERIFY(pop.HasPipelining());  // known as pipelining: the next sign-in writes early
        // Ended as the program's watch ends its sessions, whatever became of the answer to QUIT
        // (under Wine the relay now and then loses it as the server hangs up).
        wait(pop.DisconnectQuietly());
        const qsizetype firstSignIn = proxy.fromClient().size();

        proxy.stopTampering();
        wait(pop.Connect());
        QVERIFY(pop.IsEncrypted());
        QVERIFY(wait(pop.MessageCount()) >= 0);
        wait(pop.DisconnectQuietly());
        QCOMPARE(proxy.connectionCount(), 2);
        const QByteArray next = proxy.fromClient().mid(firstSignIn);
        QVERIFY2(next.startsWith("CAPA\r\nSTLS\r\n"), next.left(40).constData());
        const QString leak = credentialsIn(next, pop3Account_.password);
        QVERIFY2(leak.isEmpty(), qPrintable(leak));
    }

    // Sign in and send through the real aiosmtpd, recording the wire.
    void smtpAgainstAiosmtpd_data()
    {
        QTest::addColumn<TlsMode>("mode");
        QTest::addColumn<bool>("implicitPort");
        QTest::addColumn<QByteArray>("tamper");
        QTest::addColumn<bool>("encrypted");

        QTest::newRow("STARTTLS offered, default") << TlsMode::StartTls << false << QByteArray() << true;
        QTest::newRow("STARTTLS offered, required") << TlsMode::Required << false << QByteArray() << true;
        QTest::newRow("implicit TLS port") << TlsMode::Implicit << true << QByteArray() << true;
        // The eight letters of the offer become eight X, and the EHLO reply stays valid with an
        // unknown capability in that place.
        QTest::newRow("STARTTLS stripped, default goes plain") << TlsMode::StartTls << false << QByteArray("STARTTLS") << false;
        QTest::newRow("STARTTLS stripped, required refuses") << TlsMode::Required << false << QByteArray("STARTTLS") << false;
    }

    void smtpAgainstAiosmtpd()
    {
        QFETCH(TlsMode, mode);
        QFETCH(bool, implicitPort);
        QFETCH(QByteArray, tamper);
        QFETCH(bool, encrypted);

        RecordingProxy proxy(smtpServer_.host(), implicitPort ? smtpServer_.tlsPort() : smtpServer_.port());
        if (!tamper.isEmpty())
            proxy.tamper(tamper, QByteArray(tamper.size(), 'X'));
        SmtpClient smtp;
        smtp.setHost(QStringLiteral("127.0.0.1"));
        smtp.setPort(proxy.port());
        smtp.setTls({mode, smtpServer_.caFile()});
        smtp.setUsername(smtpServer_.login());
        smtp.setPassword(smtpServer_.password());

        if (mode == TlsMode::Required && !tamper.isEmpty()) {
            const QString error = failureOf(smtp.Connect());
            QVERIFY2(error.contains(QStringLiteral("does not offer encryption")), qPrintable(error));
            QVERIFY(!smtp.IsConnected());
            const QString leak = credentialsIn(proxy.fromClient(), smtpServer_.password());
            QVERIFY2(leak.isEmpty(), qPrintable(leak));
            return;
        }

        const QString subject = QStringLiteral("TLS ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        MailMessage m;
        fillLetter(m, QStringLiteral("demo@zarvo.example"), QStringLiteral("ikinci@zarvo.example"), subject);
        wait(smtp.Connect());
        QCOMPARE(smtp.IsEncrypted(), encrypted);
        // The capabilities of the encrypted session: no second STARTTLS offered there.
        QCOMPARE(smtp.capabilities().contains("STARTTLS"), false);
        wait(smtp.SendMessage(m));
        // As the sending windows end it: the answer to QUIT is checked last (under Wine the
        // relay sometimes loses it as the server hangs up), after what the row is about.
        const bool goodbyeAnswered = wait(smtp.DisconnectQuietly());
        const auto received = smtpServer_.waitForMessage([&](const zarvo::test::ReceivedMail& r) {
            MailMessage got;
            got.LoadFromFile(r.path, true);
            return got.Subject() == subject;
        });
        QVERIFY(received.has_value());
        QCOMPARE(received->login, QString::fromUtf8(smtpServer_.login()));

        const QByteArray wire = proxy.fromClient();
        if (encrypted) {
            const QString leak = credentialsIn(wire, smtpServer_.password());
            QVERIFY2(leak.isEmpty(), qPrintable(leak));
            QVERIFY(!wire.contains("MAIL FROM"));
            QVERIFY(!wire.contains(subject.toUtf8()));
            QCOMPARE(wire.contains("STARTTLS\r\n"), !implicitPort);
        } else {
            QVERIFY(wire.contains("AUTH LOGIN\r\n"));
            QVERIFY(!wire.contains("STARTTLS"));
        }
        QVERIFY2(goodbyeAnswered, "no 221 to QUIT");
    }

    // A certificate that does not prove the server is the one asked for ends the connection
    // before a credential is sent, with the reason and the host in the text.
    void refusedCertificate_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<TlsMode>("mode");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("reason");

        const QList<std::pair<QString, QString>> certificates{
            {QStringLiteral("other-host"), QStringLiteral("host name did not match")},
            {QStringLiteral("expired"), QStringLiteral("expired")},
            {QStringLiteral("unknown-ca"), QStringLiteral("issuer certificate")},
            // An impostor sending a whole chain up to a root of its own.
            {QStringLiteral("stranger-chain"), QStringLiteral("root")},
        };
        for (const QString& protocol : {QStringLiteral("pop3"), QStringLiteral("smtp")}) {
            for (const TlsMode mode : {TlsMode::StartTls, TlsMode::Implicit}) {
                for (const auto& [certificate, reason] : certificates) {
                    const QString name = QStringLiteral("%1, %2, %3")
                                             .arg(protocol, mode == TlsMode::Implicit ? "implicit" : "upgrade", certificate);
                    QTest::newRow(qPrintable(name)) << protocol << mode << certificate << reason;
                }
            }
        }
    }

    void refusedCertificate()
    {
        // Scripts the dialogue up to the handshake, lets the server show the bad certificate, and
        // expects the client to hang up. Since the script ends there, a login command sent after
        // all would make finish() report it.
        QFETCH(QString, protocol);
        QFETCH(TlsMode, mode);
        QFETCH(QString, certificate);
        QFETCH(QString, reason);

        ScriptedServer server;
        // On an implicit port the handshake is the first thing on the connection, so no greeting
        // is scripted and the protocol makes no difference.
        if (mode == TlsMode::Implicit) {
            server.startTls(CertFolder, certificate);
        } else if (protocol == QLatin1String("pop3")) {
            greetPop3(server, "+OK\r\nUSER\r\nSTLS\r\n.\r\n");
            server.cClient("STLS\r\n").cServer("+OK Begin TLS negotiation\r\n").startTls(CertFolder, certificate);
        } else {
            greetSmtp(server, "250-mail.zarvo.example\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n");
            server.cClient("STARTTLS\r\n").cServer("220 Ready to start TLS\r\n").startTls(CertFolder, certificate);
        }
        // Shared by the three branches above: whichever way the handshake began, the client must
        // close the connection.
        server.expectClosed();

        QObject owner;
        QString error;
        bool connected = false;
        if (protocol == QLatin1String("pop3")) {
            Pop3Client* client = pop3(&owner, server.port(), mode);
            error = failureOf(client->Connect());
            connected = client->IsConnected();
        } else {
            SmtpClient* client = smtp(&owner, server.port(), mode);
            error = failureOf(client->Connect());
            connected = client->IsConnected();
        }
        QVERIFY2(error.contains(QStringLiteral("certificate of 127.0.0.1 is not trusted")), qPrintable(error));
        // Compared without regard to case, because `reason` is only a fragment and may stand at
        // the start of a sentence.
        QVERIFY2(error.contains(reason, Qt::CaseInsensitive), qPrintable(error));
        QVERIFY(!connected);
        // Nothing after the handshake: no USER, PASS or AUTH, not even encrypted.
        QCOMPARE(server.finish(), QString());
    }

    // The real servers, their certificates checked against a CA that did not issue them: refused
    // before anything of the login goes out, encrypted or not.
    void wrongCaAgainstTheRealServers_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<TlsMode>("mode");
        QTest::newRow("pop3, STLS") << QStringLiteral("pop3") << TlsMode::Required;
        QTest::newRow("pop3, implicit") << QStringLiteral("pop3") << TlsMode::Implicit;
        QTest::newRow("smtp, STARTTLS") << QStringLiteral("smtp") << TlsMode::Required;
        QTest::newRow("smtp, implicit") << QStringLiteral("smtp") << TlsMode::Implicit;
    }

    void wrongCaAgainstTheRealServers()
    {
        QFETCH(QString, protocol);
        QFETCH(TlsMode, mode);
        const bool pop = protocol == QLatin1String("pop3");
        const bool implicit = mode == TlsMode::Implicit;
        RecordingProxy proxy(pop ? pop3Account_.host : smtpServer_.host(),
                             pop ? (implicit ? pop3Account_.tlsPort : pop3Account_.port)
                                 : (implicit ? smtpServer_.tlsPort() : smtpServer_.port()));
        const TlsSettings strangerCa{mode, CertFolder + QStringLiteral("/stranger-ca.pem")};
        const QByteArray password = pop ? pop3Account_.password : smtpServer_.password();
        QString error;
        bool connected = false;
        if (pop) {
            Pop3Client client;
            zarvo::test::aim(client, QStringLiteral("127.0.0.1"), proxy.port(), pop3Account_.login, password);
            client.setTls(strangerCa);
            error = failureOf(client.Connect());
            connected = client.IsConnected();
        } else {
            SmtpClient client;
            zarvo::test::aim(client, QStringLiteral("127.0.0.1"), proxy.port(), smtpServer_.login(), password);
            client.setTls(strangerCa);
            error = failureOf(client.Connect());
            connected = client.IsConnected();
        }
        QVERIFY2(error.contains(QStringLiteral("certificate of 127.0.0.1 is not trusted")), qPrintable(error));
        QVERIFY(!connected);
        const QString leak = credentialsIn(proxy.fromClient(), password);
        QVERIFY2(leak.isEmpty(), qPrintable(leak));
    }

    // A CA file that cannot be read trusts nothing less: the connection ends before the login.
    void unreadableCaFile()
    {
        ScriptedServer server;
        greetPop3(server, "+OK\r\nSTLS\r\nUSER\r\n.\r\n");
        // The server agrees to the upgrade, yet no startTls() follows: the client has to leave at
        // this point without a handshake.
        server.cClient("STLS\r\n").cServer("+OK go\r\n").expectClosed();
        QObject owner;
        Pop3Client* pop = pop3(&owner, server.port(), TlsMode::StartTls);
        const QString missing = CertFolder + QStringLiteral("/missing.pem");
        // Replaces the working CA file that pop3() has just set; the rest of the client stays as
        // it was.
        pop->setTls({TlsMode::StartTls, missing});
        QCOMPARE(failureOf(pop->Connect()), QStringLiteral("Could not read the trusted certificates in %1.").arg(missing));
        QVERIFY(!pop->IsConnected());
        QCOMPARE(server.finish(), QString());
    }

    // No upgrade on offer: `required` leaves before the login, the default logs in as ever.
    void noUpgradeOffered_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QByteArray>("offer");  // CAPA or EHLO reply
        QTest::addColumn<TlsMode>("mode");

        QTest::newRow("pop3, CAPA without STLS, required")
            << QStringLiteral("pop3") << QByteArray("+OK\r\nUSER\r\n.\r\n") << TlsMode::Required;
        // A server that does not know CAPA has no list at all, and that counts as offering no
        // upgrade.
        QTest::newRow("pop3, no CAPA, required") << QStringLiteral("pop3") << QByteArray("-ERR what?\r\n") << TlsMode::Required;
        QTest::newRow("pop3, CAPA without STLS, default")
            << QStringLiteral("pop3") << QByteArray("+OK\r\nUSER\r\n.\r\n") << TlsMode::StartTls;
        QTest::newRow("smtp, EHLO without STARTTLS, required")
            << QStringLiteral("smtp") << QByteArray("250-mail.zarvo.example\r\n250 AUTH LOGIN\r\n") << TlsMode::Required;
        // The 502 refuses EHLO, so the client falls back to HELO. That reply carries no capability
        // list, hence no STARTTLS.
        QTest::newRow("smtp, HELO only, required") << QStringLiteral("smtp") << QByteArray("502 no\r\n") << TlsMode::Required;
        QTest::newRow("smtp, EHLO without STARTTLS, default")
            << QStringLiteral("smtp") << QByteArray("250-mail.zarvo.example\r\n250 AUTH LOGIN\r\n") << TlsMode::StartTls;
    }

    void noUpgradeOffered()
    {
        // The same offers run under both modes. Required must fail with a text that says the
        // password stayed here, and the default must connect without an error.
        QFETCH(QString, protocol);
        QFETCH(QByteArray, offer);
        QFETCH(TlsMode, mode);

        ScriptedServer server;
        QObject owner;
        QString error;
        if (protocol == QLatin1String("pop3")) {
            // The two modes open differently. Required sends STLS before asking for any list, so
            // greetPop3(), which expects CAPA first, cannot be used for it.
            if (mode == TlsMode::Required) {
                // Asked for at once; refused, the server's list tells that it has none.
                server.cServer("+OK ready\r\n").cClient("STLS\r\n").cServer("-ERR Unknown command.\r\n");
                server.cClient("CAPA\r\n").cServer(offer);
            } else {
                greetPop3(server, offer);
            }
            // In the default mode the POP3 login is part of Connect(), so its commands and answers
            // must be scripted or the call could not succeed.
            if (mode == TlsMode::StartTls)
                server.cClient("USER " + User + "\r\n")
                    .cServer("+OK\r\n")
                    .cClient("PASS " + Password + "\r\n")
                    .cServer("+OK\r\n");
            else
                server.expectClosed();
            // The client has no name here but lives on under `owner` until the test returns.
            error = failureOf(pop3(&owner, server.port(), mode)->Connect());
        } else {
            greetSmtp(server, offer);
            if (offer.startsWith("502"))
                server.cClientUntil("\r\n").cServer("250 mail.zarvo.example\r\n");  // HELO
            // The default row scripts nothing after the EHLO reply: for SMTP, Connect() ends there
            // and the login is not part of it.
            if (mode == TlsMode::Required)
                server.expectClosed();
            error = failureOf(smtp(&owner, server.port(), mode)->Connect());
        }
        if (mode == TlsMode::Required) {
            QVERIFY2(error.contains(QStringLiteral("does not offer encryption")), qPrintable(error));
            QVERIFY2(error.contains(QStringLiteral("the password was not sent")), qPrintable(error));
        } else {
            // failureOf() gives this text when the awaited call went through.
            QCOMPARE(error, QStringLiteral("no failure"));
        }
        QCOMPARE(server.finish(), QString());
    }

    // A server that offered the upgrade and then refuses or botches it is left at once.
    void failedUpgrade_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QByteArray>("answer");  // to STLS / STARTTLS
        // Decides how the script ends: stall() keeps the connection open without answering,
        // otherwise the client is expected to close it.
        QTest::addColumn<bool>("silent");        // the server agrees, then never answers the handshake
        QTest::addColumn<QString>("expected");

        // The error quotes the server's own words without the status in front: "-ERR not now" must
        // come out as "not now", and in the SMTP row below "454 TLS not available" loses its code.
        QTest::newRow("pop3, STLS refused") << QStringLiteral("pop3") << QByteArray("-ERR not now\r\n") << false
                                            << QStringLiteral("refused to start encryption: not now");
        // Required: STLS goes first; the list asked after the refusal shows it was on offer.
        QTest::newRow("pop3 required, STLS refused") << QStringLiteral("pop3 required") << QByteArray("-ERR not now\r\n") << false
                                                     << QStringLiteral("refused to start encryption: not now");
        QTest::newRow("pop3 required, silence after +OK") << QStringLiteral("pop3 required") << QByteArray("+OK\r\n") << true
                                                          << QStringLiteral("did not set up the encrypted connection in time");
        QTest::newRow("pop3, silence after +OK") << QStringLiteral("pop3") << QByteArray("+OK\r\n") << true
                                                 << QStringLiteral("did not set up the encrypted connection in time");
        QTest::newRow("smtp, STARTTLS refused") << QStringLiteral("smtp") << QByteArray("454 TLS not available\r\n") << false
                                                << QStringLiteral("refused to start encryption: TLS not available");
        QTest::newRow("smtp, silence after 220") << QStringLiteral("smtp") << QByteArray("220 go\r\n") << true
                                                 << QStringLiteral("did not set up the encrypted connection in time");
    }

    void failedUpgrade()
    {
        // Plays the refusal or the silence after the upgrade command and checks that the client
        // reports it and ends up disconnected, without falling back to a plain login.
        QFETCH(QString, protocol);
        QFETCH(QByteArray, answer);
        QFETCH(bool, silent);
        QFETCH(QString, expected);

        // Kept as a copy, because the next line changes the shared values that later tests use as
        // well.
        const Timeouts saved = timeouts();
        // The silent rows last until this limit runs out, so it is cut to half a second; with the
        // value from initTestCase() they would take much longer.
        timeouts().reply = std::chrono::milliseconds(500);
        ScriptedServer server;
        QObject owner;
        QString error;
        // The mode travels inside the protocol column: "pop3 required" picks the script that
        // starts with STLS and, further down, TlsMode::Required.
        const bool required = protocol.endsWith(QLatin1String(" required"));
        if (required) {
            server.cServer("+OK ready\r\n").cClient("STLS\r\n").cServer(answer);
            // After a refusal the client asks for the list to tell "refused" from "not offered".
            // STLS is in it, so the error must be the first of the two. After "+OK" there is
            // nothing to ask, and the handshake begins.
            if (answer.startsWith("-ERR"))
                server.cClient("CAPA\r\n").cServer("+OK\r\nSTLS\r\nUSER\r\n.\r\n");
        } else if (protocol == QLatin1String("pop3")) {
            greetPop3(server, "+OK\r\nSTLS\r\nUSER\r\n.\r\n");
            server.cClient("STLS\r\n").cServer(answer);
        } else {
            greetSmtp(server, "250-mail.zarvo.example\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n");
            server.cClient("STARTTLS\r\n").cServer(answer);
        }
        // The client's hello of a handshake nobody answers is all it may send; else it leaves.
        if (silent)
            server.stall();
        else
            server.expectClosed();
        // Starts as true, so the check at the end can pass only if a client was asked and said it
        // is not connected.
        bool connected = true;
        // startsWith() takes in both "pop3" and "pop3 required".
        if (protocol.startsWith(QLatin1String("pop3"))) {
            Pop3Client* client = pop3(&owner, server.port(), required ? TlsMode::Required : TlsMode::StartTls);
            error = failureOf(client->Connect());
            connected = client->IsConnected();
        } else {
            SmtpClient* client = smtp(&owner, server.port(), TlsMode::StartTls);
            error = failureOf(client->Connect());
            connected = client->IsConnected();
        }
        // Restored before the checks: a failed QVERIFY returns at once, and the short limit would
        // then stay in force for the following tests.
        timeouts() = saved;
        QVERIFY2(error.contains(expected), qPrintable(error));
        QVERIFY(!connected);
        QCOMPARE(server.finish(), QString());
    }

    // The default mode goes plain where nothing was ever offered, but a server that offered the
    // upgrade earlier in this run and offers it no longer (someone on the way took it out) is
    // left before the password: at the same client's next sign-in, and at a new client's (each
    // sending window has its own).
    void strippedAfterAnEarlierOffer_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QByteArray>("offer");  // the later connection's CAPA or EHLO reply
        // True reconnects the client that saw the offer; false builds a second one, which can know
        // of the offer only if it is remembered outside the client.
        QTest::addColumn<bool>("sameClient");

        const QByteArray ehlo = "250-mail.zarvo.example\r\n250 AUTH LOGIN\r\n";
        QTest::newRow("pop3, STLS gone") << QStringLiteral("pop3") << QByteArray("+OK\r\nUSER\r\nPIPELINING\r\n.\r\n") << true;
        QTest::newRow("pop3, CAPA refused") << QStringLiteral("pop3") << QByteArray("-ERR what?\r\n") << true;
        QTest::newRow("pop3, a new client") << QStringLiteral("pop3") << QByteArray("+OK\r\nUSER\r\n.\r\n") << false;
        QTest::newRow("smtp, STARTTLS gone") << QStringLiteral("smtp") << ehlo << true;
        QTest::newRow("smtp, another window's client") << QStringLiteral("smtp") << ehlo << false;
        // The fallback to HELO must not hide the loss either: no list at all counts as an offer
        // that has gone.
        QTest::newRow("smtp, EHLO refused") << QStringLiteral("smtp") << QByteArray("502 no\r\n") << false;
    }

    void strippedAfterAnEarlierOffer()
    {
        // One script covers two connections to the same port. The first upgrades and signs off,
        // the second no longer offers the upgrade, and there the client has to stop before its
        // password.
        QFETCH(QString, protocol);
        QFETCH(QByteArray, offer);
        QFETCH(bool, sameClient);

        ScriptedServer server;
        QObject owner;
        QString error;
        if (protocol == QLatin1String("pop3")) {
            greetPop3(server, "+OK\r\nSTLS\r\nUSER\r\n.\r\n");
            server.cClient("STLS\r\n").cServer("+OK go\r\n").startTls(CertFolder, QStringLiteral("server"));
            // This list, asked inside the encryption, has no STLS, as is normal there. It must not
            // wipe out the remembered offer, or the second connection would go plain.
            server.cClient("CAPA\r\n").cServer("+OK\r\nUSER\r\n.\r\n");
            server.cClient("USER " + User + "\r\n").cServer("+OK\r\n").cClient("PASS " + Password + "\r\n").cServer("+OK\r\n");
            // After expectClosed() the script carries on with the next connection, which is why
            // another greeting follows below.
            server.cClient("QUIT\r\n").cServer("+OK Bye\r\n").expectClosed();
            // Asked for STLS at once and refused; its list then tells it no longer offers it.
            server.cServer("+OK ready\r\n").cClient("STLS\r\n").cServer("-ERR not now\r\n");
            server.cClient("CAPA\r\n").cServer(offer).expectClosed();
            Pop3Client* first = pop3(&owner, server.port(), TlsMode::StartTls);
            wait(first->Connect());
            QVERIFY(first->IsEncrypted());
            wait(first->Disconnect());
            // Either way the port is the same, so the remembered offer applies to this connection
            // too.
            Pop3Client* next = sameClient ? first : pop3(&owner, server.port(), TlsMode::StartTls);
            error = failureOf(next->Connect());
            QVERIFY(!next->IsConnected());
        } else {
            greetSmtp(server, "250-mail.zarvo.example\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n");
            server.cClient("STARTTLS\r\n").cServer("220 go\r\n").startTls(CertFolder, QStringLiteral("server"));
            server.cClientUntil("\r\n").cServer("250-mail.zarvo.example\r\n250 AUTH LOGIN\r\n");
            // QUIT follows the EHLO directly, with no login between them, since no letter is sent
            // on this connection.
            server.cClient("QUIT\r\n").cServer("221 Bye\r\n").expectClosed();
            // SMTP starts the second connection with EHLO like the first, so the missing offer
            // shows in that reply; POP3 above tries STLS first and learns it from CAPA.
            greetSmtp(server, offer);
            if (offer.startsWith("502"))
                server.cClientUntil("\r\n").cServer("250 mail.zarvo.example\r\n");  // HELO
            server.expectClosed();
            SmtpClient* first = smtp(&owner, server.port(), TlsMode::StartTls);
            wait(first->Connect());
            QVERIFY(first->IsEncrypted());
            wait(first->Disconnect());
            SmtpClient* next = sameClient ? first : smtp(&owner, server.port(), TlsMode::StartTls);
            error = failureOf(next->Connect());
            QVERIFY(!next->IsConnected());
        }
        // The text is checked in three fragments, which leaves the words between them free to
        // change.
        QVERIFY2(error.contains(QStringLiteral("offered encryption")), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("earlier and no longer does")), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("the password")), qPrintable(error));
        QCOMPARE(server.finish(), QString());
    }

    // The offer taken out at the run's first sign-in only (that one went in clear: nothing had
    // been offered yet): the next sign-in asks the server's list in clear again before any
    // password, sees STLS and takes it, also where the server was known to pipeline (then only
    // "CAPA" goes before the greeting).
    void strippedAtTheFirstSignInOnly_data()
    {
        QTest::addColumn<QByteArray>("strippedCapa");
        QTest::addColumn<bool>("sameClient");
        QTest::newRow("pipelining server, same client") << QByteArray("+OK\r\nPIPELINING\r\nUSER\r\n.\r\n") << true;
        QTest::newRow("in step, same client") << QByteArray("+OK\r\nUSER\r\n.\r\n") << true;
        QTest::newRow("a new client") << QByteArray("+OK\r\nPIPELINING\r\nUSER\r\n.\r\n") << false;
    }

    void strippedAtTheFirstSignInOnly()
    {
        QFETCH(QByteArray, strippedCapa);
        QFETCH(bool, sameClient);
        ScriptedServer server;
        QObject owner;
        const bool pipelining = strippedCapa.contains("PIPELINING");
        const QByteArray login = "USER " + User + "\r\nPASS " + Password + "\r\n";
        greetPop3(server, strippedCapa);
        if (pipelining)
            server.cClient(login).cServer("+OK\r\n+OK Logged in.\r\n").cClient("QUIT\r\n").expectClosed();
        else
            server.cClient("USER " + User + "\r\n")
                .cServer("+OK\r\n")
                .cClient("PASS " + Password + "\r\n")
                .cServer("+OK Logged in.\r\n")
                .cClient("QUIT\r\n")
                .cServer("+OK Bye\r\n")
                .expectClosed();
        const QByteArray offer = "+OK\r\nSTLS\r\nPIPELINING\r\nUSER\r\n.\r\n";
        if (pipelining && sameClient)
            server.cClient("CAPA\r\n").cServer("+OK ready\r\n" + offer);
        else
            greetPop3(server, offer);
        server.cClient("STLS\r\n").cServer("+OK go\r\n").startTls(CertFolder, QStringLiteral("server"));
        server.cClient("CAPA\r\n").cServer("+OK\r\nPIPELINING\r\nUSER\r\n.\r\n");
        server.cClient(login).cServer("+OK\r\n+OK Logged in.\r\n");

        Pop3Client* first = pop3(&owner, server.port(), TlsMode::StartTls);
        wait(first->Connect());
        QVERIFY(!first->IsEncrypted());
        wait(first->Disconnect());
        Pop3Client* next = sameClient ? first : pop3(&owner, server.port(), TlsMode::StartTls);
        wait(next->Connect());
        QVERIFY(next->IsEncrypted());
        QCOMPARE(server.finish(), QString());
    }

    // Encryption required, or the default mode with a server that offered STLS earlier in this
    // run: STLS comes straight after the greeting, with no CAPA in clear. The next sign-in of a
    // client that found PIPELINING sends it before the greeting has come (the server here greets
    // only once it has it), and "CAPA" with the login after the handshake.
    void signInTwiceEncrypted_data()
    {
        QTest::addColumn<TlsMode>("mode");
        QTest::addColumn<bool>("sameClient");
        QTest::newRow("required") << TlsMode::Required << true;
        QTest::newRow("required, a new client") << TlsMode::Required << false;
        QTest::newRow("starttls, offered before") << TlsMode::StartTls << true;
        QTest::newRow("starttls, offered to another client") << TlsMode::StartTls << false;
    }

    void signInTwiceEncrypted()
    {
        // Scripts two full sign-ins on one port and runs them in turn. What differs is how much
        // the second client knows already: the same object has learned of PIPELINING, a new one
        // has to ask again.
        QFETCH(TlsMode, mode);
        QFETCH(bool, sameClient);
        ScriptedServer server;
        const QByteArray capa = "+OK\r\nPIPELINING\r\nUSER\r\nUIDL\r\n.\r\n";
        // USER and PASS form one block because the client, having read PIPELINING, sends both
        // without waiting; `answers` holds the two replies in the same order.
        const QByteArray login = "USER " + User + "\r\nPASS " + Password + "\r\n";
        const QByteArray answers = "+OK\r\n+OK Logged in.\r\n";
        const QByteArray stat = "STAT\r\n";
        // Two messages, which is the number MessageCount() must give on both connections.
        const QByteArray count = "+OK 2 200\r\n";
        // init() has cleared the offers, so the first default-mode connection still asks for CAPA
        // in clear, and this reply is where it learns of STLS.
        if (mode == TlsMode::StartTls)
            greetPop3(server, "+OK\r\nSTLS\r\nPIPELINING\r\nUSER\r\n.\r\n");
        else
            server.cServer("+OK ready\r\n");
        server.cClient("STLS\r\n").cServer("+OK go\r\n").startTls(CertFolder, QStringLiteral("server"));
        server.cClient("CAPA\r\n").cServer(capa).cClient(login).cServer(answers).cClient(stat).cServer(count);
        // No answer to QUIT is scripted, so Disconnect() has to finish without one.
        server.cClient("QUIT\r\n").expectClosed();
        // The greeting and the go-ahead leave together, and only after STLS has come in. A client
        // that waited for the greeting would get nothing, and the two sides would wait for each
        // other.
        if (sameClient)
            server.cClient("STLS\r\n").cServer("+OK ready\r\n+OK go\r\n");
        else
            server.cServer("+OK ready\r\n").cClient("STLS\r\n").cServer("+OK go\r\n");
        server.startTls(CertFolder, QStringLiteral("server"));
        // Still knowing PIPELINING from before, the same client sends the list request and the
        // login as one block and gets the replies as one. A new client must read the list before
        // it may do so.
        if (sameClient)
            server.cClient("CAPA\r\n" + login).cServer(capa + answers);
        else
            server.cClient("CAPA\r\n").cServer(capa).cClient(login).cServer(answers);
        server.cClient(stat).cServer(count);

        QObject owner;
        Pop3Client* first = pop3(&owner, server.port(), mode);
        wait(first->Connect());
        QVERIFY(first->IsEncrypted());
        QVERIFY(first->HasPipelining());
        QCOMPARE(wait(first->MessageCount()), 2);
        wait(first->Disconnect());
        // For the same client this is a second Connect() on the object just disconnected, so it
        // also shows that a client can be used again.
        Pop3Client* next = sameClient ? first : pop3(&owner, server.port(), mode);
        wait(next->Connect());
        QVERIFY(next->IsEncrypted());
        QVERIFY(next->HasPipelining());
        QCOMPARE(wait(next->MessageCount()), 2);
        QCOMPARE(server.finish(), QString());
    }

    // After the handshake the client forgets what it heard in clear: the capabilities are asked
    // again, and bytes slipped in before the handshake are not taken for the server's answer.
    void forgetsWhatCameInClear_data()
    {
        QTest::addColumn<QString>("protocol");
        // Joined to the go-ahead in one send, so it reaches the client ahead of the handshake.
        // Empty rows check only that the capabilities are asked again.
        QTest::addColumn<QByteArray>("injected");  // sent in clear right after the go-ahead

        QTest::newRow("pop3") << QStringLiteral("pop3") << QByteArray();
        QTest::newRow("pop3, injected reply") << QStringLiteral("pop3") << QByteArray("+OK\r\nPIPELINING\r\n.\r\n");
        QTest::newRow("smtp") << QStringLiteral("smtp") << QByteArray();
        QTest::newRow("smtp, injected reply") << QStringLiteral("smtp") << QByteArray("250-x\r\n250 PIPELINING\r\n");
    }

    void forgetsWhatCameInClear()
    {
        // The lists sent before and after the handshake differ on purpose, so the client's
        // capabilities afterwards tell which of the two it believed.
        QFETCH(QString, protocol);
        QFETCH(QByteArray, injected);

        ScriptedServer server;
        QObject owner;
        if (protocol == QLatin1String("pop3")) {
            // This list has PIPELINING but no UIDL; the encrypted one has UIDL but no PIPELINING.
            // The two checks at the end of the branch can hold together only if the second list
            // replaced the first.
            greetPop3(server, "+OK\r\nPIPELINING\r\nSTLS\r\nUSER\r\n.\r\n");
            // If the injected bytes were kept, they would be read as the answer to the next CAPA
            // and HasPipelining() would be true.
            server.cClient("STLS\r\n").cServer("+OK go\r\n" + injected).startTls(CertFolder, QStringLiteral("server"));
            server.cClient("CAPA\r\n").cServer("+OK\r\nUSER\r\nUIDL\r\n.\r\n");
            // USER and PASS get separate replies here, because the encrypted list does not allow
            // sending them together.
            server.cClient("USER " + User + "\r\n").cServer("+OK\r\n").cClient("PASS " + Password + "\r\n").cServer("+OK\r\n");
            Pop3Client* pop = pop3(&owner, server.port(), TlsMode::StartTls);
            wait(pop->Connect());
            QVERIFY(pop->IsEncrypted());
            QVERIFY(!pop->HasPipelining());
            QVERIFY(pop->HasUidl());
        } else {
            greetSmtp(server, "250-mail.zarvo.example\r\n250-PIPELINING\r\n250 STARTTLS\r\n");
            server.cClient("STARTTLS\r\n").cServer("220 go\r\n" + injected).startTls(CertFolder, QStringLiteral("server"));
            server.cClientUntil("\r\n").cServer("250-mail.zarvo.example\r\n250 AUTH LOGIN\r\n");
            // Required makes no difference to the order for SMTP, where EHLO comes first in both
            // modes.
            SmtpClient* client = smtp(&owner, server.port(), TlsMode::Required);
            wait(client->Connect());
            QVERIFY(client->IsEncrypted());
            // An exact match: neither the PIPELINING from the clear reply or the injected one nor
            // the server's name from the first line may be in the list.
            QCOMPARE(client->capabilities(), QList<QByteArray>{"AUTH LOGIN"});
            // Entry 0 is the line sent in clear and entry 1 the one after the handshake. value()
            // gives an empty array if there was no second line, so the check fails instead of
            // reading past the end.
            QVERIFY(server.captured().value(1).startsWith("EHLO "));
        }
        QCOMPARE(server.finish(), QString());
    }
};

// Starts a QCoreApplication, whose event loop the sockets need, but no GUI. The .moc is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMailTls)
#include "tst_MailTls.moc"
