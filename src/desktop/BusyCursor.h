#pragma once

#include <QPointer>
#include <QWidget>

namespace zarvo::desktop {

// While one lives, its window shows the busy cursor (an arrow with a wait sign: the window
// still answers the mouse). Used around operations that wait on the network; they may nest.
class BusyCursor {
public:
    explicit BusyCursor(QWidget* window);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    QPointer<QWidget> window_;
};

}  // namespace zarvo::desktop
