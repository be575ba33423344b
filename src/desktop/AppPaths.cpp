/*
 * Finds files beside the executable, or in the folder a test has set; an empty override means the
 * real one.
 */
#include "desktop/AppPaths.h"

#include <QCoreApplication>

namespace zarvo::desktop {

namespace {
QString& overrideDir()
{
    static QString dir;
    return dir;
}
}  // namespace

QString exeDir()
{
    QString dir = overrideDir().isEmpty() ? QCoreApplication::applicationDirPath() : overrideDir();
    // "/opt/zarvo" becomes "/opt/zarvo/", so exePath can append a name directly.
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

void setExeDirForTesting(const QString& dir) { overrideDir() = dir; }

QString exePath(const QString& relative)
{
    QString rel = relative;
    rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return exeDir() + rel;
}

}  // namespace zarvo::desktop
