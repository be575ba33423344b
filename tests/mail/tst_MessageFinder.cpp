/*
 * Checks that a message listed earlier is found again on the server before anything is done to it,
 * by its UIDL id or, where the row has none, by comparing header and size. A Session signs a
 * client in to a scripted server; each test then queues the commands it expects with their
 * answers, calls the finder and compares finish() with an empty string. The script must be queued
 * before the call, since an unexpected command, above all a DELE, counts as a failure.
 */
#include "mail/MailError.h"
#include "mail/MessageFinder.h"
#include "mail/Pop3Client.h"
#include "mail/Timeouts.h"
#include "support/Account.h"
#include "support/Coro.h"
#include "support/ScriptedServer.h"

#include <QTest>

using namespace zarvo::mail;
using zarvo::test::ScriptedServer;
using zarvo::test::wait;

namespace {

using namespace zarvo::test::account;

QByteArray header(int n, const QByteArray& subject = {})
{
    const QByteArray s = subject.isEmpty() ? "Salam " + QByteArray::number(n) : subject;
    return "From: Sender <s" + QByteArray::number(n) + "@zarvo.example>\r\nSubject: " + s
           + "\r\nDate: Thu, 05 Mar 2009 14:07:09 +0000\r\n\r\n";
}

// A row as the listing gave it: message n, its id (empty: the server had no UIDL), size 100 + n.
HeaderRow row(int n, const QByteArray& uid = {})
{
    HeaderRow r;
    r.number = n;
    r.uid = uid;
    r.from = QStringLiteral("s%1@zarvo.example").arg(n);
    r.subject = QStringLiteral("Salam %1").arg(n);
    // The same moment as the Date line in header(), turned into local time, so the two agree in
    // whatever time zone the test runs.
    r.date = QDateTime(QDate(2009, 3, 5), QTime(14, 7, 9), Qt::UTC).toLocalTime();
    r.size = 100 + n;
    return r;
}

// What the server's mailbox holds now: the ids by their current numbers.
QByteArray uidl(const QList<QByteArray>& uids)
{
    // Numbers follow the position, starting at 1: {"u2", "u3"} gives "1 u2" and "2 u3". An empty
    // list leaves just the status line and the closing dot.
    QByteArray out = "+OK\r\n";
    for (int i = 0; i < uids.size(); ++i)
        out += QByteArray::number(i + 1) + " " + uids.at(i) + "\r\n";
    return out + ".\r\n";
}

// The order of the members matters: the finder is built from `pop`, so it comes after it, and the
// server, declared first, is destroyed last.
struct Session {
    ScriptedServer server;
    Pop3Client pop;
    MessageFinder finder{pop};

    Session()
    {
        // The server is already listening when this runs, so its port is known. The login is
        // scripted and carried out in the constructor, and a test starts with a signed-in client.
        pop.setHost(QStringLiteral("127.0.0.1"));
        pop.setPort(server.port());
        pop.setUsername(User);
        pop.setPassword(Password);
        // Lock-step, so each command is scripted with its own answer.
        server.cServer("+OK POP3 ready\r\n")
            .cClient("CAPA\r\n")
            .cServer("+OK\r\nTOP\r\nUSER\r\nUIDL\r\n.\r\n")
            .cClient("USER " + User + "\r\n")
            .cServer("+OK\r\n")
            .cClient("PASS " + Password + "\r\n")
            .cServer("+OK Logged in.\r\n");
        wait(pop.Connect());
    }

    // Message `number` answers "TOP number 0" with header(n, subject) and "LIST number" with size.
    void scriptLooksLike(int number, int n, qint64 size, const QByteArray& subject = {})
    {
        // `number` is where the server keeps the message, `n` decides whose header it shows; they
        // differ when the script puts another sender's letter in that place. LIST is expected even
        // if the header does not match.
        const QByteArray num = QByteArray::number(number);
        server.cClient("TOP " + num + " 0\r\n").cServer("+OK\r\n" + header(n, subject) + ".\r\n");
        server.cClient("LIST " + num + "\r\n").cServer("+OK " + num + " " + QByteArray::number(size) + "\r\n");
    }
};

}  // namespace

