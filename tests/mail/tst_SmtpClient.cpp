/*
 * Plays SMTP conversations between the client and a scripted server on 127.0.0.1. A test first
 * lists, in order, the bytes the client must send and the replies it gets, then aims a client at
 * the server's port and runs its operations with wait(), or with failureOf() where the text of an
 * error is compared. Where a test ends with s.finish(), an empty result means that the
 * conversation went as scripted. The time-outs are global state, which init() resets before each
 * test.
 */
#include "mail/LineChannel.h"
#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/SmtpClient.h"
#include "mail/Timeouts.h"
#include "support/Conversation.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace zarvo::mail;
using zarvo::test::failureOf;
using zarvo::test::ScriptedServer;
using zarvo::test::wait;

namespace {

// Asks a LineChannel for the name, so the expected EHLO line fits whatever machine the tests run
// on.
QByteArray hostName() { return LineChannel().localHostName().toUtf8(); }

const QByteArray User = "user+zarvo.example";
const QByteArray Password = "s3cr\xc9\x99t pass";

// Greeting and EHLO with the given capability lines.
void greet(ScriptedServer& s, const QList<QByteArray>& capabilities)
{
    // A hyphen after the code marks the lines before the last. For {"PIPELINING", "8BITMIME"} the
    // reply is "250-mail.zarvo.example", "250-PIPELINING", "250 8BITMIME"; with an empty list the
    // host line is itself the last one and gets the blank.
    s.cServer("220 mail.zarvo.example ESMTP ready\r\n").cClient("EHLO " + hostName() + "\r\n");
    QByteArray reply = capabilities.isEmpty() ? "250 mail.zarvo.example\r\n" : "250-mail.zarvo.example\r\n";
    for (qsizetype i = 0; i < capabilities.size(); ++i)
        reply += "250" + QByteArray(i + 1 == capabilities.size() ? " " : "-") + capabilities[i] + "\r\n";
    s.cServer(reply);
}

// The AUTH LOGIN exchange as aiosmtpd plays it: "User Name\0" and "Password\0" prompts.
void login(ScriptedServer& s)
{
    // The lengths 10 and 9 include the closing NUL, which the plain literals would lose.
    // refusalSendsRset() uses other prompts, so the client can't depend on one fixed wording; the
    // user name goes first, then the password.
    s.cClient("AUTH LOGIN\r\n")
        .cServer("334 " + QByteArray("User Name\0", 10).toBase64() + "\r\n")
        .cClient(User.toBase64() + "\r\n")
        .cServer("334 " + QByteArray("Password\0", 9).toBase64() + "\r\n")
        .cClient(Password.toBase64() + "\r\n")
        .cServer("235 2.7.0 Authentication successful\r\n");
}

// Gives four recipients, two in To, one in Cc and one in Bcc, and a body with lines that start
// with a dot or consist of one. Envelope and the checks in sendWithLoginLockStep() are written to
// match, so change them together.
void fill(MailMessage& m)
{
    m.SetFrom("user@zarvo.example");
    m.SetRecipients("Ali <ali@zarvo.example>, rauf@zarvo.example");
    m.CCList() << Address{"", "nigar@zarvo.example"};
    m.BccList() << Address{"", "hidden@zarvo.example"};
    m.SetSubject("Salam");
    m.SetBody({"first line", ".starts with a dot", ".", "last"});
}

// What the message from fill() must turn into: one RCPT per recipient, in the order To, Cc, Bcc,
// with display names left out. The script compares bytes, so the blank after "MAIL FROM:" and its
// absence after "RCPT TO:" count.
const QByteArray Envelope =
    "MAIL FROM: <user@zarvo.example>\r\n"
    "RCPT TO:<ali@zarvo.example>\r\n"
    "RCPT TO:<rauf@zarvo.example>\r\n"
    "RCPT TO:<nigar@zarvo.example>\r\n"
    "RCPT TO:<hidden@zarvo.example>\r\n";

// How a server breaks off a send, in the rows of brokenServerNeverGivesSuccess.
enum BreakOff { ClosesAfterData, ClosesAfterMessage, SilentAfterMessage, ReplyCutInHalf };

// Sets address and login but doesn't connect. Declare it after the server: the port must be known
// here, and the client is then destroyed first. Passing {} as the user gives an empty name, which
// means no login.
struct Client {
    SmtpClient smtp;
    explicit Client(const ScriptedServer& s, QByteArray user = User)
    {
        zarvo::test::aim(smtp, QStringLiteral("127.0.0.1"), s.port(), user, Password);
    }
};

}  // namespace

