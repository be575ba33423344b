#pragma once

#include <QString>

namespace zarvo::mail {

inline constexpr int MaxFileNameBytes = 200;

// A received attachment's name reduced to a plain file name: no folders (either slash), no
// "..", no control characters, never empty ("attachment"), at most MaxFileNameBytes of UTF-8.
QString plainFileName(const QString& suggested);

// The name a save dialog proposes for a received attachment: its plain name in a form no shell
// or system takes for something else. Leading dots (a hidden file a shell may run, such as
// ".bash_aliases"), dashes (an option) and tildes (a home folder) go, so do dots and blanks at
// the end (dropped on Windows), and a reserved device name ("CON", "aux.txt") gets a "_" before it.
QString safeSaveName(const QString& name);

}  // namespace zarvo::mail
