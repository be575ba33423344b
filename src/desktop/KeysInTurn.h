#pragma once

#include <QKeySequence>
#include <QList>
#include <functional>

class QKeyEvent;
class QWidget;

namespace zarvo::desktop {

// A window's own key, taken as a key press in its turn once the focused control has left it
// alone, never ahead of the keys typed before it. Qt's shortcut map (QShortcut, a widget's
// actions) acts when the key comes from the window system, while an accessibility bridge may
// still hold the key presses typed before (Qt's AT-SPI bridge holds each one until a listening
// screen reader has seen it): Enter then signs in with half a password.
void onKeyInTurn(QWidget* window, const QList<QKeySequence>& keys, std::function<void()> press);

// The key of a key press as a shortcut names it, the keypad's mark dropped.
QKeySequence keyOf(const QKeyEvent* event);

}  // namespace zarvo::desktop
