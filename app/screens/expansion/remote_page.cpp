#include "app/screens/expansion/remote_page.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/screens/expansion/feature_page.h"
#include "app/utils/failure_details.h"
#include "app/widgets/loading_skeleton.h"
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
    refresh();
}

void RemotePage::refresh()
{
    const quint64 ticket = m_generation.next();
    m_fetching = true;
    if (m_shown == 0)
        rebuild();
    startDetached(run(ticket));
}

QCoro::Task<> RemotePage::run(quint64 ticket)
{
    QPointer self(this);
    Fetch fetch = m_fetch;
    std::optional<QJsonObject> document;
    std::exception_ptr failure;
    try {
        document = co_await fetch();
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the latest fetch is shown; an older one that ends late is dropped.
    if (!self || !m_generation.isCurrent(ticket))
        co_return;
    m_fetching = false;
    m_document = document;
    m_failure = failure;
    m_shown = ticket;
    rebuild();
    Q_EMIT settled();
    acknowledge();
}

void RemotePage::rebuild()
{
    QList<QWidget *> views;
    if (m_shown == 0) {
        views.append(new LoadingSkeleton(SkeletonLayout::list, 4));
    } else if (m_failure) {
        auto *text = new QLabel(chatFailureDetails(m_failure));
        text->setObjectName(QStringLiteral("remotePageFailure"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        views.append(text);
        auto *retry = new QPushButton(kTryAgain);
        retry->setObjectName(QStringLiteral("remotePageRetry"));
        retry->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(retry, &QPushButton::clicked, this, [this] { refresh(); });
        views.append(retry);
    } else if (m_document) {
        QPointer self(this);
        views = m_builder(*m_document, [self] {
            if (self)
                self->refresh();
        });
    }
    m_page->setViews(views);
}

void RemotePage::acknowledge()
{
    if (!m_document || m_failure || m_shown == 0 || m_acknowledged == m_shown)
        return;
    const quint64 ticket = m_shown;
    afterNextFrame(this, [this, ticket] {
        Navigator *navigator = Navigator::of(this);
        if (!m_generation.isCurrent(ticket) || m_shown != ticket || m_acknowledged == ticket || !m_document)
            return;
        if (!navigator || !navigator->isTopRoute(this) || !isVisible())
            return;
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
    watchNavigator();
    acknowledge();
}

void RemotePage::watchNavigator()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || navigator == m_navigator)
        return;
    if (m_navigator)
        disconnect(m_navigator, nullptr, this, nullptr);
    m_navigator = navigator;
    connect(navigator, &Navigator::routesChanged, this, [this] { acknowledge(); });
}

} // namespace nestova
