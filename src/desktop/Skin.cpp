/*
 * Lays a style sheet read from a zip archive over a window's own sheet and takes it off again.
 * Activation resolves the archive's path, gets the text through a cache shared by the whole
 * process, and saves the window's current sheet before setting the combined one. Deactivation
 * restores that saved sheet. A null string means "no sheet" throughout, while an empty one still
 * counts as a skin.
 */
#include "desktop/Skin.h"

#include "desktop/AppPaths.h"

#include <zip.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QWidget>
#include <memory>

namespace zarvo::desktop {

namespace {

constexpr zip_uint64_t MaxStyleSheetBytes = 4 * 1024 * 1024;

struct CachedSheet {
    QDateTime modified;
    qint64 size = -1;
    QString text;
};

QString readFromArchive(const QString& archivePath)
{
    int error = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
        zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &error), &zip_discard);
    if (!archive)
        return {};
    // The flags ignore case and folders, so "Opera/SKIN.QSS" is found too.
    const zip_int64_t index = zip_name_locate(archive.get(), "skin.qss", ZIP_FL_NOCASE | ZIP_FL_NODIR);
    if (index < 0)
        return {};
    zip_stat_t st;
    zip_stat_init(&st);
    // The size must be known and within the limit before it decides the allocation below.
    if (zip_stat_index(archive.get(), zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)
        || st.size > MaxStyleSheetBytes)
        return {};
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive.get(), zip_uint64_t(index), 0), &zip_fclose);
    if (!file)
        return {};
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    qsizetype got = 0;
    // One read may return less than asked; an end or error before the full size rejects the whole
    // sheet.
    while (got < bytes.size()) {
        const zip_int64_t n = zip_fread(file.get(), bytes.data() + got, zip_uint64_t(bytes.size() - got));
        if (n <= 0)
            return {};
        got += qsizetype(n);
    }
    QString text = QString::fromUtf8(bytes);
    // An empty skin.qss must not look like a missing one.
    if (text.isNull())
        text = QStringLiteral("");
    return text;
}

}  // namespace

QString readSkinStyleSheet(const QString& archivePath)
{
    static QHash<QString, CachedSheet> cache;
    const QFileInfo info(archivePath);
    if (!info.isFile()) {
        cache.remove(archivePath);
        return {};
    }
    const auto it = cache.constFind(archivePath);
    if (it != cache.constEnd() && it->modified == info.lastModified() && it->size == info.size())
        return it->text;
    QString text = readFromArchive(archivePath);
    // Failures are not cached, so the next call tries the archive again.
    if (text.isNull())
        cache.remove(archivePath);
    else
        cache.insert(archivePath, CachedSheet{info.lastModified(), info.size(), text});
    return text;
}

Skin::Skin(QWidget* window, QString skinFile) : window_(window), skinFile_(std::move(skinFile)) {}

QString Skin::archivePath() const
{
    QString file = skinFile_;
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (file.isEmpty() || QDir::isAbsolutePath(file))
        return file;
    QString base = skinDir_;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (base.isEmpty())
        base = exeDir();
    // "Skins\a.zip" with base "/opt/x" gives "/opt/x/Skins/a.zip".
    return QDir::cleanPath(QDir(base).absoluteFilePath(file));
}

void Skin::setActive(bool on)
{
    if (on == active_ || !window_)
        return;
    if (!on) {
        window_->setStyleSheet(ownStyleSheet_);
        active_ = false;
        return;
    }
    const QString path = archivePath();
    if (path.isEmpty())
        return;
    const QString sheet = readSkinStyleSheet(path);
    if (sheet.isNull())
        return;
    ownStyleSheet_ = window_->styleSheet();
    // The skin comes last, so its rules win over the window's own at equal specificity.
    window_->setStyleSheet(ownStyleSheet_.isEmpty() ? sheet : ownStyleSheet_ + QLatin1Char('\n') + sheet);
    active_ = true;
}

void Skin::copyFrom(const Skin& other)
{
    skinFile_ = other.skinFile_;
    skinDir_ = other.skinDir_;
}

}  // namespace zarvo::desktop
