#include "mail/ListingCache.h"
#include "mail/MailError.h"
#include "mail/Pop3Client.h"
#include "support/Account.h"
#include "support/Conversation.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace zarvo::mail;
using zarvo::test::failureOf;
using zarvo::test::ScriptedServer;
using zarvo::test::wait;

namespace {

using zarvo::test::account::Password;
const QByteArray UserA = zarvo::test::account::User;
const QByteArray UserB = "vali+zarvo.example";

enum class Server { Pipelining, InStep, NoUidl };

QByteArray capaOf(Server kind)
{
    switch (kind) {
    case Server::Pipelining:
        return "+OK\r\nTOP\r\nUIDL\r\nUSER\r\nPIPELINING\r\n.\r\n";
    case Server::InStep:
        return "+OK\r\nTOP\r\nUIDL\r\nUSER\r\n.\r\n";
    case Server::NoUidl:
        return "+OK\r\nTOP\r\nUSER\r\nPIPELINING\r\n.\r\n";
    }
    return {};
}

struct Mail {
    QByteArray uid;
    qint64 size = 0;
};

// "a b:5 c": messages 1..3 with ids a, b, c; a size after the colon, else one made of the id.
QList<Mail> mailbox(const QByteArray& spec)
{
    QList<Mail> box;
    for (const QByteArray& word : spec.split(' ')) {
        if (word.isEmpty())
            continue;
        const QList<QByteArray> parts = word.split(':');
        box.append(
            Mail{parts.at(0), parts.size() > 1 ? parts.at(1).toLongLong() : 1000 + 10 * parts.at(0).size() + parts.at(0).at(0)});
    }
    return box;
}

QString subjectOf(const QByteArray& uid) { return QStringLiteral("Salam %1 ə").arg(QString::fromLatin1(uid)); }

QByteArray headerOf(const QByteArray& uid)
{
    return "From: Sender <s-" + uid + "@zarvo.example>\r\nSubject: =?UTF-8?B?" + subjectOf(uid).toUtf8().toBase64()
           + "?=\r\nDate: Thu, 05 Mar 2009 14:07:09 +0000\r\n\r\n";
}

QByteArray num(qsizetype n) { return QByteArray::number(n); }

// One session of a client that has never seen the server: sign-in, STAT, the listing and QUIT.
// tops: the messages the listing asks "TOP n 0" and "LIST n" of after "UIDL" (a repeat listing),
// or nullopt for a full listing ("TOP n 0" and "LIST n" of every message). With cutAfter, a
// pipelining server answers that many "TOP"s of the listing and closes the connection. A repeat
// listing over a pipelining server asks "UIDL" with the "STAT" (where the rows it knows are none,
// as after an emptied mailbox, the "STAT" goes alone: withCount false), and, the count read, the
// headers of the messages past the `known` of its last complete listing, before the ids come.
void scriptSession(ScriptedServer& s, Server kind, const QByteArray& user, const QList<Mail>& box, std::optional<QList<int>> tops,
                   int cutAfter = -1, std::optional<bool> withCount = std::nullopt, int known = -1)
{
    const bool pipelined = kind != Server::InStep;
    const bool ahead = pipelined && tops.has_value() && withCount.value_or(true);
    const QByteArray stat = "+OK " + num(box.size()) + " 99\r\n";
    // Without PIPELINING every command waits for the answer before it.
    auto client = [&s, pipelined](const QByteArray& bytes) -> ScriptedServer& {
        return pipelined ? s.cClient(bytes) : s.cClientAlone(bytes);
    };
    s.cServer("+OK ready\r\n");
    client("CAPA\r\n").cServer(capaOf(kind));
    // Nothing of the transaction state goes before the server has accepted PASS.
    if (pipelined)
        s.cClientAlone("USER " + user + "\r\nPASS " + Password + "\r\n").cServer("+OK\r\n+OK\r\n");
    else
        client("USER " + user + "\r\n").cServer("+OK\r\n");
    if (!pipelined)
        client("PASS " + Password + "\r\n").cServer("+OK\r\n");
    QByteArray uidl = "+OK\r\n";
    for (qsizetype i = 0; i < box.size(); ++i) {
        uidl += num(i + 1) + " " + box.at(i).uid + "\r\n";
    }
    uidl += ".\r\n";
    auto top = [&](int n) { return "+OK\r\n" + headerOf(box.at(n - 1).uid) + ".\r\n"; };
    auto size = [&](int n) { return "+OK " + num(n) + " " + num(box.at(n - 1).size) + "\r\n"; };
    QList<int> askedAhead;
    int answered = 0;  // "TOP"s answered, for cutAfter
    auto answer = [&](int n) { return cutAfter < 0 || ++answered <= cutAfter ? top(n) + size(n) : QByteArray(); };
    if (ahead) {
        // The count alone comes first: the new mail's headers are asked before the ids have come.
        s.cClient("STAT\r\nUIDL\r\n").cServer(stat);
        QByteArray commands, replies = uidl;
        for (int n = known + 1; known >= 0 && n <= box.size(); ++n) {
            askedAhead.append(n);
            commands += "TOP " + num(n) + " 0\r\nLIST " + num(n) + "\r\n";
            replies += answer(n);
        }
        if (!commands.isEmpty())
            s.cClient(commands);
        s.cServer(replies);
    } else {
        client("STAT\r\n").cServer(stat);
    }
    const bool ids = kind != Server::NoUidl;

    if (!box.isEmpty() && !tops) {
        QByteArray commands = ids ? "UIDL\r\n" : "", replies = ids ? uidl : "";
        if (!pipelined && ids) {
            client(commands).cServer(replies);
            commands.clear();
            replies.clear();
        }
        for (int n = 1; n <= box.size(); ++n) {
            if (pipelined) {
                commands += "TOP " + num(n) + " 0\r\nLIST " + num(n) + "\r\n";
                if (cutAfter < 0 || n <= cutAfter)
                    replies += top(n) + size(n);
            } else {
                client("TOP " + num(n) + " 0\r\n").cServer(top(n));
                client("LIST " + num(n) + "\r\n").cServer(size(n));
            }
        }
        if (pipelined)
            s.cClient(commands).cServer(replies);
    } else if (!box.isEmpty()) {
        if (!ahead)
            client("UIDL\r\n").cServer(uidl);
        QByteArray commands, replies;
        for (int n : *tops) {
            if (askedAhead.contains(n))
                continue;
            if (pipelined) {
                commands += "TOP " + num(n) + " 0\r\nLIST " + num(n) + "\r\n";
                replies += answer(n);
            } else {
                client("TOP " + num(n) + " 0\r\n").cServer(top(n));
                client("LIST " + num(n) + "\r\n").cServer(size(n));
            }
        }
        if (!commands.isEmpty())
            s.cClient(commands).cServer(replies);
    }
    if (cutAfter >= 0)
        s.close();
    else if (pipelined)
        s.cClient("QUIT\r\n").expectClosed();
    else
        client("QUIT\r\n").cServer("+OK\r\n").expectClosed();
}

struct Listing {
    QList<HeaderRow> rows;
    ListingCache::Result result;
};

// One reader listing over a new session, as F2 does: sign-in, STAT (the cache's own, as the
// reader asks it), the rows, QUIT.
Listing listOnce(ListingCache& cache, quint16 port, const QByteArray& user)
{
    Pop3Client pop;
    zarvo::test::aim(pop, QStringLiteral("127.0.0.1"), port, user, Password);
    wait(pop.Connect());
    const int count = wait(cache.count(pop));
    Listing listing;
    listing.result = wait(cache.list(pop, count, [&listing](const HeaderRow& row) { listing.rows.append(row); }));
    wait(pop.Disconnect());
    return listing;
}

// What a full listing of the mailbox shows.
void compareRows(const QList<HeaderRow>& rows, const QList<Mail>& box, bool ids)
{
    QCOMPARE(rows.size(), box.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const HeaderRow& row = rows.at(i);
        QCOMPARE(row.number, int(i + 1));
        QCOMPARE(row.uid, ids ? box.at(i).uid : QByteArray());
        QCOMPARE(row.from, QStringLiteral("s-%1@zarvo.example").arg(QString::fromLatin1(box.at(i).uid)));
        QCOMPARE(row.subject, subjectOf(box.at(i).uid));
        QCOMPARE(row.date, QDateTime(QDate(2009, 3, 5), QTime(14, 7, 9), Qt::UTC).toLocalTime());
        QCOMPARE(row.size, box.at(i).size);
    }
}

// A pipelining POP3 server that answers whatever it is asked of a mailbox of count messages
// (ids "id-n", the headers of headerOf), however the commands are batched: for a big mailbox,
// where a written script would have to know how the client groups its commands.
struct AnsweringServer : QObject {
    int count;
    int tops = 0;  // "TOP n 0" asked over all sessions
    QTcpServer listener;
    QByteArray pending;
    QString problem;

