#pragma once

#include <QString>

class QWidget;

namespace zarvo::windows {

// The program's windows are tool windows of a fixed client size with only a close box;
// they are created hidden, and closing one only hides it.
void setupToolWindow(QWidget* window, const QString& objectName, const QString& caption, int width,
                     int height);

// The look every window shares: Tahoma 11 px (a similar face where Tahoma is missing).
void applyWindowFont(QWidget* window);

}  // namespace zarvo::windows
