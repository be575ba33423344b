/*
 * Runs a POP3 client against a live Dovecot server and compares what it reports with the message
 * files that were put in the mailbox. Before each test init() empties the mailbox, seeds the same
 * four messages and logs in over TLS; cleanup() ends the session if the test left one open. The
 * tests share one client and one account, so a test that needs other mail or another password
 * first disconnects, then makes the change and connects again.
 */
#include "mail/MailError.h"
#include "mail/MailMessage.h"
#include "mail/Pop3Client.h"
#include "mail/Timeouts.h"
#include "support/Conversation.h"
#include "support/DovecotFixture.h"
#include "support/Files.h"
#include "support/Messages.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace zarvo::mail;
using zarvo::test::contentOf;
using zarvo::test::DovecotAccount;
using zarvo::test::DovecotFixture;
using zarvo::test::failureOf;
using zarvo::test::wait;

namespace {

// The order fixes the message numbers: entry i becomes message i + 1, so message 3 is
// "03-uuencoded.eml". The tests hard-code these numbers and the count of four.
const QStringList Mailbox{"01-plain.eml", "02-mime-two-attachments.eml", "03-uuencoded.eml", "04-encoded-subject.eml"};

QString dataFile(const QString& name) { return QStringLiteral(ZARVO_TEST_DATA_DIR "/mailbox/") + name; }

// Finds the first attachment with exactly this file name, or gives null if there is none. The
// pointer leads into the message's own parts, so use it only while that message lives and isn't
// loaded again.
const MessagePart* attachment(const MailMessage& m, const QString& name)
{
    for (const MessagePart& p : m.Parts())
        if (p.kind == MessagePart::Kind::Attachment && p.fileName == name)
            return &p;
    return nullptr;
}

}  // namespace

class TestPop3Dovecot : public QObject {
    Q_OBJECT

    DovecotAccount account_;
    Pop3Client pop_;

    // TLS must be set before Connect(), since the login takes place within it.
    // wrongPasswordRefused() also relies on aim() putting the right password back.
    void connectAs(const QByteArray& login, const QByteArray& password)
    {
        zarvo::test::aim(pop_, account_.host, account_.port, login, password);
        // Every case here runs over STLS: a server that stopped offering it fails them all.
        pop_.setTls({TlsMode::Required, account_.caFile});
        wait(pop_.Connect());
    }

private slots:
    void initTestCase()
    {
        account_ = DovecotFixture::account();
        // Port 0 stands for no running server. A failed check here makes QTest skip the test
        // functions, so they don't run into time-outs one by one.
        QVERIFY2(account_.port != 0, "the dovecot fixture is not running");
        timeouts() =
            Timeouts{std::chrono::milliseconds(10000), std::chrono::milliseconds(20000), std::chrono::milliseconds(20000)};
    }

    void init()
    {
        QVERIFY(DovecotFixture::clearMailbox());
        // Seeding comes before the login because a POP3 session works on the messages present when
        // it began; mail added later would get no number in it.
        QVERIFY(DovecotFixture::seedMailbox(Mailbox));
        connectAs(account_.login, account_.password);
    }

    void cleanup()
    {
        if (pop_.IsConnected())
            wait(pop_.Disconnect());
    }

    void loginWithPlusInName()
    {
        // Guards the test itself: with a login that has no plus sign, the rest would pass without
        // showing anything about such names.
        QVERIFY(account_.login.contains('+'));
        QVERIFY(pop_.IsConnected());
        QVERIFY(pop_.HasUidl());
        QVERIFY(pop_.HasPipelining());
        QCOMPARE(wait(pop_.MessageCount()), 4);
    }

