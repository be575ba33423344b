/*
 * Drives the POP3 and SMTP clients against a scripted local server that sends malformed, endless,
 * stalled or oversized data, and checks that they fail with a fixed readable text or cope within
 * limits. A case queues the server's replies, points a client at its port, runs one operation to
 * its end and compares the result. A Watch created before the server measures peak memory and
 * event loop activity, and is judged after server and client are destroyed. Large replies are
 * generated piece by piece as they are sent, so the test's own data doesn't distort the memory
 * figure. Cases that write temporary files share one directory, which must be empty again once the
 * message is gone.
 */
#include "StreamServer.h"
#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/MessageRanges.h"
#include "mail/MessageReader.h"
#include "mail/PlainFileName.h"
#include "mail/Pop3Client.h"
#include "mail/SmtpClient.h"
#include "mail/Timeouts.h"
#include "support/Conversation.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <malloc.h>

using namespace zarvo::mail;
using zarvo::test::failureOf;
using zarvo::test::ScriptedServer;
using zarvo::test::StreamServer;
using zarvo::test::wait;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory in quarantine and adds its shadow: a looser net.
constexpr qint64 MemoryBoundMiB = 1024;
#else
// Limit on the growth over the level at the start of a case, not on the total size of the process.
// CHECK_WATCH requires the growth to stay strictly below it.
constexpr qint64 MemoryBoundMiB = 256;
#endif

// Reads one figure, in kB, from the kernel's status text for this process. `field` is the name
// without its colon. Gives -1 if the file can't be opened or has no such line.
qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // For "VmRSS:\t  5120 kB" and the field "VmRSS", the cut skips 5 letters and the colon,
        // trimming drops the tab and blanks, and the first word left is 5120.
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Watches one case: the growth of the peak resident memory, and the event loop through a
// 10 ms timer (how often it ran, and the longest it waited).
class Watch {
public:
    // The order matters: free memory is returned, then the peak is reset, then the baseline is
    // read. A baseline taken earlier would count memory that was about to be released, and a peak
    // left over from a former case would be charged to this one.
    Watch()
    {
        malloc_trim(0);  // what earlier cases freed goes back, so it cannot hide this one's growth
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");  // resets the peak to the current size
        clear.close();
        baseKb_ = statusKb("VmRSS");
        timer_.setInterval(10);
        // The lambda holds `this`, so a Watch has to stay where it was built; the timer is a
        // member and ends with it. restart() returns the time since the last tick and begins the
        // next gap in one step. Ticks arrive only while an event loop runs in this thread, which
        // makes them the measure of whether it turns.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, since_.restart());
            ++ticks_;
        });
        since_.start();
        clock_.start();
        timer_.start();
    }
    // Takes the peak, not the current size, so memory that was used and freed within the case
    // still counts. The division drops fractions: a growth of 1,500 kB reads as 1 MiB.
    qint64 growthMiB() const { return (statusKb("VmHWM") - baseKb_) / 1024; }
    int ticks() const { return ticks_; }
    qint64 elapsedMs() const { return clock_.elapsed(); }
    // The longest stretch without a tick, the stretch still running included.
    qint64 longestGapMs() const { return std::max(longest_, since_.elapsed()); }
    // Logs the figures as well as returning them, so a passing case leaves its measurements in the
    // test output too.
    QByteArray report(const char* what) const
    {
        const QByteArray text = QByteArray(what) + ": peak memory +" + QByteArray::number(growthMiB()) + " MiB (resident "
                                + QByteArray::number(baseKb_ / 1024) + " MiB before), " + QByteArray::number(elapsedMs())
                                + " ms, " + QByteArray::number(ticks_) + " timer ticks, longest gap "
                                + QByteArray::number(longestGapMs()) + " ms";
        qInfo("%s", text.constData());
        return text;
    }

private:
    QTimer timer_;
    // Restarted at each tick, whereas clock_ below runs on from construction.
    QElapsedTimer since_;
    QElapsedTimer clock_;
    // Resident size in kB at the start of the case; growth is the later peak minus this.
    qint64 baseKb_ = 0;
    qint64 longest_ = 0;
    int ticks_ = 0;
};

// Has to be a macro: QVERIFY2 leaves the function it stands in, and from a helper function the
// test slot would carry on after a failure. Cases that finish within a second may pass without a
// single tick; a longer one must have let the timer run at least once.
#define CHECK_WATCH(watch, what)                                                    \
    do {                                                                            \
        const QByteArray r = (watch).report(what);                                  \
        QVERIFY2((watch).growthMiB() < MemoryBoundMiB, r.constData());              \
        QVERIFY2((watch).ticks() > 0 || (watch).elapsedMs() < 1000, r.constData()); \
    } while (0)

// A message as a list of pieces, each written `count` times: a 100 MB line without ever
// holding it.
struct Piece {
    // Repeated back to back with nothing between the copies, so line ends have to be part of the
    // unit.
    QByteArray unit;
    qint64 count = 1;
};