class TestSmtpClient : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Tests such as brokenServerNeverGivesSuccess() shorten these values, and the change
        // outlives the test. goodbyeTimeout() isn't set here; the test that changes it puts it
        // back itself.
        timeouts() = Timeouts{std::chrono::milliseconds(5000), std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)};
        forgetTlsOffers();
    }

    void connectReadsCapabilities()
    {
        ScriptedServer s;
        greet(s, {"PIPELINING", "8BITMIME", "AUTH LOGIN PLAIN"});
        s.cClient("QUIT\r\n").cServer("221 Bye\r\n").expectClosed();
        Client c(s);
        wait(c.smtp.Connect());
        QVERIFY(c.smtp.IsConnected());
        // The first line of the EHLO reply names the server and isn't a capability. The others are
        // kept whole, with their arguments.
        QCOMPARE(c.smtp.capabilities(), (QList<QByteArray>{"PIPELINING", "8BITMIME", "AUTH LOGIN PLAIN"}));
        // The refused second call must leave the running connection as it was: the QUIT below
        // still gets its answer.
        QCOMPARE(failureOf(c.smtp.Connect()), QStringLiteral("Already connected."));
        wait(c.smtp.Disconnect());
        QVERIFY(!c.smtp.IsConnected());
        QCOMPARE(s.finish(), QString());
    }

    void badGreeting_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QString>("failure");
        // The three-digit code is cut off, and the lines of a longer reply are joined by a line
        // feed. A line that isn't SMTP is quoted in full after a fixed text.
        QTest::newRow("refused") << QByteArray("554 5.3.2 Too busy, come back later\r\n") << "5.3.2 Too busy, come back later";
        QTest::newRow("multi-line refusal") << QByteArray("421-Service not available\r\n421 closing\r\n")
                                            << "Service not available\nclosing";
        QTest::newRow("a POP3 server") << QByteArray("+OK POP3 ready\r\n") << "Unexpected reply from the server: +OK POP3 ready";
        QTest::newRow("closed at once") << QByteArray() << "Connection closed.";
    }

    void badGreeting()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QString, failure);
        ScriptedServer s;
        if (!greeting.isEmpty())
            s.cServer(greeting);
        s.close();
        Client c(s);
        QCOMPARE(failureOf(c.smtp.Connect()), failure);
        QVERIFY(!c.smtp.IsConnected());
        QCOMPARE(s.finish(), QString());
    }

    void heloWhenEhloRefused()
    {
        ScriptedServer s;
        // After the refused EHLO the client tries HELO on the same connection. As no capabilities
        // are known, nothing is pipelined: each command waits for its answer.
        s.cServer("220 old server\r\n")
            .cClient("EHLO " + hostName() + "\r\n")
            .cServer("502 5.5.1 Command not implemented\r\n")
            .cClient("HELO " + hostName() + "\r\n")
            .cServer("250 old server\r\n")
            // No capabilities: no login is tried although a user name is set.
            .cClient("RSET\r\n")
            .cServer("250 OK\r\n")
            .cClient("MAIL FROM: <user@zarvo.example>\r\n")
            .cServer("250 OK\r\n")
            .cClient("RCPT TO:<a@zarvo.example>\r\n")
            .cServer("250 OK\r\n")
            .cClient("DATA\r\n")
            .cServer("354 go ahead\r\n")
            .cClientUntil("\r\n.\r\n")
            .cServer("250 queued\r\n");
        Client c(s);
        wait(c.smtp.Connect());
        QVERIFY(c.smtp.capabilities().isEmpty());
        MailMessage m;
        m.SetFrom("user@zarvo.example");
        m.SetRecipients("a@zarvo.example");
        wait(c.smtp.SendMessage(m));
        QCOMPARE(s.finish(), QString());
    }

    void heloRefused()
    {
        ScriptedServer s;
        // HELO is the last resort: if it is refused too, Connect() fails with that reply's text,
        // not with the one to EHLO, and closes without QUIT.
        s.cServer("220 x\r\n")
            .cClient("EHLO " + hostName() + "\r\n")
            .cServer("500 what?\r\n")
            .cClient("HELO " + hostName() + "\r\n")
            .cServer("550 not you\r\n")
            .expectClosed();
        Client c(s);
        QCOMPARE(failureOf(c.smtp.Connect()), QStringLiteral("not you"));
        QVERIFY(!c.smtp.IsConnected());
        QCOMPARE(s.finish(), QString());
    }

    // The whole conversation step by step, with a login (aiosmtpd's NUL prompts), a second
    // message over the same connection without a second login, and the goodbye.
    void sendWithLoginLockStep()
    {
        ScriptedServer s;
        greet(s, {"SIZE 33554432", "8BITMIME", "AUTH LOGIN PLAIN", "HELP"});
        login(s);
        for (int round = 0; round < 2; ++round) {
            s.cClient("RSET\r\n").cServer("250 OK\r\n");
            s.cClient("MAIL FROM: <user@zarvo.example>\r\n").cServer("250 OK\r\n");
            s.cClient("RCPT TO:<ali@zarvo.example>\r\n").cServer("250 OK\r\n");
            // 251 means that the server will forward the mail; like 250 it must count as accepted.
            s.cClient("RCPT TO:<rauf@zarvo.example>\r\n").cServer("251 User not local; will forward\r\n");
            s.cClient("RCPT TO:<nigar@zarvo.example>\r\n").cServer("250 OK\r\n");
            s.cClient("RCPT TO:<hidden@zarvo.example>\r\n").cServer("250 OK\r\n");
            s.cClient("DATA\r\n").cServer("354 End data with <CR><LF>.<CR><LF>\r\n");
            s.cClientUntil("\r\n.\r\n").cServer("250 OK\r\n");
        }
        s.cClient("QUIT\r\n").cServer("221 Bye\r\n").expectClosed();

        Client c(s);
        wait(c.smtp.Connect());
        MailMessage m;
        fill(m);
        wait(c.smtp.SendMessage(m));
        wait(c.smtp.SendMessage(m));
        wait(c.smtp.Disconnect());
        QCOMPARE(s.finish(), QString());

        // captured() holds what cClientUntil() took in; the first entry is the first mail,
        // together with the ".\r\n" that ends it.
        const QByteArray wire = s.captured().first();
        // A line that begins with a dot gets one more in front, so "." becomes "..". After "last"
        // comes the terminator, a dot alone on its line and not doubled.
        QVERIFY(wire.contains("\r\n..starts with a dot\r\n"));
        QVERIFY(wire.contains("\r\n..\r\nlast\r\n.\r\n"));
        // A Bcc address goes into the envelope but must not appear in the headers; a Cc address
        // must.
        QVERIFY(!wire.contains("hidden@zarvo.example"));
        QVERIFY(wire.contains("\r\nCc: nigar@zarvo.example\r\n"));
        // Un-stuffed, the bytes are the message.
        QByteArray unstuffed = wire.chopped(3);
        // chopped(3) took off the final ".\r\n" and kept the line end before it. Now
        // "\r\n..\r\nlast\r\n" becomes "\r\n.\r\nlast\r\n", which is the body as fill() set it.
        unstuffed.replace("\r\n..", "\r\n.");
        MailMessage back;
        back.LoadFromBytes(unstuffed);
        QCOMPARE(back.Body(), m.Body());
        QCOMPARE(back.Subject(), QStringLiteral("Salam"));
        QCOMPARE(back.From(), QStringLiteral("user@zarvo.example"));
    }

    void pipelinedEnvelope()
    {
        ScriptedServer s;
        // PIPELINING lets the client send the envelope without waiting, but the login still goes
        // step by step. "AUTH=LOGIN" is enough of an offer for it.
        greet(s, {"PIPELINING", "AUTH=LOGIN"});
        login(s);
        // Everything up to DATA arrives before the server says a word.
        s.cClient("RSET\r\n" + Envelope + "DATA\r\n");
        // Seven replies in one piece for seven commands: RSET, MAIL, four RCPT and DATA. The
        // client has to match them up by their order.
        s.cServer("250 OK\r\n250 OK\r\n250 OK\r\n250 OK\r\n250 OK\r\n250 OK\r\n354 go ahead\r\n");
        s.cClientUntil("\r\n.\r\n").cServer("250 2.0.0 queued\r\n");
        Client c(s);
        wait(c.smtp.Connect());
        MailMessage m;
        fill(m);
        wait(c.smtp.SendMessage(m));
        QCOMPARE(s.finish(), QString());
    }

    void noLoginWithoutNameOrOffer_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("auth");
        QTest::newRow("empty user name") << QByteArray() << QByteArray("AUTH LOGIN PLAIN");
        QTest::newRow("no AUTH at all") << User << QByteArray("8BITMIME");
    }

    void noLoginWithoutNameOrOffer()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, auth);
        ScriptedServer s;
        greet(s, {auth});
        s.cClient("RSET\r\n").cServer("250 OK\r\n");
        // The client tries the mail without a login and leaves it to the server to refuse. That
        // text becomes the failure, and after RSET the connection stays open.
        s.cClient("MAIL FROM: <user@zarvo.example>\r\n").cServer("530 5.7.0 Authentication required\r\n");
        s.cClient("RSET\r\n").cServer("250 OK\r\n");
        Client c(s, user);
        wait(c.smtp.Connect());
        MailMessage m;
        fill(m);
        QCOMPARE(failureOf(c.smtp.SendMessage(m)), QStringLiteral("5.7.0 Authentication required"));
        QVERIFY(c.smtp.IsConnected());
        QCOMPARE(s.finish(), QString());
    }

    // LOGIN where offered, else PLAIN; a server whose AUTH offers neither is refused before
    // "MAIL FROM" (Postfix with CRAM-MD5 only would otherwise take the mail to refuse it as
    // "Access denied", or worse, accept it without the login the user gave).
    void authMechanism_data()
    {
        QTest::addColumn<QByteArray>("auth");
        QTest::addColumn<QByteArray>("login");   // what the client sends to log in; empty: nothing
        QTest::addColumn<QByteArray>("answer");  // the server's answer to it
        QTest::addColumn<QString>("error");      // empty: the mail goes out

        // AUTH PLAIN sends everything in one base64 word: an empty first field, NUL, user name,
        // NUL, password. The NULs are built with QByteArray(1, '\0'), since a plain literal would
        // end at them.
        const QByteArray plain =
            "AUTH PLAIN " + (QByteArray(1, '\0') + User + QByteArray(1, '\0') + Password).toBase64() + "\r\n";
        const QByteArray accepted = "235 2.7.0 Authentication successful\r\n";
        QTest::newRow("PLAIN only (Exim)") << QByteArray("AUTH PLAIN") << plain << accepted << QString();
        QTest::newRow("PLAIN and CRAM-MD5 (Postfix)") << QByteArray("AUTH PLAIN CRAM-MD5") << plain << accepted << QString();
        QTest::newRow("PLAIN, old form") << QByteArray("AUTH=PLAIN") << plain << accepted << QString();
        QTest::newRow("PLAIN refused") << QByteArray("AUTH PLAIN") << plain
                                       << QByteArray("535 5.7.8 Error: authentication failed\r\n")
                                       << QStringLiteral("5.7.8 Error: authentication failed");
        // The login column is empty, so the script ends after EHLO and the client must stop by
        // itself. The text names the host and lists the offered mechanisms, joined by a comma and
        // a blank.
        QTest::newRow("CRAM-MD5 only") << QByteArray("AUTH CRAM-MD5") << QByteArray() << QByteArray()
                                       << QStringLiteral(
                                              "The SMTP server 127.0.0.1 offers no sign-in method this program knows "
                                              "(it offers CRAM-MD5; the program knows LOGIN and PLAIN); the mail was "
                                              "not sent.");
        QTest::newRow("several unknown") << QByteArray("AUTH CRAM-MD5 DIGEST-MD5 GSSAPI") << QByteArray() << QByteArray()
                                         << QStringLiteral(
                                                "The SMTP server 127.0.0.1 offers no sign-in method this program "
                                                "knows (it offers CRAM-MD5, DIGEST-MD5, GSSAPI; the program knows "
                                                "LOGIN and PLAIN); the mail was not sent.");
    }

    void authMechanism()
    {
        QFETCH(QByteArray, auth);
        QFETCH(QByteArray, login);
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        ScriptedServer s;
        greet(s, {"PIPELINING", auth});
        if (!login.isEmpty()) {
            s.cClient(login).cServer(answer);
            if (error.isEmpty()) {
                s.cClient("RSET\r\n" + Envelope + "DATA\r\n");
                s.cServer("250 OK\r\n250 OK\r\n250 OK\r\n250 OK\r\n250 OK\r\n250 OK\r\n354 go ahead\r\n");
                s.cClientUntil("\r\n.\r\n").cServer("250 2.0.0 queued\r\n");
            } else {
                s.cClient("RSET\r\n").cServer("250 OK\r\n");
            }
        }
        Client c(s);
        wait(c.smtp.Connect());
        MailMessage m;
        fill(m);
        // failureOf() gives "no failure" when the operation succeeds, so rows with and without an
        // error share this check.
        QCOMPARE(failureOf(c.smtp.SendMessage(m)), error.isEmpty() ? QStringLiteral("no failure") : error);
        QCOMPARE(s.finish(), QString());
    }

    // Each refusal: "RSET", then the server's text; the connection stays usable.
    void refusalSendsRset_data()
    {
        QTest::addColumn<int>("refusedStep");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("failure");
        // refusedStep is the index into steps in refusalSendsRset(), from 0 for the login to 5 for
        // the message itself.
        QTest::newRow("login") << 0 << QByteArray("535 5.7.8 Authentication credentials invalid\r\n")
                               << "5.7.8 Authentication credentials invalid";
        QTest::newRow("RSET") << 1 << QByteArray("421 shutting down\r\n") << "shutting down";
        QTest::newRow("MAIL FROM") << 2 << QByteArray("553 5.1.8 Sender address rejected\r\n") << "5.1.8 Sender address rejected";
        // Both lines of the reply are kept. The code 550 goes, while 5.1.1 stays as part of the
        // text.
        QTest::newRow("RCPT TO") << 3 << QByteArray("550-5.1.1 No such user\r\n550 5.1.1 try again\r\n")
                                 << "5.1.1 No such user\n5.1.1 try again";
        QTest::newRow("DATA") << 4 << QByteArray("554 5.5.1 No valid recipients\r\n") << "5.5.1 No valid recipients";
        QTest::newRow("end of data") << 5 << QByteArray("552 5.3.4 Message too big\r\n") << "5.3.4 Message too big";
    }

    void refusalSendsRset()
    {
        QFETCH(int, refusedStep);
        QFETCH(QByteArray, reply);
        QFETCH(QString, failure);
        ScriptedServer s;
        greet(s, {"AUTH LOGIN"});
        // Command and good answer for each step. Entries 0 and 5 have no command, as the loop
        // scripts these two by hand: the login takes several exchanges, and the message is read up
        // to its end mark.
        const QList<QPair<QByteArray, QByteArray>> steps{
            {"", ""},  // the login, below
            {"RSET\r\n", "250 OK\r\n"},
            {"MAIL FROM: <user@zarvo.example>\r\n", "250 OK\r\n"},
            {"RCPT TO:<a@zarvo.example>\r\n", "250 OK\r\n"},
            {"DATA\r\n", "354 go\r\n"},
            {"", "250 OK\r\n"},  // the message
        };
        // Scripts good answers up to the refused step and the refusal there. With refusedStep 2
        // that is the login, RSET with 250, then MAIL FROM with 553; RCPT and DATA must not
        // follow.
        for (int i = 0; i <= refusedStep; ++i) {
            const QByteArray answer = i == refusedStep ? reply : steps[i].second;
            if (i == 0) {
                s.cClient("AUTH LOGIN\r\n").cServer("334 VXNlcm5hbWU6\r\n").cClient(User.toBase64() + "\r\n");
                // steps[0].second is empty, so the good answer to the login is put in here.
                s.cServer("334 UGFzc3dvcmQ6\r\n")
                    .cClient(Password.toBase64() + "\r\n")
                    .cServer(i == refusedStep ? answer : QByteArray("235 OK\r\n"));
            } else if (i == 5) {
                s.cClientUntil("\r\n.\r\n").cServer(answer);
            } else {
                s.cClient(steps[i].first).cServer(answer);
            }
        }
        s.cClient("RSET\r\n").cServer("250 OK\r\n");
        Client c(s);
        wait(c.smtp.Connect());
        MailMessage m;
        m.SetFrom("user@zarvo.example");
        m.SetRecipients("a@zarvo.example");
        const QString text = failureOf(c.smtp.SendMessage(m));
        QCOMPARE(text, failure);
        // The password goes through the client both plain and as base64. Neither form may get into
        // the text.
        QVERIFY(!text.contains(QString::fromUtf8(Password)) && !text.contains(QString::fromLatin1(Password.toBase64())));
        QVERIFY(c.smtp.IsConnected());
        QCOMPARE(s.finish(), QString());
    }

    void pipelinedRefusal()
    {
        ScriptedServer s;
        greet(s, {"PIPELINING"});
        s.cClient(
            "RSET\r\nMAIL FROM: <user@zarvo.example>\r\nRCPT TO:<a@zarvo.example>\r\nRCPT TO:<b@zarvo.example>\r\nDATA\r\n");
        // The client has already sent everything, so it reads all five replies before its RSET.
        // The first refusal, the one for a@, becomes the failure; the later ones for b@ and DATA
        // are not reported.
        s.cServer(
            "250 OK\r\n250 OK\r\n550 5.1.1 <a@zarvo.example>: unknown\r\n550 5.1.1 <b@zarvo.example>: unknown\r\n"
            "554 5.5.1 No valid recipients\r\n");
        s.cClient("RSET\r\n").cServer("250 OK\r\n");
        Client c(s, {});
        wait(c.smtp.Connect());
        MailMessage m;
        m.SetFrom("user@zarvo.example");
        m.SetRecipients("a@zarvo.example; b@zarvo.example");
        QCOMPARE(failureOf(c.smtp.SendMessage(m)), QStringLiteral("5.1.1 <a@zarvo.example>: unknown"));
        QCOMPARE(s.finish(), QString());
    }

    // One recipient refused, yet the server takes DATA: sending "." would deliver to the rest,
    // so the connection is dropped instead.
    void pipelinedRefusalWithDataAccepted()
    {
        ScriptedServer s;
        greet(s, {"PIPELINING"});
        s.cClient(
            "RSET\r\nMAIL FROM: <user@zarvo.example>\r\nRCPT TO:<a@zarvo.example>\r\nRCPT TO:<b@zarvo.example>\r\nDATA\r\n");
        // In order: RSET, MAIL and a@ accepted, b@ refused, DATA accepted. After 354 the server
        // takes whatever comes as mail text, so an RSET would not be understood as a command.
        s.cServer("250 OK\r\n250 OK\r\n250 OK\r\n550 5.1.1 <b@zarvo.example>: unknown\r\n354 go ahead\r\n");
        s.expectClosed();
        Client c(s, {});
        wait(c.smtp.Connect());
        MailMessage m;
        m.SetFrom("user@zarvo.example");
        m.SetRecipients("a@zarvo.example, b@zarvo.example");
        QCOMPARE(failureOf(c.smtp.SendMessage(m)), QStringLiteral("5.1.1 <b@zarvo.example>: unknown"));
        QVERIFY(!c.smtp.IsConnected());
        QCOMPARE(s.finish(), QString());
    }

    void unsafeInputRefusedBeforeSending_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("subject");
        // The line ends in these rows would start a new command or header line, and the ">"
        // further down would close the address early.
        QTest::newRow("CR LF in a recipient") << "user@zarvo.example"
                                              << "a@zarvo.example\r\nRCPT TO:<evil@x.example>"
                                              << "s";
        QTest::newRow("LF in the sender") << "user@zarvo.example\nRCPT TO:<evil@x.example>"
                                          << "a@zarvo.example"
                                          << "s";
        // The NUL is appended as a QChar because a C string would end at it.
        QTest::newRow("NUL in a recipient") << "user@zarvo.example" << QString("a@zarvo.example") + QChar(0) << "s";
        QTest::newRow("parameter smuggled after >") << "user@zarvo.example> SIZE=1"
                                                    << "a@zarvo.example"
                                                    << "s";
        QTest::newRow("LF in the subject") << "user@zarvo.example"
                                           << "a@zarvo.example"
                                           << "Hi\nBcc: evil@x.example";
    }

    void unsafeInputRefusedBeforeSending()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, subject);
        ScriptedServer s;
        // This greeting is the whole script, so SendMessage() must check sender, recipients and
        // subject before it writes anything.
        greet(s, {"AUTH LOGIN", "PIPELINING"});
        Client c(s);
        wait(c.smtp.Connect());
        MailMessage m;
        m.SetFrom(from);
        // Put in as one ready Address, since SetRecipients() would take the text apart into a
        // list, as the tests with "," and ";" show.
        m.Recipients() << Address{"", to};
        m.SetSubject(subject);
        const QString text = failureOf(c.smtp.SendMessage(m));
        QVERIFY2(text.contains(QStringLiteral("not allowed")), qPrintable(text));
        // Not even the login went out.
        QCOMPARE(s.finish(), QString());
    }

    void missingAttachmentRefusedBeforeSending()
    {
        QTemporaryDir dir;
        ScriptedServer s;
        greet(s, {"AUTH LOGIN"});
        Client c(s);
        wait(c.smtp.Connect());
        MailMessage m;
        m.SetFrom("user@zarvo.example");
        m.SetRecipients("a@zarvo.example");
        // The file was never created. Adding it raises nothing; the send finds out, and does so
        // before the login, as the script ends after EHLO.
        m.AddAttachmentFile(dir.filePath("deleted-meanwhile.zip"));
        QVERIFY(failureOf(c.smtp.SendMessage(m)).contains(QStringLiteral("deleted-meanwhile.zip")));
        QCOMPARE(s.finish(), QString());
    }

    void sendWhileDisconnectedFails()
    {
        SmtpClient smtp;
        MailMessage m;
        QCOMPARE(failureOf(smtp.SendMessage(m)), QStringLiteral("Not connected."));
        wait(smtp.Disconnect());  // nothing to say goodbye to
    }

    // The goodbye at the program's end waits goodbyeTimeout() at most and raises nothing.
    void disconnectQuietly_data()
    {
        QTest::addColumn<QByteArray>("reply");  // to "QUIT"; empty: none
        QTest::addColumn<bool>("serverCloses");
        QTest::addColumn<bool>("confirmed");
        // A good answer gives true. A refusal, silence and a closed connection give false, without
        // a failure being raised.
        QTest::newRow("answered") << QByteArray("221 2.0.0 Bye\r\n") << false << true;
        QTest::newRow("refused") << QByteArray("500 no\r\n") << false << false;
        QTest::newRow("silent") << QByteArray() << false << false;
        QTest::newRow("closed by the server") << QByteArray() << true << false;
    }

    void disconnectQuietly()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, serverCloses);
        QFETCH(bool, confirmed);
        // The reply time-out is far longer than the goodbye one, so the clock below tells which
        // was used: about 200 ms against 30 s, with the limit at 15 s.
        timeouts().reply = std::chrono::milliseconds(30000);
        goodbyeTimeout() = std::chrono::milliseconds(200);
        // init() doesn't reset this value. The guard does so on every way out of the test, also
        // when a check fails and returns early.
        auto restore = qScopeGuard([] { goodbyeTimeout() = std::chrono::milliseconds(3000); });
        ScriptedServer s;
        greet(s, {"PIPELINING"});
        s.cClient("QUIT\r\n");
        if (!reply.isEmpty())
            s.cServer(reply);
        if (serverCloses)
            s.close();
        else
            s.expectClosed();
        Client c(s);
        wait(c.smtp.Connect());
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(wait(c.smtp.DisconnectQuietly()), confirmed);
        QVERIFY2(clock.elapsed() < 15000, "waited for the reply time-out");
        QVERIFY(!c.smtp.IsConnected());
        QVERIFY(wait(c.smtp.DisconnectQuietly()));  // nothing left to say goodbye to
        QCOMPARE(s.finish(), QString());
    }

    void disconnectClosesEvenWhenQuitFails()
    {
        ScriptedServer s;
        greet(s, {});
        // In contrast to DisconnectQuietly(), Disconnect() passes the refusal of QUIT on as a
        // failure, but the connection is closed in both cases.
        s.cClient("QUIT\r\n").cServer("500 no\r\n").expectClosed();
        Client c(s);
        wait(c.smtp.Connect());
        QCOMPARE(failureOf(c.smtp.Disconnect()), QStringLiteral("no"));
        QVERIFY(!c.smtp.IsConnected());
        QCOMPARE(s.finish(), QString());
    }

    // A new connection logs in again.
    void loginAgainAfterReconnect()
    {
        ScriptedServer s;
        greet(s, {"AUTH LOGIN"});
        login(s);
        s.cClient("RSET\r\n").cServer("250 OK\r\n").cClient("MAIL FROM: <user@zarvo.example>\r\n").cServer("451 later\r\n");
        s.cClient("RSET\r\n").cServer("250 OK\r\n");
        s.cClient("QUIT\r\n").cServer("221 Bye\r\n").expectClosed();
        // The script goes on with a second connection, again from the greeting. The 451 to MAIL
        // FROM keeps both rounds short, as no message has to be played.
        greet(s, {"AUTH LOGIN"});
        login(s);
        s.cClient("RSET\r\n").cServer("250 OK\r\n").cClient("MAIL FROM: <user@zarvo.example>\r\n").cServer("451 later\r\n");
        s.cClient("RSET\r\n").cServer("250 OK\r\n");
        Client c(s);
        MailMessage m;
        m.SetFrom("user@zarvo.example");
        m.SetRecipients("a@zarvo.example");
        wait(c.smtp.Connect());
        QCOMPARE(failureOf(c.smtp.SendMessage(m)), QStringLiteral("later"));
        wait(c.smtp.Disconnect());
        wait(c.smtp.Connect());
        QCOMPARE(failureOf(c.smtp.SendMessage(m)), QStringLiteral("later"));
        QCOMPARE(s.finish(), QString());
        QCOMPARE(s.connectionCount(), 2);
    }

    // A second operation while a send is under way fails at once and writes nothing.
    void secondOperationWhileSendingIsRefused()
    {
        ScriptedServer s;
        greet(s, {});
        // The pause holds back the reply for 300 ms, so the first send is still waiting for it
        // when the other two calls are made.
        s.cClient("RSET\r\n").pause(300).cServer("250 OK\r\n");
        s.cClient("MAIL FROM: <user@zarvo.example>\r\n").cServer("250 OK\r\n");
        s.cClient("RCPT TO:<a@zarvo.example>\r\n").cServer("250 OK\r\n");
        s.cClient("DATA\r\n").cServer("354 go\r\n").cClientUntil("\r\n.\r\n").cServer("250 OK\r\n");
        Client c(s, {});
        wait(c.smtp.Connect());
        MailMessage m;
        m.SetFrom("user@zarvo.example");
        m.SetRecipients("a@zarvo.example");
        auto first = c.smtp.SendMessage(m);
        MailMessage other;
        other.SetFrom("user@zarvo.example");
        other.SetRecipients("b@zarvo.example");
        QCOMPARE(failureOf(c.smtp.SendMessage(other)), QStringLiteral("The mail connection is busy."));
        QCOMPARE(failureOf(c.smtp.Disconnect()), QStringLiteral("The mail connection is busy."));
        wait(std::move(first));
        QCOMPARE(s.finish(), QString());
        // finish() shows that the refused send and the refused QUIT wrote no command; this shows
        // that nothing of the other mail got into the first one either.
        QVERIFY(!s.captured().first().contains("b@zarvo.example"));
    }

    // A send is a success only once the server accepted the message after ".".
    void brokenServerNeverGivesSuccess_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("failure");
        QTest::newRow("closes after DATA") << int(ClosesAfterData) << "Connection closed.";
        QTest::newRow("closes after the message") << int(ClosesAfterMessage) << "Connection closed.";
        QTest::newRow("silent after the message") << int(SilentAfterMessage) << "The server did not answer in time.";
        QTest::newRow("reply cut in half") << int(ReplyCutInHalf) << "Connection closed.";
    }

    void brokenServerNeverGivesSuccess()
    {
        QFETCH(int, how);
        QFETCH(QString, failure);
        // Shortened so that the row with the silent server ends after half a second.
        timeouts().reply = std::chrono::milliseconds(500);
        ScriptedServer s;
        greet(s, {"PIPELINING"});
        s.cClient("RSET\r\nMAIL FROM: <user@zarvo.example>\r\nRCPT TO:<a@zarvo.example>\r\nDATA\r\n");
        if (how == ClosesAfterData) {
            s.cServer("250 OK\r\n250 OK\r\n250 OK\r\n354 go\r\n").close();
        } else {
            s.cServer("250 OK\r\n250 OK\r\n250 OK\r\n354 go\r\n").cClientUntil("\r\n.\r\n");
            // By now the client has sent the whole message, but that isn't yet a success. Even
            // "25", the start of a good reply, counts as a closed connection.
            if (how == ClosesAfterMessage)
                s.close();
            else if (how == SilentAfterMessage)
                s.stall();
            else
                s.cServer("25").close();
        }
        QTemporaryDir dir;
        const QString path = dir.filePath("big.bin");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 8 << 20 is 8388608 bytes, so there is still plenty to write when the server closes
            // after DATA. The other rows need just a short message.
            f.write(QByteArray(how == ClosesAfterData ? 8 << 20 : 1000, 'z'));
        }
        Client c(s, {});
        wait(c.smtp.Connect());
        MailMessage m;
        m.SetFrom("user@zarvo.example");
        m.SetRecipients("a@zarvo.example");
        m.AddAttachmentFile(path);
        QCOMPARE(failureOf(c.smtp.SendMessage(m)), failure);
        QVERIFY(!c.smtp.IsConnected());
    }

    void garbageReplyFails()
    {
        ScriptedServer s;
        greet(s, {});
        // The first line promises another with "250-", but what comes isn't a reply. The failure
        // quotes that line alone, and the client hangs up without RSET, as it can no longer tell
        // which reply belongs to which command.
        s.cClient("RSET\r\n").cServer("250-OK\r\nthis is not smtp\r\n").expectClosed();
        Client c(s, {});
        wait(c.smtp.Connect());
        MailMessage m;
        m.SetFrom("user@zarvo.example");
        m.SetRecipients("a@zarvo.example");
        QCOMPARE(failureOf(c.smtp.SendMessage(m)), QStringLiteral("Unexpected reply from the server: this is not smtp"));
        QVERIFY(!c.smtp.IsConnected());
        QCOMPARE(s.finish(), QString());
    }
};

QTEST_GUILESS_MAIN(TestSmtpClient)
#include "tst_SmtpClient.moc"
