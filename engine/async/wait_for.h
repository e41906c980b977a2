#pragma once

// Waiting and lifetimes in asynchronous code: one pattern for every coroutine of the app.
//
// - Every wait on something outside the coroutine (a network reply, a socket, a signal, the
//   secure store) has a bound on the app's Clock and goes through `waitFor` below. The time-out
//   is a value the caller looks at, never a hand-made latch and timer; a test advances the fake
//   clock instead of waiting.
// - A member coroutine of a QObject takes `QPointer self(this)` before its first co_await and
//   returns at once after any co_await that finds `self` null. What it awaits (a reply, a
//   socket) belongs to its frame.
// - A coroutine of an object that is not a QObject keeps its object alive with
//   `self = shared_from_this()` in the frame; state of one operation lives in an object the
//   frame owns.
// - No reference or view is held across a co_await, except an argument of a callee that is
//   awaited at once and whose header says so (as `waitFor` says below).
// - Late outcomes are dropped by generation counters and identity checks, never by cancelling:
//   a wait that timed out leaves its operation running, and what it yields later is ignored.

#include <QCoroTask>
#include <QObject>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

#include "engine/async/latch.h"
#include "engine/engine_export.h"

namespace nestova {

enum class [[nodiscard]] WaitResult {
    Done,     // what was awaited happened
    TimedOut, // the bound passed first
};

// Resumes once `latch` is set or once `bound` has passed on the app's Clock, whichever comes
// first (at once when the latch is already set). Await it at once: the latch must live until
// the wait resumes. Connect any number of signals to `Latch::set` to wait for the first of them.
NESTOVA_ENGINE_EXPORT QCoro::Task<WaitResult> waitFor(Latch &latch, std::chrono::milliseconds bound);

// Resumes once `sender` emits `signal` or once `bound` has passed. Await it at once. A sender
// destroyed meanwhile never emits: the wait then ends with the bound.
template<class Sender, class Signal>
QCoro::Task<WaitResult> waitFor(Sender *sender, Signal signal, std::chrono::milliseconds bound)
{
    Latch latch;
    QObject::connect(sender, signal, &latch, &Latch::set);
    co_return co_await waitFor(latch, bound);
}

namespace detail {

template<class T>
struct BoundedState {
    Latch settled;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
};

// Runs `task` to its end whether or not anyone still waits; the state outlives both sides.
template<class T>
QCoro::Task<> runToEnd(QCoro::Task<T> task, std::shared_ptr<BoundedState<T>> state)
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
    state->settled.set();
}

} // namespace detail

// Waits at most `bound` for `task`: its value, or nothing when the bound passed first. Its
// failure is rethrown. A task that timed out runs on, and its outcome is dropped.
template<class T>
    requires(!std::is_void_v<T>)
QCoro::Task<std::optional<T>> waitFor(QCoro::Task<T> task, std::chrono::milliseconds bound)
{
    auto state = std::make_shared<detail::BoundedState<T>>();
    detail::runToEnd<T>(std::move(task), state);
    if (co_await waitFor(state->settled, bound) == WaitResult::TimedOut)
        co_return std::nullopt;
    if (state->error)
        std::rethrow_exception(state->error);
    std::optional<T> value = std::move(state->value);
    co_return value;
}

// The same for a task without a value.
NESTOVA_ENGINE_EXPORT QCoro::Task<WaitResult> waitFor(QCoro::Task<> task, std::chrono::milliseconds bound);

} // namespace nestova
