#include "app/services/communication/social_api.h"

#include "app/services/communication/social_live.h"

namespace nestova {

QCoro::Task<> SocialApi::readNotification(QString notificationId)
{
    auto api = m_api;
    const QString path = QStringLiteral("/social/notifications/") + segment(notificationId) + QStringLiteral("/read");
    co_await api->request(QStringLiteral("PUT"), path);
    SocialLive::shared().notifyListeners();
}

QCoro::Task<> SocialApi::readVerificationNotifications(QStringList notificationIds)
{
    auto api = m_api;
    QJsonObject body;
    body.insert(QStringLiteral("ids"), QJsonArray::fromStringList(notificationIds));
    RequestOptions options;
    options.withBody(body);
    co_await api->request(QStringLiteral("PUT"), QStringLiteral("/social/notifications/verification/read"),
                          std::move(options));
    SocialLive::shared().notifyListeners();
}

} // namespace nestova
