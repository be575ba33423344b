#include "desktop/Placement.h"

#include <QtTest>

using namespace zarvo::desktop;

namespace {

// The main window's frame (278x467 inside an 8x30 frame) where it places itself: its stored
// place where that fits, else the right edge of the screen, centred vertically.
const QSize MainFrame(286, 497);
// The reader and the about window as the placement sees them before the window manager frames
// them: client size plus the room kept for the frame.
const QSize Reader(620, 601);
const QSize About(361, 319);

qint64 pixels(const QRect& r) { return r.isEmpty() ? 0 : qint64(r.width()) * r.height(); }

}  // namespace

class TestPlacement : public QObject {
    Q_OBJECT

private slots:
    void besideTheMainWindow_data();
    void besideTheMainWindow();
};

void TestPlacement::besideTheMainWindow_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QPoint>("expected");
    // How much of the window the main window may cover there: none where there is room.
    QTest::addColumn<qint64>("covered");

    const QRect big(0, 0, 1280, 1024), mid(0, 0, 1024, 768), small(0, 0, 800, 600);
    const QRect mainBig(QPoint(971, 233), MainFrame), mainMid(QPoint(721, 135), MainFrame), mainSmall(QPoint(497, 51), MainFrame);

    // Left of the main window, which sits right of the middle, level with its middle.
    QTest::newRow("reader, 1280x1024") << big << mainBig << Reader << QPoint(343, 181) << qint64(0);
    QTest::newRow("about, 1280x1024") << big << mainBig << About << QPoint(602, 322) << qint64(0);
    // Its stored place (347,189) would run past the bottom here.
    QTest::newRow("reader, 1024x768") << mid << mainMid << Reader << QPoint(93, 83) << qint64(0);
    QTest::newRow("about, 1024x768") << mid << mainMid << About << QPoint(352, 224) << qint64(0);
    // 620 + 286 > 800: at the left edge the main window covers the least of it, its top edge on
    // the screen (601 > 600 rows).
    QTest::newRow("reader, 800x600") << small << mainSmall << Reader << QPoint(0, 0) << qint64(123 * 497);
    QTest::newRow("about, 800x600") << small << mainSmall << About << QPoint(128, 140) << qint64(0);
    // A main window moved to the left: right of it.
    QTest::newRow("main window on the left") << mid << QRect(QPoint(0, 100), MainFrame) << Reader << QPoint(294, 48) << qint64(0);
    // No room beside it, but below it.
    QTest::newRow("room below the main window only")
        << QRect(0, 0, 900, 1100) << QRect(QPoint(600, 0), MainFrame) << QSize(620, 500) << QPoint(280, 505) << qint64(0);
    // In the tray: centred on the screen.
    QTest::newRow("no main window on screen") << mid << QRect() << Reader << QPoint(201, 83) << qint64(0);
    // Larger than the screen: its title bar and first controls stay on it.
    QTest::newRow("larger than the screen") << small << mainSmall << QSize(900, 700) << QPoint(0, 0)
                                            << pixels(QRect(0, 0, 900, 700).intersected(mainSmall));
    // A screen that does not start at the origin (a second monitor, a panel on the left).
    QTest::newRow("area off the origin, 800x600")
        << small.translated(1280, 40) << mainSmall.translated(1280, 40) << Reader << QPoint(1280, 40) << qint64(123 * 497);
}

void TestPlacement::besideTheMainWindow()
{
    QFETCH(QRect, area);
    QFETCH(QRect, main);
    QFETCH(QSize, frame);
    QFETCH(QPoint, expected);
    QFETCH(qint64, covered);

    const QPoint at = besideMainWindow(area, main, frame);
    QCOMPARE(at, expected);
    const QRect placed(at, frame);
    QCOMPARE(pixels(placed.intersected(main)), covered);
    if (frame.width() <= area.width() && frame.height() <= area.height())
        QVERIFY2(area.contains(placed), "a window that fits lies wholly on the screen's free area");
    else
        QVERIFY2(area.contains(placed.topLeft()), "a larger window keeps its top-left corner on the area");
}

QTEST_GUILESS_MAIN(TestPlacement)
#include "tst_Placement.moc"
