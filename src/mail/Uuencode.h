#pragma once

#include <QByteArray>

namespace zarvo::mail::uu {

// Up to 45 bytes per line, as uuencode writes them.
inline constexpr int BytesPerLine = 45;

// One encoded line (without line end) for up to 45 bytes.
QByteArray encodeLine(const char* data, int size);
// Decodes one line; false when it is not a valid uuencoded line.
bool decodeLine(const QByteArray& line, QByteArray& out);

// "begin 644 name" -> name; false when the line does not open a uuencoded file.
bool isBegin(const QByteArray& line, QByteArray& name);

}  // namespace zarvo::mail::uu
