#include "app/utils/clock_animation.h"

#include <QPointF>
#include <QPointer>
#include <algorithm>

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

void ClockAnimation::stop()
{
    if (!m_running)
        return;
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
