#pragma once

#include <QString>

namespace zarvo::mail {

inline constexpr int MaxFileNameBytes = 200;

// A received attachment's name reduced to a plain file name: no folders (either slash), no
// "..", no control characters, never empty ("attachment"), at most MaxFileNameBytes of UTF-8.
QString plainFileName(const QString& suggested);

}  // namespace zarvo::mail
