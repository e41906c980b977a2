/*
 * Checks the coroutine helpers of engine/async, and the fake clock they are timed with, without
 * real waiting. A test starts a task, usually holds it in a Pending, advances the fixture's clock
 * by exact amounts and reads the outcome, where get rethrows a task's failure. runSync serves
 * where the answer is already at hand. The small tasks below supply values and failures, at once
 * or after a delay.
 */
#include <gtest/gtest.h>

#include <QStringList>
#include <stdexcept>

#include "engine/async/debouncer.h"
#include "engine/async/detached.h"
#include "engine/async/serial_chain.h"
#include "engine/async/shared_task.h"
#include "engine/async/wait_for.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

class AsyncTest : public AppTest {};

QCoro::Task<int> valueAfter(Clock &clock, std::chrono::milliseconds delay, int value, int *starts)
{
    // Counted when the body runs, so a test can tell one shared run from a run for each waiter.
    ++*starts;
    co_await clock.sleepFor(delay);
    co_return value;
}

QCoro::Task<int> valueNow(int value)
{
    co_return value;
}

QCoro::Task<int> failNow()
{
    throw std::runtime_error("store locked");
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // the call itself instead of being carried by the task.
    co_return 0;
}

QCoro::Task<int> failAfter(Clock &clock, std::chrono::milliseconds delay)
{
    co_await clock.sleepFor(delay);
    // The co_await above already makes this a coroutine, so no co_return is needed after the
    // throw.
    throw std::runtime_error("refresh failed");
}

} // namespace

TEST_F(AsyncTest, SharedTaskGivesEveryWaiterTheSameValue)
{
    int starts = 0;
    auto shared = SharedTask<int>::start(valueAfter(*clock, 100ms, 42, &starts));
    // Both waiters join while the task still sleeps, so one completion has to wake the two of
    // them.
    Pending<int> first(shared.result());
    Pending<int> second(shared.result());
    EXPECT_FALSE(first.isDone());
    clock->advance(100ms);
    EXPECT_EQ(first.get(), 42);
    EXPECT_EQ(second.get(), 42);
    EXPECT_EQ(starts, 1);
    // A waiter that comes after completion gets the value at once.
    EXPECT_EQ(runSync(shared.result()), 42);
}

TEST_F(AsyncTest, SharedTaskGivesEveryWaiterItsOwnCopy)
{
    // The clock is passed as a parameter, not captured: parameters are copied into the coroutine's
    // frame, while captures would die with this temporary lambda before the sleep ends.
    auto shared = SharedTask<QString>::start([](Clock *clock) -> QCoro::Task<QString> {
        co_await clock->sleepFor(1ms);
        co_return QStringLiteral("token");
    }(clock.get()));
    Pending<QString> first(shared.result());
    // A string shows what an int cannot: if the result were moved out to the first waiter, this
    // one would find it emptied.
    Pending<QString> second(shared.result());
    clock->advance(1ms);
    EXPECT_EQ(first.get(), "token");
    EXPECT_EQ(second.get(), "token");
    EXPECT_EQ(runSync(shared.result()), "token");
}

TEST_F(AsyncTest, SharedTaskGivesEveryWaiterTheSameFailure)
{
    auto shared = SharedTask<int>::start(failAfter(*clock, 10ms));
    Pending<int> first(shared.result());
    Pending<int> second(shared.result());
    clock->advance(10ms);
    EXPECT_THROW(first.get(), std::runtime_error);
    EXPECT_THROW(second.get(), std::runtime_error);
}

TEST_F(AsyncTest, SerialChainRunsLinksInOrderAndAFailedLinkDoesNotBlockTheNext)
{
    SerialChain chain;
    QStringList log;
    auto link = [&](QString name, std::chrono::milliseconds delay, bool fail) {
        return chain.run<int>([&log, this, name, delay, fail]() -> QCoro::Task<int> {
            // The inner lambda captures nothing and takes all it needs as parameters, so its frame
            // does not depend on how long the outer closure lives.
            return [](QStringList *log, Clock *clock, QString name, std::chrono::milliseconds delay,
                      bool fail) -> QCoro::Task<int> {
                *log << name + " start";
                co_await clock->sleepFor(delay);
                *log << name + " end";
                if (fail)
                    throw std::runtime_error("link failed");
                co_return 1;
            }(&log, clock.get(), name, delay, fail);
        });
    };
    Pending<int> a(link("a", 50ms, false));
    Pending<int> b(link("b", 10ms, true));
    Pending<int> c(link("c", 10ms, false));
    EXPECT_FALSE(chain.isIdle());
    // One step for each link, since a link's sleep begins only when the one before has ended: a
    // ends at 50 ms, b at 60 and c at 70. Were they run side by side, b would end at 10 ms, before
    // a, and the log would differ.
    clock->advance(50ms);
    clock->advance(10ms);
    clock->advance(10ms);
    EXPECT_EQ(a.get(), 1);
    EXPECT_THROW(b.get(), std::runtime_error);
    // c still gives its value although b, just before it, threw.
    EXPECT_EQ(c.get(), 1);
    EXPECT_EQ(log, (QStringList{"a start", "a end", "b start", "b end", "c start", "c end"}));
    EXPECT_TRUE(chain.isIdle());
}