    explicit AnsweringServer(int count) : count(count)
    {
        listener.listen(QHostAddress::LocalHost);
        connect(&listener, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = listener.nextPendingConnection();
            pending.clear();
            socket->write("+OK ready\r\n");
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }

    quint16 port() const { return listener.serverPort(); }
    QByteArray uid(int n) const { return "id-" + QByteArray::number(n); }
    qint64 size(int n) const { return 2000 + n; }

    void answer(QTcpSocket* socket)
    {
        pending += socket->readAll();
        QByteArray out;
        qsizetype at = 0, nl;
        while ((nl = pending.indexOf("\r\n", at)) >= 0) {
            const QList<QByteArray> w = pending.mid(at, nl - at).split(' ');
            at = nl + 2;
            const int n = w.value(1).toInt();
            if (w[0] == "CAPA")
                out += capaOf(Server::Pipelining);
            else if (w[0] == "USER" || w[0] == "PASS")
                out += "+OK\r\n";
            else if (w[0] == "STAT")
                out += "+OK " + num(count) + " 0\r\n";
            else if ((w[0] == "UIDL" || w[0] == "LIST") && w.size() == 1) {
                out += "+OK\r\n";
                for (int m = 1; m <= count; ++m)
                    out += num(m) + " " + (w[0] == "UIDL" ? uid(m) : num(size(m))) + "\r\n";
                out += ".\r\n";
            } else if (w[0] == "LIST")
                out += "+OK " + num(n) + " " + num(size(n)) + "\r\n";
            else if (w[0] == "TOP") {
                ++tops;
                out += "+OK\r\n" + headerOf(uid(n)) + ".\r\n";
            } else if (w[0] == "QUIT") {
                out += "+OK\r\n";
                socket->disconnectFromHost();
            } else if (problem.isEmpty())
                problem = QStringLiteral("unexpected command %1").arg(QString::fromLatin1(w[0]));
        }
        pending.remove(0, at);
        socket->write(out);
    }
};

}  // namespace

Q_DECLARE_METATYPE(Server)

class TestListingCache : public QObject {
    Q_OBJECT

private slots:
    void repeatListing_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QList<int>>("tops");  // asked in the repeat listing; ignored without UIDL

