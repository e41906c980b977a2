/*
 * Bounds a wait by letting the awaited event and a clock timer race to set one latch. The task
 * overload runs its task in a separate frame and waits for its end through the latch overload.
 */
#include "engine/async/wait_for.h"

#include "engine/clock.h"

namespace nestova {

QCoro::Task<WaitResult> waitFor(Latch &latch, std::chrono::milliseconds bound)
{
    if (latch.isSet())
        co_return WaitResult::Done;
    // Only the outcome flag is read after the wait: the caller's latch may be gone by then.
    auto result = std::make_shared<WaitResult>(WaitResult::Done);
    Latch settled;
    std::unique_ptr<ClockTimer> timer = Clock::current().createTimer();
    timer->setSingleShot(true);
    QObject::connect(&latch, &Latch::fired, &settled, &Latch::set);
    QObject::connect(timer.get(), &ClockTimer::timeout, &settled, [result, s = &settled] {
        *result = WaitResult::TimedOut;
        // The outcome is written before this, since setting the latch may resume the waiter at
        // once.
        s->set();
    });
    timer->start(bound);
    co_await waitFor(settled);
    timer->stop();
    co_return *result;
}

QCoro::Task<WaitResult> waitFor(QCoro::Task<> task, std::chrono::milliseconds bound)
{
    auto state = std::make_shared<detail::BoundedState<void>>();
    detail::runToEnd<void>(std::move(task), state);
    // The task's own frame shares the state, so a late end still has somewhere to write.
    if (co_await waitFor(state->settled, bound) == WaitResult::TimedOut)
        co_return WaitResult::TimedOut;
    if (state->error)
        std::rethrow_exception(state->error);
    co_return WaitResult::Done;
}

} // namespace nestova
