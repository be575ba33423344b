#pragma once

#include <QLabel>
#include <QString>

class QMovie;

namespace zarvo::desktop {

// The advertisement box: Movie() returns exactly the text last given to setMovie(); shows a
// poster picture lying beside the named movie (same name, .png or .gif; "\" taken as "/"),
// stretched over the whole box, or an empty banner. Never fails.
class MovieBox : public QLabel {
    Q_OBJECT
public:
    explicit MovieBox(QWidget* parent = nullptr);
    QString Movie() const { return movie_; }
    void setMovie(const QString& path);

    // The poster file shown now; empty while the box shows the empty banner.
    QString posterFile() const { return poster_; }

private:
    void showBanner();

    QString movie_;
    QString poster_;
    QMovie* animation_ = nullptr;
};

}  // namespace zarvo::desktop
