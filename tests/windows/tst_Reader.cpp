// The mail reader against the real Dovecot server: listing, opening, saving attachments,
// deleting one or all, the close question, and rows that keep reaching their own message
// across deletions and reconnections. The session's rules below the reader (LOGIN-DELAY,
// rows of a server without UIDL) are tested without a window in tests/session.

#include "desktop/AppPaths.h"
#include "desktop/ErrorReport.h"
#include "desktop/FileDialogs.h"
#include "desktop/Shell.h"
#include "desktop/TrayIcon.h"
#include "mail/Pop3Client.h"
#include "mail/TempFiles.h"
#include "mail/Timeouts.h"
#include "portal/Endpoints.h"
#include "session/MailSession.h"
#include "support/Coro.h"
#include "support/DovecotFixture.h"
#include "support/Files.h"
#include "support/Messages.h"
#include "support/RecordingProxy.h"
#include "support/ScriptedServer.h"
#include "support/WindowTest.h"
#include "windows/Forms.h"
#include "windows/MainWindow.h"
#include "windows/ReaderWindow.h"
#include "windows/RowTexts.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

using namespace zarvo;
using test::DovecotFixture;
using windows::MainWindow;
using windows::ReaderWindow;

namespace {

// The second account: tst_SignIn and this test take turns on it (RESOURCE_LOCK).
constexpr int Account = 1;
// Upper bound in milliseconds for the waits on a busy reader. The QTRY macros return as soon as
// their condition holds, so a quick run pays nothing for the size of the number; a hung operation
// fails here instead of blocking the run.
constexpr int NetTimeout = 20000;

// ZARVO_TEST_DATA_DIR has to be a string literal macro: it is joined to "/reader/" at compile
// time, before the name is appended unchanged.
QString dataFile(const QString& name) { return QStringLiteral(ZARVO_TEST_DATA_DIR "/reader/") + name; }

// Holds the client's lock across both steps, so that other users of the lock cannot slip in
// between the old session and the new one. The client is passed as a bare pointer and must outlive
// the coroutine; the callers ensure this by running it to its end with test::wait.
QCoro::Task<> reconnect(mail::Pop3Client* pop)
{
    // What a new-mail tick does to the shared client.
    auto lock = co_await pop->lock().acquire();
    // Deletions take effect on the server when a session ends, so this step settles them and the
    // Connect after it sees a renumbered mailbox. With messages 1 to 5 and number 2 deleted, the
    // next session counts 1 to 4.
    co_await pop->Disconnect();
    co_await pop->Connect();
}

// A scripted server's sign-in in lock-step, without UIDL.
void scriptedLogin(test::ScriptedServer& server)
{
    // USER is the sole capability announced. The client therefore sends neither UIDL nor several
    // commands in one write, and the script can pair each command with its answer. The lone dot
    // ends the multi-line CAPA reply; without it the client would go on reading.
    server.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer("+OK\r\nUSER\r\n.\r\n");
    // Login and password must match what startAgainst() gives the client, since the script expects
    // these exact bytes.
    server.cClient("USER ali+zarvo.example\r\n").cServer("+OK\r\n").cClient("PASS gizli\r\n").cServer("+OK\r\n");
}

// "TOP n 0" and "LIST n" of message n, subject "Sn", 60 bytes.
void scriptedHeader(test::ScriptedServer& server, int n)
{
    // The empty line closes the header, and "TOP n 0" asks for no body lines, so this is the whole
    // text of the reply. For message 1 the subject is S1, which is what the tests look for in the
    // rows.
    const QByteArray text = "From: a@zarvo.example\r\nSubject: S" + QByteArray::number(n) + "\r\n\r\n";
    server.cClient("TOP " + QByteArray::number(n) + " 0\r\n").cServer("+OK\r\n" + text + ".\r\n");
    // The size is a fixed figure rather than the length of the text above. The STAT replies in the
    // tests are built on it: 180 for three messages, 120 for two. Change it here and those totals
    // no longer add up.
    server.cClient("LIST " + QByteArray::number(n) + "\r\n").cServer("+OK " + QByteArray::number(n) + " 60\r\n");
}

// Ends the session under the same lock as reconnect(). Tests run it before they look at the
// mailbox on the server, because a deletion made through the reader shows there once the
// connection has ended.
QCoro::Task<> quit(mail::Pop3Client* pop)
{
    auto lock = co_await pop->lock().acquire();
    co_await pop->Disconnect();
}

}  // namespace

// Drives the real reader window against a mail server. A test fills the mailbox, builds the forms
// with start(), points the shared client at a server, triggers "Getmail" and then works the
// widgets by mouse and key. Operations run asynchronously: reader()->busy() turns true when one
// starts and false when it is done, and the helpers wait on that flag before the results are read.
// What the server really holds is checked through onServer(), usually after quit().
class ReaderTest : public test::WindowTest {
    Q_OBJECT

private:
    // Filled once in initTestCase() and then read by the tests: address, credentials, CA file and
    // the mail folder on disk.
    test::DovecotAccount account_;
    // Addresses the program asked the shell to open. The opener set in init() appends here, so no
    // browser starts during the run.
    QStringList opened_;

    // Reads forms_, so it may be used once start() has built the forms. control() and the helpers
    // based on it inherit that condition.
    ReaderWindow* reader() const { return forms_->reader; }

    // Finds a child of the reader by type and object name. The names are looked up at run time, so
    // renaming a control in the window breaks these tests without a compile error. T may also be a
    // non-widget such as QAction or QMenu.
    template <typename T = QWidget>
    T* control(const char* name) const
    {
        return test::child<T>(reader(), name);
    }
    QTreeView* list() const { return control<QTreeView>("mesajbox"); }
    int rows() const { return list()->model()->rowCount(); }
    QString cell(int row, int column) const { return list()->model()->index(row, column).data().toString(); }
    // Collects a row's cells in column order: sender, subject, date, size. A test can then compare
    // the whole row with one list.
    QStringList rowTexts(int row) const
    {
        QStringList texts;
        for (int c = 0; c < list()->model()->columnCount(); ++c)
            texts << cell(row, c);
        return texts;
    }
    // Moves the current row without a click, so no message is opened; opensMessage() relies on
    // this difference. Use clickRow() when the message itself is wanted.
    void setCurrentRow(int row) const { list()->setCurrentIndex(list()->model()->index(row, 0)); }
    // Gives -1 when the list has no current row, because an invalid index reports that as its row.
    int currentRow() const { return list()->currentIndex().row(); }
    QTreeWidget* files() const { return control<QTreeWidget>("TntListView1"); }
    QString memo() const { return control<QPlainTextEdit>("TntMemo1")->toPlainText(); }
    QString status() const { return control<QLabel>("TntLabel5")->text(); }

    // Sets the mailbox to the named messages; an empty list leaves it empty, as emptyMailbox()
    // needs. DovecotFixture::seedMailbox, used directly in some tests, adds to what is already
    // there instead.
    bool seed(const QStringList& names) { return DovecotFixture::seedReaderMailbox(names, Account); }

    // Looks into the mail folder on disk rather than asking over POP3. A message marked for
    // deletion is therefore still counted while the session that marked it is open.
    QStringList onServer() const { return DovecotFixture::messageIds(account_.maildir); }

    // Takes names without the ".eml" that seed() wants: "list-1" here, "list-1.eml" there. The
    // result is compared directly with onServer().
    static QStringList ids(std::initializer_list<const char*> names) { return DovecotFixture::readerMessageIds(names); }

    // Builds the forms and gives the shared client the Dovecot account, without connecting.
    // Settings a test wants to differ must be changed after this call and before open(), which is
    // when they are used. "Getmail" is enabled by hand because no sign-in runs through the main
    // window here.
    void start()
    {
        WindowTest::start();
        pop()->setHost(account_.host);
        pop()->setPort(account_.port);
        // The fixture's own CA file goes with the TLS mode, as the server's certificate has to be
        // checked against it. startAgainst() leaves this setting as it is.
        pop()->setTls({mail::TlsMode::StartTls, account_.caFile});
        pop()->setUsername(account_.login);
        pop()->setPassword(account_.password);
        // What the login does for the reader.
        main()->findChild<QAction*>(QStringLiteral("Getmail"))->setEnabled(true);
    }

    // The reader against a scripted server that signs in ali / gizli (scriptedLogin).
    void startAgainst(const test::ScriptedServer& server)
    {
        // Must come first: start() fills in the Dovecot account, and the lines below replace its
        // host, port, login and password. In the other order the client would end up talking to
        // Dovecot.
        start();
        pop()->setHost(QStringLiteral("127.0.0.1"));
        pop()->setPort(server.port());
        pop()->setUsername("ali+zarvo.example");
        pop()->setPassword("gizli");
    }