        struct Case {
            const char* name;
            QByteArray before, after;
            QList<int> tops;
        };
        const QList<Case> cases{
            {"nothing new", "a b c", "a b c", {}},
            {"one new at the end", "a b c", "a b c d", {4}},
            {"one deleted in the middle", "a b c", "a c", {}},
            {"replaced under the same number", "a b c", "a b x", {3}},
            {"deleted and new", "a b c d", "a c d e f", {4, 5}},
            // A message keeps its content for as long as it has its id: its size is not asked again.
            {"same id, another size", "a b c", "a b:5 c", {}},
            {"an id twice", "a b c", "a b b", {2, 3}},
            {"all new", "a b", "x y", {1, 2}},
            // Asked ahead as new mail (past the last count), known after all: read and dropped.
            {"new one first", "a b", "c a b", {1}},
            {"emptied", "a b", "", {}},
        };
        for (const Case& c : cases) {
            QTest::addRow("pipelined, %s", c.name) << Server::Pipelining << c.before << c.after << c.tops;
            QTest::addRow("in step, %s", c.name) << Server::InStep << c.before << c.after << c.tops;
        }
        QTest::newRow("no UIDL, nothing new") << Server::NoUidl << QByteArray("a b c") << QByteArray("a b c") << QList<int>();
        QTest::newRow("no UIDL, one new") << Server::NoUidl << QByteArray("a b") << QByteArray("a b c") << QList<int>();
    }

