// The compose, send-file and news windows, driven by their controls, sending through the real
// aiosmtpd of the `smtp` fixture; what arrives there is checked byte for byte where it matters.

#include "app/CreateForms.h"
#include "desktop/AppPaths.h"
#include "desktop/ErrorReport.h"
#include "desktop/FileDialogs.h"
#include "desktop/Shell.h"
#include "mail/MailMessage.h"
#include "mail/SmtpClient.h"
#include "mail/Timeouts.h"
#include "portal/Endpoints.h"
#include "store/IniFile.h"
#include "store/PasswordScrambler.h"
#include "support/Coro.h"
#include "support/ScriptedServer.h"
#include "support/SmtpFixture.h"
#include "support/WindowTest.h"
#include "windows/ClickImage.h"
#include "windows/ComposeWindow.h"
#include "windows/Forms.h"
#include "windows/MainWindow.h"
#include "windows/NewsWindow.h"
#include "windows/SendFileWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUuid>
#include <memory>

using namespace zarvo;
using test::ReceivedMail;
using windows::SendWindow;

namespace {

// init() puts these three into the endpoints, and the tests compare the news recipient and the
// opened banner sites against the same constants.
const QString NewsAddress = QStringLiteral("xeber@zarvo.example");
const QString SponsorAddress = QStringLiteral("www.sponsor.example/reklam");
const QString SiteAddress = QStringLiteral("www.zarvo.example");

// Twelve hex digits of a fresh UUID; the Id128 form has no braces or dashes, so the result can
// stand in an address. Tests put it into recipients or titles, because the fixture's message list
// is searched as a whole and each test must find only its own mail.
QString token() { return QUuid::createUuid().toString(QUuid::Id128).left(12); }

std::unique_ptr<mail::MailMessage> parsed(const ReceivedMail& m)
{
    auto message = std::make_unique<mail::MailMessage>();
    m.parse(*message);
    return message;
}

// Keeps order and duplicates, so comparing the result with an expected list also checks that no
// recipient was moved or doubled.
QStringList addressesOf(const QList<mail::Address>& list)
{
    QStringList out;
    for (const mail::Address& a : list)
        out << a.address;
    return out;
}

// The pointers refer to elements of m.Parts(), so a caller has to keep the message alive for as
// long as it uses them.
QList<const mail::MessagePart*> attachmentsOf(const mail::MailMessage& m)
{
    QList<const mail::MessagePart*> out;
    for (const mail::MessagePart& p : m.Parts())
        if (p.kind == mail::MessagePart::Kind::Attachment)
            out << &p;
    return out;
}

// The body lines; a MIME message carries them in its text part.
QStringList textOf(const mail::MailMessage& m)
{
    if (!m.Body().isEmpty())
        return m.Body();
    // The first text part wins; with neither a body nor a text part the result is an empty list.
    for (const mail::MessagePart& p : m.Parts())
        if (p.kind == mail::MessagePart::Kind::Text)
            return p.lines;
    return {};
}

}  // namespace

// Drives the sending windows through their named controls. Before each test, and each data row,
// init() points the endpoints at the fixture, writes a valid account and creates new forms; the
// test then fills a window, presses send and compares both the result panel and the mail that
// arrived. The helpers use QVERIFY and QCOMPARE, which on failure return from the helper only, so
// a test that needs a helper's result has to ask QTest::currentTestFailed() itself.
class SendingTest : public test::WindowTest {
    Q_OBJECT

    test::SmtpFixture server;
    // What the windows asked the shell to open, in the order asked; init() empties it and installs
    // the opener that fills it.
    QStringList opened_;

    // These three go through forms_ at each call, because init() replaces the forms and a stored
    // pointer would belong to an earlier case.
    windows::ComposeWindow* compose() const { return forms_->compose; }
    windows::SendFileWindow* sendFile() const { return forms_->sendFile; }
    windows::NewsWindow* news() const { return forms_->news; }

    template <typename T>
    static T* control(QWidget* window, const char* name)
    {
        return test::child<T>(window, name);
    }
    static QLineEdit* edit(QWidget* w, const char* name) { return control<QLineEdit>(w, name); }
    static QPlainTextEdit* memo(QWidget* w) { return control<QPlainTextEdit>(w, "Memo1"); }
    static QLabel* panel(QWidget* w) { return control<QLabel>(w, "TntPanel2"); }
    static QPushButton* sendButton(QWidget* w) { return control<QPushButton>(w, "TntButton1"); }
    QAction* action(const char* name) const { return control<QAction>(main(), name); }
    // The sender address expected in the envelope and in From. The SMTP login joins the same two
    // pieces with "+" instead of "@".
    QString mailAddress() const { return QString::fromUtf8(server.user()) + QLatin1Char('@') + server.domain(); }

    // The account as the login leaves it in the settings file.
    void writeAccount(const QByteArray& password, const QByteArray& contacts = {})
    {
        // The contacts text brings its own section header, so it can simply follow the account
        // section.
        QByteArray ini = "[Zarvo]\r\nUsername=" + server.user() + "\r\nMail=" + mailAddress().toUtf8() + "\r\n" + contacts;
        QVERIFY(test::writeFile(app_->iniFile(), ini));
        // Has to come after the file is written: that write replaces the whole content, and a
        // password stored earlier would be lost with it.
        app_->ini().WriteBytes("Zarvo", "Parol", store::ScramblePassword(password.toStdString()));
    }

    // One contact, loaded into the main window's list and selected there.
    void selectContact(const QString& email)
    {
        // The name appears three times, as section header, as Name and as the line in the list
        // file, and has to be spelled the same in each for the contact to be found.
        writeAccount(server.password(), "[Əli]\r\nName=Əli\r\nEmail=" + email.toUtf8() + "\r\nImage=3\r\n");
        QVERIFY(test::writeFile(app_->listFile(), "Əli\r\n"));
        main()->loadContacts();
        // Guards the next line, which uses item 0 without a null check.
        QCOMPARE(main()->users()->topLevelItemCount(), 1);
        main()->users()->topLevelItem(0)->setSelected(true);
    }

    // QAction::trigger() does nothing on a disabled action. Enabling it first makes the handler
    // run whatever state the window gave the action, which the tests without a selected contact
    // depend on.
    void trigger(const char* name)
    {
        action(name)->setEnabled(true);
        action(name)->trigger();
    }

