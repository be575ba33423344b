/*
 * Exercises the tray icon and its balloons through their public calls, reading results back from
 * the recorded last balloon, the object names of child widgets, Qt signals and the pixels of the
 * icon on show. Whether there is a tray, which kind it is and whether a notification service
 * answers are set with the ForTesting calls, so those cases do not depend on the desktop the tests
 * run on. These settings come before the balloon, hide or activation they are to steer. Test
 * functions that have a _data partner run once per row. Icon files are written to one temporary
 * folder shared by the whole run.
 */
#include "desktop/BalloonTip.h"
#include "desktop/ErrorReport.h"
#include "desktop/TrayIcon.h"
#include "desktop/X11Activation.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <stdexcept>

using namespace zarvo::desktop;

// Lets QtTest keep the enum in a data column and hand it back through QFETCH, which work on
// QVariant.
Q_DECLARE_METATYPE(TrayIcon::BalloonIcon)

class TestTrayIcon : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Writes a 32x32 icon of a single colour, so that one pixel read from its middle tells which
    // file is on show. The same name gives the same path and overwrites the earlier picture. A
    // failed write ends the whole run, because the checks that follow would compare against a file
    // that is not there.
    QString makeIcon(const QString& name, QColor colour)
    {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = dir_.filePath(name);
        QImageWriter writer(path, "ico");
        if (!writer.write(image))
            qFatal("cannot write %s: %s", qPrintable(path), qPrintable(writer.errorString()));
        return path;
    }

