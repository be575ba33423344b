#include "windows/ClickImage.h"

#include <QMouseEvent>

namespace zarvo::windows {

ClickImage::ClickImage(QWidget* parent) : QLabel(parent) { setCursor(Qt::PointingHandCursor); }

void ClickImage::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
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

}  // namespace zarvo::windows
