#pragma once

#include <QLabel>

namespace zarvo::windows {

// A picture or text control that reports clicks and the mouse coming and going, as the
// toolbar images, the profile picture and the registration link need.
class ClickImage : public QLabel {
    Q_OBJECT
public:
    explicit ClickImage(QWidget* parent = nullptr);

signals:
    void clicked();
    void mouseEntered();
    void mouseLeft();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

}  // namespace zarvo::windows
