#pragma once

#include <QPixmap>
#include <QString>

class QLabel;

namespace zarvo::desktop {

// Loads a picture, its kind chosen by the file's extension (bmp, ico, png, jpg, jpeg).
// A missing file or an unknown extension (emf and wmf included) throws std::runtime_error
// with a clear text; the target keeps its old picture.
QPixmap loadPicture(const QString& path);
void LoadPictureWide(QLabel* image, const QString& path);

}  // namespace zarvo::desktop
