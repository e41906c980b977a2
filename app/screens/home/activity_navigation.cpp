#include "app/screens/home/activity_navigation.h"

#include <QPointer>

#include "app/screens/accommodation/stay_detail_page.h"
#include "app/screens/connect/campus_activity_detail_screen.h"
#include "app/screens/connect/campus_channel_screen.h"
#include "app/screens/connect/campus_event_screen.h"
#include "app/screens/connect/open_spill_box_notification.h"
#include "app/screens/expansion/creator_studio_screen.h"
#include "app/screens/expansion/verification_screen.h"
#include "app/screens/forum/full_screen_reels_view.h"
#include "app/screens/forum/post_comments_screen.h"
#include "app/screens/marketplace/market_detail_screen.h"
#include "app/screens/marketplace/market_order_screen.h"
#include "app/screens/moments/moments_viewer_screen.h"
#include "app/screens/provider/provider_dashboard_screen.h"
#include "app/screens/spotlights/spotlight_viewer_screen.h"
#include "app/screens/user/public_user_profile_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/campus_activity_api.h"
#include "app/services/business/campus_api.h"
#include "app/services/business/market_order_api.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/communication/social_api.h"
#include "app/utils/campus_institution.h"
#include "app/utils/failures.h"
#include "app/utils/url_path.h"
#include "engine/navigator.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

bool routeHasText(const QJsonObject &route, const char *key)
{
    return route.value(QLatin1String(key)).isString();
}

QString routeText(const QJsonObject &route, const char *key)
{
    return route.value(QLatin1String(key)).toString();
}

bool routeViewShown(const QPointer<const QWidget> &view)
{
    return view && Navigator::isShown(view);
}

// Pushes `page` over `view` and waits until it closes; drops the page when the view is gone.
QCoro::Task<> pushActivityPage(QPointer<const QWidget> view, QWidget *page, QString name)
{
    Navigator *navigator = routeViewShown(view) ? Navigator::of(view) : nullptr;
    if (!navigator) {
        delete page;
        co_return;
    }
    auto pushing = navigator->push(page, name);
    co_await std::move(pushing);
}

[[noreturn]] void failRoute(const QString &message)
{
    throw NestovaException(QStringLiteral("Exception"), message);
}

QString routeUserId(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(wholeNumber<qint64>(value.toDouble()));
    return QString();
}

QCoro::Task<> openSocialLike(QPointer<const QWidget> view, std::shared_ptr<SocialApi> api, QString resource,
                             QString targetId)
{
    if (resource == QLatin1String("spotlights")) {
        auto askingUser = api->api().currentUser();
        const QJsonObject user = co_await std::move(askingUser);
        if (!routeViewShown(view))
            co_return;
        auto askingSpotlight = api->spotlight(targetId);
        const QJsonObject spotlight = co_await std::move(askingSpotlight);
        if (!routeViewShown(view))
            co_return;
        const QString owner = routeUserId(spotlight.value(QStringLiteral("userId")));
        const bool own = !owner.isEmpty() && owner == routeUserId(user.value(QStringLiteral("id")));
        auto pushing = pushActivityPage(view, new SpotlightViewerScreen(api, targetId, own),
                                        QStringLiteral("SpotlightViewerScreen"));
        co_await std::move(pushing);
        co_return;
    }
    if (resource == QLatin1String("moments")) {
        auto askingUser = api->api().currentUser();
        const QJsonObject user = co_await std::move(askingUser);
        if (!routeViewShown(view))
            co_return;
        const QString path = idPath(QStringLiteral("/social/moments"), targetId);
        auto askingMoment = api->api().request(QStringLiteral("GET"), path);
        const QJsonObject reply = co_await std::move(askingMoment);
        if (!routeViewShown(view))
            co_return;
        const QJsonValue moment = reply.value(QStringLiteral("moment"));
        if (!moment.isObject())
            failRoute(kMomentExpiredText);
        const QList<MomentRef> moments{std::make_shared<QJsonObject>(moment.toObject())};
        auto pushing = pushActivityPage(view, new MomentsViewerScreen(user, moments, 0), QStringLiteral("MomentsViewerScreen"));
        co_await std::move(pushing);
        co_return;
    }
    auto askingPost = api->post(targetId);
    const std::optional<QJsonObject> post = co_await std::move(askingPost);
    if (!routeViewShown(view))
        co_return;
    if (!post)
        failRoute(kPostUnavailableText);
    const QList<PostRef> posts{PostRecord::make(*post)};
    auto pushing = pushActivityPage(view, new FullScreenReelsView(api, posts, 0), QStringLiteral("FullScreenReelsView"));
    co_await std::move(pushing);
}

} // namespace

