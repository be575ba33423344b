#include "desktop/Placement.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace zarvo::desktop {

namespace {

// Room for a frame the window manager has not drawn yet.
const QSize FrameAllowance(8, 30);

QPointer<QWidget>& theMainWindow()
{
    static QPointer<QWidget> window;
    return window;
}

QScreen* screenOf(const QWidget* window, const QWidget* over)
{
    if (over) {
        if (QScreen* s = QGuiApplication::screenAt(over->frameGeometry().center()))
            return s;
        if (over->screen())
            return over->screen();
    }
    if (window && window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

}  // namespace

void centreOver(QWidget* window, const QWidget* over)
{
    if (!window)
        return;
    if (over)
        over = over->window();
    if (over == window)
        over = nullptr;
    QScreen* screen = screenOf(window, over);
    // A hidden window's place means nothing; its screen still does.
    if (over && (!over->isVisible() || over->isMinimized()))
        over = nullptr;
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame is known only once the window manager framed the window; before that the
    // client size stands in for it.
    const QRect frame = window->frameGeometry();
    const QSize size = window->isVisible() ? frame.size() : window->size().expandedTo(window->minimumSizeHint());
    // Not framed yet: the frame to come must fit on the screen too.
    const QSize room = frame.size() == window->size() ? size + FrameAllowance : size;
    const QRect target = over ? over->frameGeometry() : area;
    QPoint topLeft = target.center() - QPoint(size.width() / 2, size.height() / 2);
    topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - room.width())));
    topLeft.setY(std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - room.height())));
    // move() places the frame's top-left corner for a top-level window.
    window->move(topLeft);
}

void setMainWindow(QWidget* window) { theMainWindow() = window; }

QWidget* mainWindow() { return theMainWindow(); }

QPoint besideMainWindow(const QRect& area, const QRect& mainFrame, const QSize& frame)
{
    // Within the area where it fits; else its top-left corner on the area.
    const auto clampX = [&](int x) { return std::max(area.left(), std::min(x, area.right() + 1 - frame.width())); };
    const auto clampY = [&](int y) { return std::max(area.top(), std::min(y, area.bottom() + 1 - frame.height())); };
    if (mainFrame.isNull())
        return {clampX(area.center().x() - frame.width() / 2), clampY(area.center().y() - frame.height() / 2)};
    constexpr int Gap = 8;
    const int left = mainFrame.left() - Gap - frame.width();
    const int right = mainFrame.right() + 1 + Gap;
    const bool leftFits = left >= area.left();
    const bool rightFits = right + frame.width() <= area.right() + 1;
    const int levelY = clampY(mainFrame.center().y() - frame.height() / 2);
    if (leftFits || rightFits) {
        // The side facing the middle of the screen first.
        const bool preferLeft = mainFrame.center().x() >= area.center().x();
        return {(leftFits && (preferLeft || !rightFits)) ? left : right, levelY};
    }
    // No side has room: of the places at the area's edges and the main window's, the one the
    // main window covers least; of those, the nearest to the main window's middle.
    const int xs[] = {clampX(left), clampX(right), area.left(), clampX(area.right() + 1 - frame.width()),
                      clampX(mainFrame.center().x() - frame.width() / 2)};
    const int ys[] = {levelY, clampY(mainFrame.top() - Gap - frame.height()), clampY(mainFrame.bottom() + 1 + Gap), area.top(),
                      clampY(area.bottom() + 1 - frame.height())};
    QPoint best;
    qint64 bestCovered = -1;
    qint64 bestDistance = 0;
    for (const int x : xs) {
        for (const int y : ys) {
            // What lies off the area is lost as much as what lies under the main window.
            const QRect placed(QPoint(x, y), frame);
            const QRect under = placed.intersected(mainFrame);
            const QRect onArea = placed.intersected(area);
            const qint64 covered = qint64(under.width()) * under.height() + qint64(frame.width()) * frame.height()
                                   - qint64(onArea.width()) * onArea.height();
            const QPoint d = placed.center() - mainFrame.center();
            const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
            if (bestCovered < 0 || covered < bestCovered || (covered == bestCovered && distance < bestDistance)) {
                best = {x, y};
                bestCovered = covered;
                bestDistance = distance;
            }
        }
    }
    return best;
}

void placeBesideMainWindow(QWidget* window)
{
    const QWidget* main = mainWindow();
    if (!window || main == window)
        return;
    const bool mainShown = main && main->isVisible() && !main->isMinimized();
    QScreen* screen = screenOf(window, mainShown ? main : nullptr);
    if (!screen)
        return;
    const QRect frame = window->frameGeometry();
    const QSize room = (window->isVisible() ? frame.size() : window->size().expandedTo(window->minimumSizeHint()))
                       + (frame.size() == window->size() ? FrameAllowance : QSize());
    // move() places the frame's top-left corner for a top-level window.
    window->move(besideMainWindow(screen->availableGeometry(), mainShown ? main->frameGeometry() : QRect(), room));
}

void keepWithMainWindow(QWidget* window)
{
    if (!window || !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    const QWidget* main = mainWindow();
    if (main == window)
        return;
    window->winId();
    // A parent that is not on screen would leave the window with nothing to stay over.
    const bool shown = main && main->isVisible() && !main->isMinimized();
    window->windowHandle()->setTransientParent(shown ? main->windowHandle() : nullptr);
}

void showOverMainWindow(QWidget* window)
{
    if (!window)
        return;
    if (!window->isVisible())
        placeBesideMainWindow(window);
    keepWithMainWindow(window);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace zarvo::desktop
