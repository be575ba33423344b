/*
 * Drives Pop3Client over local connections and checks both its results and the bytes it writes,
 * for servers that list PIPELINING and servers that don't. In a scripted test, cServer() queues
 * what the server sends and cClient() what it expects next, so the script has to be laid out
 * before the client call it belongs to; comparing finish() with an empty string then closes the
 * test. WindowServer is used where the interest lies in how much the client writes before pausing,
 * not in a fixed exchange. Time-outs are global state shared by the tests, so init() puts them
 * back before each run.
 */
#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/Pop3Client.h"
#include "mail/Timeouts.h"
#include "support/Account.h"
#include "support/Conversation.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace zarvo::mail;
using zarvo::test::failureOf;
using zarvo::test::Script;
using zarvo::test::ScriptedServer;
using zarvo::test::wait;

namespace {

using namespace zarvo::test::account;
// The PIPELINING line is what makes the difference between this list and PlainCapa: tests pass one
// or the other to choose between commands sent in one write and commands sent in step. Several
// scripts branch on finding that word in the list, so adding it to PlainCapa would change what
// they expect.
const QByteArray FullCapa = "+OK Capability list follows\r\nTOP\r\nUIDL\r\nUSER\r\nPIPELINING\r\n.\r\n";
const QByteArray PlainCapa = "+OK\r\nTOP\r\nUSER\r\nUIDL\r\n.\r\n";
// What a quiet goodbye ends with, as rows name it.
const QString Confirmed = QStringLiteral("confirmed");
const QString NotConfirmed = QStringLiteral("not confirmed");

QByteArray header(int n)
{
    return "From: Sender " + QByteArray::number(n) + " <s" + QByteArray::number(n) + "@zarvo.example>\r\nSubject: =?UTF-8?B?"
           + QStringLiteral("Salam %1 ə").arg(n).toUtf8().toBase64() + "?=\r\nDate: Thu, 05 Mar 2009 14:07:09 +0000\r\n\r\n";
}

// A login that goes as far as sending PASS, leaving the server's answer to the test.
void scriptUntilPass(ScriptedServer& s, const QByteArray& password = Password)
{
    // Refusing CAPA leaves the client with no sign of pipelining, so USER is expected alone and
    // PASS only after its "+OK". That gives a test a defined point at which just the answer to
    // PASS is still owed.
    s.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer("-ERR\r\n");
    s.cClient("USER " + User + "\r\n").cServer("+OK\r\n");
    s.cClient("PASS " + password + "\r\n");
}

// One client against one scripted server, logged in as the script says.
struct Session : zarvo::test::Conversation<Pop3Client> {
    // Another name for the client held by the base class. The base is constructed before this
    // member, so the reference has something to bind to.
    Pop3Client& pop = client;

    Session() : Conversation(User, Password) {}

    // Where the capabilities list PIPELINING, USER and PASS come in one write before any answer.
    void scriptLogin(const QByteArray& capa = FullCapa)
    {
        // Queues greeting, capability exchange and sign-in, but does not connect. Tests that need
        // to add more to the script before the client starts call this instead of login().
        server.cServer("+OK POP3 ready\r\n").cClient("CAPA\r\n").cServer(capa);
        // Compared in upper case because a row of connectLogsIn lists "pipelining" in small
        // letters and expects the client to take it as such; the script has to choose the same
        // branch as the client.
        if (capa.toUpper().contains("PIPELINING")) {
            server.cClient("USER " + User + "\r\nPASS " + Password + "\r\n").cServer("+OK\r\n+OK Logged in.\r\n");
            return;
        }
        server.cClient("USER " + User + "\r\n")
            .cServer("+OK\r\n")
            .cClient("PASS " + Password + "\r\n")
            .cServer("+OK Logged in.\r\n");
    }

    // Queues the sign-in first and connects afterwards, so the server already knows its lines when
    // the client arrives. On return the script is used up to the end of the login and the test can
    // queue its own commands.
    void login(const QByteArray& capa = FullCapa)
    {
        scriptLogin(capa);
        wait(pop.Connect());
        QVERIFY(pop.IsConnected());
    }
};

// A POP3 server that holds its answers until the client has written nothing for a moment, then
// answers everything it got: each burst it sees is what the client wrote without waiting.
struct WindowServer : QObject {
    // Size of the pretend mailbox: reported by STAT and used as the length of the UIDL list.
    int count;
    // Number of the message whose TOP gets "-ERR". Messages are numbered from 1, so 0 refuses
    // none.
    int refused;
    QTcpServer listener;
    // The one connection served, null until the client connects. It comes from
    // nextPendingConnection(), so the listener is its parent and deletes it.
    QTcpSocket* socket = nullptr;
    // Restarted by incoming data after the login, so it fires once the client has been silent for
    // a whole interval.
    QTimer quiet;
    // Bytes received and not yet answered. A command whose line end has not arrived stays here for
    // the next round.
    QByteArray pending;
    // The first burst after the count, kept to check that the listing opens with UIDL and the
    // first TOP and LIST together.
    QByteArray firstBurst;
    // Bytes of the biggest burst after the count, which the test compares with the client's window
    // size.
    qsizetype largestBurst = 0;
    int bursts = 0;
    // How many TOP commands arrived. After a refusal this must stay below the message count,
    // showing that the client stopped asking.
    int topsReceived = 0;
    bool loggedIn = false;
    bool counted = false;  // the count is answered: the bursts from here on are the listing's
    QString problem;

    WindowServer(int count, int refused) : count(count), refused(refused)
    {
        // No port is given, so the system picks a free one; the test reads it back through port()
        // before connecting.
        listener.listen(QHostAddress::LocalHost);
        quiet.setSingleShot(true);
        // The 40 ms are counted from the last data received. If more arrives after 30 ms the count
        // begins again, and both pieces are answered as one burst.
        quiet.setInterval(40);
        connect(&quiet, &QTimer::timeout, this, &WindowServer::answer);
        connect(&listener, &QTcpServer::newConnection, this, [this] {
            socket = listener.nextPendingConnection();
            socket->write("+OK ready\r\n");
            connect(socket, &QTcpSocket::readyRead, this, [this] {
                pending += socket->readAll();
                // Until PASS has been answered, replies go out at once, which keeps the pauses out
                // of the sign-in. The flag is set inside answer(), so the first data after the
                // login is already held back by the timer.
                if (loggedIn)
                    quiet.start();  // answers once the client pauses
                else
                    answer();
            });
        });
    }

    quint16 port() const { return listener.serverPort(); }

    // Answers the complete commands in pending, in the order they came, with a single write. It
    // runs directly from readyRead during the sign-in and from the timer afterwards; the burst
    // figures are taken before pending is consumed, since they describe what the client wrote
    // without an answer.
    void answer()
    {
        // The flag is set further down while STAT is being answered, so the burst holding that
        // STAT is not measured. Measuring starts with the next one, which is the opening of the
        // listing.
        if (counted && !pending.isEmpty()) {
            if (bursts++ == 0)
                firstBurst = pending;
            largestBurst = std::max(largestBurst, pending.size());
        }
        // Replies are collected and written together after the loop, so the client gets nothing
        // back for part of a burst.
        QByteArray out;
        qsizetype at = 0, nl;
        // Takes one line per turn and stops at the first piece without a line end. With "TOP 1
        // 0\r\nLIS" pending, the TOP is answered, at becomes 9, and "LIS" waits for its remainder.
        while ((nl = pending.indexOf("\r\n", at)) >= 0) {
            const QByteArray line = pending.mid(at, nl - at);
            at = nl + 2;
            const QList<QByteArray> w = line.split(' ');
            // value(1) gives an empty array for a command without an argument, such as STAT, where
            // w[1] would be out of range; n is then 0.
            const int n = w.value(1).toInt();
            if (w[0] == "CAPA")
                out += FullCapa;
            else if (w[0] == "USER")
                out += "+OK\r\n";
            else if (w[0] == "PASS") {
                out += "+OK\r\n";
                // Takes effect with the next data received: from then on answers wait for the
                // client to pause.
                loggedIn = true;
            } else if (w[0] == "STAT") {
                // The message count is what the client needs here; the mailbox size is given as 0.
                out += "+OK " + QByteArray::number(count) + " 0\r\n";
                counted = true;
            } else if (w[0] == "UIDL") {
                out += "+OK\r\n";
                for (int m = 1; m <= count; ++m)
                    out += QByteArray::number(m) + " uid-" + QByteArray::number(m) + "\r\n";
                out += ".\r\n";
            } else if (w[0] == "TOP") {
                ++topsReceived;
                // A refusal is a single line, while a granted TOP is a multi-line reply ended by a
                // dot. The client has to tell the two apart to stay in step with the replies that
                // follow. LIST for the same message is still answered, with a size of 1000 + n, so
                // message 7 has 1007.
                out += n == refused ? QByteArray("-ERR Message is gone\r\n") : "+OK\r\n" + header(n) + ".\r\n";
            } else if (w[0] == "LIST")
                out += "+OK " + QByteArray::number(n) + " " + QByteArray::number(1000 + n) + "\r\n";
            else if (problem.isEmpty())
                problem = QStringLiteral("unexpected command %1").arg(QString::fromLatin1(line));
        }
        // Drops what was answered and keeps an unfinished last line, if there is one.
        pending.remove(0, at);
        socket->write(out);
    }
};

}  // namespace

