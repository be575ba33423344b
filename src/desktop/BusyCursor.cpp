#include "desktop/BusyCursor.h"

#include <QGuiApplication>
#include <QVariant>

namespace zarvo::desktop {

namespace {
constexpr const char* DepthProperty = "zarvoBusyDepth";
}

BusyCursor::BusyCursor(QWidget* window) : window_(window ? window->window() : nullptr)
{
    if (!window_)
        return;
    const int depth = window_->property(DepthProperty).toInt();
    window_->setProperty(DepthProperty, depth + 1);
    if (depth == 0)
        window_->setCursor(Qt::BusyCursor);
    // Over every window and every part with a cursor of its own (the hand over a button that
    // was just clicked), for as long as the wait lasts.
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
}

BusyCursor::~BusyCursor()
{
    if (!window_)
        return;
    QGuiApplication::restoreOverrideCursor();
    const int depth = window_->property(DepthProperty).toInt() - 1;
    window_->setProperty(DepthProperty, depth > 0 ? QVariant(depth) : QVariant());
    if (depth <= 0)
        window_->unsetCursor();
}

}  // namespace zarvo::desktop
