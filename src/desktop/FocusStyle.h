#pragma once

#include <QProxyStyle>

namespace zarvo::desktop {

// The application's style with a keyboard focus that can be seen at a glance: on buttons a
// frame in the highlight colour inside the button, drawn over whatever the style and the skin
// draw; elsewhere (list rows, check boxes, pictures that act as buttons) a dark line with a
// light one inside, so that one of the two stands out at least 3:1 on any background; a list
// that has the focus carries the same lines on its frame. List rows are tall enough for the two
// lines above and below their letters, so that the mark cuts no descender (g, y, ş, ç).
class FocusStyle : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;

    // The mark's width on each side (a dark line and a light one), in logical pixels.
    static constexpr int MarkWidth = 2;

    // Puts it over the application's current style, once.
    static void install();
};

}  // namespace zarvo::desktop
