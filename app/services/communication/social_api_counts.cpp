#include "app/services/communication/social_api.h"

namespace nestova {

namespace {

const QString kUnreadCountPath = QStringLiteral("/social/conversations/unread-count");

} // namespace

QCoro::Task<qint64> SocialApi::unreadCount()
{
    const QJsonObject reply = co_await call("GET", kUnreadCountPath);
    co_return countField(reply, QStringLiteral("unreadCount"));
}

QCoro::Task<qint64> SocialApi::scopedUnreadCount(QString scope)
{
    RequestOptions options;
    options.withQuery({{QStringLiteral("scope"), scope}});
    const QJsonObject reply = co_await call("GET", kUnreadCountPath, std::move(options));
    co_return countField(reply, QStringLiteral("unreadCount"));
}

QCoro::Task<qint64> SocialApi::connectUnreadCount()
{
    return scopedUnreadCount(QStringLiteral("connect"));
}

QCoro::Task<qint64> SocialApi::groupUnreadCount()
{
    return scopedUnreadCount(QStringLiteral("groups"));
}

QCoro::Task<qint64> SocialApi::channelUnreadCount()
{
    return scopedUnreadCount(QStringLiteral("channels"));
}

QCoro::Task<QList<QJsonObject>> SocialApi::verificationNotifications()
{
    return list(QStringLiteral("/social/notifications/verification"), QStringLiteral("notifications"));
}

} // namespace nestova
