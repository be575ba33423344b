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

void placeBesideMainWindow(QWidget* window)
{
    const QWidget* main = mainWindow();
    if (!window || !main || main == window || !main->isVisible() || main->isMinimized()) {
        centreOver(window, nullptr);
        return;
    }
    QScreen* screen = screenOf(window, main);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect beside = main->frameGeometry();
    const QRect frame = window->frameGeometry();
    const QSize room = (window->isVisible() ? frame.size() : window->size().expandedTo(window->minimumSizeHint()))
                       + (frame.size() == window->size() ? FrameAllowance : QSize());
    constexpr int Gap = 8;
    const int left = beside.left() - Gap - room.width();
    const int right = beside.right() + 1 + Gap;
    const bool leftFits = left >= area.left();
    const bool rightFits = right + room.width() <= area.right() + 1;
    if (!leftFits && !rightFits) {
        centreOver(window, nullptr);
        return;
    }
    // The side facing the middle of the screen first.
    const bool preferLeft = beside.center().x() >= area.center().x();
    const int x = (leftFits && (preferLeft || !rightFits)) ? left : right;
    int y = beside.center().y() - room.height() / 2;
    y = std::max(area.top(), std::min(y, area.bottom() + 1 - room.height()));
    window->move(x, y);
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
