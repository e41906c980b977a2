// SocialApi: the notification list, its unread count and the application notices of a stay.

#include "app/services/communication/social_api.h"

#include "app/utils/url_path.h"

namespace nestova {

QCoro::Task<QList<QJsonObject>> SocialApi::notifications()
{
    return list(QStringLiteral("/social/notifications"), QStringLiteral("notifications"));
}

QCoro::Task<qint64> SocialApi::unreadNotifications()
{
    const QString path = QStringLiteral("/social/notifications/unread");
    const QJsonObject reply = co_await call("GET", path);
    co_return countField(reply, QStringLiteral("count"));
}

QCoro::Task<> SocialApi::readApplicationNotifications(QString listingId)
{
    const QString path = idPath(QStringLiteral("/social/notifications/applications"), listingId, QStringLiteral("/read"));
    co_await call("PUT", path);
}

} // namespace nestova
