#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <type_traits>
#include <utility>

namespace zarvo::desktop {

// Starts a coroutine from a slot. Whatever escapes it goes to the error report, never lost.
void runGuarded(QCoro::Task<> task);

// The same for a callable that makes the coroutine. The callable is kept alive until the
// coroutine ends, so a lambda's captures stay valid across its co_awaits (a capturing lambda
// called in place and handed to the overload above would dangle after its first suspension).
void runGuardedCallable(std::function<QCoro::Task<>()> make);

template <typename F>
requires(
    !std::is_same_v<std::remove_cvref_t<F>,
                    QCoro::Task<>> && std::is_invocable_r_v<QCoro::Task<>, std::remove_cvref_t<F>&>) void runGuarded(F&& make)
{
    runGuardedCallable(std::function<QCoro::Task<>()>(std::forward<F>(make)));
}

}  // namespace zarvo::desktop
