#include "windows/adduser.h"

#include "windows/ToolWindow.h"

namespace zarvo::windows {

TForm4::TForm4(QWidget* parent)
    : QWidget(parent)
    , skin(this)
{
    setupToolWindow(this, QStringLiteral("Form4"), QStringLiteral("Istifadeci elave et"), 270, 428);
}

}  // namespace zarvo::windows
