/*
 * Shows a picture that fills the whole fixed-size window, or the program's name in its place when
 * the picture cannot be loaded.
 */
#include "windows/about.h"

#include "desktop/AppPaths.h"
#include "windows/ToolWindow.h"

#include <QLabel>
#include <QPixmap>

namespace zarvo::windows {

namespace {
constexpr int ClientWidth = 353;
constexpr int ClientHeight = 289;
}  // namespace

TForm3::TForm3(QWidget* parent) : QWidget(parent), skin(this)
{
    setupToolWindow(this, QStringLiteral("Form3"), QStringLiteral("Proqram Haqda"), ClientWidth, ClientHeight);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, ClientWidth, ClientHeight);
    // Stretches artwork of any size to the full 353 by 289 without keeping its proportions; the
    // centring matters for the text.
    Image1->setScaledContents(true);
    Image1->setAlignment(Qt::AlignCenter);
    // The artwork ships with the program; without it the window still names the program.
    const QPixmap artwork(desktop::exePath(QStringLiteral("pics/about.png")));
    if (artwork.isNull())
        Image1->setText(QStringLiteral("ZARVO! Live"));
    else
        Image1->setPixmap(artwork);
}

}  // namespace zarvo::windows
