// The main window as the user meets it: start-up from the settings file, its controls,
// actions and menus, hiding to the tray, the shortcuts in every window, and Exit.

#include "desktop/AppPaths.h"
#include "desktop/ErrorReport.h"
#include "desktop/MovieBox.h"
#include "desktop/Skin.h"
#include "desktop/TrayIcon.h"
#include "mail/Pop3Client.h"
#include "portal/Endpoints.h"
#include "session/MailSession.h"
#include "store/IniFile.h"
#include "store/PasswordScrambler.h"
#include "support/Coro.h"
#include "support/ScriptedServer.h"
#include "support/WindowTest.h"
#include "windows/AboutWindow.h"
#include "windows/AddContactDialog.h"
#include "windows/ComposeWindow.h"
#include "windows/FieldBytes.h"
#include "windows/Forms.h"
#include "windows/MainWindow.h"
#include "windows/NewsWindow.h"
#include "windows/ProfilePictureDialog.h"
#include "windows/ReaderWindow.h"
#include "windows/SendFileWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

using namespace zarvo;
using windows::MainWindow;

namespace {

// Password of the start-up test. ş and ə take two bytes each in UTF-8, so its 13 characters are 15
// bytes and code that mixes up characters and bytes gives itself away.
const QString Plain = QStringLiteral("gizli şifrə 7");

// A window of the program other than the main one, with a text field of its own.
struct OtherWindow {
    // Declared before the field, because the field's initializer passes its address as parent; the
    // window then owns the field and deletes it.
    QWidget window;
    QLineEdit* field = new QLineEdit(QStringLiteral("seçilmiş mətn"), &window);

    // Leaves the whole text selected, so that an editing key such as Ctrl+X, if it reached the
    // field, would visibly change the text.
    void open()
    {
        window.show();
        window.activateWindow();
        // Keyboard focus belongs to the active window, so the focus is set only once the
        // activation has really happened.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        field->selectAll();
    }
};

}  // namespace

// Each test builds the program's windows anew with start(), after writing whatever settings, files
// or endpoints start-up is to find. Qt Test runs init() before and cleanup() after every data row,
// so no row sees the windows of another. The windows are then driven by key events, clicks and
// triggered actions, and the results are read from signal spies, captured error reports and files
// in the test's folder.
class MainWindowTest : public test::WindowTest {
    Q_OBJECT

private:
    // The position in this list is what the tables below call index or window: 0 is the main
    // window, 2 the add-contact dialog, 7 the profile picture. windowsAreCreatedInOrderAndHidden
    // ties each position to an object name, so a reordering here must be made there and in
    // keysAfterLoginOpenTheirDialogs too.
    QList<QWidget*> windowsInOrder() const
    {
        return {forms_->main,   forms_->about, forms_->addContact, forms_->compose,
                forms_->reader, forms_->news,  forms_->sendFile,   forms_->profilePicture};
    }

    QAction* action(const char* name) const { return control<QAction>(name); }

    // The spies of every main action, by name.
    std::map<QString, std::unique_ptr<QSignalSpy>> spyActions() const
    {
        // A spy counts from its creation, so tests call this after start-up and just before the
        // key they examine. The spies are held by pointer because a QSignalSpy cannot be copied.
        std::map<QString, std::unique_ptr<QSignalSpy>> spies;
        for (QAction* a : forms_->main->mainActions())
            spies[a->objectName()] = std::make_unique<QSignalSpy>(a, &QAction::triggered);
        return spies;
    }

    // Gives the names of the actions that ran at least once, sorted by name as the map is and not
    // by time. A second run of the same action does not show here; a test that cares asks the spy
    // for its size.
    static QStringList triggered(const std::map<QString, std::unique_ptr<QSignalSpy>>& spies)
    {
        QStringList names;
        for (const auto& [name, spy] : spies) {
            if (!spy->isEmpty())
                names << name;
        }
        return names;
    }

    // The 10 by 10 size is the mark by which startupFillsLoginFromSettings recognises this picture
    // in the label.
    void writePicture(const QString& name)
    {
        QImage image(10, 10, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(file(name)));
    }

    // The greeting and the login of ali in lock-step, without PIPELINING.
    static void scriptSignIn(test::ScriptedServer& server)
    {
        // Refusing CAPA leaves the client with no announced extensions, so it has to wait for the
        // answer to USER before it sends PASS.
        server.cServer("+OK ready\r\n").cClient("CAPA\r\n").cServer("-ERR\r\n");
        server.cClient("USER ali+mail.example\r\n").cServer("+OK\r\n").cClient("PASS gizli\r\n").cServer("+OK\r\n");
    }

    // The windows with their client signed in to the scripted server (scriptSignIn).
    MainWindow* startSignedIn(const test::ScriptedServer& server)
    {
        // Starts from the endpoints in force and changes two of them, so the mail domain set by
        // init() stays.
        portal::Endpoints e = portal::endpoints();
        e.mailHost = QStringLiteral("127.0.0.1");
        e.pop3Port = server.port();
        portal::setEndpointsForTesting(e);
        MainWindow* main = start();
        // Name and password must match the USER and PASS lines of scriptSignIn letter for letter,
        // and the script must be complete before this runs.
        pop()->setUsername("ali+mail.example");
        pop()->setPassword("gizli");
        test::wait(pop()->Connect());
        return main;
    }

private slots:
    // The expected texts below contain this domain, for instance "@mail.example" on Label1, so it
    // has to be set before a test calls start().
    void init()
    {
        test::setEndpoints([](portal::Endpoints& e) { e.mailDomain = QStringLiteral("mail.example"); });
        QVERIFY(makeFolder());
    }

    // Qt Test calls this after a failed row as well, so the windows and the folder of that row do
    // not reach the next one.
    void cleanup() { endCase(); }

    // The remember key decides about everything: only "1" fills the name, the password and the
    // picture. A null QString leaves the key out of the file, which is a different case from an
    // empty value.
    void startupFillsLoginFromSettings_data()
    {
        QTest::addColumn<QString>("remember");  // null: key absent
        QTest::addColumn<QString>("picture");   // "", "good" or "missing"
        QTest::addColumn<bool>("filled");
        QTest::addColumn<bool>("pictureLoaded");
        QTest::addColumn<int>("reports");

        QTest::newRow("remembered") << "1"
                                    << "" << true << false << 0;
        QTest::newRow("remembered with picture") << "1"
                                                 << "good" << true << true << 0;
        // A loadable picture is stored here on purpose: without the remember mark it must stay
        // unloaded, and that is not an error to report.
        QTest::newRow("not remembered") << "0"
                                        << "good" << false << false << 0;
        QTest::newRow("yes is not 1") << "yes"
                                      << "" << false << false << 0;
        QTest::newRow("key missing") << QString() << "" << false << false << 0;
        // A picture that cannot be read costs one report and nothing more; name and password are
        // still filled in.
        QTest::newRow("picture missing") << "1"
                                         << "missing" << true << false << 1;
    }

