/*
 * Drives a line-based network channel over loopback connections and checks the bytes, error texts
 * and open state that come out, then does the same for the line-break checks and a coroutine lock.
 * The peer is either a ScriptedServer, which is given its steps before the channel opens, or a
 * RawListener, whose small queue or buffer makes connects and writes stall. Plain test functions
 * run coroutines to their end through wait(), or through failureOf() where an error text is
 * expected. The time bounds sit in one shared object behind timeouts(): tests change them before
 * using the channel, and init() puts them back.
 */
#include "mail/AsyncLock.h"
#include "mail/LineBreaks.h"
#include "mail/LineChannel.h"
#include "mail/MailError.h"
#include "mail/Timeouts.h"
#include "support/Conversation.h"

#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zarvo::mail;
using zarvo::test::failureOf;
using zarvo::test::Script;
using zarvo::test::ScriptedServer;
using zarvo::test::wait;

namespace {

// The channel is held by reference, so it must outlive the task. A read that fails throws out of
// the loop, and the lines gathered so far are lost with it.
QCoro::Task<QList<QByteArray>> readLines(LineChannel& ch, int count)
{
    QList<QByteArray> lines;
    for (int i = 0; i < count; ++i)
        lines.append(co_await ch.readLine());
    co_return lines;
}

// Collects one multi-line block in memory. Both the byte array and the buffer writing into it live
// in the coroutine's frame, so they survive each suspension; if the read throws, the partial data
// is dropped.
QCoro::Task<QByteArray> readBlock(LineChannel& ch, qint64 max)
{
    QByteArray data;
    QBuffer sink(&data);
    sink.open(QIODevice::WriteOnly);
    co_await ch.readMultiline(sink, max);
    co_return data;
}

// A listener on a free loopback port, made with system calls so that its accept queue and
// receive buffer are the test's to choose; it closes with the object, or at close().
class RawListener {
public:
    // receiveBuffer 0 leaves the system's size.
    explicit RawListener(int backlog, int receiveBuffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        // Every early exit or failed call leaves port_ at 0, which is how isListening() tells that
        // the setup did not work.
        if (fd_ < 0)
            return;
        // Set before listen(), because accepted sockets inherit the size and the window is agreed
        // during the handshake, which the kernel completes before accept() is called.
        if (receiveBuffer > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        // The zeroed port asks the kernel to pick a free one; getsockname() below then overwrites
        // addr with the port it chose.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, backlog) == 0
            && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~RawListener() { close(); }
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    bool isListening() const { return port_ != 0; }
    quint16 port() const { return port_; }
    // Blocks until a connection is queued. The descriptor returned is the caller's to close, and
    // is negative on failure.
    int accept() const { return ::accept(fd_, nullptr, nullptr); }
    // Setting fd_ to -1 makes a second call harmless, so a test may close early and still let the
    // destructor run.
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    quint16 port_ = 0;
};

}  // namespace

class TestLineChannel : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Runs before each test and each data row, so a bound shortened by one does not carry over
        // to the next.
        timeouts() = Timeouts{std::chrono::milliseconds(5000), std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)};
    }

    void refusedConnectFailsAtOnce()
    {
        quint16 port;
        {
            // The probe closes at the end of this block, leaving a port number that was just free
            // and has no listener: the connect is then refused and not left waiting.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        timeouts().connect = std::chrono::milliseconds(60000);
        LineChannel ch;
        QElapsedTimer clock;
        clock.start();
        const QString text = failureOf(ch.open(QStringLiteral("127.0.0.1"), port));
        QVERIFY2(text.startsWith(QStringLiteral("Could not connect to 127.0.0.1:%1").arg(port)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("refused")), qPrintable(text));
        // Not waiting out the connect bound (a minute here) is the point of this test.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!ch.isOpen());
    }

    void silentConnectTimesOut()
    {
        // A listener whose accept queue is full drops further SYNs: the connect never completes.
        RawListener listener(0);
        QVERIFY(listener.isListening());
        const quint16 port = listener.port();
        // On Linux a backlog of 0 still lets one connection into the queue. This socket takes that
        // place and has to stay alive while the channel tries to connect.
        QTcpSocket filler;
        filler.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(filler.waitForConnected(2000));

        timeouts().connect = std::chrono::milliseconds(300);
        LineChannel ch;
        const QString text = failureOf(ch.open(QStringLiteral("127.0.0.1"), port));
        listener.close();
        QCOMPARE(text, QStringLiteral("Could not connect to 127.0.0.1:%1: the server did not answer in time.").arg(port));
        QVERIFY(!ch.isOpen());
    }

    void writeToServerThatNeverReads()
    {
        // Connected (the kernel queued it) but never accepted nor read: the buffers fill up.
        RawListener listener(1);
        QVERIFY(listener.isListening());

        timeouts().write = std::chrono::milliseconds(300);
        LineChannel ch;
        wait(ch.open(QStringLiteral("127.0.0.1"), listener.port()));
        // 64 MiB is far more than the socket buffers of both ends normally hold, so the write
        // stops making progress and its 300 ms bound runs out.
        const QString text = failureOf(ch.write(QByteArray(64 * 1024 * 1024, 'x')));
        listener.close();
        QCOMPARE(text, QStringLiteral("The server did not take the data in time."));
        QVERIFY(!ch.isOpen());
    }

    // A server that takes the data slowly but steadily keeps a long write going: the write's
    // bound is on a stall, not on the whole transfer.
    void writeToSlowSteadyServer()
    {
        // A small window, so the kernel cannot take it all at once.
        RawListener listener(1, 16 * 1024);
        QVERIFY(listener.isListening());

        timeouts().write = std::chrono::milliseconds(1000);
        LineChannel ch;
        wait(ch.open(QStringLiteral("127.0.0.1"), listener.port()));
        // The finished open() has already put the connection in the queue, so this returns at
        // once. Called earlier, it would block the very thread that has to do the connecting.
        const int peer = listener.accept();
        listener.close();
        QVERIFY(peer >= 0);
        // The reader below shares its thread with the channel. A blocking recv() on an empty
        // socket would stop the event loop, and the write with it.
        QVERIFY(::fcntl(peer, F_SETFL, ::fcntl(peer, F_GETFL) | O_NONBLOCK) == 0);

        // 64 KiB every 10 ms at most: the write below outlasts its bound, and the system's
        // buffers only become writable again long after the reader has taken something.
        qint64 received = 0;
        // Fires from the event loop that runs while the write is awaited. 12 MiB in pieces of 64
        // KiB is 192 reads, or about 1.9 s at 10 ms each, so the write should pass its 1000 ms
        // bound even with some data left in the buffers.
        QTimer reader;
        QObject::connect(&reader, &QTimer::timeout, [&] {
            char buffer[64 * 1024];
            const auto n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n > 0)
                received += n;
        });
        reader.start(10);

        const QByteArray payload(12 * 1024 * 1024, 'x');
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failureOf(ch.write(payload)), QStringLiteral("no failure"));
        const qint64 took = clock.elapsed();
        QVERIFY(ch.isOpen());
        // The write can finish while its last bytes are still in the system's buffers, so the loop
        // has to keep running until the reader has drained them.
        QTRY_COMPARE_WITH_TIMEOUT(received, qint64(payload.size()), 30000);
        ::close(peer);
        // Had the write ended within its bound, the test would pass just as well with a limit on
        // the whole transfer, and would prove nothing about stalls.
        QVERIFY2(took > timeouts().write.count(),
                 qPrintable(QStringLiteral("the write took only %1 ms: the server was not slow enough to tell").arg(took)));
    }

    void linesSplitAtNewline_data()
    {
        // Each piece is sent on its own, and the lines are what the reads must yield wherever the
        // cuts fall.
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("crlf") << QList<QByteArray>{"+OK one\r\n-ERR two\r\n"} << QList<QByteArray>{"+OK one", "-ERR two"};
        QTest::newRow("bare lf") << QList<QByteArray>{"a\nb\r\n"} << QList<QByteArray>{"a", "b"};
        // The second cut falls between CR and LF: the CR must be held back until the LF arrives,
        // and must not show up in "+OK half line".
        QTest::newRow("split across packets")
            << QList<QByteArray>{"+OK hal", "f line\r", "\nnext\r\n"} << QList<QByteArray>{"+OK half line", "next"};
        QTest::newRow("empty line") << QList<QByteArray>{"\r\nx\r\n"} << QList<QByteArray>{"", "x"};
        // The limit counts the line without its ending: exactly MaxLineLength bytes plus CRLF
        // still pass.
        QTest::newRow("longest allowed") << QList<QByteArray>{QByteArray(MaxLineLength, 'a') + "\r\n"}
                                         << QList<QByteArray>{QByteArray(MaxLineLength, 'a')};
    }

    void linesSplitAtNewline()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QList<QByteArray>, lines);
        ScriptedServer server;
        // The pause keeps the pieces apart in time; sent back to back, TCP could deliver them as
        // one and the cuts would go untested.
        for (const auto& p : pieces)
            server.cServer(p).pause(20);
        LineChannel ch;
        wait(ch.open(QStringLiteral("127.0.0.1"), server.port()));
        QCOMPARE(wait(readLines(ch, int(lines.size()))), lines);
        QCOMPARE(server.finish(), QString());
    }

    void writeLineSendsExactBytes()
    {
        ScriptedServer server;
        server.cClient("USER bob\r\n").cServer("+OK\r\n");
        LineChannel ch;
        wait(ch.open(QStringLiteral("127.0.0.1"), server.port()));
        // The command is passed without an ending, while the script expects "USER bob\r\n": the
        // channel adds the CRLF.
        wait(ch.writeLine("USER bob"));
        QCOMPARE(wait(ch.readLine()), QByteArray("+OK"));
        QCOMPARE(server.finish(), QString());
    }

    void badServers_data()
    {
        // A row stores a function and not a server, since the server is made only when
        // badServers() runs that row.
        QTest::addColumn<Script>("script");
        QTest::addColumn<QString>("error");
        // The unfinished "+OK par" must not be handed out as a line; the read fails instead.
        QTest::newRow("cut mid-line, then closed")
            << Script([](ScriptedServer& s) { s.cServer("+OK par").close(); }) << QStringLiteral("Connection closed.");
        QTest::newRow("closed at once") << Script([](ScriptedServer& s) { s.close(); }) << QStringLiteral("Connection closed.");
        QTest::newRow("never answers") << Script([](ScriptedServer& s) { s.stall(); })
                                       << QStringLiteral("The server did not answer in time.");
        // No newline is ever sent and the connection stays open, so the read has to give up on
        // length alone.
        QTest::newRow("endless line") << Script([](ScriptedServer& s) { s.cServer(QByteArray(MaxLineLength + 10, 'x')).stall(); })
                                      << QStringLiteral("The server sent a line that is too long.");
        QTest::newRow("partial line, then silent") << Script([](ScriptedServer& s) { s.cServer("+OK par").stall(); })
                                                   << QStringLiteral("The server did not answer in time.");
    }

    void badServers()
    {
        QFETCH(Script, script);
        QFETCH(QString, error);
        // Keeps the rows that wait for a silent server short.
        timeouts().reply = std::chrono::milliseconds(300);
        ScriptedServer server;
        script(server);
        LineChannel ch;
        wait(ch.open(QStringLiteral("127.0.0.1"), server.port()));
        QCOMPARE(failureOf(ch.readLine()), error);
        // A failed read leaves the conversation out of step: the channel is closed.
        QVERIFY(!ch.isOpen());
        QCOMPARE(failureOf(ch.writeLine("NOOP")), QStringLiteral("Connection closed."));
    }

    void closeWhileWaitingFailsTheWaiter()
    {
        ScriptedServer server;
        server.stall();
        LineChannel ch;
        wait(ch.open(QStringLiteral("127.0.0.1"), server.port()));
        // The timer fires inside the event loop that failureOf() runs. At 50 ms it comes well
        // before the bounds set in init(), so the error is the one for a closed channel and not a
        // timeout.
        QTimer::singleShot(50, [&ch] { ch.close(); });
        QCOMPARE(failureOf(ch.readLine()), QStringLiteral("Connection closed."));
        QVERIFY(!ch.isOpen());
    }

    void reopenAfterClose()
    {
        ScriptedServer server;
        // The script's close() ends the first connection, and "second" goes out on the next one.
        server.cServer("first\r\n").close().cServer("second\r\n");
        LineChannel ch;
        wait(ch.open(QStringLiteral("127.0.0.1"), server.port()));
        QCOMPARE(wait(ch.readLine()), QByteArray("first"));
        // There is no ch.close() before this: open() must cope with a channel that was used
        // before, and carry nothing over from the old connection.
        wait(ch.open(QStringLiteral("127.0.0.1"), server.port()));
        QCOMPARE(wait(ch.readLine()), QByteArray("second"));
        QCOMPARE(server.finish(), QString());
    }

    void multilineUnstuffs_data()
    {
        // The content column holds the block after decoding: a line with just a dot ends it, any
        // other leading dot is removed, and lines are written out with CRLF.
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("plain") << QList<QByteArray>{"a\r\nb\r\n.\r\nnext\r\n"} << QByteArray("a\r\nb\r\n") << QByteArray("next");
        QTest::newRow("empty") << QList<QByteArray>{".\r\nnext\r\n"} << QByteArray() << QByteArray("next");
        // Line by line, ".." becomes ".", "...x" becomes "..x" and ".a" becomes "a"; the lone "."
        // then ends the block.
        QTest::newRow("stuffed dots") << QList<QByteArray>{"..\r\n...x\r\n.a\r\n.\r\nnext\r\n"} << QByteArray(".\r\n..x\r\na\r\n")
                                      << QByteArray("next");
        // After "\r\n." the reader cannot yet know whether the dot ends the block or is stuffing;
        // it has to keep that state across two more pieces. The next row has the same start and
        // the other outcome.
        QTest::newRow("terminator split") << QList<QByteArray>{"a\r\n.", "\r", "\nnext\r\n"} << QByteArray("a\r\n")
                                          << QByteArray("next");
        QTest::newRow("stuffed dot split") << QList<QByteArray>{"a\r\n.", ".b\r\n.\r\nnext\r\n"} << QByteArray("a\r\n.b\r\n")
                                           << QByteArray("next");
        // Bare LF is accepted as a line end, for the end mark too, yet the content gets CRLF:
        // "b\n" comes out as "b\r\n".
        QTest::newRow("crlf split") << QList<QByteArray>{"a\r", "\nb\n.\nnext\n"} << QByteArray("a\r\nb\r\n")
                                    << QByteArray("next");
        // A dot matters only at the start of a line, not at the start of a piece's last characters
        // before CRLF.
        QTest::newRow("dot inside a line") << QList<QByteArray>{"a\r\n", "x.\r\n.\r\nnext\r\n"} << QByteArray("a\r\nx.\r\n")
                                           << QByteArray("next");
        // The MaxLineLength limit of readLine() does not apply inside a block, where only the
        // total size is bounded.
        QTest::newRow("long line") << QList<QByteArray>{QByteArray(3 * MaxLineLength, 'y') + "\r\n.\r\nnext\r\n"}
                                   << QByteArray(3 * MaxLineLength, 'y') + "\r\n"
                                   << QByteArray("next");
    }

    void multilineUnstuffs()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, after);
        ScriptedServer server;
        for (const auto& p : pieces)
            server.cServer(p).pause(20);
        LineChannel ch;
        wait(ch.open(QStringLiteral("127.0.0.1"), server.port()));
        QCOMPARE(wait(readBlock(ch, 1 << 30)), content);
        // The bytes after the end mark belong to the next reply and stay buffered.
        QCOMPARE(wait(ch.readLine()), after);
        QCOMPARE(server.finish(), QString());
    }

    void multilineBoundedBySize()
    {
        ScriptedServer server;
        // The content is 102 + 102 = 204 bytes. Each line alone fits in the limit of 150, so the
        // failure shows that the bound is on the sum.
        server.cServer(QByteArray(100, 'a') + "\r\n" + QByteArray(100, 'b') + "\r\n.\r\n");
        LineChannel ch;
        wait(ch.open(QStringLiteral("127.0.0.1"), server.port()));
        QCOMPARE(failureOf(readBlock(ch, 150)), QStringLiteral("The server's reply is too large."));
        QVERIFY(!ch.isOpen());
    }

    void multilineCutOff()
    {
        ScriptedServer server;
        // Both lines are whole but the end mark is missing, so the block counts as cut off and is
        // not returned as a shorter one.
        server.cServer("a\r\nb\r\n").close();
        LineChannel ch;
        wait(ch.open(QStringLiteral("127.0.0.1"), server.port()));
        QCOMPARE(failureOf(readBlock(ch, 1 << 20)), QStringLiteral("Connection closed."));
    }

    void protocolTextRefused_data()
    {
        // These rows serve two tests: the line-break check itself and checkProtocolText().
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain") << QByteArray("s3cret pass") << false;
        QTest::newRow("empty") << QByteArray() << false;
        // Bytes outside ASCII are allowed. In UTF-8 the bytes of such characters are all 0x80 or
        // above, so none can be mistaken for CR, LF or NUL.
        QTest::newRow("utf-8") << QByteArray("şifrə") << false;
        QTest::newRow("cr") << QByteArray("s3cret\rDELE 1") << true;
        QTest::newRow("lf") << QByteArray("s3cret\nDELE 1") << true;
        // The length is given because the constructor would otherwise stop at the NUL and yield a
        // plain "s3cret": six letters, the NUL and the x make 8.
        QTest::newRow("nul") << QByteArray("s3cret\0x", 8) << true;
    }

    // The same test guards protocol lines (bytes) and header fields (text).
    void breaksLineBytesAndText()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, refused);
        QCOMPARE(breaksLine(value), refused);
        QCOMPARE(breaksLine(QString::fromUtf8(value)), refused);
        // The added letter lies outside Latin-1, so the text holds a character that does not fit
        // in one byte; the verdict must stay the same.
        QCOMPARE(breaksLine(QString::fromUtf8(value) + QStringLiteral(" ə")), refused);
    }

    // QTest finds a test's rows by the _data suffix on its name, so sharing a table takes a
    // function that forwards to it.
    void breaksLineBytesAndText_data() { protocolTextRefused_data(); }

    void protocolTextRefused()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, refused);
        try {
            // The second argument is the word the error text uses for the value. Reaching the next
            // line means nothing was thrown, which is right only for accepted rows.
            checkProtocolText(value, "password");
            QVERIFY(!refused);
        } catch (const MailError& e) {
            QVERIFY(refused);
            QCOMPARE(e.text(), QStringLiteral("The password must not contain line breaks or NUL characters."));
            // The refused value may be a password, so the error text must not quote it.
            QVERIFY(!e.text().contains(QStringLiteral("s3cret")));
        }
    }

    void writeLineRefusesBeforeSending()
    {
        ScriptedServer server;
        // Only NOOP is expected, so a single byte of the refused command on the wire would make
        // finish() report a mismatch.
        server.cClient("NOOP\r\n");
        LineChannel ch;
        wait(ch.open(QStringLiteral("127.0.0.1"), server.port()));
        // Unlike a failed read, a refusal leaves the channel open, since nothing was sent and the
        // conversation is still in step; the NOOP that follows relies on this.
        QCOMPARE(failureOf(ch.writeLine("USER a\r\nDELE 1")),
                 QStringLiteral("The command must not contain line breaks or NUL characters."));
        wait(ch.writeLine("NOOP"));
        QCOMPARE(server.finish(), QString());
    }

    // The conversation tests lean on the script noticing a wrong word from the client.
    void scriptNoticesWrongClient_data()
    {
        // The problem column is only a part of the report, as the test looks for it with
        // contains().
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("problem");
        QTest::newRow("other bytes") << QByteArray("USER x\r\n")
                                     << QStringLiteral("client sends \"USER y\\r\\n\", but it sent \"USER x");
        QTest::newRow("more bytes") << QByteArray("USER y\r\nQUIT\r\n")
                                    << QStringLiteral("after the script the client sent \"QUIT\\r\\n\"");
        // "USER" is a correct beginning of "USER y\r\n", so there is no wrong byte to report, only
        // a step that was never completed.
        QTest::newRow("fewer bytes") << QByteArray("USER") << QStringLiteral("the conversation stopped before step 1");
    }

    void scriptNoticesWrongClient()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QString, problem);
        ScriptedServer server;
        server.cClient("USER y\r\n");
        LineChannel ch;
        wait(ch.open(QStringLiteral("127.0.0.1"), server.port()));
        // Uses write() and not writeLine(), so that rows can send an unfinished command or two at
        // once.
        wait(ch.write(sent));
        // finish() returns what went wrong as text; the other tests compare it with an empty
        // string to assert that the script was followed.
        const QString found = server.finish(100);
        QVERIFY2(found.contains(problem), qPrintable(found));
    }

    void lockIsFifo()
    {
        AsyncLock lock;
        QList<int> order;
        // The lock and the log are parameters and not captures: a coroutine's frame keeps its
        // parameters, while captures stay in the lambda object. It logs id on getting the lock and
        // -id just before giving it up.
        auto user = [](AsyncLock& l, QList<int>& log, int id) -> QCoro::Task<> {
            auto guard = co_await l.acquire();
            log.append(id);
            // Suspends while holding the lock, giving the other users a chance to run; without
            // exclusion their entries would land between id and -id.
            QTimer t;
            t.setSingleShot(true);
            t.start(10);
            co_await qCoro(t).waitForTimeout();
            log.append(-id);
        };
        // A QCoro task runs at once up to its first suspension. So the first user already holds
        // the lock here, and the other two queue up in the order of these calls.
        auto a = user(lock, order, 1);
        auto b = user(lock, order, 2);
        auto c = user(lock, order, 3);
        QVERIFY(lock.isLocked());
        QCOMPARE(lock.waiting(), std::size_t(2));
        // Waited for out of order on purpose: the log must follow the order of the acquire()
        // calls, not the order in which the tasks are awaited.
        wait(std::move(c));
        wait(std::move(a));
        wait(std::move(b));
        QCOMPARE(order, (QList<int>{1, -1, 2, -2, 3, -3}));
        QVERIFY(!lock.isLocked());
    }

    void lockReleasedOnFailure()
    {
        AsyncLock lock;
        auto failing = [](AsyncLock& l) -> QCoro::Task<> {
            // The exception destroys the guard as it leaves the coroutine, and that alone must
            // free the lock.
            auto guard = co_await l.acquire();
            throw MailError(QStringLiteral("boom"));
        };
        QCOMPARE(failureOf(failing(lock)), QStringLiteral("boom"));
        QVERIFY(!lock.isLocked());
        // Would not complete if the failed holder had kept the lock.
        auto guard = wait(lock.acquire());
        QVERIFY(guard.owns());
        QVERIFY(lock.isLocked());
        // Gives the lock back while the guard object still exists, without waiting for its
        // destructor.
        guard.release();
        QVERIFY(!lock.isLocked());
    }
};

// Supplies a main() with a QCoreApplication, so the event loop is there but no display is needed.
// The moc file is included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestLineChannel)
#include "tst_LineChannel.moc"
