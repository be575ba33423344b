#include "windows/sendnews.h"

#include "windows/ToolWindow.h"

namespace zarvo::windows {

TForm5::TForm5(QWidget* parent)
    : QWidget(parent)
    , skin(this, QString::fromLatin1(desktop::DefaultSkinFile))
{
    setupToolWindow(this, QStringLiteral("Form5"), QStringLiteral("Xeber gonder"), 546, 488);
}

}  // namespace zarvo::windows
