/*
 * Measures how long a post stays on screen and reports it as viewed. A timer drives check(), which
 * asks visible() and then extends or clears a run of ticks; a full run starts report() as a
 * detached coroutine. setPost() and onLifecycle() clear that run from outside when the post, the
 * active flag or the app's state changes. While m_sending or m_viewed is set, check() does
 * nothing.
 */
#include "app/widgets/post_view_tracker.h"

#include <QLoggingCategory>
#include <QVBoxLayout>

#include "app/services/communication/social_api.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/ticker_mode.h"

namespace nestova {

namespace {
Q_LOGGING_CATEGORY(lcViewTracker, "nestova.ui.views")
} // namespace

PostViewTracker::PostViewTracker(PostRef post, std::shared_ptr<SocialApi> api, QWidget *child, bool active,
                                 QWidget *parent)
    : QWidget(parent), m_post(std::move(post)), m_api(std::move(api)), m_child(child), m_active(active),
      m_timer(Clock::current().createTimer()), m_resumed(AppLifecycle::shared().isResumed())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_child)
        layout->addWidget(m_child);
    connect(&AppLifecycle::shared(), &AppLifecycle::stateChanged, this, &PostViewTracker::onLifecycle);
    connect(m_timer.get(), &ClockTimer::timeout, this, &PostViewTracker::check);
    m_timer->start(kTick);
}

// Defaulted here because the header only forward-declares ClockTimer, and unique_ptr needs the
// complete type to delete it.
PostViewTracker::~PostViewTracker() = default;

void PostViewTracker::setChild(QWidget *child)
{
    if (m_child || !child)
        return;
    m_child = child;
    layout()->addWidget(child);
}

void PostViewTracker::setPost(PostRef post, bool active)
{
    const QString previous = m_post ? m_post->id() : QString();
    m_post = std::move(post);
    // A refreshed record with the same id keeps its ticks, cooldown and viewed flag. Clearing
    // m_sending lets a new post report while the old request is still out.
    if ((m_post ? m_post->id() : QString()) != previous) {
        m_cooldownTicks = 0;
        m_visibleTicks = 0;
        m_sending = false;
        m_viewed = false;
    }
    m_active = active;
    if (!active)
        m_visibleTicks = 0;
}

bool PostViewTracker::visible() const
{
    if (!m_active || !m_resumed)
        return false;
    if (!TickerMode::tickersEnabled(this))
        return false;
    // Walks outwards through nested navigators: a page covered at an outer level hides the tracker
    // too.
    for (const QWidget *w = this; w;) {
        Navigator *navigator = Navigator::of(w);
        if (!navigator)
            break;
        if (!navigator->isTopRoute(w))
            return false;
        w = navigator->parentWidget();
    }
    const QWidget *view = window();
    if (!isVisible() || !view || width() <= 0 || height() <= 0)
        return false;
    // The app's view, not the monitor: a window at half the screen's width counts its own area.
    const QRect r(mapTo(view, QPoint(0, 0)), size());
    const QRect s(QPoint(0, 0), view->size());
    const QRect i = r.intersected(s);
    if (i.width() <= 0 || i.height() <= 0)
        return false;
    const double area = double(i.width()) * i.height();
    // Half of the smaller area must show. In a 400x800 view a 400x600 post needs 300 of its rows;
    // a 400x2000 post needs 400, half of the view.
    const double smaller = std::min(double(r.width()) * r.height(), double(s.width()) * s.height());
    return area >= smaller / 2;
}

void PostViewTracker::check()
{
    if (!m_post || m_viewed || m_sending || m_post->value(QStringLiteral("isOwn")).toBool())
        return;
    // The cooldown also runs down off screen. Visible ticks go on counting meanwhile, so a post
    // that stayed visible is sent again on the tick that reaches 0.
    if (m_cooldownTicks > 0)
        --m_cooldownTicks;
    if (!visible()) {
        m_visibleTicks = 0;
        return;
    }
    ++m_visibleTicks;
    if (m_visibleTicks < kTicksToReport || m_cooldownTicks > 0)
        return;
    // Set before the coroutine starts, since a report that finishes without suspending clears the
    // flag itself.
    m_sending = true;
    startDetached(report(m_post->id()));
}

QCoro::Task<> PostViewTracker::report(QString id)
{
    QPointer<PostViewTracker> self(this);
    std::shared_ptr<SocialApi> api = m_api;
    bool ok = true;
    try {
        co_await api->viewPost(id);
    } catch (const std::exception &failure) {
        ok = false;
        qCDebug(lcViewTracker) << "view report failed:" << failure.what();
    }
    // A tracker that is gone, or now shows another post, ignores the old report.
    if (!self || !m_post || m_post->id() != id)
        co_return;
    if (ok)
        m_viewed = true;
    else
        m_cooldownTicks = kCooldownTicks;
    m_sending = false;
}

void PostViewTracker::onLifecycle(AppLifecycle::State state)
{
    m_resumed = state == AppLifecycle::State::Resumed;
    if (!m_resumed)
        m_visibleTicks = 0;
}

} // namespace nestova