    void headersAndSizes()
    {
        MailMessage m;
        wait(pop_.FetchHeader(1, m));
        QCOMPARE(m.From(), QStringLiteral("aynur@zarvo.example"));
        QCOMPARE(m.Subject(), QStringLiteral("Sabah gorusek"));
        // The header time is 14:07:09 UTC. QDateTime compares points in time, so the result
        // doesn't depend on the machine's time zone.
        QCOMPARE(m.Date(), QDateTime(QDate(2009, 3, 5), QTime(14, 7, 9), Qt::UTC).toLocalTime());
        QVERIFY(m.Body().isEmpty());
        QVERIFY(m.Parts().isEmpty());

        wait(pop_.FetchHeader(4, m));
        QCOMPARE(m.From(), QStringLiteral("gunel@zarvo.example"));
        QCOMPARE(m.Subject(), QStringLiteral("Təbriklər! Şənbə günü görüşək"));

        // Numbers start at 1 and the list at 0, hence n - 1. The server's size must equal the
        // file's byte count, so line ends in the data files matter.
        for (int n = 1; n <= Mailbox.size(); ++n)
            QCOMPARE(wait(pop_.MessageSize(n)), QFileInfo(dataFile(Mailbox.at(n - 1))).size());
    }

    void listingMatchesSingleCalls()
    {
        QList<HeaderRow> rows;
        wait(pop_.FetchHeaders(1, 4, [&rows](const HeaderRow& r) { rows.append(r); }));
        QCOMPARE(rows.size(), 4);
        const QList<UidEntry> uids = wait(pop_.UidList());
        QCOMPARE(uids.size(), 4);
        QSet<QByteArray> distinct;
        for (int i = 0; i < 4; ++i) {
            const HeaderRow& row = rows.at(i);
            QCOMPARE(row.number, i + 1);
            QVERIFY(!row.uid.isEmpty());
            QCOMPARE(row.uid, uids.at(i).uid);
            QCOMPARE(row.uid, wait(pop_.Uid(i + 1)));
            distinct.insert(row.uid);
            QCOMPARE(row.size, QFileInfo(dataFile(Mailbox.at(i))).size());
            MailMessage m;
            wait(pop_.FetchHeader(i + 1, m));
            QCOMPARE(row.from, m.From());
            QCOMPARE(row.subject, m.Subject());
            QCOMPARE(row.date, m.Date());
        }
        // A repeated id would collapse in the set and leave fewer than four.
        QCOMPARE(distinct.size(), 4);
        QCOMPARE(rows.at(3).subject, QStringLiteral("Təbriklər! Şənbə günü görüşək"));
        QCOMPARE(rows.at(1).from, QStringLiteral("rauf@zarvo.example"));
    }

    void openPlainMessage()
    {
        MailMessage m;
        QVERIFY(wait(pop_.FetchMessage(1, m)));
        QCOMPARE(m.Subject(), QStringLiteral("Sabah gorusek"));
        const QStringList body = m.Body();
        QVERIFY2(body.contains(QStringLiteral("sabah saat 10-da gorusek.")), qPrintable(body.join('|')));
        // Lines that begin with a dot survive the dot-stuffing both ways.
        QVERIFY2(body.contains(QStringLiteral(".")), qPrintable(body.join('|')));
        // On the wire this line has three dots and the client takes one away. The lone "." travels
        // as "..", since a single dot would end the reply.
        QVERIFY2(body.contains(QStringLiteral("..iki noqte ile baslayan setir")), qPrintable(body.join('|')));
    }

    void openMimeWithTwoAttachments()
    {
        MailMessage m;
        QVERIFY(wait(pop_.FetchMessage(2, m)));
        QCOMPARE(m.Subject(), QStringLiteral("Iki fayl"));
        int texts = 0;
        for (const MessagePart& p : m.Parts())
            if (p.kind == MessagePart::Kind::Text) {
                ++texts;
                QVERIFY(p.lines.contains(QStringLiteral("Fayllar əlavədədir.")));
            }
        QCOMPARE(texts, 1);
        const MessagePart* txt = attachment(m, QStringLiteral("hesabat.txt"));
        const MessagePart* bin = attachment(m, QStringLiteral("data.bin"));
        QVERIFY(txt && bin);
        QCOMPARE(contentOf(txt->contentPath), contentOf(dataFile(QStringLiteral("attachments/hesabat.txt"))));
        QCOMPARE(contentOf(bin->contentPath), contentOf(dataFile(QStringLiteral("attachments/data.bin"))));
        QCOMPARE(bin->contentType, QStringLiteral("application/octet-stream"));
    }

