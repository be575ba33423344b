#include "desktop/StorePaths.h"

#include "desktop/AppPaths.h"
#include "store/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifdef Q_OS_WIN
#include <QTemporaryFile>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zarvo::desktop {

namespace {

constexpr char InstalledFolder[] = "/lib/zarvo-live";
constexpr char FolderName[] = "zarvo-live";
// Where the old launcher found the program it copied into each user's folder.
constexpr char OldInstallRoot[] = "/opt/zarvo-live/";

QString withSlash(QString dir)
{
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

}  // namespace

bool usesUserDataFolder(const QString& programDir)
{
    const QString dir = QDir::cleanPath(programDir);
    // Root may write the installed folder too; the layout still says whose files go where.
    if (dir.endsWith(QLatin1String(InstalledFolder)))
        return true;
#ifdef Q_OS_WIN
    // Windows' read-only flag says nothing of a folder's access rules (Program Files): a file
    // made and removed again says whether this user may write there.
    QTemporaryFile probe(dir + QStringLiteral("/.zarvo-write-test-XXXXXX"));
    return !probe.open();
#else
    return ::access(QFile::encodeName(dir).constData(), W_OK) != 0;
#endif
}

QString userDataFolder(const QString& dataHome, const QString& home)
{
    // A relative XDG_DATA_HOME is to be ignored.
    const QString base = QDir::isAbsolutePath(dataHome) ? dataHome : home + QStringLiteral("/.local/share");
    return withSlash(QDir::cleanPath(base + QLatin1Char('/') + QLatin1String(FolderName)));
}

QString windowsUserDataFolder(const QString& appData)
{
    return withSlash(QDir::cleanPath(QDir::fromNativeSeparators(appData) + QStringLiteral("/ZARVO Live")));
}

QString storeDir()
{
    const QString programDir = desktop::exeDir();
    if (!usesUserDataFolder(programDir))
        return programDir;
#ifdef Q_OS_WIN
    return windowsUserDataFolder(qEnvironmentVariable("APPDATA"));
#else
    return userDataFolder(qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath());
#endif
}

void prepareStoreDir()
{
    if (!usesUserDataFolder(desktop::exeDir()))
        return;
    const QString dir = storeDir();
#ifdef Q_OS_WIN
    // The user's application-data folder is theirs alone already.
    QDir().mkpath(dir);
#else
    const QByteArray path = QFile::encodeName(dir);
    // The parents made as any program makes them; the folder itself private.
    QDir().mkpath(QFileInfo(QDir::cleanPath(dir)).path());
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return;  // the first write says why, through the error report
    removeOldLauncherCopy(dir);
#endif
}

int removeOldLauncherCopy(const QString& folder)
{
    namespace fs = std::filesystem;
    const fs::path dir(QFile::encodeName(folder).toStdString());
    std::error_code ec;
    int removed = 0;
    for (const char* name : {"ZARVO", ".ZARVO.new"}) {
        const fs::path p = dir / name;
        if (fs::symlink_status(p, ec).type() == fs::file_type::regular && fs::remove(p, ec))
            ++removed;
    }
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!it->is_symlink(ec))
            continue;
        const std::string target = fs::read_symlink(it->path(), ec).string();
        if (!ec && target.starts_with(OldInstallRoot) && fs::remove(it->path(), ec))
            ++removed;
        ec.clear();
    }
    return removed;
}

std::filesystem::path storePath(const QString& relative)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(QDir::toNativeSeparators(storeDir() + relative).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(storeDir() + relative).toStdString());
#endif
}

std::filesystem::path settingsPath() { return storePath(QString::fromLatin1(store::keys::SettingsFile)); }

std::filesystem::path contactListPath() { return storePath(QString::fromLatin1(store::keys::ContactListFile)); }

}  // namespace zarvo::desktop
