#pragma once

#include <QLabel>
#include <QString>

namespace zarvo::desktop {

// Stands in for the Flash box: Movie() returns exactly the text last given to setMovie();
// shows a poster picture lying beside the named movie (same name, .png or .gif), or an
// empty banner.
class MovieBox : public QLabel {
    Q_OBJECT
public:
    explicit MovieBox(QWidget* parent = nullptr);
    QString Movie() const { return movie_; }
    void setMovie(const QString& path);

private:
    QString movie_;
};

}  // namespace zarvo::desktop