// The byte count that goes with generatorOf for the same list. Both must be given the same pieces,
// or the announced length and the generated bytes disagree.
qint64 totalOf(const QList<Piece>& pieces)
{
    qint64 total = 0;
    for (const Piece& p : pieces)
        total += p.unit.size() * p.count;
    return total;
}

// Builds a function that fills `out` with up to `max` bytes from position `offset` of the repeated
// pieces. It keeps its own copy of the list and no position between calls, so the caller may drop
// the list and ask for any offset. The result is shorter than `max` only when the last piece runs
// out.
StreamServer::Generator generatorOf(QList<Piece> pieces)
{
    return [pieces](qint64 offset, qint64 max, QByteArray& out) {
        out.clear();
        // `start` is where the current piece begins in the whole text. Pieces that end before
        // `offset` fail the loop condition and are stepped over, as is a piece with an empty unit
        // or a zero count, so the remainder below never divides by zero.
        qint64 start = 0;
        for (const Piece& p : pieces) {
            const qint64 size = p.unit.size() * p.count;
            while (offset < start + size && out.size() < max) {
                // With pieces "ab" three times and "cd" once, offset 5 and max 2: the first piece
                // covers bytes 0 to 5, at is 5 % 2 = 1, and one byte "b" is copied. Offset becomes
                // 6, the second piece starts there, and "c" fills the remaining byte.
                const qint64 at = (offset - start) % p.unit.size();
                const qint64 n = std::min<qint64>({p.unit.size() - at, max - out.size(), start + size - offset});
                out.append(p.unit.constData() + at, n);
                offset += n;
            }
            start += size;
            if (out.size() >= max)
                return;
        }
    };
}

// The files under `root`, relative to it.
QStringList filesUnder(const QString& root)
{
    QStringList files;
    // Hidden and system entries are included, so a leftover with a leading dot or a special file
    // can't go unnoticed. Directories themselves are not listed.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // Directory order is not defined; sorting lets the result be compared with a fixed list.
    files.sort();
    return files;
}

const QByteArray Greeting = "+OK POP3 ready\r\n";

// What the client asks when the server misbehaves, in the rows of the tables below.
enum Ask { AskCapa, AskHeader, AskMessage, AskStatus, AskUidl, AskEhlo };
// Where a huge header lies.
enum HugeHeader { FoldedMessageHeader, LongPartHeader, TinyHeaderFields };

// A POP3 login that refuses CAPA, so every later command goes one at a time.
void scriptLogin(StreamServer& server)
{
    // The replies are queued in the order the client must ask: greeting, the refused CAPA, then
    // two accepted login steps. Whatever a test queues afterwards answers the first command after
    // the login.
    server.send(Greeting).line().send("-ERR\r\n").line().send("+OK\r\n").line().send("+OK\r\n");
}

// Serves both client classes. It only aims the client at the local server; the caller still has to
// call Connect(), and the server must exist first because its port is needed.
template <typename Client>
void setUp(Client& client, quint16 port)
{
    zarvo::test::aim(client, QStringLiteral("127.0.0.1"), port, "ali+zarvo.example", "gizli-parol");
}

// Ends with the blank line that closes a header, so whatever is appended is body. `type` goes in
// unescaped and may carry parameters such as a boundary.
QByteArray mimeHeader(const QByteArray& subject, const QByteArray& type)
{
    return "From: a@x.example\r\nSubject: " + subject + "\r\nMIME-Version: 1.0\r\nContent-Type: " + type + "\r\n\r\n";
}

// Decides whether a text is fit to show to a user: not empty, at most 400 UTF-16 units, and free
// of control characters other than a line feed. The replacement character for undecodable bytes is
// not a control character and passes.
bool isClearText(const QString& text)
{
    if (text.isEmpty() || text.size() > 400)
        return false;
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\n'))
            return false;
    }
    return true;
}

}  // namespace

// Qt Test runs initTestCase once, then init before each row, and feeds a slot from the `_data`
// slot of the same name. The temporary directory set up at the start is shared by the cases, so a
// file left behind by one would also fail the later ones that look for leftovers.
class HostileServerTest : public QObject {
    Q_OBJECT

private:
    // Removed with its contents when the test object goes.
    QTemporaryDir root_;
    // Empty until initTestCase sets it; it lies inside root_, beside the folder for saved
    // attachments.
    QString tmp_;

