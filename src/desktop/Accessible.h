#pragma once

#include <QAccessible>

class QLabel;
class QWidget;

namespace zarvo::desktop::accessible {

// What a screen reader needs beyond what Qt gives a widget by itself. Qt names a plain
// top-level QWidget a "filler", a QLabel a piece of text however it reacts to clicks, and says
// nothing when a status text appears; these set it right.

// Once, before the first window is shown: the interfaces for the roles set below, and text
// events of password fields told with bullets instead of what was typed or set.
void install();

// Window or Dialog for a top-level window; Button for a picture or text that may react to
// clicks (set before its first text or picture: a reader may ask at once), which is a picture
// or a text until setPressable makes it a button whose press action calls its click() slot;
// Notification for a status text that is spoken when it appears.
void setRole(QWidget* widget, QAccessible::Role role);
void setPressable(QWidget* widget, bool pressable);

// Names a field by the label beside it, without the label's trailing colon, and makes the
// label its buddy (the "labelled by" relation).
void nameByLabel(QLabel* label, QWidget* field);

// A notification's text is shown or changed: say it again, as its appearing would.
void announce(QWidget* status);

}  // namespace zarvo::desktop::accessible