    void startupFillsLoginFromSettings()
    {
        QFETCH(QString, remember);
        QFETCH(QString, picture);
        QFETCH(bool, filled);
        QFETCH(bool, pictureLoaded);
        QFETCH(int, reports);

        // Everything is written before start(), since the window reads its settings while it is
        // created.
        store::IniFile settings = ini();
        settings.WriteString("Zarvo", "Username", "ali.veli");
        const QByteArray plain = Plain.toUtf8();
        // Scrambling works on the UTF-8 bytes. The string_view only points into plain, which
        // therefore has to be a named variable that outlives the call.
        settings.WriteBytes("Zarvo", "Parol", store::ScramblePassword(std::string_view(plain.constData(), plain.size())));
        if (!remember.isNull())
            settings.WriteString("Zarvo", "Yadda saxla", remember.toStdString());
        if (picture == QLatin1String("good")) {
            writePicture(QStringLiteral("mən.png"));
            settings.WriteString("Zarvo", "Foto", file(QStringLiteral("mən.png")).toStdString());
        } else if (picture == QLatin1String("missing")) {
            settings.WriteString("Zarvo", "Foto", file(QStringLiteral("yoxdur.png")).toStdString());
        }

        // Has to exist before start(), or a report made during start-up would not be captured.
        desktop::ErrorCapture capture;
        start();

        QCOMPARE(capture.reports().size(), reports);
        auto* edit1 = control<QLineEdit>("Edit1");
        auto* edit2 = control<QLineEdit>("Edit2");
        QCOMPARE(control<QCheckBox>("CheckBox1")->isChecked(), filled);
        QCOMPARE(edit1->text(), filled ? QStringLiteral("ali.veli") : QString());
        // Start-up always finishes: the password unscrambled, the intro movie set.
        QCOMPARE(edit2->text(), filled ? Plain : QString());
        // The field is compared as text and again as bytes, because the bytes are what was
        // scrambled: a wrong conversion could show the right letters and still yield another
        // password.
        QCOMPARE(windows::fieldBytes(edit2), filled ? plain : QByteArray());
        QCOMPARE(control<desktop::MovieBox>("flash")->Movie(), desktop::exeDir() + QStringLiteral("flash\\intro.swf"));
        auto* foto = control<QLabel>("foto");
        // Compares two truth values: a label with no pixmap, or with one of another size, counts
        // as not loaded.
        QCOMPARE(foto->pixmap().size() == QSize(10, 10), pictureLoaded);
        // Even a loaded picture stays out of sight while nobody is signed in.
        QVERIFY(foto->isHidden());
    }

    // The object names do not follow the order of creation: position 1 is Form3 and the last
    // position, 7, is Form2.
    void windowsAreCreatedInOrderAndHidden_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QSize>("size");

