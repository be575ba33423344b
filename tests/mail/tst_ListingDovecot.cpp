#include "mail/ListingCache.h"
#include "mail/MailError.h"
#include "mail/Pop3Client.h"
#include "mail/Timeouts.h"
#include "support/Conversation.h"
#include "support/DovecotFixture.h"
#include "support/RecordingProxy.h"

#include <QRegularExpression>
#include <QTest>

using namespace zarvo::mail;
using zarvo::test::DovecotAccount;
using zarvo::test::DovecotFixture;
using zarvo::test::failureOf;
using zarvo::test::RecordingProxy;
using zarvo::test::wait;

namespace {

const QStringList Mailbox{"01-plain.eml", "02-mime-two-attachments.eml", "03-uuencoded.eml", "04-encoded-subject.eml"};

// How the mailbox changes between the first listing and the second.
enum class Change { Nothing, NewAtEnd, DeleteMiddle, ReplaceLast, CutFirst, OtherAccount };

}  // namespace

Q_DECLARE_METATYPE(Change)

// The listing cache against the real Dovecot, through a relay that records what the client
// asks: the repeat listing must ask "TOP n 0" of exactly the messages it has not seen, and show
// what a listing without any cache shows.
class TestListingDovecot : public QObject {
    Q_OBJECT

    DovecotAccount accounts_[2];

    // A new session through the relay, in clear so the relay reads the commands.
    void aimThrough(Pop3Client& pop, const RecordingProxy& proxy, int which)
    {
        const DovecotAccount& a = accounts_[which];
        zarvo::test::aim(pop, QStringLiteral("127.0.0.1"), proxy.port(), a.login, a.password);
    }

    // Sign-in, STAT, the listing through the cache (or without one), QUIT; the "TOP"s it asked.
    QList<int> listOnce(RecordingProxy& proxy, int which, ListingCache* cache, QList<HeaderRow>& rows)
    {
        const qsizetype start = proxy.fromClient().size();
        Pop3Client pop;
        aimThrough(pop, proxy, which);
        wait(pop.Connect());
        const int count = cache ? wait(cache->count(pop)) : wait(pop.MessageCount());
        rows.clear();
        auto collect = [&rows](const HeaderRow& r) { rows.append(r); };
        if (cache)
            wait(cache->list(pop, count, collect));
        else
            wait(pop.FetchHeaders(1, count, collect));
        wait(pop.Disconnect());
        return topsIn(proxy.fromClient().mid(start));
    }

    static QList<int> topsIn(const QByteArray& commands)
    {
        QList<int> tops;
        static const QRegularExpression top(QStringLiteral("^TOP (\\d+) 0\\r$"), QRegularExpression::MultilineOption);
        for (auto it = top.globalMatch(QString::fromLatin1(commands)); it.hasNext();)
            tops.append(it.next().captured(1).toInt());
        return tops;
    }

    // "DELE n" and "QUIT": the server removes it and numbers the rest anew.
    void deleteMessage(int n)
    {
        Pop3Client pop;
        const DovecotAccount& a = accounts_[0];
        zarvo::test::aim(pop, a.host, a.port, a.login, a.password);
        pop.setTls({TlsMode::StartTls, a.caFile});
        wait(pop.Connect());
        wait(pop.DeleteMessage(n));
        wait(pop.Disconnect());
    }

private slots:
    void initTestCase()
    {
        for (int which : {0, 1}) {
            accounts_[which] = DovecotFixture::account(which);
            QVERIFY2(accounts_[which].port != 0, "the dovecot fixture is not running");
        }
        timeouts() =
            Timeouts{std::chrono::milliseconds(10000), std::chrono::milliseconds(20000), std::chrono::milliseconds(20000)};
    }

    void init()
    {
        for (int which : {0, 1}) {
            QVERIFY(DovecotFixture::clearMailbox(which));
            QVERIFY(DovecotFixture::seedMailbox(Mailbox, which));
        }
    }

