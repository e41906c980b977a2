#include "app/services/business/wendrix_comment_api.h"

#include <cmath>

#include "app/utils/json_text.h"

// A comment's record, read from a server item; apart from the client so that it can be checked
// on its own (it runs over whatever the server sends).

namespace nestova {

namespace {

QJsonValue commentValueOrNull(const QJsonObject &item, const QString &key)
{
    const QJsonValue value = item.value(key);
    return value.isUndefined() ? QJsonValue(QJsonValue::Null) : value;
}

QJsonValue commentCountOrZero(const QJsonObject &item, const QString &key)
{
    const QJsonValue value = item.value(key);
    return value.isUndefined() || value.isNull() ? QJsonValue(0) : value;
}

} // namespace

QString WendrixCommentApi::textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.0e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Array:
    case QJsonValue::Object:
        return compactJsonText(value);
    default:
        return QStringLiteral("null");
    }
}

QJsonObject WendrixCommentApi::record(const QJsonObject &item)
{
    const QString userId = textOf(item.value(QStringLiteral("userId")));
    const QJsonValue liked = item.value(QStringLiteral("liked"));
    const bool likedNow = liked.isBool() && liked.toBool();

    QJsonObject record = item;
    const QJsonValue body = commentValueOrNull(item, QStringLiteral("body"));
    const QJsonValue image = commentValueOrNull(item, QStringLiteral("imageUrl"));
    record.insert(QStringLiteral("user_id"), userId);
    record.insert(QStringLiteral("content"), body);
    record.insert(QStringLiteral("comment"), body);
    record.insert(QStringLiteral("comment_id"), commentValueOrNull(item, QStringLiteral("parentId")));
    record.insert(QStringLiteral("reply_to"), commentValueOrNull(item, QStringLiteral("replyToId")));
    record.insert(QStringLiteral("created_at"), commentValueOrNull(item, QStringLiteral("createdAt")));
    record.insert(QStringLiteral("full_name"), commentValueOrNull(item, QStringLiteral("displayName")));
    record.insert(QStringLiteral("image_url"), image);
    record.insert(QStringLiteral("has_image"), !image.isNull());
    record.insert(QStringLiteral("likes_count"), commentCountOrZero(item, QStringLiteral("likeCount")));
    record.insert(QStringLiteral("replies_count"), commentCountOrZero(item, QStringLiteral("replyCount")));
    record.insert(QStringLiteral("user_liked"), likedNow ? QJsonValue(1) : QJsonValue(QJsonValue::Null));
    return record;
}

} // namespace nestova
