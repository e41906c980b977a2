// SocialApi: conversations, messages, files, reactions, read marks, polls in chats.

#include "app/services/communication/social_api.h"

#include "app/utils/json_text.h"
#include "app/utils/url_path.h"

namespace nestova {

namespace {

const QString kConversations = QStringLiteral("/social/conversations");
const QString kConversationKey = QStringLiteral("conversation");
const QString kMessageKey = QStringLiteral("message");

QString messagePath(const QString &conversationId, const QString &messageId, const QString &suffix = QString())
{
    return idPath(kConversations, conversationId, QStringLiteral("/messages/") + pathSegment(messageId) + suffix);
}

// A page older than `before`, or the newest page: then the request carries no query at all.
RequestOptions pageOptions(const std::optional<QString> &before)
{
    RequestOptions options;
    if (before)
        options.withQuery({{QStringLiteral("before"), *before}});
    return options;
}

QJsonObject messageBody(const QString &body, const QString &clientId)
{
    return QJsonObject{{QStringLiteral("body"), body}, {QStringLiteral("clientId"), clientId}};
}

} // namespace

QCoro::Task<QList<QJsonObject>> SocialApi::conversations()
{
    return list(kConversations, QStringLiteral("conversations"));
}

QCoro::Task<QJsonObject> SocialApi::start(QString recipientId)
{
    const QJsonObject body{{QStringLiteral("recipientId"), recipientId}};
    const QJsonObject reply = co_await call("POST", kConversations, RequestOptions().withBody(body));
    co_return objectField(reply, kConversationKey);
}

QCoro::Task<QJsonObject> SocialApi::getConversation(QString conversationId)
{
    const QString path = idPath(kConversations, conversationId);
    const QJsonObject reply = co_await call("GET", path);
    co_return objectField(reply, kConversationKey);
}

QCoro::Task<QJsonObject> SocialApi::messages(QString conversationId, std::optional<QString> before)
{
    const QString path = idPath(kConversations, conversationId, QStringLiteral("/messages"));
    co_return co_await call("GET", path, pageOptions(before));
}

QCoro::Task<QJsonObject> SocialApi::send(QString conversationId, QString body, QString clientId)
{
    const QString path = idPath(kConversations, conversationId, QStringLiteral("/messages"));
    const QJsonObject json = messageBody(body, clientId);
    const QJsonObject reply = co_await call("POST", path, RequestOptions().withBody(json));
    co_return objectField(reply, kMessageKey);
}

QCoro::Task<QJsonObject> SocialApi::sendFile(QString conversationId, QString body, QString clientId,
                                             QString attachmentId)
{
    const QString path = idPath(kConversations, conversationId, QStringLiteral("/messages"));
    QJsonObject json = messageBody(body, clientId);
    json.insert(QStringLiteral("attachmentId"), attachmentId);
    const QJsonObject reply = co_await call("POST", path, RequestOptions().withBody(json));
    co_return objectField(reply, kMessageKey);
}

QCoro::Task<QJsonObject> SocialApi::sendReply(QString conversationId, QString body, QString clientId,
                                              QString replyToId, std::optional<QString> attachmentId)
{
    const QString path = idPath(kConversations, conversationId, QStringLiteral("/messages"));
    QJsonObject json = messageBody(body, clientId);
    json.insert(QStringLiteral("replyToId"), replyToId);
    if (attachmentId)
        json.insert(QStringLiteral("attachmentId"), *attachmentId);
    const QJsonObject reply = co_await call("POST", path, RequestOptions().withBody(json));
    co_return objectField(reply, kMessageKey);
}

QCoro::Task<QJsonObject> SocialApi::uploadFile(QString conversationId, QString fileName, QByteArray bytes)
{
    const QString path = idPath(kConversations, conversationId, QStringLiteral("/files"));
    const QJsonObject body{{QStringLiteral("name"), fileName}, {QStringLiteral("data"), toBase64(bytes)}};
    const QJsonObject reply = co_await call("POST", path, RequestOptions().withBody(body));
    co_return objectField(reply, QStringLiteral("attachment"));
}

QCoro::Task<QJsonObject> SocialApi::downloadFile(QString conversationId, QString attachmentId)
{
    const QString path =
        idPath(kConversations, conversationId, QStringLiteral("/files/") + pathSegment(attachmentId));
    co_return co_await call("GET", path);
}

QCoro::Task<> SocialApi::editMessage(QString conversationId, QString messageId, QString body)
{
    const QString path = messagePath(conversationId, messageId);
    const QJsonObject json{{QStringLiteral("body"), body}};
    co_await call("PATCH", path, RequestOptions().withBody(json));
}

QCoro::Task<> SocialApi::deleteMessage(QString conversationId, QString messageId)
{
    const QString path = messagePath(conversationId, messageId);
    co_await call("DELETE", path);
}

QCoro::Task<> SocialApi::react(QString conversationId, QString messageId, std::optional<QString> emoji)
{
    const QString path = messagePath(conversationId, messageId, QStringLiteral("/reaction"));
    // A null emoji is how the server is told to remove the reaction.
    const QJsonObject body{{QStringLiteral("emoji"), emoji ? QJsonValue(*emoji) : QJsonValue(QJsonValue::Null)}};
    co_await call("PUT", path, RequestOptions().withBody(body));
}

QCoro::Task<> SocialApi::read(QString conversationId, QString messageId)
{
    const QString path = idPath(kConversations, conversationId, QStringLiteral("/read"));
    const QJsonObject body{{QStringLiteral("messageId"), messageId}};
    co_await call("PUT", path, RequestOptions().withBody(body));
}

QCoro::Task<QJsonObject> SocialApi::sharedContent(QString conversationId, std::optional<QString> before)
{
    const QString path = idPath(kConversations, conversationId, QStringLiteral("/shared"));
    co_return co_await call("GET", path, pageOptions(before));
}

QCoro::Task<QJsonObject> SocialApi::sharedLinks(QString conversationId, std::optional<QString> before)
{
    const QString path = idPath(kConversations, conversationId, QStringLiteral("/links"));
    co_return co_await call("GET", path, pageOptions(before));
}

QCoro::Task<QJsonObject> SocialApi::contactProfile(QString conversationId)
{
    const QString path = idPath(kConversations, conversationId, QStringLiteral("/profile"));
    const QJsonObject reply = co_await call("GET", path);
    co_return objectField(reply, QStringLiteral("profile"));
}

QCoro::Task<QJsonObject> SocialApi::chatPoll(QString pollId, std::optional<QList<int>> choices)
{
    const QString path = idPath(QStringLiteral("/social/polls"), pollId);
    if (!choices)
        co_return co_await call("GET", path);
    // Positions go as JSON numbers, in the order given.
    QJsonArray positions;
    for (const int position : *choices)
        positions.append(position);
    const QJsonObject body{{QStringLiteral("choices"), positions}};
    const QString votePath = path + QStringLiteral("/vote");
    co_return co_await call("PUT", votePath, RequestOptions().withBody(body));
}

QCoro::Task<> SocialApi::publishGroupPoll(QString groupId, QJsonObject poll, QString clientId)
{
    const QString path = idPath(QStringLiteral("/social/groups"), groupId, QStringLiteral("/polls"));
    const QJsonObject body{{QStringLiteral("clientId"), clientId}, {QStringLiteral("poll"), poll}};
    co_await call("POST", path, RequestOptions().withBody(body));
}

} // namespace nestova
