#pragma once

#include <QByteArray>

namespace zarvo::test {

// A mail of a short UTF-8 text and one attached file, the file in base64 lines of 76: the shape
// of the big messages the tests put on a server. headers are the message's own lines (From,
// Subject, ...), each ending in CRLF; the MIME lines follow them.
QByteArray messageWithFile(const QByteArray& headers, const QByteArray& text, const QByteArray& fileName,
                           const QByteArray& content);

}  // namespace zarvo::test
