#include "app/screens/accommodation/notifications_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/screens/accommodation/applications_screen.h"
#include "app/screens/accommodation/notifications_screen_rows.h"
#include "app/screens/chat/conversation_screen.h"
#include "app/screens/connect/open_spill_box_notification.h"
#include "app/screens/home/activity_navigation.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/campus_api.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/utils/failure_details.h"
#include "app/utils/worker_task.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_bar.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/refresh_indicator.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

QString activityIdText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(wholeNumber<qint64>(value.toDouble()));
    return QString();
}

QLabel *activityCentredLabel(const QString &text, const char *objectName)
{
    auto *label = new QLabel(text);
    label->setObjectName(QLatin1String(objectName));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

ActivityRoutes ActivityRoutes::standard()
{
    ActivityRoutes routes;
    routes.openSocialActivity = &nestova::openSocialActivity;
    routes.openSpillBoxNotification = [](const QWidget *context, std::shared_ptr<CampusApi> api, QJsonObject data) {
        return nestova::openSpillBoxNotification(context, *api, std::move(data));
    };
    routes.openProviderNotification = &nestova::openProviderNotification;
    routes.openStayApplications = &nestova::openStayApplications;
    return routes;
}

NotificationsScreen::NotificationsScreen(std::shared_ptr<SocialApi> api, QWidget *parent)
    : NotificationsScreen(std::move(api), ActivityRoutes::standard(), parent)
{
}

NotificationsScreen::NotificationsScreen(std::shared_ptr<SocialApi> api, ActivityRoutes routes, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_routes(std::move(routes)), m_live(&SocialLive::shared())
{
    if (!m_api) {
        m_api = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());
        m_ownsApi = true;
    }
    const ActivityRoutes standard = ActivityRoutes::standard();
    if (!m_routes.openSocialActivity)
        m_routes.openSocialActivity = standard.openSocialActivity;
    if (!m_routes.openSpillBoxNotification)
        m_routes.openSpillBoxNotification = standard.openSpillBoxNotification;
    if (!m_routes.openProviderNotification)
        m_routes.openProviderNotification = standard.openProviderNotification;
    if (!m_routes.openStayApplications)
        m_routes.openStayApplications = standard.openStayApplications;
    build();
    connect(m_live.data(), &SocialLive::changed, this, &NotificationsScreen::live);
    redraw();
    startDetached(load());
}

NotificationsScreen::~NotificationsScreen()
{
    // Only a client the screen made is closed; a given one stays its owner's.
    if (m_ownsApi)
        m_api->api().close();
    // Thousands of records are freed on a worker, not while the next page opens.
    releaseOnWorker(std::move(m_items));
}

void NotificationsScreen::build()
{
    setObjectName(QStringLiteral("notificationsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_body = new QStackedWidget;
    auto *skeletonPage = new QWidget;
    auto *skeletonColumn = new QVBoxLayout(skeletonPage);
    skeletonColumn->addWidget(new LoadingSkeleton(SkeletonLayout::list, 5));
    skeletonColumn->addStretch(1);
    m_body->addWidget(skeletonPage);

    m_failure = new QWidget;
    auto *failureColumn = new QVBoxLayout(m_failure);
    failureColumn->addStretch(1);
    m_failureText = activityCentredLabel(QString(), "notificationsError");
    failureColumn->addWidget(m_failureText);
    m_retry = new QPushButton(QStringLiteral("Retry"));
    m_retry->setObjectName(QStringLiteral("notificationsRetry"));
    connect(m_retry, &QPushButton::clicked, this, [this] { startDetached(load()); });
    auto *retryRow = new QHBoxLayout;
    retryRow->addStretch(1);
    retryRow->addWidget(m_retry);
    retryRow->addStretch(1);
    failureColumn->addLayout(retryRow);
    failureColumn->addStretch(2);
    m_body->addWidget(m_failure);

    m_listPage = new QStackedWidget;
    m_list = new TimelineView(TimelineView::Order::Forward);
    m_list->setObjectName(QStringLiteral("notificationsList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->addKind(std::make_shared<NotificationRowKind>(this));
    m_source = new NotificationRowSource(this);
    m_list->setSource(m_source);
    auto *refresh = new RefreshIndicator(m_list, [self = QPointer<NotificationsScreen>(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
    refresh->setParent(m_list);
    refresh->setProgressBarShown(false);
    m_listPage->addWidget(m_list);
    m_empty = activityCentredLabel(kEmptyText, "notificationsEmpty");
    m_listPage->addWidget(m_empty);
    m_body->addWidget(m_listPage);

    QWidget *viewport = m_list->viewport();
    viewport->setObjectName(QStringLiteral("notificationsViewport"));
    ThemeFollower::follow(viewport, [viewport](const MaterialTheme &theme) {
        viewport->setStyleSheet(QStringLiteral("QWidget#notificationsViewport { background: %1; }")
                                    .arg(ThemeStyle::css(theme.scaffoldBackground)));
    });

    auto *scaffold = new AppScaffold(m_body, this);
    auto *bar = new AppBar(QStringLiteral("Activity"));
    bar->setCenterTitle(true);
    scaffold->setAppBar(bar);
    outer->addWidget(scaffold);
}

QWidget *NotificationsScreen::shownBody() const
{
    QWidget *page = m_body->currentWidget();
    return page == m_listPage ? m_listPage->currentWidget() : page;
}

void NotificationsScreen::redraw()
{
    if (m_loading) {
        m_body->setCurrentIndex(0);
    } else if (m_errorText) {
        m_failureText->setText(*m_errorText);
        m_body->setCurrentWidget(m_failure);
    } else {
        m_body->setCurrentWidget(m_listPage);
        m_listPage->setCurrentIndex(m_items.isEmpty() ? 1 : 0);
    }
}

QCoro::Task<> NotificationsScreen::load()
{
    QPointer self(this);
    // The newest load wins: one asked for while another runs (a live change) is sent at once,
    // and the older answer, whenever it comes, is dropped.
    const quint64 ticket = m_loads.next();
    ++m_loadsRunning;
    auto api = m_api;
    std::optional<QList<QJsonObject>> items;
    std::exception_ptr failure;
    try {
        items = co_await api->notifications();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    --m_loadsRunning;
    if (!m_loads.isCurrent(ticket))
        co_return;
    if (failure) {
        m_errorText = chatFailureDetails(failure);
    } else {
        m_items = std::move(*items);
        m_errorText.reset();
        m_source->setRows(m_items);
    }
    m_loading = false;
    redraw();
}

void NotificationsScreen::live()
{
    startDetached(load());
}

QCoro::Task<> NotificationsScreen::open(QJsonObject notification)
{
    QPointer self(this);
    auto api = m_api;
    const ActivityRoutes routes = m_routes;
    const QJsonObject data = notification.value(QStringLiteral("data")).toObject();
    const QString type = notification.value(QStringLiteral("type")).toString();
    std::exception_ptr failure;
    try {
        if (data.value(QStringLiteral("module")).toString() == QLatin1String("verify")) {
            // Verification notices are marked read by the verification screens themselves.
            if (!self)
                co_return;
            co_await routes.openProviderNotification(this, api, data);
        } else {
            co_await api->readNotification(activityIdText(notification.value(QStringLiteral("id"))));
            if (!self)
                co_return;
            const QJsonObject route = notificationRoute(QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}});
            const QJsonValue listingId = data.value(QStringLiteral("listingId"));
            if (isSocialActivity(route)) {
                co_await routes.openSocialActivity(this, api, route);
            } else if (type == QLatin1String("spillbox") && data.value(QStringLiteral("channelId")).isString()) {
                co_await routes.openSpillBoxNotification(this, std::make_shared<CampusApi>(api), data);
            } else if (co_await routes.openProviderNotification(this, api, route)) {
            } else if (type == QLatin1String("application") && listingId.isString()) {
                if (self && Navigator::isShown(self))
                    co_await routes.openStayApplications(this, api, listingId.toString());
            } else if (!data.contains(QStringLiteral("conversationId"))) {
                if (listingId.isString() && self && Navigator::isShown(self)) {
                    const QJsonObject user = co_await api->api().currentUser();
                    const QList<QJsonObject> applications = co_await api->applications();
                    const QString userId = activityIdText(user.value(QStringLiteral("id")));
                    bool provider = false;
                    for (const QJsonObject &application : applications)
                        provider = provider || (activityIdText(application.value(QStringLiteral("listingId"))) == listingId.toString() &&
                                                activityIdText(application.value(QStringLiteral("studentId"))) != userId);
                    if (!self)
                        co_return;
                    if (Navigator *navigator = Navigator::of(self)) {
                        auto pushing = navigator->push(new ApplicationsScreen(api, listingId.toString(), provider),
                                                       QStringLiteral("ApplicationsScreen"));
                        co_await std::move(pushing);
                    }
                }
            } else {
                const QJsonObject conversation =
                    co_await api->getConversation(activityIdText(data.value(QStringLiteral("conversationId"))));
                if (!self)
                    co_return;
                if (Navigator *navigator = Navigator::of(self)) {
                    ConversationScreen::Options options;
                    const QJsonValue messageId = data.value(QStringLiteral("messageId"));
                    if (messageId.isString())
                        options.messageId = messageId.toString();
                    auto *page = new ConversationScreen(api, std::make_shared<QJsonObject>(conversation), std::move(options));
                    auto pushing = navigator->push(page, QStringLiteral("ConversationScreen"));
                    co_await std::move(pushing);
                }
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (failure) {
        // The read request, when it went through, has already made the live listeners reload.
        if (Navigator::isShown(self))
            co_await showAppError(self, chatFailureDetails(failure));
        co_return;
    }
    co_await load();
}

} // namespace nestova
