// Whole-wait bounds against servers that trickle, early commands against servers that want
// their greeting first, and the room a received message may take.

#include "mail/LineChannel.h"
#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/Pop3Client.h"
#include "mail/SmtpClient.h"
#include "mail/TempFiles.h"
#include "mail/Timeouts.h"
#include "support/Account.h"
#include "support/Conversation.h"
#include "support/GreetingFirstServer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <csignal>

using namespace zarvo::mail;
using namespace std::chrono_literals;
using zarvo::test::failureOf;
using zarvo::test::GreetingFirstServer;
using zarvo::test::ScriptedServer;
using zarvo::test::wait;

namespace {

using namespace zarvo::test::account;
const QByteArray FullCapa = "+OK Capability list follows\r\nTOP\r\nUIDL\r\nUSER\r\nPIPELINING\r\n.\r\n";
const QString TimedOut = QStringLiteral("The server did not answer in time.");

// Sends `bytes` one at a time, `gapMs` apart, on the first connection; says nothing else.
struct TrickleServer : QObject {
    QTcpServer listener;
    QTcpSocket* socket = nullptr;
    QTimer timer;
    QByteArray bytes;
    qsizetype sent = 0;

    TrickleServer(QByteArray what, int gapMs) : bytes(std::move(what))
    {
        listener.listen(QHostAddress::LocalHost);
        timer.setInterval(gapMs);
        connect(&listener, &QTcpServer::newConnection, this, [this] {
            socket = listener.nextPendingConnection();
            timer.start();
        });
        connect(&timer, &QTimer::timeout, this, [this] {
            if (socket && sent < bytes.size())
                socket->write(bytes.mid(sent++, 1));
        });
    }
    quint16 port() const { return listener.serverPort(); }
};

QCoro::Task<QByteArray> readBlock(LineChannel& channel, qint64 max)
{
    QByteArray data;
    QBuffer sink(&data);
    sink.open(QIODevice::WriteOnly);
    co_await channel.readMultiline(sink, max);
    co_return data;
}

qint64 elapsedOf(const std::function<void()>& run)
{
    QElapsedTimer clock;
    clock.start();
    run();
    return clock.elapsed();
}

}  // namespace

