#pragma once

#include <QCoroTask>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "engine/async/wait_for.h"

namespace nestova {

// A bounded wait ran out.
class TimeoutException : public std::runtime_error {
public:
    TimeoutException() : std::runtime_error("timed out") {}
};

// `waitFor` for callers that treat the time-out as a failure: awaits `task` for at most `bound`
// on the app's Clock, then fails with TimeoutException. The task is not cancelled: it runs on in
// its own frame and its late outcome is dropped.
template<class T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds bound)
{
    // Named locals, not temporaries inside co_await: GCC 12 destroys some of those twice.
    if constexpr (std::is_void_v<T>) {
        QCoro::Task<WaitResult> waiting = waitFor(std::move(task), bound);
        if (co_await std::move(waiting) == WaitResult::TimedOut)
            throw TimeoutException();
    } else {
        QCoro::Task<std::optional<T>> waiting = waitFor(std::move(task), bound);
        std::optional<T> value = co_await std::move(waiting);
        if (!value)
            throw TimeoutException();
        T result = std::move(*value);
        co_return result;
    }
}

} // namespace nestova
