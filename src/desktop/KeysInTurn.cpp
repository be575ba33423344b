/*
 * Catches chosen key presses through an event filter on the window and runs a callback for them,
 * letting other events pass.
 */
#include "desktop/KeysInTurn.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace zarvo::desktop {

namespace {

class KeysInTurn : public QObject {
public:
    KeysInTurn(QWidget* window, const QList<QKeySequence>& keys, std::function<void()> press)
        : QObject(window)
        , keys_(keys)
        , press_(std::move(press))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!keys_.contains(keyOf(key)))
            return false;
        // A held key runs the callback once, but its repeats are consumed too, so they reach
        // nothing further on.
        if (!key->isAutoRepeat())
            press_();
        return true;
    }

private:
    QList<QKeySequence> keys_;
    std::function<void()> press_;
};

}  // namespace

QKeySequence keyOf(const QKeyEvent* event)
{
    // With the keypad bit cleared, 5 on the keypad and 5 in the main row give the same sequence.
    return QKeySequence(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(event->key())));
}

void onKeyInTurn(QWidget* window, const QList<QKeySequence>& keys, std::function<void()> press)
{
    new KeysInTurn(window, keys, std::move(press));
}

}  // namespace zarvo::desktop