    // Presses "Göndər" and waits until the window's send has ended.
    void press(SendWindow* w)
    {
        // A click on a disabled button starts nothing, and the wait below would then pass at once;
        // this check keeps such a press from looking like a finished send.
        QVERIFY(sendButton(w)->isEnabled());
        QTest::mouseClick(sendButton(w), Qt::LeftButton);
        // Says only that no send is running any more, not how it ended. Callers look at the panel
        // for success, refusal or silence.
        QTRY_VERIFY_WITH_TIMEOUT(!w->isSending(), 20000);
    }

    // Looks at the envelope recipients, not the headers, so an address that slipped in only as an
    // extra RCPT TO is found as well. The addresses are joined with a space, and one match
    // anywhere in them is enough.
    QList<ReceivedMail> addressedTo(const QString& part) const
    {
        QList<ReceivedMail> out;
        for (const ReceivedMail& m : server.messages())
            if (m.rcptTos.join(QLatin1Char(' ')).contains(part))
                out << m;
        return out;
    }

    // For news, where each mail goes to the same address and the recipient cannot tell one test's
    // mail from another's. The title with its token does that instead.
    QList<ReceivedMail> withSubjectHolding(const QString& part) const
    {
        QList<ReceivedMail> out;
        for (const ReceivedMail& m : server.messages()) {
            if (QFileInfo(m.path).size() > 256 * 1024)
                continue;  // not one of ours
            mail::MailMessage header;
            header.LoadFromFile(m.path, true);
            if (header.Subject().contains(part))
                out << m;
        }
        return out;
    }

    // Success and refusal use the same panel, so visibility alone proves nothing; the text and the
    // colour, black here and red in verifyRefused(), tell them apart.
    void verifySent(QWidget* w, const QString& text)
    {
        QVERIFY(panel(w)->isVisible());
        QCOMPARE(panel(w)->text(), text);
        QCOMPARE(panel(w)->palette().color(QPalette::WindowText), QColor(Qt::black));
    }

    void verifyRefused(QWidget* w, const QString& text)
    {
        QVERIFY(panel(w)->isVisible());
        QCOMPARE(panel(w)->text(), text);
        QCOMPARE(panel(w)->palette().color(QPalette::WindowText), QColor(Qt::red));
    }

    // The wire contract every window shares: one message, the account's login and sender, and
    // exactly these recipients, all in To.
    void verifyOne(const QList<ReceivedMail>& got, const QStringList& recipients, std::unique_ptr<mail::MailMessage>& message)
    {
        // Comes before got[0], which needs an element. If this or a later check before the parse
        // fails, message stays null, and that is why callers test currentTestFailed() before they
        // dereference it.
        QCOMPARE(got.size(), 1);
        const ReceivedMail& m = got[0];
        QCOMPARE(m.rcptTos, recipients);
        QCOMPARE(m.login, QString::fromUtf8(server.user()) + QLatin1Char('+') + server.domain());
        QCOMPARE(m.mailFrom, mailAddress());
        message = parsed(m);
        QCOMPARE(message->From(), mailAddress());
        // The header has to list the same addresses in the same order as the envelope, including
        // those typed into the CC field.
        QCOMPARE(addressesOf(message->Recipients()), recipients);
        QVERIFY(message->CCList().isEmpty());
        // Asked of the raw bytes too, since an empty Cc header would also parse to an empty list.
        QVERIFY(!m.raw().contains("\r\nCc:"));
    }

    // Types into the single-line fields so that their change handling runs as for a user. Typed
    // text is added at the cursor, so this relies on the fields being empty, as they are in a
    // newly opened window.
    void openCompose(const QString& to, const QString& cc, const QString& subject, const QString& body)
    {
        QTest::mouseClick(control<windows::ClickImage>(main(), "inew"), Qt::LeftButton);
        QVERIFY(compose()->isVisible());
        test::typeKeys(edit(compose(), "Edit1"), to);
        test::typeKeys(edit(compose(), "Edit2"), cc);
        test::typeKeys(edit(compose(), "Edit3"), subject);
        // Set in one go, since the body may hold several lines and its line breaks should not
        // depend on key handling.
        memo(compose())->setPlainText(body);
    }

    void openNews(const QString& title, const QString& body)
    {
        trigger("Sendnews");
        QVERIFY(news()->isVisible());
        test::typeKeys(edit(news(), "Edit1"), title);
        memo(news())->setPlainText(body);
    }

private slots:
    // When initTestCase() fails, Qt Test runs none of the test functions, so a missing fixture
    // gives one clear failure instead of a time-out in each test.
    void initTestCase() { QVERIFY2(server.isRunning(), "the smtp fixture is not running (ctest starts it)"); }

    // Endpoints, folder, skin and account are all in place before createForms(), so the windows
    // never start with the values of an earlier case.
    void init()
    {
        test::setEndpoints([this](portal::Endpoints& e) {
            e.mailDomain = server.domain();
            e.mailHost = server.host();
            e.smtpPort = server.port();
            e.newsAddress = NewsAddress;
            e.sponsorAddress = SponsorAddress;
            e.siteAddress = SiteAddress;
        });
        QVERIFY(makeFolder());
        // The real skin, so the result colours are checked as the user sees them.
        QVERIFY(app_->copyAsset(QStringLiteral("Skins/Opera_Standard.zip")));
        writeAccount(server.password());
        opened_.clear();
        // Records the address instead of starting a browser. The lambda holds this, so cleanup()
        // takes it out again.
        desktop::setShellOpenerForTesting([this](const QString& url) { opened_ << url; });
        desktop::FileDialogs::resetForTesting();
        forms_ = app::createForms();
    }

    void cleanup()
    {
        endCase();
        desktop::setShellOpenerForTesting({});
    }