bool isSocialActivity(const QJsonObject &route)
{
    const QString type = routeText(route, "type");
    if (type == QLatin1String("campus_activity"))
        return routeText(route, "kind") == QLatin1String("poll") && routeHasText(route, "activityId");
    if (type == QLatin1String("market_alert") || type == QLatin1String("stay_alert"))
        return routeHasText(route, "listingId");
    if (type == QLatin1String("user_follow"))
        return routeHasText(route, "userId");
    if (type == QLatin1String("channel_update"))
        return routeHasText(route, "channelId");
    if (type.startsWith(QLatin1String("social_"))) {
        const QString resource = routeText(route, "resource");
        return (resource == QLatin1String("posts") || resource == QLatin1String("moments") ||
                resource == QLatin1String("spotlights")) &&
               routeHasText(route, "targetId");
    }
    return false;
}

QCoro::Task<> openSocialActivity(const QWidget *context, std::shared_ptr<SocialApi> api, QJsonObject route)
{
    QPointer<const QWidget> view(context);
    const QString type = routeText(route, "type");
    QWidget *page = nullptr;
    QString name;
    if (type == QLatin1String("campus_activity")) {
        if (routeText(route, "kind") != QLatin1String("poll") || !routeHasText(route, "activityId"))
            co_return;
        page = new CampusActivityDetailScreen(std::make_shared<CampusActivityApi>(api), routeText(route, "activityId"));
        name = QStringLiteral("CampusActivityDetailScreen");
    } else if (type == QLatin1String("market_alert")) {
        auto market = std::make_shared<MarketplaceApi>(api->sharedApi());
        const QString listingId = routeText(route, "listingId");
        auto loading = market->detail(listingId);
        MarketItem item = co_await std::move(loading);
        if (!routeViewShown(view))
            co_return;
        page = new MarketDetailScreen(market, std::move(item));
        name = QStringLiteral("MarketDetailScreen");
    } else if (type == QLatin1String("user_follow")) {
        page = new PublicUserProfileScreen(api, routeText(route, "userId"));
        name = QStringLiteral("PublicUserProfileScreen");
    } else if (type == QLatin1String("stay_alert")) {
        const std::shared_ptr<AccommodationApi> stays = api->sharedApi();
        const QString listingId = routeText(route, "listingId");
        auto loadingStay = stays->detail(listingId);
        StayListing listing = co_await std::move(loadingStay);
        if (!routeViewShown(view))
            co_return;
        auto loadingProfile = stays->profile();
        StayProfile profile = co_await std::move(loadingProfile);
        if (!routeViewShown(view))
            co_return;
        auto loadingInstitutions = CampusInstitution::load();
        QList<CampusInstitution> institutions = co_await std::move(loadingInstitutions);
        if (!routeViewShown(view))
            co_return;
        page = new StayDetailPage(stays, std::move(listing), std::move(profile), std::move(institutions), false);
        name = QStringLiteral("StayDetailPage");
    } else if (type == QLatin1String("channel_update")) {
        CampusApi campus(api);
        const QString channelId = routeText(route, "channelId");
        auto loading = campus.channelDetails(channelId);
        const QJsonObject channel = co_await std::move(loading);
        if (!routeViewShown(view))
            co_return;
        const bool admin = channel.value(QStringLiteral("isAdmin")).toBool(false);
        std::optional<QString> updateId;
        if (routeHasText(route, "updateId"))
            updateId = routeText(route, "updateId");
        page = new CampusChannelScreen(campus, channel, admin, nullptr, updateId);
        name = QStringLiteral("CampusChannelScreen");
    } else if (type.startsWith(QLatin1String("social_"))) {
        const QString resource = routeText(route, "resource");
        const QString targetId = routeText(route, "targetId");
        if (type == QLatin1String("social_like")) {
            auto opening = openSocialLike(view, api, resource, targetId);
            co_await std::move(opening);
            co_return;
        }
        page = new PostCommentsScreen(api, targetId, resource);
        name = QStringLiteral("PostCommentsScreen");
    }
    if (!page)
        co_return;
    auto pushing = pushActivityPage(view, page, name);
    co_await std::move(pushing);
}

