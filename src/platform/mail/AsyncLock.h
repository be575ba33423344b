#pragma once

#include <QCoro/QCoroTask>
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

    private:
        AsyncLock* lock_ = nullptr;
    };

    QCoro::Task<Guard> acquire();
    bool isLocked() const { return locked_; }

private:
    friend class Guard;
    void unlock();

    bool locked_ = false;
    std::deque<std::coroutine_handle<>> waiters_;
};

}  // namespace zarvo::mail
