/*
 * Runs timers and coroutine sleeps on simulated time. Both become entries in one map ordered by
 * due time, then by sequence number, and advance() takes entries from its front, moves the clocks
 * to each due time and calls the stored callback. Nothing fires by itself: a sleep or timer waits
 * until a test advances the clock.
 */
#include "tests/support/fake_clock.h"

#include "tests/support/run_sync.h"

#include <QCoreApplication>
#include <coroutine>

namespace nestova::test {

namespace {

class FakeClockTimer final : public ClockTimer {
public:
    explicit FakeClockTimer(FakeClock &clock) : m_clock(clock), m_clockAlive(clock.lifetime()) {}
    ~FakeClockTimer() override { stop(); }

    void start(std::chrono::milliseconds interval) override
    {
        stop();
        m_interval = interval.count();
        arm();
    }
    void stop() override
    {
        if (m_key) {
            // The weak pointer is checked first because m_clock is a plain reference, which
            // dangles once the clock is destroyed.
            if (!m_clockAlive.expired())
                m_clock.cancel(*m_key);
            m_key.reset();
        }
    }
    bool isActive() const override { return m_key.has_value(); }
    void setSingleShot(bool singleShot) override { m_singleShot = singleShot; }
    bool isSingleShot() const override { return m_singleShot; }

private:
    void arm()
    {
        // A timer made by an earlier test's clock (kept by work that outlived the test, such as a
        // coroutine resumed by a worker's late answer) never runs.
        if (m_clockAlive.expired())
            return;
        m_key = m_clock.schedule(m_interval, [this] {
            // advance() has already removed this entry, so the key is stale. Rearming comes before
            // the signal so that a slot calling stop() cancels the next round.
            m_key.reset();
            if (!m_singleShot)
                arm();
            Q_EMIT timeout();
        });
    }

    FakeClock &m_clock;
    std::weak_ptr<FakeClock *> m_clockAlive;
    qint64 m_interval = 0;
    bool m_singleShot = false;
    std::optional<FakeClock::Key> m_key;
};

struct SleepAwaiter {
    FakeClock &clock;
    qint64 delayMs;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { clock.schedule(delayMs, [handle] { handle.resume(); }); }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<> FakeClock::sleepFor(std::chrono::milliseconds duration)
{
    co_await SleepAwaiter{*this, duration.count()};
}

std::unique_ptr<ClockTimer> FakeClock::createTimer()
{
    return std::make_unique<FakeClockTimer>(*this);
}

FakeClock::Key FakeClock::schedule(qint64 delayMs, std::function<void()> fire)
{
    // A negative delay counts as zero. The sequence number keeps keys unique, so entries due at
    // the same time fire in the order they were scheduled.
    const Key key{m_monotonicMs + std::max<qint64>(delayMs, 0), ++m_sequence};
    m_entries.emplace(key, std::move(fire));
    return key;
}

qint64 FakeClock::msUntilNext() const
{
    if (m_entries.empty())
        return -1;
    return m_entries.begin()->first.first - m_monotonicMs;
}

void FakeClock::advance(std::chrono::milliseconds duration)
{
    const qint64 target = m_monotonicMs + duration.count();
    QCoreApplication::processEvents();
    while (!m_entries.empty() && m_entries.begin()->first.first <= target) {
        auto it = m_entries.begin();
        const qint64 due = it->first.first;
        // The entry leaves the map before it runs, because the callback may schedule or cancel
        // others. With a repeating 100 ms timer started at 0, advancing 250 fires at 100 and 200,
        // then leaves the clock at 250 with 50 ms to go.
        auto fire = std::move(it->second);
        m_entries.erase(it);
        m_wallMs += due - m_monotonicMs;
        m_monotonicMs = due;
        fire();
        QCoreApplication::processEvents();
    }
    m_wallMs += target - m_monotonicMs;
    m_monotonicMs = target;
}

bool FakeClock::advanceUntil(std::chrono::milliseconds step, const std::function<bool()> &condition,
                             const std::source_location &where)
{
    return waitUntil(
        [&] {
            // Checked before stepping, so a condition that already holds moves no time.
            if (condition())
                return true;
            advance(step);
            return condition();
        },
        kWaitBound, where);
}

} // namespace nestova::test
