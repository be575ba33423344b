#include "windows/ToolWindow.h"

#include <QFont>
#include <QWidget>

namespace zarvo::windows {

void setupToolWindow(QWidget* window, const QString& objectName, const QString& caption, int width,
                     int height)
{
    window->setObjectName(objectName);
    window->setWindowTitle(caption);
    window->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    window->setFixedSize(width, height);
    applyWindowFont(window);
}

void applyWindowFont(QWidget* window)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    window->setFont(font);
}

}  // namespace zarvo::windows