QCoro::Task<bool> openProviderNotification(const QWidget *context, std::shared_ptr<SocialApi> api, QJsonObject route)
{
    QPointer<const QWidget> view(context);
    QWidget *page = nullptr;
    QString name;
    if (routeHasText(route, "module") && routeViewShown(view)) {
        const QString module = routeText(route, "module");
        if (module == QLatin1String("verify") && routeHasText(route, "id")) {
            page = new VerificationDetail(api->sharedApi(), routeText(route, "id"));
            name = QStringLiteral("VerificationDetail");
        } else if (module == QLatin1String("verify")) {
            page = new VerificationScreen(api->sharedApi());
            name = QStringLiteral("VerificationScreen");
        } else if (module == QLatin1String("studio")) {
            page = new CreatorStudioScreen;
            name = QStringLiteral("CreatorStudioScreen");
        }
    }
    const QString type = routeText(route, "type");
    if (page) {
        // A verification or studio notice.
    } else if (type == QLatin1String("booking_reminder") && routeHasText(route, "orderId")) {
        page = new MarketOrderScreen(std::make_shared<MarketOrderApi>(api->sharedApi()), routeText(route, "orderId"));
        name = QStringLiteral("MarketOrderScreen");
    } else if (type == QLatin1String("availability_reminder")) {
        const auto kind = routeText(route, "listingType") == QLatin1String("market") ? ProviderDashboardKind::marketplace
                                                                                 : ProviderDashboardKind::stays;
        page = new ProviderDashboardScreen(api, kind);
        name = QStringLiteral("ProviderDashboardScreen");
    } else if (type == QLatin1String("event_reminder") && routeHasText(route, "eventId")) {
        CampusApi campus(api);
        const QString eventId = routeText(route, "eventId");
        auto loadingEvent = campus.eventDetails(eventId);
        const QJsonObject event = co_await std::move(loadingEvent);
        if (!routeViewShown(view))
            co_return true;
        auto loadingUser = campus.currentUserId();
        const QString userId = co_await std::move(loadingUser);
        if (!routeViewShown(view))
            co_return true;
        const QString ownerId = routeUserId(event.value(QStringLiteral("ownerId")));
        page = new CampusEventScreen(campus, event, !ownerId.isEmpty() && ownerId == userId);
        name = QStringLiteral("CampusEventScreen");
    } else {
        co_return false;
    }
    auto pushing = pushActivityPage(view, page, name);
    co_await std::move(pushing);
    co_return true;
}

QJsonObject notificationRoute(const QJsonObject &notification)
{
    const QJsonValue data = notification.value(QStringLiteral("data"));
    if (!data.isObject())
        return notification;
    QJsonObject route{{QStringLiteral("type"), notification.value(QStringLiteral("type"))}};
    const QJsonObject keys = data.toObject();
    for (auto it = keys.begin(); it != keys.end(); ++it)
        route.insert(it.key(), it.value());
    return route;
}

QCoro::Task<> openNotificationRoute(const QWidget *context, std::shared_ptr<SocialApi> api, QJsonObject notification)
{
    const QJsonObject route = notificationRoute(notification);
    if (routeText(route, "type") == QLatin1String("spillbox") && routeHasText(route, "channelId")) {
        auto opening = openSpillBoxNotification(context, CampusApi(api), route);
        co_await std::move(opening);
    } else if (isSocialActivity(route)) {
        auto opening = openSocialActivity(context, api, route);
        co_await std::move(opening);
    } else {
        auto opening = openProviderNotification(context, api, route);
        co_await std::move(opening);
    }
}

} // namespace nestova
