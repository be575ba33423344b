#include "windows/sendmail.h"

#include "windows/ToolWindow.h"

#include <QLineEdit>

namespace zarvo::windows {

TForm6::TForm6(QWidget* parent)
    : QWidget(parent)
    , skin(this, QString::fromLatin1(desktop::DefaultSkinFile))
{
    setupToolWindow(this, QStringLiteral("Form6"), QStringLiteral("Mektub gonder"), 554, 522);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
}

}  // namespace zarvo::windows
