#include "app/screens/forum/reel_pager.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>

#include "app/utils/clock_animation.h"
#include "engine/clock.h"
#include "engine/frame_callbacks.h"

namespace nestova {

namespace {

constexpr std::chrono::milliseconds kFrame{16};

} // namespace

ReelPager::ReelPager(Builder builder, KeyOf keyOf, int initialPage, QWidget *parent)
    : QWidget(parent), m_builder(std::move(builder)), m_keyOf(std::move(keyOf)), m_page(std::max(0, initialPage))
{
    setObjectName(QStringLiteral("fullScreenReelsPager"));
    m_animation = new ClockAnimation(this);
    connect(m_animation, &ClockAnimation::ticked, this, [this](double eased) {
        const double target = m_animationTarget * double(height());
        setOffset(m_animationFrom + (target - m_animationFrom) * eased);
    });
    auto ended = [this](bool reached) {
        std::function<void()> done = std::move(m_animationDone);
        m_animationDone = nullptr;
        if (reached)
            settle(m_animationTarget);
        if (done)
            done();
    };
    connect(m_animation, &ClockAnimation::finished, this, [ended] { ended(true); });
    connect(m_animation, &ClockAnimation::stopped, this, [ended] { ended(false); });
}

ReelPager::~ReelPager()
{
    // The animation's stop must not call back into a half-destroyed pager.
    m_animation->disconnect(this);
}

void ReelPager::setCount(int count)
{
    m_count = std::max(0, count);
    layoutPages();
}

QList<int> ReelPager::builtPages() const
{
    QList<int> pages;
    for (auto it = m_built.begin(); it != m_built.end(); ++it)
        if (it->widget)
            pages.append(it.key());
    std::sort(pages.begin(), pages.end());
    return pages;
}

void ReelPager::setOffset(double offset)
{
    m_offset = ReelPageScrollPhysics::clampOffset(offset, height(), m_count);
    layoutPages();
}

void ReelPager::layoutPages()
{
    const int h = height();
    const int w = width();
    int shownFirst = m_page;
    int shownLast = m_page;
    if (h > 0 && m_count > 0) {
        shownFirst = int(std::floor(m_offset / h));
        shownLast = int(std::ceil(m_offset / h));
    }
    const int first = std::max(0, shownFirst - 1);
    const int last = std::min(m_count - 1, shownLast + 1);

    // Drop what lies outside the window, and pages whose key changed.
    for (auto it = m_built.begin(); it != m_built.end();) {
        const int index = it.key();
        const bool keep = it->widget && index >= first && index <= last && index < m_count &&
                          (!m_keyOf || m_keyOf(index) == it->key);
        if (!keep) {
            if (QWidget *widget = it->widget.data()) {
                widget->hide();
                widget->deleteLater();
            }
            it = m_built.erase(it);
        } else {
            ++it;
        }
    }
    for (int index = first; index <= last; ++index) {
        const bool shown = index >= shownFirst && index <= shownLast;
        if (!m_built.contains(index) && m_builder && !shown && !m_buildingNeighbours) {
            if (!m_neighboursDue) {
                m_neighboursDue = true;
                afterNextFrame(this, [this] { buildNeighbours(); });
            }
            continue;
        }
        if (!m_built.contains(index) && m_builder) {
            QWidget *widget = m_builder(index, this);
            if (!widget)
                continue;
            if (widget->parentWidget() != this)
                widget->setParent(this);
            m_built.insert(index, Built{widget, m_keyOf ? m_keyOf(index) : QString()});
        }
        if (QWidget *widget = m_built.value(index).widget.data()) {
            widget->setGeometry(0, int(std::lround(index * double(h) - m_offset)), w, h);
            widget->show();
        }
    }
}

void ReelPager::buildNeighbours()
{
    m_neighboursDue = false;
    m_buildingNeighbours = true;
    layoutPages();
    m_buildingNeighbours = false;
}

void ReelPager::stopMotion()
{
    if (m_springTimer)
        m_springTimer->stop();
    if (m_animation->isRunning())
        m_animation->stop();
}

void ReelPager::jumpToPage(int page)
{
    stopMotion();
    page = std::clamp(page, 0, std::max(0, m_count - 1));
    m_offset = page * double(height());
    settle(page);
}

void ReelPager::animateToPage(int page, std::chrono::milliseconds duration, const QEasingCurve &curve,
                              std::function<void()> done)
{
    stopMotion();
    m_animationTarget = std::clamp(page, 0, std::max(0, m_count - 1));
    m_animationFrom = m_offset;
    m_animationDone = std::move(done);
    m_animation->setEasingCurve(curve);
    m_animation->start(duration);
}

bool ReelPager::animating() const
{
    return m_animation->isRunning() || (m_springTimer && m_springTimer->isActive());
}

void ReelPager::settle(int page)
{
    m_offset = ReelPageScrollPhysics::clampOffset(page * double(height()), height(), m_count);
    const bool changed = page != m_page;
    m_page = page;
    layoutPages();
    if (changed)
        Q_EMIT pageSettled(page);
}

void ReelPager::dragStart(double y)
{
    stopMotion();
    m_dragging = true;
    m_dragLastY = y;
    m_dragLastMs = Clock::current().monotonicMs();
    m_dragVelocity = 0;
}

void ReelPager::dragUpdate(double y)
{
    if (!m_dragging)
        return;
    const double delta = m_dragLastY - y; // dragging up moves towards later pages
    const qint64 now = Clock::current().monotonicMs();
    const qint64 elapsed = now - m_dragLastMs;
    if (elapsed > 0)
        m_dragVelocity = delta * 1000.0 / double(elapsed);
    m_dragLastY = y;
    m_dragLastMs = now;
    setOffset(m_offset + delta);
}

void ReelPager::dragEnd()
{
    if (!m_dragging)
        return;
    m_dragging = false;
    // A pause before the release leaves no fling.
    if (Clock::current().monotonicMs() - m_dragLastMs > 100)
        m_dragVelocity = 0;
    startSpring(ReelPageScrollPhysics::targetPage(m_offset, height(), m_dragVelocity, m_count), m_dragVelocity);
}

void ReelPager::startSpring(int target, double velocity)
{
    m_springTarget = target;
    m_springX0 = m_offset - target * double(height());
    m_springV0 = velocity;
    m_springStartMs = Clock::current().monotonicMs();
    if (ReelPageScrollPhysics::settled(m_springX0, m_springV0)) {
        settle(target);
        return;
    }
    if (!m_springTimer) {
        m_springTimer = Clock::current().createTimer();
        connect(m_springTimer.get(), &ClockTimer::timeout, this, &ReelPager::onSpringTick);
    }
    m_springTimer->start(kFrame);
}

void ReelPager::onSpringTick()
{
    const double t = double(Clock::current().monotonicMs() - m_springStartMs) / 1000.0;
    const double x = ReelPageScrollPhysics::displacement(m_springX0, m_springV0, t);
    const double v = ReelPageScrollPhysics::velocity(m_springX0, m_springV0, t);
    if (ReelPageScrollPhysics::settled(x, v)) {
        m_springTimer->stop();
        settle(m_springTarget);
        return;
    }
    setOffset(m_springTarget * double(height()) + x);
}

void ReelPager::resizeEvent(QResizeEvent *)
{
    // A new size keeps the page in view.
    if (!animating() && !m_dragging)
        m_offset = m_page * double(height());
    layoutPages();
}

void ReelPager::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    dragStart(event->position().y());
}

void ReelPager::mouseMoveEvent(QMouseEvent *event)
{
    dragUpdate(event->position().y());
}

void ReelPager::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragEnd();
}

void ReelPager::wheelEvent(QWheelEvent *event)
{
    if (m_wheel && m_wheel(event))
        event->accept();
    else
        event->ignore();
}

} // namespace nestova
