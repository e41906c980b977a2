#pragma once

#include <QCoroTask>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include "engine/async/latch.h"
#include "engine/clock.h"

namespace nestova {

// The outcome of a bounded wait: the value (or true for a task without one), or nothing (false)
// when the bound passed first.
template<class T>
using TimedResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

namespace detail {

template<class T>
struct TimeoutState {
    Latch latch;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
    std::unique_ptr<ClockTimer> timer;
};

template<class T>
QCoro::Task<> driveTimed(QCoro::Task<T> task, std::shared_ptr<TimeoutState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value = true;
        } else {
            state->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->timer)
        state->timer->stop();
    state->latch.set();
}

} // namespace detail

// Waits for `task` at most `bound` on the app's Clock. A failure of the task within the bound
// reaches the caller. A task that outlives its bound keeps running to its end; its outcome is
// dropped.
template<class T>
QCoro::Task<TimedResult<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds bound)
{
    auto state = std::make_shared<detail::TimeoutState<T>>();
    state->timer = Clock::current().createTimer();
    state->timer->setSingleShot(true);
    detail::TimeoutState<T> *raw = state.get();
    QObject::connect(state->timer.get(), &ClockTimer::timeout, &state->latch, [raw] { raw->latch.set(); });
    state->timer->start(bound);
    detail::driveTimed<T>(std::move(task), state);
    co_await waitFor(state->latch);
    if (!state->done) {
        if constexpr (std::is_void_v<T>)
            co_return false;
        else
            co_return std::nullopt;
    }
    if (state->error)
        std::rethrow_exception(state->error);
    auto value = std::move(state->value);
    co_return value;
}

} // namespace nestova
