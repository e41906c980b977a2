#pragma once

#include <QCoroTask>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "engine/async/latch.h"
#include "engine/clock.h"

namespace nestova {

// A bounded wait ran out.
class TimeoutException : public std::runtime_error {
public:
    TimeoutException() : std::runtime_error("timed out") {}
};

// Awaits `task` for at most `bound` on the app's Clock; after that fails with TimeoutException.
// The task is not cancelled: it runs on in its own frame and its late outcome is dropped.
template<class T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds bound)
{
    struct State {
        Latch latch;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
        bool timedOut = false;
    };
    auto state = std::make_shared<State>();
    [](QCoro::Task<T> inner, std::shared_ptr<State> s) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(inner);
            else
                s->value.emplace(co_await std::move(inner));
        } catch (...) {
            s->error = std::current_exception();
        }
        s->latch.set();
    }(std::move(task), state);

    std::unique_ptr<ClockTimer> timer = Clock::current().createTimer();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &ClockTimer::timeout, &state->latch, [s = state.get()] {
        s->timedOut = !s->latch.isSet();
        s->latch.set();
    });
    if (!state->latch.isSet())
        timer->start(bound);
    co_await waitFor(state->latch);
    timer->stop();
    if (state->timedOut)
        throw TimeoutException();
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) {
        T value = std::move(*state->value);
        co_return value;
    }
}

} // namespace nestova
