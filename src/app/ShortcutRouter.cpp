#include "app/ShortcutRouter.h"

#include "windows/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

namespace zarvo::app {

ShortcutRouter::ShortcutRouter(windows::MainWindow* main) : QObject(main), main_(main) { qApp->installEventFilter(this); }

ShortcutRouter::~ShortcutRouter()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

QAction* ShortcutRouter::mainActionFor(const QKeySequence& key) const
{
    for (QAction* a : main_->mainActions()) {
        if (a->isEnabled() && a->shortcuts().contains(key))
            return a;
    }
    return nullptr;
}

bool ShortcutRouter::windowTakes(QWidget* focus, const QKeySequence& key) const
{
    const QList<QAction*> mains = main_->mainActions();
    const auto takes = [&](QAction* a) { return a->isEnabled() && !mains.contains(a) && a->shortcuts().contains(key); };
    QWidget* window = focus->window();
    // The popup menus and actions of the focused control and its parents.
    for (QWidget* w = focus; w; w = w->parentWidget()) {
        for (QAction* a : w->actions()) {
            if (takes(a) && (a->shortcutContext() != Qt::WidgetShortcut || w == focus))
                return true;
        }
        if (w == window)
            break;
    }
    // Then the window's own actions. A menu's items act only while it is open.
    const QList<QWidget*> children = window->findChildren<QWidget*>();
    for (QWidget* w : children) {
        if (qobject_cast<QMenu*>(w) || !w->isVisible())
            continue;
        for (QAction* a : w->actions()) {
            const Qt::ShortcutContext context = a->shortcutContext();
            if (takes(a) && (context == Qt::WindowShortcut || context == Qt::ApplicationShortcut))
                return true;
        }
    }
    return false;
}

bool ShortcutRouter::eventFilter(QObject* watched, QEvent* event)
{
    // Every key press reaches the focused widget unless Qt's shortcut map took it first
    // (a window's own action); a field that claims the key through ShortcutOverride gets the
    // press too. Taking it here puts the main action before the field.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    // An open menu handles its own keys; a modal dialog disables the main window.
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    const QKeyCombination combination(keyEvent->modifiers() & ~Qt::KeypadModifier, Qt::Key(keyEvent->key()));
    const QKeySequence key(combination);
    QAction* action = mainActionFor(key);
    if (!action || windowTakes(static_cast<QWidget*>(watched), key))
        return false;
    if (!keyEvent->isAutoRepeat() || action->autoRepeat())
        action->trigger();
    return true;
}

}  // namespace zarvo::app
