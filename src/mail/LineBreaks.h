#pragma once

#include <QByteArrayView>
#include <QStringView>

namespace zarvo::mail {

// A CR, LF or NUL: text that would split a line of a protocol, of a mail header or of the
// settings file. Whatever goes into one of those lines is checked with this.
bool breaksLine(QByteArrayView bytes);
bool breaksLine(QStringView text);

}  // namespace zarvo::mail
