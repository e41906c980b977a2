/*
 * Keeps a page in step with one fetched JSON document and acknowledges that document once the user
 * can see it. refresh() asks the screen base to load, the base's loader is run(), and run() stores
 * the outcome, rebuilds the content, emits settled() and calls acknowledge(). Load tickets tie
 * these steps together: m_shown is the load on screen and m_acknowledged the one last
 * acknowledged. acknowledge() is also called when the page is shown and when the navigator's
 * routes change, so a page that was covered gets another chance.
 */
#include "app/screens/expansion/remote_page.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/screens/expansion/feature_page.h"
#include "app/utils/failure_details.h"
#include "app/widgets/screen_base.h"
#include "engine/app_bar.h"
#include "engine/async/detached.h"
#include "engine/frame_callbacks.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"

namespace nestova {

RemotePage::RemotePage(QString title, Fetch fetch, Builder builder, Acknowledge acknowledge, QWidget *parent)
    : QWidget(parent), m_fetch(std::move(fetch)), m_builder(std::move(builder)), m_acknowledge(std::move(acknowledge))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = new FeaturePage(title, {}, this);
    m_page->appBar()->addAction(QStringLiteral("refresh"), QStringLiteral("Refresh"), [this] { refresh(); });
    layout->addWidget(m_page);
    m_base = new ScreenBase;
    m_base->setSkeleton(SkeletonLayout::list, 4);
    m_base->setFailureForm(FailureView::Form::plain);
    FailureView *failure = m_base->failureView();
    failure->setRetryText(kTryAgain);
    failure->messageLabel()->setObjectName(QStringLiteral("remotePageFailure"));
    failure->retryButton()->setObjectName(QStringLiteral("remotePageRetry"));
    // "Try again" and Refresh run the same fetch.
    m_base->setLoader([this] { return run(); });
    m_page->setViews({m_base});
    // Needs the loader set above. It runs inside the base constructor, so `fetch` must not rely on
    // members of a derived class.
    refresh();
}

quint64 RemotePage::future() const
{
    return m_base->latestLoad();
}

bool RemotePage::isFetching() const
{
    // With load 3 on screen and load 4 started, this holds until run() stores 4 in m_shown.
    return m_shown != m_base->latestLoad();
}

void RemotePage::refresh()
{
    m_base->reload();
}

QCoro::Task<> RemotePage::run()
{
    QPointer self(this);
    // The copy lives in the coroutine's frame, so the function object outlasts the task it
    // returned even if the page is deleted meanwhile.
    Fetch fetch = m_fetch;
    auto pending = m_base->guard(fetch());
    const LoadAnswer<QJsonObject> answer = co_await std::move(pending);
    // Only the latest fetch is shown; an older one that ends late is dropped.
    if (!self || !answer.current)
        co_return;
    m_document = answer.value;
    m_failure = answer.failure;
    // Set before rebuild() and acknowledge(), since the latter takes its ticket from here.
    m_shown = m_base->latestLoad();
    rebuild();
    Q_EMIT settled();
    acknowledge();
}

void RemotePage::rebuild()
{
    if (m_failure) {
        m_base->showFailure(chatFailureDetails(m_failure));
    } else if (m_document) {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        // The builder may hand this callback to code that outlives the page, hence the guarded
        // pointer.
        QPointer self(this);
        const QList<QWidget *> views = m_builder(*m_document, [self] {
            if (self)
                self->refresh();
        });
        for (QWidget *view : views)
            column->addWidget(view);
        m_base->showContent(content);
    }
}

void RemotePage::acknowledge()
{
    if (!m_document || m_failure || m_shown == 0 || m_acknowledged == m_shown)
        return;
    const quint64 ticket = m_shown;
    afterNextFrame(this, [this, ticket] {
        Navigator *navigator = Navigator::of(this);
        // Everything is tested again because a frame has passed. If two calls queued a callback
        // for ticket 5, the first sets m_acknowledged to 5 and the second returns here.
        if (!m_base->isCurrent(ticket) || m_shown != ticket || m_acknowledged == ticket || !m_document)
            return;
        if (!navigator || !navigator->isTopRoute(this) || !isVisible())
            return;
        // Set before the request starts, so it is sent once per ticket. A failed request is not
        // repeated for the same ticket.
        m_acknowledged = ticket;
        startDetached(m_acknowledge(*m_document), [](std::exception_ptr failure) {
            // The notices stay unread and are acknowledged after the next fetch.
            qCInfo(lcUi) << "acknowledgement failed:" << chatFailureDetails(failure);
        });
    });
}

void RemotePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The navigator is looked up on show, when the page has its place in the widget tree.
    watchNavigator();
    acknowledge();
}

void RemotePage::watchNavigator()
{
    Navigator *navigator = Navigator::of(this);
    // Repeated show events find the same navigator and return, so no second connection is made.
    if (!navigator || navigator == m_navigator)
        return;
    if (m_navigator)
        disconnect(m_navigator, nullptr, this, nullptr);
    m_navigator = navigator;
    connect(navigator, &Navigator::routesChanged, this, [this] { acknowledge(); });
}

} // namespace nestova
