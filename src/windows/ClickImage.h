#pragma once

#include <QLabel>

namespace zarvo::windows {

// A picture or text control that reports clicks and the mouse coming and going, as the
// toolbar images, the profile picture and the registration link need. Once something listens
// to its clicks it acts as a button for the keyboard and for assistive technology: it takes
// the focus by Tab, Space or Enter presses it, it shows a focus mark, and it is a push button
// with a press action to a screen reader. It looks as before while it has no focus.
class ClickImage : public QLabel {
    Q_OBJECT
public:
    explicit ClickImage(QWidget* parent = nullptr);

public slots:
    // As a click of the left mouse button would.
    void click();

signals:
    void clicked();
    void mouseEntered();
    void mouseLeft();

protected:
    bool event(QEvent* event) override;
    void connectNotify(const QMetaMethod& signal) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zarvo::windows
