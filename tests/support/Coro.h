#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <optional>

namespace zarvo::test {

// QCoro::waitFor hangs when the awaited task throws; this captures the exception inside the
// task and rethrows it to the test.
template <typename T>
T wait(QCoro::Task<T>&& task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto wrapper = [](QCoro::Task<T> t, std::exception_ptr& err) -> QCoro::Task<> {
            try {
                co_await std::move(t);
            } catch (...) {
                err = std::current_exception();
            }
        };
        QCoro::waitFor(wrapper(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        auto wrapper = [](QCoro::Task<T> t, std::exception_ptr& err, std::optional<T>& out) -> QCoro::Task<> {
            try {
                out.emplace(co_await std::move(t));
            } catch (...) {
                err = std::current_exception();
            }
        };
        QCoro::waitFor(wrapper(std::move(task), error, result));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

}  // namespace zarvo::test
