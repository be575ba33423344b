/*
 * Reads and writes whole files for tests, reporting a failed open through the returned value.
 */
#include "support/Files.h"

#include <QFile>

namespace zarvo::test {

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : "<unreadable " + path.toUtf8() + ">";
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace zarvo::test