    // Fetches message 1 of a server that streams `pieces` as its RETR reply, then checks what
    // the client holds and that the temporary files go with the message.
    void fetchStreamed(const char* what, const QList<Piece>& pieces, const std::function<void(const MailMessage&)>& check)
    {
        // Built outside the block below, so it covers server, client and message and is still
        // there to be judged once they are destroyed.
        Watch watch;
        {
            StreamServer server;
            scriptLogin(server);
            // The closing dot must stand on a line of its own to end the reply, so the last piece
            // has to finish with a line end. No line inside the pieces may begin with a dot, since
            // nothing here doubles it.
            server.line().send("+OK message follows\r\n").stream(totalOf(pieces), generatorOf(pieces)).send(".\r\n");
            Pop3Client pop;
            setUp(pop, server.port());
            wait(pop.Connect());
            MailMessage message;
            QVERIFY(wait(pop.FetchMessage(1, message)));
            check(message);
            // A failed QCOMPARE inside `check` returns from that callback alone. Without this test
            // the function would go on and bury the first failure under later ones.
            if (QTest::currentTestFailed())
                return;
        }
        // The block has closed, so message, client and server are gone; that is what lets the
        // directory check at the end demand an empty folder.
        CHECK_WATCH(watch, what);
        // Decoding runs beside the event loop, not in it: the loop kept turning. The bound on the
        // longest stand-still is gross on purpose (a shared, loaded machine pauses a process for
        // seconds); the report line above gives the real figure.
        QVERIFY2(watch.ticks() > 0, "the event loop never turned while the message was fetched");
        QVERIFY2(watch.longestGapMs() < 15000, "the event loop stood still for 15 s or more");
        QCOMPARE(filesUnder(tmp_), QStringList());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root_.isValid());
        // Temporary files of the mail code go here, where the test can see them all.
        tmp_ = root_.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(tmp_));
        // On Unix QDir::tempPath() follows TMPDIR. It has to be set before the first case creates
        // a temporary file; the comparison after it proves that the redirection took effect.
        qputenv("TMPDIR", QFile::encodeName(tmp_));
        QCOMPARE(QDir::tempPath(), tmp_);
    }

    void init()
    {
        // Waits of a few seconds keep the stalling cases short. The settings are shared by the
        // whole process, so they are put back before each row in case a test changed them. The 10
        // s limit in stallMidReply relies on these values.
        timeouts() = Timeouts{std::chrono::milliseconds(3000), std::chrono::milliseconds(1500), std::chrono::milliseconds(3000)};
    }

    // Whatever the greeting, the login ends with a short readable text and nothing left open.
    void pop3Greetings_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("error");
        const QString unexpected = QStringLiteral("Unexpected reply from the server: ");
        QTest::newRow("smtp") << QByteArray("220 mail.example ESMTP\r\n") << false << unexpected + "220 mail.example ESMTP";
        QTest::newRow("http") << QByteArray("HTTP/1.1 400 Bad Request\r\n") << false << unexpected + "HTTP/1.1 400 Bad Request";
        // The length 11 is given because the first byte is zero and would end a C string at once.
        // The three control bytes are expected as question marks, the two bytes that are not valid
        // UTF-8 as one replacement character each, while the printable "[31m" stays.
        QTest::newRow("binary") << QByteArray("\x00\x01\x1b[31m\xff\xfe\r\n", 11) << false
                                << unexpected + "???[31m\xEF\xBF\xBD\xEF\xBF\xBD";
        QTest::newRow("empty line") << QByteArray("\r\n") << false << QStringLiteral("The server sent an empty reply.");
        // Of 5,000 characters the text quotes the first 200 and adds an ellipsis, well below the
        // 400 that isClearText accepts.
        QTest::newRow("long junk") << QByteArray(5000, 'j') + "\r\n"
                                   << false << unexpected + QString(200, QLatin1Char('j')) + QStringLiteral("…");
        // The same bytes appear in this row and the next. A status without its line end is never
        // taken as a greeting: if the server closes, the client reports that, otherwise it waits
        // until the timeout.
        QTest::newRow("no line end, closes") << QByteArray("+OK ready") << true << QStringLiteral("Connection closed.");
        QTest::newRow("no line end, silent")
            << QByteArray("+OK ready") << false << QStringLiteral("The server did not answer in time.");
        // The line end never comes, so the client has to give up on the length alone and not wait
        // for a complete line.
        QTest::newRow("10 MB line") << QByteArray("+OK ") + QByteArray(10 * 1024 * 1024, 'x') << false
                                    << QStringLiteral("The server sent a line that is too long.");
    }

    void pop3Greetings()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(bool, closes);
        QFETCH(QString, error);
        Watch watch;
        {
            StreamServer server;
            // Queued before the client connects, since the server speaks first in this protocol.
            server.send(greeting);
            if (closes)
                server.close();
            Pop3Client pop;
            setUp(pop, server.port());
            // failureOf runs the operation to its end and gives its error text, or "no failure" if
            // it succeeded, so a login that wrongly succeeds fails here as well.
            QCOMPARE(failureOf(pop.Connect()), error);
            QVERIFY(isClearText(error));
            QVERIFY(!pop.IsConnected());
        }
        CHECK_WATCH(watch, QTest::currentDataTag());
    }

    void smtpGreetings_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QString>("error");
        const QString unexpected = QStringLiteral("Unexpected reply from the server: ");
        QTest::newRow("pop3") << QByteArray("+OK POP3 ready\r\n") << unexpected + "+OK POP3 ready";
        // Length 5 again because of the leading zero byte: two control bytes become question
        // marks, 0xFF becomes a replacement character, and the line end is dropped.
        QTest::newRow("binary") << QByteArray("\x00\x01\xff\r\n", 5) << unexpected + "??\xEF\xBF\xBD";
        QTest::newRow("no line end") << QByteArray("220 ready") << QStringLiteral("The server did not answer in time.");
        QTest::newRow("10 MB line") << QByteArray("220 ") + QByteArray(10 * 1024 * 1024, 'x') + "\r\n"
                                    << QStringLiteral("The server sent a line that is too long.");
        // A 554 is a valid SMTP answer that says no, so the expected text is the server's own
        // words without the code and without the "Unexpected reply" prefix, cut to 200 characters.
        QTest::newRow("refusal") << QByteArray("554 ") + QByteArray(3000, 'n') + "\r\n"
                                 << QString(200, QLatin1Char('n')) + QStringLiteral("…");
    }

    void smtpGreetings()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QString, error);
        Watch watch;
        {
            StreamServer server;
            server.send(greeting);
            SmtpClient smtp;
            setUp(smtp, server.port());
            QCOMPARE(failureOf(smtp.Connect()), error);
            QVERIFY(isClearText(error));
            QVERIFY(!smtp.IsConnected());
        }
        CHECK_WATCH(watch, QTest::currentDataTag());
    }

    // Multi-line replies that never end: each is cut off at its bound with a clear text.
    void endlessReplies_data()
    {
        QTest::addColumn<int>("ask");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("error");
        const QString tooLarge = QStringLiteral("The server's reply is too large.");
        QTest::newRow("CAPA") << int(AskCapa) << QByteArray("X-CAPABILITY\r\n") << tooLarge;
        QTest::newRow("TOP") << int(AskHeader) << QByteArray("X-Header: value\r\n") << tooLarge;
        QTest::newRow("UIDL") << int(AskUidl) << QByteArray("1 uid\r\n") << tooLarge;
        // These 16 bytes hold no line end, so the reply stays one growing line. It must still be
        // stopped by the bound on the whole reply, with the same text as the rows made of short
        // lines.
        QTest::newRow("TOP, one endless line") << int(AskHeader) << QByteArray("xxxxxxxxxxxxxxxx") << tooLarge;
        QTest::newRow("SMTP EHLO") << int(AskEhlo) << QByteArray("250-X-CAPABILITY\r\n")
                                   << QStringLiteral("The server's reply is too long.");
        // Lines of about 60 kB reach a given size after far fewer lines than the row above; both
        // must end in the same error.
        QTest::newRow("SMTP EHLO, long lines") << int(AskEhlo) << QByteArray("250-") + QByteArray(60000, 'c') + "\r\n"
                                               << QStringLiteral("The server's reply is too long.");
    }

    void endlessReplies()
    {
        QFETCH(int, ask);
        QFETCH(QByteArray, line);
        QFETCH(QString, error);
        // 2^40 bytes, far more than a test can transfer, so the client has to be the one that
        // stops. The cast is needed because shifting a plain int by 40 is undefined.
        constexpr qint64 Endless = qint64(1) << 40;
        Watch watch;
        {
            StreamServer server;
            QString failure;
            if (ask == AskEhlo) {
                // The dash in "250-" says that more lines follow, so the client can't take any of
                // these lines as the end of the EHLO reply.
                server.send("220 ready\r\n").line().repeat(line, Endless);
                SmtpClient smtp;
                setUp(smtp, server.port());
                failure = failureOf(smtp.Connect());
            } else {
                Pop3Client pop;
                setUp(pop, server.port());
                if (ask == AskCapa) {
                    // CAPA is asked during the login, so the endless reply is part of the login
                    // script and Connect() itself fails. The other POP3 cases log in normally and
                    // queue their endless reply afterwards.
                    server.send(Greeting).line().send("+OK\r\n").repeat(line, Endless);
                    failure = failureOf(pop.Connect());
                } else {
                    scriptLogin(server);
                    wait(pop.Connect());
                    server.line().send("+OK\r\n").repeat(line, Endless);
                    if (ask == AskHeader) {
                        MailMessage m;
                        failure = failureOf(pop.FetchHeader(1, m));
                    } else {
                        failure = failureOf(pop.UidList());
                    }
                }
                // The connection has to be dropped after a cut-off: the rest of the reply is still
                // on its way and would be read as the answer to the next command.
                QVERIFY(!pop.IsConnected());
            }
            QCOMPARE(failure, error);
            qInfo("%s: cut off after %lld bytes", QTest::currentDataTag(), server.streamed());
        }
        CHECK_WATCH(watch, QTest::currentDataTag());
    }

    // Listings of many short unique ids, up to just under the listing's byte bound: ids beyond
    // the entry bound are refused rather than held, so neither memory nor the event loop pays
    // for millions of them.
    void hugeUidListing_data()
    {
        QTest::addColumn<qint64>("entries");
        QTest::addColumn<QString>("error");
        QTest::newRow("400 thousand ids") << qint64(400000) << QString();
        // 6,291,456 entries of 5 bytes make 31,457,280 bytes, exactly 30 MiB.
        QTest::newRow("6 million ids") << qint64(6 * 1024 * 1024) << QStringLiteral("The server's reply is too large.");
    }

    void hugeUidListing()
    {
        QFETCH(qint64, entries);
        QFETCH(QString, error);
        Watch watch;
        {
            StreamServer server;
            scriptLogin(server);
            // repeat() is given a total in bytes, hence the factor 5, the length of "1 a\r\n".
            // 400,000 entries are 2,000,000 bytes.
            server.line().send("+OK\r\n").repeat("1 a\r\n", entries * 5).send(".\r\n");
            Pop3Client pop;
            setUp(pop, server.port());
            wait(pop.Connect());
            if (error.isEmpty()) {
                // The lines are all identical, so this also shows that repeated numbers and ids
                // are kept as separate entries and not merged.
                QCOMPARE(wait(pop.UidList()).size(), entries);
            } else {
                QCOMPARE(failureOf(pop.UidList()), error);
            }
        }
        CHECK_WATCH(watch, QTest::currentDataTag());
    }

    // A message that never ends goes to disk, not memory, and fails when the server stalls.
    void endlessMessage()
    {
        Watch watch;
        {
            StreamServer server;
            scriptLogin(server);
            // After 64 MiB the script ends without the closing dot and without closing the
            // connection, so the client sees a reply that simply stops.
            server.line()
                .send("+OK\r\n")
                .send(mimeHeader("endless", "text/plain"))
                .repeat("Line of an endless message.\r\n", 64 * 1024 * 1024);
            Pop3Client pop;
            setUp(pop, server.port());
            wait(pop.Connect());
            MailMessage m;
            // A marker set beforehand: after the failure the caller's message must still hold it,
            // which shows that a partly received message is not written into it.
            m.SetSubject(QStringLiteral("before"));
            QCOMPARE(failureOf(pop.FetchMessage(1, m)), QStringLiteral("The server did not answer in time."));
            QCOMPARE(m.Subject(), QStringLiteral("before"));
            QVERIFY(!pop.IsConnected());
        }
        CHECK_WATCH(watch, "RETR that never ends");
        QCOMPARE(filesUnder(tmp_), QStringList());
    }

    // The listing takes what comes: a header larger than the size the server announced is read
    // whole (within the header bound), one past the bound fails the listing cleanly.
    void topLargerThanAnnounced_data()
    {
        QTest::addColumn<int>("headerBytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("3 MB, announced 100") << 3 * 1024 * 1024 << QString();
        QTest::newRow("5 MB, announced 100") << 5 * 1024 * 1024 << QStringLiteral("The server's reply is too large.");
    }

    void topLargerThanAnnounced()
    {
        QFETCH(int, headerBytes);
        QFETCH(QString, error);
        Watch watch;
        {
            StreamServer server;
            scriptLogin(server);
            // One line is 10 + 1000 + 2 = 1012 bytes.
            const QByteArray unit = "X-Filler: " + QByteArray(1000, 'f') + "\r\n";
            server.line().send("-ERR\r\n");  // no UIDL; LIST below says 100 bytes
            // The filler is rounded down to whole lines: 3,145,728 / 1012 gives 3108 lines, or
            // 3,145,296 bytes. A line cut in the middle would use up the following "\r\n" as its
            // own end, and the blank line that closes the header would be missing. The order of
            // the queued replies also fixes the order of commands: UIDL, TOP, LIST.
            server.line()
                .send("+OK\r\nSubject: big\r\nFrom: a@x.example\r\n")
                .repeat(unit, headerBytes / unit.size() * unit.size())
                .send("\r\n.\r\n")
                .line()
                .send("+OK 1 100\r\n");
            Pop3Client pop;
            setUp(pop, server.port());
            wait(pop.Connect());
            QList<HeaderRow> rows;
            const QString failure = failureOf(pop.FetchHeaders(1, 1, [&](const HeaderRow& r) { rows << r; }));
            if (error.isEmpty()) {
                QCOMPARE(failure, QStringLiteral("no failure"));
                QCOMPARE(rows.size(), 1);
                QCOMPARE(rows[0].subject, QStringLiteral("big"));
                // The size shown comes from the LIST reply, not from the three megabytes of header
                // received.
                QCOMPARE(rows[0].size, 100);
            } else {
                QCOMPARE(failure, error);
                // A listing that fails must not have handed out a row for the header it gave up
                // on.
                QVERIFY(rows.isEmpty());
            }
        }
        CHECK_WATCH(watch, QTest::currentDataTag());
    }

    // A server that stops in the middle of a reply: the operation fails in bounded time while
    // the event loop keeps turning.
    void stallMidReply_data()
    {
        QTest::addColumn<int>("ask");
        QTest::newRow("POP3 header") << int(AskHeader);
        QTest::newRow("POP3 message") << int(AskMessage);
        QTest::newRow("POP3 status line") << int(AskStatus);
        QTest::newRow("SMTP EHLO") << int(AskEhlo);
    }

    void stallMidReply()
    {
        QFETCH(int, ask);
        Watch watch;
        QElapsedTimer clock;
        clock.start();
        QString failure;
        {
            StreamServer server;
            if (ask == AskEhlo) {
                // Both lines carry the dash of a continued reply, so the client is still waiting
                // for the last line when the server falls silent.
                server.send("220 ready\r\n").line().send("250-mail.example\r\n250-PIPELINING\r\n");
                SmtpClient smtp;
                setUp(smtp, server.port());
                failure = failureOf(smtp.Connect());
            } else {
                scriptLogin(server);
                Pop3Client pop;
                setUp(pop, server.port());
                wait(pop.Connect());
                MailMessage m;
                if (ask == AskHeader) {
                    // Stops inside a header line; the message case below stops inside a body line.
                    server.line().send("+OK\r\nFrom: a@x.example\r\nSubj");
                    failure = failureOf(pop.FetchHeader(1, m));
                } else if (ask == AskMessage) {
                    server.line().send("+OK\r\n" + mimeHeader("half", "text/plain") + "first half of the te");
                    failure = failureOf(pop.FetchMessage(1, m));
                } else {
                    // Without its line end the status is incomplete, and the 3 in it must not be
                    // returned as the message count.
                    server.line().send("+OK 3 12");
                    failure = failureOf(pop.MessageCount());
                }
                QVERIFY(!pop.IsConnected());
            }
        }
        QCOMPARE(failure, QStringLiteral("The server did not answer in time."));
        // Measured from before the server starts, so login and stall together have to fit in 10 s.
        QVERIFY(clock.elapsed() < 10000);
        CHECK_WATCH(watch, QTest::currentDataTag());
        // The timer kept ticking while the client waited: at least a few dozen 10 ms ticks.
        QVERIFY(watch.ticks() > 50);
        QCOMPARE(filesUnder(tmp_), QStringList());
    }

    void deepNesting_data()
    {
        QTest::addColumn<QByteArray>("kind");
        QTest::newRow("multipart, 10000 levels") << QByteArray("multipart");
        QTest::newRow("message/rfc822, 10000 levels") << QByteArray("message");
    }

    // 10,000 levels of MIME: the message opens, the nesting beyond the bounds is dropped.
    void deepNesting()
    {
        QFETCH(QByteArray, kind);
        constexpr int Levels = 10000;
        QByteArray raw;
        // Level i is a part of boundary b(i) that declares b(i+1) for its content, so each
        // multipart lies inside the one before. The text part sits under b10000, and the closing
        // lines run from b10000 back to b0, innermost first.
        if (kind == "multipart") {
            raw = mimeHeader("deep", "multipart/mixed; boundary=\"b0\"");
            for (int i = 0; i < Levels; ++i)
                raw += "--b" + QByteArray::number(i) + "\r\nContent-Type: multipart/mixed; boundary=\"b"
                       + QByteArray::number(i + 1) + "\"\r\n\r\n";
            raw += "--b" + QByteArray::number(Levels) + "\r\nContent-Type: text/plain\r\n\r\ndeepest\r\n";
            for (int i = Levels; i >= 0; --i)
                raw += "--b" + QByteArray::number(i) + "--\r\n";
        } else {
            // Here a level is just a header and a blank line, and its body is the next message, so
            // nothing has to be closed at the end.
            raw = mimeHeader("deep", "message/rfc822");
            for (int i = 0; i < Levels; ++i)
                raw += "Subject: level " + QByteArray::number(i) + "\r\nContent-Type: message/rfc822\r\n\r\n";
            raw += "Subject: deepest\r\n\r\ndeepest\r\n";
        }
        // The whole text goes out as a single piece written once. The check allows no part at all
        // or one: dropping the excess levels must not leave a trail of parts.
        fetchStreamed(QTest::currentDataTag(), {{raw}}, [](const MailMessage& m) {
            QCOMPARE(m.Subject(), QStringLiteral("deep"));
            QVERIFY(m.Parts().size() <= 1);
        });
    }

    void hugeBase64Line_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<bool>("mime");
        QTest::newRow("attachment") << QByteArray("application/octet-stream") << true;
        QTest::newRow("text part") << QByteArray("text/plain; charset=utf-8") << true;
        // No transfer encoding is declared in this row, so the same characters are ordinary text
        // and must not be decoded.
        QTest::newRow("plain message body") << QByteArray("text/plain") << false;
    }

    // A 100 MB base64 line (75 MB decoded): decoded to a file, never held whole in memory.
    void hugeBase64Line()
    {
        QFETCH(QByteArray, type);
        QFETCH(bool, mime);
        // 26,214,400 groups of four characters. Decoded they give 78,643,200 bytes; left as text
        // they are 104,857,600.
        constexpr qint64 Units = 100 * 1024 * 1024 / 4;  // "QUJD" is "ABC"
        QList<Piece> pieces;
        if (mime) {
            pieces
                << Piece{mimeHeader("huge", "multipart/mixed; boundary=\"b\"") + "--b\r\nContent-Type: " + type
                         + "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: inline; filename=\"huge.bin\"\r\n\r\n"}
                << Piece{"QUJD", Units} << Piece{"\r\n--b--\r\n"};
        } else {
            pieces << Piece{mimeHeader("huge", type)} << Piece{"QUJD", Units} << Piece{"\r\nlast line\r\n"};
        }
        fetchStreamed(QTest::currentDataTag(), pieces, [mime](const MailMessage& m) {
            QCOMPARE(m.Subject(), QStringLiteral("huge"));
            // Stays 0 if no part is of the attachment kind, and the comparison then fails. The
            // file size has to be read here, while the message lives, because its files are
            // deleted with it. In the plain case the 13 bytes of the last line count too, giving
            // 104,857,613.
            qint64 largest = 0;
            for (const MessagePart& p : m.Parts()) {
                if (p.kind == MessagePart::Kind::Attachment)
                    largest = std::max(largest, QFileInfo(p.contentPath).size());
            }
            // The decoded bytes (or, for a plain message, the text itself) are kept in a file.
            QCOMPARE(largest, mime ? Units * 3 : Units * 4 + qint64(qstrlen("\r\nlast line\r\n")));
        });
    }

    void hugeHeaders_data()
    {
        QTest::addColumn<int>("where");
        QTest::newRow("message header, 100 MB folded") << int(FoldedMessageHeader);
        QTest::newRow("part header, 100 MB line") << int(LongPartHeader);
        QTest::newRow("message header, 4 million tiny fields") << int(TinyHeaderFields);
    }

    // Header text is what the parser holds in memory, hundreds of bytes a field: a huge header
    // keeps its first lines only.
    void hugeHeaders()
    {
        QFETCH(int, where);
        QList<Piece> pieces;
        if (where == FoldedMessageHeader) {
            // The repeated unit starts with a line end and a blank, which continues the Subject
            // field, so the header is one field of 13,107,200 folds. Unfolded it reads "start
            // folded folded" and so on.
            pieces << Piece{"From: a@x.example\r\nSubject: start"} << Piece{"\r\n folded", 100 * 1024 * 1024 / 8}
                   << Piece{"\r\n\r\nbody\r\n"};
        } else if (where == LongPartHeader) {
            // The message's own header is short here; the long line belongs to the part, so the
            // cut must spare both the message's subject and the text after the part's header.
            pieces << Piece{mimeHeader("part", "multipart/mixed; boundary=\"b\"") + "--b\r\nContent-Type: text/plain\r\nX-Long: "}
                   << Piece{"y", 100 * 1024 * 1024} << Piece{"\r\n\r\ntext\r\n--b--\r\n"};
        } else {
            // Only 20 MiB in bytes, but 4,194,304 separate fields, so the cost per field counts
            // for more than the length of the text.
            pieces << Piece{"From: a@x.example\r\nSubject: tiny\r\n"} << Piece{"a:b\r\n", 4 * 1024 * 1024}
                   << Piece{"\r\nbody\r\n"};
        }
        Watch watch;
        {
            StreamServer server;
            scriptLogin(server);
            server.line().send("+OK message follows\r\n").stream(totalOf(pieces), generatorOf(pieces)).send(".\r\n");
            Pop3Client pop;
            setUp(pop, server.port());
            wait(pop.Connect());
            MailMessage message;
            QVERIFY(wait(pop.FetchMessage(1, message)));
            // The header keeps its first lines, the rest of the message is untouched.
            if (where == LongPartHeader) {
                QCOMPARE(message.Subject(), QStringLiteral("part"));
                QCOMPARE(message.Parts().size(), 1);
                // The text after the oversized header has to arrive complete: cutting the header
                // must not swallow the blank line or the body behind it.
                QCOMPARE(message.Parts()[0].lines, QStringList{QStringLiteral("text")});
            } else {
                QVERIFY(message.Subject().startsWith(where == FoldedMessageHeader ? QStringLiteral("start folded folded")
                                                                                  : QStringLiteral("tiny")));
                // Compares characters with a bound in bytes and allows twice that, so it shows
                // that the subject was cut without fixing the exact place.
                QVERIFY(message.Subject().size() < 2 * MaxHeaderBlockBytes);
                QCOMPARE(message.Body(), QStringList{QStringLiteral("body")});
            }
        }
        CHECK_WATCH(watch, QTest::currentDataTag());
        QCOMPARE(filesUnder(tmp_), QStringList());
    }

    // 100,000 attachments: the first MaxMimeParts are offered, memory stays bounded.
    void manyAttachments()
    {
        const QByteArray part =
            "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
            "filename=\"f.bin\"\r\n\r\nAAAA\r\n";
        // The part is stored once and repeated by the generator, so the test never builds the full
        // text of 100,000 attachments.
        fetchStreamed("100000 attachments",
                      {{mimeHeader("many", "multipart/mixed; boundary=\"b\"")}, {part, 100000}, {"--b--\r\n"}},
                      [](const MailMessage& m) {
                          QCOMPARE(m.Subject(), QStringLiteral("many"));
                          QCOMPARE(m.Parts().size(), MaxMimeParts + 1);  // and the note of what was left out
                          // The extra entry at the end is a text part, so a reader sees the note
                          // like any other text and not as one more file to save.
                          QCOMPARE(m.Parts().last().kind, MessagePart::Kind::Text);
                      });
    }

    // Attachment names that point elsewhere: saved by their offered names into the chosen
    // folder, nothing lands anywhere else.
    void hostileAttachmentNames()
    {
        const QList<QByteArray> names = {
            "../../escaped.txt",
            "..\\..\\escaped-too.txt",
            "/etc/cron.d/zarvo",
            "..",
            ".",
            "sub/dir/deeper.txt",
            "=?UTF-8?B?" + QByteArray("con\x01trol\x7f\x1b[0m.txt").toBase64() + "?=",
            "=?UTF-8?B?" + QByteArray("new\r\nline.txt").toBase64() + "?=",
            QByteArray(10000, 'n') + ".txt",
        };
        QByteArray raw = mimeHeader("names", "multipart/mixed; boundary=\"b\"");
        for (const QByteArray& name : names)
            raw += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" + name
                   + "\"\r\n\r\ncontent\r\n";
        // The name is split over two numbered parameters that are joined in order. Neither piece
        // is the full path, so a name has to be reduced after joining, not piece by piece.
        raw +=
            "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment;\r\n filename*0=\"../\";\r\n "
            "filename*1=\"..%2Fsplit.txt\"\r\n\r\ncontent\r\n";
        raw += "--b--\r\n";

        // The chosen folder lies one level below the folder that is searched, so a file written
        // beside it or one step up shows in the comparison.
        const QString area = root_.filePath(QStringLiteral("area"));
        const QString chosen = area + QStringLiteral("/chosen");
        QVERIFY(QDir().mkpath(chosen));
        fetchStreamed("hostile attachment names", {{raw}}, [&](const MailMessage& m) {
            // The nine names in the list and the split one give ten parts; an odd name must not
            // cause its attachment to be dropped.
            QCOMPARE(m.Parts().size(), names.size() + 1);
            QStringList saved;
            for (const MessagePart& p : m.Parts()) {
                // Backslashes are refused as well, although they are ordinary characters in a
                // Linux file name.
                QVERIFY2(!p.fileName.contains(QLatin1Char('/')) && !p.fileName.contains(QLatin1Char('\\')),
                         qPrintable(p.fileName));
                QVERIFY(p.fileName != QLatin1String("..") && p.fileName != QLatin1String("."));
                // The limit is on UTF-8 bytes, as file systems count them, so the number of
                // characters would be the wrong measure for names beyond ASCII.
                QVERIFY(p.fileName.toUtf8().size() <= MaxFileNameBytes);
                // As the reader offers it: the part's name in the folder the user picked.
                const QString proposed = QFileInfo(p.fileName).fileName();
                const QString target = chosen + QLatin1Char('/') + proposed;
                if (QFileInfo::exists(target))
                    continue;  // two names reduced to the same one: the save dialog would ask
                m.SaveAttachment(p, target);
                saved << proposed;
            }
            // The order of the parts is not the order of filesUnder, which sorts. Putting the same
            // prefix before each name afterwards keeps the sorted order.
            saved.sort();
            QStringList expected;
            for (const QString& s : std::as_const(saved))
                expected << QStringLiteral("chosen/") + s;
            QCOMPARE(filesUnder(area), expected);
            // "../../escaped.txt" has to keep its last component as the name.
            QVERIFY(saved.contains(QStringLiteral("escaped.txt")));
            // None of the names contains "attachment", so it is the fallback for a name such as
            // ".." that leaves nothing usable.
            QVERIFY(saved.contains(QStringLiteral("attachment")));
        });
        // Seen from the chosen folder, "../../escaped.txt" would land in root_, above the area
        // searched before, so that place is checked on its own.
        QVERIFY(!QFileInfo::exists(root_.filePath(QStringLiteral("escaped.txt"))));
    }
};

// Starts a core application without a display, which is enough for sockets and timers. The include
// after it brings in the meta-object code of a Q_OBJECT class defined in a source file, and has to
// follow the class.
QTEST_GUILESS_MAIN(HostileServerTest)
#include "tst_HostileServer.moc"
