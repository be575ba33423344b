#pragma once

#include <QPointer>
#include <QWidget>

namespace zarvo::desktop {

// While one lives, the whole program shows the busy cursor (an arrow with a wait sign: the
// windows still answer the mouse), also over parts with a cursor of their own. Used around
// operations that wait on the network; they may nest, and overlap in different windows.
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