// The functions ending in _data() fill the table for the test of the same name, and Qt Test runs
// that test once per row. Expected texts are compared in full, so changing the wording of an error
// in the client means changing the rows here.
class TestPop3Client : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Runs before each test row. Some tests shorten or lengthen the reply time-out for their
        // own purpose, and without this reset the value would reach the tests that follow.
        timeouts() = Timeouts{std::chrono::milliseconds(5000), std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)};
        forgetTlsOffers();
    }

    void connectLogsIn_data()
    {
        QTest::addColumn<QByteArray>("capa");
        QTest::addColumn<bool>("uidl");
        QTest::addColumn<bool>("pipelining");
        QTest::newRow("full capa") << FullCapa << true << true;
        QTest::newRow("no pipelining") << PlainCapa << true << false;
        // A list that lacks UIDL means the server has none. Compare the next row, where CAPA
        // itself is refused: nothing was learnt then, and HasUidl() is expected to stay true.
        QTest::newRow("no uidl") << QByteArray("+OK\r\nTOP\r\nUSER\r\n.\r\n") << false << false;
        QTest::newRow("capa refused") << QByteArray("-ERR unknown command\r\n") << true << false;
        // Capability names count whatever their case, and neither USER nor TOP is needed in the
        // list for the sign-in to go ahead.
        QTest::newRow("lower case") << QByteArray("+OK\r\nuidl\r\npipelining\r\n.\r\n") << true << true;
    }

    // The login must succeed with each of these lists; the two flags show what was read from it.
    // That PIPELINING also changes how USER and PASS are sent is checked by the script inside
    // login().
    void connectLogsIn()
    {
        QFETCH(QByteArray, capa);
        QFETCH(bool, uidl);
        QFETCH(bool, pipelining);
        Session s;
        s.login(capa);
        QCOMPARE(s.pop.HasUidl(), uidl);
        QCOMPARE(s.pop.HasPipelining(), pipelining);
        QCOMPARE(s.server.finish(), QString());
    }

    // A row holds the server's part as a function to run on the scripted server, and the exact
    // error text. That text is the server's own wording without "-ERR ", except where there is no
    // such wording: a greeting that fits no POP3 reply is quoted in full, and a dropped connection
    // has a text of its own.
    void connectFails_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("error");
        QTest::newRow("greeting refused") << Script([](ScriptedServer& s) {
            s.cServer("-ERR Server busy, try later\r\n").expectClosed();
        }) << QStringLiteral("Server busy, try later");
        QTest::newRow("not a POP3 greeting")
            << Script([](ScriptedServer& s) { s.cServer("* OK IMAP4rev1 ready\r\n").expectClosed(); })
            << QStringLiteral("Unexpected reply from the server: * OK IMAP4rev1 ready");
        QTest::newRow("closed before greeting")
            << Script([](ScriptedServer& s) { s.close(); }) << QStringLiteral("Connection closed.");
        QTest::newRow("user refused") << Script([](ScriptedServer& s) {
            s.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer("-ERR\r\n");
            s.cClient("USER " + User + "\r\n").cServer("-ERR No such user\r\n").expectClosed();
        }) << QStringLiteral("No such user");
        QTest::newRow("password refused") << Script([](ScriptedServer& s) {
            scriptUntilPass(s);
            s.cServer("-ERR [AUTH] Authentication failed.\r\n").expectClosed();
        }) << QStringLiteral("[AUTH] Authentication failed.");
        // The server repeats the password in its refusal; the text shown to the user must have it
        // replaced by four asterisks, whatever its length.
        QTest::newRow("password echoed") << Script([](ScriptedServer& s) {
            scriptUntilPass(s);
            s.cServer("-ERR Bad password " + Password + "\r\n").expectClosed();
        }) << QStringLiteral("Bad password ****");
        // With no words after "-ERR" the status itself becomes the error text, so the user does
        // not get an empty message.
        QTest::newRow("bare -ERR") << Script([](ScriptedServer& s) {
            scriptUntilPass(s);
            s.cServer("-ERR\r\n").expectClosed();
        }) << QStringLiteral("-ERR");
        // "+OK rea" has no line end. It must not pass for a greeting although it starts with
        // "+OK"; the closing of the connection is what gets reported.
        QTest::newRow("greeting cut off") << Script([](ScriptedServer& s) { s.cServer("+OK rea").close(); })
                                          << QStringLiteral("Connection closed.");
    }

    // The script is queued before Connect() starts. Most rows end with expectClosed(): after a
    // failed sign-in the client has to hang up by itself, and IsConnected() must say so.
    void connectFails()
    {
        QFETCH(Script, script);
        QFETCH(QString, error);
        Session s;
        script(s.server);
        QCOMPARE(failureOf(s.pop.Connect()), error);
        QVERIFY(!s.pop.IsConnected());
        QCOMPARE(s.server.finish(), QString());
    }

    // A server that echoes the password in its refusal: the echo never reaches the error text,
    // however short the password; a short one leaves the rest of the text readable.
    void echoedPasswordMasked_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error");
        // A short password is masked where it stands as a word of its own. The "x" here is
        // surrounded by spaces, so it goes, while the rest of the sentence stays.
        QTest::newRow("one letter") << QByteArray("x") << QByteArray("-ERR PASS x rejected\r\n")
                                    << QStringLiteral("PASS **** rejected");
        QTest::newRow("two letters at the end")
            << QByteArray("ab") << QByteArray("-ERR Bad password ab\r\n") << QStringLiteral("Bad password ****");
        // Quotation marks bound a word just as spaces do: the password between them is masked and
        // the marks are kept.
        QTest::newRow("three, quoted") << QByteArray("q1w") << QByteArray("-ERR password \"q1w\" is wrong\r\n")
                                       << QStringLiteral("password \"****\" is wrong");
        // The first 7 stands alone and is masked; the one in "7a" is part of a longer word and
        // stays. Masking it there too would give "****a", and with one-letter passwords whole
        // messages would become unreadable.
        QTest::newRow("short, twice") << QByteArray("7") << QByteArray("-ERR 7 is not 7a\r\n")
                                      << QStringLiteral("**** is not 7a");
        QTest::newRow("short, only inside words")
            << QByteArray("ab") << QByteArray("-ERR about abc\r\n") << QStringLiteral("about abc");
        // Five characters are enough for the stricter rule: the password is masked even inside a
        // word, so "xgizlix" becomes "x****x". The rows cover lengths up to three and five, so
        // they do not fix on which side a length of four falls.
        QTest::newRow("long, inside a word") << QByteArray("gizli") << QByteArray("-ERR xgizlix\r\n") << QStringLiteral("x****x");
        // Two letters that take four bytes in UTF-8. The row makes sure that the password, held as
        // bytes, is still found in a reply that ends up as decoded text.
        QTest::newRow("utf-8") << QByteArray("şə") << QByteArray("-ERR Bad password şə\r\n")
                               << QStringLiteral("Bad password ****");
    }

    void echoedPasswordMasked()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        Session s;
        // Replaces the password given in the Session constructor. It has to happen before
        // Connect(), and the script gets the same value, or the PASS line would not match.
        s.pop.setPassword(password);
        scriptUntilPass(s.server, password);
        s.server.cServer(reply).expectClosed();
        QCOMPARE(failureOf(s.pop.Connect()), error);
        QCOMPARE(s.server.finish(), QString());
    }

    // A second Connect() fails without harming the first connection. The connection count of 1
    // shows that it was turned down before a new socket was opened.
    void alreadyConnected()
    {
        Session s;
        s.login();
        QCOMPARE(failureOf(s.pop.Connect()), QStringLiteral("Already connected."));
        QVERIFY(s.pop.IsConnected());
        QCOMPARE(s.server.connectionCount(), 1);
        QCOMPARE(s.server.finish(), QString());
    }

    void lineBreakInCredentialsRefusedBeforeSending_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("error");
        const QString userError = QStringLiteral("The user name must not contain line breaks or NUL characters.");
        const QString passError = QStringLiteral("The password must not contain line breaks or NUL characters.");
        // Sent as it is, this name would put two lines on the wire, "USER ali" and "DELE 1", and
        // the second would be a command of its own. A lone CR or LF is refused as well, as the
        // next rows show.
        QTest::newRow("cr lf in user") << QByteArray("ali\r\nDELE 1") << Password << userError;
        QTest::newRow("lf in password") << User << QByteArray("p1\nDELE 1") << passError;
        QTest::newRow("cr in password") << User << QByteArray("p1\rDELE 1") << passError;
        // The explicit length 4 is needed because the constructor would otherwise stop at the NUL
        // and give just "p1", a password with nothing wrong in it.
        QTest::newRow("nul in password") << User << QByteArray("p1\0x", 4) << passError;
    }

    void lineBreakInCredentialsRefusedBeforeSending()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, password);
        QFETCH(QString, error);
        Session s;
        s.pop.setUsername(user);
        s.pop.setPassword(password);
        QCOMPARE(failureOf(s.pop.Connect()), error);
        QVERIFY(!s.pop.IsConnected());
        QCOMPARE(s.server.finish(), QString());
        // Not even a connection was made: the check comes before the client turns to the network,
        // so no part of the credentials can have been sent.
        QCOMPARE(s.server.connectionCount(), 0);
    }

    void messageCount_data()
    {
        QTest::addColumn<QByteArray>("capa");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("error");
        // Runs the same four replies through both kinds of sign-in, eight rows in total, since a
        // reply must mean the same whether or not the server pipelines. In the failing rows the
        // count of -1 is a filler: messageCount() compares the count only when no error is
        // expected.
        for (const auto& [name, capa] : {std::pair{"lock-step", PlainCapa}, std::pair{"pipelined", FullCapa}}) {
            QTest::addRow("three, %s", name) << capa << QByteArray("+OK 3 4500\r\n") << 3 << QString();
            QTest::addRow("empty, %s", name) << capa << QByteArray("+OK 0 0\r\n") << 0 << QString();
            QTest::addRow("refused, %s", name)
                << capa << QByteArray("-ERR mailbox locked\r\n") << -1 << QStringLiteral("mailbox locked");
            // A reply that starts with "+OK" but carries no number is an error of its own, quoting
            // what came instead. It must not be read as an empty mailbox.
            QTest::addRow("garbled, %s", name)
                << capa << QByteArray("+OK many\r\n") << -1 << QStringLiteral("The server's message count is not a number: many");
        }
    }

    void messageCount()
    {
        QFETCH(QByteArray, capa);
        QFETCH(QByteArray, reply);
        QFETCH(int, count);
        QFETCH(QString, error);
        Session s;
        s.login(capa);
        // STAT is expected alone even where the server pipelines. Asking for the listing along
        // with it is left to MessageCountBeforeListing().
        s.server.cClient("STAT\r\n").cServer(reply);
        if (error.isEmpty())
            QCOMPARE(wait(s.pop.MessageCount()), count);
        else
            QCOMPARE(failureOf(s.pop.MessageCount()), error);
        QVERIFY(s.pop.IsConnected());  // a refusal keeps the connection
        // The next count asks the server again.
        s.server.cClient("STAT\r\n").cServer("+OK 5 10\r\n");
        // A new number, 5 instead of the first reply's, so a count remembered from before would
        // show. It also proves that the replies still line up after a refused or garbled one.
        QCOMPARE(wait(s.pop.MessageCount()), 5);
        QCOMPARE(s.server.finish(), QString());
    }

    // Courier answers USER and PASS, then hands the connection to its mailbox process and the
    // commands queued behind PASS are lost: nothing that belongs after the login goes before
    // PASS is accepted, whether the sign-in is the first or one that sends CAPA early.
    void nothingPipelinedPastThePassword_data()
    {
        QTest::addColumn<bool>("signedInBefore");
        QTest::newRow("first sign-in") << false;
        QTest::newRow("CAPA before the greeting") << true;
    }

    void nothingPipelinedPastThePassword()
    {
        // The sign-in under test is the last Connect(). Where signedInBefore is set, a complete
        // session runs first so that the client has seen this server list PIPELINING, and the
        // second sign-in takes the path with the early CAPA.
        QFETCH(bool, signedInBefore);
        const QByteArray capa = "+OK\r\nTOP\r\nUSER\r\nUIDL\r\nPIPELINING\r\nIMPLEMENTATION Courier\r\n.\r\n";
        const QByteArray login = "USER " + User + "\r\nPASS " + Password + "\r\n";
        const QByteArray accepted = "+OK Password required.\r\n+OK logged in.\r\n";
        Session s;
        if (signedInBefore) {
            s.server.cServer("+OK Hello there.\r\n").cClient("CAPA\r\n").cServer(capa).cClient(login).cServer(accepted);
            // Nothing was deleted and the server pipelines, so QUIT gets no answer in the script
            // and the client is expected to close without one.
            s.server.cClient("QUIT\r\n").expectClosed();
            wait(s.pop.Connect());
            wait(s.pop.Disconnect());
            // Known as pipelining: "CAPA" goes before the greeting, the login (in clear) only
            // after the list, which might have offered STLS.
            s.server.cClient("CAPA\r\n").cServer("+OK Hello there.\r\n" + capa).cClient(login).cServer(accepted);
        } else {
            s.server.cServer("+OK Hello there.\r\n").cClient("CAPA\r\n").cServer(capa).cClient(login).cServer(accepted);
        }
        // Discards what has been received up to here, which plays the part of the lost commands. A
        // STAT sent along with PASS would vanish, and the expectation in the next line would not
        // be met.
        s.server.forgetReceived();
        s.server.cClient("STAT\r\n").cServer("+OK 3 3000\r\n");
        // One write for three commands shows that holding back during the login does not switch
        // pipelining off later. The single message 3 is asked for, so of the UIDL reply just its
        // line matters.
        s.server.cClient("UIDL\r\nTOP 3 0\r\nLIST 3\r\n")
            .cServer("+OK\r\n3 c\r\n.\r\n+OK\r\n" + header(3) + ".\r\n+OK 3 900\r\n");
        wait(s.pop.Connect());
        QCOMPARE(wait(s.pop.MessageCount()), 3);
        // After the login, pipelining stays.
        QList<HeaderRow> rows;
        wait(s.pop.FetchHeaders(3, 3, [&rows](const HeaderRow& r) { rows.append(r); }));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().uid, QByteArray("c"));
        QCOMPARE(s.server.finish(), QString());
    }

    // USER and PASS are already on the wire together when the first refusal is read, so in most
    // rows two replies arrive. The first refusal gives the error: "No such user" is reported, not
    // the bare "-ERR" that answers PASS.
    void pipelinedLoginRefused_data()
    {
        QTest::addColumn<QByteArray>("replies");
        QTest::addColumn<QString>("error");
        QTest::newRow("user refused") << QByteArray("-ERR No such user\r\n-ERR\r\n") << QStringLiteral("No such user");
        QTest::newRow("password refused") << QByteArray("+OK\r\n-ERR [AUTH] Authentication failed.\r\n")
                                          << QStringLiteral("[AUTH] Authentication failed.");
        QTest::newRow("password echoed") << QByteArray("+OK\r\n-ERR Bad password " + Password + "\r\n")
                                         << QStringLiteral("Bad password ****");
        // One answer for two commands: USER is accepted, then the connection ends. The missing
        // reply to PASS must come out as a failed sign-in.
        QTest::newRow("closed after user") << QByteArray("+OK\r\n") << QStringLiteral("Connection closed.");
    }

    void pipelinedLoginRefused()
    {
        QFETCH(QByteArray, replies);
        QFETCH(QString, error);
        Session s;
        s.server.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer(FullCapa);
        s.server.cClient("USER " + User + "\r\nPASS " + Password + "\r\n").cServer(replies);
        // The expected error decides who hangs up. Where it is the closed connection, the server
        // does so; after a refusal the client has to.
        if (error == QStringLiteral("Connection closed."))
            s.server.close();
        else
            s.server.expectClosed();
        QCOMPARE(failureOf(s.pop.Connect()), error);
        QVERIFY(!s.pop.IsConnected());
        QCOMPARE(s.server.finish(), QString());
    }

    // LOGIN-DELAY (RFC 2449) as the CAPA before login says it, or the one after login where the
    // server names a per-user value there; counted from the login.
    void loginDelay_data()
    {
        QTest::addColumn<QByteArray>("capa");
        QTest::addColumn<QByteArray>("capaAfterLogin");  // the answer to CAPA after PASS; empty: not asked
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("waitMs");  // before LoginDelayLeft() is read

        const QByteArray cyrus = "+OK\r\nTOP\r\nUIDL\r\nUSER\r\nLOGIN-DELAY 60\r\n.\r\n";
        QTest::newRow("none announced") << PlainCapa << QByteArray() << 0 << 0;
        QTest::newRow("Cyrus, 60 s") << cyrus << QByteArray() << 60 << 0;
        QTest::newRow("pipelined") << QByteArray("+OK\r\nPIPELINING\r\nLOGIN-DELAY 30\r\nUSER\r\n.\r\n") << QByteArray() << 30
                                   << 0;
        // The word USER after the number says that the value may differ for each user, so the
        // client asks CAPA again once signed in, and the 120 from the second list replaces the
        // 900.
        QTest::newRow("per user, named after login") << QByteArray("+OK\r\nUSER\r\nLOGIN-DELAY 900 USER\r\n.\r\n")
                                                     << QByteArray("+OK\r\nUSER\r\nLOGIN-DELAY 120\r\n.\r\n") << 120 << 0;
        // With the second CAPA refused, the 900 from the first list remains in force, and the
        // refusal must not make the sign-in fail.
        QTest::newRow("per user, CAPA refused after login")
            << QByteArray("+OK\r\nUSER\r\nLOGIN-DELAY 900 USER\r\n.\r\n") << QByteArray("-ERR not now\r\n") << 900 << 0;
        QTest::newRow("zero") << QByteArray("+OK\r\nUSER\r\nLOGIN-DELAY 0\r\n.\r\n") << QByteArray() << 0 << 0;
        // A delay of 1 second read after 1100 ms has run out, so 0 is expected: the delay is used
        // up by the clock and needs no further call to the client.
        QTest::newRow("over") << QByteArray("+OK\r\nUSER\r\nLOGIN-DELAY 1\r\n.\r\n") << QByteArray() << 0 << 1100;
    }

    void loginDelay()
    {
        QFETCH(QByteArray, capa);
        QFETCH(QByteArray, capaAfterLogin);
        QFETCH(int, seconds);
        QFETCH(int, waitMs);
        Session s;
        s.scriptLogin(capa);
        // The second CAPA is scripted only for rows that expect it. In the others a client asking
        // again would send something the script has no place for.
        if (!capaAfterLogin.isEmpty())
            s.server.cClient("CAPA\r\n").cServer(capaAfterLogin);
        wait(s.pop.Connect());
        QTest::qWait(waitMs);
        const auto left = s.pop.LoginDelayLeft();
        // Allows for the time between login and reading: with 60 announced, anything above 55 and
        // up to 60 passes. An exact comparison would fail whenever the clock ticked over in
        // between.
        QVERIFY2(left <= std::chrono::seconds(seconds) && left > std::chrono::seconds(seconds) - std::chrono::seconds(5),
                 qPrintable(QString::number(left.count())));
        // Another server, another count.
        s.pop.setPort(quint16(s.server.port() + 1));
        // The delay belongs to the server that announced it. Changing the port alone makes it
        // another server, and the count reads 0 at once, with no new connection.
        QCOMPARE(s.pop.LoginDelayLeft().count(), 0);
        QCOMPARE(s.server.finish(), QString());
    }

    // Cyrus refuses a login that comes within its delay; the failure says so by its type, and the
    // whole delay is counted from then (the server counts from a login this client did not see).
    void loginRefusedAsTooEarly_data()
    {
        QTest::addColumn<QByteArray>("capa");
        QTest::addColumn<QByteArray>("refusal");
        QTest::addColumn<bool>("tooEarly");
        QTest::addColumn<int>("seconds");  // LoginDelayLeft() afterwards

        const QByteArray cyrus = "+OK\r\nUSER\r\nLOGIN-DELAY 60\r\n.\r\n";
        const QByteArray early = "-ERR [LOGIN-DELAY] Logins must be at least 1 minute apart.\r\n";
        QTest::newRow("too early") << cyrus << early << true << 60;
        // The type of the failure comes from the [LOGIN-DELAY] code in the refusal and not from
        // the capability list. Without an announced delay there is nothing to count, so 0 is left.
        QTest::newRow("too early, no delay announced") << PlainCapa << early << true << 0;
        QTest::newRow("pipelined") << QByteArray("+OK\r\nPIPELINING\r\nLOGIN-DELAY 60\r\n.\r\n") << early << true << 60;
        // The delay is announced here too, but a refusal for another reason neither has the
        // special type nor starts the count.
        QTest::newRow("wrong password") << cyrus << QByteArray("-ERR [AUTH] Invalid login\r\n") << false << 0;
    }

    void loginRefusedAsTooEarly()
    {
        QFETCH(QByteArray, capa);
        QFETCH(QByteArray, refusal);
        QFETCH(bool, tooEarly);
        QFETCH(int, seconds);
        Session s;
        s.server.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer(capa);
        if (capa.contains("PIPELINING"))
            s.server.cClient("USER " + User + "\r\nPASS " + Password + "\r\n").cServer("+OK\r\n" + refusal);
        else
            s.server.cClient("USER " + User + "\r\n").cServer("+OK\r\n").cClient("PASS " + Password + "\r\n").cServer(refusal);
        s.server.expectClosed();
        bool delayed = false;
        QString text;
        // Handlers are tried in order, so the one for LoginDelayError stands before the general
        // one. If Connect() did not fail at all, text would stay empty and the comparison below
        // would catch it.
        try {
            wait(s.pop.Connect());
        } catch (const LoginDelayError& e) {
            delayed = true;
            text = e.text();
        } catch (const MailError& e) {
            text = e.text();
        }
        QCOMPARE(delayed, tooEarly);
        // mid(5) skips "-ERR " and trimmed() removes the line end. The code in brackets stays part
        // of the text: "[LOGIN-DELAY] Logins must be at least 1 minute apart."
        QCOMPARE(text, QString::fromUtf8(refusal.mid(5).trimmed()));
        QVERIFY(!s.pop.IsConnected());
        const auto left = s.pop.LoginDelayLeft();
        QVERIFY2(left <= std::chrono::seconds(seconds) && left > std::chrono::seconds(seconds) - std::chrono::seconds(5),
                 qPrintable(QString::number(left.count())));
        QCOMPARE(s.server.finish(), QString());
    }

    void messageSize_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("error");
        QTest::newRow("2048") << QByteArray("+OK 2 2048\r\n") << qint64(2048) << QString();
        // An accepted LIST without a usable size is no failure: the size is then -1, for a word in
        // place of the number as well as for a missing one. Only a refusal throws, and the 0 in
        // that row is never compared.
        QTest::newRow("not a number") << QByteArray("+OK 2 big\r\n") << qint64(-1) << QString();
        QTest::newRow("missing") << QByteArray("+OK\r\n") << qint64(-1) << QString();
        QTest::newRow("refused") << QByteArray("-ERR no such message\r\n") << qint64(0) << QStringLiteral("no such message");
    }

    void messageSize()
    {
        QFETCH(QByteArray, reply);
        QFETCH(qint64, size);
        QFETCH(QString, error);
        Session s;
        s.login();
        s.server.cClient("LIST 2\r\n").cServer(reply);
        if (error.isEmpty())
            QCOMPARE(wait(s.pop.MessageSize(2)), size);
        else
            QCOMPARE(failureOf(s.pop.MessageSize(2)), error);
        QCOMPARE(s.server.finish(), QString());
    }

    // The four exchanges are queued at once and must be used up in this order by the calls below.
    // The refused DELE 9 stands in the middle on purpose: the commands after it show that a
    // refusal costs neither the connection nor the order of replies.
    void deleteAndUid()
    {
        Session s;
        s.login();
        s.server.cClient("DELE 4\r\n").cServer("+OK Marked to be deleted.\r\n");
        s.server.cClient("DELE 9\r\n").cServer("-ERR There's no message 9.\r\n");
        s.server.cClient("UIDL 2\r\n").cServer("+OK 2 abc.def\r\n");
        s.server.cClient("UIDL\r\n").cServer("+OK\r\n1 x1\r\n2 abc.def\r\n.\r\n");
        wait(s.pop.DeleteMessage(4));
        QCOMPARE(failureOf(s.pop.DeleteMessage(9)), QStringLiteral("There's no message 9."));
        // The reply repeats the message number before the id; only the id is handed back. In the
        // list form both are kept, as the entry for message 2 shows.
        QCOMPARE(wait(s.pop.Uid(2)), QByteArray("abc.def"));
        const QList<UidEntry> list = wait(s.pop.UidList());
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(1).number, 2);
        QCOMPARE(list.at(1).uid, QByteArray("abc.def"));
        QCOMPARE(s.server.finish(), QString());
    }

    // "TOP n 0" asks for the header and no body lines, which is why Body() has to be empty. The
    // same message object is used for the refused second call, to see that nothing of message 2 is
    // left in it.
    void fetchHeader()
    {
        Session s;
        s.login();
        s.server.cClient("TOP 2 0\r\n").cServer("+OK\r\n" + header(2) + ".\r\n");
        s.server.cClient("TOP 3 0\r\n").cServer("-ERR no such message\r\n");
        MailMessage m;
        wait(s.pop.FetchHeader(2, m));
        QCOMPARE(m.From(), QStringLiteral("s2@zarvo.example"));
        QCOMPARE(m.Subject(), QStringLiteral("Salam 2 ə"));
        // The header gives 14:07:09 with an offset of +0000, and Date() is expected in local time.
        // Converting the expected value the same way keeps the test independent of the time zone
        // it runs in.
        QCOMPARE(m.Date(), QDateTime(QDate(2009, 3, 5), QTime(14, 7, 9), Qt::UTC).toLocalTime());
        QVERIFY(m.Body().isEmpty());
        QCOMPARE(failureOf(s.pop.FetchHeader(3, m)), QStringLiteral("no such message"));
        QVERIFY(m.Subject().isEmpty());  // cleared before asking
        QCOMPARE(s.server.finish(), QString());
    }

    void fetchMessage()
    {
        Session s;
        s.login();
        // A body line starting with a dot travels with a second one in front, and a lone dot ends
        // the message. "..dot line" must therefore arrive as ".dot line", and the closing dot must
        // not show up in the body.
        const QByteArray body = "Line one\r\n..dot line\r\n.\r\n";
        s.server.cClient("RETR 1\r\n").cServer("+OK 120 octets\r\n" + header(1) + body);
        s.server.cClient("RETR 7\r\n").cServer("-ERR no such message\r\n");
        MailMessage m;
        // The result tells a fetched message (true) from a refused one (false). This differs from
        // FetchHeader(), which throws on a refusal and clears the message first.
        QVERIFY(wait(s.pop.FetchMessage(1, m)));
        QCOMPARE(m.Subject(), QStringLiteral("Salam 1 ə"));
        // Leading and trailing blank lines are trimmed away before comparing, so the test says
        // nothing about how many empty entries Body() holds at its ends.
        QCOMPARE(m.Body().join(QLatin1Char('\n')).trimmed(), QStringLiteral("Line one\n.dot line"));
        // A refused RETR is no failure and leaves the message as it was; the server's words are kept.
        QVERIFY(!wait(s.pop.FetchMessage(7, m)));
        QCOMPARE(m.Subject(), QStringLiteral("Salam 1 ə"));
        QCOMPARE(s.pop.fetchRefusal(), QStringLiteral("no such message"));
        QCOMPARE(s.server.finish(), QString());
    }

    // Whether QUIT's answer is awaited depends on two things: pipelining and an earlier deletion.
    // A POP3 server removes marked messages only at QUIT, so after a DELE the answer carries news;
    // without one, and with pipelining, the client may leave at once.
    void disconnect_data()
    {
        QTest::addColumn<QByteArray>("capa");
        QTest::addColumn<bool>("deleteFirst");
        QTest::addColumn<QByteArray>("reply");  // empty: the client must not wait for one
        QTest::addColumn<QString>("error");
        const QByteArray refusal = "-ERR some deleted messages not removed\r\n";
        const QString refused = QStringLiteral("some deleted messages not removed");
        QTest::newRow("ok") << PlainCapa << false << QByteArray("+OK Bye\r\n") << QString();
        QTest::newRow("refused") << PlainCapa << false << refusal << refused;
        // No reply is scripted at all. A client that waited for one would sit there until its
        // time-out and fail the row.
        QTest::newRow("pipelined, nothing deleted") << FullCapa << false << QByteArray() << QString();
        // Its answer says whether the deletions happened: it is waited for.
        QTest::newRow("pipelined after a deletion") << FullCapa << true << QByteArray("+OK Bye\r\n") << QString();
        QTest::newRow("pipelined, deletion refused") << FullCapa << true << refusal << refused;
    }

    void disconnect()
    {
        QFETCH(QByteArray, capa);
        QFETCH(bool, deleteFirst);
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        Session s;
        s.login(capa);
        if (deleteFirst) {
            s.server.cClient("DELE 1\r\n").cServer("+OK\r\n");
            wait(s.pop.DeleteMessage(1));
        }
        s.server.cClient("QUIT\r\n");
        if (!reply.isEmpty())
            s.server.cServer(reply);
        s.server.expectClosed();
        if (error.isEmpty())
            wait(s.pop.Disconnect());
        else
            QCOMPARE(failureOf(s.pop.Disconnect()), error);
        // Holds for the refused rows too: an error from QUIT is reported, but the connection is
        // gone either way.
        QVERIFY(!s.pop.IsConnected());
        // Disconnecting a disconnected client says nothing.
        wait(s.pop.Disconnect());
        QCOMPARE(s.server.finish(), QString());
    }

    // The next sign-in to the same server sends "CAPA" where the server listed PIPELINING last
    // time, before its greeting has come (the server here greets only once it has it), but never
    // the login over a connection in clear: that waits for the new list, which may offer STLS.
    // The capabilities are always those of the new connection, a greeting that refuses ends it,
    // and a failed sign-in forgets what was learnt.
    void nextSignIn_data()
    {
        QTest::addColumn<QByteArray>("firstCapa");
        QTest::addColumn<bool>("firstFails");
        QTest::addColumn<QByteArray>("nextCapa");
        QTest::addColumn<bool>("early");  // "CAPA" before the greeting
        QTest::addColumn<QByteArray>("greeting");
        const QByteArray ready = "+OK POP3 ready\r\n";
        QTest::newRow("pipelining, then again") << FullCapa << false << FullCapa << true << ready;
        // The early CAPA rests on what the last session saw. The new list has no PIPELINING, so
        // the sign-in must fall back to USER and PASS in step, and HasPipelining() must turn
        // false.
        QTest::newRow("pipelining, then none") << FullCapa << false << PlainCapa << true << ready;
        QTest::newRow("no pipelining") << PlainCapa << false << FullCapa << false << ready;
        // The server pipelines both times, yet the third sign-in has to wait for the greeting,
        // because the failed one in between wiped what was remembered.
        QTest::newRow("after a failed sign-in") << FullCapa << true << FullCapa << false << ready;
        QTest::newRow("greeting refuses") << FullCapa << false << FullCapa << true << QByteArray("-ERR Too many connections\r\n");
    }

    void nextSignIn()
    {
        // Runs up to three sign-ins against one server: a normal one to teach the client, a
        // failing one if the row asks for it, and the one whose order of writes is checked. The
        // client object stays the same throughout, as the memory under test must survive
        // Disconnect().
        QFETCH(QByteArray, firstCapa);
        QFETCH(bool, firstFails);
        QFETCH(QByteArray, nextCapa);
        QFETCH(bool, early);
        QFETCH(QByteArray, greeting);
        Session s;
        s.login(firstCapa);
        s.server.cClient("QUIT\r\n");
        if (!s.pop.HasPipelining())
            s.server.cServer("+OK Bye\r\n");  // waited for where commands go in step
        s.server.expectClosed();
        wait(s.pop.Disconnect());
        if (firstFails) {
            // The same server, remembered as pipelining, refuses the password this time.
            s.server.cClient("CAPA\r\n")
                .cServer("+OK POP3 ready\r\n" + FullCapa)
                .cClient("USER " + User + "\r\nPASS " + Password + "\r\n")
                .cServer("+OK\r\n-ERR [AUTH] Authentication failed.\r\n")
                .expectClosed();
            QVERIFY(failureOf(s.pop.Connect()).contains(QStringLiteral("Authentication failed")));
        }
        if (early && greeting.startsWith("-ERR")) {
            // Refused with the early command: tried once more in step, greeting first.
            s.server.cClient("CAPA\r\n").cServer(greeting).expectClosed();
            // The second attempt expects no CAPA: the greeting comes first and already refuses.
            // Together with the first session that makes three connections, and the error reported
            // is the greeting's text.
            s.server.cServer(greeting).expectClosed();
            QCOMPARE(failureOf(s.pop.Connect()), QStringLiteral("Too many connections"));
            QCOMPARE(s.server.connectionCount(), 3);
            QVERIFY(!s.pop.IsConnected());
            QCOMPARE(s.server.finish(), QString());
            return;
        }
        if (early) {
            // The server stays silent until it has CAPA, so a client that waited for the greeting
            // first would get nowhere. Greeting and list come in one write and have to be taken
            // apart as two replies.
            s.server.cClient("CAPA\r\n").cServer(greeting + nextCapa);
            if (nextCapa.contains("PIPELINING"))
                s.server.cClient("USER " + User + "\r\nPASS " + Password + "\r\n").cServer("+OK\r\n+OK Logged in.\r\n");
            else
                s.server.cClient("USER " + User + "\r\n")
                    .cServer("+OK\r\n")
                    .cClient("PASS " + Password + "\r\n")
                    .cServer("+OK Logged in.\r\n");
            // A count right after the login shows that the replies are still matched to the right
            // commands after the early start.
            s.server.cClient("STAT\r\n").cServer("+OK 3 300\r\n");
            wait(s.pop.Connect());
            QCOMPARE(wait(s.pop.MessageCount()), 3);
        } else {
            // Here the greeting is scripted first and CAPA after it, the ordinary order, because
            // the client has nothing remembered to act on.
            s.login(nextCapa);
        }
        QVERIFY(s.pop.IsConnected());
        QCOMPARE(s.pop.HasPipelining(), nextCapa.contains("PIPELINING"));
        // The failed sign-in adds one connection to the first and the last.
        QCOMPARE(s.server.connectionCount(), firstFails ? 3 : 2);
        QCOMPARE(s.server.finish(), QString());
    }

    // A count for the listing that follows asks "UIDL" and "LIST" in the same write, only once PASS
    // is accepted (the server here loses what came before, as Courier does); ListMessages then
    // writes nothing. Any other command reads and drops those answers before it goes, and a
    // goodbye that reads no answer leaves them unread. In step, or after a "DELE", STAT goes alone.
    void countBeforeListing_data()
    {
        QTest::addColumn<QByteArray>("capa");
        QTest::addColumn<bool>("deleteFirst");
        QTest::addColumn<QString>("then");  // "list", "size" (LIST 2), "quit"
        QTest::addColumn<QByteArray>("statReply");
        // The columns are: which list is offered, whether a DELE goes first, what follows the
        // count, and the answer to STAT.
        QTest::newRow("listed") << FullCapa << false << "list" << QByteArray("+OK 2 300\r\n");
        QTest::newRow("another command first") << FullCapa << false << "size" << QByteArray("+OK 2 300\r\n");
        QTest::newRow("goodbye first") << FullCapa << false << "quit" << QByteArray("+OK 2 300\r\n");
        // STAT is refused, but the UIDL and LIST sent with it are answered all the same. The
        // failure must not throw those answers away: ListMessages() is still expected to return
        // them without writing.
        QTest::newRow("count refused, then listed") << FullCapa << false << "list" << QByteArray("-ERR [SYS/TEMP] busy\r\n");
        QTest::newRow("in step") << PlainCapa << false << "list" << QByteArray("+OK 2 300\r\n");
        // The deletion makes the client send STAT alone although the server pipelines. The listing
        // is then asked for separately, as for a server without pipelining.
        QTest::newRow("after a deletion") << FullCapa << true << "list" << QByteArray("+OK 1 200\r\n");
    }

    void countBeforeListing()
    {
        QFETCH(QByteArray, capa);
        QFETCH(bool, deleteFirst);
        QFETCH(QString, then);
        QFETCH(QByteArray, statReply);
        const QByteArray uidl = "+OK\r\n1 a\r\n2 b\r\n.\r\n", list = "+OK\r\n1 100\r\n2 200\r\n.\r\n";
        // True where the listing is expected in the same write as STAT. The script below takes its
        // two shapes from this one value: three commands and three replies in one piece, or one
        // exchange at a time.
        const bool ahead = capa.contains("PIPELINING") && !deleteFirst;
        Session s;
        s.scriptLogin(capa);
        // Placed between the accepted PASS and the first command, so anything the client sent too
        // early is gone by then.
        s.server.forgetReceived();
        if (deleteFirst)
            s.server.cClient("DELE 3\r\n").cServer("+OK\r\n");
        if (ahead)
            s.server.cClient("STAT\r\nUIDL\r\nLIST\r\n").cServer(statReply + uidl + list);
        else
            s.server.cClient("STAT\r\n").cServer(statReply);
        if (then == QLatin1String("size")) {
            // In this row the answers to UIDL and LIST are still waiting when "LIST 2" goes out.
            // Unless they are read first, the "+OK" of the UIDL reply would be taken for the size.
            s.server.cClient("LIST 2\r\n").cServer("+OK 2 250\r\n");
        } else if (then == QLatin1String("quit")) {
            s.server.cClient("QUIT\r\n").expectClosed();
        } else if (!ahead) {
            // One command at a time: LIST is due only after the whole UIDL answer has been sent.
            s.server.cClient("UIDL\r\n").cServer(uidl).cClient("LIST\r\n").cServer(list);
        }
        wait(s.pop.Connect());
        if (deleteFirst)
            wait(s.pop.DeleteMessage(3));
        // The expected count follows the reply of the row: 1 after the deletion, otherwise 2. For
        // the refused one the error text is compared instead.
        if (statReply.startsWith("+OK"))
            QCOMPARE(wait(s.pop.MessageCountBeforeListing()), deleteFirst ? 1 : 2);
        else
            QCOMPARE(failureOf(s.pop.MessageCountBeforeListing()), QStringLiteral("[SYS/TEMP] busy"));
        if (then == QLatin1String("size")) {
            // The size asked now, not the one in the listing asked before.
            QCOMPARE(wait(s.pop.MessageSize(2)), qint64(250));
        } else if (then == QLatin1String("quit")) {
            wait(s.pop.Disconnect());
            QVERIFY(!s.pop.IsConnected());
        } else {
            // The result is optional, so its presence is checked before the contents. Message 2
            // must combine both replies: the id "b" from UIDL and the size 200 from LIST.
            const std::optional<QList<ListedMessage>> listed = wait(s.pop.ListMessages());
            QVERIFY(listed.has_value());
            QCOMPARE(listed->size(), 2);
            QCOMPARE(listed->at(1).uid, QByteArray("b"));
            QCOMPARE(listed->at(1).size, qint64(200));
        }
        QCOMPARE(s.server.finish(), QString());
    }

    // The goodbye after a suspend (quietly: the connection may be dead with no reset ever coming)
    // and at the program's end (a refusal still fails; silence or a broken connection does not).
    // Either waits goodbyeTimeout(), not the reply time-out, and leaves nothing open.
    void goodbye_data()
    {
        QTest::addColumn<bool>("atExit");
        QTest::addColumn<QByteArray>("capa");
        QTest::addColumn<bool>("deleteFirst");
        QTest::addColumn<QByteArray>("reply");  // the server's answer to "QUIT"; empty: none
        QTest::addColumn<bool>("serverCloses");
        QTest::addColumn<QString>("outcome");  // quietly: confirmed or not; at exit: the failure
        const QByteArray bye = "+OK Bye\r\n";
        const QByteArray refused = "-ERR not removed\r\n";
        const QByteArray none;
        QTest::newRow("quietly: answered") << false << PlainCapa << false << bye << false << Confirmed;
        QTest::newRow("quietly: refused") << false << PlainCapa << false << refused << false << NotConfirmed;
        // The server neither answers nor closes, as when the other end is gone. The call has to
        // give up on its own after goodbyeTimeout() and report that nothing was confirmed.
        QTest::newRow("quietly: dead connection") << false << PlainCapa << false << none << false << NotConfirmed;
        QTest::newRow("quietly: closed by the server") << false << PlainCapa << false << none << true << NotConfirmed;
        // No deletion is pending, so there is nothing an answer could tell. The goodbye counts as
        // confirmed without one, whereas the same silence after a DELE, two rows below, does not.
        QTest::newRow("quietly: pipelined, nothing to wait for") << false << FullCapa << false << none << false << Confirmed;
        QTest::newRow("quietly: pipelined after a deletion") << false << FullCapa << true << bye << false << Confirmed;
        QTest::newRow("quietly: dead after a deletion") << false << FullCapa << true << none << false << NotConfirmed;
        const QString noFailure = QStringLiteral("no failure");
        QTest::newRow("at exit: answered") << true << PlainCapa << false << bye << false << noFailure;
        // The one row at exit that fails: the server did answer, and said no. Silence and a closed
        // connection are passed over at this point.
        QTest::newRow("at exit: refused") << true << PlainCapa << false << refused << false << QStringLiteral("not removed");
        QTest::newRow("at exit: silent") << true << PlainCapa << false << none << false << noFailure;
        QTest::newRow("at exit: closed by the server") << true << PlainCapa << false << none << true << noFailure;
        QTest::newRow("at exit: pipelined, nothing to wait for") << true << FullCapa << false << none << false << noFailure;
        QTest::newRow("at exit: pipelined after a deletion, silent") << true << FullCapa << true << none << false << noFailure;
    }

    void goodbye()
    {
        QFETCH(bool, atExit);
        QFETCH(QByteArray, capa);
        QFETCH(bool, deleteFirst);
        QFETCH(QByteArray, reply);
        QFETCH(bool, serverCloses);
        QFETCH(QString, outcome);
        // The two time-outs are set far apart, 30 s for replies and 200 ms for the goodbye. The
        // limit of 15 s below then tells which of them the client waited for, with plenty of room
        // for a slow machine.
        timeouts().reply = std::chrono::milliseconds(30000);
        goodbyeTimeout() = std::chrono::milliseconds(200);
        // init() does not reset this value. The guard does so on every way out, including a failed
        // comparison, which returns from the middle of the test.
        auto restore = qScopeGuard([] { goodbyeTimeout() = std::chrono::milliseconds(3000); });
        Session s;
        s.login(capa);
        if (deleteFirst) {
            s.server.cClient("DELE 1\r\n").cServer("+OK\r\n");
            wait(s.pop.DeleteMessage(1));
        }
        s.server.cClient("QUIT\r\n");
        if (!reply.isEmpty())
            s.server.cServer(reply);
        if (serverCloses)
            s.server.close();
        else
            s.server.expectClosed();
        QElapsedTimer clock;
        clock.start();
        // Brings both kinds of goodbye to one string so a single column can hold the outcome: the
        // quiet one returns whether it was confirmed, the one at exit gives its failure text or
        // "no failure".
        const QString result =
            atExit ? failureOf(s.pop.DisconnectAtExit()) : (wait(s.pop.DisconnectQuietly()) ? Confirmed : NotConfirmed);
        QCOMPARE(result, outcome);
        QVERIFY2(clock.elapsed() < 15000, "waited for the reply time-out");
        QVERIFY(!s.pop.IsConnected());
        QCOMPARE(s.server.finish(), QString());
    }

    // The script of a row starts after STAT has been received, so these are failures in the middle
    // of a session. Unlike a refusal, they leave the client unable to tell where the next reply
    // would begin, and so the connection is given up.
    void brokenServers_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("error");
        QTest::newRow("closes after command")
            << Script([](ScriptedServer& s) { s.close(); }) << QStringLiteral("Connection closed.");
        // "+OK 1" looks like a count of 1, but the line never ended. The number may be incomplete
        // and must not be used.
        QTest::newRow("reply cut mid-line") << Script([](ScriptedServer& s) { s.cServer("+OK 1").close(); })
                                            << QStringLiteral("Connection closed.");
        QTest::newRow("never answers") << Script([](ScriptedServer& s) { s.stall(); })
                                       << QStringLiteral("The server did not answer in time.");
        // The text after "+OK " alone has MaxLineLength characters, so the line as a whole is over
        // the limit. It consists of digits, so apart from its length it would pass for a count,
        // and the error has to come from the length check.
        QTest::newRow("over-long line") << Script([](ScriptedServer& s) {
            s.cServer("+OK " + QByteArray(MaxLineLength, '7') + "\r\n").stall();
        }) << QStringLiteral("The server sent a line that is too long.");
        QTest::newRow("wrong protocol reply") << Script([](ScriptedServer& s) { s.cServer("250 OK\r\n").expectClosed(); })
                                              << QStringLiteral("Unexpected reply from the server: 250 OK");
    }

    void brokenServers()
    {
        QFETCH(Script, script);
        QFETCH(QString, error);
        // Shortened so that the row where the server never answers ends quickly. The next init()
        // puts the usual value back.
        timeouts().reply = std::chrono::milliseconds(300);
        Session s;
        s.login(PlainCapa);
        s.server.cClient("STAT\r\n");
        script(s.server);
        QCOMPARE(failureOf(s.pop.MessageCount()), error);
        // The client is disconnected at once, not just at the next call. The second MessageCount()
        // then fails without anything scripted for it.
        QVERIFY(!s.pop.IsConnected());
        QCOMPARE(s.server.finish(), QString());
        // The next operation says so rather than hanging or writing into nothing.
        QCOMPARE(failureOf(s.pop.MessageCount()), QStringLiteral("Not connected."));
    }

    // Without pipelining the ids come first for the whole mailbox, then TOP and LIST for one
    // message after the other, with each answer awaited. The sizes are written as "10" followed by
    // the number, so message 2 must show 102.
    void fetchHeadersOneAtATime()
    {
        Session s;
        s.login(PlainCapa);
        s.server.cClient("UIDL\r\n").cServer("+OK\r\n1 u1\r\n2 u2\r\n.\r\n");
        for (int n = 1; n <= 2; ++n) {
            s.server.cClient("TOP " + QByteArray::number(n) + " 0\r\n").cServer("+OK\r\n" + header(n) + ".\r\n");
            s.server.cClient("LIST " + QByteArray::number(n) + "\r\n")
                .cServer("+OK " + QByteArray::number(n) + " 10" + QByteArray::number(n) + "\r\n");
        }
        QList<HeaderRow> rows;
        // The callback is called once per finished message. The list it fills is a local variable,
        // which is fine because wait() does not return before the fetch is over.
        wait(s.pop.FetchHeaders(1, 2, [&rows](const HeaderRow& r) { rows.append(r); }));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).number, 2);
        QCOMPARE(rows.at(1).uid, QByteArray("u2"));
        QCOMPARE(rows.at(1).from, QStringLiteral("s2@zarvo.example"));
        QCOMPARE(rows.at(1).subject, QStringLiteral("Salam 2 ə"));
        QCOMPARE(rows.at(1).size, qint64(102));
        QCOMPARE(s.server.finish(), QString());
    }

    void fetchHeadersPipelined_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("refused");      // the message whose TOP is refused, 0 for none
        QTest::addColumn<QByteArray>("uidl");  // the answer to "UIDL"; empty: ids uid-n
        QTest::newRow("three") << 3 << 0 << QByteArray();
        QTest::newRow("refusal mid-list") << 5 << 3 << QByteArray();
        // Ids are a bonus here: with UIDL refused the headers still arrive, and the uid of each
        // row is empty.
        QTest::newRow("uidl refused") << 2 << 0 << QByteArray("-ERR not now\r\n");
    }

    // All commands of a short listing go in one write with the "UIDL", before any answer.
    void fetchHeadersPipelined()
    {
        // Commands and replies are built side by side as two long strings. For three messages the
        // client must write UIDL, TOP 1 0, LIST 1, TOP 2 0, LIST 2, TOP 3 0, LIST 3 in one go
        // before it reads anything.
        QFETCH(int, count);
        QFETCH(int, refused);
        QFETCH(QByteArray, uidl);
        Session s;
        s.login();
        const bool ids = uidl.isEmpty();
        if (ids) {
            uidl = "+OK\r\n";
            for (int n = 1; n <= count; ++n)
                uidl += QByteArray::number(n) + " uid-" + QByteArray::number(n) + "\r\n";
            uidl += ".\r\n";
        }
        QByteArray commands = "UIDL\r\n", replies = uidl;
        for (int n = 1; n <= count; ++n) {
            const QByteArray num = QByteArray::number(n);
            commands += "TOP " + num + " 0\r\nLIST " + num + "\r\n";
            // The refused message still gets its LIST answer, and the messages after it are
            // answered in full. The client has to read past all of that even though it reports
            // none of it.
            replies += n == refused ? QByteArray("-ERR Message is gone\r\n") : "+OK\r\n" + header(n) + ".\r\n";
            replies += "+OK " + num + " " + QByteArray::number(1000 + n) + "\r\n";
        }
        s.server.cClient(commands).cServer(replies);
        // Queued beforehand for the check at the end. If a leftover reply were still unread, the
        // count would come out wrong or fail.
        s.server.cClient("STAT\r\n").cServer("+OK 1 1\r\n");
        QList<HeaderRow> rows;
        auto collect = [&rows](const HeaderRow& r) { rows.append(r); };
        if (refused)
            QCOMPARE(failureOf(s.pop.FetchHeaders(1, count, collect)), QStringLiteral("Message is gone"));
        else
            wait(s.pop.FetchHeaders(1, count, collect));
        // Rows are handed over up to the refused message and no further: with message 3 of 5
        // refused, there are two, numbers 1 and 2.
        QCOMPARE(rows.size(), refused ? refused - 1 : count);
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows.at(i).number, i + 1);
            QCOMPARE(rows.at(i).uid, ids ? "uid-" + QByteArray::number(i + 1) : QByteArray());
            QCOMPARE(rows.at(i).subject, QStringLiteral("Salam %1 ə").arg(i + 1));
            // Row i holds message i + 1, whose size was sent as 1000 + (i + 1).
            QCOMPARE(rows.at(i).size, qint64(1001 + i));
        }
        // The rest of the replies was read: the connection is still in step.
        QCOMPARE(wait(s.pop.MessageCount()), 1);
        QCOMPARE(s.server.finish(), QString());
    }

    void fetchHeadersSlidingWindow_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("refused");  // the message whose TOP is refused, 0 for none
        // Enough messages for their commands ("TOP n 0" and "LIST n", 25 bytes for five-digit
        // numbers) to fill the window four times over.
        const int count = int(4 * Pop3Client::PipelineWindowBytes / 24);
        // The count follows from the client's window constant, so the test keeps filling several
        // windows if that constant is changed.
        QTest::addRow("%d messages", count) << count << 0;
        QTest::newRow("refusal in the first window") << count << 40;
        // Two thirds of the way through a listing that fills about four windows, so some of the
        // window has already been answered and refilled when the refusal arrives.
        QTest::newRow("refusal after the window slid") << count << count * 2 / 3;
    }

    // A long listing against a server that answers only once the client has stopped writing:
    // what the client writes before it waits is its window of unanswered commands. A client
    // that wrote everything at once would overflow the bound; one that never wrote more after
    // the first window would never finish.
    void fetchHeadersSlidingWindow()
    {
        QFETCH(int, count);
        QFETCH(int, refused);
        // Set up directly and not through Session, because the scripted server expects fixed
        // writes, while here the size of the writes depends on when the client pauses.
        WindowServer server(count, refused);
        Pop3Client pop;
        pop.setHost(QStringLiteral("127.0.0.1"));
        pop.setPort(server.port());
        pop.setUsername(User);
        pop.setPassword(Password);
        wait(pop.Connect());
        // Has to come before the listing: answering this STAT is what makes the server start
        // measuring bursts. It also confirms that the client sees the intended mailbox size.
        QCOMPARE(wait(pop.MessageCount()), count);

        QList<HeaderRow> rows;
        auto collect = [&rows](const HeaderRow& r) { rows.append(r); };
        if (refused)
            QCOMPARE(failureOf(pop.FetchHeaders(1, count, collect)), QStringLiteral("Message is gone"));
        else
            wait(pop.FetchHeaders(1, count, collect));

        QCOMPARE(rows.size(), refused ? refused - 1 : count);
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows.at(i).number, i + 1);
            QCOMPARE(rows.at(i).uid, "uid-" + QByteArray::number(i + 1));
            QCOMPARE(rows.at(i).size, qint64(1001 + i));
        }
        // The "UIDL" came in the first burst, together with the first commands.
        QVERIFY2(server.firstBurst.startsWith("UIDL\r\nTOP 1 0\r\nLIST 1\r\n"), server.firstBurst.left(40).constData());
        // Bounded, yet deep: never more than the window unanswered, and most of it in use.
        QVERIFY2(server.largestBurst <= Pop3Client::PipelineWindowBytes, QByteArray::number(server.largestBurst).constData());
        // The lower bound catches a client that stays within the window by hardly using it. One
        // that waited after each TOP and LIST pair would write some 25 bytes at a time.
        QVERIFY2(server.largestBurst >= Pop3Client::PipelineWindowBytes / 2, QByteArray::number(server.largestBurst).constData());
        if (refused) {
            // Nothing more is asked once a refusal is read, and what was asked is read.
            QVERIFY(server.topsReceived < count);
            QCOMPARE(wait(pop.MessageCount()), count);
        } else {
            // A window that never slid would have stalled the listing instead.
            QCOMPARE(server.topsReceived, count);
        }
        // The server notes the first command it does not know; an empty text means the client sent
        // none.
        QCOMPARE(server.problem, QString());
    }

    // Two sequences run on one connection at the same time, and the lock has to keep their
    // commands from mixing. The script allows just one order: STAT and DELE of the first, then
    // STAT and LIST of the second. The pause gives the second sequence a chance to push in while
    // the first is under way.
    void lockSerializesSequences()
    {
        Session s;
        s.login(PlainCapa);
        s.server.cClient("STAT\r\n").cServer("+OK 2 300\r\n").pause(30);
        s.server.cClient("DELE 1\r\n").cServer("+OK\r\n");
        s.server.cClient("STAT\r\n").cServer("+OK 1 200\r\n");
        s.server.cClient("LIST 1\r\n").cServer("+OK 1 200\r\n");
        QStringList log;
        // Client and log are passed as parameters because a coroutine keeps its parameters in its
        // own frame, while captures stay in the lambda object. Both refer to locals of the test,
        // which waits for both tasks before it ends.
        auto deleter = [](Pop3Client& pop, QStringList& log) -> QCoro::Task<> {
            // The guard lives in the coroutine's frame, so the lock is held across the awaits that
            // follow and given back when the coroutine ends.
            auto guard = co_await pop.lock().acquire();
            log << QString::number(co_await pop.MessageCount());
            co_await pop.DeleteMessage(1);
            log << QStringLiteral("deleted");
        };
        auto sizer = [](Pop3Client& pop, QStringList& log) -> QCoro::Task<> {
            auto guard = co_await pop.lock().acquire();
            log << QString::number(co_await pop.MessageCount());
            log << QString::number(co_await pop.MessageSize(1));
        };
        // A QCoro task starts running when it is called, up to its first real wait. The first
        // sequence therefore has the lock before the second one is even created.
        auto first = deleter(s.pop, log);
        auto second = sizer(s.pop, log);
        // Waited for in reverse order on purpose: the second can finish only once the first has
        // released the lock, so the first must be making progress without anyone waiting for it.
        wait(std::move(second));
        wait(std::move(first));
        // The second sequence sees a count of 1, so its STAT went out after the deletion. Mixed
        // commands would show as another order or another count.
        QCOMPARE(log, (QStringList{"2", "deleted", "1", "200"}));
        QCOMPARE(s.server.finish(), QString());
    }

    void unlockedOverlapIsRefused()
    {
        Session s;
        s.login(PlainCapa);
        // The pause holds the answer back, so the count is certain to be still open when the size
        // is asked for.
        s.server.cClient("STAT\r\n").pause(50).cServer("+OK 2 300\r\n");
        auto count = s.pop.MessageCount();
        // The second call fails straight away and writes nothing, as no LIST is scripted. The
        // running count must come through unharmed, which the next line checks.
        QCOMPARE(failureOf(s.pop.MessageSize(1)), QStringLiteral("The mail connection is busy."));
        QCOMPARE(wait(std::move(count)), 2);
        QCOMPARE(s.server.finish(), QString());
    }
};

// Runs with a core application only, so no display is needed, yet there is an event loop for the
// sockets and timers. The moc file is included below because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestPop3Client)
#include "tst_Pop3Client.moc"
