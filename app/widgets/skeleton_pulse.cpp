/*
 * Fades placeholder content up and down in an endless cycle. A clock timer advances m_phaseMs, and
 * apply() turns that phase into an opacity, which reaches the child through a graphics effect or
 * is read by blocks through shapeOpacity() as they paint. refreshMotion() alone starts the timer,
 * and the show, hide, lifecycle, ticker and style changes all lead to it.
 */
#include "app/widgets/skeleton_pulse.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

#include "app/utils/clock_animation.h"
#include "app/widgets/skeleton_block.h"
#include "engine/app_lifecycle.h"
#include "engine/clock.h"
#include "engine/motion.h"
#include "engine/ticker_mode.h"

namespace nestova {

namespace {
const QEasingCurve &pulseCurve()
{
    static const QEasingCurve curve = cubicBezierCurve(0.42, 0, 0.58, 1);
    return curve;
}
} // namespace

SkeletonPulse::SkeletonPulse(QWidget *child, QWidget *parent, Fade fade)
    : QWidget(parent), m_child(child), m_timer(Clock::current().createTimer())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) {
        layout->addWidget(child);
        // A SkeletonBlock child gets no effect, as it applies the pulse's opacity itself.
        if (fade == Fade::overChild && !qobject_cast<SkeletonBlock *>(child)) {
            m_effect = new QGraphicsOpacityEffect(child);
            child->setGraphicsEffect(m_effect);
        }
    }
    setAccessibleName(kAccessibleLabel);
    m_timer->setSingleShot(false);
    connect(m_timer.get(), &ClockTimer::timeout, this, &SkeletonPulse::tick);
    auto &lifecycle = AppLifecycle::shared();
    connect(&lifecycle, &AppLifecycle::stateChanged, this, &SkeletonPulse::refreshMotion);
    connect(new TickerModeWatcher(this), &TickerModeWatcher::changed, this, &SkeletonPulse::refreshMotion);
    apply();
}

SkeletonPulse::~SkeletonPulse() = default;

bool SkeletonPulse::isAnimating() const { return m_timer->isActive(); }

// The nearest pulse above the widget decides. With an effect the answer is 1, because the effect
// already fades the whole child and the fade would otherwise count twice.
double SkeletonPulse::shapeOpacity(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (const auto *pulse = qobject_cast<const SkeletonPulse *>(w))
            return pulse->m_effect ? 1.0 : pulse->m_opacity;
    }
    return 1.0;
}

void SkeletonPulse::refreshMotion()
{
    if (Motion::reduced()) {
        // Stands still at the end of the fade.
        m_timer->stop();
        m_phaseMs = kHalfPeriodMs;
        apply();
        return;
    }
    const bool wanted = isVisible() && AppLifecycle::shared().isResumed() && TickerMode::tickersEnabled(this);
    if (wanted && !m_timer->isActive()) {
        // Restarts the time base, so the time spent stopped does not count and the fade resumes at
        // the phase where it paused.
        m_lastTickMs = Clock::current().monotonicMs();
        m_timer->start(std::chrono::milliseconds(ClockAnimation::kFrameMs));
    } else if (!wanted) {
        m_timer->stop();
    }
}

void SkeletonPulse::tick()
{
    // Checked on each tick too, so reduced motion takes hold even if no event announced it.
    if (Motion::reduced()) {
        refreshMotion();
        return;
    }
    const qint64 now = Clock::current().monotonicMs();
    // Uses the measured time, so late ticks do not slow the pulse; the remainder wraps after one
    // rise and one fall.
    m_phaseMs = (m_phaseMs + (now - m_lastTickMs)) % (2 * kHalfPeriodMs);
    m_lastTickMs = now;
    apply();
}

void SkeletonPulse::apply()
{
    // A triangle wave: progress is 0.5 at half of kHalfPeriodMs, 1 at kHalfPeriodMs and 0.5 again
    // at one and a half times it.
    const double progress = m_phaseMs <= kHalfPeriodMs ? double(m_phaseMs) / kHalfPeriodMs
                                                       : double(2 * kHalfPeriodMs - m_phaseMs) / kHalfPeriodMs;
    m_opacity = kLow + (kHigh - kLow) * pulseCurve().valueForProgress(progress);
    if (m_effect)
        m_effect->setOpacity(m_opacity);
    else if (m_child)
        m_child->update();
}

void SkeletonPulse::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshMotion();
}

void SkeletonPulse::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The widget no longer counts as visible here, so this stops the timer.
    refreshMotion();
}

void SkeletonPulse::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        refreshMotion();
}

} // namespace nestova
