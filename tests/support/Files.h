#pragma once

#include <QByteArray>
#include <QString>

namespace zarvo::test {

// A file's bytes, or "<unreadable PATH>" where it cannot be read: a missing file never passes
// for an empty one.
QByteArray contentOf(const QString& path);
// Replaces a file's whole content; false when it cannot.
bool writeFile(const QString& path, const QByteArray& bytes);

}  // namespace zarvo::test
