/*
 * Prepares what a window test runs in: portal addresses redirected to loopback pages, and a
 * temporary program folder filled with word lists. setEndpoints starts from the built-in values
 * each time, so changes made by an earlier call do not carry over.
 */
#include "support/AppFolder.h"

#include "desktop/AppPaths.h"
#include "store/SettingsKeys.h"
#include "support/PortalServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace zarvo::test {

void setEndpoints(const std::function<void(portal::Endpoints&)>& change)
{
    portal::Endpoints e = portal::builtInEndpoints();
    e.caFile = QStringLiteral(ZARVO_SERVERS_DIR "/tls/ca.pem");
    const QString pages = portalPages().url();
    e.homeUrl = pages + QStringLiteral("/");
    e.siteAddress = QUrl(pages).authority();
    e.sponsorAddress = e.siteAddress + QStringLiteral("/sponsor");
    e.registerUrl = pages + QStringLiteral("/index.php?option=com_user&task=register");
    e.searchPrefix = pages + QStringLiteral("/search?q=");
    if (change)
        change(e);
    portal::setEndpointsForTesting(e);
}

AppFolder::AppFolder()
{
    if (!dir_.isValid())
        return;
    desktop::setExeDirForTesting(dir_.path());
    valid_ = copyAsset(QStringLiteral("country.txt")) && copyAsset(QStringLiteral("city.txt"));
}

QString AppFolder::iniFile() const { return file(QString::fromLatin1(store::keys::SettingsFile)); }

QString AppFolder::listFile() const { return file(QString::fromLatin1(store::keys::ContactListFile)); }

store::IniFile AppFolder::ini() const { return store::IniFile(QFile::encodeName(iniFile()).toStdString()); }

bool AppFolder::copyAsset(const QString& relative) const
{
    const QString target = file(relative);
    // QFile::copy does not overwrite, so copying the same asset twice into one folder returns
    // false.
    return QDir().mkpath(QFileInfo(target).path()) && QFile::copy(QStringLiteral(ZARVO_SOURCE_DIR "/assets/") + relative, target);
}

}  // namespace zarvo::test
