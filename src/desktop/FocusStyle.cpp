#include "desktop/FocusStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>

namespace zarvo::desktop {

namespace {

// A frame one pixel wide lying wholly inside rect.
void fillFrame(QPainter* painter, const QRect& rect, const QColor& colour)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), colour);
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), colour);
    painter->fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), colour);
    painter->fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), colour);
}

// The dark line with a light one inside it, within rect. Filled, not stroked: at a scale of 2 a
// pen's line reaches half a pixel beyond the rect, outside what the row repaints once the focus
// has gone, and stays there as a black line.
void drawFocusLines(QPainter* painter, const QRect& rect)
{
    // Black is 3:1 against anything lighter than luminance 0.1, white against anything darker
    // than 0.3: together they cover every background a skin can give.
    fillFrame(painter, rect, Qt::black);
    fillFrame(painter, rect.adjusted(1, 1, -1, -1), Qt::white);
}

}  // namespace

void FocusStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    // A list shows that it has the focus on its frame too: with no current row, or the rows
    // scrolled away, nothing else would.
    if (element == CE_ShapedFrame && option->state.testFlag(State_HasFocus) && qobject_cast<const QAbstractItemView*>(widget)) {
        drawFocusLines(painter, option->rect);
        return;
    }
    if (element != CE_PushButton || !option->state.testFlag(State_HasFocus))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    QPen pen(option->palette.color(QPalette::Highlight), 2);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(option->rect.adjusted(3, 3, -3, -3));
    painter->restore();
}

void FocusStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    if (element != PE_FrameFocusRect) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    drawFocusLines(painter, option->rect);
}

QSize FocusStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const
{
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    // The mark lies inside the row: the letters keep a full line's height between its sides.
    if (type == CT_ItemViewItem && option)
        result.setHeight(std::max(result.height(), option->fontMetrics.height() + 2 * MarkWidth));
    return result;
}

void FocusStyle::install()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || qobject_cast<FocusStyle*>(QApplication::style()))
        return;
    // The proxy takes a base style of its own; the application's goes with the old one.
    QApplication::setStyle(new FocusStyle(QStyleFactory::create(QApplication::style()->name())));
}

}  // namespace zarvo::desktop