    void repeatListing_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("uidl");        // whether the server's UIDL reaches the client
        QTest::addColumn<QList<int>>("tops");  // asked in the second listing
        const QList<int> all{1, 2, 3, 4};
        QTest::newRow("nothing new") << Change::Nothing << true << QList<int>();
        QTest::newRow("one new at the end") << Change::NewAtEnd << true << QList<int>{5};
        QTest::newRow("one deleted in the middle") << Change::DeleteMiddle << true << QList<int>();
        QTest::newRow("replaced under the same number") << Change::ReplaceLast << true << QList<int>{4};
        QTest::newRow("server without UIDL") << Change::Nothing << false << all;
        QTest::newRow("server without UIDL, one new") << Change::NewAtEnd << false << QList<int>{1, 2, 3, 4, 5};
        QTest::newRow("first listing cut halfway") << Change::CutFirst << true << all;
        QTest::newRow("another account on the same server") << Change::OtherAccount << true << all;
    }

    void repeatListing()
    {
        QFETCH(Change, change);
        QFETCH(bool, uidl);
        QFETCH(QList<int>, tops);
        RecordingProxy proxy(accounts_[0].host, accounts_[0].port);
        // Kept in clear so the relay can read the commands; without UIDL the server seems to
        // have none.
        proxy.tamper("STLS", "XXXX");
        if (!uidl)
            proxy.tamper("UIDL", "XXXX");

        ListingCache cache;
        QList<HeaderRow> rows;
        if (change == Change::CutFirst) {
            // The listing fails at its third row (as a broken connection would).
            Pop3Client pop;
            aimThrough(pop, proxy, 0);
            wait(pop.Connect());
            const int count = wait(pop.MessageCount());
            QCOMPARE(failureOf(cache.list(pop, count,
                                          [&rows](const HeaderRow& r) {
                                              if (rows.size() == 2)
                                                  throw MailError(QStringLiteral("cut"));
                                              rows.append(r);
                                          })),
                     QStringLiteral("cut"));
            wait(pop.Disconnect());
            QCOMPARE(rows.size(), 2);
            QCOMPARE(cache.size(), 0);
        } else {
            QCOMPARE(listOnce(proxy, 0, &cache, rows), QList<int>({1, 2, 3, 4}));
            QCOMPARE(cache.size(), uidl ? 4 : 0);
        }

        int which = 0;
        switch (change) {
        case Change::Nothing:
        case Change::CutFirst:
            break;
        case Change::NewAtEnd:
            QVERIFY(DovecotFixture::seedMailbox({"02-mime-two-attachments.eml"}));
            break;
        case Change::DeleteMiddle:
            deleteMessage(2);
            break;
        case Change::ReplaceLast:
            deleteMessage(4);
            QVERIFY(DovecotFixture::seedMailbox({"01-plain.eml"}));
            break;
        case Change::OtherAccount:
            which = 1;
            break;
        }

        QCOMPARE(listOnce(proxy, which, &cache, rows), tops);
        QList<HeaderRow> full;
        listOnce(proxy, which, nullptr, full);
        QCOMPARE(rows.size(), full.size());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows.at(i).number, full.at(i).number);
            QCOMPARE(rows.at(i).uid, full.at(i).uid);
            QCOMPARE(rows.at(i).from, full.at(i).from);
            QCOMPARE(rows.at(i).subject, full.at(i).subject);
            QCOMPARE(rows.at(i).date, full.at(i).date);
            QCOMPARE(rows.at(i).size, full.at(i).size);
        }
        if (uidl) {
            // A third listing with nothing new asks for no header at all.
            QCOMPARE(listOnce(proxy, which, &cache, rows), QList<int>());
            QCOMPARE(rows.size(), full.size());
        }
    }
};

QTEST_GUILESS_MAIN(TestListingDovecot)
#include "tst_ListingDovecot.moc"