private slots:
    // QtTest runs this after each test function and each data row, so an error report left behind
    // fails the row that caused it and not a later one.
    void cleanup() { QVERIFY(takeUnexpectedReportsForTesting().isEmpty()); }

    // The time of the user's action a second start brings from its X11 launcher.
    void startupIdTime_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<qint64>("time");  // -1: none
        QTest::newRow("launcher's id") << QStringLiteral("icewm-1234-host-zarvo-live-0_TIME5678901") << qint64(5678901);
        // 4294967295 is 2^32 - 1, the last value a quint32 holds. The next row is one more and
        // must give no time at all, not wrap round to 0.
        QTest::newRow("largest time") << QStringLiteral("x_TIME4294967295") << qint64(4294967295);
        QTest::newRow("past 32 bits") << QStringLiteral("x_TIME4294967296") << qint64(-1);
        QTest::newRow("no time") << QStringLiteral("kde-launch-1234") << qint64(-1);
        QTest::newRow("CurrentTime is no time") << QStringLiteral("x_TIME0") << qint64(-1);
        QTest::newRow("time not at the end") << QStringLiteral("x_TIME12-extra") << qint64(-1);
        QTest::newRow("empty") << QString() << qint64(-1);
    }

    void startupIdTime()
    {
        QFETCH(QString, id);
        QFETCH(qint64, time);
        // The qualified name is needed: inside the class the test slot of the same name hides the
        // function.
        const std::optional<quint32> parsed = zarvo::desktop::startupIdTime(id);
        // An absent time is folded to -1 in 64 bits, a value no quint32 can turn into, so "none"
        // cannot be mistaken for a parsed time.
        QCOMPARE(parsed ? qint64(*parsed) : qint64(-1), time);
        // Off X11 (these tests run offscreen) nothing is sent and Qt's own activation is used.
        QWidget window;
        QVERIFY(!activateWithStartupId(&window, id));
        QVERIFY(!endLaunch(&window, id));
    }

    // The remove message quotes the id as the launcher reads a value back.
    void startupRemoveMessage_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("launcher's id") << QStringLiteral("icewm-1234-host-zarvo-live-0_TIME5678901")
                                       << QByteArray("remove: ID=\"icewm-1234-host-zarvo-live-0_TIME5678901\"");
        // Both the quote and the backslash get a backslash in front: a "b"\c goes out as a
        // \"b\"\\c. The spaces stay as they are, since the whole value stands in quotes.
        QTest::newRow("quotes, backslash, space")
            << QStringLiteral("a \"b\"\\c") << QByteArray("remove: ID=\"a \\\"b\\\"\\\\c\"");
    }
    void startupRemoveMessage()
    {
        QFETCH(QString, id);
        QFETCH(QByteArray, message);
        // The closing zero byte is part of the expected message. QByteArray compares by length as
        // well, and one built from a literal leaves the literal's own terminator out, so it is
        // appended here.
        QCOMPARE(zarvo::desktop::startupRemoveMessage(id), message + QByteArray(1, '\0'));
    }

    // The limits are 63 UTF-16 units for the title and 255 for the text. "One over" gives 64 and
    // 256 units and expects 63 and 255 back, while texts at or under the limits come through
    // whole.
    void balloonIsCut_data()
    {
        QTest::addColumn<int>("titleLength");
        QTest::addColumn<int>("textLength");
        QTest::addColumn<int>("shownTitle");
        QTest::addColumn<int>("shownText");
        QTest::newRow("short") << 9 << 30 << 9 << 30;
        QTest::newRow("at the limits") << 63 << 255 << 63 << 255;
        QTest::newRow("one over") << 64 << 256 << 63 << 255;
        QTest::newRow("far over") << 500 << 5000 << 63 << 255;
        QTest::newRow("empty") << 0 << 0 << 0 << 0;
    }
    void balloonIsCut()
    {
        QFETCH(int, titleLength);
        QFETCH(int, textLength);
        QFETCH(int, shownTitle);
        QFETCH(int, shownText);
        TrayIcon tray(nullptr);
        QString title, text;
        // Four of the seven letters take two bytes in UTF-8, so a cut that counted bytes instead
        // of QChars would come out too short. The repeating pattern also shows a cut that kept the
        // wrong end.
        for (int i = 0; i < titleLength; ++i)
            title += QChar(u"abcçəğı"[i % 7]);
        for (int i = 0; i < textLength; ++i)
            text += QChar(u"0123456789"[i % 10]);
        tray.ShowBalloon(title, text, 60, TrayIcon::BalloonIcon::Information);
        QCOMPARE(tray.lastBalloon().title, title.left(shownTitle));
        QCOMPARE(tray.lastBalloon().text, text.left(shownText));
    }

    void cutNeverSplitsASurrogatePair()
    {
        TrayIcon tray(nullptr);
        // The emoji takes two UTF-16 units, at indexes 62 and 63. A plain cut at 63 would keep the
        // first half alone, which is not a valid character, so the whole pair goes and 62 letters
        // remain.
        const QString title = QString(62, QLatin1Char('a')) + QString::fromUtf8("😀") + QStringLiteral("tail");
        tray.ShowBalloon(title, {}, 1, TrayIcon::BalloonIcon::None);
        QCOMPARE(tray.lastBalloon().title, QString(62, QLatin1Char('a')));
    }

    // Seconds are held to the range 0 to 255 before they become milliseconds: 300 is cut to 255
    // and gives 255000, -5 is raised to 0 and gives 0, and 60 gives 60000.
    void balloonTimeoutAndIcon_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<TrayIcon::BalloonIcon>("icon");
        QTest::addColumn<int>("ms");
        QTest::newRow("mail") << 60 << TrayIcon::BalloonIcon::Information << 60000;
        QTest::newRow("zero") << 0 << TrayIcon::BalloonIcon::None << 0;
        QTest::newRow("one byte at most") << 300 << TrayIcon::BalloonIcon::Warning << 255000;
        QTest::newRow("negative") << -5 << TrayIcon::BalloonIcon::Error << 0;
    }
    void balloonTimeoutAndIcon()
    {
        QFETCH(int, seconds);
        QFETCH(TrayIcon::BalloonIcon, icon);
        QFETCH(int, ms);
        TrayIcon tray(nullptr);
        tray.ShowBalloon("Yeni Mail", "Sizin 3 yeni mailiniz var!", seconds, icon);
        QCOMPARE(tray.lastBalloon().timeoutMs, ms);
        QCOMPARE(tray.lastBalloon().icon, icon);
    }

    void secondBalloonReplacesFirst()
    {
        TrayIcon tray(nullptr);
        tray.ShowBalloon("Yeni Mail", "Sizin 1 yeni mailiniz var!", 60, TrayIcon::BalloonIcon::Information);
        tray.ShowBalloon("Yeni Mail", "Sizin 2 yeni mailiniz var!", 60, TrayIcon::BalloonIcon::Information);
        // The count goes up with every call, also when the new balloon takes the place of one
        // still on show, while lastBalloon() keeps just the latest.
        QCOMPARE(tray.balloonCount(), 2);
        QCOMPARE(tray.lastBalloon().text, QStringLiteral("Sizin 2 yeni mailiniz var!"));
    }

    // Without a notification service the balloons show in one window of ours, used again for
    // each: a new native window per balloon leaves memory behind in the X libraries.
    void balloonWindowIsReused()
    {
        QWidget main;
        main.show();
        // The main window must be active before the first balloon, or the later check that it
        // still is would prove nothing.
        QVERIFY(QTest::qWaitForWindowActive(&main));
        TrayIcon tray(nullptr);
        tray.setStatusNotifierForTesting(false);
        tray.setNotificationServiceForTesting(false);
        auto* sys = tray.findChild<QSystemTrayIcon*>("tray");
        QVERIFY(sys);
        // Two signals are watched: Qt's own on the inner tray icon, and the one TrayIcon passes on
        // to the program. A click on our balloon window has to reach both.
        QSignalSpy clicks(sys, &QSystemTrayIcon::messageClicked);
        QSignalSpy balloonClicks(&tray, &TrayIcon::balloonClicked);
        // topLevelWidgets() lists hidden windows too. A balloon window that was hidden and
        // replaced by a new one would therefore still show up as before + 2.
        const int before = QApplication::topLevelWidgets().size();

        tray.ShowBalloon("Yeni Mail", "Sizin 1 yeni mailiniz var!", 1, TrayIcon::BalloonIcon::Information);
        QCOMPARE(QApplication::topLevelWidgets().size(), before + 1);
        QWidget* balloon = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String("balloon"))
                balloon = top;
        }
        QVERIFY(balloon);
        QVERIFY(balloon->isVisible());
        QCOMPARE(balloon->findChild<QLabel*>("balloonTitle")->text(), QStringLiteral("Yeni Mail"));
        QCOMPARE(balloon->findChild<QLabel*>("balloonText")->text(), QStringLiteral("Sizin 1 yeni mailiniz var!"));
        QVERIFY(balloon->findChild<QLabel*>("balloonTitle")->font().bold());
        QVERIFY(!balloon->findChild<QLabel*>("balloonIcon")->pixmap().isNull());
        // It never takes the focus from the window the user is in.
        QVERIFY(balloon->windowType() == Qt::ToolTip);
        QVERIFY(balloon->testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(QApplication::activeWindow(), &main);
        // The tray icon's place is unknown here: the bottom right corner of the free area.
        const QRect area = balloon->screen()->availableGeometry();
        const QRect shown = balloon->frameGeometry();
        QVERIFY2(area.contains(shown),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
        // Less than 32 pixels are left to the right and bottom edges, which leaves room for a
        // margin but rules out any other corner.
        QVERIFY(area.right() - shown.right() < 32 && area.bottom() - shown.bottom() < 32);

        // The next balloon takes the same window, with its own texts, icon and time-out (0: until clicked).
        tray.ShowBalloon("Xəbərdarlıq", QString(300, QLatin1Char('x')), 0, TrayIcon::BalloonIcon::None);
        // The first balloon is still up at this point, so this covers replacing a visible one.
        // Further down the window is used again after it was hidden.
        QCOMPARE(QApplication::topLevelWidgets().size(), before + 1);
        QVERIFY(balloon->isVisible());
        QCOMPARE(balloon->findChild<QLabel*>("balloonTitle")->text(), QStringLiteral("Xəbərdarlıq"));
        // The 300 letters arrive cut to 255: the window shows the same shortened text that
        // lastBalloon() records.
        QCOMPARE(balloon->findChild<QLabel*>("balloonText")->text(), QString(255, QLatin1Char('x')));
        QVERIFY(balloon->findChild<QLabel*>("balloonIcon")->isHidden());
        QVERIFY(area.contains(balloon->frameGeometry()));
        // The first balloon was given 1 s. If its timer were still running it would take down the
        // second one, whose time-out of 0 sets no end.
        QTest::qWait(1500);  // past the first balloon's time-out
        QVERIFY(balloon->isVisible());

        // A right click only takes it down; a left click is the balloon's click.
        QTest::mouseClick(balloon, Qt::RightButton);
        QVERIFY(balloon->isHidden());
        QCOMPARE(clicks.count(), 0);
        tray.ShowBalloon("Yeni Mail", "Sizin 2 yeni mailiniz var!", 60, TrayIcon::BalloonIcon::Warning);
        QVERIFY(balloon->isVisible());
        QTest::mouseClick(balloon, Qt::LeftButton);
        QVERIFY(balloon->isHidden());
        QCOMPARE(clicks.count(), 1);

        // Hidden after its time-out, and still the one window.
        tray.ShowBalloon("Yeni Mail", "Sizin 3 yeni mailiniz var!", 1, TrayIcon::BalloonIcon::Error);
        QVERIFY(balloon->isVisible());
        // The balloon has 1 s; the check polls for up to 5 s so that a slow machine does not fail
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(balloon->isHidden(), 5000);
        // Running out of time is no click, so both counts stay at the one left click above.
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(balloonClicks.count(), 1);
        QCOMPARE(QApplication::topLevelWidgets().size(), before + 1);
        // Four balloons on this tray: the first, the one without a time-out, the warning and the
        // last. Taking one down, by click or by time, does not change the count.
        QCOMPARE(tray.balloonCount(), 4);

        // With a notification service the balloon goes out over D-Bus: no window of ours.
        TrayIcon notifying(nullptr);
        notifying.setStatusNotifierForTesting(true);
        notifying.setNotificationServiceForTesting(true);
        notifying.ShowBalloon("Yeni Mail", "Sizin 4 yeni mailiniz var!", 60, TrayIcon::BalloonIcon::Information);
        QCOMPARE(notifying.balloonCount(), 1);
        // The first tray's window still exists and is part of before + 1, so an unchanged number
        // means the second tray made none.
        QCOMPARE(QApplication::topLevelWidgets().size(), before + 1);
    }

    // The notification service decides, not the tray: a tray host without a service (swaybar)
    // gets our balloon, a service without a tray (GNOME, sway without a bar) the notification.
    void balloonGoesWhereTheServiceIs_data()
    {
        QTest::addColumn<bool>("statusNotifier");
        QTest::addColumn<bool>("service");
        QTest::newRow("tray host, no service") << true << false;
        QTest::newRow("service, no tray") << false << true;
        QTest::newRow("both") << true << true;
        QTest::newRow("neither") << false << false;
    }
    void balloonGoesWhereTheServiceIs()
    {
        QFETCH(bool, statusNotifier);
        QFETCH(bool, service);
        QWidget main;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        TrayIcon tray(&main);
        tray.setStatusNotifierForTesting(statusNotifier);
        tray.setNotificationServiceForTesting(service);
        tray.ShowBalloon("Yeni Mail", "Sizin 5 yeni mailiniz var!", 60, TrayIcon::BalloonIcon::Information);
        QCOMPARE(tray.balloonCount(), 1);
        QWidget* balloon = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            // A balloon window that exists but is hidden is not counted as shown.
            if (top->objectName() == QLatin1String("balloon") && top->isVisible())
                balloon = top;
        }
        // The tray kind does not enter into the expected result: our window shows exactly when
        // there is no service.
        QCOMPARE(balloon != nullptr, !service);
    }

    // Without a session bus (as here) there is no service to ask; the answer is no, at once.
    void noBusNoService()
    {
        // With a bus the answer would depend on what runs on this desktop, so there is nothing
        // fixed to compare with.
        if (QDBusConnection::sessionBus().isConnected())
            QSKIP("a session bus is there");
        TrayIcon tray(nullptr);
        QElapsedTimer t;
        t.start();
        QVERIFY(!tray.notificationService());
        // The limit of 1 s catches a call that waits for a D-Bus reply which cannot come.
        QVERIFY(t.elapsed() < 1000);
    }

    // Inside the bottom right corner of the window that carries it as a popup.
    void balloonInWindow_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::newRow("wide window") << QRect(100, 80, 600, 400);
        QTest::newRow("narrow window") << QRect(300, 200, 60, 500);
    }
    void balloonInWindow()
    {
        QFETCH(QRect, window);
        BalloonTip tip;
        // A time-out of 0 keeps the balloon up while it is measured.
        tip.showBalloonIn("Yeni Mail", "Sizin 3 yeni mailiniz var!", {}, 0, window);
        QVERIFY(tip.isVisible());
        const QRect shown = tip.frameGeometry();
        // For the 60 pixel wide window the balloon may be wider than the window. The left edge
        // then wins: it stays at or right of 300 and the balloon may run out on the right, which
        // is why the next check applies to narrower balloons only.
        QVERIFY(shown.left() >= window.left());
        QVERIFY(shown.top() >= window.top());
        if (shown.width() < window.width())
            QVERIFY(window.right() - shown.right() >= 0 && window.right() - shown.right() <= 8);
        QVERIFY(window.bottom() - shown.bottom() >= 0 && window.bottom() - shown.bottom() <= 8);
    }

    // Beside the tray icon, towards the middle of the screen, and always wholly on it.
    void balloonPlacement_data()
    {
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QString>("where");
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // QRect::right() is the last column inside. With an area of columns 0 to 799 the icon
        // starts at 777 and ends at 798, one pixel short of the edge, as in a panel at the bottom
        // right.
        QTest::newRow("bottom right tray") << QRect(area.right() - 22, area.bottom() - 22, 22, 22) << "above";
        QTest::newRow("top left tray") << QRect(area.left() + 1, area.top() + 1, 22, 22) << "below";
        QTest::newRow("mid screen, lower half") << QRect(area.center().x(), area.center().y() + 100, 22, 22) << "above";
        QTest::newRow("place unknown") << QRect() << "corner";
        // A position that lies on no screen is treated like an unknown one, so a stale or wrong
        // answer from the tray cannot take the balloon out of sight.
        QTest::newRow("off every screen") << QRect(area.right() + 5000, area.bottom() + 5000, 22, 22) << "corner";
    }
    void balloonPlacement()
    {
        QFETCH(QRect, anchor);
        QFETCH(QString, where);
        BalloonTip tip;
        tip.showBalloon("Yeni Mail", "Sizin 3 yeni mailiniz var!", {}, 0, anchor);
        QVERIFY(tip.isVisible());
        const QRect area = tip.screen()->availableGeometry();
        const QRect shown = tip.frameGeometry();
        QVERIFY(area.contains(shown));
        if (where == QLatin1String("above")) {
            // The balloon must not touch the icon, and the gap stays under 16 pixels so that it is
            // seen to belong to it.
            QVERIFY(shown.bottom() < anchor.top());
            QVERIFY(anchor.top() - shown.bottom() < 16);
        } else if (where == QLatin1String("below")) {
            QVERIFY(shown.top() > anchor.bottom());
            QVERIFY(shown.top() - anchor.bottom() < 16);
        } else {
            QVERIFY(area.right() - shown.right() < 32 && area.bottom() - shown.bottom() < 32);
        }
        // Centred on the icon where the screen leaves room for that.
        if (where != QLatin1String("corner") && anchor.center().x() - shown.width() / 2 > area.left()
            && anchor.center().x() + shown.width() / 2 < area.right())
            QVERIFY(qAbs(shown.center().x() - anchor.center().x()) <= 1);
    }

    void iconFileLoadsAndShows()
    {
        TrayIcon tray(nullptr);
        const QString red = makeIcon("icon1.ico", Qt::red);
        tray.SetTrayIconFile(red);
        QCOMPARE(tray.iconFile(), red);
        QVERIFY(!tray.icon().isNull());
        QCOMPARE(tray.icon().pixmap(32, 32).toImage().pixelColor(16, 16), QColor(Qt::red));
        auto* sys = tray.findChild<QSystemTrayIcon*>("tray");
        QVERIFY(sys);
        QVERIFY(sys->isVisible());

        // Windows-style separators as the callers write them.
        const QString blue = makeIcon("icon2.ico", Qt::blue);
        QString backslashed = blue;
        // Just the separator before the file name is turned round. On Unix a backslash is an
        // ordinary character in a name, so the file is found only if TrayIcon converts it first.
        backslashed.replace(dir_.path() + "/", dir_.path() + "\\");
        tray.SetTrayIconFile(backslashed);
        QCOMPARE(tray.icon().pixmap(32, 32).toImage().pixelColor(16, 16), QColor(Qt::blue));
    }

    // The watch sets the new-mail icon on every tick that finds mail, the reader the normal one:
    // each file is read once and the icon on show stays the same object, until the file changes.
    void iconFileIsReadOnceUntilItChanges()
    {
        TrayIcon tray(nullptr);
        const QString red = makeIcon("once1.ico", Qt::red);
        const QString blue = makeIcon("once2.ico", Qt::blue);
        tray.SetTrayIconFile(red);
        // cacheKey() is shared by copies of one QIcon and differs for an icon built anew, so an
        // equal key means the file was not loaded again.
        const qint64 redKey = tray.icon().cacheKey();
        tray.SetTrayIconFile(blue);
        const qint64 blueKey = tray.icon().cacheKey();
        QVERIFY(redKey != blueKey);
        // Going back and forth shows that both icons are kept, not just the latest. Setting red
        // twice in a row covers the watch asking again for the icon already on show.
        for (int i = 0; i < 50; ++i) {
            tray.SetTrayIconFile(red);
            QCOMPARE(tray.icon().cacheKey(), redKey);
            tray.SetTrayIconFile(red);
            QCOMPARE(tray.icon().cacheKey(), redKey);
            tray.SetTrayIconFile(blue);
            QCOMPARE(tray.icon().cacheKey(), blueKey);
        }

        // Replaced on disk: the new picture shows.
        QVERIFY(QFile::remove(red));
        QCOMPARE(makeIcon("once1.ico", Qt::green), red);
        QFile file(red);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // A file rewritten within the same step of the file system's clock can keep its old time.
        // Moving it 60 s ahead makes the change certain to be seen.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
        file.close();
        tray.SetTrayIconFile(red);
        QCOMPARE(tray.icon().pixmap(32, 32).toImage().pixelColor(16, 16), QColor(Qt::green));

        // Another image set in between is replaced by the file's again.
        tray.setIcon(QIcon(makeIcon("other.ico", Qt::yellow)));
        // Blue was not touched on disk, so it returns with its old key even though red was read
        // anew and a foreign icon was on show in between.
        tray.SetTrayIconFile(blue);
        QCOMPARE(tray.icon().cacheKey(), blueKey);
    }

    void badIconFileThrowsAndKeepsIcon_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");  // empty: no file at all
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "nothere.ico" << QByteArray() << "Cannot open icon file %1";
        QTest::newRow("not an icon") << "junk.ico" << QByteArray("not an icon at all") << "Invalid icon file %1";
        // An empty name makes the test pass the temporary folder itself: a path that exists but
        // cannot be read as a file, reported like a missing one.
        QTest::newRow("folder") << "" << QByteArray() << "Cannot open icon file %1";
    }
    // A failed load must leave the tray as it was: the file name and the picture still belong to
    // the last good icon. The message names the path as the caller gave it.
    void badIconFileThrowsAndKeepsIcon()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        TrayIcon tray(nullptr);
        const QString good = makeIcon("good.ico", Qt::green);
        tray.SetTrayIconFile(good);

        const QString bad = name.isEmpty() ? dir_.path() : dir_.filePath(name);
        if (!content.isEmpty()) {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        try {
            tray.SetTrayIconFile(bad);
            QFAIL("no exception");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), message.arg(bad));
        }
        QCOMPARE(tray.iconFile(), good);
        QCOMPARE(tray.icon().pixmap(32, 32).toImage().pixelColor(16, 16), QColor(Qt::green));
    }

    // An XEmbed tray reports a single click as Trigger and a double click as both; a
    // StatusNotifierItem tray has only the one activation, Trigger.
    void activation_data()
    {
        QTest::addColumn<bool>("statusNotifier");
        QTest::addColumn<int>("byTrigger");
        QTest::newRow("XEmbed tray: double click only") << false << 0;
        QTest::newRow("StatusNotifierItem: single activation") << true << 1;
    }
    void activation()
    {
        QFETCH(bool, statusNotifier);
        QFETCH(int, byTrigger);
        TrayIcon tray(nullptr);
        tray.setStatusNotifierForTesting(statusNotifier);
        QSignalSpy spy(&tray, &TrayIcon::activated);
        auto* sys = tray.findChild<QSystemTrayIcon*>("tray");
        QVERIFY(sys);
        // Emitting Qt's signal by hand plays the part of the tray host, which the tests do not
        // have.
        emit sys->activated(QSystemTrayIcon::Trigger);
        QCOMPARE(spy.count(), byTrigger);
        emit sys->activated(QSystemTrayIcon::Context);
        emit sys->activated(QSystemTrayIcon::MiddleClick);
        // Context and middle click add nothing in either kind of tray.
        QCOMPARE(spy.count(), byTrigger);
        emit sys->activated(QSystemTrayIcon::DoubleClick);
        // A double click counts in both kinds: 0 becomes 1 with XEmbed, and 1 becomes 2 with
        // StatusNotifierItem.
        QCOMPARE(spy.count(), byTrigger + 1);
    }

    // An XEmbed tray pops the menu up itself; a StatusNotifierItem host that shows no D-Bus
    // menus sends ContextMenu (Qt's Context activation), and the menu pops up here.
    void contextMenuIsTheTraysMenu_data()
    {
        QTest::addColumn<bool>("statusNotifier");
        QTest::addColumn<bool>("poppedUp");
        QTest::newRow("XEmbed tray") << false << false;
        QTest::newRow("StatusNotifierItem") << true << true;
    }
    void contextMenuIsTheTraysMenu()
    {
        QFETCH(bool, statusNotifier);
        QFETCH(bool, poppedUp);
        TrayIcon tray(nullptr);
        tray.setStatusNotifierForTesting(statusNotifier);
        QMenu menu;
        menu.addAction(QStringLiteral("Çıxış"));
        tray.setContextMenu(&menu);
        auto* sys = tray.findChild<QSystemTrayIcon*>("tray");
        // Qt's icon gets the menu in both cases, since with an XEmbed tray it is Qt that opens it.
        QCOMPARE(sys->contextMenu(), &menu);
        emit sys->activated(QSystemTrayIcon::Context);
        // The menu is looked at right after the signal returns, so it has to be opened without
        // blocking; a menu run with its own event loop would hold the test here.
        QCOMPARE(menu.isVisible(), poppedUp);
        menu.hide();
    }

    void hideAndShowWithTray()
    {
        QWidget window;
        TrayIcon tray(&window);
        tray.setTrayAvailableForTesting(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        tray.HideMainWindow();
        QVERIFY(window.isHidden());
        tray.ShowMainWindow();
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
    }

    // Without a tray a hidden window could not be brought back by the user, so hiding turns into
    // minimising. Qt still calls a minimised window visible, hence the two checks together.
    void hideWithoutTrayMinimises()
    {
        QWidget window;
        TrayIcon tray(&window);
        tray.setTrayAvailableForTesting(false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        tray.HideMainWindow();
        QCoreApplication::processEvents();
        QVERIFY(window.isVisible());
        QVERIFY(window.isMinimized());
        tray.ShowMainWindow();
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
    }

    void minimisingHidesToTray()
    {
        QWidget window;
        TrayIcon tray(&window);
        tray.setTrayAvailableForTesting(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showMinimized();
        // Polled, because the window may be hidden only after the minimising event has been
        // handled.
        QTRY_VERIFY(window.isHidden());
        tray.ShowMainWindow();
        QVERIFY(window.isVisible());
        // Showing must also clear the minimised state, or the window would come back as a mere
        // taskbar entry.
        QVERIFY(!window.isMinimized());
    }

    void showBringsBackAMinimisedWindow()
    {
        QWidget window;
        TrayIcon tray(&window);
        tray.setTrayAvailableForTesting(false);
        window.showMinimized();
        QCoreApplication::processEvents();
        QVERIFY(window.isVisible());  // no tray: it stays reachable
        tray.ShowMainWindow();
        QVERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
    }
};

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestTrayIcon)
#include "tst_TrayIcon.moc"
