/*
 * Turns names relative to the program's folder into std::filesystem paths, passing through
 * QFile::encodeName so that the bytes match those Qt uses for the same file.
 */
#include "app/StorePaths.h"

#include "desktop/AppPaths.h"
#include "store/SettingsKeys.h"

#include <QFile>

namespace zarvo::windows {

std::filesystem::path storePath(const QString& relative)
{
    return std::filesystem::path(QFile::encodeName(desktop::exePath(relative)).toStdString());
}

std::filesystem::path settingsPath() { return storePath(QString::fromLatin1(store::keys::SettingsFile)); }

std::filesystem::path contactListPath()
{
    return storePath(QString::fromLatin1(store::keys::ContactListFile));
}

}  // namespace zarvo::windows
