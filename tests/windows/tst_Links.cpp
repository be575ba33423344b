// The toolbar pictures under the mouse, the web search, the portal links and the about window,
// on the real main window.

#include "desktop/AppPaths.h"
#include "desktop/ErrorReport.h"
#include "desktop/Pictures.h"
#include "desktop/Shell.h"
#include "desktop/TrayIcon.h"
#include "portal/Endpoints.h"
#include "support/WindowTest.h"
#include "windows/AboutWindow.h"
#include "windows/Forms.h"
#include "windows/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

using namespace zarvo;
using windows::MainWindow;

namespace {

// The text of the search box before the user touches it. An untouched box searches for exactly
// this text, and a left click clears the box only while it holds exactly this text.
const QString Placeholder = QStringLiteral("Googleda axtar...");
// Ends in "q=", so the encoded search text put straight after it becomes the value of the one
// query item q.
const QString SearchPrefix = QStringLiteral("https://search.example/search?q=");
const QString RegisterUrl = QStringLiteral("http://www.portal.example/index.php?option=com_user&task=register");
const QString SiteAddress = QStringLiteral("www.portal.example");

// QImage equality also compares the pixel format, and a picture that went through a QPixmap may
// come back in another one. Both sides of a comparison are brought to ARGB32 so that only size and
// pixels count.
QImage comparable(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

}  // namespace

// Each case builds the real window with start(), acts on its controls by object name, and then
// looks at one of two results: the picture a label shows, or the addresses collected in opened_.
// The shell opener is replaced for the length of a case, so opening a link only adds a string to
// that list.
class LinksTest : public test::WindowTest {
    Q_OBJECT

private:
    // Addresses handed to the shell opener, in order. One test object serves all cases and rows,
    // so init() has to empty the list, or the comparisons with a one-element list would see
    // addresses of earlier rows.
    QStringList opened_;

    // A 32 x 32 icon of one colour, so that each file can be told from the others.
    void writeIcon(const QString& name, const QColor& colour)
    {
        // QImageWriter does not create directories, so for "pics/find.ico" the folder "pics" has
        // to exist first.
        QDir().mkpath(QFileInfo(file(name)).path());
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(colour);
        QImageWriter writer(file(name), "ico");
        // In a helper, a failed QVERIFY2 marks the test as failed but returns only from the
        // helper; the calling test runs on.
        QVERIFY2(writer.write(image), qPrintable(writer.errorString()));
    }

    QImage shown(const char* image) const { return comparable(control<QLabel>(image)->pixmap().toImage()); }
    // Reads the file as it is on disk at the moment of the call, so after a rewrite the expected
    // picture is the new one.
    QImage fileImage(const QString& name) const { return comparable(desktop::loadPictureImage(file(name))); }

    // The event is sent straight to the widget and handled before sendEvent returns. The caller
    // can compare the picture on the next line, without waiting and without a visible window.
    static void hoverIn(QWidget* w)
    {
        QEnterEvent enter(QPointF(4, 4), w->mapToGlobal(QPointF(4, 4)), w->mapToGlobal(QPointF(4, 4)));
        QApplication::sendEvent(w, &enter);
    }
    static void hoverOut(QWidget* w)
    {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w, &leave);
    }

private slots:
    // Runs before every row. The endpoints and the opener are in place before a test calls
    // start().
    void init()
    {
        test::setEndpoints([](portal::Endpoints& e) {
            e.searchPrefix = SearchPrefix;
            e.registerUrl = RegisterUrl;
            e.siteAddress = SiteAddress;
        });
        QVERIFY(makeFolder());
        opened_.clear();
        desktop::setShellOpenerForTesting([this](const QString& url) { opened_ << url; });
    }

    void cleanup()
    {
        // The opener's lambda captures this object, so it is taken out after every case and does
        // not outlive the object.
        desktop::setShellOpenerForTesting({});
        endCase();
    }

    // The image column is the label's object name; the two paths are relative to the test folder.
    // The same table feeds missingHoverFileKeepsPicture().
    void hoverLoadsPicturesFromPics_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("under");
        QTest::addColumn<QString>("away");

