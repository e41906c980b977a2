/*
 * Delays an action with one single-shot clock timer.
 */
#include "engine/async/debouncer.h"

namespace nestova {

Debouncer::Debouncer(std::chrono::milliseconds delay, std::function<void()> action, QObject *parent)
    : QObject(parent), m_delay(delay), m_action(std::move(action)), m_timer(Clock::current().createTimer())
{
    m_timer->setSingleShot(true);
    connect(m_timer.get(), &ClockTimer::timeout, this, [this] { m_action(); });
}

void Debouncer::trigger()
{
    // Each trigger starts the wait over: with a delay of 300 ms, triggers at 0 and 200 run the
    // action once, at 500.
    m_timer->start(m_delay);
}

void Debouncer::cancel()
{
    m_timer->stop();
}

bool Debouncer::isPending() const
{
    return m_timer->isActive();
}

} // namespace nestova
