// SocialApi: the notification list, its unread count and the application notices of a stay;
// the plain "count" replies.

#include "app/services/communication/social_api.h"

#include "app/utils/url_path.h"

namespace nestova {

QCoro::Task<qint64> SocialApi::countAt(QString path)
{
    const QJsonObject reply = co_await call("GET", path);
    co_return countField(reply, QStringLiteral("count"));
}

QCoro::Task<QList<QJsonObject>> SocialApi::notifications()
{
    return list(QStringLiteral("/social/notifications"), QStringLiteral("notifications"));
}

QCoro::Task<qint64> SocialApi::unreadNotifications()
{
    return countAt(QStringLiteral("/social/notifications/unread"));
}

QCoro::Task<> SocialApi::readApplicationNotifications(QString listingId)
{
    const QString path = idPath(QStringLiteral("/social/notifications/applications"), listingId, QStringLiteral("/read"));
    co_await call("PUT", path);
}

} // namespace nestova
