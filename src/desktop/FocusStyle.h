#pragma once

#include <QProxyStyle>

namespace zarvo::desktop {

// The application's style with a keyboard focus on buttons that can be seen at a glance: a
// frame in the highlight colour inside the button, drawn over whatever the style and the skin
// draw.
class FocusStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

    // Puts it over the application's current style, once.
    static void install();
};

}  // namespace zarvo::desktop
