#pragma once

#include <QKeySequence>
#include <QObject>

class QAction;
class QWidget;

namespace zarvo::windows {
class MainWindow;
}

namespace zarvo::app {

// Makes the main window's enabled actions act in every window of the program, shown or
// hidden, and before a focused text field's own use of the key (Ctrl+X opens the news window
// rather than cutting). The focused control's and its window's own actions come first; a
// disabled main action lets the key through to the control.
//
// The main actions are kept out of Qt's shortcut map (it would only act while the main window
// is visible, and report ambiguity against a window's own actions); this filter dispatches
// them from the key press instead.
class ShortcutRouter : public QObject {
    Q_OBJECT
public:
    explicit ShortcutRouter(windows::MainWindow* main);
    ~ShortcutRouter() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* mainActionFor(const QKeySequence& key) const;
    bool windowTakes(QWidget* focus, const QKeySequence& key) const;

    windows::MainWindow* main_;
};

}  // namespace zarvo::app