TEST_F(AsyncTest, FakeClockFiresTimersInDueOrderAndRepeats)
{
    QStringList fired;
    auto repeating = clock->createTimer();
    auto once = clock->createTimer();
    once->setSingleShot(true);
    QObject::connect(repeating.get(), &ClockTimer::timeout, [&] { fired << QString::number(clock->monotonicMs()); });
    QObject::connect(once.get(), &ClockTimer::timeout, [&] { fired << "once"; });
    repeating->start(25s);
    once->start(30s);
    // A single advance passes three due times: 25 s, 30 s and 50 s. The repeating timer's next, 75
    // s, lies beyond it. The log holds 25000 and 50000, not 60000, so each callback sees the clock
    // at its own due time.
    clock->advance(60s);
    EXPECT_EQ(fired, (QStringList{"25000", "once", "50000"}));
    EXPECT_TRUE(repeating->isActive());
    EXPECT_FALSE(once->isActive());
    repeating->stop();
    // The single shot has fired and the repeating timer is stopped, so neither leaves an entry on
    // the clock.
    EXPECT_EQ(clock->pendingCount(), 0);
    EXPECT_EQ(clock->nowMs(), FakeClock::kDefaultNowMs + 60'000);
}

TEST_F(AsyncTest, ATimerThatOutlivesItsFakeClockStaysInert)
{
    // Work left by one test may hold a timer of that test's clock into the next one.
    auto earlier = std::make_shared<FakeClock>();
    std::unique_ptr<ClockTimer> timer = earlier->createTimer();
    timer->start(1s);
    earlier.reset();
    timer->start(1s); // would schedule on the freed clock
    EXPECT_FALSE(timer->isActive());
    // Stopping must also be harmless once the clock is gone.
    timer->stop();
}

TEST_F(AsyncTest, DebouncerFiresOnceAfterTheLastTrigger)
{
    int calls = 0;
    Debouncer debouncer(200ms, [&] { ++calls; });
    debouncer.trigger();
    clock->advance(150ms);
    // Triggered at 0 and again at 150 ms, which restarts the 200 ms wait: the call is due at 350
    // ms, not 200. Hence none at 300 ms and one at 350.
    debouncer.trigger();
    clock->advance(150ms);
    EXPECT_EQ(calls, 0);
    clock->advance(50ms);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(debouncer.isPending());
}

TEST_F(AsyncTest, StartDetachedReportsAFailureInsteadOfThrowing)
{
    std::exception_ptr reported;
    startDetached(
        []() -> QCoro::Task<> {
            co_await Clock::current().sleepFor(1ms);
            throw std::runtime_error("lost");
        }(),
        [&](std::exception_ptr e) { reported = e; });
    // Nobody awaits the task, so the reporter is the only way its failure can come out.
    clock->advance(1ms);
    ASSERT_TRUE(reported);
    // Rethrowing shows that the reporter received the original exception type.
    EXPECT_THROW(std::rethrow_exception(reported), std::runtime_error);
}

// A detached task that ends before startDetached returns (its answer was at hand) and one
// that ends later: each reports its failure once and then lets go of its frame, the
// reporter's captures included.
TEST_F(AsyncTest, StartDetachedEndsATaskThatFinishesAtOnceOrLater)
{
    struct Case {
        const char *name;
        bool later;
        bool fails;
    };
    for (const Case &c : {Case{"at once", false, false}, Case{"fails at once", false, true},
                          Case{"later", true, false}, Case{"fails later", true, true}}) {
        auto captured = std::make_shared<QString>(QStringLiteral("kept by the reporter"));
        int reports = 0;
        bool ended = false;
        startDetached(
            [](bool later, bool fails, bool *ended) -> QCoro::Task<> {
                if (later)
                    co_await Clock::current().sleepFor(1ms);
                *ended = true;
                if (fails)
                    throw std::runtime_error("lost");
            }(c.later, c.fails, &ended),
            [captured, &reports](std::exception_ptr) { ++reports; });
        // A task that never suspends has run to its end inside startDetached; a later one is still
        // asleep here.
        EXPECT_EQ(ended, !c.later) << c.name;
        // While the task sleeps, the reporter's copy makes a second owner beside `captured`. Once
        // the task has ended, only the test's own is left, so a count of 2 would mean a frame
        // still held.
        EXPECT_EQ(captured.use_count(), c.later ? 2 : 1) << c.name;
        // Wakes the later tasks; for those that ended at once, it shows that no second report
        // follows.
        clock->advance(1ms);
        EXPECT_TRUE(ended) << c.name;
        EXPECT_EQ(reports, c.fails ? 1 : 0) << c.name;
        EXPECT_EQ(captured.use_count(), 1) << c.name;
    }
}

TEST_F(AsyncTest, WaitForEndsWithTheLatchOrWithTheBoundOnTheClock)
{
    Latch latch;
    Pending<WaitResult> settled(waitFor(latch, 10s));
    // One millisecond short of the bound, so it is the latch that ends this wait and not the
    // timer.
    clock->advance(9'999ms);
    EXPECT_FALSE(settled.isDone());
    latch.set();
    EXPECT_EQ(settled.get(), WaitResult::Done);
    EXPECT_EQ(clock->pendingCount(), 0); // its timer is gone

    Latch never;
    Pending<WaitResult> timedOut(waitFor(never, 10s));
    clock->advance(9'999ms);
    EXPECT_FALSE(timedOut.isDone());
    // Brings the total to exactly 10 s: the bound itself already counts as timed out.
    clock->advance(1ms);
    EXPECT_EQ(timedOut.get(), WaitResult::TimedOut);

    // Already set: at once, with no timer.
    EXPECT_EQ(runSync(waitFor(latch, 10s)), WaitResult::Done);
    EXPECT_EQ(clock->pendingCount(), 0);
}

TEST_F(AsyncTest, WaitForASignalWithABound)
{
    Latch sender;
    // The clock does not move before the signal, so Done can only come from the emission.
    Pending<WaitResult> fired(waitFor(&sender, &Latch::fired, 1s));
    sender.set();
    EXPECT_EQ(fired.get(), WaitResult::Done);

    auto gone = std::make_unique<Latch>();
    Pending<WaitResult> orphaned(waitFor(gone.get(), &Latch::fired, 1s));
    gone.reset(); // a sender that dies never emits: the bound ends the wait
    EXPECT_FALSE(orphaned.isDone());
    clock->advance(1s);
    EXPECT_EQ(orphaned.get(), WaitResult::TimedOut);
}

TEST_F(AsyncTest, WaitForATaskGivesItsValueItsFailureOrNothingAfterTheBound)
{
    EXPECT_EQ(runSync(waitFor(valueNow(7), 1s)), std::optional<int>(7));

    int starts = 0;
    // The task needs 2 s but the bound is 1 s, so the wait gives nullopt first. The second advance
    // reaches the moment when the abandoned task would finish.
    Pending<std::optional<int>> slow(waitFor(valueAfter(*clock, 2s, 42, &starts), 1s));
    clock->advance(1s);
    EXPECT_EQ(slow.get(), std::nullopt);
    clock->advance(1s); // the late value is dropped, and nothing breaks
    EXPECT_EQ(starts, 1);

    // A failure within the bound is thrown to the waiter, which keeps it distinct from the nullopt
    // of a timeout.
    EXPECT_THROW(runSync(waitFor(failNow(), 1s)), std::runtime_error);

    bool ran = false;
    // A task without a value has nothing to put in an optional, so this form answers with a
    // WaitResult. It ends at 500 ms, half way to the bound.
    Pending<WaitResult> unit(waitFor(
        [](Clock *c, bool *flag) -> QCoro::Task<> {
            co_await c->sleepFor(500ms);
            *flag = true;
        }(clock.get(), &ran),
        1s));
    clock->advance(500ms);
    EXPECT_EQ(unit.get(), WaitResult::Done);
    EXPECT_TRUE(ran);
}
