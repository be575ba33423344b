/*
 * Exercises the desktop services with no user present: sounds, opening addresses, background page
 * loads, file dialogs and the busy cursor. The tests steer them through hooks that replace the
 * browser opener, queue answers for the dialogs and read back what was played or asked. That state
 * is shared by the whole process, so cleanup() resets the opener and the dialog answers after a
 * test and fails it if an unexpected error report is left over. The page tests talk to a
 * QTcpServer in the same thread, so a load moves on only while the event loop turns.
 */
#include "desktop/BusyCursor.h"
#include "desktop/ErrorReport.h"
#include "desktop/FileDialogs.h"
#include "desktop/HiddenPage.h"
#include "desktop/Placement.h"
#include "desktop/Shell.h"
#include "desktop/Sound.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace zarvo::desktop;

namespace {

// A short, silent PCM wave file.
QByteArray silentWave()
{
    // 800 samples at 8000 a second last a tenth of a second, and at two bytes each they fill 1600
    // bytes.
    const quint32 rate = 8000, samples = 800;
    QByteArray data(samples * 2, '\0');
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // QDataStream writes big endian unless told otherwise, while a RIFF file is little endian, so
    // this has to come before the first number.
    s.setByteOrder(QDataStream::LittleEndian);
    // The tags go out with writeRawData because the stream operator for a byte array would put a
    // length in front of them.
    s.writeRawData("RIFF", 4);
    // This counts what follows the field itself: 36 bytes of header and 1600 of samples give 1636,
    // in a file of 1644 bytes.
    s << quint32(36 + data.size());
    s.writeRawData("WAVEfmt ", 8);
    // The byte rate and block size follow from one channel of 16 bits: 8000 * 2 = 16000 bytes a
    // second in blocks of 2. A change to the sample format has to change these together.
    s << quint32(16) << quint16(1) << quint16(1) << rate << quint32(rate * 2) << quint16(2) << quint16(16);
    s.writeRawData("data", 4);
    s << quint32(data.size());
    s.writeRawData(data.constData(), int(data.size()));
    return out;
}

// Restores the working directory when a test leaves.
struct CwdGuard {
    // Read when the guard is constructed, so the guard must be declared before the first
    // setCurrent(). The destructor also runs when a failed check returns early from the test.
    QString saved = QDir::currentPath();
    ~CwdGuard() { QDir::setCurrent(saved); }
};

}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot without that ending, and cleanup() runs after each row, not just after each test.
class TestServices : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        // The openers installed below capture locals of their test by reference, so none may stay
        // installed once that test has returned.
        setShellOpenerForTesting({});
        FileDialogs::resetForTesting();
        QVERIFY(takeUnexpectedReportsForTesting().isEmpty());
    }

    void soundResolvesAgainstTheWorkingDirectory()
    {
        CwdGuard guard;
        QTemporaryDir work, other;
        QVERIFY(QDir(work.path()).mkpath("sounds"));
        QFile wav(work.filePath("sounds/mail.wav"));
        QVERIFY(wav.open(QIODevice::WriteOnly));
        wav.write(silentWave());
        wav.close();

        // getcwd() gives the canonical folder.
        const QString inWork = QDir(work.path()).canonicalPath() + "/sounds/mail.wav";
        // The same relative name is expected here once the working directory has moved, although
        // no such file exists in this folder.
        const QString inOther = QDir(other.path()).canonicalPath() + "/sounds/mail.wav";
        // A failed QCOMPARE returns from the lambda only: the test is marked as failed but goes on
        // with the next sound.
        const auto played = [](const QString& name, const QString& path, int count) {
            QCOMPARE(playedSoundCountForTesting(), count);
            QCOMPARE(lastPlayedSoundForTesting().name, name);
            QCOMPARE(lastPlayedSoundForTesting().path, path);
        };

        // cleanup() does not touch the record of played sounds, so the count is brought to zero
        // here before it is compared.
        clearPlayedSoundsForTesting();
        QCOMPARE(playedSoundCountForTesting(), 0);
        QVERIFY(QDir::setCurrent(work.path()));
        // The name is resolved at the moment of the call. The same text gives a path in work now
        // and one in other after the next setCurrent().
        PlaySoundAsync("sounds/mail.wav");
        played("sounds/mail.wav", inWork, 1);
        QVERIFY(QDir::setCurrent(other.path()));
        PlaySoundAsync("sounds/mail.wav");  // a missing file is no failure either
        played("sounds/mail.wav", inOther, 2);
        // The record keeps the name as the caller wrote it, backslash included, while the path has
        // forward slashes.
        PlaySoundAsync("sounds\\mail.wav");
        played("sounds\\mail.wav", inOther, 3);
        // An absolute name comes through unchanged, so it is compared with the plain temporary
        // path and not with the canonical one.
        PlaySoundAsync(work.filePath("sounds/mail.wav"));
        played(work.filePath("sounds/mail.wav"), work.filePath("sounds/mail.wav"), 4);
        clearPlayedSoundsForTesting();
        QCOMPARE(playedSoundCountForTesting(), 0);
        QCOMPARE(lastPlayedSoundForTesting().name, QString());

        // The sound system takes every request (with or without a sound server) and the
        // process goes on.
        QVERIFY(flushSoundsForTesting());
    }

    void shellAddress_data()
    {
        // Each row pairs what a caller passes with the exact text the opener must receive.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("opened");
        QTest::newRow("no scheme") << "www.zarvo.example"
                                   << "http://www.zarvo.example";
        QTest::newRow("http") << "http://www.zarvo.example/"
                              << "http://www.zarvo.example/";
        QTest::newRow("https") << "https://www.zarvo.example/a"
                               << "https://www.zarvo.example/a";
        // Only the scheme changes to lower case; the rest of the address stays as it was.
        QTest::newRow("upper case scheme") << "HTTP://www.zarvo.example/"
                                           << "http://www.zarvo.example/";
        // Read as a plain URL, the part before the colon would be taken for a scheme named
        // localhost. It has to be seen as a host with a port and get http in front.
        QTest::newRow("host and port") << "localhost:8080/x"
                                       << "http://localhost:8080/x";
        // Dots are legal in a scheme, so a dotted name before a colon is just as ambiguous as the
        // row above.
        QTest::newRow("dotted host and port") << "www.x.example:81"
                                              << "http://www.x.example:81";
        QTest::newRow("mailto") << "mailto:a@zarvo.example"
                                << "mailto:a@zarvo.example";
        QTest::newRow("register") << "http://www.zarvo.example/index.php?option=com_user&task=register"
                                  << "http://www.zarvo.example/index.php?option=com_user&task=register";
        // Blanks become %20, but the ampersand stays bare, as do the question mark and the equals
        // sign.
        QTest::newRow("search with blanks and &") << "http://www.google.com/search?q=tom & jerry cartoon"
                                                  << "http://www.google.com/search?q=tom%20&%20jerry%20cartoon";
        // The dotless ı is one character but two bytes in UTF-8, C4 B1, so it turns into two
        // percent codes.
        QTest::newRow("search in azerbaijani") << "http://www.google.com/search?q=Bakı hava"
                                               << "http://www.google.com/search?q=Bak%C4%B1%20hava";
        QTest::newRow("blank around") << "  www.zarvo.example  "
                                      << "http://www.zarvo.example";
    }
    void shellAddress()
    {
        QFETCH(QString, target);
        QFETCH(QString, opened);
        QStringList got;
        setShellOpenerForTesting([&](const QString& url) { got.append(url); });
        OpenWithShell(target);
        // Comparing the whole list also proves that the opener was called exactly once, which
        // got.first() below relies on.
        QCOMPARE(got, QStringList{opened});
        QCOMPARE(QUrl(got.first()).scheme().isEmpty(), false);
    }

    void searchReachesTheBrowserAsOneAddress()
    {
        // Checks the parsed parts and not the text: neither the blanks nor the ampersand may cut
        // the query short, and decoding must give back what was typed.
        const QUrl url = shellUrl("http://www.google.com/search?q=a b&c d");
        QCOMPARE(url.host(), QStringLiteral("www.google.com"));
        QCOMPARE(url.path(), QStringLiteral("/search"));
        QCOMPARE(url.query(QUrl::FullyDecoded), QStringLiteral("q=a b&c d"));
    }

    void emptyTargetOpensNothing()
    {
        int calls = 0;
        setShellOpenerForTesting([&](const QString&) { ++calls; });
        OpenWithShell("");
        // Blanks alone count as empty, in line with the trimming of blanks around an address.
        OpenWithShell("   ");
        QCOMPARE(calls, 0);
    }

    void hiddenPageFetchesAndDropsTheBody()
    {
        QTcpServer server;
        // Without a port argument the system picks a free one, and serverPort() then supplies it
        // for the address.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QByteArray request;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* s = server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [s, &request] {
                // A request can arrive in several pieces, so they are added up until the blank
                // line that ends the header. Answering on the first piece could leave request
                // incomplete for the check below.
                request += s->readAll();
                if (request.contains("\r\n\r\n")) {
                    // The length in the header is taken from this same array, so the two agree if
                    // the size is changed.
                    const QByteArray body(200000, 'x');
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size())
                             + "\r\nConnection: close\r\n\r\n" + body);
                    // The socket closes only after the bytes still waiting have been written, so
                    // the large body is not cut off.
                    s->disconnectFromHost();
                }
            });
        });
        HiddenPage page;
        QSignalSpy finished(&page, &HiddenPage::finished);
        const QString url = QStringLiteral("http://127.0.0.1:%1/index.php?a=1&b=2").arg(server.serverPort());
        page.Navigate(url);
        QCOMPARE(page.lastUrl(), url);
        // Navigate() only starts the load. No events have run since, so the page is still loading
        // here however fast the server is.
        QVERIFY(page.isLoading());
        // The waiting macro turns the event loop, which serves the server's side and the page's
        // side alike.
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!page.isLoading());
        // The query must reach the server whole, with both parameters and the bare ampersand.
        QVERIFY(request.startsWith("GET /index.php?a=1&b=2 HTTP/1.1\r\n"));
        // The reply is gone once its deleteLater runs.
        QTRY_VERIFY(page.findChildren<QObject*>().size() <= 2);
    }

    void hiddenPageGivesUpOnASilentServer()
    {
        QTcpServer server;  // accepts, never answers
        QVERIFY(server.listen(QHostAddress::LocalHost));
        HiddenPage page;
        // Set before Navigate(), so that the load started below runs under the short limit.
        page.setTransferTimeoutMs(300);
        QSignalSpy finished(&page, &HiddenPage::finished);
        page.Navigate(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
        // The load ends through the 300 ms time-out, and finished is emitted for that too. The
        // limit of 10 seconds only leaves room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QVERIFY(!page.isLoading());
    }

    void hiddenPageNewNavigateDropsTheOldLoad()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        HiddenPage page;
        QSignalSpy finished(&page, &HiddenPage::finished);
        page.Navigate(QStringLiteral("http://127.0.0.1:%1/first").arg(server.serverPort()));
        // Starting the second load ends the first within this call; finished is already counted
        // below although no event loop has run in between.
        page.Navigate(QStringLiteral("http://127.0.0.1:%1/second").arg(server.serverPort()));
        QCOMPARE(finished.count(), 1);  // the first was aborted at once
        QVERIFY(page.isLoading());
        QCOMPARE(page.lastUrl(), QStringLiteral("http://127.0.0.1:%1/second").arg(server.serverPort()));

        // A target that cannot be loaded still ends the load that is running: finished goes from 1
        // to 2 and nothing is left loading.
        page.Navigate("not a web address");  // no request, no crash
        QCOMPARE(finished.count(), 2);
        QVERIFY(!page.isLoading());
    }

    // Qt has no Azerbaijani of its own: every text the dialogs show is set.
    void fileDialogsSpeakAzerbaijani_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("types");  // the file-type list as shown
        // With an empty filter the dialog supplies an entry of its own, which accepts all files.
        QTest::newRow("open, no filter") << true << QString() << "Aç" << QStringList{"Bütün fayllar (*)"};
        // The double semicolon separates the types, so this one string becomes two entries, shown
        // word for word.
        QTest::newRow("save with types") << false << "Butun fayllar (*.*);;Zip fayl (*.zip)"
                                         << "Saxla" << QStringList{"Butun fayllar (*.*)", "Zip fayl (*.zip)"};
    }
    void fileDialogsSpeakAzerbaijani()
    {
        QFETCH(bool, open);
        QFETCH(QString, filter);
        QFETCH(QString, title);
        QFETCH(QStringList, types);
        QTemporaryDir dir;
        // makeDialog() hands back the dialog without showing it, so its texts can be read with no
        // one there to close it. Only the save rows pass a suggested path.
        const auto dialog = FileDialogs::makeDialog(nullptr, open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave,
                                                    open ? QString() : dir.filePath("hesabat.zip"), filter);
        QCOMPARE(dialog->windowTitle(), title);
        // The checks below look at child widgets, and those exist only in Qt's own dialog, not in
        // a native one.
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(dialog->labelText(QFileDialog::LookIn), QStringLiteral("Qovluq:"));
        QCOMPARE(dialog->labelText(QFileDialog::FileName), QStringLiteral("Faylın adı:"));
        QCOMPARE(dialog->labelText(QFileDialog::FileType), QStringLiteral("Faylın növü:"));
        QCOMPARE(dialog->labelText(QFileDialog::Accept), open ? QStringLiteral("Aç") : QStringLiteral("Saxla"));
        QCOMPARE(dialog->labelText(QFileDialog::Reject), QStringLiteral("İmtina"));
        // This is the object name Qt's own dialog gives to its list of file types.
        auto* typeList = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(typeList);
        QStringList shown;
        for (int i = 0; i < typeList->count(); ++i)
            shown << typeList->itemText(i);
        QCOMPARE(shown, types);
        // What Qt itself writes on the dialog comes in Azerbaijani too.
        QStringList english;
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            // A widget without a text property yields an invalid variant, which turns into an
            // empty string and matches no word.
            for (const QString& text : {w->toolTip(), w->property("text").toString()}) {
                // The words are matched as parts of a text and with their case, so a longer
                // English tip that contains one of them is caught as well.
                for (const char* word : {"Back", "Forward", "Parent Directory", "Create New Folder", "List View", "Detail View",
                                         "Look in", "File name", "Files of type", "Cancel", "Open", "Save"}) {
                    if (text.contains(QLatin1String(word)))
                        english << text;
                }
            }
        }
        QCOMPARE(english, QStringList());
        // The suggested path must come out as the selected file. value(0) gives an empty string if
        // nothing is selected, so that case fails the comparison and does not assert.
        if (!open)
            QCOMPARE(dialog->selectedFiles().value(0), dir.filePath("hesabat.zip"));
    }

    void fileDialogsTakeQueuedAnswers()
    {
        // Answers are handed out in the order they were queued, one for each question, and nullopt
        // stands for a cancelled dialog.
        FileDialogs::queueAnswerForTesting(QStringLiteral("/tmp/photo.jpg"));
        FileDialogs::queueAnswerForTesting(std::nullopt);
        FileDialogs::queueAnswerForTesting(QStringLiteral("/tmp/saved/report.pdf"));

        QCOMPARE(FileDialogs::getOpenFileName(nullptr, "Pictures (*.jpg *.png)"), std::optional<QString>("/tmp/photo.jpg"));
        QCOMPARE(FileDialogs::getSaveFileName(nullptr, "hesabat.pdf", "All files (*)", "/tmp"), std::nullopt);
        QCOMPARE(FileDialogs::getSaveFileName(nullptr, "report.pdf", "All files (*)", {}),
                 std::optional<QString>("/tmp/saved/report.pdf"));
        // The suggested name is recorded for every question, even a cancelled one. An open dialog
        // suggests none and leaves an empty string.
        QCOMPARE(FileDialogs::askedForTesting(), (QStringList{"", "hesabat.pdf", "report.pdf"}));
        QCOMPARE(FileDialogs::unansweredForTesting(), 0);

        // Nothing queued on a screenless platform: cancelled, not a dialog waiting for ever.
        QCOMPARE(FileDialogs::getSaveFileName(nullptr, "late.txt", {}, {}), std::nullopt);
        // The question without an answer is counted, and its name still joins the record.
        QCOMPARE(FileDialogs::unansweredForTesting(), 1);
        QCOMPARE(FileDialogs::askedForTesting().last(), QStringLiteral("late.txt"));

        FileDialogs::resetForTesting();
        QVERIFY(FileDialogs::askedForTesting().isEmpty());
        QCOMPARE(FileDialogs::unansweredForTesting(), 0);
    }

    // A long run with every save answered keeps only the latest names, still in order.
    void fileDialogsKeepOnlyTheLatestNames()
    {
        const int max = FileDialogs::MaxAskedForTesting;
        // Fifty more than the record holds, so ek-0 to ek-49 must drop out and ek-50 becomes the
        // oldest name kept.
        const int asked = max + 50;
        QStringList latest;
        for (int i = 0; i < asked; ++i) {
            const QString name = QStringLiteral("ek-%1.pdf").arg(i);
            // Queued just before the question; with an empty queue the call would come back as
            // cancelled.
            FileDialogs::queueAnswerForTesting(QStringLiteral("/tmp/") + name);
            QCOMPARE(FileDialogs::getSaveFileName(nullptr, name, {}, {}), std::optional<QString>(QStringLiteral("/tmp/") + name));
            if (i >= asked - max)
                latest.append(name);
        }
        QCOMPARE(FileDialogs::askedForTesting(), latest);
        // Unanswered ones push out the oldest too, and are all counted.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(FileDialogs::getOpenFileName(nullptr), std::nullopt);
        QCOMPARE(FileDialogs::unansweredForTesting(), 3);
        // Three open questions carry no name: they push out ek-50 to ek-52 and add three empty
        // strings at the end, so the length stays at max.
        latest = latest.mid(3) + QStringList(3, QString());
        QCOMPARE(FileDialogs::askedForTesting(), latest);
    }

    // Above the always-on-top main window, as the error boxes are, and wholly on screen.
    void fileDialogsLieAboveTheMainWindow_data()
    {
        QTest::addColumn<bool>("mainOnTop");
        QTest::newRow("main window on top") << true;
        QTest::newRow("an ordinary main window") << false;
    }
    void fileDialogsLieAboveTheMainWindow()
    {
        QFETCH(bool, mainOnTop);
        QWidget main(nullptr, mainOnTop ? Qt::Tool | Qt::WindowStaysOnTopHint : Qt::Window);
        main.resize(278, 600);
        main.move(0, 0);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // The dialogs learn of the main window through this registration, not through their
        // parent.
        setMainWindow(&main);
        QWidget sender;
        sender.resize(500, 300);
        sender.show();
        for (const bool open : {true, false}) {
            // The parent is sender, which lacks the on-top flag. The flag expected on the dialog
            // therefore has to come from the registered main window.
            const auto dialog =
                FileDialogs::makeDialog(&sender, open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave, QString(), QString());
            QCOMPARE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint), mainOnTop);
            // The dialog has not been shown yet, so its position must already be settled when
            // makeDialog() returns.
            const QRect area = dialog->screen()->availableGeometry();
            QVERIFY(area.contains(QRect(dialog->pos(), dialog->size())));
        }
        // main is a local of this test, so its registration ends before it is destroyed.
        setMainWindow(nullptr);
    }

    // A wait in one window shows the busy cursor over the whole program, also over a button
    // with a hand of its own; waits nest and overlap across windows, and the last one to end
    // puts every cursor back.
    void busyCursorCoversTheProgram()
    {
        QWidget send, reader;
        auto* button = new QPushButton(QStringLiteral("Göndər"), &send);
        // A cursor set on a child normally wins over its parent's, which is the case the
        // program-wide cursor has to cover.
        button->setCursor(Qt::PointingHandCursor);
        QVERIFY(!QGuiApplication::overrideCursor());
        {
            // The wait lasts as long as this object. It is given the button, yet the button's
            // window must show the busy cursor too.
            const BusyCursor sending(button);
            QVERIFY(QGuiApplication::overrideCursor());
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
            QCOMPARE(send.cursor().shape(), Qt::BusyCursor);
            {
                const BusyCursor nested(&send);
                // Both inner waits end at the closing brace, this one first, while sending is
                // still running.
                const BusyCursor reading(&reader);
                QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
            }
            QVERIFY(QGuiApplication::overrideCursor());
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
            QCOMPARE(send.cursor().shape(), Qt::BusyCursor);
            // The only wait on reader has ended, so its own cursor is back even though the program
            // as a whole is still busy.
            QCOMPARE(reader.cursor().shape(), Qt::ArrowCursor);
        }
        QVERIFY(!QGuiApplication::overrideCursor());
        // The button gets back the hand it had before and not the default arrow.
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(send.cursor().shape(), Qt::ArrowCursor);
    }
};

QTEST_MAIN(TestServices)
#include "tst_Services.moc"
