#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <coroutine>
#include <deque>

namespace zarvo::mail {

// A FIFO lock for coroutines on one thread: one whole sequence (reconnect + count, open a
// message, ...) holds a client while the next waits its turn without interleaving commands.
class AsyncLock {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncLock* lock) : lock_(lock) {}
        Guard(Guard&& o) noexcept : lock_(o.lock_) { o.lock_ = nullptr; }
        Guard& operator=(Guard&& o) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }
        void release();
        bool owns() const { return lock_ != nullptr; }

    private:
        AsyncLock* lock_ = nullptr;
    };

    AsyncLock() = default;
    AsyncLock(const AsyncLock&) = delete;
    AsyncLock& operator=(const AsyncLock&) = delete;

    QCoro::Task<Guard> acquire();
    bool isLocked() const { return locked_; }
    std::size_t waiting() const { return waiters_.size(); }

private:
    friend class Guard;
    void unlock();

    bool locked_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
    QObject context_;  // hand-overs run from the event loop and die with the lock
};

}  // namespace zarvo::mail
