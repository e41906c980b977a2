#pragma once

#include <QCoroTask>
#include <functional>
#include <memory>

#include "engine/async/latch.h"

namespace nestova {

// Runs asynchronous links one after another in the order they were added. A link that fails
// passes its failure to its own caller and never blocks the links after it.
class SerialChain {
public:
    template<class T>
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> link)
    {
        auto previous = m_tail;
        auto mine = std::make_shared<Latch>();
        m_tail = mine;
        return runAfter<T>(std::move(previous), std::move(mine), std::move(link));
    }

    // True while no link is queued or running.
    bool isIdle() const { return !m_tail || m_tail->isSet(); }

    // Completes, never failing, once every link added so far has ended.
    QCoro::Task<> drained() const
    {
        auto tail = m_tail; // links added later do not delay this wait
        if (tail)
            co_await waitFor(*tail);
    }

private:
    struct Release {
        std::shared_ptr<Latch> latch;
        ~Release() { latch->set(); }
    };

    template<class T>
    static QCoro::Task<T> runAfter(std::shared_ptr<Latch> previous, std::shared_ptr<Latch> mine,
                                   std::function<QCoro::Task<T>()> link)
    {
        Release release{std::move(mine)};
        if (previous)
            co_await waitFor(*previous);
        co_return co_await link();
    }

    std::shared_ptr<Latch> m_tail;
};

} // namespace nestova