class TestMessageFinder : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        timeouts() = Timeouts{std::chrono::milliseconds(5000), std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)};
    }

    void findsByUid_data()
    {
        QTest::addColumn<QList<QByteArray>>("onServer");
        QTest::addColumn<int>("found");  // 0: gone
        QTest::newRow("same number") << QList<QByteArray>{"u1", "u2", "u3"} << 2;
        // With u1 gone, u2 has moved from number 2 to number 1, and the finder must return the new
        // number, not the row's own.
        QTest::newRow("renumbered after a reconnect") << QList<QByteArray>{"u2", "u3"} << 1;
        QTest::newRow("gone") << QList<QByteArray>{"u1", "u3"} << 0;
        QTest::newRow("empty mailbox") << QList<QByteArray>{} << 0;
    }

    void findsByUid()
    {
        QFETCH(QList<QByteArray>, onServer);
        QFETCH(int, found);
        Session s;
        s.server.cClient("UIDL\r\n").cServer(uidl(onServer));
        // An empty optional becomes 0 in the comparison below, which cannot be mistaken for a
        // message because POP3 numbers start at 1.
        const std::optional<int> number = wait(s.finder.find(row(2, "u2")));
        QCOMPARE(number.value_or(0), found);
        QCOMPARE(s.server.finish(), QString());
    }

    void findsByHeaderAndSize_data()
    {
        QTest::addColumn<int>("script");
        QTest::addColumn<int>("found");  // 0: gone
        QTest::newRow("same message") << 0 << 2;
        QTest::newRow("another subject") << 1 << 0;
        QTest::newRow("another size") << 2 << 0;
        QTest::newRow("another sender") << 3 << 0;
        QTest::newRow("TOP refused") << 4 << 0;
        QTest::newRow("LIST refused") << 5 << 0;
    }

    void findsByHeaderAndSize()
    {
        QFETCH(int, script);
        QFETCH(int, found);
        Session s;
        // Each script departs from row(2) in one point: the row expects sender s2, subject "Salam
        // 2" and size 102.
        switch (script) {
        case 0:
            s.scriptLooksLike(2, 2, 102);
            break;
        case 1:
            s.scriptLooksLike(2, 2, 102, "Salam 3");
            break;
        case 2:
            s.scriptLooksLike(2, 2, 103);
            break;
        case 3:
            s.scriptLooksLike(2, 3, 102, "Salam 2");
            break;
        case 4:
            // Once TOP is refused there is nothing to compare, so no LIST is scripted after it.
            s.server.cClient("TOP 2 0\r\n").cServer("-ERR no such message\r\n");
            break;
        case 5:
            s.server.cClient("TOP 2 0\r\n").cServer("+OK\r\n" + header(2) + ".\r\n");
            s.server.cClient("LIST 2\r\n").cServer("-ERR no such message\r\n");
            break;
        }
        // The row has no id, so the finder goes by header and size and sends no UIDL.
        const std::optional<int> number = wait(s.finder.find(row(2)));
        QCOMPARE(number.value_or(0), found);
        QVERIFY(s.pop.IsConnected());  // a refusal only means "gone"
        QCOMPARE(s.server.finish(), QString());
    }

    void brokenConnectionIsAFailureNotGone()
    {
        Session s;
        // The connection ends instead of answering TOP. Reporting that as "gone" would pass off a
        // network failure as a deleted message.
        s.server.cClient("TOP 2 0\r\n").close();
        bool failed = false;
        try {
            wait(s.finder.find(row(2)));
        } catch (const MailError& e) {
            failed = true;
            QCOMPARE(e.text(), QStringLiteral("Connection closed."));
        }
        // Without the flag the test would also pass if find() returned normally and the catch
        // block never ran.
        QVERIFY(failed);
        QCOMPARE(s.server.finish(), QString());
    }

    void withMessageActsOnlyWhenFound_data()
    {
        QTest::addColumn<QList<QByteArray>>("onServer");
        QTest::addColumn<int>("actedOn");  // 0: not run
        QTest::newRow("found at its new number") << QList<QByteArray>{"u0", "u1", "u2"} << 3;
        QTest::newRow("gone") << QList<QByteArray>{"u1"} << 0;
    }

    void withMessageActsOnlyWhenFound()
    {
        QFETCH(QList<QByteArray>, onServer);
        QFETCH(int, actedOn);
        Session s;
        s.server.cClient("UIDL\r\n").cServer(uidl(onServer));
        int seen = 0;
        // The callback is a coroutine that uses `seen` through its capture. Both the lambda and
        // the variable outlive it, because wait() returns only when the coroutine has finished.
        const bool found = wait(s.finder.withMessage(row(2, "u2"), [&seen](int number) -> QCoro::Task<> {
            seen = number;
            co_return;
        }));
        QCOMPARE(found, actedOn != 0);
        QCOMPARE(seen, actedOn);
        QCOMPARE(s.server.finish(), QString());
    }

    void deleteAllFindsEveryRowFirst_data()
    {
        QTest::addColumn<QList<QByteArray>>("onServer");
        QTest::addColumn<QList<int>>("deleted");  // empty: nothing deleted, a row is gone
        // Rows: u1, u2, u4 listed earlier; the server now holds what onServer says.
        QTest::newRow("all there") << QList<QByteArray>{"u1", "u2", "u3", "u4"} << QList<int>{1, 2, 4};
        // A message u0 has come in front, so the three rows now sit at 2, 3 and 4, and those are
        // the numbers to delete.
        QTest::newRow("renumbered") << QList<QByteArray>{"u0", "u1", "u2", "u4"} << QList<int>{2, 3, 4};
        // u4 is missing although u1 and u2 are there. Deleting as it goes would already have
        // removed those two, so no DELE may be sent at all.
        QTest::newRow("last row gone") << QList<QByteArray>{"u1", "u2", "u3"} << QList<int>{};
        QTest::newRow("first row gone") << QList<QByteArray>{"u2", "u4"} << QList<int>{};
    }

    void deleteAllFindsEveryRowFirst()
    {
        QFETCH(QList<QByteArray>, onServer);
        QFETCH(QList<int>, deleted);
        Session s;
        // One listing answers for every row; a "DELE" the script does not expect fails it.
        s.server.cClient("UIDL\r\n").cServer(uidl(onServer));
        for (const int n : deleted)
            s.server.cClient("DELE " + QByteArray::number(n) + "\r\n").cServer("+OK\r\n");
        // The outcome is all or nothing: true when the expected deletions were made, false when
        // one row was missing and none was tried.
        const bool done = wait(s.finder.deleteAll({row(1, "u1"), row(2, "u2"), row(4, "u4")}));
        QCOMPARE(done, !deleted.isEmpty());
        QCOMPARE(s.server.finish(), QString());
    }

    void deleteAllWithoutUids()
    {
        Session s;
        // Rows 1 and 2 still look as listed, then nothing is deleted when row 3 does not.
        s.scriptLooksLike(1, 1, 101);
        s.scriptLooksLike(2, 2, 102);
        s.scriptLooksLike(3, 3, 103, "Another message");
        // All three lookups are scripted and no DELE, so the mismatch in the last row must be
        // found before the first deletion.
        QVERIFY(!wait(s.finder.deleteAll({row(1), row(2), row(3)})));
        QCOMPARE(s.server.finish(), QString());

        Session t;
        t.scriptLooksLike(1, 1, 101);
        t.scriptLooksLike(2, 2, 102);
        // Both DELE commands come after both lookups, so the numbers checked are still the ones
        // used.
        t.server.cClient("DELE 1\r\n").cServer("+OK\r\n").cClient("DELE 2\r\n").cServer("+OK\r\n");
        QVERIFY(wait(t.finder.deleteAll({row(1), row(2)})));
        QCOMPARE(t.server.finish(), QString());
    }

    void deleteAllStopsAtARefusedDele()
    {
        Session s;
        s.server.cClient("UIDL\r\n").cServer(uidl({"u1", "u2", "u4"}));
        // u4 would be number 3, but no third DELE is scripted: the refusal of the second must end
        // the run.
        s.server.cClient("DELE 1\r\n").cServer("+OK\r\n").cClient("DELE 2\r\n").cServer("-ERR locked\r\n");
        QString error;
        try {
            wait(s.finder.deleteAll({row(1, "u1"), row(2, "u2"), row(4, "u4")}));
        } catch (const MailError& e) {
            error = e.text();
        }
        // The exception carries the server's words without "-ERR". An empty string here would mean
        // that nothing was thrown.
        QCOMPARE(error, QStringLiteral("locked"));
        QCOMPARE(s.server.finish(), QString());
    }
};

QTEST_GUILESS_MAIN(TestMessageFinder)
#include "tst_MessageFinder.moc"
