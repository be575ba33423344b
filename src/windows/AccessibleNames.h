#pragma once

#include <QList>

class QWidget;

namespace zarvo::windows {

// What a screen reader says of each window and of each control that has no label of its own
// to take a name from, by the window design's control names; status texts that are spoken when
// they appear; the roles of the windows. Once, after the windows are made.
void describeWindows(const QList<QWidget*>& windows);

// The words for contact picture n (0 to 14), as the add-contact dialog describes it.
QString contactPictureDescription(int n);

}  // namespace zarvo::windows
