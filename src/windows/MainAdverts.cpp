#include "windows/Main.h"

#include "platform/desktop/AppPaths.h"
#include "platform/desktop/MovieBox.h"

#include <QTimer>

namespace zarvo::windows {

// The movie loaded is the rotation's only state: each handler recognises it by its exact path,
// built afresh as FormCreate built the intro's.

void TForm1::connectAdverts()
{
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    connect(Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);
}

void TForm1::Timer2Timer()
{
    const QString intro = desktop::exeDir() + QStringLiteral("flash\\intro.swf");
    const QString movie1 = desktop::exeDir() + QStringLiteral("flash\\1.swf");
    const QString movie2 = desktop::exeDir() + QStringLiteral("flash\\2.swf");
    if (flash->Movie() == intro) {
        flash->setMovie(movie1);
        Timer3->start();
        Timer2->stop();
    }
    if (flash->Movie() == movie2) {
        flash->setMovie(movie1);
        Timer3->start();
        Timer2->stop();
    }
}

void TForm1::Timer3Timer()
{
    const QString movie1 = desktop::exeDir() + QStringLiteral("flash\\1.swf");
    const QString movie2 = desktop::exeDir() + QStringLiteral("flash\\2.swf");
    if (flash->Movie() == movie1) {
        flash->setMovie(movie2);
        Timer2->start();
        Timer3->stop();
    }
}

}  // namespace zarvo::windows
