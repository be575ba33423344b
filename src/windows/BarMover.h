#pragma once

#include <QElapsedTimer>
#include <QTimer>

class QProgressBar;

namespace zarvo::windows {

// Moves a progress bar at most every so often, and always to its end: a bar repaints there and
// then at each move, which a listing of thousands of rows would otherwise pay for row by row. A
// move held back is made when the time is up, so a stalled transfer still shows how far it got.
class BarMover {
public:
    explicit BarMover(QProgressBar* bar);  // sets the bar to 0
    void set(int percent);

private:
    void move();

    static constexpr qint64 StepMs = 40;
    QProgressBar* bar_;
    QElapsedTimer since_;
    QTimer late_;
    int pending_ = 0;
};

}  // namespace zarvo::windows
