#pragma once

#include <QByteArray>
#include <QString>

class QLineEdit;
class QWidget;

namespace zarvo::windows {

// The login fields hold 8-bit text, and the scrambled password can hold any byte, which does
// not survive a trip through QString and UTF-8. A field set with setFieldBytes keeps those
// exact bytes for as long as its text is left untouched; once edited, its text is taken as UTF-8.
void setFieldBytes(QLineEdit* field, const QByteArray& bytes);
QByteArray fieldBytes(const QLineEdit* field);

// What a one-line field makes of a line break put into it: CR LF, CR or LF each become one
// space. *cursor (a position in text) moves with the text before it.
QString lineBreaksAsSpaces(const QString& text, int* cursor = nullptr);

// Every one-line field of the window (combo boxes' included) takes a line break that the user
// pastes or drops in as a space, as one-line fields do on the desktop. Text set by the
// program is left as it is.
void takeLineBreaksAsSpaces(QWidget* window);

}  // namespace zarvo::windows