class TestWaitBounds : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        timeouts() = Timeouts{5000ms, 400ms, 400ms};
        timeouts().minimumRate = 1000;
        timeouts().signIn = 1500ms;
        timeouts().earlyAnswer = 300ms;
    }

    // One byte every 100 ms: each byte comes well within the reply time-out, the line never
    // does. Before, every byte started the time-out again.
    void trickledLineEndsWithinTheReplyBound()
    {
        TrickleServer server(QByteArray(200, 'x') + "\r\n", 100);
        LineChannel channel;
        wait(channel.open(QStringLiteral("127.0.0.1"), server.port()));
        QString failure;
        const qint64 took = elapsedOf([&] { failure = failureOf(channel.readLine()); });
        QCOMPARE(failure, TimedOut);
        QVERIFY2(took < 1500, qPrintable(QString::number(took)));
        QVERIFY(!channel.isOpen());
    }

    // A block trickled at 20 bytes a second, far below the minimum rate, ends soon after the
    // reply time-out; a long block that keeps the pace is read whole, though it takes many
    // reply time-outs.
    void multilineKeepsTheMinimumRate()
    {
        TrickleServer trickle(QByteArray("+OK\r\n") + QByteArray(5000, 'y'), 50);
        LineChannel slow;
        wait(slow.open(QStringLiteral("127.0.0.1"), trickle.port()));
        QString failure;
        const qint64 took = elapsedOf([&] { failure = failureOf(readBlock(slow, 1 << 20)); });
        QCOMPARE(failure, TimedOut);
        QVERIFY2(took < 2000, qPrintable(QString::number(took)));

        timeouts().minimumRate = 2000;  // the server keeps 4000 a second
        ScriptedServer steady;
        QByteArray expected;
        for (int i = 0; i < 12; ++i) {
            const QByteArray line = QByteArray(999, char('a' + i)) + "\r\n";
            expected += line;
            steady.cServer(line).pause(250);
        }
        steady.cServer(".\r\n");
        LineChannel channel;
        wait(channel.open(QStringLiteral("127.0.0.1"), steady.port()));
        QCOMPARE(wait(readBlock(channel, 1 << 20)), expected);
        QCOMPARE(steady.finish(), QString());
    }

    // Each line of the sign-in comes just inside the reply time-out, at more than the minimum
    // rate; the whole sign-in does not get longer for it.
    void slowSignInEndsWithinItsBound()
    {
        zarvo::test::Conversation<Pop3Client> s(User, Password);
        s.server.pause(300).cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer("+OK\r\n");
        for (int i = 0; i < 12; ++i)
            s.server.pause(300).cServer("X-SLOW-" + QByteArray(400, char('a' + i)) + "\r\n");
        QString failure;
        const qint64 took = elapsedOf([&] { failure = failureOf(s.client.Connect()); });
        QCOMPARE(failure, TimedOut);
        QVERIFY2(took >= 1400 && took < 2500, qPrintable(QString::number(took)));
        QVERIFY(!s.client.IsConnected());
    }

    // An SMTP reply of many lines, each in time: the reply as a whole is bounded.
    void smtpReplyIsBoundedAsAWhole()
    {
        zarvo::test::Conversation<SmtpClient> s(User, Password);
        for (int i = 0; i < 10; ++i)
            s.server.pause(150).cServer("220-still greeting " + QByteArray::number(i) + "\r\n");
        QString failure;
        const qint64 took = elapsedOf([&] { failure = failureOf(s.client.Connect()); });
        QCOMPARE(failure, TimedOut);
        QVERIFY2(took < 1200, qPrintable(QString::number(took)));
    }

    // Every reply of a send comes in time, yet the send as a whole, which moves a few hundred
    // bytes, takes longer than its bound allows: it ends there.
    void smtpSendIsBoundedAsAWhole()
    {
        timeouts().write = 1000ms;
        zarvo::test::Conversation<SmtpClient> s{QByteArray(), QByteArray()};
        s.server.cServer("220 hazir\r\n").cClientUntil("\r\n").cServer("250 salam\r\n");
        for (const char* reply : {"250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 davam\r\n"})
            s.server.cClientUntil("\r\n").pause(350).cServer(reply);
        s.server.cClientUntil("\r\n.\r\n").pause(350).cServer("250 qebul\r\n");
        wait(s.client.Connect());
        MailMessage message;
        message.SetFrom(QStringLiteral("ali@zarvo.example"));
        message.SetRecipients(QStringLiteral("veli@zarvo.example"));
        message.SetSubject(QStringLiteral("Salam"));
        QString failure;
        const qint64 took = elapsedOf([&] { failure = failureOf(s.client.SendMessage(message)); });
        QCOMPARE(failure, TimedOut);
        QVERIFY2(took < 1700, qPrintable(QString::number(took)));
    }

    // After a first sign-in that found PIPELINING, the next one writes before the greeting. A
    // server that does not allow that is signed in to normally at once, and never written to
    // early again: every sign-in counts.
    void serverWantingItsGreetingFirst_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("rejects early input") << int(GreetingFirstServer::Reject);
        QTest::newRow("closes on early input") << int(GreetingFirstServer::Close);
        QTest::newRow("discards early input") << int(GreetingFirstServer::Discard);
    }

    void serverWantingItsGreetingFirst()
    {
        QFETCH(int, mode);
        GreetingFirstServer server{GreetingFirstServer::Mode(mode)};
        Pop3Client pop;
        zarvo::test::aim(pop, QStringLiteral("127.0.0.1"), server.port(), User, Password);
        for (int round = 0; round < 4; ++round) {
            wait(pop.Connect());
            QCOMPARE(wait(pop.MessageCount()), 3);
            wait(pop.Disconnect());
        }
        QCOMPARE(server.earlyTalkers(), 1);
        QCOMPARE(server.connections(), 5);
    }

    // LIST said 100 bytes; the server sends without end. It stops near twice that, and says so.
    void messageBoundedByItsAnnouncedSize()
    {
        zarvo::test::Conversation<Pop3Client> s(User, Password);
        s.server.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer(FullCapa);
        s.server.cClient("USER " + User + "\r\nPASS " + Password + "\r\n").cServer("+OK\r\n+OK\r\n");
        wait(s.client.Connect());
        s.server.cClient("RETR 1\r\n").cServer("+OK\r\n");
        for (int i = 0; i < 64; ++i)
            s.server.cServer(QByteArray(16 * 1024 - 2, 'z') + "\r\n");
        MailMessage message;
        qint64 most = 0;
        const QString failure = failureOf(s.client.FetchMessage(
            1, message, [&most](qint64 received) { most = std::max(most, received); }, 100));
        QVERIFY2(failure.startsWith(QStringLiteral("Məktub serverin bildirdiyi ölçüdən")), qPrintable(failure));
        QVERIFY2(most <= messageBound(100), qPrintable(QString::number(most)));
        QVERIFY(messageBound(100) < 8 * 1024);
        QVERIFY(!s.client.IsConnected());
    }

    // The temporary file refuses the message: a full disk (a small tmpfs of its own, where this
    // test may mount one) or a file size limit. The rest of the message is read, the failure
    // says so in words (a full disk as such), and the next command goes over the same connection.
    void refusedFileKeepsTheConnection_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("full disk") << true;
        QTest::newRow("file size limit") << false;
    }

    void refusedFileKeepsTheConnection()
    {
        QFETCH(bool, fullDisk);
        QTemporaryDir folder;
        const QString oldFolder = tempFolder();
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        auto restore = qScopeGuard([&] {
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, oldHandler);
            setTempFolder(oldFolder);
            if (fullDisk)
                ::umount(QFile::encodeName(folder.path()).constData());
        });
        if (fullDisk) {
            // In a mount namespace of this process only: nothing outside it sees the mount.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("zarvo-full", QFile::encodeName(folder.path()).constData(), "tmpfs", 0, "size=256k") != 0) {
                fullDisk = false;
                QSKIP("no mount namespace here (needs root)");
            }
        }
        setTempFolder(folder.path());

        zarvo::test::Conversation<Pop3Client> s(User, Password);
        s.server.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer(FullCapa);
        s.server.cClient("USER " + User + "\r\nPASS " + Password + "\r\n").cServer("+OK\r\n+OK\r\n");
        wait(s.client.Connect());
        QByteArray body = "Subject: big\r\n\r\n";
        while (body.size() < 1024 * 1024)
            body += QByteArray(78, 'b') + "\r\n";
        s.server.cClient("RETR 1\r\n").cServer("+OK\r\n" + body + ".\r\n");
        s.server.cClient("STAT\r\n").cServer("+OK 1 1000\r\n");

        if (!fullDisk) {
            rlimit small = old;
            small.rlim_cur = 256 * 1024;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        MailMessage message;
        const QString failure = failureOf(s.client.FetchMessage(1, message, {}, body.size()));
        if (fullDisk)
            QCOMPARE(failure,
                     QStringLiteral("Müvəqqəti qovluqda (%1) boş yer qalmayıb: məktub saxlanıla bilmədi.").arg(folder.path()));
        else
            QVERIFY2(failure.startsWith(QStringLiteral("Məktub müvəqqəti fayla yazıla bilmədi: ")), qPrintable(failure));
        QVERIFY(s.client.IsConnected());
        QCOMPARE(wait(s.client.MessageCount()), 1);
        QCOMPARE(s.server.finish(), QString());
    }
};

QTEST_GUILESS_MAIN(TestWaitBounds)
#include "tst_WaitBounds.moc"
