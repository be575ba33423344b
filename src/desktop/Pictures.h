#pragma once

#include <QPixmap>
#include <QString>

class QLabel;

namespace zarvo::desktop {

// Loads a picture, its kind chosen by the file's extension (bmp, ico, png, jpg, jpeg; any
// case; "\" in the path taken as "/"). An unknown extension (emf and wmf included), a missing
// file or one that is not a picture of that kind throws std::runtime_error with a clear text;
// the target keeps its old picture.
QPixmap loadPicture(const QString& path);
QImage loadPictureImage(const QString& path);  // the same, without needing a screen's pixmap
void LoadPictureWide(QLabel* image, const QString& path);

}  // namespace zarvo::desktop
