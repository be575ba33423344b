/*
 * Gives a tool window its frame, fixed size, font, Esc shortcut and focus on opening, and runs a
 * repeated check while it is shown. The two behaviours tied to showing are event filters installed
 * on the window, so a window class needs no code of its own for them. The filters, the shortcut
 * and the timer are owned through Qt parents that lead back to the window, and are deleted with
 * it.
 */
#include "windows/ToolWindow.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

namespace zarvo::windows {

namespace {

class RunWhileShown : public QObject {
public:
    RunWhileShown(QWidget* window, QTimer* timer, std::function<void()> check)
        : QObject(timer)
        , timer_(timer)
        , check_(std::move(check))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            // The timer's first timeout comes only after a full interval, so without this call the
            // buttons would show a stale state for half a second.
            check_();
            timer_->start();
        } else if (event->type() == QEvent::Hide) {
            timer_->stop();
        }
        // False passes the event on, so the window still handles its own show and hide.
        return false;
    }

private:
    QTimer* timer_;
    std::function<void()> check_;
};

// A window opened again starts on its first field, not on the control that had the focus when
// it was closed (a "Çıxış" that the next typed space would press).
class FirstFieldOnShow : public QObject {
public:
    explicit FirstFieldOnShow(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (QWidget* field = firstField())
                field->setFocus(Qt::OtherFocusReason);
        }
        return false;
    }

private:
    static bool isField(QWidget* w)
    {
        if (auto* memo = qobject_cast<QPlainTextEdit*>(w))
            return !memo->isReadOnly();
        // Buttons match none of these types, so the search passes over them.
        return qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w);
    }

    // Follows the tab order from the window. The chain is circular, so coming back to the window
    // ends the search; with no usable field the result is null and the focus stays as it was.
    QWidget* firstField() const
    {
        for (QWidget* w = window_->nextInFocusChain(); w && w != window_; w = w->nextInFocusChain()) {
            // A combo box's own line edit stands for the box.
            if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && isField(w)
                && !qobject_cast<QComboBox*>(w->parentWidget()))
                return w;
        }
        return nullptr;
    }

    QWidget* window_;
};

}  // namespace

void setupToolWindow(QWidget* window, const QString& objectName, const QString& caption, int width, int height)
{
    window->setObjectName(objectName);
    window->setWindowTitle(caption);
    // CustomizeWindowHint turns off the default title bar hints, leaving only those named here.
    window->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint);
    window->setFixedSize(width, height);
    applyWindowFont(window);
    // Esc does what the close box does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    // Going through close() also means that a window whose closeEvent refuses to close refuses Esc
    // too.
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
    new FirstFieldOnShow(window);
}

namespace {

void applyTahoma(QWidget* widget, int pixels)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    widget->setFont(font);
}

}  // namespace

void applyWindowFont(QWidget* window) { applyTahoma(window, 11); }

void applyMemoFont(QWidget* memo) { applyTahoma(memo, 12); }

QTimer* buttonStateTimer(QWidget* window, std::function<void()> check)
{
    auto* timer = new QTimer(window);
    timer->setObjectName(QStringLiteral("Timer1"));
    timer->setInterval(500);
    // The connection takes its own copy of the check, so it must come before the move below, which
    // may leave the function empty.
    QObject::connect(timer, &QTimer::timeout, window, check);
    new RunWhileShown(window, timer, std::move(check));
    return timer;
}

}  // namespace zarvo::windows
