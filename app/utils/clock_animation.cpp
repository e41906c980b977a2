#include "app/utils/clock_animation.h"

#include <QPointF>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "engine/clock.h"

namespace nestova {

ClockAnimation::ClockAnimation(QObject *parent) : QObject(parent), m_timer(Clock::current().createTimer())
{
    m_timer->setSingleShot(true);
    connect(m_timer.get(), &ClockTimer::timeout, this, &ClockAnimation::onTick);
}

ClockAnimation::~ClockAnimation() = default;

void ClockAnimation::start(std::chrono::milliseconds duration)
{
    if (m_running)
        stop();
    m_running = true;
    m_progress = 0;
    m_durationMs = std::max<qint64>(duration.count(), 0);
    m_startMs = Clock::current().monotonicMs();
    if (m_durationMs == 0) {
        onTick();
        return;
    }
    scheduleNext();
}

void ClockAnimation::resume(std::chrono::milliseconds duration)
{
    if (m_running || m_progress >= 1.0)
        return;
    m_durationMs = std::max<qint64>(duration.count(), 0);
    if (m_durationMs == 0) {
        m_running = true;
        onTick();
        return;
    }
    m_running = true;
    // The clock's origin is moved back by the part already run, so that ticks keep reading
    // progress as elapsed over the whole duration.
    m_startMs = Clock::current().monotonicMs() - std::llround(m_progress * double(m_durationMs));
    scheduleNext();
}

void ClockAnimation::reset()
{
    stop();
    m_progress = 0;
}

void ClockAnimation::stop()
{
    if (!m_running)
        return;
    // The progress where it stands now, not at the last frame, so that a run held and resumed
    // many times loses nothing of its duration.
    if (m_durationMs > 0) {
        const qint64 elapsed = Clock::current().monotonicMs() - m_startMs;
        const double now = double(elapsed) / double(m_durationMs);
        // At or past the end the run stays short of it: its last frame, and `finished`, are due.
        if (now > m_progress && now < 1.0)
            m_progress = now;
    }
    m_running = false;
    m_timer->stop();
    Q_EMIT stopped();
}

bool ClockAnimation::isRunning() const { return m_running; }

void ClockAnimation::scheduleNext()
{
    const qint64 elapsed = Clock::current().monotonicMs() - m_startMs;
    const qint64 remaining = m_durationMs - elapsed;
    m_timer->start(std::chrono::milliseconds(std::clamp<qint64>(remaining, 1, kFrameMs)));
}

void ClockAnimation::onTick()
{
    if (!m_running)
        return;
    const qint64 elapsed = Clock::current().monotonicMs() - m_startMs;
    m_progress = m_durationMs == 0 ? 1.0 : std::clamp(double(elapsed) / double(m_durationMs), 0.0, 1.0);
    const bool done = m_progress >= 1.0;
    if (done)
        m_running = false;
    else
        scheduleNext();
    // A listener may delete this animation while it is told of the frame.
    QPointer self(this);
    Q_EMIT ticked(m_curve.valueForProgress(m_progress));
    if (done && self)
        Q_EMIT finished();
}

QEasingCurve cubicBezierCurve(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

} // namespace nestova
