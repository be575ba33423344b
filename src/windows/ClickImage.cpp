#include "windows/ClickImage.h"

#include "desktop/Accessible.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace zarvo::windows {

ClickImage::ClickImage(QWidget* parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    desktop::accessible::setRole(this, QAccessible::Button);
}

void ClickImage::click()
{
    if (isEnabled())
        emit clicked();
}

void ClickImage::connectNotify(const QMetaMethod& signal)
{
    QLabel::connectNotify(signal);
    if (signal != QMetaMethod::fromSignal(&ClickImage::clicked) || focusPolicy() != Qt::NoFocus)
        return;
    // Tab reaches it, a mouse click does not take the focus from where the user types.
    desktop::accessible::setPressable(this, true);
    setFocusPolicy(Qt::TabFocus);
}

void ClickImage::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

namespace {

bool pressKey(const QKeyEvent* event)
{
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    return plain && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
}

}  // namespace

bool ClickImage::event(QEvent* event)
{
    // Enter on a focused picture button presses it, as on any button: a window's Enter
    // shortcut (its default button) must not take the key first.
    if (event->type() == QEvent::ShortcutOverride && focusPolicy() != Qt::NoFocus && pressKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QLabel::event(event);
}

void ClickImage::keyPressEvent(QKeyEvent* event)
{
    if (focusPolicy() != Qt::NoFocus && pressKey(event)) {
        click();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ClickImage::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    emit mouseEntered();
}

void ClickImage::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    emit mouseLeft();
}

void ClickImage::paintEvent(QPaintEvent* event)
{
    if (focusPolicy() == Qt::NoFocus || text().isEmpty()) {
        QLabel::paintEvent(event);
    } else {
        // QLabel lays out the text of a label that takes the focus as a document, a pixel
        // higher than a plain one: it is drawn as the plain label it looked like before.
        QPainter plain(this);
        drawFrame(&plain);
        int flags = int(QStyle::visualAlignment(layoutDirection(), alignment()));
        if (wordWrap())
            flags |= Qt::TextWordWrap;
        style()->drawItemText(&plain, contentsRect().adjusted(margin(), margin(), -margin(), -margin()), flags, palette(),
                              isEnabled(), text(), foregroundRole());
    }
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect mark;
    mark.initFrom(this);
    mark.backgroundColor = palette().color(backgroundRole());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &mark, &painter, this);
}

}  // namespace zarvo::windows
