// The unread counts of the Connect hub's badges by scope (chats, channels, groups and the Connect
// tab's own).

#include "tools/sample_backend/sample_context.h"

namespace nestova::sample {

// Counts the messages that others sent after the user's read mark. A user without a mark reads as
// 0, so messages from others count from sequence 1 up. With the mark at 1 and sequences 1 to 3
// from the other member, the result is 2.
int unreadMessagesFor(const Conversation &conversation, const QString &userId)
{
    const qint64 read = conversation.readSequence.value(userId);
    int unread = 0;
    // The condition is a bool added as 0 or 1. The user's own messages add 0 even above the mark.
    for (const QJsonObject &message : conversation.messages)
        unread += message.value(QStringLiteral("senderId")).toString() != userId
                  && message.value(QStringLiteral("message_sequence")).toInteger() > read;
    return unread;
}

void installHubRoutes(SampleContext &context)
{
    SampleState &state = context.state;

    // Scopes: none (the chats), "groups", "channels" and "connect" (chats and channels).
    context.on("GET", QStringLiteral("/social/conversations/unread-count"), [&state](const RecordedRequest &request,
                                                                                   const QString &userId) {
        const QString scope = request.queryValue(QStringLiteral("scope"));
        int unread = 0;
        const bool groupsOnly = scope == QLatin1String("groups");
        // Groups lie in the same conversation list, so without the groups filter a user's groups
        // count here too.
        if (scope.isEmpty() || scope == QLatin1String("connect") || groupsOnly)
            for (const Conversation &conversation : state.conversations)
                if (conversation.members.contains(userId) && (!groupsOnly || state.groups.contains(conversation.id)))
                    unread += unreadMessagesFor(conversation, userId);
        // "connect" runs both blocks and adds them up; an unknown scope runs neither and answers
        // 0.
        if (scope == QLatin1String("channels") || scope == QLatin1String("connect"))
            unread += channelUnread(state, userId);
        return ok(QJsonObject{{QStringLiteral("unreadCount"), unread}});
    });
}

} // namespace nestova::sample
