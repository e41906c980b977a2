#include "app/screens/home/activity_navigation.h"

#include "app/screens/provider/provider_dashboard_screen.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/placeholder_page.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

bool hasText(const QJsonObject &route, const char *key)
{
    return route.value(QLatin1String(key)).isString();
}

QCoro::Task<> pushActivityPage(const QWidget *context, QWidget *page, QString name)
{
    Navigator *navigator = context ? Navigator::of(context) : nullptr;
    if (!navigator) {
        delete page;
        co_return;
    }
    auto pushing = navigator->push(page, name);
    co_await std::move(pushing);
}

} // namespace

bool isSocialActivity(const QJsonObject &route)
{
    const QString type = route.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("campus_activity"))
        return route.value(QStringLiteral("kind")).toString() == QLatin1String("poll") && hasText(route, "activityId");
    if (type == QLatin1String("market_alert") || type == QLatin1String("stay_alert"))
        return hasText(route, "listingId");
    if (type == QLatin1String("user_follow"))
        return hasText(route, "userId");
    if (type == QLatin1String("channel_update"))
        return hasText(route, "channelId");
    if (type.startsWith(QLatin1String("social_"))) {
        const QString resource = route.value(QStringLiteral("resource")).toString();
        return (resource == QLatin1String("posts") || resource == QLatin1String("moments") ||
                resource == QLatin1String("spotlights")) &&
               hasText(route, "targetId");
    }
    return false;
}

QCoro::Task<> openSocialActivity(const QWidget *context, std::shared_ptr<SocialApi>, QJsonObject route)
{
    co_await pushActivityPage(context,
                              new PlaceholderPage(QStringLiteral("Activity"),
                                                  QStringLiteral("This activity opens here in a later build.")),
                              QStringLiteral("SocialActivity:") + route.value(QStringLiteral("type")).toString());
}

QCoro::Task<bool> openProviderNotification(const QWidget *context, std::shared_ptr<SocialApi> api, QJsonObject route)
{
    const QString module = route.value(QStringLiteral("module")).toString();
    const QString type = route.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("availability_reminder")) {
        const auto kind = route.value(QStringLiteral("listingType")).toString() == QLatin1String("market")
                              ? ProviderDashboardKind::marketplace
                              : ProviderDashboardKind::stays;
        co_await pushActivityPage(context, new ProviderDashboardScreen(api, kind), QStringLiteral("ProviderDashboardScreen"));
        co_return true;
    }
    QString name;
    if (module == QLatin1String("verify"))
        name = QStringLiteral("Verification");
    else if (module == QLatin1String("studio"))
        name = QStringLiteral("Creator studio");
    else if (type == QLatin1String("booking_reminder") && hasText(route, "orderId"))
        name = QStringLiteral("Booking");
    else if (type == QLatin1String("event_reminder") && hasText(route, "eventId"))
        name = QStringLiteral("Event");
    else
        co_return false;
    co_await pushActivityPage(context,
                              new PlaceholderPage(name, QStringLiteral("This notice opens here in a later build.")),
                              QStringLiteral("ProviderNotification:") + name);
    co_return true;
}

} // namespace nestova
