#include "desktop/Guarded.h"

#include "desktop/ErrorReport.h"

namespace zarvo::desktop {

namespace {

// Tasks start eagerly; the wrapper owns the task (or the callable that made it) in its own
// frame and outlives the caller's thrown-away handle.
QCoro::Task<> guard(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportCurrentException();
    }
}

QCoro::Task<> guardCallable(std::function<QCoro::Task<>()> make)
{
    try {
        co_await make();
    } catch (...) {
        reportCurrentException();
    }
}

}  // namespace

void runGuarded(QCoro::Task<> task) { guard(std::move(task)); }

void runGuardedCallable(std::function<QCoro::Task<>()> make)
{
    if (make)
        guardCallable(std::move(make));
}

}  // namespace zarvo::desktop
