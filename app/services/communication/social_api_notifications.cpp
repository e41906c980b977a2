/*
 * Marks notifications as read on the server, one by its id or several in one request, and then
 * tells the listeners of the shared live connection.
 */
#include "app/services/communication/social_api.h"

#include "app/services/communication/social_live.h"
#include "app/utils/url_path.h"

namespace nestova {

QCoro::Task<> SocialApi::readNotification(QString notificationId)
{
    const QString path = idPath(QStringLiteral("/social/notifications"), notificationId, QStringLiteral("/read"));
    co_await call("PUT", path);
    // A PUT that throws skips this, so listeners hear only of marks that went through.
    SocialLive::shared().notifyListeners();
}

QCoro::Task<> SocialApi::readVerificationNotifications(QStringList notificationIds)
{
    QJsonObject body;
    body.insert(QStringLiteral("ids"), QJsonArray::fromStringList(notificationIds));
    RequestOptions options;
    options.withBody(body);
    co_await call("PUT", QStringLiteral("/social/notifications/verification/read"), std::move(options));
    SocialLive::shared().notifyListeners();
}

} // namespace nestova
