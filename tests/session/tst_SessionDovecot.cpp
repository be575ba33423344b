// The mail session against the real Dovecot, without a window: the sign-in counts and
// saves, the reader's deletions take effect once the watch's tick says goodbye, rows keep
// reaching their own message across reconnections, and a repeat listing comes from memory.

#include "mail/MailMessage.h"
#include "mail/Timeouts.h"
#include "portal/Endpoints.h"
#include "session/Account.h"
#include "session/MailSession.h"
#include "support/Coro.h"
#include "support/DovecotFixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

Q_DECLARE_METATYPE(zarvo::mail::HeaderRow)

using namespace zarvo;
using session::MailSession;
using test::DovecotFixture;

namespace {

// The second account: the windows' tests and this one take turns on it (RESOURCE_LOCK).
constexpr int Which = 1;

QString dataFile(const QString& name) { return QStringLiteral(ZARVO_TEST_DATA_DIR "/reader/") + name; }

}  // namespace

class SessionDovecotTest : public QObject {
    Q_OBJECT

private:
    test::DovecotAccount dovecot_;
    portal::Endpoints saved_;
    QTemporaryDir dir_;
    std::unique_ptr<session::Account> account_;
    std::unique_ptr<MailSession> session_;
    QList<mail::HeaderRow> rows_;

    std::filesystem::path settings() const { return dir_.filePath(QStringLiteral("Zarvo.ini")).toStdString(); }

    bool seed(const QStringList& names) { return DovecotFixture::seedReaderMailbox(names, Which); }

    QStringList onServer() const { return DovecotFixture::messageIds(dovecot_.maildir); }

    static QStringList ids(std::initializer_list<const char*> names) { return DovecotFixture::readerMessageIds(names); }

    QStringList subjects() const
    {
        QStringList out;
        for (const mail::HeaderRow& r : rows_)
            out << r.subject;
        return out;
    }

    // The reader's opening: rows_ holds what it listed.
    void list() { QVERIFY(test::wait(session_->reconnectAndList())); }

private slots:
    void initTestCase()
    {
        dovecot_ = DovecotFixture::account(Which);
        QVERIFY2(dovecot_.port != 0, "the dovecot fixture is not running");
        saved_ = portal::endpoints();
        mail::timeouts() =
            mail::Timeouts{std::chrono::milliseconds(10000), std::chrono::milliseconds(20000), std::chrono::milliseconds(20000)};
    }

    void init()
    {
        portal::Endpoints e = saved_;
        e.mailDomain = QString::fromUtf8(dovecot_.domain);
        e.mailHost = dovecot_.host;
        e.pop3Port = dovecot_.port;
        e.pop3Tls = QStringLiteral("starttls");
        e.caFile = dovecot_.caFile;
        portal::setEndpointsForTesting(e);
        account_ = std::make_unique<session::Account>(
            session::Account::typed(QString::fromUtf8(dovecot_.user), dovecot_.password, true));
        session_ = std::make_unique<MailSession>(*account_);
        rows_.clear();
        connect(session_.get(), &MailSession::listingStarted, this, [this] { rows_.clear(); });
        connect(session_.get(), &MailSession::rowListed, this, [this](const mail::HeaderRow& row) { rows_ << row; });
    }

    void cleanup()
    {
        if (session_)
            test::wait(session_->end());
        session_.reset();
        account_.reset();
        portal::setEndpointsForTesting(saved_);
    }

    void signInCountsAndSaves()
    {
        QVERIFY(seed({"row-1.eml", "row-2.eml", "row-3.eml"}));
        QCOMPARE(test::wait(session_->signIn(settings(), [] {})), std::optional<int>(3));
        QVERIFY(session_->client().IsEncrypted());
        const session::Account saved = session::Account::read(settings());
        QCOMPARE(saved.userName, QString::fromUtf8(dovecot_.user));
        QCOMPARE(saved.password, dovecot_.password);
        QCOMPARE(saved.address, QString::fromUtf8(dovecot_.user + "@" + dovecot_.domain));
        QVERIFY(saved.remembered);
    }