    void openUuencodedMessage()
    {
        MailMessage m;
        QVERIFY(wait(pop_.FetchMessage(3, m)));
        QVERIFY(m.Body().contains(QStringLiteral("Fayl asagidadir.")));
        // The uuencoded block sits inside the body text, yet it must come out as an attachment,
        // named by its begin line.
        const MessagePart* file = attachment(m, QStringLiteral("qeyd.txt"));
        QVERIFY(file);
        QCOMPARE(contentOf(file->contentPath), contentOf(dataFile(QStringLiteral("attachments/qeyd.txt"))));
    }

    void openLargeMessage()
    {
        // Several megabytes arrive in many reads and go through the temporary file.
        QTemporaryDir dir;
        QByteArray content;
        // The numbers vary, so a lost or swapped piece changes the content: i = 0 gives "0" and a
        // line feed, i = 1 gives "7919 ", i = 13 gives 2944 and a line feed. The loop ends with
        // the first item that reaches 3 MiB.
        for (qint64 i = 0; content.size() < 3 * 1024 * 1024; ++i)
            content += QByteArray::number(i * 7919 % 100003) + (i % 13 ? ' ' : '\n');
        const QByteArray raw =
            zarvo::test::messageWithFile("From: big@zarvo.example\r\nSubject: Big\r\n", "big one", "big.dat", content);
        const QString path = dir.filePath(QStringLiteral("big.eml"));
        QVERIFY(zarvo::test::writeFile(path, raw));
        // The open session wouldn't list new mail, so it's ended before seeding. The four messages
        // from init() stay, which makes this one number 5.
        wait(pop_.Disconnect());
        QVERIFY(DovecotFixture::seedMailbox({path}));
        connectAs(account_.login, account_.password);
        QCOMPARE(wait(pop_.MessageSize(5)), qint64(raw.size()));
        MailMessage m;
        QVERIFY(wait(pop_.FetchMessage(5, m)));
        const MessagePart* big = attachment(m, QStringLiteral("big.dat"));
        QVERIFY(big);
        QVERIFY(contentOf(big->contentPath) == content);
    }

    void missingMessage()
    {
        MailMessage m;
        QVERIFY(wait(pop_.FetchMessage(1, m)));
        // A missing message is a plain false from FetchMessage(), but a failure with a text from
        // MessageSize(). Neither ends the connection.
        QVERIFY(!wait(pop_.FetchMessage(99, m)));
        QCOMPARE(m.Subject(), QStringLiteral("Sabah gorusek"));  // unchanged
        QCOMPARE(failureOf(pop_.MessageSize(99)), QStringLiteral("There's no message 99."));
        QVERIFY(pop_.IsConnected());
    }

    void deleteThenQuitRemoves()
    {
        wait(pop_.DeleteMessage(1));
        wait(pop_.DeleteMessage(3));
        QCOMPARE(wait(pop_.MessageCount()), 2);
        MailMessage m;
        wait(pop_.FetchHeader(2, m));  // numbers stay until the connection ends
        QCOMPARE(m.Subject(), QStringLiteral("Iki fayl"));
        wait(pop_.Disconnect());
        QVERIFY(!pop_.IsConnected());
        // The new session renumbers what is left: old 2 becomes 1 and old 4 becomes 2.
        connectAs(account_.login, account_.password);
        QCOMPARE(wait(pop_.MessageCount()), 2);
        wait(pop_.FetchHeader(1, m));
        QCOMPARE(m.Subject(), QStringLiteral("Iki fayl"));
        wait(pop_.FetchHeader(2, m));
        QCOMPARE(m.From(), QStringLiteral("gunel@zarvo.example"));
    }

    // Last: a refused login makes Dovecot slow down the next logins from this address.
    void wrongPasswordRefused()
    {
        wait(pop_.Disconnect());
        pop_.setPassword("yanlis-parol-123");
        const QString failure = failureOf(pop_.Connect());
        QCOMPARE(failure, QStringLiteral("[AUTH] Authentication failed."));
        QVERIFY(!failure.contains(QStringLiteral("yanlis")));
        QVERIFY(!pop_.IsConnected());
        connectAs(account_.login, account_.password);
        QVERIFY(pop_.IsConnected());
    }
};

// QTest runs the slots in the order of declaration, which keeps wrongPasswordRefused() last.
QTEST_GUILESS_MAIN(TestPop3Dovecot)
#include "tst_Pop3Dovecot.moc"
