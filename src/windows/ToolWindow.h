#pragma once

#include <QString>
#include <functional>

class QTimer;
class QWidget;

namespace zarvo::windows {

// The program's windows are tool windows of a fixed client size with only a close box;
// they are created hidden, and closing one only hides it. Esc closes one as its close box
// does, and each showing puts the focus on its first field.
void setupToolWindow(QWidget* window, const QString& objectName, const QString& caption, int width, int height);

// The look every window shares: Tahoma 11 px (a similar face where Tahoma is missing).
void applyWindowFont(QWidget* window);
// The message text of the reader and the letter-writing windows: Tahoma 12 px.
void applyMemoFont(QWidget* memo);

// The half-second "Timer1" that keeps a window's buttons in step with its fields. It runs only
// while the window is shown (no idle wake-ups in the tray), and showing the window runs the
// check at once; each change of a field should call the check too.
QTimer* buttonStateTimer(QWidget* window, std::function<void()> check);

}  // namespace zarvo::windows
