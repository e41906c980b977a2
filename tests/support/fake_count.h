#pragma once

#include <QCoroTask>
#include <memory>
#include <stdexcept>

#include "app/providers/connect_unread.h"
#include "engine/async/latch.h"
#include "tests/support/run_sync.h"

namespace nestova::test {

// A counter's fetch operation under the test's control: counts its calls, answers `answer`,
// fails when `fail` is set, and waits while `hold()` is in force until `release()`.
class FakeCount {
public:
    ConnectUnread::Fetch fetch()
    {
        auto state = m_state;
        return [state]() { return answer(state); };
    }

    int calls() const { return m_state->calls; }
    // Calls that have answered or failed.
    int settled() const { return m_state->settled; }
    void setAnswer(qint64 value) { m_state->answer = value; }
    void setFailing(bool failing) { m_state->fail = failing; }
    void hold() { m_state->gate = std::make_shared<Latch>(); }
    // Lets the held calls answer and waits until they have (failing the test on timeout).
    bool release(const std::source_location &where = std::source_location::current())
    {
        if (auto gate = std::exchange(m_state->gate, nullptr))
            gate->set();
        auto state = m_state;
        return waitUntil([state] { return state->settled == state->calls; }, kWaitBound, where);
    }

private:
    struct State {
        int calls = 0;
        int settled = 0;
        qint64 answer = 0;
        bool fail = false;
        std::shared_ptr<Latch> gate;
    };

    static QCoro::Task<qint64> answer(std::shared_ptr<State> state)
    {
        ++state->calls;
        if (auto gate = state->gate)
            co_await waitFor(*gate);
        ++state->settled;
        if (state->fail)
            throw std::runtime_error("count unavailable");
        co_return state->answer;
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace nestova::test
