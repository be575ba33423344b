#pragma once

#include <QByteArray>
#include <QString>

class QLineEdit;

namespace zarvo::windows {

// The login fields hold 8-bit text, and the scrambled password can hold any byte, which does
// not survive a trip through QString and UTF-8. A field set with setFieldBytes keeps those
// exact bytes for as long as its text is left untouched; once edited, its text is taken as UTF-8.
void setFieldBytes(QLineEdit* field, const QByteArray& bytes);
QByteArray fieldBytes(const QLineEdit* field);

}  // namespace zarvo::windows
