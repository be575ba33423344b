/*
 * Turns a picture file into an image or a pixmap and reports a refusal by an exception.
 * loadPictureImage() does the checks and the decoding; loadPicture() converts its result, and
 * LoadPictureWide() puts that on a label.
 */
#include "desktop/Pictures.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <stdexcept>

namespace zarvo::desktop {

namespace {

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

QByteArray formatFor(const QString& suffix)
{
    const QString ext = suffix.toLower();
    if (ext == QLatin1String("bmp"))
        return "bmp";
    if (ext == QLatin1String("ico"))
        return "ico";
    if (ext == QLatin1String("png"))
        return "png";
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return "jpeg";
    return {};  // metafiles (emf, wmf) have no reader here
}

}  // namespace

QImage loadPictureImage(const QString& path)
{
    QString file = path;
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QFileInfo info(file);
    const QByteArray format = formatFor(info.suffix());
    // The extension is judged before the disk is asked, so a missing "logo.emf" is reported as an
    // unknown extension, not as a missing file.
    if (format.isEmpty())
        fail(QStringLiteral("Unknown picture file extension (.%1)").arg(info.suffix()));
    if (!info.isFile())
        fail(QStringLiteral("Cannot open file \"%1\"").arg(path));
    QImageReader reader(file, format);
    reader.setDecideFormatFromContent(false);
    QImage image = reader.read();
    if (image.isNull()) {
        // The file was there a moment ago; this covers one that vanished since or cannot be
        // opened.
        if (reader.error() == QImageReader::FileNotFoundError || reader.error() == QImageReader::DeviceError)
            fail(QStringLiteral("Cannot open file \"%1\"").arg(path));
        fail(QStringLiteral("Invalid picture file \"%1\"").arg(path));
    }
    return image;
}

QPixmap loadPicture(const QString& path) { return QPixmap::fromImage(loadPictureImage(path)); }

void LoadPictureWide(QLabel* image, const QString& path)
{
    // Loaded before the label is touched: a throw leaves the old picture, and a bad file throws
    // even when image is null.
    const QPixmap picture = loadPicture(path);
    if (image)
        image->setPixmap(picture);
}

}  // namespace zarvo::desktop
