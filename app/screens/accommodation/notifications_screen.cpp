/*
 * Shows the user's activity notifications in a refreshable list and opens the page that a chosen
 * notification refers to. One loader fetches the list whole, and load() passes its records to the
 * row source; the first load, live changes, the list's refresh and the end of open() go through
 * that one method. open() marks the notification read, then tries the possible destinations in a
 * fixed order, most of them through replaceable route functions. The coroutines may outlive the
 * widget, so they hold a weak pointer to it and test it after waiting, before touching members.
 */
#include "app/screens/accommodation/notifications_screen.h"

#include <QLabel>
#include <QPushButton>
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
#include "app/utils/paged_loader.h"
#include "app/utils/worker_task.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/list_screen_view.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_bar.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

// Ids come as JSON text or as numbers, and both must compare equal as text: 42 and "42" both give
// "42". Any other value, an absent field included, gives a null string.
QString activityIdText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(wholeNumber<qint64>(value.toDouble()));
    return QString();
}

} // namespace

ActivityRoutes ActivityRoutes::standard()
{
    ActivityRoutes routes;
    routes.openSocialActivity = &nestova::openSocialActivity;
    // The target takes the campus client by reference while the route is handed a shared pointer,
    // so this adapter dereferences it; the pointer must not be null.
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
    // Without a given client the screen makes its own and remembers that, because the destructor
    // closes only such a client.
    if (!m_api) {
        m_api = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());
        m_ownsApi = true;
    }
    const ActivityRoutes standard = ActivityRoutes::standard();
    // Routes are filled in one by one, so a caller may replace a single destination and leave the
    // others empty. open() calls them without testing them.
    if (!m_routes.openSocialActivity)
        m_routes.openSocialActivity = standard.openSocialActivity;
    if (!m_routes.openSpillBoxNotification)
        m_routes.openSpillBoxNotification = standard.openSpillBoxNotification;
    if (!m_routes.openProviderNotification)
        m_routes.openProviderNotification = standard.openProviderNotification;
    if (!m_routes.openStayApplications)
        m_routes.openStayApplications = standard.openStayApplications;
    // Must follow the choice of m_api, which the loader's function copies, and come before the
    // connection and the first load, which both need the loader and the row source.
    build();
    connect(m_live.data(), &SocialLive::changed, this, &NotificationsScreen::live);
    startDetached(load());
}

// The loader is still alive in this body, since child objects are deleted later by the base class
// destructors; that is why its items can still be taken here.
NotificationsScreen::~NotificationsScreen()
{
    // Only a client the screen made is closed; a given one stays its owner's.
    if (m_ownsApi)
        m_api->api().close();
    // Thousands of records are freed on a worker, not while the next page opens.
    releaseOnWorker(m_loader->takeItems());
}

