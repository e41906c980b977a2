#include "engine/refresh_indicator.h"

#include "engine/clock.h"

#include <QAbstractScrollArea>
#include <QProgressBar>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>

#include "engine/async/detached.h"

namespace nestova {

RefreshIndicator::RefreshIndicator(QAbstractScrollArea *area, Action onRefresh)
    : QObject(area), m_area(area), m_areaObject(area), m_action(std::move(onRefresh))
{
    m_bar = new QProgressBar(area);
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    m_bar->hide();
    area->viewport()->installEventFilter(this);
    area->installEventFilter(this);
    for (const QKeySequence &key : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto *shortcut = new QShortcut(key, area);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &RefreshIndicator::startRefresh);
    }
}

QCoro::Task<> RefreshIndicator::refresh()
{
    if (m_refreshing || !m_action)
        co_return;
    QPointer self(this);
    m_refreshing = true;
    placeBar();
    if (m_barShown) {
        m_bar->show();
        m_bar->raise();
    }
    Q_EMIT refreshStarted();
    bool failed = false;
    std::exception_ptr failure;
    try {
        // A copy in this frame: the action's captures must outlive the indicator if it goes.
        auto action = m_action;
        co_await action();
    } catch (...) {
        failed = true;
        failure = std::current_exception();
    }
    if (failed)
        reportUnawaitedFailure(failure);
    if (!self)
        co_return;
    m_refreshing = false;
    m_bar->hide();
    Q_EMIT refreshFinished();
}

void RefreshIndicator::setProgressBarShown(bool shown)
{
    m_barShown = shown;
    if (!shown)
        m_bar->hide();
    else if (m_refreshing)
        m_bar->show();
}

bool RefreshIndicator::eventFilter(QObject *watched, QEvent *event)
{
    // The area and its viewport are told apart as plain objects, and the area is touched only
    // for the two events read here: while the area is being destroyed its viewport still sends
    // events through this filter, and the area is no longer a scroll area by then.
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize && watched == m_areaObject) {
        placeBar();
    } else if (type == QEvent::Wheel && m_area && watched == m_area->viewport()) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QScrollBar *bar = m_area->verticalScrollBar();
        const int dy = m_edge == Edge::top ? wheel->angleDelta().y() : -wheel->angleDelta().y();
        const int edge = m_edge == Edge::top ? bar->minimum() : bar->maximum();
        const qint64 now = Clock::current().monotonicMs();
        if (now - m_lastWheelMs >= kGestureGapMs) {
            // The wheel rested: what comes now is a new gesture.
            m_pulled = false;
            m_pull = 0;
        }
        m_lastWheelMs = now;
        if (dy <= 0 || bar->value() != edge) {
            m_pull = 0;
            m_pulled = false;
        } else if (!m_pulled) {
            m_pull += dy;
            if (m_pull >= kPullThreshold && !m_refreshing) {
                m_pull = 0;
                m_pulled = true;
                startRefresh();
            }
        }
    }
    return false;
}

void RefreshIndicator::startRefresh()
{
    startDetached([](QPointer<RefreshIndicator> self) -> QCoro::Task<> {
        if (self)
            co_await self->refresh();
    }(QPointer<RefreshIndicator>(this)));
}

void RefreshIndicator::placeBar()
{
    if (m_area && m_bar)
        m_bar->setGeometry(0, 0, m_area->width(), 4);
}

} // namespace nestova