    // The second listing asks the server only for the headers it has not seen, and shows exactly
    // what a full listing shows; a third, with nothing new, asks for none.
    void repeatListing()
    {
        QFETCH(Server, server);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QList<int>, tops);
        const bool ids = server != Server::NoUidl;
        const QList<Mail> first = mailbox(before), second = mailbox(after);
        // An id given twice is never kept, whatever it showed: the third listing asks again.
        QHash<QByteArray, int> seen;
        for (const Mail& m : second)
            ++seen[m.uid];
        QList<int> again;
        for (qsizetype i = 0; i < second.size(); ++i) {
            if (seen.value(second.at(i).uid) > 1)
                again.append(int(i + 1));
        }
        // A message listed before shows the size it was listed with.
        QList<Mail> shown = second;
        for (Mail& m : shown) {
            for (const Mail& f : first) {
                if (ids && f.uid == m.uid && seen.value(m.uid) == 1)
                    m.size = f.size;
            }
        }
        ScriptedServer s;
        scriptSession(s, server, UserA, first, std::nullopt);
        scriptSession(s, server, UserA, second, ids ? std::optional(tops) : std::nullopt, -1, std::nullopt, int(first.size()));
        scriptSession(s, server, UserA, second, ids ? std::optional(again) : std::nullopt, -1, !second.isEmpty(),
                      int(second.size()));

