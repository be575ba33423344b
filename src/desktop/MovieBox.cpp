/*
 * Shows a still or animated poster found by the name of a movie file. setMovie() first empties the
 * box through showBanner(), then tries the .png and after it the .gif, and stops at the first that
 * can be read. When neither can, the box simply stays as showBanner() left it.
 */
#include "desktop/MovieBox.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMovie>
#include <QPixmap>

namespace zarvo::desktop {

MovieBox::MovieBox(QWidget* parent) : QLabel(parent)
{
    setScaledContents(true);
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setMinimumSize(1, 1);
}

void MovieBox::showBanner()
{
    // The label lets go of the animation before it is handed over for deletion.
    QLabel::setMovie(nullptr);
    clear();
    if (animation_) {
        animation_->deleteLater();
        animation_ = nullptr;
    }
    poster_.clear();
}

void MovieBox::setMovie(const QString& path)
{
    movie_ = path;
    showBanner();

    QString file = path;
    file.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QFileInfo info(file);
    if (info.fileName().isEmpty())
        return;
    // For "clips/ad.avi", 12 characters less the suffix's 3 and the dot, left(8) gives "clips/ad".
    const QString stem = info.suffix().isEmpty() ? file : file.left(file.size() - info.suffix().size() - 1);

    for (const char* ext : {".png", ".gif"}) {
        const QString candidate = stem + QLatin1String(ext);
        if (!QFileInfo(candidate).isFile())
            continue;
        if (QLatin1String(ext) == QLatin1String(".gif")) {
            auto* movie = new QMovie(candidate, "gif", this);
            if (movie->isValid()) {
                animation_ = movie;
                QLabel::setMovie(movie);
                movie->start();
                poster_ = candidate;
                return;
            }
            // The label has not been given this movie yet, so it can be deleted at once.
            delete movie;
            continue;
        }
        QImageReader reader(candidate, "png");
        const QImage image = reader.read();
        if (!image.isNull()) {
            setPixmap(QPixmap::fromImage(image));
            poster_ = candidate;
            return;
        }
    }
}

}  // namespace zarvo::desktop
