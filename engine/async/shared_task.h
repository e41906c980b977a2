#pragma once

#include <QCoroTask>
#include <exception>
#include <memory>
#include <optional>

#include "engine/async/latch.h"

namespace nestova {

// One operation that many callers await: the first caller starts it, later callers join it,
// and every waiter gets the same value or the same failure.
template<class T>
class SharedTask {
public:
    SharedTask() = default;

    static SharedTask start(QCoro::Task<T> task)
    {
        SharedTask shared;
        shared.m_state = std::make_shared<State>();
        drive(std::move(task), shared.m_state);
        return shared;
    }

    bool isValid() const { return m_state != nullptr; }
    bool isDone() const { return m_state && m_state->latch.isSet(); }
    bool operator==(const SharedTask &other) const { return m_state == other.m_state; }

    // Waits for the operation; returns its value or rethrows its failure.
    QCoro::Task<T> result() const
    {
        auto state = m_state; // keeps the state alive across the wait
        co_await waitFor(state->latch);
        if (state->error)
            std::rethrow_exception(state->error);
        // A copy per waiter: co_return of an lvalue moves from it.
        T value = *state->value;
        co_return value;
    }

private:
    struct State {
        Latch latch;
        std::optional<T> value;
        std::exception_ptr error;
    };

    static QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<State> state)
    {
        try {
            state->value.emplace(co_await std::move(task));
        } catch (...) {
            state->error = std::current_exception();
        }
        state->latch.set();
    }

    std::shared_ptr<State> m_state;
};

} // namespace nestova
