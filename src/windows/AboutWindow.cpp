#include "windows/AboutWindow.h"

#include "desktop/AppPaths.h"
#include "windows/ToolWindow.h"

#include <QLabel>
#include <QPixmap>

namespace zarvo::windows {

namespace {
constexpr int ClientWidth = 353;
constexpr int ClientHeight = 289;
}  // namespace

AboutWindow::AboutWindow(QWidget* parent) : QWidget(parent), skin(this)
{
    setupToolWindow(this, QStringLiteral("Form3"), QStringLiteral("Proqram Haqda"), ClientWidth, ClientHeight);

    artwork = new QLabel(this);
    artwork->setObjectName(QStringLiteral("Image1"));
    artwork->setGeometry(0, 0, ClientWidth, ClientHeight);
    artwork->setScaledContents(true);
    artwork->setAlignment(Qt::AlignCenter);
    // The window's only control takes the focus as it opens, so that a screen reader reads the
    // artwork's words (its description), not the window's title alone.
    artwork->setFocusPolicy(Qt::StrongFocus);
    // The artwork ships with the program; without it the window still names the program.
    const QPixmap picture(desktop::exePath(QStringLiteral("pics/about.png")));
    if (picture.isNull())
        artwork->setText(QStringLiteral("ZARVO! Live"));
    else
        artwork->setPixmap(picture);
}

}  // namespace zarvo::windows
