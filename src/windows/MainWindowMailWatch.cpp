#include "windows/MainWindow.h"

#include "desktop/ErrorReport.h"
#include "desktop/Guarded.h"
#include "session/MailSession.h"

#include <QLabel>
#include <QTimer>

namespace zarvo::windows {

void MainWindow::connectMailWatch() { connect(mailWatchTimer, &QTimer::timeout, this, &MainWindow::checkMail); }

void MainWindow::checkMail()
{
    // The client is busy (the reader, a slow server) and a tick already waits its turn: one
    // waiting tick is enough, they must not pile up behind a long operation.
    if (session_.tickWaiting())
        return;
    // A server that stays unreachable fails every tick: one box at a time, not one per tick.
    desktop::runGuarded([this]() -> QCoro::Task<> {
        try {
            co_await session_.tick([this](int waiting) {
                if (waiting != 0)
                    announceNewMail(waiting);
                else
                    newMailCount->clear();
            });
        } catch (...) {
            watchReport_.reportCurrentException(this);
        }
    });
}

}  // namespace zarvo::windows
