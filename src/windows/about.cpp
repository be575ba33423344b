#include "windows/about.h"

#include "windows/ToolWindow.h"

namespace zarvo::windows {

TForm3::TForm3(QWidget* parent)
    : QWidget(parent)
    , skin(this)
{
    setupToolWindow(this, QStringLiteral("Form3"), QStringLiteral("Proqram Haqda"), 353, 289);
}

}  // namespace zarvo::windows
