// The mail session's rules without a window, against the scripted server: the sign-in's exact
// conversation and what it saves, the new-mail watch's tick (LOGIN-DELAY, the goodbye after a
// suspend, its one retry), the reader's opening (a young session kept, a LOGIN-DELAY waited
// out or cancelled), operations on rows whose message is gone, and an opening that fails.

#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/Timeouts.h"
#include "portal/Endpoints.h"
#include "session/Account.h"
#include "session/MailSession.h"
#include "support/Conversation.h"
#include "support/Files.h"
#include "support/GreetingFirstServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

Q_DECLARE_METATYPE(zarvo::mail::HeaderRow)

using namespace zarvo;
using session::MailSession;
using test::failureOf;
using test::ScriptedServer;

namespace {

const QByteArray NoCapa = "-ERR\r\n";

// The greeting and the login in lock-step, as a server without PIPELINING takes them.
void login(ScriptedServer& server, const QByteArray& capa = NoCapa, const QByteArray& user = "ali",
           const QByteArray& password = "gizli")
{
    server.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer(capa);
    server.cClient("USER " + user + "+zarvo.example\r\n").cServer("+OK\r\n").cClient("PASS " + password + "\r\n");
    server.cServer("+OK\r\n");
}

QByteArray header(const QByteArray& name)
{
    return "From: " + name.toLower() + "@zarvo.example\r\nSubject: " + name + "\r\nDate: Sun, 15 Mar 2009 10:00:00 +0400\r\n\r\n";
}

// "TOP n 0" and "LIST n" of one row, in lock-step.
void row(ScriptedServer& server, int n, const QByteArray& name)
{
    const QByteArray num = QByteArray::number(n);
    server.cClient("TOP " + num + " 0\r\n").cServer("+OK\r\n" + header(name) + ".\r\n");
    server.cClient("LIST " + num + "\r\n").cServer("+OK " + num + " 60\r\n");
}

// What a new-mail tick does to the connection, without its count.
QCoro::Task<> reconnect(mail::Pop3Client& pop)
{
    auto lock = co_await pop.lock().acquire();
    co_await pop.Disconnect();
    co_await pop.Connect();
}

QStringList subjects(const QList<QVariantList>& rows)
{
    QStringList out;
    for (const QVariantList& r : rows)
        out << r.at(0).value<mail::HeaderRow>().subject;
    return out;
}

}  // namespace

class MailSessionTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    portal::Endpoints saved_;
    mail::Timeouts savedTimeouts_;
    std::chrono::milliseconds savedGoodbye_{};
    std::unique_ptr<session::Account> account_;
    std::unique_ptr<MailSession> session_;

    std::filesystem::path settings() const { return dir_.filePath(QStringLiteral("Zarvo.ini")).toStdString(); }
    QString settingsFile() const { return dir_.filePath(QStringLiteral("Zarvo.ini")); }

    // A session of the account ali / gizli against the server, its login set.
    MailSession& sessionFor(const ScriptedServer& server, const QByteArray& password = "gizli")
    {
        return sessionAt(server.port(), password);
    }

    MailSession& sessionAt(quint16 port, const QByteArray& password = "gizli")
    {
        portal::Endpoints e = portal::endpoints();
        e.mailDomain = QStringLiteral("zarvo.example");
        e.mailHost = QStringLiteral("127.0.0.1");
        e.pop3Port = port;
        e.pop3Tls = QStringLiteral("starttls");
        portal::setEndpointsForTesting(e);
        account_ = std::make_unique<session::Account>(session::Account::typed(QStringLiteral("ali"), password, false));
        session_ = std::make_unique<MailSession>(*account_);
        // As a sign-in leaves it, for the cases that start with the reader.
        session_->client().setLogin(account_->pop3Server());
        return *session_;
    }

    // Signed in, the mailbox counted as "count".
    void signedIn(MailSession& s)
    {
        const std::optional<int> waiting = test::wait(s.signIn(settings(), [] {}));
        QVERIFY(waiting.has_value());
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<mail::HeaderRow>();
        saved_ = portal::endpoints();
        savedTimeouts_ = mail::timeouts();
        savedGoodbye_ = mail::goodbyeTimeout();
    }

    void cleanup()
    {
        session_.reset();
        account_.reset();
        QFile::remove(settingsFile());
        portal::setEndpointsForTesting(saved_);
        mail::timeouts() = savedTimeouts_;
        mail::goodbyeTimeout() = savedGoodbye_;
    }

    // ---- Sign-in ----

    void signIn_data()
    {
        QTest::addColumn<QByteArray>("stat");  // the first "STAT" answer; empty: the login is refused
        QTest::addColumn<int>("waiting");
        QTest::newRow("mail waiting: counted twice") << QByteArray("+OK 2 640\r\n") << 2;
        QTest::newRow("empty mailbox: counted once") << QByteArray("+OK 0 0\r\n") << 0;
        QTest::newRow("refused") << QByteArray() << -1;
    }

    // The exact conversation; the account is saved once the server took the login, before the
    // count is asked; a refused login saves nothing and asks nothing more.
    void signIn()
    {
        QFETCH(QByteArray, stat);
        QFETCH(int, waiting);
        ScriptedServer server;
        server.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer(NoCapa);
        server.cClient("USER ali+zarvo.example\r\n").cServer("+OK\r\n").cClient("PASS gizli\r\n");
        if (stat.isEmpty()) {
            server.cServer("-ERR [AUTH] Authentication failed.\r\n").expectClosed();
        } else {
            server.cServer("+OK\r\n").cClient("STAT\r\n").cServer(stat);
            if (waiting != 0)
                server.cClient("STAT\r\n").cServer(stat);
        }
        MailSession& s = sessionFor(server);
        bool savedWhenAccepted = true;
        int accepted = 0;
        const auto onAccepted = [&] {
            ++accepted;
            savedWhenAccepted = QFile::exists(settingsFile());
        };
        if (stat.isEmpty()) {
            QCOMPARE(failureOf(s.signIn(settings(), onAccepted)), QStringLiteral("[AUTH] Authentication failed."));
            QCOMPARE(accepted, 0);
            QVERIFY(!QFile::exists(settingsFile()));
            QVERIFY(!s.client().IsConnected());
        } else {
            QCOMPARE(test::wait(s.signIn(settings(), onAccepted)), std::optional<int>(waiting));
            QCOMPARE(accepted, 1);
            QVERIFY(!savedWhenAccepted);
            QCOMPARE(session::Account::read(settings()).password, QByteArray("gizli"));
            QCOMPARE(s.client().Username(), QByteArray("ali+zarvo.example"));
        }
        QCOMPARE(server.finish(), QString());

        // Signed in already: a second sign-in asks nothing and saves nothing.
        if (!stat.isEmpty()) {
            QFile::remove(settingsFile());
            QCOMPARE(test::wait(s.signIn(settings(), onAccepted)), std::optional<int>());
            QCOMPARE(accepted, 1);
            QVERIFY(!QFile::exists(settingsFile()));
        }
    }

    // A settings file that cannot be written ends the sign-in before the count: the session
    // stays signed in, and the next sign-in does nothing.
    void refusedSaveEndsTheSignIn()
    {
        QVERIFY(QDir(dir_.path()).mkdir(QStringLiteral("Zarvo.ini")));
        auto removeDir = qScopeGuard([this] { QDir(dir_.path()).rmdir(QStringLiteral("Zarvo.ini")); });
        ScriptedServer server;
        login(server);
        MailSession& s = sessionFor(server);
        int accepted = 0;
        QVERIFY_THROWS_EXCEPTION(std::exception, test::wait(s.signIn(settings(), [&] { ++accepted; })));
        QCOMPARE(accepted, 1);
        QVERIFY(s.client().IsConnected());
        QCOMPARE(server.finish(), QString());
        QCOMPARE(test::wait(s.signIn(settings(), [&] { ++accepted; })), std::optional<int>());
        QCOMPARE(accepted, 1);
    }

    // ---- The new-mail watch ----

    void tickWithinLoginDelay_data()
    {
        QTest::addColumn<bool>("announced");  // else the server only refuses the early login
        QTest::newRow("announced: the tick is left out") << true;
        QTest::newRow("refused as too early: no retry") << false;
    }

    // Cyrus announces LOGIN-DELAY 60 and refuses a login within it. A tick within the delay
    // leaves the session as it is; a login refused as too early waits for the next tick.
    // Neither is a failure.
    void tickWithinLoginDelay()
    {
        QFETCH(bool, announced);
        mail::goodbyeTimeout() = std::chrono::milliseconds(300);
        const QByteArray capa = announced ? "+OK\r\nUSER\r\nLOGIN-DELAY 60\r\n.\r\n" : "+OK\r\nUSER\r\n.\r\n";
        ScriptedServer server;
        login(server, capa);
        server.cClient("STAT\r\n").cServer("+OK 0 0\r\n");
        if (!announced) {
            server.cClient("QUIT\r\n").cServer("+OK\r\n").expectClosed();
            server.cServer("+OK\r\n").cClient("CAPA\r\n").cServer(capa);
            server.cClient("USER ali+zarvo.example\r\n").cServer("+OK\r\n").cClient("PASS gizli\r\n");
            server.cServer("-ERR [LOGIN-DELAY] Logins must be at least 1 minute apart.\r\n").expectClosed();
        }
        MailSession& s = sessionFor(server);
        signedIn(s);
        int shown = 0;
        test::wait(s.tick([&](int) { ++shown; }));
        QTRY_VERIFY(server.scriptDone());
        QCOMPARE(server.finish(), QString());
        QCOMPARE(server.connectionCount(), announced ? 1 : 2);
        QCOMPARE(s.client().IsConnected(), announced);
        QCOMPARE(shown, 0);
    }

    void tickAfterSuspend_data()
    {
        QTest::addColumn<QByteArray>("capa");
        QTest::addColumn<bool>("deleted");  // a message was deleted over the old connection
        QTest::addColumn<bool>("reset");    // the server reset the old connection instead
        QTest::newRow("dead connection") << NoCapa << false << false;
        QTest::newRow("dead after a deletion, pipelined")
            << QByteArray("+OK\r\nUSER\r\nUIDL\r\nPIPELINING\r\n.\r\n") << true << false;
        QTest::newRow("reset by the server") << NoCapa << false << true;
    }

    // After a suspend the old connection is dead on the server's side and nothing tells the
    // program: its goodbye gets no answer and no reset. The tick gives up on it quietly after a
    // few seconds, signs in afresh and counts; nothing fails.
    void tickAfterSuspend()
    {
        QFETCH(QByteArray, capa);
        QFETCH(bool, deleted);
        QFETCH(bool, reset);
        mail::timeouts().reply = std::chrono::milliseconds(20000);
        mail::goodbyeTimeout() = std::chrono::milliseconds(300);
        const bool pipelined = capa.contains("PIPELINING");
        ScriptedServer server;
        const auto signIn = [&](const QByteArray& stat) {
            if (pipelined) {
                server.cServer("+OK\r\n").cClient("CAPA\r\n").cServer(capa);
                server.cClient("USER ali+zarvo.example\r\nPASS gizli\r\n").cServer("+OK\r\n+OK\r\n");
            } else {
                login(server, capa);
            }
            server.cClient("STAT\r\n").cServer(stat);
        };
        signIn("+OK 0 0\r\n");
        if (deleted)
            server.cClient("DELE 1\r\n").cServer("+OK\r\n");
        if (reset)
            server.close();
        else
            server.cClient("QUIT\r\n").expectClosed();  // swallowed: neither an answer nor a reset
        signIn("+OK 2 640\r\n");
        server.cClient("STAT\r\n").cServer("+OK 2 640\r\n");
        MailSession& s = sessionFor(server);
        signedIn(s);
        if (deleted) {
            test::wait([](mail::Pop3Client& pop) -> QCoro::Task<> {
                auto guard = co_await pop.lock().acquire();
                co_await pop.DeleteMessage(1);
            }(s.client()));
        }

        QElapsedTimer clock;
        clock.start();
        QList<int> shown;
        test::wait(s.tick([&](int waiting) { shown << waiting; }));
        QVERIFY2(clock.elapsed() < 10000, "the goodbye waited for the reply time-out");
        QCOMPARE(server.finish(), QString());
        QCOMPARE(shown, QList<int>{2});
        QVERIFY(s.client().IsConnected());
    }

    // What the tick found is shown; a failure of the showing counts as the tick's, and its one
    // unguarded retry finds the client signed in already.
    void tickRetriesOnceAfterAFailure()
    {
        ScriptedServer server;
        login(server);
        server.cClient("STAT\r\n").cServer("+OK 0 0\r\n");
        server.cClient("QUIT\r\n").cServer("+OK\r\n").expectClosed();
        login(server);
        server.cClient("STAT\r\n").cServer("+OK 3 900\r\n").cClient("STAT\r\n").cServer("+OK 3 900\r\n");
        MailSession& s = sessionFor(server);
        signedIn(s);
        QList<int> shown;
        const QString failure = failureOf(s.tick([&](int waiting) {
            shown << waiting;
            throw std::runtime_error("Cannot open icon file pics\\icon2.ico");
        }));
        QCOMPARE(failure, QStringLiteral("Already connected."));
        QCOMPARE(shown, QList<int>{3});
        QCOMPARE(server.finish(), QString());
        QVERIFY(s.client().IsConnected());
    }

    // The tick's first sign-in fails (the server hung up at once) and its retry gets in: that
    // tick still shows the count.
    void tickWhoseRetrySucceedsCounts()
    {
        ScriptedServer server;
        login(server);
        server.cClient("STAT\r\n").cServer("+OK 0 0\r\n");
        server.cClient("QUIT\r\n").cServer("+OK\r\n").expectClosed();
        server.close();
        login(server);
        server.cClient("STAT\r\n").cServer("+OK 2 120\r\n").cClient("STAT\r\n").cServer("+OK 2 120\r\n");
        MailSession& s = sessionFor(server);
        signedIn(s);
        QList<int> shown;
        QCOMPARE(failureOf(s.tick([&](int waiting) { shown << waiting; })), QStringLiteral("no failure"));
        QCOMPARE(shown, QList<int>{2});
        QCOMPARE(server.finish(), QString());
    }

    // Every line of the tick's sign-in comes in time and at the minimum rate, but the whole tick
    // does not: it ends at its own bound, its retry with it, and the client is free again.
    void slowTickEndsWithinItsBound()
    {
        mail::timeouts().reply = std::chrono::milliseconds(400);
        mail::timeouts().minimumRate = 1000;
        mail::timeouts().signIn = std::chrono::milliseconds(20000);
        mail::timeouts().tick = std::chrono::milliseconds(1500);
        ScriptedServer server;
        server.pause(300).cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer("+OK\r\n");
        for (int i = 0; i < 20; ++i)
            server.pause(300).cServer("X-SLOW-" + QByteArray(400, char('a' + i)) + "\r\n");
        MailSession& s = sessionFor(server);
        QElapsedTimer clock;
        clock.start();
        int shown = 0;
        QCOMPARE(failureOf(s.tick([&](int) { ++shown; })), QStringLiteral("The server did not answer in time."));
        QVERIFY2(clock.elapsed() >= 1400 && clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(shown, 0);
        QVERIFY(!s.busy());
    }

    // After a sign-in that found PIPELINING the next one writes before the greeting. A server
    // that does not allow that gets a normal sign-in at once and no early commands again: every
    // tick counts, nothing fails, and the reader lists and opens.
    void serverWantingItsGreetingFirst_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("rejects early input") << int(test::GreetingFirstServer::Reject);
        QTest::newRow("closes on early input") << int(test::GreetingFirstServer::Close);
        QTest::newRow("discards early input") << int(test::GreetingFirstServer::Discard);
    }

    void serverWantingItsGreetingFirst()
    {
        QFETCH(int, mode);
        mail::timeouts().earlyAnswer = std::chrono::milliseconds(300);
        test::GreetingFirstServer server{test::GreetingFirstServer::Mode(mode)};
        MailSession& s = sessionAt(server.port());
        QCOMPARE(test::wait(s.signIn(settings(), [] {})), std::optional<int>(3));
        QList<int> shown;
        for (int i = 0; i < 4; ++i)
            QCOMPARE(failureOf(s.tick([&](int waiting) { shown << waiting; })), QStringLiteral("no failure"));
        QCOMPARE(shown, (QList<int>{3, 3, 3, 3}));
        QSignalSpy rows(&s, &MailSession::rowListed);
        QVERIFY(test::wait(s.reconnectAndList()));
        QCOMPARE(rows.size(), 3);
        mail::MailMessage message;
        const MailSession::Reached reached = test::wait(s.open(rows.at(1).at(0).value<mail::HeaderRow>(), message, {}, {}));
        QVERIFY(reached.found);
        QCOMPARE(message.Subject(), QStringLiteral("S2"));
        QCOMPARE(server.earlyTalkers(), 1);
    }

    // A server that went away: the tick and its retry both fail, and the failure reaches the
    // caller; the client is left signed out for the next tick.
    void tickAgainstVanishedServer()
    {
        mail::timeouts().connect = std::chrono::milliseconds(2000);
        mail::goodbyeTimeout() = std::chrono::milliseconds(300);
        auto server = std::make_unique<ScriptedServer>();
        login(*server);
        server->cClient("STAT\r\n").cServer("+OK 0 0\r\n");
        MailSession& s = sessionFor(*server);
        signedIn(s);
        server.reset();
        int shown = 0;
        QVERIFY(failureOf(s.tick([&](int) { ++shown; })) != QStringLiteral("no failure"));
        QCOMPARE(shown, 0);
        QVERIFY(!s.client().IsConnected());
    }

    // A tick that falls due while another operation holds the client waits its turn, and says
    // so: the watch starts no second one meanwhile.
    void tickWaitsItsTurn()
    {
        ScriptedServer server;
        login(server);
        server.cClient("STAT\r\n").cServer("+OK 0 0\r\n");
        server.cClient("LIST 1\r\n").pause(300).cServer("+OK 1 120\r\n");
        server.cClient("QUIT\r\n").cServer("+OK bye\r\n").expectClosed();
        login(server);
        server.cClient("STAT\r\n").cServer("+OK 1 120\r\n").cClient("STAT\r\n").cServer("+OK 1 120\r\n");
        MailSession& s = sessionFor(server);
        signedIn(s);

        auto other = [](mail::Pop3Client& pop) -> QCoro::Task<qint64> {
            auto guard = co_await pop.lock().acquire();
            co_return co_await pop.MessageSize(1);
        }(s.client());
        QVERIFY(!s.tickWaiting());
        QList<int> shown;
        auto tick = s.tick([&](int waiting) { shown << waiting; });
        QVERIFY(s.tickWaiting());
        QCOMPARE(test::wait(std::move(other)), qint64(120));
        test::wait(std::move(tick));
        QVERIFY(!s.tickWaiting());
        QCOMPARE(shown, QList<int>{1});
        QCOMPARE(server.finish(100), QString());
    }

    // ---- The reader ----

    void openingWithinLoginDelay_data()
    {
        QTest::addColumn<int>("delay");         // the server's LOGIN-DELAY, seconds
        QTest::addColumn<bool>("sessionLost");  // the server ends the first session after the listing
        QTest::addColumn<bool>("cancel");       // the reader is closed during the wait
        QTest::newRow("lists over the young session") << 60 << false << false;
        QTest::newRow("waits out the rest of the delay") << 2 << true << false;
        QTest::newRow("cancelled wait") << 60 << true << true;
    }

    // A second opening within the server's LOGIN-DELAY lists over the session that is still
    // open, or, that session gone, waits out the rest of the delay, counting it down; a
    // cancelled wait ends the opening with nothing asked.
    void openingWithinLoginDelay()
    {
        QFETCH(int, delay);
        QFETCH(bool, sessionLost);
        QFETCH(bool, cancel);
        const QByteArray capa = "+OK\r\nUSER\r\nLOGIN-DELAY " + QByteArray::number(delay) + "\r\n.\r\n";
        ScriptedServer server;
        const auto listing = [&] {
            server.cClient("STAT\r\n").cServer("+OK 1 60\r\n");
            row(server, 1, "A");
        };
        login(server, capa);
        listing();
        if (sessionLost)
            server.close();
        if (!cancel) {
            if (sessionLost)
                login(server, capa);
            listing();
            server.cClient("QUIT\r\n").cServer("+OK\r\n").expectClosed();
        }
        MailSession& s = sessionFor(server);
        QSignalSpy rows(&s, &MailSession::rowListed);
        QSignalSpy waits(&s, &MailSession::waitingForLogin);
        QVERIFY(test::wait(s.reconnectAndList()));
        QCOMPARE(subjects(rows), QStringList{"A"});
        QCOMPARE(waits.size(), 0);
        if (sessionLost)
            QTRY_VERIFY(!s.client().IsConnected());

        rows.clear();
        QElapsedTimer clock;
        clock.start();
        if (cancel) {
            connect(&s, &MailSession::waitingForLogin, &s, [&s](int left) {
                if (left > 0)
                    s.cancelLoginWait();
            });
        }
        const bool listed = test::wait(s.reconnectAndList());
        QCOMPARE(listed, !cancel);
        QVERIFY(!s.isWaitingForLogin());
        if (sessionLost) {
            QVERIFY(waits.size() >= 1);
            const int first = waits.first().at(0).toInt();
            QVERIFY2(first >= 1 && first <= delay, qPrintable(QString::number(first)));
            QCOMPARE(waits.last().at(0).toInt(), cancel ? first : 0);
        } else {
            QCOMPARE(waits.size(), 0);
        }
        if (cancel) {
            QCOMPARE(rows.size(), 0);
            QVERIFY(!s.client().IsConnected());
        } else {
            QCOMPARE(subjects(rows), QStringList{"A"});
            if (sessionLost)
                QVERIFY2(clock.elapsed() > 1000, "signed in again before the delay was over");
            test::wait(s.end());
        }
        QTRY_VERIFY(server.scriptDone());
        QCOMPARE(server.finish(), QString());
        QCOMPARE(server.connectionCount(), sessionLost && !cancel ? 2 : 1);
    }

    // Deletions over the young session make the opening end it and wait out the delay, so that
    // the server removes them. A delay longer than the reader waits fails at once.
    void deletionsEndTheYoungSession_data()
    {
        QTest::addColumn<int>("delay");
        QTest::newRow("waited out") << 2;
        QTest::newRow("too long to wait") << 400;
    }

    void deletionsEndTheYoungSession()
    {
        QFETCH(int, delay);
        const bool tooLong = std::chrono::seconds(delay) > MailSession::MaxLoginWait;
        const QByteArray capa = "+OK\r\nUSER\r\nLOGIN-DELAY " + QByteArray::number(delay) + "\r\n.\r\n";
        ScriptedServer server;
        login(server, capa);
        server.cClient("STAT\r\n").cServer("+OK 2 120\r\n");
        row(server, 1, "A");
        row(server, 2, "B");
        server.cClient("DELE 1\r\n").cServer("+OK\r\n");
        if (!tooLong) {
            server.cClient("QUIT\r\n").cServer("+OK\r\n").expectClosed();
            login(server, capa);
            server.cClient("STAT\r\n").cServer("+OK 1 60\r\n");
            row(server, 1, "B");
        }
        MailSession& s = sessionFor(server);
        QVERIFY(test::wait(s.reconnectAndList()));
        test::wait([](mail::Pop3Client& pop) -> QCoro::Task<> {
            auto guard = co_await pop.lock().acquire();
            co_await pop.DeleteMessage(1);
        }(s.client()));
        QSignalSpy rows(&s, &MailSession::rowListed);
        if (tooLong) {
            QCOMPARE(
                failureOf(s.reconnectAndList()),
                QStringLiteral("The POP3 server 127.0.0.1 accepts the next login in %1 seconds; try again then.").arg(delay));
            QVERIFY(s.client().IsConnected());
        } else {
            QVERIFY(test::wait(s.reconnectAndList()));
            QCOMPARE(subjects(rows), QStringList{"B"});
        }
        QCOMPARE(server.finish(), QString());
    }

    // A server without UIDL: a row keeps its number and its header, and a number that now
    // stands for another message is not taken for it: the mailbox is listed again instead.
    void rowWithoutUniqueIdIsCheckedByItsHeader()
    {
        ScriptedServer server;
        const QByteArray capa = "+OK\r\nUSER\r\n.\r\n";
        login(server, capa);
        // One count serves both of the opening's tests and its listing.
        server.cClient("STAT\r\n").cServer("+OK 2 120\r\n");
        row(server, 1, "A");
        row(server, 2, "B");
        // A new-mail tick; meanwhile message A went, and B is number 1 now.
        server.cClient("QUIT\r\n").cServer("+OK\r\n").expectClosed();
        login(server, capa);
        row(server, 1, "B");  // opening row A finds B under its number
        server.cClient("STAT\r\n").cServer("+OK 1 60\r\n");
        row(server, 1, "B");  // the list is listed again
        row(server, 1, "B");  // opening row B
        server.cClient("RETR 1\r\n").cServer("+OK\r\n" + header("B") + "Bu B-dir.\r\n.\r\n");
        server.cClient("QUIT\r\n").cServer("+OK\r\n").expectClosed();

        MailSession& s = sessionFor(server);
        QSignalSpy rows(&s, &MailSession::rowListed);
        QSignalSpy gone(&s, &MailSession::messageGone);
        QSignalSpy started(&s, &MailSession::listingStarted);
        QVERIFY(test::wait(s.reconnectAndList()));
        QCOMPARE(subjects(rows), (QStringList{"A", "B"}));
        const mail::HeaderRow a = rows.at(0).at(0).value<mail::HeaderRow>();
        test::wait(reconnect(s.client()));

        rows.clear();
        mail::MailMessage message;
        int found = 0;
        MailSession::Reached reached = test::wait(s.open(a, message, [&] { ++found; }, {}));
        QVERIFY(!reached.found);
        QVERIFY(!reached.refreshFailure);
        QCOMPARE(found, 0);
        QCOMPARE(gone.size(), 1);
        QCOMPARE(started.size(), 2);
        QCOMPARE(subjects(rows), QStringList{"B"});
        QVERIFY(message.Subject().isEmpty());

        const mail::HeaderRow b = rows.at(0).at(0).value<mail::HeaderRow>();
        reached = test::wait(s.open(b, message, [&] { ++found; }, {}));
        QVERIFY(reached.found);
        QCOMPARE(found, 1);
        QCOMPARE(message.Subject(), QStringLiteral("B"));
        QCOMPARE(message.ReadableText().trimmed(), QStringLiteral("Bu B-dir."));
        test::wait(s.end());
        QTRY_VERIFY(server.scriptDone());
        QCOMPARE(server.finish(), QString());
    }

    // An opening that fails leaves the session usable. A refused RETR is told with the server's
    // words and the connection goes on; a message past its size bound ends the connection, and
    // the next opening signs in again rather than fail with "Not connected.".
    void failedOpeningLeavesTheSessionUsable_data()
    {
        QTest::addColumn<bool>("tooLarge");
        QTest::addColumn<QString>("failure");
        QTest::newRow("refused") << false
                                 << QStringLiteral("Məktub serverdən alına bilmədi. Serverin cavabı: [SYS/TEMP] it went");
        QTest::newRow("too large") << true
                                   << QStringLiteral("Məktub serverin bildirdiyi ölçüdən xeyli böyükdür, qəbulu dayandırıldı.");
    }

    void failedOpeningLeavesTheSessionUsable()
    {
        QFETCH(bool, tooLarge);
        QFETCH(QString, failure);
        ScriptedServer server;
        const QByteArray capa = "+OK\r\nUSER\r\nUIDL\r\n.\r\n";
        const QByteArray uidl = "+OK\r\n1 a\r\n2 b\r\n.\r\n";
        login(server, capa);
        server.cClient("STAT\r\n").cServer("+OK 2 120\r\n").cClient("UIDL\r\n").cServer(uidl);
        row(server, 1, "A");
        row(server, 2, "B");
        server.cClient("UIDL\r\n").cServer(uidl).cClient("RETR 1\r\n");
        if (tooLarge) {
            // LIST said 60 bytes; a hundred times that comes.
            server.cServer("+OK\r\n" + header("A"));
            for (int i = 0; i < 100; ++i)
                server.cServer(QByteArray(58, 'z') + "\r\n");
            server.expectClosed();
            login(server, capa);
        } else {
            server.cServer("-ERR [SYS/TEMP] it went\r\n");
        }
        server.cClient("UIDL\r\n").cServer(uidl);
        server.cClient("RETR 2\r\n").cServer("+OK\r\n" + header("B") + "Bu B-dir.\r\n.\r\n");
        server.cClient("QUIT\r\n").cServer("+OK\r\n").expectClosed();

        MailSession& s = sessionFor(server);
        QSignalSpy rows(&s, &MailSession::rowListed);
        QVERIFY(test::wait(s.reconnectAndList()));
        QCOMPARE(subjects(rows), (QStringList{"A", "B"}));
        const mail::HeaderRow a = rows.at(0).at(0).value<mail::HeaderRow>();
        const mail::HeaderRow b = rows.at(1).at(0).value<mail::HeaderRow>();

        mail::MailMessage message;
        QCOMPARE(failureOf(s.open(a, message, {}, {})), failure);
        QVERIFY(message.Subject().isEmpty());
        QCOMPARE(s.client().IsConnected(), !tooLarge);

        const MailSession::Reached reached = test::wait(s.open(b, message, {}, {}));
        QVERIFY(reached.found);
        QCOMPARE(message.Subject(), QStringLiteral("B"));
        QCOMPARE(message.ReadableText().trimmed(), QStringLiteral("Bu B-dir."));
        QCOMPARE(server.connectionCount(), tooLarge ? 2 : 1);
        test::wait(s.end());
        QTRY_VERIFY(server.scriptDone());
        QCOMPARE(server.finish(), QString());
    }

    // The lost connection within the server's LOGIN-DELAY: an opening does not sign in to be
    // refused, it says when the server will take the next login.
    void openingAfterALostSessionWithinLoginDelay()
    {
        ScriptedServer server;
        login(server, "+OK\r\nUSER\r\nLOGIN-DELAY 60\r\n.\r\n");
        server.cClient("STAT\r\n").cServer("+OK 1 60\r\n");
        row(server, 1, "A");
        server.close();

        MailSession& s = sessionFor(server);
        QSignalSpy rows(&s, &MailSession::rowListed);
        QVERIFY(test::wait(s.reconnectAndList()));
        QCOMPARE(subjects(rows), QStringList{"A"});
        QTRY_VERIFY(!s.client().IsConnected());
        mail::MailMessage message;
        const QString failure = failureOf(s.open(rows.at(0).at(0).value<mail::HeaderRow>(), message, {}, {}));
        QVERIFY2(failure.startsWith(QStringLiteral("The POP3 server 127.0.0.1 accepts the next login in ")), qPrintable(failure));
        QCOMPARE(server.connectionCount(), 1);
        QCOMPARE(server.finish(), QString());
    }

    // What the reader's list holds is told after each change: none at an empty opening, one
    // less at each deletion, none once all went; deleting in an empty mailbox does nothing.
    void countFollowsTheList()
    {
        ScriptedServer server;
        const QByteArray capa = "+OK\r\nUSER\r\nUIDL\r\n.\r\n";
        login(server, capa);
        server.cClient("STAT\r\n").cServer("+OK 0 0\r\n");
        server.cClient("QUIT\r\n").cServer("+OK\r\n").expectClosed();
        login(server, capa);
        server.cClient("STAT\r\n").cServer("+OK 3 180\r\n");
        server.cClient("UIDL\r\n").cServer("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n");
        row(server, 1, "A");
        row(server, 2, "B");
        row(server, 3, "C");
        server.cClient("UIDL\r\n").cServer("+OK\r\n1 a\r\n2 b\r\n3 c\r\n.\r\n").cClient("DELE 2\r\n").cServer("+OK\r\n");
        server.cClient("STAT\r\n").cServer("+OK 2 120\r\n");
        server.cClient("UIDL\r\n").cServer("+OK\r\n1 a\r\n3 c\r\n.\r\n");
        server.cClient("DELE 1\r\n").cServer("+OK\r\n").cClient("DELE 3\r\n").cServer("+OK\r\n");
        server.cClient("STAT\r\n").cServer("+OK 0 0\r\n");
        server.cClient("QUIT\r\n").cServer("+OK\r\n").expectClosed();

        MailSession& s = sessionFor(server);
        QSignalSpy counts(&s, &MailSession::countChanged);
        QSignalSpy empty(&s, &MailSession::mailboxEmpty);
        QSignalSpy rows(&s, &MailSession::rowListed);
        QVERIFY(test::wait(s.reconnectAndList()));
        QCOMPARE(empty.size(), 1);
        QCOMPARE(counts.size(), 1);
        QCOMPARE(counts.last().at(0).toInt(), 0);

        QVERIFY(test::wait(s.reconnectAndList()));
        QCOMPARE(subjects(rows), (QStringList{"A", "B", "C"}));
        QList<mail::HeaderRow> listed;
        for (const QVariantList& r : rows)
            listed << r.at(0).value<mail::HeaderRow>();
        QCOMPARE(rows.last().at(1).toInt(), 3);
        QCOMPARE(rows.last().at(2).toInt(), 3);
        QVERIFY(test::wait(s.deleteOne(listed.at(1))).found);
        QCOMPARE(counts.last().at(0).toInt(), 2);
        listed.removeAt(1);
        QCOMPARE(test::wait(s.deleteAll(listed)).outcome, MailSession::DeleteAll::Deleted);
        QCOMPARE(counts.size(), 3);
        QCOMPARE(counts.last().at(0).toInt(), 0);
        QCOMPARE(test::wait(s.deleteAll(listed)).outcome, MailSession::DeleteAll::NothingThere);
        QCOMPARE(counts.size(), 3);
        test::wait(s.end());
        QTRY_VERIFY(server.scriptDone());
        QCOMPARE(server.finish(), QString());
    }
};

QTEST_GUILESS_MAIN(MailSessionTest)
#include "tst_MailSession.moc"
