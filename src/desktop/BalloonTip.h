#pragma once

#include <QFrame>
#include <QTimer>

class QIcon;
class QLabel;
class QMouseEvent;

namespace zarvo::desktop {

// The balloon where the tray has no notification service: a small frameless window that never
// takes the focus, made once and used again for every balloon. A new native window per balloon
// (Qt's own balloon) leaves a little of the X libraries' memory behind each time, and a tray
// program shows one on every tick that finds mail, for weeks.
//
// A new balloon takes the place of the one on show. It hides after its time-out (0: only on a
// click) or on a click; a left click emits clicked().
class BalloonTip : public QFrame {
    Q_OBJECT
public:
    BalloonTip();

    // anchor: the tray icon's place on screen; an empty one puts the balloon in the bottom right
    // corner of the screen's free area.
    void showBalloon(const QString& title, const QString& text, const QIcon& icon, int timeoutMs, const QRect& anchor);
    // The same, in the bottom right corner of a window (its frame on screen), for a balloon that
    // is that window's popup (Wayland), which the compositor shows only within reach of it.
    void showBalloonIn(const QString& title, const QString& text, const QIcon& icon, int timeoutMs, const QRect& window);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void fill(const QString& title, const QString& text, const QIcon& icon);
    void place(const QRect& anchor);
    void showFor(int timeoutMs);

    QLabel* icon_;
    QLabel* title_;
    QLabel* text_;
    QTimer timer_;
};

}  // namespace zarvo::desktop
