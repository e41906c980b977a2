/*
 * Looks up the signed-in user and then hands the page to a comments screen built for that user.
 * The constructor lays out one stack page holding both the placeholder and the Retry button, and
 * starts loadUser(); Retry runs the same coroutine again. Each run takes a ticket from the shared
 * generation counter, so a run that has been overtaken leaves the widgets to the newer one.
 * Success adds the comments screen to the stack and brings it to the front.
 */
#include "app/screens/forum/post_comments_screen.h"

#include <QLoggingCategory>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/screens/forum/wendrix_comments_screen.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/loading_skeleton.h"
#include "engine/app_bar.h"
#include "engine/async/detached.h"

namespace nestova {

namespace {
Q_LOGGING_CATEGORY(lcCommentsPage, "nestova.ui.comments.page")
}

PostCommentsScreen::PostCommentsScreen(std::shared_ptr<SocialApi> api, QString itemId, QString kind, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_itemId(std::move(itemId)), m_kind(std::move(kind))
{
    setObjectName(QStringLiteral("postCommentsScreen"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    m_placeholder = LoadingSkeleton::centred(SkeletonLayout::list, 2);
    m_failed = new QWidget;
    auto *failedColumn = new QVBoxLayout(m_failed);
    m_retry = new QPushButton(QStringLiteral("Retry"));
    m_retry->setProperty("variant", "text");
    failedColumn->addStretch(1);
    failedColumn->addWidget(m_retry, 0, Qt::AlignCenter);
    failedColumn->addStretch(1);
    column->addWidget(m_placeholder, 1);
    column->addWidget(m_failed, 1);
    m_failed->hide();
    auto *scaffold = new AppScaffold(body);
    scaffold->setAppBar(new AppBar(QStringLiteral("Comments")));
    m_frame = scaffold;
    m_stack->addWidget(m_frame);
    connect(m_retry, &QPushButton::clicked, this, [this] { startDetached(loadUser()); });
    startDetached(loadUser());
}

QCoro::Task<> PostCommentsScreen::loadUser()
{
    // The page can be deleted while the request is out, so self is tested before any member is
    // touched after the await.
    QPointer self(this);
    const quint64 ticket = m_generation.next();
    m_waiting = true;
    m_failed->hide();
    m_placeholder->show();
    // This local copy keeps the service alive across the await even if the page and its m_api go
    // first.
    std::shared_ptr<SocialApi> api = m_api;
    QJsonObject user;
    try {
        user = co_await api->api().currentUser();
    } catch (const std::exception &failure) {
        qCDebug(lcCommentsPage) << "signed-in user not loaded:" << failure.what();
        if (!self || !m_generation.isCurrent(ticket))
            co_return;
        m_waiting = false;
        m_placeholder->hide();
        m_failed->show();
        Q_EMIT userSettled();
        co_return;
    }
    if (!self || !m_generation.isCurrent(ticket))
        co_return;
    m_waiting = false;
    // The inner screen is built once; a later successful load only brings the existing one forward
    // and leaves its user as it was.
    if (!m_comments) {
        m_comments = new WendrixCommentsScreen(m_itemId, m_api, user, [](int) {}, m_kind);
        m_stack->addWidget(m_comments);
    }
    m_stack->setCurrentWidget(m_comments);
    Q_EMIT userSettled();
}

} // namespace nestova
