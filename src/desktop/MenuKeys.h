#pragma once

class QAbstractItemView;
class QMenu;
class QPoint;

namespace zarvo::desktop {

// Opens a list's popup menu from the keyboard as a right click opens it: the Menu key or
// Shift+F10 shows it at the list's current row (at its top when no row is current). The menu's
// items act by their keys while the list has the focus, each in its turn after the keys before.
void openMenuByKeys(QAbstractItemView* view, QMenu* menu);

// Pops the menu up for the keyboard: on its first item that acts, which a screen reader says at
// once (a menu without a current item is silent until Down).
void popUpForKeys(QMenu* menu, const QPoint& at);

}  // namespace zarvo::desktop
