/*
 * Chooses the clock in force and implements the real one on Qt: a clock found in the plugin
 * registry takes the place of the system one, so callers of Clock::current() get their readings,
 * sleeps and timers from it.
 */
#include "engine/clock.h"

#include <QCoroTimer>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include "engine/plugin_registry.h"

namespace nestova {

namespace {

class SystemClockTimer final : public ClockTimer {
public:
    SystemClockTimer()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
    }
    void start(std::chrono::milliseconds interval) override { m_timer.start(interval); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    void setSingleShot(bool singleShot) override { m_timer.setSingleShot(singleShot); }
    bool isSingleShot() const override { return m_timer.isSingleShot(); }

private:
    QTimer m_timer;
};

} // namespace

Clock &Clock::current()
{
    static SystemClock systemClock;
    // Looked up on every call, so a clock registered later is seen by the next caller.
    if (auto registered = PluginRegistry::instance().find<Clock>())
        return *registered;
    return systemClock;
}

qint64 SystemClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 SystemClock::monotonicMs() const
{
    // Started by the first call, which therefore returns about 0; only differences between two
    // readings mean anything.
    static QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return origin.elapsed();
}

QCoro::Task<> SystemClock::sleepFor(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}

std::unique_ptr<ClockTimer> SystemClock::createTimer()
{
    return std::make_unique<SystemClockTimer>();
}

} // namespace nestova
