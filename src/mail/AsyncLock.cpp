#include "mail/AsyncLock.h"

namespace zarvo::mail {

namespace {

struct Enqueue {
    std::deque<std::coroutine_handle<>>& queue;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { queue.push_back(h); }
    void await_resume() const noexcept {}
};

}  // namespace

AsyncLock::Guard& AsyncLock::Guard::operator=(Guard&& o) noexcept
{
    if (this != &o) {
        release();
        lock_ = std::exchange(o.lock_, nullptr);
    }
    return *this;
}

void AsyncLock::Guard::release()
{
    if (auto* lock = std::exchange(lock_, nullptr))
        lock->unlock();
}

QCoro::Task<AsyncLock::Guard> AsyncLock::acquire()
{
    if (locked_)
        co_await Enqueue{waiters_};  // unlock() hands the lock over without clearing locked_
    locked_ = true;
    co_return Guard(this);
}

void AsyncLock::unlock()
{
    if (waiters_.empty()) {
        locked_ = false;
        return;
    }
    // The lock stays taken and passes to the first waiter: nobody can slip in between.
    auto next = waiters_.front();
    waiters_.pop_front();
    QMetaObject::invokeMethod(
        &context_, [next] { next.resume(); }, Qt::QueuedConnection);
}

}  // namespace zarvo::mail
