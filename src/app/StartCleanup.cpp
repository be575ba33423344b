#include "app/StartCleanup.h"

#include "app/SingleInstance.h"

#include "desktop/AppPaths.h"
#include "desktop/StorePaths.h"
#include "mail/TempFiles.h"
#include "store/AtomicFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <chrono>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zarvo::app {

QString privateTempFolder()
{
    const QByteArray id =
        QCryptographicHash::hash(QFile::encodeName(desktop::exeDir()), QCryptographicHash::Sha256).toHex().left(16);
#ifdef Q_OS_WIN
    // The user's temporary folder lies in their own profile, closed to other users.
    const QString folder = QDir::tempPath() + QStringLiteral("/zarvo-live-%1").arg(QLatin1String(id));
    QDir().mkpath(folder);
#else
    const QString folder = QDir::tempPath() + QStringLiteral("/zarvo-live-%1-%2").arg(::getuid()).arg(QLatin1String(id));
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
#endif
    // The system's temporary folder may be shared: only a real folder of ours that nobody else
    // can enter is used (and cleaned).
    return SingleInstance::isPrivateFolder(folder) ? folder : QString();
}

void removeLeftoversOfEarlierRun(const QDateTime& start, const QString& tempFolder)
{
    // The file clock may count from another epoch than QDateTime, so the start is carried over as
    // an age: started 3 seconds ago gives the file clock's now less 3000 ms.
    const auto before =
        std::filesystem::file_time_type::clock::now() - std::chrono::milliseconds(start.msecsTo(QDateTime::currentDateTime()));
    store::RemoveLeftoverTempFiles(desktop::settingsPath(), before);
    store::RemoveLeftoverTempFiles(desktop::contactListPath(), before);
    if (!tempFolder.isEmpty())
        mail::removeLeftoverTempFiles(tempFolder, start);
}

}  // namespace zarvo::app