        QTest::newRow("main") << 0 << "Form1"
                              << "ZARVO! Live" << QSize(278, 467);
        QTest::newRow("about") << 1 << "Form3"
                               << "Proqram Haqda" << QSize(353, 289);
        QTest::newRow("add contact") << 2 << "Form4"
                                     << "Istifadeci elave et" << QSize(270, 428);
        QTest::newRow("compose") << 3 << "Form6"
                                 << "Mektub gonder" << QSize(554, 522);
        QTest::newRow("reader") << 4 << "Form8"
                                << "Mektub qebul et" << QSize(612, 571);
        QTest::newRow("news") << 5 << "Form5"
                              << "Xeber gonder" << QSize(546, 488);
        QTest::newRow("send file") << 6 << "Form7"
                                   << "Fayl gonder" << QSize(311, 159);
        QTest::newRow("profile") << 7 << "Form2"
                                 << "Profil Sekili" << QSize(292, 139);
    }

    void windowsAreCreatedInOrderAndHidden()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QSize, size);

        start();
        QWidget* w = windowsInOrder().at(index);
        QCOMPARE(w->objectName(), name);
        QCOMPARE(w->windowTitle(), caption);
        // Equal minimum and maximum sizes are what makes a window's size fixed, so both are
        // checked against the same value.
        QCOMPARE(w->minimumSize(), size);
        QCOMPARE(w->maximumSize(), size);
        QVERIFY(w->windowFlags().testFlag(Qt::Tool));
        // Only position 0 may stay on top. The comparison also fails if a secondary window gets
        // the flag, which would let it cover the main one.
        QCOMPARE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint), index == 0);
        QVERIFY(w->isHidden());
    }

    // Panel1 and zarvolive share one rectangle, as the logo fills the header while signed out. The
    // four images stand 38 apart (95, 133, 171, 209), 32 wide with gaps of 6, and Panel3 leaves 8
    // on either side of the 278 wide window: 8 + 262 + 8.
    void mainWindowShowsSignedOutLayout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");  // null: not checked
        QTest::addColumn<bool>("shown");

        QTest::newRow("Panel1") << "Panel1" << QRect(0, 0, 278, 81) << true;
        QTest::newRow("zarvolive") << "zarvolive" << QRect(0, 0, 278, 81) << true;
        QTest::newRow("foto") << "foto" << QRect(8, 10, 70, 65) << false;
        QTest::newRow("pname") << "pname" << QRect() << false;
        QTest::newRow("inew") << "inew" << QRect(95, 43, 32, 32) << false;
        QTest::newRow("imail") << "imail" << QRect(133, 43, 32, 32) << false;
        QTest::newRow("iadduser") << "iadduser" << QRect(171, 43, 32, 32) << false;
        QTest::newRow("ihelp") << "ihelp" << QRect(209, 43, 32, 32) << false;
        QTest::newRow("Panel2") << "Panel2" << QRect() << false;
        QTest::newRow("userlist") << "userlist" << QRect() << false;
        QTest::newRow("Panel3") << "Panel3" << QRect(8, 87, 262, 177) << true;
        QTest::newRow("error") << "error" << QRect() << false;
        QTest::newRow("GroupBox1") << "GroupBox1" << QRect() << true;
        QTest::newRow("GroupBox2") << "GroupBox2" << QRect() << true;
    }

    void mainWindowShowsSignedOutLayout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(bool, shown);

        start();
        // isVisible() is true only when the parents are shown too, so without this call every row
        // expecting true would fail.
        showMain();
        QWidget* w = control(name.toLatin1().constData());
        // A default QRect has no width and no height and is null, which marks the rows where only
        // the visibility matters.
        if (!geometry.isNull())
            QCOMPARE(w->geometry(), geometry);
        QCOMPARE(w->isVisible(), shown);
    }

    // The stored place (971, 233) is off a small screen: the window goes where it can be seen.
    void mainWindowFitsOnSmallScreen()
    {
        MainWindow* main = start();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The window's 278 by 467 plus 8 and 30 for a frame. From (971, 233) that reaches x 1256
        // and y 729, so a screen from (0, 0) of 1257 by 730 or more holds the stored place and
        // there is nothing to test.
        if (screen.contains(QRect(971, 233, 278 + 8, 467 + 30)))
            QSKIP("the screen is large enough for the stored place");
        // Checked without showing the window: its place must already be right after start().
        QVERIFY2(screen.contains(QRect(main->pos(), main->size())),
                 qPrintable(QStringLiteral("%1,%2").arg(main->x()).arg(main->y())));
    }

    // Every secondary window opens beside the main window where there is room (the main window
    // stays on top and would hide it), else centred on the screen; always wholly on screen.
    void secondaryWindowsOpenBesideTheMainWindow_data()
    {
        QTest::addColumn<QByteArray>("entry");   // the action, or the image, that opens it
        QTest::addColumn<QByteArray>("window");  // its objectName
        QTest::addColumn<QPoint>("mainAt");
        // The corner is worked out for an 800 by 600 area: 800 - 278 = 522 and 600 - 467 = 133.
        // With the five entries below this makes fifteen rows.
        const QList<std::pair<const char*, QPoint>> places{
            {"middle", QPoint(250, 60)}, {"top left", QPoint(0, 0)}, {"bottom right", QPoint(800 - 278, 600 - 467)}};
        // iadduser and foto are images that the test clicks; the other three are actions that it
        // triggers.
        const QList<std::pair<const char*, const char*>> entries{
            {"About", "Form3"}, {"iadduser", "Form4"}, {"Sendmail", "Form6"}, {"Sendnews", "Form5"}, {"foto", "Form2"}};
        for (const auto& [entry, window] : entries)
            for (const auto& [where, at] : places)
                QTest::addRow("%s, main window %s", window, where) << QByteArray(entry) << QByteArray(window) << at;
    }
    void secondaryWindowsOpenBesideTheMainWindow()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, window);
        QFETCH(QPoint, mainAt);
        MainWindow* main = start();
        main->move(mainAt);
        showMain();
        if (entry == "foto" || entry == "iadduser") {
            // The signed-out layout hides both images. QTest hands the click to the widget itself,
            // so it arrives all the same.
            QTest::mouseClick(control(entry.constData()), Qt::LeftButton);
        } else {
            // As after a login, which enables them.
            action(entry.constData())->setEnabled(true);
            // trigger() does nothing on a disabled action, hence the enabling just before.
            action(entry.constData())->trigger();
        }
        QWidget* opened = nullptr;
        for (QWidget* w : windowsInOrder())
            if (w->objectName() == QLatin1String(window))
                opened = w;
        // Catches an object name in the table that matches no window, before the pointer is used.
        QVERIFY(opened);
        // Retried, as the window may be shown only after a turn of the event loop.
        QTRY_VERIFY(opened->isVisible());

        const QRect area = main->screen()->availableGeometry();
        const QRect frame = opened->frameGeometry();
        QVERIFY2(area.contains(frame),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        const QRect mainFrame = main->frameGeometry();
        // The wider of the free strips left and right of the main window. In an 800 wide area,
        // without frames, a main window at 0 ends at 277 and leaves 799 - 277 = 522; one at 250
        // ends at 527 and leaves at most 272.
        const int room = std::max(mainFrame.left() - area.left(), area.right() - mainFrame.right());
        // With 522 free, Form3 needs 353 + 16 = 369 and has to stand clear, while Form6 needs 554
        // + 16 = 570 and goes to the other branch. With 272 free not even Form4 fits, at 270 + 16.
        if (room >= frame.width() + 8 + 8) {
            QVERIFY(!frame.intersects(mainFrame));
            // Beside the main window the two centres should be level within 20 pixels. Near an
            // edge of the screen that is impossible, so a window pushed against the top, or to
            // within 30 of the bottom, is accepted too.
            QVERIFY(std::abs(frame.center().y() - mainFrame.center().y()) <= 20 || frame.top() == area.top()
                    || frame.bottom() + 30 >= area.bottom());
        } else {
            // No side has room: the main window, which stays on top, covers as little of it as
            // anywhere on the area could (give or take the strip kept for a frame to come).
            const auto least = [](int from, int to, int size, int mainFrom, int mainTo) {
                // Slides a window of this length along one axis and keeps the smallest overlap
                // with the main window. For an area 0 to 799, length 554 and a main window at 0 to
                // 277, the best start is 246, with 277 - 246 + 1 = 32 pixels covered. The + 1 is
                // there because both ends are inclusive. A window longer than the area never
                // enters the loop, and its full length is returned.
                int best = size;
                for (int at = from; at + size - 1 <= to; ++at)
                    best = std::min(best, std::max(0, std::min(at + size - 1, mainTo) - std::max(at, mainFrom) + 1));
                return best;
            };
            // Across and down can be chosen independently, so the smallest covered area is the
            // product of the two smallest overlaps; it is zero as soon as one axis can avoid the
            // main window.
            const qint64 leastCovered =
                qint64(least(area.left(), area.right(), frame.width(), mainFrame.left(), mainFrame.right()))
                * least(area.top(), area.bottom(), frame.height(), mainFrame.top(), mainFrame.bottom());
            const QRect under = frame.intersected(mainFrame);
            // An empty intersection is counted as zero here rather than trusted to the product of
            // its sides.
            const qint64 covered = under.isEmpty() ? 0 : qint64(under.width()) * under.height();
            // The allowance is a strip 8 wide along the height and one 30 high along the width.
            // For a frame of 554 by 522 that is 4176 + 16620 = 20796 pixels above the least.
            QVERIFY2(covered <= leastCovered + 8 * frame.height() + 30 * frame.width(),
                     qPrintable(QStringLiteral("%1 px under the main window at %2,%3; the least is %4")
                                    .arg(covered)
                                    .arg(frame.x())
                                    .arg(frame.y())
                                    .arg(leastCovered)));
        }
    }

    // The property is named in the table, so a single test reads labels, fields, button, group
    // titles and tool tips alike. The blanks around the group titles belong to the expected text.
    void mainWindowTexts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("expected");

        // The text is in place from the start although the label is hidden until it is needed.
        QTest::newRow("error") << "error" << QByteArray("text") << "Qoşulma Alınmadı! Yenidən yoxlayın.";
        QTest::newRow("registert") << "registert" << QByteArray("text") << "Qeydiyyat";
        QTest::newRow("User") << "User" << QByteArray("text") << "İstifadəçi adı :";
        QTest::newRow("Label1") << "Label1" << QByteArray("text") << "@mail.example";
        QTest::newRow("parol") << "parol" << QByteArray("text") << "Parol :";
        QTest::newRow("CheckBox1") << "CheckBox1" << QByteArray("text") << "Yadda saxla";
        QTest::newRow("Button1") << "Button1" << QByteArray("text") << "OK";
        QTest::newRow("Label2") << "Label2" << QByteArray("text") << "";
        QTest::newRow("Edit3") << "Edit3" << QByteArray("text") << "Googleda axtar...";
        QTest::newRow("GroupBox1") << "GroupBox1" << QByteArray("title") << " REKLAM ";
        QTest::newRow("GroupBox2") << "GroupBox2" << QByteArray("title") << " AXTAR ";
        QTest::newRow("inew") << "inew" << QByteArray("toolTip") << "Məktub göndər (F5)";
        QTest::newRow("imail") << "imail" << QByteArray("toolTip") << "Məktub qəbul et (F2)";
        QTest::newRow("iadduser") << "iadduser" << QByteArray("toolTip") << "İstifadəçi əlavə et (Ctrl+U)";
        QTest::newRow("ihelp") << "ihelp" << QByteArray("toolTip") << "Proqram haqda (Alt+F1)";
        QTest::newRow("ifind") << "ifind" << QByteArray("toolTip") << "Axtar";
    }

    void mainWindowTexts()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, property);
        QFETCH(QString, expected);

        start();
        QCOMPARE(control(name.toLatin1().constData())->property(property.constData()).toString(), expected);
    }

    void loginPanelKeyboard()
    {
        start();
        showMain();
        auto* edit1 = control<QLineEdit>("Edit1");
        edit1->setFocus();
        for (const char* next : {"Edit2", "CheckBox1", "Button1"}) {
            // The key goes to whatever holds the focus at that moment, so each press starts from
            // the control the last one reached, and a wrong stop breaks the chain at once.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), control(next));
        }
        QCOMPARE(control<QLineEdit>("Edit2")->echoMode(), QLineEdit::Password);

        // Enter presses the default button from the fields.
        QSignalSpy ok(control<QPushButton>("Button1"), &QPushButton::clicked);
        // Focus has moved on to Button1 by now. It goes back to a field, since the point is that
        // Enter works without the button being focused.
        edit1->setFocus();
        QTest::keyClick(edit1, Qt::Key_Return);
        QCOMPARE(ok.size(), 1);
        control("Edit2")->setFocus();
        // The keypad's Enter is a key of its own in Qt, different from Return. The spy keeps
        // counting, hence 2.
        QTest::keyClick(control("Edit2"), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(ok.size(), 2);
    }

    void componentsAtStart()
    {
        start();
        const auto timer = [this](const char* name) { return control<QTimer>(name); };
        // Intervals are in milliseconds: 200, 20 and 23 seconds. They are set at creation, but no
        // timer runs before a login.
        QCOMPARE(timer("Timer1")->interval(), 200000);
        QCOMPARE(timer("Timer2")->interval(), 20000);
        QCOMPARE(timer("Timer3")->interval(), 23000);
        for (const char* name : {"Timer1", "Timer2", "Timer3"})
            QVERIFY2(!timer(name)->isActive(), name);

        auto* users = forms_->main->users();
        QCOMPARE(users->objectName(), QStringLiteral("users"));
        QCOMPARE(users->columnCount(), 1);
        QCOMPARE(users->headerItem()->text(0), QStringLiteral("İstifadəçilər"));
        QCOMPARE(users->columnWidth(0), 240);
        QCOMPARE(users->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(users->topLevelItemCount(), 0);
        QCOMPARE(forms_->main->userlist()->count(), 0);
        QCOMPARE(forms_->main->contactPictures().size(), 15);
        // The path is set although this test puts no archive in place; whether the skin is active
        // is a separate matter, examined in skinAtStart.
        QCOMPARE(forms_->main->skin.SkinFile(), QStringLiteral("Skins\\Opera_Standard.zip"));
    }

    // The skin archive beside the program dresses the main window as it is created; without
    // it the window keeps the plain look, and nobody is told.
    void skinAtStart_data()
    {
        QTest::addColumn<bool>("archive");
        QTest::newRow("archive present") << true;
        QTest::newRow("archive missing") << false;
    }

    void skinAtStart()
    {
        QFETCH(bool, archive);
        // Copied before start(), because the skin is read while the window is created; an archive
        // arriving later would not be looked at by this test.
        if (archive)
            QVERIFY(app_->copyAsset(QStringLiteral("Skins/Opera_Standard.zip")));
        MainWindow* main = start();
        QCOMPARE(main->skin.Active(), archive);
        // Reads the same archive independently of the window, to have the expected style sheet. An
        // empty result stands for no archive, which the next line checks first so that the
        // comparison with the window means something.
        const QString sheet = desktop::readSkinStyleSheet(desktop::exePath(QStringLiteral("Skins/Opera_Standard.zip")));
        QCOMPARE(sheet.isEmpty(), !archive);
        // Only containment is asked for, which leaves room for rules the window adds itself.
        // Without the archive the sheet has to be completely empty.
        if (archive)
            QVERIFY(main->styleSheet().contains(sheet));
        else
            QVERIFY(main->styleSheet().isEmpty());
    }

    // Only Exit and About are enabled at start; the other six wait for a login. The order is that
    // of mainActions(), on which the index column relies.
    void actionsInOrder_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::addColumn<bool>("enabled");

        QTest::newRow("Exit") << 0 << "Exit"
                              << "Main"
                              << "Çıxış"
                              << "Proqramdan çıx" << QKeySequence(Qt::ALT | Qt::Key_F4) << true;
        QTest::newRow("Sendnews") << 1 << "Sendnews"
                                  << "Main"
                                  << "Xəbər göndər"
                                  << "Mail.example saytına xəbər göndər" << QKeySequence(Qt::CTRL | Qt::Key_X) << false;
        QTest::newRow("Getmail") << 2 << "Getmail"
                                 << "Mail"
                                 << "Mail qəbul et"
                                 << "Sizə gələn məktubları qəbul et" << QKeySequence(Qt::Key_F2) << false;
        QTest::newRow("Sendmail") << 3 << "Sendmail"
                                  << "Mail"
                                  << "Mail göndər"
                                  << "Məktub göndər" << QKeySequence(Qt::Key_F5) << false;
        QTest::newRow("Adduser") << 4 << "Adduser"
                                 << "Chat"
                                 << "İstifadəçi əlavə et"
                                 << "İstifadəçi əlavə et" << QKeySequence(Qt::CTRL | Qt::Key_U) << false;
        QTest::newRow("Sendfile") << 5 << "Sendfile"
                                  << "Main"
                                  << "Fayl göndər"
                                  << "İstifadəçiyə fayl göndər" << QKeySequence(Qt::CTRL | Qt::Key_F) << false;
        QTest::newRow("About") << 6 << "About"
                               << "Help"
                               << "Proqram haqda"
                               << "Proqram haqda məlumat" << QKeySequence(Qt::ALT | Qt::Key_F1) << true;
        QTest::newRow("Sendmailuser") << 7 << "Sendmailuser"
                                      << "Mail"
                                      << "Mail göndər"
                                      << "Seçdiyin istifadəçiyə məktub göndər" << QKeySequence(Qt::CTRL | Qt::Key_M) << false;
    }

    void actionsInOrder()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, category);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QFETCH(QKeySequence, shortcut);
        QFETCH(bool, enabled);

        start();
        QAction* a = forms_->main->mainActions().at(index);
        QCOMPARE(a->objectName(), name);
        QCOMPARE(a->property("category").toString(), category);
        QCOMPARE(a->text(), caption);
        // One hint serves both as status tip and as tool tip. Qt would otherwise derive the tool
        // tip from the caption, so it is checked separately.
        QCOMPARE(a->statusTip(), hint);
        QCOMPARE(a->toolTip(), hint);
        QCOMPARE(a->shortcut(), shortcut);
        QCOMPARE(a->isEnabled(), enabled);
    }

    // Separators have names too and are compared with the rest, so moving one fails this test just
    // as moving an item does.
    void menusShowTheirActions()
    {
        start();
        const auto names = [](QMenu* menu) {
            QStringList list;
            for (QAction* a : menu->actions())
                list << a->objectName();
            return list;
        };
        auto* tray = control<QMenu>("traypopup");
        // Istifadcilavet2, the last item, is the one that ends the program: trayMenuFromTheWindow
        // finds "Çıxış" as the last text, and exitWithRefusedWriteKeepsRunning uses it to exit.
        QCOMPARE(names(tray), (QStringList{"GostrGizlt1", "N5", "Mailqbulet2", "Mailgondr2", "Xbrgondr2", "N4", "Proqramhaqda2",
                                           "Websayt2", "N3", "Istifadcilavet2"}));
        QCOMPARE(names(control<QMenu>("TntPopupMenu1")), (QStringList{"Mailgondr3", "Faylgondr1", "N6", "Sil1"}));
        for (const char* sep : {"N5", "N4", "N3", "N6"})
            QVERIFY2(action(sep)->isSeparator(), sep);

        // Before login the items for mail and news are greyed; the rest work.
        QCOMPARE(action("GostrGizlt1")->text(), QStringLiteral("Göstər/Gizlət"));
        QCOMPARE(action("Websayt2")->text(), QStringLiteral("Websayt"));
        QCOMPARE(action("Sil1")->text(), QStringLiteral("Sil"));
        QCOMPARE(action("Sil1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Delete));
        QCOMPARE(action("Mailqbulet2")->text(), QStringLiteral("Mail qəbul et"));
        QCOMPARE(action("Mailqbulet2")->shortcut(), QKeySequence(Qt::Key_F2));
        for (const char* greyed : {"Mailqbulet2", "Mailgondr2", "Xbrgondr2", "Mailgondr3", "Faylgondr1"})
            QVERIFY2(!action(greyed)->isEnabled(), greyed);
        for (const char* working : {"GostrGizlt1", "Proqramhaqda2", "Websayt2", "Istifadcilavet2"})
            QVERIFY2(action(working)->isEnabled(), working);

        // The login enables the actions; their items follow, and run them.
        action("Getmail")->setEnabled(true);
        QVERIFY(action("Mailqbulet2")->isEnabled());
        QSignalSpy getmail(action("Getmail"), &QAction::triggered);
        // Exactly one run is expected: the item passes its trigger on to the main action instead
        // of doing the work a second time.
        action("Mailqbulet2")->trigger();
        QCOMPARE(getmail.size(), 1);
    }

    void closeHidesToTrayAndDoubleClickShows()
    {
        MainWindow* main = start();
        showMain();
        // close() returns false when the window refuses the close event. Here it refuses and hides
        // itself, so the program lives on in the tray.
        QVERIFY(!main->close());
        QVERIFY(main->isHidden());
        QVERIFY(main->findChild<QSystemTrayIcon*>()->isVisible());

        // Emitted by hand in place of a real double click on the icon, which a test cannot make.
        emit main->tray()->activated();
        QVERIFY(main->isVisible());
        QVERIFY(!main->isMinimized());
    }

    void showHideItemToggles()
    {
        MainWindow* main = start();
        showMain();
        // The same item is triggered twice, so the second press has to judge by the window's
        // present state and bring it back.
        action("GostrGizlt1")->trigger();
        QVERIFY(main->isHidden());
        action("GostrGizlt1")->trigger();
        QVERIFY(main->isVisible());
    }

    // The keys are those of the actions disabled before login. Ctrl+P belongs to
    // profilePictureAction, which is among the main actions but not in the table of
    // actionsInOrder.
    void keysBeforeLoginRunNoAction_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("F2") << int(Qt::Key_F2) << int(Qt::NoModifier);
        QTest::newRow("F5") << int(Qt::Key_F5) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+X") << int(Qt::Key_X) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+F") << int(Qt::Key_F) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+M") << int(Qt::Key_M) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+U") << int(Qt::Key_U) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+P") << int(Qt::Key_P) << int(Qt::ControlModifier);
    }

    void keysBeforeLoginRunNoAction()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);

        start();
        showMain();
        auto spies = spyActions();
        auto* edit3 = control<QLineEdit>("Edit3");
        edit3->setFocus();
        // Sent to the focused field and then to the window itself, as a shortcut may be caught on
        // either path. What the field does with the key for its own editing is of no interest
        // here.
        QTest::keyClick(edit3, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTest::keyClick(forms_->main, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(triggered(spies), QStringList());
    }

    // The counterpart of enabledActionWinsOverTextField: while Sendnews is disabled it must not
    // swallow its key, so Ctrl+X still cuts in a text field.
    void ctrlXCutsWhileNewsIsDisabled()
    {
        start();
        showMain();
        auto* edit3 = control<QLineEdit>("Edit3");
        edit3->setFocus();
        edit3->selectAll();
        QTest::keyClick(edit3, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(edit3->text(), QString());
    }

    // The third row matters because the main window spends much of its time hidden in the tray,
    // and its shortcuts must still work in the other windows.
    void enabledActionWinsOverTextField_data()
    {
        QTest::addColumn<bool>("inMainWindow");
        QTest::addColumn<bool>("mainVisible");
        QTest::newRow("search field") << true << true;
        QTest::newRow("other window") << false << true;
        QTest::newRow("other window, main hidden") << false << false;
    }

    void enabledActionWinsOverTextField()
    {
        QFETCH(bool, inMainWindow);
        QFETCH(bool, mainVisible);

        start();
        showMain();
        // Stands in for the login, which enables the action.
        action("Sendnews")->setEnabled(true);
        // Declared outside the branch so that the window and its field live until the last check.
        OtherWindow other;
        QLineEdit* field = control<QLineEdit>("Edit3");
        if (!inMainWindow) {
            if (!mainVisible)
                forms_->main->close();
            other.open();
            field = other.field;
        } else {
            field->setFocus();
            field->selectAll();
        }
        // Read after focus and selection, so that anything these do to the text is not blamed on
        // the key.
        const QString before = field->text();
        auto spies = spyActions();

        QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(triggered(spies), QStringList{QStringLiteral("Sendnews")});
        // triggered() would not tell one run from two; the size does, in case the key were handled
        // both by the field and by its window.
        QCOMPARE(spies.at(QStringLiteral("Sendnews"))->size(), 1);
        // The key is consumed by the action: the selected text must not be cut as well.
        QCOMPARE(field->text(), before);
    }

    // Two scopes are tried: WidgetShortcut answers only while its widget has the focus,
    // WindowShortcut anywhere in the window. Either has to win over a main action on the same key.
    void windowsOwnActionsComeFirst_data()
    {
        QTest::addColumn<int>("context");
        QTest::newRow("the field's own") << int(Qt::WidgetShortcut);
        QTest::newRow("the window's own") << int(Qt::WindowShortcut);
    }

    void windowsOwnActionsComeFirst()
    {
        QFETCH(int, context);

        start();
        action("Getmail")->setEnabled(true);
        OtherWindow other;
        // Declared after the window, so it is destroyed first and takes itself off the widgets it
        // was added to.
        QAction own(QStringLiteral("own"));
        own.setShortcut(QKeySequence(Qt::Key_F2));
        own.setShortcutContext(Qt::ShortcutContext(context));
        // The action is added to the widget its scope refers to, as a shortcut belongs to the
        // widgets that hold its action.
        if (context == Qt::WidgetShortcut)
            other.field->addAction(&own);
        else
            other.window.addAction(&own);
        other.open();
        QSignalSpy ownSpy(&own, &QAction::triggered);
        auto spies = spyActions();

        QTest::keyClick(other.field, Qt::Key_F2);
        QCOMPARE(ownSpy.size(), 1);
        QCOMPARE(triggered(spies), QStringList());

        // Once the window's own action is off, the main one takes the key again.
        own.setEnabled(false);
        QTest::keyClick(other.field, Qt::Key_F2);
        // The spies date from before the first press, and that press left them empty, so Getmail
        // can only come from the second one.
        QCOMPARE(triggered(spies), QStringList{QStringLiteral("Getmail")});
    }

    void keysAfterLoginOpenTheirDialogs_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("window");
        // Ctrl+U, the hint of the add-contact picture, opens that dialog; Ctrl+P the profile
        // picture's: both can be reached without the mouse.
        QTest::newRow("Ctrl+U") << int(Qt::Key_U) << "Adduser" << 2;
        QTest::newRow("Ctrl+P") << int(Qt::Key_P) << "profilePictureAction" << 7;
    }

    void keysAfterLoginOpenTheirDialogs()
    {
        QFETCH(int, key);
        // This local hides the member function action() inside the test, which is why the actions
        // are reached through mainActions() below.
        QFETCH(QString, action);
        QFETCH(int, window);

        start();
        showMain();
        // Enables everything, as if signed in, except Exit, so that no stray key can start the end
        // of the program.
        for (QAction* a : forms_->main->mainActions())
            a->setEnabled(a->objectName() != QLatin1String("Exit"));
        OtherWindow other;
        other.open();
        auto spies = spyActions();
        QTest::keyClick(other.field, Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(triggered(spies), QStringList{action});
        // Some desktops use Ctrl+U to clear a text field, so the field must be seen to keep its
        // text when the action takes the key.
        QCOMPARE(other.field->text(), QStringLiteral("seçilmiş mətn"));
        const QList<QWidget*> windows = windowsInOrder();
        // Begins at 1 because the main window is shown anyway. Every other window is compared, so
        // a dialog opened by mistake fails as surely as one that stays closed.
        for (int i = 1; i < windows.size(); ++i)
            QVERIFY2(windows.at(i)->isVisible() == (i == window), qPrintable(windows.at(i)->objectName()));
    }

    // Alt+F4, and Ctrl+Q where the desktop takes Alt+F4 for a close request, in any window.
    void exitSavesContactListAndEnds_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifier");
        QTest::newRow("Alt+F4") << int(Qt::Key_F4) << int(Qt::AltModifier);
        QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << int(Qt::ControlModifier);
    }
    void exitSavesContactListAndEnds()
    {
        QFETCH(int, key);
        QFETCH(int, modifier);
        MainWindow* main = start();
        // With contacts in it the list counts as the user's and gets written;
        // contactListFileSurvivesEndBeforeLogin shows what happens to an untouched one.
        main->userlist()->addItems({QStringLiteral("Əli"), QStringLiteral("Vəli")});
        QSignalSpy ended(main, &MainWindow::applicationEndRequested);
        desktop::ErrorCapture capture;

        // The main window has not been shown in this test, so the key must work from another
        // window while the main one is hidden.
        OtherWindow other;
        other.open();
        QTest::keyClick(other.field, Qt::Key(key), Qt::KeyboardModifiers(modifier));
        // The end is announced by a signal, not by leaving the process, so the test can go on. It
        // comes after asynchronous work, hence the retry.
        QTRY_COMPARE(ended.size(), 1);
        QCOMPARE(capture.reports(), QStringList());

        QFile list(file(QStringLiteral("userlist.zv")));
        QVERIFY(list.open(QIODevice::ReadOnly));
        // UTF-8 with CR LF after each name, the last one included. The file has to be complete by
        // the time the end is announced.
        QCOMPARE(list.readAll(), QStringLiteral("Əli\r\nVəli\r\n").toUtf8());
    }

    // Without a tray the tray menu's items come from the window itself: a right click on the
    // header or the logo, or the Menu key or Shift+F10 where the focused control has no menu of
    // its own (the contact list has its own); a right click elsewhere opens nothing.
    void trayMenuFromTheWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("opens");
        QTest::newRow("right click on the logo") << "mouse"
                                                 << "zarvolive" << true;
        QTest::newRow("right click on the header") << "mouse"
                                                   << "Panel1" << true;
        QTest::newRow("right click on the search box") << "mouse"
                                                       << "GroupBox2" << false;
        QTest::newRow("Shift+F10 in the search field") << "Shift+F10"
                                                       << "Edit3" << true;
        QTest::newRow("Menu key in the search field") << "Menu"
                                                      << "Edit3" << true;
        QTest::newRow("Shift+F10 in the contact list") << "Shift+F10"
                                                       << "users" << false;
    }
    void trayMenuFromTheWindow()
    {
        QFETCH(QString, how);
        QFETCH(QString, where);
        QFETCH(bool, opens);
        MainWindow* main = start();
        showMain();
        auto* menu = control<QMenu>("traypopup");
        QWidget* target = control(where.toLatin1().constData());
        QVERIFY(target);
        if (how == QLatin1String("mouse")) {
            // As Qt delivers a right click: to the control under the pointer, then up to its window.
            const QPoint at = target->rect().center();
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
            // Sent through QApplication, which offers the event to the parents when a control
            // ignores it. That is how a click on the logo can reach the code that opens the menu.
            QApplication::sendEvent(target, &event);
        } else {
            target->setFocus();
            // The key belongs to the focused control, so the row would prove nothing if the focus
            // had not arrived yet.
            QTRY_VERIFY(target->hasFocus());
            if (how == QLatin1String("Menu"))
                QTest::keyClick(target, Qt::Key_Menu);
            else
                QTest::keyClick(target, Qt::Key_F10, Qt::ShiftModifier);
        }
        // Looked at straight after the key or click. This works only because the menu opens
        // without blocking: with exec() the test would not get here before the menu closed.
        QCOMPARE(menu->isVisible(), opens);
        if (opens) {
            QCOMPARE(menu->actions().last()->text(), QStringLiteral("Çıxış"));
            // Closed by hand, since an open popup takes mouse and keyboard input for itself and
            // would disturb what follows.
            menu->hide();
        }
        QVERIFY(main->isVisible());
    }

    void exitWithRefusedWriteKeepsRunning()
    {
        MainWindow* main = start();
        // The contact makes the list worth saving; an untouched empty list would not be written,
        // so the write could not fail.
        main->userlist()->addItem(QStringLiteral("Əli"));
        // Running as root defeats read-only folders: a folder in the file's place refuses the write.
        QVERIFY(QDir(app_->path()).mkdir(QStringLiteral("userlist.zv")));
        QSignalSpy ended(main, &MainWindow::applicationEndRequested);
        desktop::ErrorCapture capture;

        action("Exit")->trigger();
        QCOMPARE(capture.reports().size(), 1);
        // The report has to name the full path, so that the user can tell which file was refused.
        QVERIFY2(capture.reports().first().contains(file(QStringLiteral("userlist.zv"))), qPrintable(capture.reports().first()));
        // An absence cannot be waited for with a retry, so a short pause gives a late end signal
        // the chance to show itself.
        QTest::qWait(50);
        QCOMPARE(ended.size(), 0);

        // Exit again starts over and now ends.
        QVERIFY(QDir(app_->path()).rmdir(QStringLiteral("userlist.zv")));
        // Uses the tray menu's item instead of the action, so both ways to exit are covered. The
        // folder is gone, so the write succeeds this time.
        action("Istifadcilavet2")->trigger();
        QTRY_COMPARE(ended.size(), 1);
        // Still the report of the first attempt; the second must add none.
        QCOMPARE(capture.reports().size(), 1);
        QVERIFY(QFile::exists(file(QStringLiteral("userlist.zv"))));
    }

    // A refused QUIT keeps the program running and is reported, but the connection is closed
    // either way: the script expects that in both rows.
    void exitSaysGoodbyeToMailServer_data()
    {
        QTest::addColumn<QByteArray>("quitReply");
        QTest::addColumn<bool>("ends");
        QTest::newRow("goodbye accepted") << QByteArray("+OK bye\r\n") << true;
        QTest::newRow("goodbye refused") << QByteArray("-ERR not now\r\n") << false;
    }

    void exitSaysGoodbyeToMailServer()
    {
        QFETCH(QByteArray, quitReply);
        QFETCH(bool, ends);

        test::ScriptedServer server;
        scriptSignIn(server);
        server.cClient("QUIT\r\n").cServer(quitReply).expectClosed();
        MainWindow* main = startSignedIn(server);
        // Created once the sign-in is done, as are the captured reports, so both concern the exit
        // alone.
        QSignalSpy ended(main, &MainWindow::applicationEndRequested);
        desktop::ErrorCapture capture;

        action("Exit")->trigger();
        // Waits until the server has got through its script before asking finish() for complaints;
        // an empty string means the talk went as written.
        QTRY_VERIFY(server.scriptDone());
        QCOMPARE(server.finish(), QString());
        // Either the end or the report of the refused goodbye comes, never both.
        if (ends)
            QTRY_COMPARE(ended.size(), 1);
        else
            QTRY_COMPARE(capture.reports().size(), 1);
        // The wait above ends with the expected outcome; these two lines then make sure that the
        // other one did not come along with it.
        QCOMPARE(ended.size(), ends ? 1 : 0);
        QCOMPARE(capture.reports().size(), ends ? 0 : 1);
        QVERIFY(!pop()->IsConnected());

        // After a refused goodbye the program runs on; Exit again ends it.
        if (!ends) {
            // The connection is gone by now, so there is no goodbye left that could be refused.
            action("Exit")->trigger();
            QTRY_COMPARE(ended.size(), 1);
        }
    }

    // Exit while the watch's tick waits on a server that says nothing (or trickles): the tick is
    // ended without its turn being waited for, nothing is reported, and the program ends within
    // its bound, not the reply time-out's.
    void exitEndsWhileATickWaits_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::newRow("silent server") << QByteArray();
        QTest::newRow("half a greeting") << QByteArray("+OK rea");
    }

    void exitEndsWhileATickWaits()
    {
        QFETCH(QByteArray, greeting);
        test::ScriptedServer server;
        // The partial greeting has no line end, so the client has received something and yet must
        // go on waiting for a complete line.
        if (!greeting.isEmpty())
            server.cServer(greeting);
        server.stall();
        // startSignedIn cannot be used here: it waits for a sign-in, and this server never
        // completes its greeting.
        portal::Endpoints e = portal::endpoints();
        e.mailHost = QStringLiteral("127.0.0.1");
        e.pop3Port = server.port();
        portal::setEndpointsForTesting(e);

        MainWindow* main = start();
        main->userlist()->addItem(QStringLiteral("Əli"));
        pop()->setUsername("ali+mail.example");
        pop()->setPassword("gizli");
        // Runs the tick at once instead of waiting the 200 seconds of the timer's interval.
        test::fire(control<QTimer>("Timer1"));
        QTRY_COMPARE(server.connectionCount(), 1);
        // Shows that the tick really holds the client's lock when Exit comes; otherwise the test
        // would pass without the situation it is about.
        QVERIFY(pop()->lock().isLocked());

        QSignalSpy ended(main, &MainWindow::applicationEndRequested);
        desktop::ErrorCapture capture;
        QElapsedTimer clock;
        clock.start();
        action("Exit")->trigger();
        // Allows far more than the 3 seconds demanded below, so that a slow end fails with its
        // measured time instead of a bare time-out.
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(capture.reports(), QStringList());
        // Cutting the tick short must not cost the contact list: it is saved as in an ordinary
        // exit.
        QCOMPARE(test::contentOf(file(QStringLiteral("userlist.zv"))), QByteArray("Əli\r\n"));
        // No sign-in after the end: the tick's retry did not connect again.
        QTest::qWait(100);
        QCOMPARE(server.connectionCount(), 1);
    }

    // A check that comes while Exit's goodbye waits for its answer does not sign in again once
    // the program ends, and is not left waiting for its turn when the windows go.
    void exitLeavesNoCheckWaiting()
    {
        test::ScriptedServer server;
        scriptSignIn(server);
        // The 300 millisecond pause before the answer to QUIT is the gap in which the tick below
        // has to arrive.
        server.cClient("QUIT\r\n").pause(300).cServer("+OK\r\n").expectClosed();
        MainWindow* main = startSignedIn(server);

        QSignalSpy ended(main, &MainWindow::applicationEndRequested);
        // Begins as true, so the later check passes only if the handler ran and found nothing
        // waiting.
        bool waitingAtEnd = true;
        // The state is noted at the moment of the signal. Read after the retry loop it could have
        // settled meanwhile and would hide a tick left over at the end.
        connect(main, &MainWindow::applicationEndRequested, this,
                [&] { waitingAtEnd = session().busy() || session().tickWaiting(); });
        desktop::ErrorCapture capture;
        action("Exit")->trigger();
        QVERIFY(pop()->lock().isLocked());  // the goodbye waits for its answer
        test::fire(control<QTimer>("Timer1"));
        // The goodbye holds the lock, so the tick can only queue for its turn; without this check
        // there would be nothing left over to look for.
        QVERIFY(session().tickWaiting());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
        QVERIFY(!waitingAtEnd);
        QTest::qWait(100);
        // The single connection is the sign-in made by startSignedIn; a second would be the queued
        // tick signing in again.
        QCOMPARE(server.connectionCount(), 1);
        QCOMPARE(capture.reports(), QStringList());
        QCOMPARE(server.finish(), QString());
    }

    // Both ways to end are tried, as each leads to the saving of the list by its own route: the
    // Exit action and commitSession().
    void contactListFileSurvivesEndBeforeLogin_data()
    {
        QTest::addColumn<bool>("logOff");
        QTest::newRow("exit") << false;
        QTest::newRow("log-off") << true;
    }

    // Before the login loads the contact list, the empty list in memory is not the user's
    // list: ending then must not wipe the file.
    void contactListFileSurvivesEndBeforeLogin()
    {
        QFETCH(bool, logOff);

        const QByteArray stored = QStringLiteral("Əli\r\nVəli\r\n").toUtf8();
        // Written before start() and read back after the end. The same QFile object serves both
        // times, so it must be closed in between.
        QFile list(file(QStringLiteral("userlist.zv")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(stored);
        list.close();

        MainWindow* main = start();
        QSignalSpy ended(main, &MainWindow::applicationEndRequested);
        if (logOff) {
            // Needs no retry: the file is compared directly after the call returns, so the work
            // has to be finished by then.
            main->commitSession();
        } else {
            action("Exit")->trigger();
            QTRY_COMPARE(ended.size(), 1);
        }
        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(list.readAll(), stored);
        list.close();

        // Once the list holds contacts, it is written: an emptied list included.
        main->userlist()->addItem(QStringLiteral("Əli"));
        // takeItem() hands the item over to the caller, who has to delete it. The list is empty
        // again, but now by the user's doing.
        delete main->userlist()->takeItem(0);
        main->commitSession();
        // The 13 bytes stored before (6 for the first line, 7 for the second) are gone. In the
        // exit row the end was already announced, yet the windows still exist and can save again.
        QCOMPARE(QFileInfo(list).size(), 0);
    }

    void logOffSavesContactListAndLetsWindowClose()
    {
        MainWindow* main = start();
        main->userlist()->addItem(QStringLiteral("Əli"));
        showMain();
        // What a desktop's log-off leads to. The list must be on disk as soon as this returns,
        // since no later moment is certain.
        main->commitSession();
        QFile list(file(QStringLiteral("userlist.zv")));
        QVERIFY(list.open(QIODevice::ReadOnly));
        // The two escaped bytes are Ə in UTF-8, so the file's encoding is pinned down byte by
        // byte, whatever the encoding of this source.
        QCOMPARE(list.readAll(), QByteArray("\xc6\x8f"
                                            "li\r\n"));
        // In closeHidesToTrayAndDoubleClickShows the same call returns false. After
        // commitSession() the window has to accept the close, or it would hold up the log-off.
        QVERIFY(main->close());
    }
};

// Creates the application object and runs the private slots. The class is declared in a source
// file, so the code generated by moc for it has to be included here; without it the program does
// not link.
QTEST_MAIN(MainWindowTest)
#include "tst_MainWindow.moc"
