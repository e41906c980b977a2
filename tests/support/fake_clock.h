#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <source_location>

#include "engine/clock.h"

namespace nestova::test {

// A clock that stands still until the test advances it. Timers and sleeps fire in the order of
// their due times, with events processed after each, so a 600-second wait runs in microseconds.
class FakeClock final : public Clock {
public:
    static constexpr qint64 kDefaultNowMs = 1'767'225'600'000; // 2026-01-01T00:00:00Z

    qint64 nowMs() const override { return m_wallMs; }
    qint64 monotonicMs() const override { return m_monotonicMs; }
    QCoro::Task<> sleepFor(std::chrono::milliseconds duration) override;
    std::unique_ptr<ClockTimer> createTimer() override;

    // Moves both clocks forward by `duration`, firing everything that falls due on the way.
    void advance(std::chrono::milliseconds duration);
    // Moves both clocks forward `step` at a time until `condition` holds, within waitUntil's bound
    // (false, reported at the caller's line, when it never does). For a time-out the app may arm
    // again before it runs out: a request's bound starts anew when Qt's network thread reports the
    // body's last progress after the test moved the clock on, so one advance may end nothing.
    // Each step runs a whole bound out.
    bool advanceUntil(std::chrono::milliseconds step, const std::function<bool()> &condition,
                      const std::source_location &where = std::source_location::current());
    // Sets the wall clock only (as when the user changes the system time).
    void setNowMs(qint64 wallMs) { m_wallMs = wallMs; }
    // The number of sleeps and active timers waiting to fire.
    int pendingCount() const { return int(m_entries.size()); }
    // Milliseconds until the next entry falls due, or -1 when nothing waits.
    qint64 msUntilNext() const;

    // Internal: used by sleeps and timers.
    using Key = std::pair<qint64, quint64>; // due monotonic time, sequence
    Key schedule(qint64 delayMs, std::function<void()> fire);
    void cancel(const Key &key) { m_entries.erase(key); }
    // Expires when the clock is destroyed: a timer that a suspended coroutine still holds at
    // teardown may outlive the clock and must not reach into it then.
    std::weak_ptr<FakeClock *> lifetime() const { return m_lifetime; }

private:
    qint64 m_wallMs = kDefaultNowMs;
    qint64 m_monotonicMs = 0;
    quint64 m_sequence = 0;
    std::map<Key, std::function<void()>> m_entries;
    std::shared_ptr<FakeClock *> m_lifetime = std::make_shared<FakeClock *>(this);
};

} // namespace nestova::test
