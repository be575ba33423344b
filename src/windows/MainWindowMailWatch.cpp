#include "windows/MainWindow.h"

#include "desktop/ErrorReport.h"
#include "desktop/Guarded.h"
#include "mail/MailError.h"
#include "mail/Pop3Client.h"

#include <QLabel>
#include <QTimer>

namespace zarvo::windows {

void MainWindow::connectMailWatch() { connect(mailWatchTimer, &QTimer::timeout, this, &MainWindow::checkMail); }

void MainWindow::checkMail()
{
    // The client is busy (the reader, a slow server) and a tick already waits its turn: one
    // waiting tick is enough, they must not pile up behind a long operation.
    if (tickWaiting_)
        return;
    // A server that stays unreachable fails every tick: one box at a time, not one per tick.
    desktop::runGuarded([this]() -> QCoro::Task<> {
        try {
            co_await mailWatchTick();
        } catch (...) {
            watchReport_.reportCurrentException(this);
        }
    });
}

QCoro::Task<> MainWindow::mailWatchTick()
{
    tickWaiting_ = true;
    auto lock = co_await pop_->lock().acquire();
    tickWaiting_ = false;
    // Within the server's LOGIN-DELAY a new login would be refused: this tick is left out and
    // the next one checks.
    if (pop_->LoginDelayLeft() > std::chrono::milliseconds(0))
        co_return;

    // Its goodbye lets the server remove what the reader marked for deletion. After a suspend
    // the old connection may be dead without a reset ever coming: the goodbye waits a few
    // seconds at most and its failure is nobody's concern, since the new connection tells.
    if (pop_->IsConnected())
        co_await pop_->DisconnectQuietly();

    // As at login: the check guards against a session-less Connect, and STAT is asked again for
    // the count the announcement shows.
    auto count = [this]() -> QCoro::Task<> {
        co_await pop_->Connect();
        if (pop_->IsConnected()) {
            if (co_await pop_->MessageCount() != 0)
                announceNewMail(co_await pop_->MessageCount());
            else
                newMailCount->clear();
        }
    };
    bool failed = false;
    bool tooEarly = false;
    try {
        co_await count();
    } catch (const mail::LoginDelayError&) {
        tooEarly = true;  // the server wants more time since a login this client did not see
    } catch (...) {
        failed = true;
    }
    // One more try, unguarded, that counts as the first would: its failure ("Already
    // connected." when the first failure came after connecting) goes to the error report, and
    // the next tick starts over. A login refused as too early is not tried again: the next
    // tick does.
    if (failed && !tooEarly)
        co_await count();
}

}  // namespace zarvo::windows
