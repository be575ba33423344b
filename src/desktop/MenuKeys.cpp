/*
 * Filters the events of a list view so that the keyboard opens its popup menu or triggers one of
 * the menu's items. A key that belongs to an item is first claimed as a shortcut override, then
 * triggered when the key press itself arrives. Menu keys and keyboard context menu events share
 * one way of opening, which places the menu and makes its first usable item active.
 */
#include "desktop/MenuKeys.h"

#include "desktop/KeysInTurn.h"

#include <QAbstractItemView>
#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>

namespace zarvo::desktop {

namespace {

class MenuKeys : public QObject {
public:
    MenuKeys(QAbstractItemView* view, QMenu* menu) : QObject(view), view_(view), menu_(menu) { view->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The menu's items act by their keys in the keys' turn, not ahead of the arrow keys typed
        // before them (see KeysInTurn.h): Down, Ctrl+Del deletes the row below.
        if (event->type() == QEvent::ShortcutOverride && itemFor(static_cast<QKeyEvent*>(event))) {
            // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
            // firing a shortcut; the branch below then triggers the item.
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (QAction* item = itemFor(key)) {
                // A held key triggers again only when the action allows repeats, but the press is
                // consumed either way.
                if (!key->isAutoRepeat() || item->autoRepeat())
                    item->trigger();
                return true;
            }
            const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
            if ((key->key() == Qt::Key_Menu && mods == Qt::NoModifier)
                || (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
                open();
                return true;
            }
        } else if (event->type() == QEvent::ContextMenu
                   && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
            // Some platforms turn the Menu key into a context menu event of their own.
            open();
            return true;
        }
        return false;
    }

private:
    QAction* itemFor(const QKeyEvent* key) const
    {
        if (!menu_)
            return nullptr;
        const QKeySequence pressed = keyOf(key);
        for (QAction* item : menu_->actions()) {
            if (!item->shortcut().isEmpty() && item->shortcut() == pressed && item->isEnabled() && item->isVisible())
                return item;
        }
        return nullptr;
    }

    void open()
    {
        if (!menu_ || menu_->isVisible())
            return;
        QRect row = view_->visualRect(view_->currentIndex());
        // The rectangle is empty with no current row and outside the viewport for a row scrolled
        // away; one pixel in the top left corner then stands in.
        if (!row.isValid() || !view_->viewport()->rect().intersects(row))
            row = QRect(view_->viewport()->rect().topLeft(), QSize(1, 1));
        popUpForKeys(menu_, view_->viewport()->mapToGlobal(row.bottomLeft()));
    }

    QAbstractItemView* view_;
    // Not owned: the menu may be deleted before the view, after which no key finds an item and
    // nothing opens.
    QPointer<QMenu> menu_;
};

}  // namespace

void openMenuByKeys(QAbstractItemView* view, QMenu* menu) { new MenuKeys(view, menu); }

void popUpForKeys(QMenu* menu, const QPoint& at)
{
    QAction* first = nullptr;
    for (QAction* item : menu->actions()) {
        if (!item->isSeparator() && item->isVisible() && item->isEnabled()) {
            first = item;
            break;
        }
    }
    menu->popup(at);
    if (first)
        menu->setActiveAction(first);
}

}  // namespace zarvo::desktop
