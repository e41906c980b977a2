#include "app/widgets/campus_scroll_controller.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/utils/clock_animation.h"
#include "engine/motion.h"

namespace nestova {

namespace {
int sign(double value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }
} // namespace

CampusScrollController::CampusScrollController(QObject *parent)
    : QObject(parent), m_animation(new ClockAnimation(this))
{
    m_animation->setEasingCurve(cubicBezierCurve(0.215, 0.61, 0.355, 1));
    connect(m_animation, &ClockAnimation::ticked, this, [this](double eased) { setValue(m_from + (m_to - m_from) * eased); });
    connect(m_animation, &ClockAnimation::finished, this, &CampusScrollController::onAnimationEnded);
    connect(m_animation, &ClockAnimation::stopped, this, &CampusScrollController::onAnimationEnded);
}

CampusScrollController::~CampusScrollController() = default;

void CampusScrollController::attach(QAbstractScrollArea *area, Qt::Orientation orientation)
{
    if (m_area) {
        m_area->viewport()->removeEventFilter(this);
        scrollBar()->removeEventFilter(this);
        disconnect(scrollBar(), nullptr, this, nullptr);
    }
    m_area = area;
    m_orientation = orientation;
    if (!area)
        return;
    setParent(area);
    area->viewport()->installEventFilter(this);
    QScrollBar *bar = scrollBar();
    bar->installEventFilter(this);
    connect(bar, &QScrollBar::valueChanged, this, &CampusScrollController::onValueChanged);
    // Grabbing the scroll bar is a drag: it ends the glide.
    connect(bar, &QScrollBar::sliderPressed, m_animation, &ClockAnimation::stop);
}

QScrollBar *CampusScrollController::scrollBar() const
{
    if (!m_area)
        return nullptr;
    return m_orientation == Qt::Vertical ? m_area->verticalScrollBar() : m_area->horizontalScrollBar();
}

double CampusScrollController::offset() const { return m_area ? scrollBar()->value() : 0; }
double CampusScrollController::minExtent() const { return m_area ? scrollBar()->minimum() : 0; }
double CampusScrollController::maxExtent() const { return m_area ? scrollBar()->maximum() : 0; }

void CampusScrollController::jumpTo(double offset)
{
    m_animation->stop();
    setValue(std::clamp(offset, minExtent(), maxExtent()));
}

bool CampusScrollController::isStepAnimating() const { return m_stepActivity && m_animation->isRunning(); }

bool CampusScrollController::extentsKnown() const
{
    // The scroll bar's range is meaningful only once the area has been laid out and shown.
    return m_area && m_area->isVisible();
}

void CampusScrollController::pointerScroll(double delta)
{
    if (!m_area)
        return;
    if (delta == 0 || !extentsKnown() || Motion::reduced()) {
        ++m_stepNumber;
        m_pendingTarget.reset();
        m_stepActivity = false;
        m_animation->stop();
        setValue(std::clamp(offset() + delta, minExtent(), maxExtent()));
        return;
    }
    // Steps add up while the last glide still runs in the same direction; otherwise (a
    // reversal, or after a drag) the glide starts from where the list stands.
    const bool continuing = isStepAnimating() && sign(delta) == sign(m_lastDelta) && m_pendingTarget.has_value();
    const double base = continuing ? *m_pendingTarget : offset();
    const double target = std::clamp(base + delta, minExtent(), maxExtent());
    m_lastDelta = delta;
    m_pendingTarget = target;
    const quint64 step = ++m_stepNumber;
    m_direction = delta > 0 ? Direction::Forward : Direction::Reverse;
    m_from = offset();
    m_to = target;
    // Starting replaces the running glide; its end is judged by the step it was started for.
    m_animation->start(std::chrono::milliseconds(kStepDurationMs));
    m_animatedStep = step;
    m_stepActivity = m_animation->isRunning();
}

void CampusScrollController::onAnimationEnded()
{
    // An older glide that was replaced leaves the newer step's state alone.
    if (m_stepNumber != m_animatedStep)
        return;
    m_pendingTarget.reset();
    m_stepActivity = false;
    m_direction = Direction::Idle;
}

void CampusScrollController::setValue(double value)
{
    QScrollBar *bar = scrollBar();
    if (!bar)
        return;
    m_settingValue = true;
    bar->setValue(int(std::lround(value)));
    m_settingValue = false;
}

void CampusScrollController::onValueChanged(int value)
{
    // Anything else that moves the list (a drag, keys, the bar, a jump) interrupts the glide.
    if (!m_settingValue && m_animation->isRunning())
        m_animation->stop();
    Q_EMIT offsetChanged(value);
}

bool CampusScrollController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Wheel || !m_area)
        return false;
    if (watched != m_area->viewport() && watched != scrollBar())
        return false;
    auto *wheel = static_cast<QWheelEvent *>(event);
    const QPoint pixels = wheel->pixelDelta();
    const QPoint angle = wheel->angleDelta();
    const int pixelPart = m_orientation == Qt::Vertical ? pixels.y() : pixels.x();
    const int anglePart = m_orientation == Qt::Vertical ? angle.y() : angle.x();
    if (!pixels.isNull()) {
        // Touchpads report pixels: they scroll directly.
        if (pixelPart == 0)
            return false;
        jumpTo(offset() - pixelPart);
        wheel->accept();
        return true;
    }
    if (anglePart == 0)
        return false; // the other direction's business
    // Rolling the wheel away from the user (a positive angle) scrolls towards the start.
    pointerScroll(-double(anglePart) / kAngleUnitsPerNotch * kPixelsPerNotch);
    wheel->accept();
    return true;
}

} // namespace nestova