    // Each "%1" is replaced by the test's token, in the typed fields and in the expected
    // recipients alike. The columns "body" and "lines" are what is typed and what has to be read
    // back from the received mail.
    void composeSendsToEveryAddressInTo_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("one address, empty CC") << "ali.%1@zarvo.example"
                                               << "" << QStringList{"ali.%1@zarvo.example"} << "Salam"
                                               << "Necəsən?" << QStringList{"Necəsən?"};
        // In SMTP a line with only "." ends the mail, so the sender doubles a leading dot and the
        // receiver removes one. The body has both a lone "." and ".nöqtə" to show that neither
        // cuts the text short nor loses its dot. The line break after "Son" adds no fifth, empty
        // line.
        QTest::newRow("comma in To, CC") << "ali.%1@zarvo.example,veli.%1@zarvo.example"
                                         << "nigar.%1@zarvo.example"
                                         << QStringList{"ali.%1@zarvo.example", "veli.%1@zarvo.example", "nigar.%1@zarvo.example"}
                                         << "Üçünə"
                                         << "Birinci sətir\n.\n.nöqtə\nSon\n"
                                         << QStringList{"Birinci sətir", ".", ".nöqtə", "Son"};
        // The space after the semicolon must not become part of the second address.
        QTest::newRow("semicolon in To, CC")
            << "ali.%1@zarvo.example; veli.%1@zarvo.example"
            << "nigar.%1@zarvo.example" << QStringList{"ali.%1@zarvo.example", "veli.%1@zarvo.example", "nigar.%1@zarvo.example"}
            << "Üçünə"
            << "Mətn" << QStringList{"Mətn"};
        // Only To decides whether the button is enabled, so a mail without a subject can be sent.
        QTest::newRow("empty subject") << "ali.%1@zarvo.example"
                                       << "" << QStringList{"ali.%1@zarvo.example"} << ""
                                       << "Başlıqsız" << QStringList{"Başlıqsız"};
    }

    void composeSendsToEveryAddressInTo()
    {
        QFETCH(QString, to);
        QFETCH(QString, cc);
        QFETCH(QStringList, recipients);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        QFETCH(QStringList, lines);
        const QString id = token();
        // The fetched values are local copies, so they can be changed here without touching the
        // data table.
        for (QString& r : recipients)
            r.replace(QStringLiteral("%1"), id);

        to.replace(QStringLiteral("%1"), id);
        cc.replace(QStringLiteral("%1"), id);
        openCompose(to, cc, subject, body);
        press(compose());
        verifySent(compose(), QStringLiteral("Məktub Göndərildi"));

        // The token is in each expected recipient, so a mail split into one message per address
        // would show up here as several and fail the count in verifyOne().
        const QList<ReceivedMail> got = addressedTo(id);
        std::unique_ptr<mail::MailMessage> message;
        verifyOne(got, recipients, message);
        // A failure in verifyOne() left only that helper; message may still be null here.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(message->Subject(), subject);
        QVERIFY(got[0].raw().contains("\r\nSubject:"));  // present, though empty
        QCOMPARE(message->Body(), lines);
        QVERIFY(attachmentsOf(*message).isEmpty());
        // The fields stay as they were.
        QCOMPARE(edit(compose(), "Edit1")->text(), to);
        QCOMPARE(memo(compose())->toPlainText(), body);
    }

    // Three presses in one window: the first leaves its connection open, the second has to replace
    // that connection, and the third, with an empty body, closes it without sending.
    void composeResendsAfterOkOnAFreshConnection()
    {
        const QString id = token();
        openCompose(QStringLiteral("ali.%1@zarvo.example").arg(id), {}, QStringLiteral("İki dəfə"), QStringLiteral("Mətn"));
        press(compose());
        verifySent(compose(), QStringLiteral("Məktub Göndərildi"));
        QVERIFY(compose()->outbox().client().IsConnected());  // left open after success
        // The panel's "OK" takes the focus: Enter or Space answers it.
        QCOMPARE(compose()->focusWidget(), control<QPushButton>(compose(), "Button1"));

        // "OK" hides the result and leaves the fields alone, so the same mail can be sent again.
        QTest::mouseClick(control<QPushButton>(compose(), "Button1"), Qt::LeftButton);
        QVERIFY(!panel(compose())->isVisible());
        QCOMPARE(edit(compose(), "Edit1")->text(), QStringLiteral("ali.%1@zarvo.example").arg(id));
        // A client still connected would refuse the second Connect.
        press(compose());
        verifySent(compose(), QStringLiteral("Məktub Göndərildi"));
        QCOMPARE(addressedTo(id).size(), 2);

        // An empty body sends nothing and shows nothing, but the old connection is closed.
        QTest::mouseClick(control<QPushButton>(compose(), "Button1"), Qt::LeftButton);
        memo(compose())->clear();
        // The button is still enabled, because it follows To and not the body, so press() gets
        // past its own check.
        press(compose());
        QVERIFY(!panel(compose())->isVisible());
        QVERIFY(!compose()->outbox().client().IsConnected());
        QCOMPARE(addressedTo(id).size(), 2);
    }

    void connectionDroppedMeanwhileDoesNotStopTheNextSend()
    {
        // A server that offers no login, takes one message a connection and then hangs up, as
        // an idle time-out would.
        test::ScriptedServer scripted;
        // One round per expected connection. Each greets, answers the first command with a plain
        // 250, which announces no login, then three commands with 250 and one with 354, takes the
        // mail up to its lone "." and closes.
        for (int i = 0; i < 2; ++i) {
            scripted.cServer("220 hazir\r\n").cClientUntil("\r\n").cServer("250 salam\r\n");
            for (const char* reply : {"250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 davam\r\n"})
                scripted.cClientUntil("\r\n").cServer(reply);
            scripted.cClientUntil("\r\n.\r\n").cServer("250 qebul\r\n").close();
        }
        // A copy of what init() set, so that only host and port differ and the sender's domain
        // stays the same.
        portal::Endpoints e = portal::endpoints();
        e.mailHost = QStringLiteral("127.0.0.1");
        e.smtpPort = scripted.port();
        // The windows already exist at this point, so the test relies on host and port being read
        // at the send and not when the form is created.
        portal::setEndpointsForTesting(e);

        openCompose(QStringLiteral("ali@zarvo.example"), {}, QStringLiteral("Salam"), QStringLiteral("Mətn"));
        press(compose());
        verifySent(compose(), QStringLiteral("Məktub Göndərildi"));
        // Without this wait the second press could come before the client has noticed the close,
        // and the test would sometimes check a different case.
        QTRY_VERIFY(!compose()->outbox().client().IsConnected());  // the hang-up has arrived
        press(compose());
        verifySent(compose(), QStringLiteral("Məktub Göndərildi"));
        QCOMPARE(scripted.finish(), QString());
        // Two connections for two mails: the second send opened a new one instead of writing to
        // the dead one.
        QCOMPARE(scripted.connectionCount(), 2);
    }

    // Exit while a send waits on the server: a send that ends soon gets to finish (the program
    // then ends); one that does not is dropped before the server took the mail, the user is
    // told so in words, and the program still ends.
    void exitWhileSending_data()
    {
        QTest::addColumn<bool>("serverTakesIt");
        QTest::newRow("the server takes it in time") << true;
        QTest::newRow("the server never answers") << false;
    }

    void exitWhileSending()
    {
        QFETCH(bool, serverTakesIt);
        test::ScriptedServer scripted;
        scripted.cServer("220 hazir\r\n").cClientUntil("\r\n").cServer("250 salam\r\n");
        for (const char* reply : {"250 ok\r\n", "250 ok\r\n", "250 ok\r\n", "354 davam\r\n"})
            scripted.cClientUntil("\r\n").cServer(reply);
        scripted.cClientUntil("\r\n.\r\n");
        // With the pause the answer comes half a second after the mail, so Exit arrives while the
        // send is waiting. Without this step the script sends nothing more and the send cannot end
        // by itself.
        if (serverTakesIt)
            scripted.pause(500).cServer("250 qebul\r\n");
        portal::Endpoints e = portal::endpoints();
        e.mailHost = QStringLiteral("127.0.0.1");
        e.smtpPort = scripted.port();
        portal::setEndpointsForTesting(e);

        openCompose(QStringLiteral("ali@zarvo.example"), {}, QStringLiteral("Salam"), QStringLiteral("Mətn"));
        // Clicks directly, since press() would wait for the end of the send and Exit has to come
        // before that.
        QTest::mouseClick(sendButton(compose()), Qt::LeftButton);
        // Six client texts: the first command, the four from the loop, and the mail up to its
        // final ".". At six, the only thing the send still waits for is the server's last reply.
        QTRY_COMPARE(scripted.captured().size(), 6);  // the mail is out, its "." with it
        // The spy and the error capture have to exist before Exit is triggered, or an early signal
        // or report would be missed.
        QSignalSpy ended(main(), &windows::MainWindow::applicationEndRequested);
        desktop::ErrorCapture capture;
        QElapsedTimer clock;
        clock.start();
        trigger("Exit");
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
        // This is the real bound. The ten seconds above only keep a hanging program from blocking
        // the test, while the 500 ms pause fits well within three seconds.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!compose()->isSending());
        if (serverTakesIt) {
            QCOMPARE(capture.reports(), QStringList());
            verifySent(compose(), QStringLiteral("Məktub Göndərildi"));
        } else {
            // Exactly one report is expected, in words the user can act on; in the other case the
            // list has to be empty.
            QCOMPARE(capture.reports(),
                     QStringList{QStringLiteral("Məktub göndərilmədi: proqram bağlananda göndərmə hələ "
                                                "bitməmişdi. Proqramı yenidən açıb məktubu təkrar göndərin.")});
            // Waits, because the program's end may be requested before the window has shown its
            // own result.
            QTRY_VERIFY(panel(compose())->isVisible());
            QCOMPARE(panel(compose())->palette().color(QPalette::WindowText), QColor(Qt::red));
        }
    }

    void composeEmptyBodySendsNothing()
    {
        const QString id = token();
        openCompose(QStringLiteral("ali.%1@zarvo.example").arg(id), {}, QStringLiteral("Boş"), {});
        press(compose());
        // Neither the black nor the red text appears: an empty body is not treated as a failed
        // send.
        QVERIFY(!panel(compose())->isVisible());
        QVERIFY(addressedTo(id).isEmpty());
    }

    void pressWhileSendingIsIgnored()
    {
        const QString id = token();
        openCompose(QStringLiteral("ali.%1@zarvo.example").arg(id), {}, QStringLiteral("Tələsik"), QStringLiteral("Bir dəfə"));
        QTest::mouseClick(sendButton(compose()), Qt::LeftButton);
        // The click returns while the send still waits on the network, so the next two inputs
        // really arrive in the middle of it.
        QVERIFY(compose()->isSending());
        QTest::mouseClick(sendButton(compose()), Qt::LeftButton);
        // Enter in a field is a second way to start a send and has to be held back just like the
        // button.
        QTest::keyClick(edit(compose(), "Edit3"), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!compose()->isSending(), 20000);
        verifySent(compose(), QStringLiteral("Məktub Göndərildi"));
        // One message, although the send was asked for three times.
        QCOMPARE(addressedTo(id).size(), 1);
    }

    void enterInAFieldSends()
    {
        const QString id = token();
        openCompose(QStringLiteral("ali.%1@zarvo.example").arg(id), {}, QStringLiteral("Enter"), QStringLiteral("Mətn"));
        QTest::keyClick(edit(compose(), "Edit3"), Qt::Key_Return);
        // Waits for the panel and not for the end of sending: if Enter had started nothing, "not
        // sending" would be true at once.
        QTRY_VERIFY_WITH_TIMEOUT(panel(compose())->isVisible(), 20000);
        QVERIFY(!compose()->isSending());
        QCOMPARE(addressedTo(id).size(), 1);
    }

    void refusalsEndInTheRedText_data()
    {
        QTest::addColumn<bool>("badPassword");
        QTest::addColumn<bool>("noSettings");
        QTest::newRow("wrong password") << true << false;
        QTest::newRow("missing settings file") << false << true;
    }

    void refusalsEndInTheRedText()
    {
        QFETCH(bool, badPassword);
        QFETCH(bool, noSettings);
        // Rewrites the settings after the forms were created, so the wrong password takes effect
        // only because the account is read at the send.
        if (badPassword)
            writeAccount("yanlış-parol");
        if (noSettings)
            QVERIFY(QFile::remove(app_->iniFile()));

        const QString id = token();
        openCompose(QStringLiteral("ali.%1@zarvo.example").arg(id), {}, QStringLiteral("Rədd"), QStringLiteral("Mətn"));
        press(compose());
        verifyRefused(compose(), QStringLiteral("Məktub Göndərilmədi. Yenidən göndərin."));
        QVERIFY(addressedTo(id).isEmpty());
        // A refused mail keeps its text, so the user can press again without typing it anew.
        QCOMPARE(memo(compose())->toPlainText(), QStringLiteral("Mətn"));

        // Put right, the same press goes through: the account is read again at every send.
        writeAccount(server.password());
        press(compose());
        verifySent(compose(), QStringLiteral("Məktub Göndərildi"));
        QCOMPARE(addressedTo(id).size(), 1);
    }

    // Each row hides a line break in one field, in two of them followed by a command or header of
    // its own. The smuggled recipient in the To row carries the token too, so addressedTo() would
    // find it if it got through.
    void lineBreaksAreNeverSent_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QString>("subject");
        QTest::newRow("in To") << "ali.%1@zarvo.example\r\nRCPT TO:<kim.%1@zarvo.example>"
                               << ""
                               << "Salam";
        QTest::newRow("in CC") << "ali.%1@zarvo.example"
                               << "veli.%1@zarvo.example\nx"
                               << "Salam";
        QTest::newRow("in subject") << "ali.%1@zarvo.example"
                                    << ""
                                    << "Salam\r\nBcc: kim.%1@zarvo.example";
    }

    void lineBreaksAreNeverSent()
    {
        QFETCH(QString, to);
        QFETCH(QString, cc);
        QFETCH(QString, subject);
        const QString id = token();
        // Only the body is filled here. It has to be there, because an empty one would stop the
        // send earlier and quietly, without the red text.
        openCompose({}, {}, {}, QStringLiteral("Mətn"));
        // Typing cannot put a line break there; pasting or a program can.
        edit(compose(), "Edit1")->setText(to.replace(QStringLiteral("%1"), id));
        edit(compose(), "Edit2")->setText(cc.replace(QStringLiteral("%1"), id));
        edit(compose(), "Edit3")->setText(subject.replace(QStringLiteral("%1"), id));
        press(compose());
        verifyRefused(compose(), QStringLiteral("Məktub Göndərilmədi. Yenidən göndərin."));
        QVERIFY(addressedTo(id).isEmpty());
    }

    // A subject copied from two lines of another text is pasted as one line: the mail goes,
    // and its subject on the wire is a single line.
    void pastedLineBreaksBecomeSpaces_data()
    {
        // Each break becomes one space, and CR LF counts as a single break: "Görüş\r\nsabah" turns
        // into "Görüş sabah" with one space between the words. A smuggled "Bcc:" stays as plain
        // words in the subject.
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("subject");
        QTest::newRow("LF") << "Görüş\nsabah"
                            << "Görüş sabah";
        QTest::newRow("CR LF") << "Görüş\r\nsabah"
                               << "Görüş sabah";
        QTest::newRow("CR, then LF") << "Görüş\rsabah\nsaat 10"
                                     << "Görüş sabah saat 10";
        QTest::newRow("header smuggled in") << "Salam\r\nBcc: kim@zarvo.example"
                                            << "Salam Bcc: kim@zarvo.example";
    }
    void pastedLineBreaksBecomeSpaces()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, subject);
        const QString id = token();
        const QString to = QStringLiteral("ali.%1@zarvo.example").arg(id);
        openCompose(to, {}, {}, QStringLiteral("Mətn"));
        QLineEdit* field = edit(compose(), "Edit3");
        test::paste(field, pasted);
        QCOMPARE(field->text(), subject);
        // The cursor follows the text as inserted, not as copied: for the CR LF row it stands at
        // 11, although 12 characters were on the clipboard.
        QCOMPARE(field->cursorPosition(), subject.size());
        press(compose());
        verifySent(compose(), QStringLiteral("Məktub Göndərildi"));
        const QList<ReceivedMail> got = addressedTo(id);
        std::unique_ptr<mail::MailMessage> message;
        verifyOne(got, {to}, message);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(message->Subject(), subject);
        // The subject may contain the word, but no header line may begin with it.
        QVERIFY(!got[0].raw().contains("\r\nBcc:"));
    }

    void buttonFollowsTheKeyField()
    {
        // Opened without openCompose(), because the test needs the fields untouched and types into
        // them one by one.
        QTest::mouseClick(control<windows::ClickImage>(main(), "inew"), Qt::LeftButton);
        auto* timer = compose()->findChild<QTimer*>(QStringLiteral("Timer1"));
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 500);
        QVERIFY(!sendButton(compose())->isEnabled());
        // At once, not at the next tick.
        test::typeKeys(edit(compose(), "Edit1"), QStringLiteral("a"));
        QVERIFY(sendButton(compose())->isEnabled());
        // Nothing else is looked at.
        test::typeKeys(edit(compose(), "Edit3"), QStringLiteral("başlıq"));
        QTest::keyClick(edit(compose(), "Edit1"), Qt::Key_Backspace);
        // To is empty again while the subject still has text, which shows that the subject does
        // not keep the button enabled.
        QVERIFY(!sendButton(compose())->isEnabled());

        control<QPushButton>(compose(), "TntButton2")->click();
        QVERIFY(!compose()->isVisible());
        // The timer runs only while the window is shown; closing stops it, but leaves the typed
        // text in place.
        QVERIFY(!timer->isActive());
        QCOMPARE(edit(compose(), "Edit3")->text(), QStringLiteral("başlıq"));

        trigger("Sendnews");
        // In the news window the title is the field that decides, as To is in the compose window.
        QVERIFY(!sendButton(news())->isEnabled());
        test::typeKeys(edit(news(), "Edit1"), QStringLiteral("x"));
        QVERIFY(sendButton(news())->isEnabled());
    }

    void entriesResetTheirFields()
    {
        selectContact(QStringLiteral("eli@zarvo.example"));
        QTest::mouseClick(control<windows::ClickImage>(main(), "inew"), Qt::LeftButton);
        // Old text in each field and a visible panel, so that the checks below prove a real reset
        // and not just an empty start.
        for (const char* name : {"Edit1", "Edit2", "Edit3"})
            edit(compose(), name)->setText(QStringLiteral("köhnə"));
        memo(compose())->setPlainText(QStringLiteral("köhnə mətn"));
        panel(compose())->show();

        trigger("Sendmailuser");
        QCOMPARE(edit(compose(), "Edit1")->text(), QStringLiteral("eli@zarvo.example"));
        QCOMPARE(edit(compose(), "Edit2")->text(), QString());
        QCOMPARE(edit(compose(), "Edit3")->text(), QString());
        QCOMPARE(memo(compose())->toPlainText(), QString());
        // isHidden() tells whether the panel itself was hidden; isVisible() would also be false if
        // only its window were not shown.
        QVERIFY(panel(compose())->isHidden());
        QVERIFY(compose()->isVisible());
        QVERIFY(compose()->skin.Active());

        edit(compose(), "Edit2")->setText(QStringLiteral("köhnə"));
        trigger("Sendmail");
        // The contact is still selected, yet the plain entry starts with an empty To; only the
        // addressed one takes the contact's address.
        QCOMPARE(edit(compose(), "Edit1")->text(), QString());
        QCOMPARE(edit(compose(), "Edit2")->text(), QString());

        // Without a selected contact the addressed entries show nothing.
        compose()->close();
        // trigger() enables the actions by force, so here the handlers themselves have to cope
        // with an empty selection.
        main()->users()->clearSelection();
        trigger("Sendmailuser");
        trigger("Sendfile");
        QVERIFY(!compose()->isVisible());
        QVERIFY(!sendFile()->isVisible());
    }

    // Esc closes a sending window as its close box does; opened again, it starts on its first
    // field, not on the button that had the focus (a typed space would press it).
    void reopenedWindowStartsOnItsFirstField_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("field");
        QTest::newRow("compose") << "Sendmail"
                                 << "Form6"
                                 << "Edit1";
        QTest::newRow("news") << "Sendnews"
                              << "Form5"
                              << "Edit1";
        QTest::newRow("send file") << "Sendfile"
                                   << "Form7"
                                   << "TntEdit1";
    }

    void reopenedWindowStartsOnItsFirstField()
    {
        QFETCH(QString, action);
        QFETCH(QString, window);
        QFETCH(QString, field);
        // Only the "Sendfile" row needs the contact, since that entry shows nothing without one;
        // for the other two it makes no difference.
        selectContact(QStringLiteral("eli@zarvo.example"));
        trigger(action.toLatin1().constData());
        QWidget* w = nullptr;
        // The window is searched by object name, so that one test body serves all three rows; w
        // stays null if none matches.
        for (QWidget* top : QApplication::topLevelWidgets())
            w = top->objectName() == window ? top : w;
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->focusWidget()->objectName(), field);
        // The send-file window has no "TntButton2" in this table, so its file button serves as the
        // control that takes the focus away.
        QWidget* exit = w->findChild<QWidget*>(action == "Sendfile" ? "fayl" : "TntButton2");
        QVERIFY(exit);
        // A widget gets the real keyboard focus only in an active window, so the window is
        // activated before setFocus().
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // Moves the focus off the first field; otherwise the last check would pass even if
        // reopening did not reset it.
        exit->setFocus();
        QTest::keyClick(exit, Qt::Key_Escape);
        QVERIFY(!w->isVisible());
        trigger(action.toLatin1().constData());
        QVERIFY(w->isVisible());
        QCOMPARE(w->focusWidget()->objectName(), field);
    }

    void bannersOpenTheirSites()
    {
        trigger("Sendmail");
        trigger("Sendnews");
        QTest::mouseClick(control<windows::ClickImage>(compose(), "Image1"), Qt::LeftButton);
        QTest::mouseClick(control<windows::ClickImage>(news(), "Image1"), Qt::LeftButton);
        // The order is that of the clicks: compose opens the sponsor, news the site. The expected
        // values go through shellUrl() as well, so this checks which site is opened and not how an
        // address is turned into a URL.
        QCOMPARE(opened_, (QStringList{desktop::shellUrl(SponsorAddress).toString(QUrl::FullyEncoded),
                                       desktop::shellUrl(SiteAddress).toString(QUrl::FullyEncoded)}));
    }

    void fileGoesToTheContactWithItsBytes()
    {
        const QString id = token();
        const QString contact = QStringLiteral("eli.%1@zarvo.example").arg(id);
        selectContact(contact);
        QByteArray bytes;
        // All 256 byte values occur, among them zero, CR, LF and those above 127. The i / 251 term
        // shifts the pattern as it goes: i = 1 gives 7, and i = 251 gives (1757 + 1) % 256 = 222.
        for (int i = 0; i < 200000; ++i)
            bytes += char((i * 7 + i / 251) % 256);
        // Ends the file with the very sequence that closes a mail in SMTP, which has to arrive as
        // ordinary content.
        bytes += ".\r\n.\r\n";
        QVERIFY(QDir(app_->path()).mkdir(QStringLiteral("qovluq")));
        // A folder, a space and a non-ASCII letter: the folder must not reach the attachment's
        // name, and the other two must survive in it.
        const QString path = app_->file(QStringLiteral("qovluq/hesabat ğ.bin"));
        QVERIFY(test::writeFile(path, bytes));

        trigger("Sendfile");
        QVERIFY(sendFile()->isVisible());
        QVERIFY(!sendButton(sendFile())->isEnabled());
        // An empty answer stands for a cancelled dialog. Answers are queued before the click,
        // because the click is what asks for one.
        desktop::FileDialogs::queueAnswerForTesting(std::nullopt);
        QTest::mouseClick(control<QPushButton>(sendFile(), "fayl"), Qt::LeftButton);
        QCOMPARE(edit(sendFile(), "TntEdit1")->text(), QString());  // cancelled: unchanged
        desktop::FileDialogs::queueAnswerForTesting(path);
        QTest::mouseClick(control<QPushButton>(sendFile(), "fayl"), Qt::LeftButton);
        QCOMPARE(edit(sendFile(), "TntEdit1")->text(), path);
        QVERIFY(sendButton(sendFile())->isEnabled());
        press(sendFile());
        verifySent(sendFile(), QStringLiteral("Fayl Göndərildi"));

        std::unique_ptr<mail::MailMessage> message;
        verifyOne(addressedTo(id), {contact}, message);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(message->Subject(), QStringLiteral("FAYL"));
        // The mail with an attachment is MIME, so its words are in a text part. Trimming ignores
        // blank lines around them, which the test does not care about.
        QCOMPARE(textOf(*message).join(QLatin1Char('\n')).trimmed(),
                 QStringLiteral("Size %1 terefinden fayl gonderilib.").arg(mailAddress()));
        const auto files = attachmentsOf(*message);
        QCOMPARE(files.size(), 1);
        QCOMPARE(files[0]->fileName, QStringLiteral("hesabat ğ.bin"));
        // The content is read while message is still alive, since files only points into it.
        QCOMPARE(test::contentOf(files[0]->contentPath), bytes);
    }

    void eachPressCarriesOnlyItsOwnFile()
    {
        const QString id = token();
        selectContact(QStringLiteral("eli.%1@zarvo.example").arg(id));
        const QString first = app_->file(QStringLiteral("birinci.txt"));
        const QString second = app_->file(QStringLiteral("ikinci.txt"));
        QVERIFY(test::writeFile(first, "birinci\n"));
        QVERIFY(test::writeFile(second, "ikinci\n"));

        trigger("Sendfile");
        test::typeKeys(edit(sendFile(), "TntEdit1"), first);
        press(sendFile());
        verifySent(sendFile(), QStringLiteral("Fayl Göndərildi"));
        QTest::mouseClick(control<QPushButton>(sendFile(), "Button1"), Qt::LeftButton);
        QVERIFY(!panel(sendFile())->isVisible());
        // Unlike in the compose window, "OK" also empties the path here, and that disables the
        // button until another file is named.
        QCOMPARE(edit(sendFile(), "TntEdit1")->text(), QString());
        QVERIFY(!sendButton(sendFile())->isEnabled());

        // The first file gone no longer matters.
        QVERIFY(QFile::remove(first));
        test::typeKeys(edit(sendFile(), "TntEdit1"), second);
        press(sendFile());
        verifySent(sendFile(), QStringLiteral("Fayl Göndərildi"));

        // The order in which the two mails are listed is not relied on: each file's content is
        // checked by its own name, and the names are sorted before they are compared.
        const QList<ReceivedMail> got = addressedTo(id);
        QCOMPARE(got.size(), 2);
        QStringList names;
        for (const ReceivedMail& m : got) {
            const auto message = parsed(m);
            const auto files = attachmentsOf(*message);
            QCOMPARE(files.size(), 1);
            names << files[0]->fileName;
            QCOMPARE(test::contentOf(files[0]->contentPath),
                     QByteArray(files[0]->fileName == "birinci.txt" ? "birinci\n" : "ikinci\n"));
        }
        names.sort();
        QCOMPARE(names, (QStringList{"birinci.txt", "ikinci.txt"}));
    }

    // A path that leads to no file does not stop the send: the mail goes out without an attachment
    // and the window reports success.
    void pathWithoutFileSendsTheMailAlone()
    {
        const QString id = token();
        selectContact(QStringLiteral("eli.%1@zarvo.example").arg(id));
        trigger("Sendfile");
        test::typeKeys(edit(sendFile(), "TntEdit1"), app_->file(QStringLiteral("yoxdur.zip")));
        press(sendFile());
        verifySent(sendFile(), QStringLiteral("Fayl Göndərildi"));
        const QList<ReceivedMail> got = addressedTo(id);
        QCOMPARE(got.size(), 1);
        const auto message = parsed(got[0]);
        QCOMPARE(message->Subject(), QStringLiteral("FAYL"));
        QVERIFY(attachmentsOf(*message).isEmpty());
    }

    void unsendableFileEndsInTheRedText_data()
    {
        QTest::addColumn<QString>("path");
        // Such a name is legal on disk, but it would break the header line that carries it.
        QTest::newRow("line break in the name") << "sətir\nsonu.txt";
        // On Linux this file exists, but reading from its start fails, so the error comes with the
        // content and not with the missing-file check.
        QTest::newRow("unreadable content") << "/proc/self/mem";
    }

    void unsendableFileEndsInTheRedText()
    {
        QFETCH(QString, path);
        const QString id = token();
        selectContact(QStringLiteral("eli.%1@zarvo.example").arg(id));
        // A path from the root is used as it stands; the other row's file is first created in the
        // test's own folder.
        if (!path.startsWith(QLatin1Char('/'))) {
            path = app_->file(path);
            QVERIFY(test::writeFile(path, "mətn\n"));
        }
        trigger("Sendfile");
        edit(sendFile(), "TntEdit1")->setText(path);
        press(sendFile());
        verifyRefused(sendFile(), QStringLiteral("Fayl Göndərilmədi. Yenidən göndərin."));
        QVERIFY(addressedTo(id).isEmpty());
    }

    void resultSurvivesCloseAndReopenUntilOk()
    {
        const QString id = token();
        selectContact(QStringLiteral("eli.%1@zarvo.example").arg(id));
        trigger("Sendfile");
        // The settings file serves here only as a file that is sure to exist.
        test::typeKeys(edit(sendFile(), "TntEdit1"), app_->iniFile());
        press(sendFile());
        verifySent(sendFile(), QStringLiteral("Fayl Göndərildi"));
        sendFile()->close();
        QVERIFY(!sendFile()->isVisible());

        trigger("Sendfile");
        QVERIFY(sendFile()->isVisible());
        // Entering again empties the path but keeps the result, while the compose window hides its
        // panel on a new entry.
        verifySent(sendFile(), QStringLiteral("Fayl Göndərildi"));
        QCOMPARE(edit(sendFile(), "TntEdit1")->text(), QString());
        QTest::mouseClick(control<QPushButton>(sendFile(), "Button1"), Qt::LeftButton);
        QVERIFY(!panel(sendFile())->isVisible());
    }

    void newsGoesToTheNewsAddressWithItsCategory_data()
    {
        QTest::addColumn<int>("chosen");  // -1: none chosen
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("category");
        // With nothing chosen, the box's initial text is sent as the category, just like a real
        // one.
        QTest::newRow("no category") << -1 << ""
                                     << "Seçin";
        QTest::newRow("typed category") << -1 << "Siyasət"
                                        << "Siyasət";
        // Index 6 is the last of the box's seven entries.
        QTest::newRow("Müxtəlif from the list") << 6 << ""
                                                << "Müxtəlif";
    }

    void newsGoesToTheNewsAddressWithItsCategory()
    {
        QFETCH(int, chosen);
        QFETCH(QString, typed);
        QFETCH(QString, category);
        const QString title = QStringLiteral("Bakıda qar %1").arg(token());
        openNews(title, QStringLiteral("Xəbərin mətni\nİkinci sətir"));
        auto* box = control<QComboBox>(news(), "combobox");
        QCOMPARE(box->currentText(), QStringLiteral("Seçin"));
        QCOMPARE(box->count(), 7);
        if (chosen >= 0)
            box->setCurrentIndex(chosen);
        if (!typed.isEmpty()) {
            // The box starts with "Seçin" in its edit field; without clearing it, the typed
            // category would be added to that word.
            box->lineEdit()->clear();
            test::typeKeys(box->lineEdit(), typed);
        }
        press(news());
        verifySent(news(), QStringLiteral("Xəbər Göndərildi"));

        std::unique_ptr<mail::MailMessage> message;
        verifyOne(withSubjectHolding(title), {NewsAddress}, message);
        if (QTest::currentTestFailed())
            return;
        // The category is joined to the title, so a typed "Siyasət" gives "Bakıda qar", the token
        // and then " : Siyasət".
        QCOMPARE(message->Subject(), title + QStringLiteral(" : ") + category);
        QCOMPARE(message->Body(), (QStringList{"Xəbərin mətni", "İkinci sətir"}));

        // The next entry empties title and text and keeps the category.
        news()->close();
        trigger("Sendnews");
        QCOMPARE(edit(news(), "Edit1")->text(), QString());
        QCOMPARE(memo(news())->toPlainText(), QString());
        QCOMPARE(box->currentText(), category);
        QVERIFY(!panel(news())->isVisible());
    }

    void newsWithoutTextSendsNothing()
    {
        const QString title = QStringLiteral("Mətnsiz %1").arg(token());
        // A complete mail goes first, so that there is an open connection for the second press to
        // leave alone.
        openNews(title, QStringLiteral("Mətn"));
        press(news());
        verifySent(news(), QStringLiteral("Xəbər Göndərildi"));
        QTest::mouseClick(control<QPushButton>(news(), "Button1"), Qt::LeftButton);
        memo(news())->clear();
        press(news());
        QVERIFY(!panel(news())->isVisible());
        // The checks come first here: the old connection stays.
        QVERIFY(news()->outbox().client().IsConnected());
        QCOMPARE(withSubjectHolding(title).size(), 1);
    }

    // The subject is built from title and category, so a line break in either one would reach the
    // same header; each row puts it into one of them.
    void newsLineBreaksAreNeverSent_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("category");
        QTest::newRow("in the title") << "Başlıq %1\r\nBcc: kim@zarvo.example"
                                      << "Avto";
        QTest::newRow("in the category") << "Başlıq %1"
                                         << "Avto\nBcc: kim@zarvo.example";
    }

    void newsLineBreaksAreNeverSent()
    {
        QFETCH(QString, title);
        QFETCH(QString, category);
        const QString id = token();
        openNews({}, QStringLiteral("Mətn"));
        // Set by program, because typing does not put a line break into a single-line field. The
        // token stays in the title, so the search at the end would find a mail that got out.
        edit(news(), "Edit1")->setText(title.arg(id));
        control<QComboBox>(news(), "combobox")->setEditText(category);
        press(news());
        verifyRefused(news(), QStringLiteral("Xəbər Göndərilmədi. Yenidən göndərin."));
        QVERIFY(withSubjectHolding(id).isEmpty());
    }

    // At the program's end each session a send left open says goodbye, all at once: a server
    // that does not answer holds the end for the goodbye bound, not for the reply time-out.
    void sessionsLeftOpenSayGoodbyeAtTheEnd()
    {
        // The goodbye bound is far below the reply time-out, and the five-second limit checked
        // below lies between them, so the measured time tells which of the two was applied.
        mail::goodbyeTimeout() = std::chrono::milliseconds(300);
        mail::timeouts().reply = std::chrono::milliseconds(20000);
        // Runs on each way out, including the early return of a failed check, so the short bound
        // does not carry over into later tests.
        auto restore = qScopeGuard([] { mail::goodbyeTimeout() = std::chrono::milliseconds(3000); });
        start();
        test::ScriptedServer answering;
        answering.cServer("220 ready\r\n").cClientUntil("\r\n").cServer("250 mail.zarvo.example\r\n");
        answering.cClient("QUIT\r\n").cServer("221 Bye\r\n").expectClosed();
        test::ScriptedServer silent;
        silent.cServer("220 ready\r\n").cClientUntil("\r\n").cServer("250 mail.zarvo.example\r\n");
        // Takes the QUIT and never answers it, so only the client's own time limit can close this
        // session.
        silent.cClient("QUIT\r\n").expectClosed();
        for (auto [window, server] : {std::pair<windows::SendWindow*, test::ScriptedServer*>{compose(), &answering},
                                      std::pair<windows::SendWindow*, test::ScriptedServer*>{news(), &silent}}) {
            // Connects the clients without sending a mail, which leaves the same kind of open
            // session a finished send does.
            window->outbox().client().setHost(QStringLiteral("127.0.0.1"));
            window->outbox().client().setPort(server->port());
            test::wait(window->outbox().client().Connect());
        }
        QElapsedTimer clock;
        clock.start();
        test::wait(app::sayGoodbyeToSmtpServers(forms_));
        QVERIFY2(clock.elapsed() < 5000, "a silent server held the end");
        QVERIFY(!compose()->outbox().client().IsConnected());
        QVERIFY(!news()->outbox().client().IsConnected());
        // This client was never connected; the goodbye has to get past it without waiting or
        // failing.
        QVERIFY(!sendFile()->outbox().client().IsConnected());
        QCOMPARE(answering.finish(), QString());
        QCOMPARE(silent.finish(), QString());
    }
};

QTEST_MAIN(SendingTest)
#include "tst_Sending.moc"