        QTest::newRow("inew") << "inew"
                              << "pics/newmail2.ico"
                              << "pics/newmail.ico";
        QTest::newRow("imail") << "imail"
                               << "pics/email2.ico"
                               << "pics/email.ico";
        QTest::newRow("iadduser") << "iadduser"
                                  << "pics/adduser2.ico"
                                  << "pics/adduser.ico";
        QTest::newRow("ihelp") << "ihelp"
                               << "pics/help2.ico"
                               << "pics/help.ico";
        QTest::newRow("ifind") << "ifind"
                               << "pics/find2.ico"
                               << "pics/find.ico";
    }

    // In and out again leaves the mouse-away file from "pics", not the picture the window
    // started with; each event reads the file again.
    void hoverLoadsPicturesFromPics()
    {
        QFETCH(QString, image);
        QFETCH(QString, under);
        QFETCH(QString, away);

        start();
        const QByteArray name = image.toLatin1();
        auto* label = control<QLabel>(name.constData());
        // Taken before any hover, to show further down that leaving the label loads the away file
        // and does not bring the first picture back.
        const QImage stored = shown(name.constData());
        writeIcon(under, Qt::green);
        writeIcon(away, Qt::blue);

        hoverIn(label);
        QCOMPARE(shown(name.constData()), fileImage(under));
        hoverOut(label);
        QCOMPARE(shown(name.constData()), fileImage(away));
        QVERIFY(shown(name.constData()) != stored);

        // The same two file names get new colours. A picture kept from the first round would still
        // be green or blue and fail the comparisons below.
        writeIcon(under, Qt::yellow);
        writeIcon(away, Qt::magenta);
        hoverIn(label);
        QCOMPARE(shown(name.constData()), fileImage(under));
        hoverOut(label);
        QCOMPARE(shown(name.constData()), fileImage(away));
        // Ties the result to a known colour at the centre of the 32 x 32 icon. The comparison of
        // two loaded images alone would also pass if both were empty.
        QCOMPARE(shown(name.constData()).pixelColor(16, 16), QColor(Qt::magenta));
    }

    // The real mouse over a real window reaches the handlers too.
    void mouseOverFindImage()
    {
        start();
        showMain();
        writeIcon(QStringLiteral("pics/find2.ico"), Qt::green);
        writeIcon(QStringLiteral("pics/find.ico"), Qt::blue);
        auto* find = control<QLabel>("ifind");
        // The pointer is first put on another control, so that the next move crosses into the
        // picture and produces an enter event.
        QTest::mouseMove(control("Edit3"));
        QTest::mouseMove(find, QPoint(16, 16));
        // Window-level mouse moves may reach the label only through the event loop, so the picture
        // is polled for rather than compared at once.
        QTRY_COMPARE(shown("ifind"), fileImage(QStringLiteral("pics/find2.ico")));
        QTest::mouseMove(control("Edit3"));
        QTRY_COMPARE(shown("ifind"), fileImage(QStringLiteral("pics/find.ico")));
    }

    void missingHoverFileKeepsPicture_data() { hoverLoadsPicturesFromPics_data(); }

    void missingHoverFileKeepsPicture()
    {
        QFETCH(QString, image);
        QFETCH(QString, under);
        QFETCH(QString, away);

        start();
        const QByteArray name = image.toLatin1();
        auto* label = control<QLabel>(name.constData());
        // Only the away file is written; the under file stays missing. Leaving the label first
        // gives it a known blue picture, which the failed load must then keep.
        writeIcon(away, Qt::blue);
        hoverOut(label);
        const QImage before = shown(name.constData());
        QCOMPARE(before, fileImage(away));

        // Capturing starts after the successful load, so the counts below belong to the failures
        // alone: one after the enter, two after the leave.
        desktop::ErrorCapture capture;
        hoverIn(label);
        QCOMPARE(capture.reports().size(), 1);
        QVERIFY2(capture.reports().first().contains(QFileInfo(under).fileName()), qPrintable(capture.reports().first()));
        QCOMPARE(shown(name.constData()), before);

        // The away file gone as well: the next event is reported the same way.
        QVERIFY(QFile::remove(file(away)));
        hoverOut(label);
        QCOMPARE(capture.reports().size(), 2);
        QCOMPARE(shown(name.constData()), before);
    }

    void searchOpensPrefixAndText_data()
    {
        QTest::addColumn<bool>("clickBox");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");  // the address as the browser receives it

        // The box is not clicked, so the placeholder itself is searched for: its blank becomes %20
        // and the dots stay as they are.
        QTest::newRow("placeholder untouched") << false << "" << SearchPrefix + "Googleda%20axtar...";
        // The click clears the placeholder and nothing is typed, which leaves the bare prefix.
        QTest::newRow("emptied box") << true << "" << SearchPrefix;
        QTest::newRow("blanks and ampersand") << true << "tom & jerry" << SearchPrefix + "tom%20%26%20jerry";
        QTest::newRow("leading blanks") << true << "  iki" << SearchPrefix + "%20%20iki";
        // Unencoded, the "&" in the text would start a second query item, and q would hold only
        // "a=1".
        QTest::newRow("query-like text") << true << "a=1&b=2" << SearchPrefix + "a%3D1%26b%3D2";
        // Letters outside ASCII go out as the percent-encoded bytes of their UTF-8 form: "ı" is C4
        // B1, and "ə" in the next row is C9 99.
        QTest::newRow("azerbaijani") << true << "Bakı hava" << SearchPrefix + "Bak%C4%B1%20hava";
        QTest::newRow("azerbaijani and ampersand")
            << true << "Bakı hava & xəbər" << SearchPrefix + "Bak%C4%B1%20hava%20%26%20x%C9%99b%C9%99r";
        // A bare "#" would cut the address off as a fragment, a bare "%" would read as the start
        // of an escape, and "+" is often read as a blank. So they become %23, %25 and %2B.
        QTest::newRow("plus, hash, percent") << true << "c++ #1 100%" << SearchPrefix + "c%2B%2B%20%231%20100%25";
    }

    void searchOpensPrefixAndText()
    {
        QFETCH(bool, clickBox);
        QFETCH(QString, typed);
        QFETCH(QString, expected);

        start();
        showMain();
        auto* edit3 = control<QLineEdit>("Edit3");
        if (clickBox) {
            QTest::mouseClick(edit3, Qt::LeftButton);
            test::typeKeys(edit3, typed);
            // Also proves that the click removed the placeholder; otherwise the typed text would
            // stand next to it.
            QCOMPARE(edit3->text(), typed);
        }
        QTest::mouseClick(control("ifind"), Qt::LeftButton, {}, QPoint(16, 16));

        // Comparing the whole list also checks that one click opens one address, not two.
        QCOMPARE(opened_, QStringList{expected});
        // One address whose query holds the whole text.
        const QUrl url(opened_.first());
        QVERIFY(url.isValid());
        QCOMPARE(url.host(), QStringLiteral("search.example"));
        const QUrlQuery query(url);
        QCOMPARE(query.queryItems().size(), 1);
        // Decoding must give back what was in the box, character for character, whatever the
        // encoding looked like.
        QCOMPARE(query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), clickBox ? typed : Placeholder);
    }

    // Enter in the search field searches, and so does Space on the search picture reached by Tab:
    // a search needs no mouse.
    void searchByKeys_data()
    {
        QTest::addColumn<bool>("onPicture");
        QTest::newRow("Enter in the field") << false;
        QTest::newRow("Space on the picture") << true;
    }

    void searchByKeys()
    {
        QFETCH(bool, onPicture);
        start();
        showMain();
        auto* edit3 = control<QLineEdit>("Edit3");
        // A QLineEdit that gets the focus by Tab selects its text, so the typing below replaces
        // the placeholder, which keyboard focus alone does not clear.
        edit3->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(edit3->hasFocus());
        test::typeKeys(edit3, QStringLiteral("tom & jerry"));
        if (onPicture) {
            // Relies on the tab order: the search picture has to come directly after Edit3.
            QTest::keyClick(edit3, Qt::Key_Tab);
            QTRY_VERIFY(control("ifind")->hasFocus());
            QTest::keyClick(control("ifind"), Qt::Key_Space);
        } else {
            QTest::keyClick(edit3, Qt::Key_Return);
        }
        QCOMPARE(opened_, QStringList{SearchPrefix + "tom%20%26%20jerry"});
    }

    void clickIntoSearchBox_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("after");

        QTest::newRow("placeholder") << Placeholder << "";
        // The match is exact. A different letter case, or one blank more as in the next row,
        // counts as the user's own text and survives the click.
        QTest::newRow("other letter case") << "googleda axtar..."
                                           << "googleda axtar...";
        QTest::newRow("trailing blank") << Placeholder + " " << Placeholder + " ";
        QTest::newRow("typed text") << "xəbərlər"
                                    << "xəbərlər";
    }

    void clickIntoSearchBox()
    {
        QFETCH(QString, text);
        QFETCH(QString, after);

        start();
        showMain();
        auto* edit3 = control<QLineEdit>("Edit3");
        edit3->setText(text);
        QTest::mouseClick(edit3, Qt::LeftButton);
        QCOMPARE(edit3->text(), after);
        // Only the left button is a click.
        edit3->setText(text);
        QTest::mouseClick(edit3, Qt::RightButton);
        QCOMPARE(edit3->text(), text);
    }

    void secondClickKeepsTypedText()
    {
        start();
        showMain();
        auto* edit3 = control<QLineEdit>("Edit3");
        QTest::mouseClick(edit3, Qt::LeftButton);
        QCOMPARE(edit3->text(), QString());
        test::typeKeys(edit3, QStringLiteral("hava proqnozu"));
        // The box no longer holds the placeholder, so this click must only place the cursor.
        QTest::mouseClick(edit3, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(edit3->text(), QStringLiteral("hava proqnozu"));
    }

    void keyboardFocusKeepsPlaceholder()
    {
        start();
        showMain();
        auto* edit3 = control<QLineEdit>("Edit3");
        auto* button1 = control<QPushButton>("Button1");
        // Button1 stands directly before Edit3 in the tab order, so a single Tab from it must
        // reach the search field.
        button1->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(button1->hasFocus());
        QTest::keyClick(button1, Qt::Key_Tab);
        QTRY_VERIFY(edit3->hasFocus());
        QCOMPARE(edit3->text(), Placeholder);
    }

    void linksOpenPortalPages_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("expected");

        QTest::newRow("registert") << "registert" << RegisterUrl;
        QTest::newRow("Websayt2") << "Websayt2"
                                  << "http://www.portal.example";
    }

    // Before login: the registration link lies on the login panel, and the tray item works in
    // both states.
    void linksOpenPortalPages()
    {
        QFETCH(QString, which);
        QFETCH(QString, expected);

        start();
        showMain();
        const QByteArray name = which.toLatin1();
        // The name decides the way: if an action has it, the action is triggered; otherwise it is
        // taken as a control and clicked.
        if (auto* item = forms_->main->findChild<QAction*>(QLatin1String(name))) {
            // Triggering a disabled action does nothing, so a disabled item is shown here as such
            // and not as a missing address below.
            QVERIFY(item->isEnabled());
            item->trigger();
        } else {
            QTest::mouseClick(control(name.constData()), Qt::LeftButton, {}, QPoint(5, 5));
        }
        QCOMPARE(opened_, QStringList{expected});
    }

    void mailImageRunsGetmailOnlyWhenEnabled()
    {
        start();
        auto* getmail = forms_->main->findChild<QAction*>(QStringLiteral("Getmail"));
        QVERIFY(getmail);
        // Only the path from the image to the action is looked at here, not the reader.
        QObject::disconnect(getmail, &QAction::triggered, nullptr, nullptr);
        // Has to come after the disconnect, which cuts all receivers of the signal and would cut
        // the spy as well.
        QSignalSpy spy(getmail, &QAction::triggered);
        auto* imail = control("imail");

        QTest::mouseClick(imail, Qt::LeftButton, {}, QPoint(16, 16));
        // Before login the action is disabled, so a click on the picture must not get through to
        // it.
        QCOMPARE(spy.count(), 0);
        getmail->setEnabled(true);  // as the login leaves it
        QTest::mouseClick(imail, Qt::LeftButton, {}, QPoint(16, 16));
        QCOMPARE(spy.count(), 1);
    }

    void aboutWindowOpens_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("skinShipped");

        // The first column names an action to trigger, except for "ihelp", which is a picture to
        // click.
        QTest::newRow("tray item before login") << "Proqramhaqda2" << true;
        QTest::newRow("About action") << "About" << true;
        QTest::newRow("help image") << "ihelp" << true;
        QTest::newRow("no skin archive") << "Proqramhaqda2" << false;
    }

    void aboutWindowOpens()
    {
        QFETCH(QString, way);
        QFETCH(bool, skinShipped);

        // The files are put in place before start(), so that they are there however early the
        // windows look for them.
        QVERIFY(app_->copyAsset(QStringLiteral("pics/about.png")));
        if (skinShipped)
            QVERIFY(app_->copyAsset(QStringLiteral("Skins/Opera_Standard.zip")));
        MainWindow* main = start();
        windows::AboutWindow* about = forms_->about;
        QVERIFY(about->isHidden());

        if (way == QLatin1String("ihelp"))
            QTest::mouseClick(control("ihelp"), Qt::LeftButton, {}, QPoint(16, 16));
        else
            control<QAction>(way.toLatin1().constData())->trigger();

        QTRY_VERIFY(about->isVisible());
        // The window is exactly as large as its picture: Image1 below covers it from corner to
        // corner.
        QCOMPARE(about->size(), QSize(353, 289));
        auto* image1 = about->findChild<QLabel*>(QStringLiteral("Image1"));
        QVERIFY(image1);
        QCOMPARE(image1->geometry(), QRect(0, 0, 353, 289));
        QCOMPARE(comparable(image1->pixmap().toImage()), fileImage(QStringLiteral("pics/about.png")));

        // The skin comes from the main window's.
        QCOMPARE(about->skin.SkinFile(), main->skin.SkinFile());
        QCOMPARE(about->skin.SkinDir(), main->skin.SkinDir());
        // Without the archive the window still opens, but with no active skin and, as the next
        // line checks, an empty style sheet.
        QCOMPARE(about->skin.Active(), skinShipped);
        QCOMPARE(about->styleSheet().isEmpty(), !skinShipped);

        // Its close box only hides it; it opens again.
        QVERIFY(about->close());
        QVERIFY(about->isHidden());
        // The same window object is used again, so closing must not have destroyed it; the about
        // pointer is still read after this.
        control<QAction>("About")->trigger();
        QTRY_VERIFY(about->isVisible());
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it.
QTEST_MAIN(LinksTest)
#include "tst_Links.moc"
