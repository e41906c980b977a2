/*
 * Turns the channel, SpillBox and event operations into a path, a method and, where needed, a
 * query or JSON body, and sends them through the shared REST client. The helpers at the top build
 * those parts, CampusApi::call hands them to the client, and the operation awaits the reply,
 * passing it on whole, unwrapping one key or dropping it. Arguments are taken by value, so they
 * live in the coroutine's frame across the wait. ChannelAttachmentApi puts a CampusApi behind the
 * SocialApi interface for downloads, and channelFileUploadBody builds an upload's text without
 * sending it.
 */
#include "app/services/business/campus_api.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "app/utils/json_fields.h"
#include "app/utils/url_path.h"

namespace nestova {

namespace {

const QString kChannels = QStringLiteral("/social/channels");
const QString kEvents = QStringLiteral("/social/events");
const QString kTrue = QStringLiteral("true");

// idPath is given the channel id raw but takes the rest as a finished suffix, so the second id
// must go through pathSegment here. Channel "c1" and update "a/b" give
// /social/channels/c1/updates/a%2Fb; without the encoding the slash would split the id into two
// segments.
QString updatePath(const QString &channelId, const QString &updateId, const QString &suffix = QString())
{
    return idPath(kChannels, channelId, QStringLiteral("/updates/") + pathSegment(updateId) + suffix);
}

QString filePath(const QString &channelId, const QString &fileId)
{
    return idPath(kChannels, channelId, QStringLiteral("/files/") + pathSegment(fileId));
}

QString promptPath(const QString &channelId, const QString &promptId, const QString &suffix = QString())
{
    return idPath(kChannels, channelId, QStringLiteral("/spillbox/prompts/") + pathSegment(promptId) + suffix);
}

// Tests whether a value is present, not whether it has text: an empty string that was given is
// still sent, as a key with an empty value.
void addIfGiven(QueryParams &query, const char *key, const std::optional<QString> &value)
{
    if (value)
        query.append({QString::fromLatin1(key), *value});
}

void addIfSet(QueryParams &query, const char *key, bool flag)
{
    if (flag)
        query.append({QString::fromLatin1(key), kTrue});
}

// No query at all when nothing is given, so the request carries no "?".
RequestOptions campusQuery(QueryParams query)
{
    RequestOptions options;
    if (!query.isEmpty())
        options.withQuery(std::move(query));
    return options;
}

RequestOptions campusBody(QJsonObject body)
{
    return RequestOptions().withBody(std::move(body));
}

// The target of a save: the collection for a new record, the record itself for a change.
QString savePath(const QString &collection, const std::optional<QString> &id)
{
    // An id that is present but empty still counts as an id and goes to idPath, which rejects it,
    // so a faulty change cannot turn into the creation of a new record.
    return id ? idPath(collection, *id) : collection;
}

} // namespace

// A null pointer is replaced by a new SocialApi, so social(), api() and call() can dereference
// m_social without a check.
CampusApi::CampusApi(std::shared_ptr<SocialApi> social)
    : m_social(social ? std::move(social) : std::make_shared<SocialApi>())
{
}

// Not a coroutine itself: it returns the client's own task, so m_social is read before the caller
// can wait. The method has to be Latin-1 text.
QCoro::Task<QJsonObject> CampusApi::call(const char *method, QString path, RequestOptions options) const
{
    return m_social->api().request(QString::fromLatin1(method), std::move(path), std::move(options));
}

// ---- Channels ----

QCoro::Task<QJsonObject> CampusApi::channels(std::optional<QString> before, bool following, bool mine,
                                             std::optional<QString> category)
{
    QueryParams query;
    addIfGiven(query, "before", before);
    addIfSet(query, "following", following);
    addIfSet(query, "mine", mine);
    addIfGiven(query, "category", category);
    auto sending = call("GET", kChannels, campusQuery(std::move(query)));
    co_return co_await std::move(sending);
}

QCoro::Task<QJsonObject> CampusApi::channelDetails(QString channelId)
{
    const QString path = idPath(kChannels, channelId);
    auto sending = call("GET", path);
    const QJsonObject reply = co_await std::move(sending);
    co_return requiredObject(reply, QStringLiteral("channel"));
}

QCoro::Task<> CampusApi::saveChannel(QJsonObject body, std::optional<QString> channelId)
{
    const QString path = savePath(kChannels, channelId);
    // The same optional picks both path and method, so they cannot disagree: no id gives POST to
    // /social/channels, the id "c1" gives PATCH to /social/channels/c1.
    auto sending = call(channelId ? "PATCH" : "POST", path, campusBody(std::move(body)));
    co_await std::move(sending);
}

QCoro::Task<> CampusApi::deleteChannel(QString channelId)
{
    const QString path = idPath(kChannels, channelId);
    auto sending = call("DELETE", path);
    // The reply is awaited though its content is dropped, because a failed request reaches the
    // caller only through this wait.
    co_await std::move(sending);
}

QCoro::Task<> CampusApi::follow(QString channelId, bool following)
{
    const QString path = idPath(kChannels, channelId, QStringLiteral("/follow"));
    // Sends the state wanted rather than a toggle, so repeating a call with the same flag asks for
    // the same result.
    auto sending = call("PUT", path, campusBody({{QStringLiteral("following"), following}}));
    co_await std::move(sending);
}

QCoro::Task<> CampusApi::readChannel(QString channelId, QString updateId)
{
    const QString path = idPath(kChannels, channelId, QStringLiteral("/read"));
    auto sending = call("PUT", path, campusBody({{QStringLiteral("updateId"), updateId}}));
    co_await std::move(sending);
}

QCoro::Task<QJsonObject> CampusApi::channelMembers(QString channelId, int offset)
{
    const QString path = idPath(kChannels, channelId, QStringLiteral("/members"));
    // The offset is sent even when it is 0 and is not range-checked here. This list pages by
    // position, while channels, updates and events take a "before" value.
    auto sending = call("GET", path, campusQuery({{QStringLiteral("offset"), QString::number(offset)}}));
    co_return co_await std::move(sending);
}

QCoro::Task<> CampusApi::channelMember(QString channelId, QString userId, QString role)
{
    const QString path = idPath(kChannels, channelId, QStringLiteral("/members/") + pathSegment(userId));
    auto sending = call("PATCH", path, campusBody({{QStringLiteral("role"), role}}));
    co_await std::move(sending);
}

// ---- Channel updates and files ----

QCoro::Task<QJsonObject> CampusApi::updates(QString channelId, std::optional<QString> before)
{
    const QString path = idPath(kChannels, channelId, QStringLiteral("/updates"));
    QueryParams query;
    addIfGiven(query, "before", before);
    auto sending = call("GET", path, campusQuery(std::move(query)));
    co_return co_await std::move(sending);
}

QCoro::Task<QJsonObject> CampusApi::updateDetails(QString channelId, QString updateId)
{
    const QString path = updatePath(channelId, updateId);
    auto sending = call("GET", path);
    const QJsonObject reply = co_await std::move(sending);
    co_return requiredObject(reply, QStringLiteral("update"));
}

QCoro::Task<> CampusApi::publish(QString channelId, QString text, std::optional<QString> replyToId)
{
    const QString path = idPath(kChannels, channelId, QStringLiteral("/updates"));
    QJsonObject body{{QStringLiteral("body"), text}};
    if (replyToId)
        body.insert(QStringLiteral("replyToId"), *replyToId);
    auto sending = call("POST", path, campusBody(std::move(body)));
    co_await std::move(sending);
}

// Posts to the same path as publish but names a file by its attachmentId; the bytes are not part
// of this request. clientId comes from the caller and is sent unchanged.
QCoro::Task<> CampusApi::publishFile(QString channelId, QString text, QString attachmentId, QString clientId,
                                     std::optional<QString> replyToId)
{
    const QString path = idPath(kChannels, channelId, QStringLiteral("/updates"));
    QJsonObject body{{QStringLiteral("body"), text},
                     {QStringLiteral("attachmentId"), attachmentId},
                     {QStringLiteral("clientId"), clientId}};
    if (replyToId)
        body.insert(QStringLiteral("replyToId"), *replyToId);
    auto sending = call("POST", path, campusBody(std::move(body)));
    co_await std::move(sending);
}

QCoro::Task<> CampusApi::deleteUpdate(QString channelId, QString updateId)
{
    const QString path = updatePath(channelId, updateId);
    auto sending = call("DELETE", path);
    co_await std::move(sending);
}

QCoro::Task<> CampusApi::react(QString channelId, QString updateId, std::optional<QString> emoji)
{
    const QString path = updatePath(channelId, updateId, QStringLiteral("/reaction"));
    // The key "emoji" is in the body in both cases. An emoji given as an empty string goes out as
    // an empty string, not as null, so it is not the same as giving none.
    const QJsonValue value = emoji ? QJsonValue(*emoji) : QJsonValue(QJsonValue::Null);
    auto sending = call("PUT", path, campusBody({{QStringLiteral("emoji"), value}}));
    co_await std::move(sending);
}

QCoro::Task<QJsonObject> CampusApi::downloadFile(QString channelId, QString fileId)
{
    const QString path = filePath(channelId, fileId);
    auto sending = call("GET", path);
    co_return co_await std::move(sending);
}

QCoro::Task<> CampusApi::discardFile(QString channelId, QString fileId)
{
    const QString path = filePath(channelId, fileId);
    auto sending = call("DELETE", path);
    co_await std::move(sending);
}

// ---- SpillBox ----

QCoro::Task<QJsonObject> CampusApi::spillBox(QString channelId, QString mode, QString status,
                                             std::optional<QString> before, std::optional<QString> promptId,
                                             std::optional<QString> promptsBefore)
{
    const QString path = idPath(kChannels, channelId, QStringLiteral("/spillbox"));
    // status and mode are sent on every call, so this query is never empty; the three optional
    // keys go in between only when given.
    QueryParams query{{QStringLiteral("status"), status}};
    addIfGiven(query, "before", before);
    addIfGiven(query, "promptId", promptId);
    addIfGiven(query, "promptsBefore", promptsBefore);
    query.append({QStringLiteral("mode"), mode});
    auto sending = call("GET", path, campusQuery(std::move(query)));
    co_return co_await std::move(sending);
}

QCoro::Task<> CampusApi::createSpillBox(QString channelId, QString question, QString clientId, bool questionMode)
{
    const QString path = idPath(kChannels, channelId, QStringLiteral("/spillbox/prompts"));
    QJsonObject body{{QStringLiteral("question"), question}, {QStringLiteral("clientId"), clientId}};
    // The question form is the only one that is named. The other is expressed by leaving the key
    // out, so "spillbox" is not sent here although the spillBox query takes it as a mode.
    if (questionMode)
        body.insert(QStringLiteral("mode"), QStringLiteral("question"));
    auto sending = call("POST", path, campusBody(std::move(body)));
    co_await std::move(sending);
}

QCoro::Task<> CampusApi::setSpillBoxAccepting(QString channelId, QString promptId, bool accepting)
{
    const QString path = promptPath(channelId, promptId);
    auto sending = call("PATCH", path, campusBody({{QStringLiteral("accepting"), accepting}}));
    co_await std::move(sending);
}

QCoro::Task<> CampusApi::sendSpill(QString channelId, QString promptId, QString text, QString clientId)
{
    const QString path = promptPath(channelId, promptId, QStringLiteral("/spills"));
    auto sending = call("POST", path, campusBody({{QStringLiteral("body"), text}, {QStringLiteral("clientId"), clientId}}));
    co_await std::move(sending);
}

QCoro::Task<> CampusApi::reviewSpill(QString channelId, QString spillId, QString action,
                                     std::optional<QString> replyBody)
{
    // A spill is addressed directly under the channel, without its prompt, so promptPath does not
    // fit: channel "c1" and spill "s9" give /social/channels/c1/spillbox/spills/s9/review.
    // sendSpill, in contrast, posts beneath the prompt.
    const QString path = idPath(kChannels, channelId,
                                QStringLiteral("/spillbox/spills/") + pathSegment(spillId) + QStringLiteral("/review"));
    QJsonObject body{{QStringLiteral("action"), action}};
    if (replyBody)
        body.insert(QStringLiteral("replyBody"), *replyBody);
    auto sending = call("POST", path, campusBody(std::move(body)));
    co_await std::move(sending);
}

// ---- Campus events and the viewer ----

QCoro::Task<QJsonObject> CampusApi::events(std::optional<QString> before, bool mine)
{
    QueryParams query;
    addIfGiven(query, "before", before);
    addIfSet(query, "mine", mine);
    auto sending = call("GET", kEvents, campusQuery(std::move(query)));
    co_return co_await std::move(sending);
}

QCoro::Task<QJsonObject> CampusApi::eventDetails(QString eventId)
{
    const QString path = idPath(kEvents, eventId);
    auto sending = call("GET", path);
    const QJsonObject reply = co_await std::move(sending);
    co_return requiredObject(reply, QStringLiteral("event"));
}

QCoro::Task<> CampusApi::saveEvent(QJsonObject body, std::optional<QString> eventId)
{
    const QString path = savePath(kEvents, eventId);
    auto sending = call(eventId ? "PATCH" : "POST", path, campusBody(std::move(body)));
    co_await std::move(sending);
}

QCoro::Task<> CampusApi::deleteEvent(QString eventId)
{
    const QString path = idPath(kEvents, eventId);
    auto sending = call("DELETE", path);
    co_await std::move(sending);
}

QCoro::Task<> CampusApi::attend(QString eventId, bool attending)
{
    const QString path = idPath(kEvents, eventId, QStringLiteral("/attend"));
    auto sending = call("PUT", path, campusBody({{QStringLiteral("attending"), attending}}));
    co_await std::move(sending);
}

QCoro::Task<QString> CampusApi::currentUserId()
{
    auto asking = m_social->api().currentUser();
    const QJsonObject user = co_await std::move(asking);
    co_return requiredText(user, QStringLiteral("id"));
}

// ---- ChannelAttachmentApi ----

ChannelAttachmentApi::ChannelAttachmentApi(CampusApi campus)
    : SocialApi(campus.social().sharedApi()), m_campus(std::move(campus))
{
}

// Forwards to the channel download without a coroutine of its own: both ids move into the inner
// task's frame, and that task needs m_campus only until its first wait.
QCoro::Task<QJsonObject> ChannelAttachmentApi::downloadFile(QString channelId, QString fileId)
{
    return m_campus.downloadFile(std::move(channelId), std::move(fileId));
}

// QJsonDocument writes and escapes the name, and the data member is then added as plain text. That
// works because Base64 uses only characters that need no escaping in JSON.
QByteArray channelFileUploadBody(const QString &name, const QByteArray &bytes)
{
    const QByteArray head = QJsonDocument(QJsonObject{{QStringLiteral("name"), name}}).toJson(QJsonDocument::Compact);
    QByteArray body;
    // Reserves enough that the appends need not reallocate. Base64 makes 4 characters of each
    // started group of 3 bytes, and the fixed text adds 10 after the dropped brace, which 16
    // covers. For "a.txt" with 5 bytes the head is 16, the encoding (5 + 2) / 3 * 4 = 8, the
    // reserve 40 and the finished body 34.
    body.reserve(head.size() + (bytes.size() + 2) / 3 * 4 + 16);
    body.append(head.constData(), head.size() - 1); // without the closing brace
    body.append(",\"data\":\"");
    // Encoded a slice at a time (a multiple of three bytes), so that no second copy of the
    // whole encoding is ever held.
    constexpr qsizetype kSlice = 3 * 256 * 1024;
    // Only the last slice can have a length that is not a multiple of three, so padding appears
    // only at the end and the pieces join into one valid encoding. A full slice of 786432 bytes
    // gives 1048576 characters; empty input skips the loop and leaves "data" empty. fromRawData
    // copies nothing, so bytes must stay alive until toBase64 returns.
    for (qsizetype at = 0; at < bytes.size(); at += kSlice)
        body.append(QByteArray::fromRawData(bytes.constData() + at, std::min(kSlice, bytes.size() - at)).toBase64());
    body.append("\"}");
    return body;
}

} // namespace nestova
