/*
 * Scans bytes and UTF-16 text by one shared rule; an empty view gives false.
 */
#include "mail/LineBreaks.h"

#include <algorithm>

namespace zarvo::mail {

namespace {

template <typename Char>
bool isBreak(Char c)
{
    return c == Char('\r') || c == Char('\n') || c == Char('\0');
}

}  // namespace

bool breaksLine(QByteArrayView bytes) { return std::any_of(bytes.begin(), bytes.end(), isBreak<char>); }

// Whole UTF-16 units are compared, so U+010A does not match despite its 0x0A low byte.
bool breaksLine(QStringView text) { return std::any_of(text.utf16(), text.utf16() + text.size(), isBreak<char16_t>); }

}  // namespace zarvo::mail
