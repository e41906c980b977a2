#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <optional>

namespace nestova::cache_records {

// Record keys of one user's account store.
inline QString conversationsKey(const QString &uid) { return QStringLiteral("conversations/") + uid; }
inline QString groupsKey(const QString &uid) { return QStringLiteral("groups/") + uid; }
inline QString channelsKey(const QString &uid) { return QStringLiteral("channels/") + uid; }
inline QString messagesPrefix(const QString &uid) { return QStringLiteral("messages/") + uid + QLatin1Char('/'); }
inline QString messagesKey(const QString &uid, const QString &c) { return messagesPrefix(uid) + c; }
// The newest messages of a conversation, written with its whole list (see kNewestMessages).
inline QString newestMessagesKey(const QString &uid, const QString &c)
{
    return QStringLiteral("messages-newest/") + uid + QLatin1Char('/') + c;
}
inline QString historyPrefix(const QString &uid) { return QStringLiteral("channel-history/") + uid + QLatin1Char('/'); }
inline QString historyKey(const QString &uid, const QString &h) { return historyPrefix(uid) + h; }
inline QString attachmentPrefix(const QString &uid) { return QStringLiteral("attachment/") + uid + QLatin1Char('/'); }
inline QString attachmentKey(const QString &uid, const QString &scope, const QString &a)
{
    return attachmentPrefix(uid) + scope + QLatin1Char('/') + a;
}
inline QString previewPrefix(const QString &uid) { return QStringLiteral("shared-preview/") + uid + QLatin1Char('/'); }
inline QString tombstonesKey(const QString &uid) { return QStringLiteral("chat-deleted/") + uid; }
inline QString preferencesKey(const QString &uid) { return QStringLiteral("chat-preferences/") + uid; }

// The tombstone lists of whole chats that were erased, and the id field of a cached entry.
inline const QString kErasedConversations = QStringLiteral("conversations");
inline const QString kErasedChannels = QStringLiteral("channels");
inline const QString kIdField = QStringLiteral("id");

// An "id" (or any id-like value) as text: strings as they are, whole numbers without a
// fraction; the empty text for anything else.
QString idText(const QJsonValue &value);

// Compact JSON text of a list or a map.
QString jsonText(const QJsonArray &list);
QString jsonText(const QJsonObject &map);

// Stored text decoded as a list or a map; FormatException when it is not one. A long list (a
// cached conversation is several MiB) is parsed in parts side by side.
QJsonArray decodeList(const QString &text);
// The UTF-8 text of a JSON array parsed in up to `parts` runs of whole elements on threads side by
// side; nothing when the text is not a readable array.
std::optional<QJsonArray> decodeListInParts(const QByteArray &utf8, int parts);
// The last `count` elements of a stored array text (all of them when it holds no more), parsed
// without the elements before them; `all` tells whether they are the whole array. The tail is
// found by reading the text backwards from its end: only the tail is scanned, converted and
// parsed, whatever the length of the text. What lies before the tail is not read at all, so
// damage there (even an unbalanced bracket) goes unnoticed here and is left to the whole read.
// Nothing when the text does not end an array or the tail is unreadable.
struct ListTail {
    QJsonArray elements;
    bool all = true;
};
std::optional<ListTail> decodeListTailFromEnd(QStringView text, qsizetype count);
QJsonObject decodeObject(const QString &text);

// The texts of a tombstone list (empty when absent).
bool listHolds(const QJsonObject &tombstones, const QString &list, const QString &text);
// The texts of a tombstone list as a set, for filtering many entries.
QSet<QString> listSet(const QJsonObject &tombstones, const QString &list);
// Adds `text` to a tombstone list unless it is there already; true when it was added.
bool addTo(QJsonObject &tombstones, const QString &list, const QString &text);

// The message's reply target: "replyToId", else the "id" of its "replyTo" map; empty when none.
QString replyTarget(const QJsonObject &message);
// A copy of the message whose reply target, when tombstoned in `list` under chat + "/" + target,
// reads {"id": target, "deleted": true}.
QJsonObject markErasedReply(const QJsonObject &message, const QJsonObject &tombstones, const QString &list,
                            const QString &chatId);

} // namespace nestova::cache_records
