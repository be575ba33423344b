// The advertisement box: the intro until login, then movie 1 and movie 2 in turn, driven by
// Timer2 and Timer3 of the real main window.

#include "desktop/AppPaths.h"
#include "desktop/ErrorReport.h"
#include "desktop/MovieBox.h"
#include "desktop/TrayIcon.h"
#include "support/Widgets.h"
#include "support/WindowTest.h"
#include "windows/Forms.h"
#include "windows/MainWindow.h"

#include <QTest>
#include <QTimer>
#include <memory>

using namespace zarvo;
using windows::MainWindow;

namespace {

QString intro() { return desktop::exeDir() + QStringLiteral("flash\\intro.swf"); }
QString movie1() { return desktop::exeDir() + QStringLiteral("flash\\1.swf"); }
QString movie2() { return desktop::exeDir() + QStringLiteral("flash\\2.swf"); }

}  // namespace

class AdvertsTest : public test::WindowTest {
    Q_OBJECT

private:
    MainWindow* main_ = nullptr;
    desktop::MovieBox* flash_ = nullptr;
    QTimer* timer2_ = nullptr;
    QTimer* timer3_ = nullptr;

    void start()
    {
        main_ = WindowTest::start();
        flash_ = main_->findChild<desktop::MovieBox*>(QStringLiteral("flash"));
        timer2_ = main_->findChild<QTimer*>(QStringLiteral("Timer2"));
        timer3_ = main_->findChild<QTimer*>(QStringLiteral("Timer3"));
        QVERIFY(flash_ && timer2_ && timer3_);
    }

    // What a good login does for the rotation.
    void signIn() { timer2_->start(); }

private slots:
    void init() { QVERIFY(makeFolder()); }

    void cleanup() { endCase(); }

    void introStaysBeforeLogin()
    {
        start();
        main_->show();
        QCOMPARE(flash_->Movie(), intro());
        QVERIFY(!timer2_->isActive());
        QVERIFY(!timer3_->isActive());
        // Shown, hidden to the tray, shown again: nothing starts the rotation but the login.
        main_->close();
        QTest::qWait(50);
        main_->show();
        QTest::qWait(50);
        QCOMPARE(flash_->Movie(), intro());
        QVERIFY(!timer2_->isActive());
        QVERIFY(!timer3_->isActive());
    }

    // Fired by hand in the order the running timers would fire: 20 s to movie 1, then 23 s
    // of movie 1, 20 s of movie 2, and so on, with one timer on at a time.
    void sequenceAfterLogin()
    {
        start();
        signIn();
        QVERIFY(timer2_->isActive());
        QVERIFY(!timer3_->isActive());

        const QStringList expected{movie1(), movie2(), movie1(), movie2(), movie1(), movie2(), movie1()};
        for (const QString& next : expected) {
            QVERIFY(timer2_->isActive() != timer3_->isActive());
            QTimer* running = timer2_->isActive() ? timer2_ : timer3_;
            if (running == timer2_)
                test::fire(timer2_);
            else
                test::fire(timer3_);
            QCOMPARE(flash_->Movie(), next);
            QTimer* now = next == movie1() ? timer3_ : timer2_;
            QTimer* other = now == timer2_ ? timer3_ : timer2_;
            QVERIFY(now->isActive());
            QVERIFY(!other->isActive());
            // Switched on just now: its whole interval lies ahead.
            QCOMPARE(timer2_->interval(), 20000);
            QCOMPARE(timer3_->interval(), 23000);
            QVERIFY(now->remainingTime() > now->interval() - 1000);
        }
    }

    // The timers themselves drive it, with the main window hidden to the tray.
    void timersDriveRotationWhileHidden()
    {
        start();
        main_->show();
        main_->close();
        QVERIFY(main_->isHidden());
        timer2_->setInterval(30);
        timer3_->setInterval(30);
        signIn();
        QTRY_COMPARE(flash_->Movie(), movie1());
        QTRY_COMPARE(flash_->Movie(), movie2());
        QTRY_COMPARE(flash_->Movie(), movie1());
        QVERIFY(main_->isHidden());
        QVERIFY(timer2_->isActive() != timer3_->isActive());
    }

    void unknownMovieChangesNothing_data()
    {
        QTest::addColumn<int>("timer");
        QTest::addColumn<bool>("inExeDir");  // the text follows the executable's directory
        QTest::addColumn<QString>("text");

        QTest::newRow("Timer2, intro with forward slash") << 2 << true << "flash/intro.swf";
        QTest::newRow("Timer2, intro in other letter case") << 2 << true << "flash\\Intro.swf";
        QTest::newRow("Timer2, movie 2 of another folder") << 2 << false << "/elsewhere/flash\\2.swf";
        QTest::newRow("Timer2, movie 1") << 2 << true << "flash\\1.swf";
        QTest::newRow("Timer2, empty") << 2 << false << "";
        QTest::newRow("Timer3, intro") << 3 << true << "flash\\intro.swf";
        QTest::newRow("Timer3, movie 2") << 3 << true << "flash\\2.swf";
        QTest::newRow("Timer3, movie 1 with a blank") << 3 << true << "flash\\1.swf ";
    }

    // A timer that finds a text its handler does not know changes nothing and stays on.
    void unknownMovieChangesNothing()
    {
        QFETCH(int, timer);
        QFETCH(bool, inExeDir);
        QFETCH(QString, text);

        start();
        const QString movie = inExeDir ? desktop::exeDir() + text : text;
        flash_->setMovie(movie);
        QTimer* running = timer == 2 ? timer2_ : timer3_;
        QTimer* other = timer == 2 ? timer3_ : timer2_;
        running->start();
        if (timer == 2)
            test::fire(timer2_);
        else
            test::fire(timer3_);
        QCOMPARE(flash_->Movie(), movie);
        QVERIFY(running->isActive());
        QVERIFY(!other->isActive());
    }
};

QTEST_MAIN(AdvertsTest)
#include "tst_Adverts.moc"
