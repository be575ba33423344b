#include "windows/BarMover.h"

#include <QProgressBar>

namespace zarvo::windows {

BarMover::BarMover(QProgressBar* bar) : bar_(bar)
{
    bar_->setValue(0);
    late_.setSingleShot(true);
    QObject::connect(&late_, &QTimer::timeout, bar_, [this] { move(); });
}

void BarMover::set(int percent)
{
    pending_ = percent;
    const qint64 left = since_.isValid() ? StepMs - since_.elapsed() : 0;  // the first move at once
    if (percent >= 100 || left <= 0)
        move();
    else if (!late_.isActive())
        late_.start(int(left));
}

void BarMover::move()
{
    late_.stop();
    bar_->setValue(pending_);
    since_.restart();
}

}  // namespace zarvo::windows