    // Deleted over the reader's connection, a message stays on the server until the watch's
    // tick ends that connection; the rows left keep reaching their own messages, whose numbers
    // the server has changed meanwhile.
    void deletionsGoWithTheTicksGoodbye()
    {
        QVERIFY(seed({"row-1.eml", "row-2.eml", "row-3.eml", "row-4.eml"}));
        QCOMPARE(test::wait(session_->signIn(settings(), [] {})), std::optional<int>(4));
        QSignalSpy counts(session_.get(), &MailSession::countChanged);
        list();
        QCOMPARE(subjects(), (QStringList{"Setir 1", "Setir 2", "Setir 3", "Setir 4"}));

        QVERIFY(test::wait(session_->deleteOne(rows_.at(1))).found);
        QCOMPARE(counts.last().at(0).toInt(), 3);
        QCOMPARE(onServer(), ids({"row-1", "row-2", "row-3", "row-4"}));
        QList<int> shown;
        test::wait(session_->tick([&](int waiting) { shown << waiting; }));
        QCOMPARE(shown, QList<int>{3});
        QCOMPARE(onServer(), ids({"row-1", "row-3", "row-4"}));

        // The third row's message is number 2 now.
        mail::MailMessage message;
        QVERIFY(test::wait(session_->open(rows_.at(2), message, {}, {})).found);
        QCOMPARE(message.Subject(), QStringLiteral("Setir 3"));
        QCOMPARE(message.ReadableText().trimmed(), QStringLiteral("Bu 3-ci mektubdur."));

        // Delete all: exactly the rows given, not the message that came later.
        QVERIFY(DovecotFixture::seedMailbox({dataFile(QStringLiteral("row-5.eml"))}, Which));
        test::wait(session_->tick([](int) {}));
        const QList<mail::HeaderRow> left{rows_.at(0), rows_.at(2), rows_.at(3)};
        QCOMPARE(test::wait(session_->deleteAll(left)).outcome, MailSession::DeleteAll::Deleted);
        QCOMPARE(counts.last().at(0).toInt(), 0);
        test::wait(session_->end());
        QVERIFY(!session_->client().IsConnected());
        QCOMPARE(onServer(), ids({"row-5"}));
    }

    // A row whose message another client took away: nothing is done to any other message, and
    // the mailbox is listed again.
    void rowWhoseMessageIsGone()
    {
        QVERIFY(seed({"row-1.eml", "row-2.eml", "row-3.eml"}));
        QCOMPARE(test::wait(session_->signIn(settings(), [] {})), std::optional<int>(3));
        list();
        const mail::HeaderRow second = rows_.at(1);
        {
            mail::Pop3Client other;
            other.setSettings(account_->pop3Server());
            test::wait(session_->end());
            test::wait(other.Connect());
            test::wait(other.DeleteMessage(2));
            test::wait(other.Disconnect());
        }
        test::wait(session_->tick([](int) {}));
        QSignalSpy gone(session_.get(), &MailSession::messageGone);
        const MailSession::Reached reached = test::wait(session_->deleteOne(second));
        QVERIFY(!reached.found);
        QVERIFY(!reached.refreshFailure);
        QCOMPARE(gone.size(), 1);
        QCOMPARE(subjects(), (QStringList{"Setir 1", "Setir 3"}));
        test::wait(session_->end());
        QCOMPARE(onServer(), ids({"row-1", "row-3"}));
    }

    // A repeat listing takes the rows it has seen from memory; the end of the session forgets them.
    void repeatListingComesFromMemory()
    {
        QVERIFY(seed({"list-1.eml", "list-2.eml", "list-3.eml"}));
        QCOMPARE(test::wait(session_->signIn(settings(), [] {})), std::optional<int>(3));
        list();
        QCOMPARE(session_->listings().size(), 3);
        const QList<mail::HeaderRow> first = rows_;
        list();
        QCOMPARE(rows_.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(rows_.at(i).uid, first.at(i).uid);
            QCOMPARE(rows_.at(i).subject, first.at(i).subject);
            QCOMPARE(rows_.at(i).size, first.at(i).size);
        }
        test::wait(session_->end());
        QCOMPARE(session_->listings().size(), 0);
    }
};

QTEST_GUILESS_MAIN(SessionDovecotTest)
#include "tst_SessionDovecot.moc"
