#include "windows/Main.h"

#include "desktop/AppPaths.h"
#include "desktop/MovieBox.h"

#include <QTimer>

namespace zarvo::windows {

// The movie loaded is the rotation's only state: each handler recognises it by its exact path,
// built afresh as FormCreate built the intro's.

namespace {

QString moviePath(const char* file) { return desktop::exeDir() + QStringLiteral("flash\\") + QLatin1String(file); }

}  // namespace

void TForm1::connectAdverts()
{
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    connect(Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);
}

void TForm1::Timer2Timer()
{
    // After the intro or movie 2 comes movie 1.
    if (flash->Movie() == moviePath("intro.swf") || flash->Movie() == moviePath("2.swf")) {
        flash->setMovie(moviePath("1.swf"));
        Timer3->start();
        Timer2->stop();
    }
}

void TForm1::Timer3Timer()
{
    if (flash->Movie() == moviePath("1.swf")) {
        flash->setMovie(moviePath("2.swf"));
        Timer2->start();
        Timer3->stop();
    }
}

}  // namespace zarvo::windows
