#pragma once

#include <QLatin1String>
#include <QRect>
#include <QWidget>
#include <utility>

namespace zarvo::windows {

// Controls carry the window design's name as their object name: the skin's style sheet and the
// tests select them by it.
template <class Object>
Object* named(Object* object, const char* name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

// A new control of the design, named and at its place in parent: new Widget(args..., parent).
template <class Widget, class... Args>
Widget* placed(QWidget* parent, const char* name, QRect geometry, Args&&... args)
{
    auto* widget = named(new Widget(std::forward<Args>(args)..., parent), name);
    widget->setGeometry(geometry);
    return widget;
}

}  // namespace zarvo::windows
