#include "windows/Unit7.h"

#include "windows/ToolWindow.h"

namespace zarvo::windows {

TForm7::TForm7(QWidget* parent)
    : QWidget(parent)
    , skin(this, QString::fromLatin1(desktop::DefaultSkinFile))
{
    setupToolWindow(this, QStringLiteral("Form7"), QStringLiteral("Fayl gonder"), 311, 159);
}

}  // namespace zarvo::windows
