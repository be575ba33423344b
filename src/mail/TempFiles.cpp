/*
 * Keeps one process-wide folder setting and sweeps old mail files out of a folder the caller
 * names; the sweep does not consult the setting. A file goes only if its name, type, age and,
 * outside Windows, owner all match. One that cannot be deleted is skipped without an error and
 * left out of the count.
 */
#include "mail/TempFiles.h"

#include <QDir>
#include <QFile>
#ifdef Q_OS_WIN
#include <QFileInfo>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zarvo::mail {

namespace {

QString& folderSetting()
{
    static QString folder;
    return folder;
}

bool isOurName(const QString& name)
{
    return (name.startsWith(QLatin1String("zarvo-message-")) && name.endsWith(QLatin1String(".eml")))
           || name.startsWith(QLatin1String("zarvo-part-"));
}

}  // namespace

QString tempFolder()
{
    const QString& folder = folderSetting();
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

void setTempFolder(const QString& folder) { folderSetting() = folder; }

int removeLeftoverTempFiles(const QString& folder, const QDateTime& before)
{
    int removed = 0;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!isOurName(name))
            continue;
#ifdef Q_OS_WIN
        // The user's temporary folder is in the user's own profile: whatever is in it is theirs.
        // Links are no files of ours, whatever they point at.
        const QFileInfo info(dir.filePath(name));
        if (!info.isFile() || info.isSymLink() || info.isJunction() || info.lastModified() >= before)
            continue;
        if (QFile::remove(info.filePath()))
            ++removed;
#else
        // lstat examines a link itself, so a symbolic link fails S_ISREG and its target is never
        // considered.
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
            continue;
        // Nanoseconds are cut to milliseconds, the resolution of QDateTime; a file changed exactly
        // at `before` stays.
        if (QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).addMSecs(st.st_mtim.tv_nsec / 1000000) >= before)
            continue;
        if (::unlink(path.constData()) == 0)
            ++removed;
#endif
    }
    return removed;
}

}  // namespace zarvo::mail