    // Triggers the listing and waits for it to end, whether well or badly. It does not check that
    // the window appeared, because failedConnectShowsNoReader() and refusedCertificateIsReported()
    // use it for openings that must show none.
    void open()
    {
        main()->findChild<QAction*>(QStringLiteral("Getmail"))->trigger();
        // The flag has to be set by the time trigger() returns. Were it set later, the wait below
        // would succeed at once and the test would read an unfinished list. A failed QVERIFY
        // returns from this helper alone; the calling test goes on and is marked as failed.
        QVERIFY(reader()->busy());
        QTRY_VERIFY_WITH_TIMEOUT(!reader()->busy(), NetTimeout);
    }

    // The usual beginning of a test: fill the mailbox, build the forms, list. The mailbox comes
    // first so that the session opened by open() already contains the messages.
    void startAndOpen(const QStringList& mailbox)
    {
        QVERIFY(seed(mailbox));
        start();
        open();
        QVERIFY(reader()->isVisible());
        reader()->activateWindow();
        // Key presses and focus checks need an active window. Without this wait, keyOnList() could
        // time out waiting for focus on a slow desktop.
        QVERIFY(QTest::qWaitForWindowActive(reader()));
    }

    // Clicks a row as a user would, which opens its message. With wait set to false it returns
    // while the message is still being fetched, which clickWhileBusyIsIgnored() needs.
    void clickRow(int row, bool wait = true)
    {
        const QModelIndex index = list()->model()->index(row, 0);
        QVERIFY(index.isValid());
        // The row is brought into view first, since the rectangle of a row scrolled out of sight
        // lies outside the viewport and the click would miss it. The click goes to the viewport
        // because that is the widget of an item view that receives mouse events.
        list()->scrollTo(index);
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualRect(index).center());
        if (wait)
            QTRY_VERIFY_WITH_TIMEOUT(!reader()->busy(), NetTimeout);
    }

    // Sends a key to the given target, which may be the file list as well as the message list.
    // Focus is confirmed before the key is sent. If the key starts nothing, the reader is not busy
    // and the last wait ends at once.
    void keyOnList(QWidget* target, Qt::Key key, Qt::KeyboardModifiers mods)
    {
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        QTest::keyClick(target, key, mods);
        QTRY_VERIFY_WITH_TIMEOUT(!reader()->busy(), NetTimeout);
    }

    QStringList fileNames() const { return test::columnTexts(files()); }
    // Column 1 is the subject. The subjects in the test messages are distinct within a mailbox, so
    // this list also tells which rows are left and in what order.
    QStringList rowSubjects() const { return test::columnTexts(list(), 1); }

