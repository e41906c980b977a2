#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace nestova::test {

// Processes events until `condition` holds; false when `bound` of wall time passed first.
inline bool waitUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > bound.count())
            return false;
        // Sleeps in the event loop (not a busy poll) until something happens or 5 ms pass.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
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
    bool waitDone(std::chrono::milliseconds bound = std::chrono::seconds(10)) const
    {
        auto s = m_state;
        return waitUntil([s] { return s->done; }, bound);
    }
    // The value, or the failure rethrown; waits (bounded) when not done yet.
    T get() const
    {
        if (!waitDone())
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
T runSync(QCoro::Task<T> task, std::chrono::milliseconds bound = std::chrono::seconds(30))
{
    Pending<T> pending(std::move(task));
    if (!pending.waitDone(bound))
        throw std::runtime_error("runSync: the task did not finish in time");
    return pending.get();
}

} // namespace nestova::test
