#include "windows/getmail.h"

#include "windows/ToolWindow.h"

namespace zarvo::windows {

TForm8::TForm8(QWidget* parent)
    : QWidget(parent)
    , skin(this, QString::fromLatin1(desktop::DefaultSkinFile))
{
    setupToolWindow(this, QStringLiteral("Form8"), QStringLiteral("Mektub qebul et"), 612, 571);
}

}  // namespace zarvo::windows