        ListingCache cache;
        const Listing one = listOnce(cache, s.port(), UserA);
        compareRows(one.rows, first, ids);
        QCOMPARE(one.result.fetched, int(first.size()));
        const Listing two = listOnce(cache, s.port(), UserA);
        compareRows(two.rows, shown, ids);
        QCOMPARE(two.result.rows, int(second.size()));
        // Over a pipelining server the messages past the last count are asked for as the count comes.
        QSet<int> asked(tops.cbegin(), tops.cend());
        for (int n = int(first.size()) + 1; server == Server::Pipelining && n <= second.size(); ++n)
            asked.insert(n);
        QCOMPARE(two.result.fetched, ids ? int(asked.size()) : int(second.size()));
        const Listing three = listOnce(cache, s.port(), UserA);
        compareRows(three.rows, ids ? shown : second, ids);
        QCOMPARE(three.result.fetched, ids ? int(again.size()) : int(second.size()));
        // What is kept is the last listing, and only that.
        QCOMPARE(cache.size(), ids ? std::count(seen.cbegin(), seen.cend(), 1) : 0);
        QCOMPARE(s.finish(), QString());
    }

    void cutListing_data()
    {
        QTest::addColumn<QByteArray>("before");  // a listing that went well first; empty for none
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QList<int>>("cutTops");  // what the cut listing asked for; empty: in full
        QTest::addColumn<int>("answered");        // "TOP"s answered before the cut
        QTest::addColumn<QList<int>>("tops");     // what the listing after the cut asks for; empty: in full
        QTest::newRow("first listing cut") << QByteArray() << QByteArray("a b c d") << QList<int>() << 2 << QList<int>();
        QTest::newRow("first listing cut at once") << QByteArray() << QByteArray("a b c d") << QList<int>() << 0 << QList<int>();
        QTest::newRow("repeat listing cut") << QByteArray("a b") << QByteArray("a b c d") << QList<int>{3, 4} << 1
                                            << QList<int>{3, 4};
    }

    // A listing cut halfway shows the rows it got and keeps none of them: the next one asks
    // again for everything the last complete listing did not see.
    void cutListing()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QList<int>, cutTops);
        QFETCH(int, answered);
        QFETCH(QList<int>, tops);
        const QList<Mail> box = mailbox(after);
        auto orFull = [](const QList<int>& l) { return l.isEmpty() ? std::nullopt : std::optional(l); };
        // The cut listing leaves the count of the one before it to ask past.
        const int known = before.isEmpty() ? -1 : int(mailbox(before).size());
        ScriptedServer s;
        if (!before.isEmpty())
            scriptSession(s, Server::Pipelining, UserA, mailbox(before), std::nullopt);
        scriptSession(s, Server::Pipelining, UserA, box, orFull(cutTops), answered, std::nullopt, known);
        scriptSession(s, Server::Pipelining, UserA, box, orFull(tops), -1, std::nullopt, known);

        ListingCache cache;
        if (!before.isEmpty())
            listOnce(cache, s.port(), UserA);
        const qsizetype kept = cache.size();
        {
            Pop3Client pop;
            zarvo::test::aim(pop, QStringLiteral("127.0.0.1"), s.port(), UserA, Password);
            wait(pop.Connect());
            const int count = wait(cache.count(pop));
            QList<HeaderRow> rows;
            QCOMPARE(failureOf(cache.list(pop, count, [&rows](const HeaderRow& r) { rows.append(r); })),
                     QStringLiteral("Connection closed."));
            // The rows up to the cut were shown: those from memory and those answered.
            const qsizetype shown = cutTops.isEmpty() ? answered : cutTops.first() - 1 + answered;
            compareRows(rows, box.first(shown), true);
            QCOMPARE(cache.size(), kept);
        }
        const Listing next = listOnce(cache, s.port(), UserA);
        compareRows(next.rows, box, true);
        QCOMPARE(next.result.fetched, tops.isEmpty() ? int(box.size()) : int(tops.size()));
        QCOMPARE(s.finish(), QString());
    }

    // Another account on the same server shares nothing, even where its ids are the same ones;
    // and the first account's rows are gone after it.
    void otherAccount()
    {
        const QList<Mail> box = mailbox("a b c");
        ScriptedServer s;
        scriptSession(s, Server::Pipelining, UserA, box, std::nullopt);
        scriptSession(s, Server::Pipelining, UserB, box, std::nullopt);
        scriptSession(s, Server::Pipelining, UserB, box, QList<int>{});
        scriptSession(s, Server::Pipelining, UserA, box, std::nullopt);

        ListingCache cache;
        QCOMPARE(listOnce(cache, s.port(), UserA).result.fetched, 3);
        QCOMPARE(listOnce(cache, s.port(), UserB).result.fetched, 3);
        const Listing again = listOnce(cache, s.port(), UserB);
        compareRows(again.rows, box, true);
        QCOMPARE(again.result.fetched, 0);
        QCOMPARE(listOnce(cache, s.port(), UserA).result.fetched, 3);
        QCOMPARE(s.finish(), QString());
    }

    // A row over the bound is not kept: it is fetched again at every listing, the others are not.
    void rowOverTheBound()
    {
        const QByteArray longId(ListingCache::MaxRowTextBytes, 'x');
        const QList<Mail> box = mailbox("a " + longId + " c");
        ScriptedServer s;
        scriptSession(s, Server::Pipelining, UserA, box, std::nullopt);
        scriptSession(s, Server::Pipelining, UserA, box, QList<int>{2});
        ListingCache cache;
        listOnce(cache, s.port(), UserA);
        QCOMPARE(cache.size(), 2);
        const Listing again = listOnce(cache, s.port(), UserA);
        compareRows(again.rows, box, true);
        QCOMPARE(again.result.fetched, 1);
        QCOMPARE(s.finish(), QString());
    }

    void boundKeepsTheNewest_data()
    {
        QTest::addColumn<qsizetype>("maxRows");
        QTest::addColumn<qsizetype>("maxTextBytes");
        QTest::addColumn<QList<int>>("tops");  // what the repeat listing asks for again
        // A row of this mailbox: its one-byte id and two bytes a character of sender and subject.
        const qsizetype row = 1 + 2 * (QStringLiteral("s-a@zarvo.example").size() + subjectOf("a").size());
        QTest::newRow("rows over the bound") << qsizetype(3) << ListingCache::MaxTextBytes << QList<int>{1, 2};
        QTest::newRow("text over the bound") << ListingCache::MaxRows << 2 * row << QList<int>{1, 2, 3};
        QTest::newRow("both within") << qsizetype(5) << 5 * row << QList<int>{};
    }

    // A mailbox over the bounds keeps its newest rows: the repeat listing asks again for the
    // oldest only, and shows the same rows.
    void boundKeepsTheNewest()
    {
        QFETCH(qsizetype, maxRows);
        QFETCH(qsizetype, maxTextBytes);
        QFETCH(QList<int>, tops);
        const QList<Mail> box = mailbox("a b c d e");
        ScriptedServer s;
        scriptSession(s, Server::Pipelining, UserA, box, std::nullopt);
        scriptSession(s, Server::Pipelining, UserA, box, tops);
        ListingCache cache(maxRows, maxTextBytes);
        listOnce(cache, s.port(), UserA);
        QCOMPARE(cache.size(), box.size() - tops.size());
        const Listing again = listOnce(cache, s.port(), UserA);
        compareRows(again.rows, box, true);
        QCOMPARE(again.result.fetched, int(tops.size()));
        QCOMPARE(s.finish(), QString());
    }

    // A mailbox of 50,000 messages is kept whole: a repeat listing fetches no header, and one
    // message more is the one header it fetches.
    void bigMailboxKeptWhole()
    {
        AnsweringServer server(50000);
        ListingCache cache;
        const Listing first = listOnce(cache, server.port(), UserA);
        QCOMPARE(first.rows.size(), 50000);
        QCOMPARE(server.tops, 50000);
        QCOMPARE(cache.size(), 50000);
        const Listing again = listOnce(cache, server.port(), UserA);
        QCOMPARE(again.result.fetched, 0);
        QCOMPARE(server.tops, 50000);
        server.count = 50001;
        const Listing more = listOnce(cache, server.port(), UserA);
        QCOMPARE(more.result.fetched, 1);
        QCOMPARE(server.tops, 50001);
        QCOMPARE(more.rows.size(), 50001);
        for (int n : {1, 25000, 50000, 50001}) {
            const HeaderRow& row = more.rows.at(n - 1);
            QCOMPARE(row.number, n);
            QCOMPARE(row.uid, server.uid(n));
            QCOMPARE(row.subject, subjectOf(server.uid(n)));
            QCOMPARE(row.size, server.size(n));
        }
        QCOMPARE(server.problem, QString());
    }

    // Forgotten while a repeat listing runs (a sign-out): the listing hands over nothing more and
    // keeps nothing, and reads its answers to the end.
    void clearedWhileListing()
    {
        const QList<Mail> before = mailbox("a b c"), after = mailbox("a b c d");
        ScriptedServer s;
        scriptSession(s, Server::Pipelining, UserA, before, std::nullopt);
        scriptSession(s, Server::Pipelining, UserA, after, QList<int>{4}, -1, std::nullopt, 3);
        ListingCache cache;
        listOnce(cache, s.port(), UserA);
        QCOMPARE(cache.size(), 3);
        Pop3Client pop;
        zarvo::test::aim(pop, QStringLiteral("127.0.0.1"), s.port(), UserA, Password);
        wait(pop.Connect());
        const int count = wait(cache.count(pop));
        QList<HeaderRow> rows;
        wait(cache.list(pop, count, [&](const HeaderRow& row) {
            rows.append(row);
            cache.clear();
        }));
        wait(pop.Disconnect());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).uid, QByteArray("a"));
        QCOMPARE(cache.size(), 0);
        QCOMPARE(s.finish(), QString());
    }

    // Sign-out, exit and a change of account forget every row.
    void clearForgets()
    {
        const QList<Mail> box = mailbox("a b");
        ScriptedServer s;
        scriptSession(s, Server::Pipelining, UserA, box, std::nullopt);
        scriptSession(s, Server::Pipelining, UserA, box, std::nullopt);
        ListingCache cache;
        listOnce(cache, s.port(), UserA);
        QCOMPARE(cache.size(), 2);
        cache.clear();
        QCOMPARE(cache.size(), 0);
        QCOMPARE(listOnce(cache, s.port(), UserA).result.fetched, 2);
        QCOMPARE(s.finish(), QString());
    }
};

QTEST_GUILESS_MAIN(TestListingCache)
#include "tst_ListingCache.moc"
