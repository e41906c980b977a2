#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/services/business/accommodation_api.h"

namespace nestova {

// The client of the social endpoints: conversations, messages, files, notifications, polls,
// users, posts, music, spotlights, ratings and stay applications. Every call goes through one
// AccommodationApi, so it inherits its token refresh, time-outs and failure texts. No state of
// its own: build one when needed.
//
// Conventions: ids are inserted into paths as one percent-encoded segment; an operation that
// returns a field of the reply fails with a TypeException when the field is missing or of
// another type; counts are read as numbers and truncated to integers.
class SocialApi {
public:
    explicit SocialApi(std::shared_ptr<AccommodationApi> api = nullptr);
    virtual ~SocialApi();

    AccommodationApi &api() const { return *m_api; }
    const std::shared_ptr<AccommodationApi> &sharedApi() const { return m_api; }

    // GET `path` with `query`; the reply's `key` as a list of objects.
    QCoro::Task<QList<QJsonObject>> list(QString path, QString key, std::optional<QueryParams> query = std::nullopt);

    // Tells the server that the message reached this client.
    QCoro::Task<> delivered(QString conversationId, QString messageId);

    // Unread counts: all conversations, and the scopes the unread counters show.
    QCoro::Task<qint64> unreadCount();
    QCoro::Task<qint64> connectUnreadCount();
    QCoro::Task<qint64> groupUnreadCount();
    QCoro::Task<qint64> channelUnreadCount();

    // The verification notices of the user.
    QCoro::Task<QList<QJsonObject>> verificationNotifications();

    // Mark notifications read, then tell the listeners of the live connection so that counters
    // and lists reload.
    QCoro::Task<> readNotification(QString notificationId);
    QCoro::Task<> readVerificationNotifications(QStringList notificationIds);

protected:
    // Helpers of the operations.
    static QString segment(const QString &id);
    static QJsonObject objectField(const QJsonObject &reply, const QString &key);
    static QList<QJsonObject> objectListField(const QJsonObject &reply, const QString &key);
    static QJsonArray arrayField(const QJsonObject &reply, const QString &key);
    static QString textField(const QJsonObject &reply, const QString &key);
    static qint64 countField(const QJsonObject &reply, const QString &key);
    static bool boolField(const QJsonObject &reply, const QString &key);

private:
    QCoro::Task<qint64> scopedUnreadCount(QString scope);

    std::shared_ptr<AccommodationApi> m_api;
};

// The handler of push messages that arrive while the client runs in the background: marks a
// chat message or application message delivered.
QCoro::Task<> campusPushBackground(QMap<QString, QString> data);

} // namespace nestova