private slots:
    void initTestCase()
    {
        // Local time for the date column: Baku had summer time in 2009.
        qputenv("TZ", "Asia/Baku");
        // Port 0 stands for a fixture that is not running. A failure in initTestCase() makes Qt
        // Test skip the test functions, so the cause is told once instead of as a row of timeouts.
        account_ = DovecotFixture::account(Account);
        QVERIFY2(account_.port != 0, "the dovecot fixture is not running");
        // timeouts() gives a reference, so this replaces the values for the whole process, for all
        // tests in this program. The numbers are milliseconds, and none is longer than NetTimeout.
        mail::timeouts() =
            mail::Timeouts{std::chrono::milliseconds(10000), std::chrono::milliseconds(20000), std::chrono::milliseconds(20000)};
    }

    void init()
    {
        // Comes first, as the steps and tests that follow use app_, the program's folder for this
        // case.
        QVERIFY(makeFolder());
        // A finished listing puts this icon in the tray. Without the file an error is reported,
        // which would upset tests that count reports; missingTrayIconAfterListing() removes it on
        // purpose.
        QVERIFY(app_->copyAsset(QStringLiteral("pics/icon1.ico")));
        desktop::FileDialogs::resetForTesting();
        // Fixes the separators so that the expected dates do not depend on the regional settings
        // of the machine running the tests.
        windows::setDateSeparatorsForTesting(QStringLiteral("/"), QStringLiteral(":"));
        opened_.clear();
        desktop::setShellOpenerForTesting([this](const QString& url) { opened_ << url; });
    }

    void cleanup()
    {
        // forms_ is null if a test failed before start(), hence the check before pop(). A session
        // still open is ended here, while the client exists, so that it does not hold the mailbox
        // when the next test seeds it.
        if (forms_ && pop()->IsConnected())
            test::wait(quit(pop()));
        endCase();
        // The opener captures this object, so it is taken out again here, and the separators are
        // given back after it.
        desktop::setShellOpenerForTesting({});
        windows::setDateSeparatorsForTesting({}, {});
    }

    // Checks the window as built, before a listing has touched it: titles, sizes, texts, shortcuts
    // and the starting state of the status panel. No mail server is contacted, so the mailbox is
    // not seeded.
    void controlsAndMenus()
    {
        start();
        ReaderWindow* r = reader();
        QCOMPARE(r->windowTitle(), QStringLiteral("Mektub qebul et"));
        QCOMPARE(r->size(), QSize(612, 571));
        QVERIFY(!r->isVisible());

        QTreeView* box = list();
        QCOMPARE(box->model()->columnCount(), 4);
        QCOMPARE(box->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Kimdən"));
        QCOMPARE(box->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Başlıq"));
        QCOMPARE(box->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Tarix"));
        QCOMPARE(box->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Ölçü"));
        QCOMPARE(box->columnWidth(1), 175);
        QCOMPARE(box->columnWidth(2), 148);
        // At least as stated, and wide enough for a ten-digit size with the cell's margins.
        QVERIFY(box->columnWidth(3) >= 70);
        // The font decides the width needed, so the minimum is measured rather than fixed. The
        // sample is a ten-digit number, and 12 pixels are added for the margins.
        QVERIFY(box->columnWidth(3) >= box->fontMetrics().horizontalAdvance(QStringLiteral("5739636512")) + 12);
        // The status panel's longest text, the delete question, shows whole.
        auto* status = test::child<QLabel>(r, "TntLabel5");
        QVERIFY(status->width() >= status->fontMetrics().horizontalAdvance(QStringLiteral("Məktub(lar) Serverdən Silinsin?")));
        QCOMPARE(box->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(box->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(files()->headerItem()->text(0), QStringLiteral("Gələn fayl"));
        QCOMPARE(files()->selectionMode(), QAbstractItemView::ExtendedSelection);

        QWidget* panel = control("TntPanel4");
        QCOMPARE(panel->parentWidget(), control("TntPanel2"));
        // The geometry is relative to TntPanel2, checked as the parent just above; under another
        // parent the same numbers would mean another place on the screen.
        QCOMPARE(panel->geometry(), QRect(201, 76, 217, 113));
        // isHidden() tells whether the panel itself was hidden. isVisible() would prove nothing
        // here, as it is false for the children of a window that is not shown yet.
        QVERIFY(panel->isHidden());
        QCOMPARE(control<QPushButton>("OK")->text(), QStringLiteral("OK"));
        QCOMPARE(control<QPushButton>("yes")->text(), QStringLiteral("Hə"));
        QCOMPARE(control<QPushButton>("no")->text(), QStringLiteral("Yox"));
        QVERIFY(control("yes")->isHidden());
        QVERIFY(control("no")->isHidden());
        QCOMPARE(control<QProgressBar>("ProgressBar1")->value(), 0);
        QCOMPARE(control<QLabel>("TntLabel1")->text(), QStringLiteral("Kimdən :"));
        QCOMPARE(control<QLabel>("TntLabel2")->text(), QStringLiteral("Başlıq   :"));
        QVERIFY(control<QPlainTextEdit>("TntMemo1")->isReadOnly());

        const auto item = [this](const char* name) { return control<QAction>(name); };
        QCOMPARE(item("Mtubusil1")->text(), QStringLiteral("Mətubu sil"));
        QCOMPARE(item("Mtubusil1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
        QCOMPARE(item("Hamsnsil1")->text(), QStringLiteral("Hamısını sil"));
        QCOMPARE(item("Hamsnsil1")->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
        QCOMPARE(item("Hamsnyaddasayaz1")->text(), QStringLiteral("Yaddaşda saxla"));
        QCOMPARE(item("Hamsnyaddasayaz1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments. The single-action list below needs none.
        QCOMPARE(control<QMenu>("TntPopupMenu2")->actions(), (QList<QAction*>{item("Mtubusil1"), item("Hamsnsil1")}));
        QCOMPARE(control<QMenu>("TntPopupMenu1")->actions(), QList<QAction*>{item("Hamsnyaddasayaz1")});

        // The banner goes to the sponsor.
        r->show();
        // The click is sent after the window is on screen, and then the shell opener from init()
        // records one address.
        QVERIFY(QTest::qWaitForWindowExposed(r));
        QWidget* banner = control("Image1");
        QTest::mouseClick(banner, Qt::LeftButton, {}, banner->rect().center());
        QCOMPARE(opened_.size(), 1);
        // The expected address goes through the same shellUrl() conversion before the comparison,
        // so a difference in URL encoding alone cannot fail the test.
        QCOMPARE(opened_.first(), desktop::shellUrl(portal::endpoints().sponsorAddress).toString(QUrl::FullyEncoded));
    }

    void listsThreeMessagesInOrder()
    {
        QVERIFY(seed({"list-1.eml", "list-2.eml", "list-3.eml"}));
        start();
        // Set by hand because no new-mail check runs in this test. The listing must leave the
        // count at 3, which is compared further down.
        main()->setCountLabel(QStringLiteral("3"));
        {
            // A message is waiting: the new-mail icon shows until the reader opens.
            QVERIFY(app_->copyAsset(QStringLiteral("pics/icon2.ico")));
            main()->tray()->SetTrayIconFile(desktop::exePath(QStringLiteral("pics\\icon2.ico")));
        }
        open();
        QVERIFY(reader()->isVisible());
        QCOMPARE(rows(), 3);
        // The sizes stay in plain bytes, even 2048 in the third row, and the dates are shown in
        // Baku time with the separators set in init().
        QCOMPARE(rowTexts(0), (QStringList{"ali@zarvo.example", "Salam, dostum!", "05/03/2009 14:07:09", "323 Byte"}));
        QCOMPARE(rowTexts(1), (QStringList{"leyla@zarvo.example", "Gələn həftə görüş", "31/12/2011 23:59:58", "333 Byte"}));
        // Summer time in June; the display name is not shown.
        QCOMPARE(rowTexts(2), (QStringList{"xeber@zarvo.example", "Hesabat", "01/06/2009 10:00:00", "2048 Byte"}));
        QVERIFY(control("TntPanel4")->isVisible());
        QCOMPARE(status(), QStringLiteral("Məktubar Qəbul Olundu!!!"));
        QCOMPARE(control<QProgressBar>("ProgressBar1")->value(), 100);
        QVERIFY(control("OK")->isVisible());
        // The tray held icon2 before the opening, so finding icon1 here proves that the listing
        // changed it.
        QCOMPARE(main()->tray()->iconFile(), desktop::exePath(QStringLiteral("pics/icon1.ico")));
        QCOMPARE(main()->countLabel(), QStringLiteral("3"));
        QVERIFY(memo().isEmpty());

        // OK only hides the panel.
        QTest::mouseClick(control("OK"), Qt::LeftButton);
        QVERIFY(control("TntPanel4")->isHidden());
        QCOMPARE(rows(), 3);

        // Opening again lists anew over a new connection, from an emptied window.
        clickRow(0);
        // Makes sure a message is really shown before the second opening. Otherwise the empty memo
        // and sender afterwards would prove nothing.
        QVERIFY(!memo().isEmpty());
        open();
        QCOMPARE(rows(), 3);
        QVERIFY(memo().isEmpty());
        QVERIFY(control<QLabel>("Label2")->text().isEmpty());
    }

    // A repeat opening shows what a full listing would, fetching only the header that is new;
    // the rows are forgotten at log-off.
    void repeatOpeningFetchesOnlyNewHeaders()
    {
        QVERIFY(seed({"list-1.eml", "list-2.eml", "list-3.eml"}));
        start();
        // In clear through a relay that keeps what the client asks.
        test::RecordingProxy proxy(account_.host, account_.port);
        // The replacement word has the same length, and the client does not know it as a
        // capability. It therefore stays in clear text; over TLS the relay could not count the
        // commands.
        proxy.tamper("STLS", "XXXX");
        pop()->setHost(QStringLiteral("127.0.0.1"));
        pop()->setPort(proxy.port());
        // Counts the TOP commands sent after a given byte offset. Taking the size of the recorded
        // text just before an opening limits the count to that opening.
        auto topsSince = [&proxy](qsizetype from) { return proxy.fromClient().mid(from).count("TOP "); };

        open();
        QCOMPARE(rows(), 3);
        QCOMPARE(topsSince(0), 3);
        QList<QStringList> first;
        for (int i = 0; i < 3; ++i)
            first << rowTexts(i);
        // One remembered entry for each row listed. The next opening draws on these instead of
        // asking for the headers again.
        QCOMPARE(session().listings().size(), 3);

        // Adds a second copy of list-2 to the three messages, giving four. It is a new message to
        // the server despite its equal text, so exactly one TOP is expected, and row 3 reads the
        // same as row 1.
        QVERIFY(DovecotFixture::seedMailbox({dataFile("list-2.eml")}, Account));
        qsizetype mark = proxy.fromClient().size();
        open();
        QCOMPARE(topsSince(mark), 1);
        QCOMPARE(rows(), 4);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(rowTexts(i), first.at(i));
        QCOMPARE(rowTexts(3), first.at(1));
        QCOMPARE(status(), QStringLiteral("Məktubar Qəbul Olundu!!!"));
        QCOMPARE(control<QProgressBar>("ProgressBar1")->value(), 100);
        // A row from memory still reaches its own message.
        clickRow(2);
        QCOMPARE(control<QLabel>("Label3")->text(), QStringLiteral("Hesabat"));

        // Drops the remembered rows, so the opening below has to fetch four headers again, the
        // ones it had known included. The mark is taken anew for that count.
        main()->commitSession();
        QCOMPARE(session().listings().size(), 0);
        mark = proxy.fromClient().size();
        open();
        QCOMPARE(topsSince(mark), 4);
        QCOMPARE(rows(), 4);
        // Goodbye while the relay is still there.
        test::wait(quit(pop()));
    }

    void emptyMailbox()
    {
        QVERIFY(seed({}));
        start();
        // A stale count that the empty listing must clear. The label ends up empty rather than
        // showing "0".
        main()->setCountLabel(QStringLiteral("2"));
        open();
        QVERIFY(reader()->isVisible());
        QCOMPARE(rows(), 0);
        QCOMPARE(status(), QStringLiteral("0 Məktub Qəbul Olundu."));
        QCOMPARE(control<QProgressBar>("ProgressBar1")->value(), 100);
        QVERIFY(control("OK")->isVisible());
        QVERIFY(main()->countLabel().isEmpty());
        QCOMPARE(main()->tray()->iconFile(), desktop::exePath(QStringLiteral("pics/icon1.ico")));
    }

    void dateSeparators_data()
    {
        QTest::addColumn<QString>("dateSeparator");
        QTest::addColumn<QString>("timeSeparator");
        QTest::addColumn<QString>("shown");
        QTest::newRow("slash") << "/"
                               << ":"
                               << "05/03/2009 14:07:09";
        QTest::newRow("dot") << "."
                             << ":"
                             << "05.03.2009 14:07:09";
        QTest::newRow("dot and dot") << "."
                                     << "."
                                     << "05.03.2009 14.07.09";
    }

    void dateSeparators()
    {
        QFETCH(QString, dateSeparator);
        QFETCH(QString, timeSeparator);
        QFETCH(QString, shown);
        // Overrides the values from init() and has to come before the listing, so that the row is
        // formatted with them. cleanup() resets them.
        windows::setDateSeparatorsForTesting(dateSeparator, timeSeparator);
        startAndOpen({"list-1.eml"});
        QCOMPARE(cell(0, 2), shown);
    }

    void failedConnectShowsNoReader()
    {
        QVERIFY(seed({"list-1.eml"}));
        start();
        // A port on which nothing listens.
        QTcpServer closed;
        // The system picks a free port for a moment and it is released again, so the connection
        // below is refused at once instead of running into a timeout.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        pop()->setPort(port);
        desktop::ErrorCapture capture;
        open();
        QCOMPARE(capture.reports().size(), 1);
        QVERIFY(!reader()->isVisible());
        QVERIFY(!main()->tray()->iconFile().endsWith(QLatin1String("icon1.ico")));
        // The text of the running listing is still there, since neither the finished nor the empty
        // text replaced it. The panel is not seen, as the window stays closed.
        QCOMPARE(status(), QStringLiteral("Məktubar Qəbul Olunur..."));

        // The next opening works.
        pop()->setPort(account_.port);
        // The same forms and client are used again with just the port put right. This shows that a
        // failed opening leaves no state behind that blocks the next.
        open();
        QVERIFY(reader()->isVisible());
        QCOMPARE(rows(), 1);
    }

    // A server that cannot prove it is the mail host: one report that says why, no reader,
    // and the password never sent.
    void refusedCertificateIsReported()
    {
        QVERIFY(seed({"list-1.eml"}));
        start();
        test::ScriptedServer server;
        server.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer("+OK\r\nSTLS\r\nUSER\r\n.\r\n");
        server.cClient("STLS\r\n").cServer("+OK Begin TLS\r\n");
        // The handshake presents the expired certificate, and the script then expects the client
        // to hang up. A USER or PASS sent after it would not match the script, and finish() below
        // would return a text instead of an empty string.
        server.startTls(QStringLiteral(ZARVO_SERVERS_DIR "/tls"), QStringLiteral("expired")).expectClosed();
        pop()->setHost(QStringLiteral("127.0.0.1"));
        pop()->setPort(server.port());
        desktop::ErrorCapture capture;
        open();
        QCOMPARE(server.finish(), QString());
        QCOMPARE(capture.reports().size(), 1);
        const QString report = capture.reports().first();
        // The report must name the host and the reason, here the expired date, so that the user
        // can tell this failure from a lost connection.
        QVERIFY2(report.contains(QStringLiteral("127.0.0.1 serverinin sertifikatı etibarlı deyil")), qPrintable(report));
        QVERIFY2(report.contains(QStringLiteral("sertifikatın vaxtı bitib")), qPrintable(report));
        QVERIFY(!reader()->isVisible());
        QVERIFY(!pop()->IsConnected());
    }

    void missingTrayIconAfterListing()
    {
        // init() has already copied the icon, so it is removed before the forms are built. The
        // listing itself must still succeed: one report, a visible window and both rows.
        QVERIFY(QFile::remove(app_->file(QStringLiteral("pics/icon1.ico"))));
        QVERIFY(seed({"list-1.eml", "list-2.eml"}));
        start();
        desktop::ErrorCapture capture;
        open();
        QCOMPARE(capture.reports().size(), 1);
        QVERIFY(reader()->isVisible());
        QCOMPARE(rows(), 2);
    }

    void opensMessage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("attachments");

        QTest::newRow("plain") << "plain.eml"
                               << "ali@zarvo.example"
                               << "Sade mektub"
                               << "Salam, dostum!\nBu sadə məktubdur." << QStringList();
        QTest::newRow("text and two files") << "two-files.eml"
                                            << "leyla@zarvo.example"
                                            << "Fayllar göndərirəm"
                                            << "İki fayl əlavə etdim.\nBaxarsan." << QStringList{"hesabat.pdf", "şəkil.png"};
        // The two text parts are shown one after the other with an empty line between them.
        QTest::newRow("two text parts") << "two-texts.eml"
                                        << "ali@zarvo.example"
                                        << "Iki hisse"
                                        << "Birinci hissə.\n\nİkinci hissə.\nSon sətir." << QStringList();
        // Of the two alternatives the plain text is expected, once, with no attachment listed for
        // the HTML one.
        QTest::newRow("plain and HTML") << "plain-html.eml"
                                        << "nigar@zarvo.example"
                                        << "Həftəsonu plan"
                                        << "Salam!\nHəftəsonu şəhər kənarda görüşək." << QStringList();
        // The uuencoded block sits inside the text itself. It has to vanish from the memo and
        // appear in the file list under the name it carries.
        QTest::newRow("plain with uuencoded file") << "uuencoded.eml"
                                                   << "leyla@zarvo.example"
                                                   << "Kohne usulla fayl"
                                                   << "Faylı göndərirəm." << QStringList{"qeyd.txt"};
        QTest::newRow("PDF inside the HTML alternative")
            << "inline-pdf.eml"
            << "reshad@zarvo.example"
            << "Hesabat mətnin içində"
            << "Hesabat aşağıdadır:\n\nSağ olun, Rəşad" << QStringList{"hesabat.pdf"};
        QTest::newRow("file name climbing out") << "climbing-name.eml"
                                                << "evil@bad.example"
                                                << "Ad"
                                                << "Look at the file." << QStringList{"x"};
    }

    void opensMessage()
    {
        QFETCH(QString, file);
        QFETCH(QString, from);
        QFETCH(QString, subject);
        QFETCH(QString, text);
        QFETCH(QStringList, attachments);

        // list-1 is put in front so that the message under test is row 1, not the row that is
        // current after the listing. It also serves as the other message opened at the end.
        startAndOpen({"list-1.eml", file});
        // Moving the selection with the keys opens nothing.
        list()->setFocus();
        setCurrentRow(0);
        QTest::keyClick(list(), Qt::Key_Down);
        QCOMPARE(currentRow(), 1);
        QVERIFY(!reader()->busy());
        QVERIFY(memo().isEmpty());

        clickRow(1);
        QCOMPARE(control<QLabel>("Label2")->text(), from);
        QCOMPARE(control<QLabel>("Label3")->text(), subject);
        // Trimmed because line ends around the text vary between messages; the line breaks inside
        // it still count.
        QCOMPARE(memo().trimmed(), text);
        QCOMPARE(fileNames(), attachments);

        // Another message replaces all of it.
        clickRow(0);
        QCOMPARE(control<QLabel>("Label3")->text(), QStringLiteral("Salam, dostum!"));
        QCOMPARE(memo().trimmed(), QStringLiteral("Salam! Necəsən?"));
        QVERIFY(fileNames().isEmpty());
    }

    // Right after the listing the first row is current and chosen: Enter opens it, and a screen
    // reader is told which message opened.
    void listingMakesTheFirstRowCurrent()
    {
        startAndOpen({"list-1.eml", "list-2.eml", "list-3.eml"});
        QCOMPARE(list()->currentIndex().row(), 0);
        QCOMPARE(list()->selectionModel()->selectedRows().size(), 1);
        QVERIFY(list()->selectionModel()->isRowSelected(0, QModelIndex()));
        // The reader has just listed and nothing was clicked, so the key works on the row that the
        // listing itself made current.
        keyOnList(list(), Qt::Key_Return, Qt::NoModifier);
        auto* subject = control<QLabel>("Label3");
        QCOMPARE(subject->text(), rowSubjects().first());
        QVERIFY(!memo().isEmpty());
        // Both values are put in by one call to arg(), so a percent sign in the sender or subject
        // is not taken for a placeholder.
        QCOMPARE(subject->accessibleName(),
                 QStringLiteral("Kimdən: %1. Başlıq: %2").arg(control<QLabel>("Label2")->text(), subject->text()));
        // Down goes to the second row, not back to the first.
        keyOnList(list(), Qt::Key_Down, Qt::NoModifier);
        QCOMPARE(list()->currentIndex().row(), 1);
    }

    // Enter opens the chosen row, as a click does; reached by Tab, the file list chooses every
    // file, as a click on it does, so that Ctrl+S saves them.
    void enterOpensTheChosenRowAndTabChoosesTheFiles()
    {
        startAndOpen({"list-1.eml", "two-files.eml"});
        list()->setFocus();
        setCurrentRow(1);
        QTest::keyClick(list(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!reader()->busy(), NetTimeout);
        QCOMPARE(control<QLabel>("Label3")->text(), QStringLiteral("Fayllar göndərirəm"));
        QCOMPARE(fileNames(), (QStringList{"hesabat.pdf", "şəkil.png"}));
        // Opening a message selects no file. The selection found after the Tab presses therefore
        // comes from the focus reaching the list.
        QVERIFY(files()->selectedItems().isEmpty());

        // Ten presses at most, and none once the focus is lost. If the tab chain no longer reaches
        // the file list, the comparison below fails instead of the loop running forever.
        for (int i = 0; i < 10 && QApplication::focusWidget() != files() && QApplication::focusWidget(); ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), files());
        QCOMPARE(files()->selectedItems().size(), 2);
    }

    // The read-only memo answers Ctrl+End and Ctrl+Home, as it answers End and Home.
    void memoCtrlHomeAndEnd()
    {
        startAndOpen({"long-text.eml"});
        clickRow(0);
        auto* text = control<QPlainTextEdit>("TntMemo1");
        QVERIFY(memo().endsWith(QStringLiteral("Son sətir.")));
        QScrollBar* bar = text->verticalScrollBar();
        // The text must be longer than the view. With nothing to scroll, the minimum and maximum
        // would be equal and the checks on the bar would pass whatever the keys did.
        QVERIFY(bar->maximum() > 0);
        text->setFocus();
        QTRY_VERIFY(text->hasFocus());
        QCOMPARE(bar->value(), bar->minimum());
        QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(text->textCursor().atEnd());
        // Moves away from the end first, to show that the keys still work there; Ctrl+Home then
        // has to cover the rest of the way.
        QTest::keyClick(text, Qt::Key_PageUp);
        QVERIFY(bar->value() < bar->maximum());
        QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(bar->value(), bar->minimum());
        QVERIFY(text->textCursor().atStart());
        QVERIFY(memo().endsWith(QStringLiteral("Son sətir.")));  // the keys read, never change
    }

    // A big message shows how much of it has come in the status panel while it opens, and the
    // panel goes once it is open.
    void opensBigMessageWithProgress()
    {
        // The big message is written to a folder of its own, which must last until seedMailbox()
        // has copied it in; the folder is removed when the test returns.
        QTemporaryDir dir;
        QByteArray content(3 * 1024 * 1024, Qt::Uninitialized);
        // Fills the three megabytes with changing but repeatable bytes. For i = 1, 7919 >> 3 is
        // 989, of which the low byte 221 is kept. The buffer starts uninitialized, so this loop
        // must cover its full length.
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char((i * 7919) >> 3);
        const QByteArray raw = test::messageWithFile(
            "From: leyla@zarvo.example\r\nTo: demo@zarvo.example\r\nSubject: Boyuk fayl\r\n"
            "Date: Fri, 13 Mar 2009 10:00:00 +0400\r\n",
            "B\xc3\xb6y\xc3\xbck fayl g\xc9\x99lir.", "arxiv.bin", content);
        const QString big = dir.filePath(QStringLiteral("big.eml"));
        QVERIFY(test::writeFile(big, raw));
        // The mailbox is cleared explicitly because seedMailbox() adds to it. seed() does not fit
        // here, as it takes names while this message is a generated file.
        QVERIFY(DovecotFixture::clearMailbox(Account) && DovecotFixture::seedMailbox({dataFile("list-1.eml"), big}, Account));
        start();
        open();
        QVERIFY(reader()->isVisible());

        auto* bar = control<QProgressBar>("ProgressBar1");
        QWidget* panel = control("TntPanel4");
        QList<int> values;
        bool panelShown = true;
        QString shownText;
        // Records the state at the moment of each change, since the panel is hidden again by the
        // time clickRow() returns. panelShown is combined with its former value, so a single
        // change with the panel hidden keeps it false.
        const auto watch = connect(bar, &QProgressBar::valueChanged, this, [&](int v) {
            values << v;
            panelShown = panelShown && panel->isVisible();
            shownText = status();
        });
        clickRow(1);
        disconnect(watch);

        QCOMPARE(control<QLabel>("Label3")->text(), QStringLiteral("Boyuk fayl"));
        QCOMPARE(memo().trimmed(), QStringLiteral("Böyük fayl gəlir."));
        QCOMPARE(fileNames(), QStringList{"arxiv.bin"});
        // Comes before the checks on values, which need at least one entry. It also proves that
        // the watcher ran: panelShown starts as true and would otherwise pass untested.
        QVERIFY(values.size() >= 3);
        QVERIFY(panelShown);
        QCOMPARE(shownText, QStringLiteral("Məktubar Qəbul Olunur..."));
        // The first value is left out of the order check, because the bar still stood at 100 from
        // the listing and is moved back at the start. From the second value on it may not fall:
        // 10, 40, 100 passes and 40, 10, 100 does not.
        QVERIFY(std::is_sorted(values.begin() + 1, values.end()));
        QVERIFY(std::any_of(values.begin(), values.end(), [](int v) { return v > 0 && v < 100; }));
        QCOMPARE(values.last(), 100);
        QVERIFY(panel->isHidden());

        // A small message shows no panel.
        values.clear();
        // The first watcher has been disconnected, so values holds what the small message causes:
        // nothing, with the panel still hidden.
        const auto watchSmall = connect(bar, &QProgressBar::valueChanged, this, [&](int v) { values << v; });
        clickRow(0);
        disconnect(watchSmall);
        QCOMPARE(memo().trimmed(), QStringLiteral("Salam! Necəsən?"));
        QVERIFY(values.isEmpty());
        QVERIFY(panel->isHidden());
    }

    void savesAttachments_data()
    {
        QTest::addColumn<bool>("cancelFirst");
        QTest::addColumn<bool>("firstExists");
        QTest::newRow("cancel the first, save the second") << true << false;
        QTest::newRow("save both") << false << false;
        QTest::newRow("first onto an existing file") << false << true;
    }

    void savesAttachments()
    {
        QFETCH(bool, cancelFirst);
        QFETCH(bool, firstExists);
        startAndOpen({"two-files.eml"});
        clickRow(0);
        QCOMPARE(fileNames().size(), 2);

        // Nothing is offered while no file row is selected.
        keyOnList(files(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(desktop::FileDialogs::askedForTesting().isEmpty());

        // A click on the list selects every file.
        QTest::mouseClick(files()->viewport(), Qt::LeftButton, {}, files()->visualItemRect(files()->topLevelItem(0)).center());
        // Saving works on the selected files, so both must be chosen here for the two dialogs that
        // follow.
        QCOMPARE(files()->selectedItems().size(), 2);

        const QString target1 = app_->file(QStringLiteral("birinci.pdf"));
        const QString target2 = app_->file(QStringLiteral("ikinci.png"));
        if (firstExists) {
            // Closed at the end of this block, which also writes the four bytes out before the
            // reader tries to save onto the file.
            QFile existing(target1);
            QVERIFY(existing.open(QIODevice::WriteOnly));
            existing.write("mine");
        }
        // Answers are used in the order they were queued, one for each dialog. An empty optional
        // is a cancelled dialog, and it must not keep the second file from being offered.
        desktop::FileDialogs::queueAnswerForTesting(cancelFirst ? std::optional<QString>() : target1);
        desktop::FileDialogs::queueAnswerForTesting(target2);

        desktop::ErrorCapture capture;
        keyOnList(files(), Qt::Key_S, Qt::ControlModifier);

        if (firstExists) {
            // The existing file stays; the failure is told and the next file still offered.
            QCOMPARE(capture.reports(), QStringList{"Error saving attachment."});
            QCOMPARE(desktop::FileDialogs::askedForTesting(), (QStringList{"hesabat.pdf", "şəkil.png"}));
            QCOMPARE(test::contentOf(target1), QByteArray("mine"));
            QCOMPARE(test::contentOf(target2), test::contentOf(dataFile(QStringLiteral("sekil.png"))));
            // The pattern matches hidden files with "part-" in their names. The refused save must
            // not leave such a piece behind in the folder.
            QCOMPARE(QDir(app_->path()).entryList(QStringList{QStringLiteral(".*part-*")}, QDir::Hidden | QDir::Files),
                     QStringList());
            return;
        }
        QVERIFY(capture.reports().isEmpty());
        QCOMPARE(desktop::FileDialogs::askedForTesting(), (QStringList{"hesabat.pdf", "şəkil.png"}));
        QCOMPARE(QFile::exists(target1), !cancelFirst);
        if (!cancelFirst)
            QCOMPARE(test::contentOf(target1), test::contentOf(dataFile(QStringLiteral("hesabat.pdf"))));
        QCOMPARE(test::contentOf(target2), test::contentOf(dataFile(QStringLiteral("sekil.png"))));
    }

    // A name that climbs out of the folder, or would be a hidden file a shell runs: offered in
    // a plain, safe form of itself; the list still shows the name the mail gives.
    void attachmentNameIsOfferedSafe_data()
    {
        // The second column is the name proposed in the save dialog, without a path or a leading
        // dot.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("offered");
        QTest::newRow("climbing") << "climbing-name.eml"
                                  << "x";
        QTest::newRow("hidden file") << "hidden-name.eml"
                                     << "bash_aliases";
    }

    void attachmentNameIsOfferedSafe()
    {
        QFETCH(QString, file);
        QFETCH(QString, offered);
        startAndOpen({file});
        clickRow(0);
        QTest::mouseClick(files()->viewport(), Qt::LeftButton, {}, files()->visualItemRect(files()->topLevelItem(0)).center());
        // The dialog is cancelled, as what counts is the name it was asked with; nothing is
        // written.
        desktop::FileDialogs::queueAnswerForTesting(std::nullopt);
        control<QAction>("Hamsnyaddasayaz1")->trigger();
        QCOMPARE(desktop::FileDialogs::askedForTesting(), QStringList{offered});
    }

    void deletesOne()
    {
        startAndOpen({"list-1.eml", "list-2.eml", "list-3.eml"});
        // The count is set by hand and has to fall with the deletions: 3, then 2, and in the end
        // an empty label.
        main()->setCountLabel(QStringLiteral("3"));
        clickRow(1);
        QVERIFY(!memo().isEmpty());
        keyOnList(list(), Qt::Key_Delete, Qt::ControlModifier);

        QCOMPARE(rowSubjects(), (QStringList{"Salam, dostum!", "Hesabat"}));
        QCOMPARE(status(), QStringLiteral("Məktub(lar) Serverdən Silindi"));
        QCOMPARE(control<QProgressBar>("ProgressBar1")->value(), 100);
        // The deleted message was the one on display, so its text and subject must go with its
        // row.
        QVERIFY(memo().isEmpty());
        QVERIFY(control<QLabel>("Label3")->text().isEmpty());
        QCOMPARE(main()->countLabel(), QStringLiteral("2"));
        // The row after the deleted one is the current one, chosen: Ctrl+Del deletes it in
        // turn, then the one before it at the end of the list.
        QCOMPARE(list()->currentIndex().row(), 1);
        QCOMPARE(list()->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(list()->selectionModel()->selectedRows().first().row(), 1);
        keyOnList(list(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(rowSubjects(), QStringList{"Salam, dostum!"});
        QCOMPARE(list()->currentIndex().row(), 0);
        QVERIFY(list()->selectionModel()->isRowSelected(0, QModelIndex()));
        keyOnList(list(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(rows(), 0);
        QVERIFY(!list()->currentIndex().isValid());
        QVERIFY(main()->countLabel().isEmpty());

        // The deletions take effect when the connection ends.
        QCOMPARE(onServer().size(), 3);
        test::wait(quit(pop()));
        QVERIFY(onServer().isEmpty());
    }

    void deletesAll()
    {
        startAndOpen({"list-1.eml", "list-2.eml", "list-3.eml"});
        main()->setCountLabel(QStringLiteral("3"));
        clickRow(2);
        // The shortcut removes the three rows at once, whichever one is current. The effect on the
        // server is checked after quit(), as with a single deletion.
        keyOnList(list(), Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(rows(), 0);
        QCOMPARE(status(), QStringLiteral("Məktub(lar) Serverdən Silindi"));
        QVERIFY(memo().isEmpty());
        QVERIFY(main()->countLabel().isEmpty());
        test::wait(quit(pop()));
        QVERIFY(onServer().isEmpty());
    }

    void closeQuestion_data()
    {
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Yox") << false << false;
        QTest::newRow("Hə") << true << false;
        // Esc asks as the close box does.
        QTest::newRow("Esc, Yox") << false << true;
    }

    void closeQuestion()
    {
        QFETCH(bool, answerYes);
        QFETCH(bool, byEscape);
        startAndOpen({"list-1.eml", "list-2.eml"});
        clickRow(0);
        if (byEscape)
            QTest::keyClick(list(), Qt::Key_Escape);
        else
            QVERIFY(!reader()->close());
        QVERIFY(reader()->isVisible());
        // The question starts on its safe answer.
        QCOMPARE(reader()->focusWidget(), control("no"));
        QCOMPARE(status(), QStringLiteral("Məktub(lar) Serverdən Silinsin?"));
        QVERIFY(control("yes")->isVisible());
        QVERIFY(control("no")->isVisible());
        QVERIFY(!control("OK")->isVisible());
        // The bar stood at 100 after the listing. The question resets it, so that a deletion
        // confirmed with "yes" starts from zero.
        QCOMPARE(control<QProgressBar>("ProgressBar1")->value(), 0);

        if (!answerYes) {
            // "no" closes the window and empties the list without touching the server. Both
            // messages must still be there after the session has ended.
            QTest::mouseClick(control("no"), Qt::LeftButton);
            QVERIFY(!reader()->isVisible());
            QVERIFY(control("TntPanel4")->isHidden());
            QCOMPARE(rows(), 0);
            QVERIFY(memo().isEmpty());
            test::wait(quit(pop()));
            QCOMPARE(onServer(), ids({"list-1", "list-2"}));
            return;
        }
        QTest::mouseClick(control("yes"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!reader()->busy(), NetTimeout);
        // After "yes" the window stays open to show the result. Its list is now empty, so the next
        // close has nothing to ask about.
        QVERIFY(reader()->isVisible());
        QCOMPARE(rows(), 0);
        QCOMPARE(status(), QStringLiteral("Məktub(lar) Serverdən Silindi"));
        // The next close closes at once.
        QVERIFY(reader()->close());
        QVERIFY(!reader()->isVisible());
        QVERIFY(control("TntPanel4")->isHidden());
        test::wait(quit(pop()));
        QVERIFY(onServer().isEmpty());
    }

    // A message's decoded files live while it is shown: another message opened, the reader
    // closed ("Yox"), or the message deleted, and they are gone.
    void attachmentFilesGoWithTheirMessage_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("another message opened") << "another";
        QTest::newRow("reader closed") << "close";
        QTest::newRow("message deleted") << "delete";
        QTest::newRow("reader opened again") << "reopen";
    }
    void attachmentFilesGoWithTheirMessage()
    {
        QFETCH(QString, end);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        // Sends the decoded files to a folder used by this test alone, so that counting its
        // entries is exact.
        mail::setTempFolder(temp.path());
        // Resets the folder even when a failed check returns early. The guard is declared after
        // temp and so runs before it, which means the setting never points to a folder already
        // removed.
        const auto restore = qScopeGuard([] { mail::setTempFolder({}); });
        const auto parts = [&] { return QDir(temp.path()).entryList(QDir::Files | QDir::Hidden); };

        startAndOpen({"list-1.eml", "two-files.eml"});
        clickRow(1);
        QCOMPARE(fileNames().size(), 2);
        // One file on disk for each of the two attachments. It proves that there was something to
        // remove when the list is found empty at the end.
        QCOMPARE(parts().size(), 2);
        for (const QString& p : parts())
            QVERIFY2(p.startsWith(QLatin1String("zarvo-part-")), qPrintable(p));

        if (end == QLatin1String("another")) {
            clickRow(0);
            QCOMPARE(control<QLabel>("Label3")->text(), QStringLiteral("Salam, dostum!"));
        } else if (end == QLatin1String("close")) {
            QVERIFY(!reader()->close());
            QCOMPARE(parts().size(), 2);  // asked, not closed yet
            QTest::mouseClick(control("no"), Qt::LeftButton);
            QVERIFY(!reader()->isVisible());
        } else if (end == QLatin1String("delete")) {
            keyOnList(list(), Qt::Key_Delete, Qt::ControlModifier);
            QCOMPARE(rowSubjects(), QStringList{QStringLiteral("Salam, dostum!")});
        } else {
            // Opening the reader again empties the window before listing, and the files of the
            // message on display have to go with it.
            open();
            QCOMPARE(rows(), 2);
        }
        QCOMPARE(parts(), QStringList());
    }

    void closesAtOnceWhenEmpty()
    {
        startAndOpen({});
        // close() returns true here and no question appears, because there is no row that could be
        // deleted.
        QVERIFY(reader()->close());
        QVERIFY(!reader()->isVisible());
        QVERIFY(control("TntPanel4")->isHidden());
    }

    // Row position and server number drift apart in this test, and each action must still hit the
    // message the row shows. The drift has three sources: a row deleted during the session, the
    // renumbering after a reconnect, and a new message missing from the list.
    void rowsKeepTheirMessageAcrossDeletionsAndReconnects()
    {
        startAndOpen({"row-1.eml", "row-2.eml", "row-3.eml", "row-4.eml", "row-5.eml"});

        // Delete the second row; the server keeps the numbers until the connection ends.
        clickRow(1);
        keyOnList(list(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(rowSubjects(), (QStringList{"Setir 1", "Setir 3", "Setir 4", "Setir 5"}));
        // Row 1 now shows the third message, which the server still calls number 3 because the
        // session has not ended. Working out the number from the row would give 2, the message
        // just deleted.
        clickRow(1);
        QCOMPARE(memo().trimmed(), QStringLiteral("Bu 3-ci mektubdur."));

        // A new-mail tick ends the connection: the server renumbers what is left, and a
        // message arrives that the list does not show.
        test::wait(reconnect(pop()));
        QCOMPARE(onServer(), ids({"row-1", "row-3", "row-4", "row-5"}));
        QVERIFY(DovecotFixture::seedMailbox({dataFile(QStringLiteral("row-6.eml"))}, Account));
        // The second reconnect makes row-6 part of the session. Messages 1, 3, 4, 5 and 6 are now
        // numbers 1 to 5, so row 2, "Setir 4", has to be fetched as number 3.
        test::wait(reconnect(pop()));

        clickRow(2);
        QCOMPARE(control<QLabel>("Label3")->text(), QStringLiteral("Setir 4"));
        QCOMPARE(memo().trimmed(), QStringLiteral("Bu 4-ci mektubdur."));
        keyOnList(list(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(rowSubjects(), (QStringList{"Setir 1", "Setir 3", "Setir 5"}));

        test::wait(reconnect(pop()));
        QCOMPARE(onServer(), ids({"row-1", "row-3", "row-5", "row-6"}));
        // After another renumbering the server holds 1, 3, 5 and 6. Row 2 is "Setir 5", again
        // number 3, although that number belonged to "Setir 4" a moment ago.
        clickRow(2);
        QCOMPARE(memo().trimmed(), QStringLiteral("Bu 5-ci mektubdur."));

        // Delete all: exactly what the list shows, not the message that came later.
        control<QAction>("Hamsnsil1")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!reader()->busy(), NetTimeout);
        QCOMPARE(rows(), 0);
        test::wait(quit(pop()));
        // Deleting everything on the server would have taken row-6 too. It survives because the
        // deletion goes by the rows in the list.
        QCOMPARE(onServer(), ids({"row-6"}));
    }

    void rowWhoseMessageIsGone_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("open") << "open";
        QTest::newRow("delete") << "delete";
        QTest::newRow("delete all") << "delete all";
    }

    void rowWhoseMessageIsGone()
    {
        QFETCH(QString, operation);
        startAndOpen({"row-1.eml", "row-2.eml", "row-3.eml"});
        setCurrentRow(1);

        // Another client takes the second message away.
        {
            mail::Pop3Client other;
            other.setHost(account_.host);
            other.setPort(account_.port);
            other.setTls({mail::TlsMode::StartTls, account_.caFile});
            other.setUsername(account_.login);
            other.setPassword(account_.password);
            // The reader's session ends first, so the mailbox is free for the other client. That
            // client's Disconnect makes its deletion final, and the reader's client then connects
            // to a mailbox of two messages while the window still shows three rows.
            test::wait(quit(pop()));
            test::wait(other.Connect());
            // Nothing had been removed before, so number 2 is still row-2, the message behind the
            // row chosen above.
            test::wait(other.DeleteMessage(2));
            test::wait(other.Disconnect());
            test::wait(reconnect(pop()));
        }
        QCOMPARE(onServer(), ids({"row-1", "row-3"}));

        desktop::ErrorCapture capture;
        if (operation == QLatin1String("open")) {
            clickRow(1);
        } else {
            // The gone row is explicitly selected as well as current, so the delete key has a
            // chosen row to work on.
            list()->selectionModel()->select(list()->model()->index(1, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
            keyOnList(list(), operation == QLatin1String("delete") ? Qt::Key_Delete : Qt::Key_A,
                      operation == QLatin1String("delete") ? Qt::ControlModifier : Qt::ControlModifier | Qt::AltModifier);
        }
        QCOMPARE(capture.reports().size(), 1);
        // The row of the missing message is taken out and the others stay. This holds for "delete
        // all" too: it is broken off with one report, and the two remaining messages are not
        // deleted.
        QCOMPARE(rowSubjects(), (QStringList{"Setir 1", "Setir 3"}));
        QVERIFY(memo().isEmpty());
        test::wait(quit(pop()));
        // Nothing else went.
        QCOMPARE(onServer(), ids({"row-1", "row-3"}));
    }

    // The connection drops after two of three rows: the rows stay, the panel says the list is
    // cut (not that it came whole), and the box says why in Azerbaijani.
    void cutListingSaysSo()
    {
        test::ScriptedServer server;
        scriptedLogin(server);
        server.cClient("STAT\r\n").cServer("+OK 3 180\r\n");
        scriptedHeader(server, 1);
        scriptedHeader(server, 2);
        // The server hangs up instead of answering for the third header. It announced three
        // messages and delivered two, the two numbers the status text must contain.
        server.cClient("TOP 3 0\r\n").close();

        startAgainst(server);
        desktop::ErrorCapture capture;
        open();
        QCOMPARE(rowSubjects(), (QStringList{"S1", "S2"}));
        QCOMPARE(status(), QStringLiteral("Siyahı yarımçıq qaldı: 3 məktubdan yalnız 2 dənəsi alındı."));
        QVERIFY(control("TntPanel4")->isVisible());
        QCOMPARE(capture.reports(), QStringList{"Serverlə əlaqə kəsildi."});
        QCOMPARE(server.finish(), QString());
    }

    // An opening that fails is told in a box and leaves the reader usable: the list stays, and
    // the next click opens its message. A refused RETR is told with the server's words; after a
    // message past its size bound ended the connection, the next click signs in again.
    void failedOpeningIsToldAndTheNextOpens_data()
    {
        QTest::addColumn<bool>("tooLarge");
        QTest::addColumn<QString>("report");
        QTest::newRow("refused") << false << QStringLiteral("Məktub serverdən alına bilmədi. Serverin cavabı: no such message.");
        QTest::newRow("too large") << true
                                   << QStringLiteral("Məktub serverin bildirdiyi ölçüdən xeyli böyükdür, qəbulu dayandırıldı.");
    }

    void failedOpeningIsToldAndTheNextOpens()
    {
        QFETCH(bool, tooLarge);
        QFETCH(QString, report);
        test::ScriptedServer server;
        scriptedLogin(server);
        server.cClient("STAT\r\n").cServer("+OK 2 120\r\n");
        scriptedHeader(server, 1);
        scriptedHeader(server, 2);
        // Without UIDL a row's message is found by its header and size.
        scriptedHeader(server, 1);
        // The reader looked at the header and size of message 1 once more before this, to be sure
        // that the number still means the row's message.
        server.cClient("RETR 1\r\n");
        if (tooLarge) {
            // LIST said 60 bytes; a hundred times that comes.
            server.cServer("+OK\r\nFrom: a@zarvo.example\r\nSubject: S1\r\n\r\n");
            // A hundred lines of 58 characters plus the line end make 6000 bytes, against the 60
            // announced. The closing dot is never sent, so the client must stop on its own.
            for (int i = 0; i < 100; ++i)
                server.cServer(QByteArray(58, 'z') + "\r\n");
            server.expectClosed();
            // The client had to break the connection in the middle of a reply, so the next click
            // signs in afresh. In the refused case the session is intact and goes on with the next
            // command.
            scriptedLogin(server);
        } else {
            server.cServer("-ERR no such message\r\n");
        }
        scriptedHeader(server, 2);
        server.cClient("RETR 2\r\n").cServer("+OK\r\nFrom: a@zarvo.example\r\nSubject: S2\r\n\r\nİkinci.\r\n.\r\n");
        server.cClient("QUIT\r\n").cServer("+OK\r\n").expectClosed();

        startAgainst(server);
        desktop::ErrorCapture capture;
        open();
        QCOMPARE(rowSubjects(), (QStringList{"S1", "S2"}));
        clickRow(0);
        // takeAll() also empties the capture, so the check after the second click sees new reports
        // alone.
        QCOMPARE(capture.takeAll(), QStringList{report});
        QCOMPARE(rowSubjects(), (QStringList{"S1", "S2"}));
        QVERIFY(control<QLabel>("Label3")->text().isEmpty());
        QVERIFY(memo().isEmpty());

        clickRow(1);
        QCOMPARE(capture.reports(), QStringList());
        QCOMPARE(control<QLabel>("Label3")->text(), QStringLiteral("S2"));
        QCOMPARE(memo().trimmed(), QStringLiteral("İkinci."));
        test::wait(quit(pop()));
        // Two connections after the oversized message, one after the refusal: the session is
        // replaced just when it can no longer be used.
        QCOMPARE(server.connectionCount(), tooLarge ? 2 : 1);
        QCOMPARE(server.finish(), QString());
    }

    void withinLoginDelay_data()
    {
        QTest::addColumn<int>("delay");                // the server's LOGIN-DELAY, seconds
        QTest::addColumn<bool>("sessionLost");         // the server ends the first session after the listing
        QTest::addColumn<QString>("endWhileWaiting");  // "close" the reader, "exit" the program
        QTest::newRow("lists over the young session") << 60 << false << QString();
        QTest::newRow("waits out the rest of the delay") << 2 << true << QString();
        QTest::newRow("closing the window ends the wait") << 60 << true << QStringLiteral("close");
        QTest::newRow("Exit ends the wait") << 60 << true << QStringLiteral("exit");
    }

    // Cyrus (Debian's popminpoll: 1) announces LOGIN-DELAY 60 and refuses a second login
    // within it: a second opening lists over the session that is still open, or, that session
    // gone, waits out the rest of the delay while the status panel counts down; closing the
    // reader or Exit ends the wait at once. No error box.
    void withinLoginDelay()
    {
        QFETCH(int, delay);
        QFETCH(bool, sessionLost);
        QFETCH(QString, endWhileWaiting);
        const bool endsWaiting = !endWhileWaiting.isEmpty();
        const QByteArray capa = "+OK\r\nUSER\r\nLOGIN-DELAY " + QByteArray::number(delay) + "\r\n.\r\n";
        const QByteArray header = "From: a@zarvo.example\r\nSubject: A\r\nDate: Sun, 15 Mar 2009 10:00:00 +0400\r\n\r\n";
        test::ScriptedServer server;
        const auto login = [&] {
            server.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer(capa);
            server.cClient("USER ali+zarvo.example\r\n").cServer("+OK\r\n").cClient("PASS gizli\r\n").cServer("+OK\r\n");
        };
        const auto listing = [&] {
            server.cClient("STAT\r\n").cServer("+OK 1 60\r\n");
            server.cClient("TOP 1 0\r\n").cServer("+OK\r\n" + header + ".\r\n").cClient("LIST 1\r\n").cServer("+OK 1 60\r\n");
        };
        login();
        listing();
        if (sessionLost)
            server.close();
        // The script covers what should happen on the wire. A kept session lists a second time
        // without a login, a lost one logs in again first, and when the wait is broken off nothing
        // more is expected after the first listing.
        if (!endsWaiting) {
            if (sessionLost)
                login();
            listing();
            server.cClient("QUIT\r\n").cServer("+OK\r\n").expectClosed();
        }

        start();
        pop()->setHost(QStringLiteral("127.0.0.1"));
        pop()->setPort(server.port());
        pop()->setUsername("ali+zarvo.example");
        pop()->setPassword("gizli");
        desktop::ErrorCapture capture;
        open();
        QCOMPARE(rowSubjects(), QStringList{"A"});
        if (sessionLost)
            QTRY_VERIFY(!pop()->IsConnected());

        QElapsedTimer clock;
        clock.start();
        main()->findChild<QAction*>(QStringLiteral("Getmail"))->trigger();
        if (sessionLost) {
            QTRY_VERIFY(status().startsWith(QStringLiteral("Serverə Giriş Üçün ")));
            QVERIFY(status().endsWith(QStringLiteral(" Saniyə Gözlənilir...")));
            QVERIFY(reader()->isVisible());
        }
        // Created before "Exit" is triggered, as a spy does not record signals sent before it
        // exists.
        QSignalSpy ended(main(), &MainWindow::applicationEndRequested);
        if (endWhileWaiting == QLatin1String("close"))
            reader()->close();
        else if (endWhileWaiting == QLatin1String("exit"))
            main()->findChild<QAction*>(QStringLiteral("Exit"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!reader()->busy(), NetTimeout);
        if (endsWaiting) {
            // The announced delay is 60 seconds, so ending within 3 proves that the wait was
            // broken off rather than sat through.
            QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
            QVERIFY(!pop()->IsConnected());
            if (endWhileWaiting == QLatin1String("exit"))
                QTRY_COMPARE(ended.size(), 1);
            else
                QVERIFY(!reader()->isVisible());
        } else {
            QCOMPARE(rowSubjects(), QStringList{"A"});
            QCOMPARE(status(), QStringLiteral("Məktubar Qəbul Olundu!!!"));
            if (sessionLost)
                QVERIFY2(clock.elapsed() > 1000, "signed in again before the delay was over");
            test::wait(quit(pop()));
        }
        QTRY_VERIFY(server.scriptDone());
        QCOMPARE(server.finish(), QString());
        QCOMPARE(server.connectionCount(), sessionLost && !endsWaiting ? 2 : 1);
        QCOMPARE(capture.reports(), QStringList());
    }

    // Over a server with PIPELINING an opening costs the sign-in and the listing's writes and
    // nothing more: no second count, no wait for the answer to the last session's goodbye. The
    // window shows its rows as their replies arrive, the bar counting them.
    void listsRowsAsTheyArrive()
    {
        const QByteArray capa = "+OK\r\nUSER\r\nUIDL\r\nTOP\r\nPIPELINING\r\n.\r\n";
        test::ScriptedServer server;
        // The second opening knows the rows of the first: "UIDL" and "LIST" go with its count,
        // and its goodbye leaves their answers unread.
        const auto signIn = [&server, &capa](int count, const QByteArray& listed) {
            // The login and password are expected in one write, since the server announced
            // PIPELINING, and both answers come back together. On a first opening nothing is
            // remembered and STAT goes alone; later the other two commands go with it.
            server.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer(capa);
            server.cClient("USER ali+zarvo.example\r\nPASS gizli\r\n").cServer("+OK\r\n+OK\r\n");
            server.cClient(listed.isEmpty() ? "STAT\r\n" : "STAT\r\nUIDL\r\nLIST\r\n")
                .cServer("+OK " + QByteArray::number(count) + " 400\r\n" + listed);
        };
        const auto rowReplies = [](int n) {
            const QByteArray num = QByteArray::number(n);
            return "+OK\r\nFrom: s" + num + "@zarvo.example\r\nSubject: S" + num + "\r\n\r\n.\r\n+OK " + num + " 100\r\n";
        };
        signIn(4, {});
        // The listing's commands form a single expected write: UIDL, then TOP and LIST for
        // messages 1 to 4. A client that waited for replies in between would not match it.
        QByteArray commands = "UIDL\r\n";
        for (int n = 1; n <= 4; ++n)
            commands += "TOP " + QByteArray::number(n) + " 0\r\nLIST " + QByteArray::number(n) + "\r\n";
        server.cClient(commands).cServer("+OK\r\n1 u1\r\n2 u2\r\n3 u3\r\n4 u4\r\n.\r\n");
        // The pause after two of the four rows gives the test time to look at a half-filled list.
        // Two of four is the 50 the bar has to reach meanwhile.
        server.cServer(rowReplies(1) + rowReplies(2)).pause(1500).cServer(rowReplies(3) + rowReplies(4));
        server.cClient("QUIT\r\n").expectClosed();  // answered or not, nobody waits for it
        // The mailbox is empty at the second opening, so the replies to UIDL and LIST are two
        // empty lists, sent together with the count.
        signIn(0, "+OK\r\n.\r\n+OK\r\n.\r\n");
        server.cClient("QUIT\r\n").expectClosed();

        start();
        pop()->setHost(QStringLiteral("127.0.0.1"));
        pop()->setPort(server.port());
        pop()->setUsername("ali+zarvo.example");
        pop()->setPassword("gizli");
        main()->findChild<QAction*>(QStringLiteral("Getmail"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(rows(), 2, NetTimeout);
        // Two rows are in the list while the reader is still busy, which shows that they were not
        // held back until the listing ended.
        QVERIFY(reader()->busy());
        QVERIFY(reader()->isVisible());
        QVERIFY(control("TntPanel4")->isVisible());
        // The bar moves at most every few hundredths of a second, and catches up while the server pauses.
        QTRY_COMPARE_WITH_TIMEOUT(control<QProgressBar>("ProgressBar1")->value(), 50, 1000);
        QCOMPARE(rows(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!reader()->busy(), NetTimeout);
        QCOMPARE(rowSubjects(), (QStringList{"S1", "S2", "S3", "S4"}));
        QCOMPARE(control<QProgressBar>("ProgressBar1")->value(), 100);
        QCOMPARE(status(), QStringLiteral("Məktubar Qəbul Olundu!!!"));

        open();
        QCOMPARE(status(), QStringLiteral("0 Məktub Qəbul Olundu."));
        test::wait(quit(pop()));
        QTRY_VERIFY(server.scriptDone());
        QCOMPARE(server.finish(), QString());
    }

    void clickWhileBusyIsIgnored()
    {
        startAndOpen({"row-1.eml", "row-2.eml"});
        // Returns without waiting, so that the next clicks fall into the time the first message is
        // still being opened.
        clickRow(0, false);
        QVERIFY(reader()->busy());
        clickRow(1, false);
        // A second opening waits for nothing either.
        main()->findChild<QAction*>(QStringLiteral("Getmail"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!reader()->busy(), NetTimeout);
        // The ignored click must not move the current row either, or the list would point at one
        // message while the text belongs to another.
        QCOMPARE(currentRow(), 0);
        QCOMPARE(memo().trimmed(), QStringLiteral("Bu 1-ci mektubdur."));
        QCOMPARE(rows(), 2);
    }
};

// Supplies main() with the application object the windows need. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(ReaderTest)
#include "tst_Reader.moc"
