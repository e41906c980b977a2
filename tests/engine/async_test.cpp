#include <gtest/gtest.h>

#include <QStringList>
#include <stdexcept>

#include "engine/async/debouncer.h"
#include "engine/async/detached.h"
#include "engine/async/serial_chain.h"
#include "engine/async/shared_task.h"
#include "engine/async/with_timeout.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

class AsyncTest : public AppTest {};

QCoro::Task<int> valueAfter(Clock &clock, std::chrono::milliseconds delay, int value, int *starts)
{
    ++*starts;
    co_await clock.sleepFor(delay);
    co_return value;
}

QCoro::Task<int> failAfter(Clock &clock, std::chrono::milliseconds delay)
{
    co_await clock.sleepFor(delay);
    throw std::runtime_error("refresh failed");
}

} // namespace

TEST_F(AsyncTest, SharedTaskGivesEveryWaiterTheSameValue)
{
    int starts = 0;
    auto shared = SharedTask<int>::start(valueAfter(*clock, 100ms, 42, &starts));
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
    auto shared = SharedTask<QString>::start([](Clock *clock) -> QCoro::Task<QString> {
        co_await clock->sleepFor(1ms);
        co_return QStringLiteral("token");
    }(clock.get()));
    Pending<QString> first(shared.result());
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
    clock->advance(50ms);
    clock->advance(10ms);
    clock->advance(10ms);
    EXPECT_EQ(a.get(), 1);
    EXPECT_THROW(b.get(), std::runtime_error);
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
    clock->advance(60s);
    EXPECT_EQ(fired, (QStringList{"25000", "once", "50000"}));
    EXPECT_TRUE(repeating->isActive());
    EXPECT_FALSE(once->isActive());
    repeating->stop();
    EXPECT_EQ(clock->pendingCount(), 0);
    EXPECT_EQ(clock->nowMs(), FakeClock::kDefaultNowMs + 60'000);
}

TEST_F(AsyncTest, DebouncerFiresOnceAfterTheLastTrigger)
{
    int calls = 0;
    Debouncer debouncer(200ms, [&] { ++calls; });
    debouncer.trigger();
    clock->advance(150ms);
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
    clock->advance(1ms);
    ASSERT_TRUE(reported);
    EXPECT_THROW(std::rethrow_exception(reported), std::runtime_error);
}

namespace nestova::test {
namespace {

TEST_F(AppTest, WithTimeoutGivesTheValueInTimeAndNothingAfterTheBound)
{
    auto gate = std::make_shared<Latch>();
    auto slow = [](std::shared_ptr<Latch> gate) -> QCoro::Task<int> {
        co_await waitFor(*gate);
        co_return 7;
    };
    Pending<std::optional<int>> late(withTimeout(slow(gate), std::chrono::seconds(15)));
    clock->advance(std::chrono::milliseconds(14999));
    EXPECT_FALSE(late.isDone());
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(late.waitDone(std::chrono::seconds(1)));
    EXPECT_FALSE(late.get().has_value());
    gate->set(); // finishing after its bound changes nothing

    auto open = std::make_shared<Latch>();
    Pending<std::optional<int>> inTime(withTimeout(slow(open), std::chrono::seconds(15)));
    open->set();
    ASSERT_TRUE(inTime.waitDone(std::chrono::seconds(1)));
    EXPECT_EQ(inTime.get(), 7);
    EXPECT_EQ(clock->pendingCount(), 0); // the bound's timer was stopped

    auto failing = []() -> QCoro::Task<> {
        throw std::runtime_error("engine error");
        co_return;
    };
    EXPECT_THROW(runSync(withTimeout(failing(), std::chrono::seconds(5))), std::runtime_error);
}

} // namespace
} // namespace nestova::test
