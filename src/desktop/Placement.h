#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace zarvo::desktop {

// Where a window whose frame has the given size opens on a screen's free area, beside the
// always-on-top main window's frame (null when that is not on screen): beside it on the side
// with room, level with its middle; on a screen too small for both, where the main window
// covers the least of it; always wholly on the area, or (a window larger than the area) with
// its top-left corner, title bar and first controls on it.
QPoint besideMainWindow(const QRect& area, const QRect& mainFrame, const QSize& frame);

// Where a window of the program opens: centred over another window (its frame, as the window
// manager draws it), or over the screen when there is none, then moved as little as needed to
// lie wholly on that screen's free area. A window larger than the area keeps its top-left
// corner on it.
void centreOver(QWidget* window, const QWidget* over);

// The program's main window, over which the other windows and the error boxes open.
void setMainWindow(QWidget* window);
QWidget* mainWindow();

// Where a secondary window opens: beside the main window, on the side with room for it (the
// main window stays on top and would hide what lies under it), level with its middle; centred
// on the main window's screen when neither side has room or the main window is in the tray.
// Always wholly on that screen.
void placeBesideMainWindow(QWidget* window);

// On Wayland, where a window cannot place itself nor stay on top, the compositor keeps a window
// over its transient parent: this makes the main window that parent while it is on screen.
// Nothing elsewhere (X11 keeps its placement and always-on-top main window).
void keepWithMainWindow(QWidget* window);

// Shows a secondary window in front with the focus; one that was hidden is placed first, and
// on Wayland made transient for the main window.
void showOverMainWindow(QWidget* window);

}  // namespace zarvo::desktop
