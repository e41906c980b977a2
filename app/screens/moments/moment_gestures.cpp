/*
 * Turns one pointer's press, move and release into a tap, a long press or a drag with its sideways
 * velocity. A press starts the long-press timer; whichever comes first, the timeout or movement
 * beyond the slop, rules out the other until the next press. Positions and times come from the
 * caller, and moves or releases without a press are ignored.
 */
#include "app/screens/moments/moment_gestures.h"

#include <QLineF>
#include <cmath>

#include "engine/clock.h"

namespace nestova {

MomentGestureRecognizer::MomentGestureRecognizer(QObject *parent)
    : QObject(parent), m_longPressTimer(Clock::current().createTimer())
{
    m_longPressTimer->setSingleShot(true);
    connect(m_longPressTimer.get(), &ClockTimer::timeout, this, [this] {
        if (!m_pressed || m_moved || m_longPress)
            return;
        m_longPress = true;
        Q_EMIT longPressStarted();
    });
}

MomentGestureRecognizer::~MomentGestureRecognizer() = default;

MomentGestureRecognizer::Zone MomentGestureRecognizer::tapZone(double x, double width)
{
    return x < width * kPreviousZone ? Zone::Previous : Zone::Next;
}

MomentGestureRecognizer::Swipe MomentGestureRecognizer::swipeFor(double velocityX)
{
    // Leftward movement is negative and leads to the next poster; a speed exactly at the threshold
    // is no swipe.
    if (velocityX < -kSwipeVelocity)
        return Swipe::NextPoster;
    if (velocityX > kSwipeVelocity)
        return Swipe::PreviousPoster;
    return Swipe::None;
}

void MomentGestureRecognizer::press(QPointF position, qint64 timeMs)
{
    // The previous press never got its release, so its long press is closed here to keep started
    // and ended signals paired.
    if (m_longPress)
        Q_EMIT longPressEnded();
    m_pressed = true;
    m_dragging = false;
    m_moved = false;
    m_longPress = false;
    m_origin = position;
    m_samples = {{position, timeMs}};
    m_longPressTimer->start(std::chrono::milliseconds(kLongPressMs));
}

void MomentGestureRecognizer::move(QPointF position, qint64 timeMs)
{
    if (!m_pressed)
        return;
    m_samples.append({position, timeMs});
    // Old samples go so that the velocity reflects the end of the drag, but two always stay
    // because velocityX() needs a pair.
    while (m_samples.size() > 2 && timeMs - m_samples.first().timeMs > kVelocityWindowMs)
        m_samples.removeFirst();
    if (m_moved || m_longPress)
        return;
    const QPointF delta = position - m_origin;
    if (QLineF(QPointF(), delta).length() <= kSlop)
        return;
    m_moved = true;
    m_longPressTimer->stop();
    // A drag that leaves mostly sideways changes posters; a vertical one does nothing here.
    m_dragging = std::abs(delta.x()) >= std::abs(delta.y());
}

void MomentGestureRecognizer::release(QPointF position, qint64 timeMs, double width)
{
    if (!m_pressed)
        return;
    // The release point counts as a last move, so it can still turn a tap into a drag.
    move(position, timeMs);
    m_pressed = false;
    m_longPressTimer->stop();
    if (m_longPress) {
        m_longPress = false;
        Q_EMIT longPressEnded();
        return;
    }
    if (m_dragging) {
        Q_EMIT dragEnded(velocityX());
        return;
    }
    // A mostly vertical movement ends here with no signal.
    if (!m_moved)
        Q_EMIT tapped(tapZone(position.x(), width));
}

void MomentGestureRecognizer::cancel()
{
    m_pressed = false;
    m_dragging = false;
    m_longPressTimer->stop();
    if (m_longPress) {
        m_longPress = false;
        Q_EMIT longPressEnded();
    }
}

double MomentGestureRecognizer::velocityX() const
{
    if (m_samples.size() < 2)
        return 0;
    const Sample &first = m_samples.first();
    const Sample &last = m_samples.last();
    const qint64 elapsed = last.timeMs - first.timeMs;
    // Samples with the same timestamp would otherwise divide by zero.
    if (elapsed <= 0)
        return 0;
    // Pixels per second: from x 200 to 140 in 100 ms gives -60 * 1000 / 100 = -600.
    return (last.position.x() - first.position.x()) * 1000.0 / double(elapsed);
}

} // namespace nestova
