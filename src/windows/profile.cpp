#include "windows/profile.h"

#include "windows/ToolWindow.h"

namespace zarvo::windows {

TForm2::TForm2(QWidget* parent)
    : QWidget(parent)
    , skin(this, QString::fromLatin1(desktop::DefaultSkinFile))
{
    setupToolWindow(this, QStringLiteral("Form2"), QStringLiteral("Profil Sekili"), 292, 139);
}

}  // namespace zarvo::windows
