#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <type_traits>

namespace nestova::test {

// What a wait that runs out of time does besides returning false. The test executables report
// a failure of the running test at the waiting line (test_main.cpp); elsewhere (the sample
// backend, the benchmarks) nothing is reported.
using WaitTimeoutHandler = std::function<void(const std::source_location &where, std::chrono::milliseconds bound)>;
inline WaitTimeoutHandler &waitTimeoutHandler()
{
    static WaitTimeoutHandler handler;
    return handler;
}

// How long a wait lasts at most before the test fails: a bound against a test that would hang, not
// a measure of speed. A sanitized test on a two-core machine whose every core is busy runs many
// times slower than on a quiet one (the first colour emoji a process draws alone can take seconds).
inline constexpr std::chrono::milliseconds kWaitBound = std::chrono::seconds(30);

// Processes events until `condition` holds. When `bound` of wall time passes first, the test
// fails at the caller's line and the result is false (so that ASSERT_TRUE(waitUntil(...)) also
// stops it). For work that runs in real time (sockets, threads, processes, media engines): what
// the app's Clock drives is reached by advancing the fake clock, and that something does not
// happen is shown by advancing the fake clock past its moment, never by waiting in vain.
inline bool waitUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds bound = kWaitBound,
                      const std::source_location &where = std::source_location::current())
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > bound.count()) {
            if (const auto &handler = waitTimeoutHandler())
                handler(where, bound);
            return false;
        }
        // Sleeps in the event loop (not a busy poll) until something happens or 5 ms pass.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Lets `duration` of wall time pass while events are processed: only for a device or process
// that works in real time (a recorder that must capture that long), never to show that nothing
// happened.
inline void letRealTimePass(std::chrono::milliseconds duration)
{
    QElapsedTimer elapsed;
    elapsed.start();
    for (qint64 left = duration.count(); left > 0; left = duration.count() - elapsed.elapsed()) {
        QEventLoop loop;
        QTimer::singleShot(int(std::min<qint64>(left, 5)), &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// A task started now and awaited later: keeps its outcome for the test to inspect.
template<class T>
class Pending {
public:
    explicit Pending(QCoro::Task<T> task) : m_state(std::make_shared<State>())
    {
        [](QCoro::Task<T> t, std::shared_ptr<State> s) -> QCoro::Task<> {
            try {
                if constexpr (std::is_void_v<T>)
                    co_await std::move(t);
                else
                    s->value.emplace(co_await std::move(t));
            } catch (...) {
                s->error = std::current_exception();
            }
            s->done = true;
        }(std::move(task), m_state);
    }

    bool isDone() const { return m_state->done; }
    // Waits (failing the test on timeout, see waitUntil) until the task has finished.
    bool waitDone(std::chrono::milliseconds bound = kWaitBound,
                  const std::source_location &where = std::source_location::current()) const
    {
        auto s = m_state;
        return waitUntil([s] { return s->done; }, bound, where);
    }
    // The value, or the failure rethrown; waits (bounded) when not done yet.
    T get(const std::source_location &where = std::source_location::current()) const
    {
        if (!waitDone(kWaitBound, where))
            throw std::runtime_error("Pending: the task did not finish in time");
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return *m_state->value;
    }
    std::exception_ptr error() const { return m_state->error; }

private:
    struct State {
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
        std::exception_ptr error;
        bool done = false;
    };
    std::shared_ptr<State> m_state;
};

// Runs the event loop until `task` completes and returns its value or rethrows its failure.
// (QCoro::waitFor never returns when the task throws.) Fails after `bound` of wall time so that
// a broken test cannot hang the run.
template<class T>
T runSync(QCoro::Task<T> task, std::chrono::milliseconds bound = std::chrono::seconds(30),
          const std::source_location &where = std::source_location::current())
{
    Pending<T> pending(std::move(task));
    if (!pending.waitDone(bound, where))
        throw std::runtime_error("runSync: the task did not finish in time");
    return pending.get();
}

} // namespace nestova::test
