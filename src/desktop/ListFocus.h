#pragma once

class QAbstractItemView;
class QModelIndex;

namespace zarvo::desktop {

// Qt's accessibility tells a list's current cell "focused" whether or not the list has the
// keyboard focus: after Tab has left a list a screen reader finds one of its cells focused beside
// the control that has the focus. While the list is without the focus its current row is kept
// aside (the selection stays) and comes back as the focus returns, which tells a reader that
// cell again; Enter, Down and the list's shortcuts act on it as before. Set after the view's
// model.
void keepCurrentWhileAway(QAbstractItemView* view);

// The view's current index, also while it is kept aside.
QModelIndex currentOf(const QAbstractItemView* view);

}  // namespace zarvo::desktop
