#include "windows/MainWindow.h"

#include "desktop/AppPaths.h"
#include "desktop/MovieBox.h"

#include <QTimer>

namespace zarvo::windows {

// The movie loaded is the rotation's only state: each handler recognises it by its exact path,
// built afresh as finishCreation built the intro's.

namespace {

QString moviePath(const char* file) { return desktop::exeDir() + QStringLiteral("flash\\") + QLatin1String(file); }

}  // namespace

void MainWindow::connectAdverts()
{
    connect(firstAdvertTimer, &QTimer::timeout, this, &MainWindow::showFirstAdvert);
    connect(secondAdvertTimer, &QTimer::timeout, this, &MainWindow::showSecondAdvert);
}

void MainWindow::showFirstAdvert()
{
    // After the intro or movie 2 comes movie 1.
    if (advert->Movie() == moviePath("intro.swf") || advert->Movie() == moviePath("2.swf")) {
        advert->setMovie(moviePath("1.swf"));
        secondAdvertTimer->start();
        firstAdvertTimer->stop();
    }
}

void MainWindow::showSecondAdvert()
{
    if (advert->Movie() == moviePath("1.swf")) {
        advert->setMovie(moviePath("2.swf"));
        firstAdvertTimer->start();
        secondAdvertTimer->stop();
    }
}

}  // namespace zarvo::windows