void NotificationsScreen::build()
{
    setObjectName(QStringLiteral("notificationsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // The newest load wins: one asked for while another runs (a live change) is sent at once,
    // and the older answer, whenever it comes, is dropped.
    m_loader = new PagedLoader(
        [api = m_api](QString) -> QCoro::Task<LoadedPage> {
            // Awaited apart from the braces that build the page: with the co_await inside them,
            // GCC 12 corrupted the heap here.
            QList<QJsonObject> items = co_await api->notifications();
            // The list arrives in one piece: the page argument is ignored and the second field
            // stays empty.
            co_return LoadedPage{std::move(items), {}};
        },
        this);

    m_source = new NotificationRowSource(this);
    const ListScreenView view = ListScreenView::build({
        QStringLiteral("notifications"),
        {std::make_shared<NotificationRowKind>(this)},
        m_source,
        0,
        ListRefresh::gestureOnly,
        [self = QPointer<NotificationsScreen>(this)]() -> QCoro::Task<> {
            // The list's callback holds the screen weakly; once the screen is gone a refresh ends
            // without loading.
            if (self)
                co_await self->load();
        },
    });
    m_list = view.list;

    m_base = new ScreenBase;
    m_base->setSkeleton(SkeletonLayout::list, 5);
    // A live change reloads under the list shown; a failure takes the page.
    m_base->setKeepContentWhileReloading(true, false);
    m_base->setEmptyText(kEmptyText);
    m_base->emptyView()->setObjectName(QStringLiteral("notificationsEmpty"));
    FailureView *failure = m_base->failureView();
    failure->setIconShown(false);
    failure->messageLabel()->setObjectName(QStringLiteral("notificationsError"));
    failure->retryButton()->setObjectName(QStringLiteral("notificationsRetry"));
    m_base->setLoader([this] { return load(); });
    m_base->bind(m_loader, view.body, [](std::exception_ptr failure) { return chatFailureDetails(failure); });

    auto *scaffold = new AppScaffold(m_base, this);
    auto *bar = new AppBar(QStringLiteral("Activity"));
    bar->setCenterTitle(true);
    scaffold->setAppBar(bar);
    outer->addWidget(scaffold);
}

const QList<QJsonObject> &NotificationsScreen::items() const
{
    return m_loader->items();
}

// Gives the loader's current failure in the same words as the failure view, or none when there is
// no failure.
std::optional<QString> NotificationsScreen::errorText() const
{
    if (const std::exception_ptr failure = m_loader->failure())
        return chatFailureDetails(failure);
    return std::nullopt;
}

// Tells what the page shows, not whether a request runs: a reload under a visible list is seen by
// isLoadInFlight() instead.
bool NotificationsScreen::isLoading() const
{
    return m_base->state() == ScreenBase::State::loading;
}

bool NotificationsScreen::isLoadInFlight() const
{
    return m_loader->isRunning();
}

QWidget *NotificationsScreen::shownBody() const
{
    return m_base->shownView();
}

QCoro::Task<> NotificationsScreen::load()
{
    QPointer self(this);
    auto pending = m_loader->reload();
    const PagedLoader::Answer answer = co_await std::move(pending);
    // Only the newest load may change the rows. If load A is running when a live change starts
    // load B, A's answer comes back as not current and is dropped here. A failed load leaves the
    // rows as they were.
    if (!self || !answer.current || answer.failure)
        co_return;
    m_source->setRows(m_loader->items());
}

void NotificationsScreen::live()
{
    startDetached(load());
}

QCoro::Task<> NotificationsScreen::open(QJsonObject notification)
{
    QPointer self(this);
    // The client and the routes are copied so that they stay valid across the waits, even if the
    // screen is deleted meanwhile.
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
            // Waited for before anything opens: if the request throws, no destination is tried and
            // the error is shown below.
            co_await api->readNotification(activityIdText(notification.value(QStringLiteral("id"))));
            if (!self)
                co_return;
            const QJsonObject route = notificationRoute(QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}});
            const QJsonValue listingId = data.value(QStringLiteral("listingId"));
            // The order matters, as the first match wins. The provider route is tried by calling
            // it inside its condition, and its true result means it has handled the notification,
            // hence the empty branch. A "spillbox" notice without a text channelId falls through
            // to the later tests.
            if (isSocialActivity(route)) {
                co_await routes.openSocialActivity(this, api, route);
            } else if (type == QLatin1String("spillbox") && data.value(QStringLiteral("channelId")).isString()) {
                co_await routes.openSpillBoxNotification(this, std::make_shared<CampusApi>(api), data);
            } else if (co_await routes.openProviderNotification(this, api, route)) {
            } else if (type == QLatin1String("application") && listingId.isString()) {
                // The user may have left the page during the requests above; nothing is opened
                // over another page then.
                if (self && Navigator::isShown(self))
                    co_await routes.openStayApplications(this, api, listingId.toString());
            } else if (!data.contains(QStringLiteral("conversationId"))) {
                if (listingId.isString() && self && Navigator::isShown(self)) {
                    const QJsonObject user = co_await api->api().currentUser();
                    const QList<QJsonObject> applications = co_await api->applications();
                    const QString userId = activityIdText(user.value(QStringLiteral("id")));
                    bool provider = false;
                    // The provider's view is chosen when someone else has applied to this listing.
                    // For user 7 and listing 12, an application by student 9 gives true, while
                    // only the user's own application, or none at all, gives false.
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
                // The conversation is fetched first, so a failed request opens no page.
                const QJsonObject conversation =
                    co_await api->getConversation(activityIdText(data.value(QStringLiteral("conversationId"))));
                if (!self)
                    co_return;
                if (Navigator *navigator = Navigator::of(self)) {
                    ConversationScreen::Options options;
                    const QJsonValue messageId = data.value(QStringLiteral("messageId"));
                    // Only a text id is passed on; otherwise the conversation opens without a
                    // particular message.
                    if (messageId.isString())
                        options.messageId = messageId.toString();
                    auto *page = new ConversationScreen(api, std::make_shared<QJsonObject>(conversation), std::move(options));
                    auto pushing = navigator->push(page, QStringLiteral("ConversationScreen"));
                    co_await std::move(pushing);
                }
            }
        }
    } catch (...) {
        // Kept for later because C++ does not allow co_await inside a catch handler, and showing
        // the error needs one.
        failure = std::current_exception();
    }
    // A cancellation goes on to the caller instead of being shown as an error, so this comes
    // before the failure is handled.
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (failure) {
        // The read request, when it went through, has already made the live listeners reload.
        if (Navigator::isShown(self))
            co_await showAppError(self, chatFailureDetails(failure));
        co_return;
    }
    // Reached whenever nothing failed, also when no destination matched, so the list takes up the
    // new read state.
    co_await load();
}

} // namespace nestova
