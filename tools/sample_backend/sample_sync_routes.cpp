// The deletion feed (what was erased since a cursor) and the check of what a device still holds.

#include "tools/sample_backend/sample_context.h"
#include "tools/sample_backend/sample_paging.h"

namespace nestova::sample {

namespace {

// Lets a device catch up on erasures and test what it still stores. Code that erases something
// passes the record and the affected user ids to logDeletion, which appends a numbered entry to
// state.deletionLog. The GET route reads that log past the caller's cursor, one page at a time,
// showing only entries that list the caller. The POST route ignores the log and compares the
// device's items with the current conversations in the same shared state.
constexpr int kFeedPage = 100;
// The error text in the validate route spells out 100, so change both together.
constexpr int kValidationLimit = 100;

// An unknown conversation and one the user is not in both give false, so callers cannot tell them
// apart.
bool isMember(const SampleState &state, const QString &conversationId, const QString &userId)
{
    for (const Conversation &conversation : state.conversations)
        if (conversation.id == conversationId)
            return conversation.members.contains(userId);
    return false;
}

// The pointer refers into state.conversations and holds only until that list changes. Null covers
// both a missing conversation and a user outside it.
const Conversation *syncConversationOf(const SampleState &state, const QString &id, const QString &userId)
{
    for (const Conversation &conversation : state.conversations)
        if (conversation.id == id && conversation.members.contains(userId))
            return &conversation;
    return nullptr;
}

} // namespace

void logDeletion(SampleState &state, const QJsonObject &record, const QStringList &members)
{
    // Numbers start at 1, so cursor 0 precedes every entry. They stay unique and rising only while
    // the log is never trimmed, since each comes from its size.
    const qint64 sequence = state.deletionLog.size() + 1;
    // The member list is stored with the entry because the feed filters on it alone, without
    // looking up a conversation that may be gone.
    state.deletionLog.append(QJsonObject{{QStringLiteral("sequence"), sequence},
                                         {QStringLiteral("record"), record},
                                         {QStringLiteral("members"), QJsonArray::fromStringList(members)}});
}

void installSyncRoutes(SampleContext &context)
{
    // The handlers keep this reference, so the context's state must outlive the routes.
    SampleState &state = context.state;

    context.on("GET", QStringLiteral("/social/deletions"), [&state](const RecordedRequest &request, const QString &userId) {
        bool valid = false;
        const QString given = request.queryValue(QStringLiteral("after"));
        const qint64 after = given.isEmpty() ? 0 : given.toLongLong(&valid);
        // The flag stays false when no cursor is given, hence the emptiness test first. Text,
        // overflow and negatives such as -1 get a 400.
        if (!given.isEmpty() && (!valid || after < 0))
            return FakeReply::error(400, QStringLiteral("VALIDATION_ERROR"), QStringLiteral("Invalid cursor."),
                                    {{QStringLiteral("after"), QStringLiteral("Must be a whole number.")}});
        // These point into the log itself, which must not change while the reply is built.
        QList<const QJsonObject *> mine;
        for (const QJsonObject &entry : std::as_const(state.deletionLog))
            if (entry.value(QStringLiteral("sequence")).toInteger() > after
                && entry.value(QStringLiteral("members")).toArray().contains(userId))
                mine.append(&entry);
        // The offset is 0 because the filter above already skipped what the cursor covers. With
        // entries 3, 7 and 9 for this user, after=3 leaves 7 and 9, and nextCursor becomes "9".
        const PageSpan span = pageFrom(mine.size(), 0, kFeedPage);
        QJsonArray items;
        for (qsizetype i = span.begin; i < span.end; ++i)
            items.append(mine[i]->value(QStringLiteral("record")));
        // The cursor stays where it was when the page is empty.
        const qint64 last = span.end > span.begin ? mine[span.end - 1]->value(QStringLiteral("sequence")).toInteger() : after;
        return ok(QJsonObject{{QStringLiteral("items"), items},
                              {QStringLiteral("nextCursor"), QString::number(last)},
                              {QStringLiteral("hasMore"), span.hasMore}});
    });

    context.on("POST", QStringLiteral("/social/deletions/validate"), [&state](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body || !body->value(QStringLiteral("items")).isArray())
            return badBody();
        const QJsonArray items = body->value(QStringLiteral("items")).toArray();
        if (items.size() > kValidationLimit)
            return FakeReply::error(400, QStringLiteral("VALIDATION_ERROR"), QStringLiteral("Too many items."),
                                    {{QStringLiteral("items"), QStringLiteral("At most 100 items.")}});
        QJsonArray invalid;
        // One malformed item rejects the whole request, discarding results gathered so far. A
        // non-object value reads as an empty object and fails the target check.
        for (const QJsonValue &value : items) {
            const QJsonObject item = value.toObject();
            const QString kind = item.value(QStringLiteral("kind")).toString();
            const QString target = item.value(QStringLiteral("targetId")).toString();
            if (target.isEmpty())
                return badBody();
            if (kind == QLatin1String("conversation")) {
                if (!isMember(state, target, userId))
                    invalid.append(QJsonObject{{QStringLiteral("kind"), kind}, {QStringLiteral("targetId"), target},
                                               {QStringLiteral("conversationId"), target}});
            } else if (kind == QLatin1String("channel")) {
                // This server has no channels: none that a device holds exists any more.
                invalid.append(QJsonObject{{QStringLiteral("kind"), kind}, {QStringLiteral("targetId"), target},
                                           {QStringLiteral("channelId"), target}});
            } else if (kind == QLatin1String("attachment")) {
                const QString scope = item.value(QStringLiteral("scopeId")).toString();
                const Conversation *conversation = syncConversationOf(state, scope, userId);
                // A file counts as held only through a conversation the user still belongs to, so
                // leaving it invalidates its attachments too.
                if (!conversation || !conversation->files.contains(target))
                    invalid.append(QJsonObject{{QStringLiteral("kind"), kind}, {QStringLiteral("targetId"), target},
                                               {QStringLiteral("conversationId"), scope}});
            } else {
                return badBody();
            }
        }
        return ok(QJsonObject{{QStringLiteral("invalid"), invalid}});
    });
}

} // namespace nestova::sample
