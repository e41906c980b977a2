// Direct conversations: messages, receipts, reactions, files, and polls sent in chats.

#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <cmath>
#include <algorithm>
#include <limits>

#include "tools/sample_backend/sample_context.h"
#include "tools/sample_backend/sample_paging.h"

namespace nestova::sample {

namespace {

constexpr int kMessagePage = 30;
constexpr int kVoterPage = 20;
constexpr qsizetype kMaxFileBytes = 25 * 1024 * 1024;

Conversation *findConversation(SampleState &state, const QString &id, const QString &memberId)
{
    for (Conversation &conversation : state.conversations)
        if (conversation.id == id && conversation.members.contains(memberId))
            return &conversation;
    return nullptr;
}

QString otherMember(const Conversation &conversation, const QString &userId)
{
    return conversation.members.value(conversation.members.first() == userId ? 1 : 0);
}

int indexOfMessage(const Conversation &conversation, const QString &messageId)
{
    for (int i = 0; i < conversation.messages.size(); ++i)
        if (conversation.messages[i].value(QStringLiteral("id")) == messageId)
            return i;
    return -1;
}

qint64 sequenceOf(const QJsonObject &message)
{
    return message.value(QStringLiteral("message_sequence")).toInteger();
}

bool isBlocked(const SampleState &state, const QString &userId, const QString &otherId)
{
    return state.blocks.value(userId).contains(otherId);
}

// A group where only its admins may post, and the sender is not one of them.
bool onlyAdminsPost(const SampleState &state, const Conversation &conversation, const QString &userId)
{
    const auto group = state.groups.constFind(conversation.id);
    return group != state.groups.constEnd() && group->adminsOnlyMessages && !group->isAdmin(userId);
}

QJsonObject conversationView(SampleContext &context, const Conversation &conversation, const QString &viewerId)
{
    const QString otherId = otherMember(conversation, viewerId);
    QJsonObject view = test::sampleConversation(conversation.id);
    view.insert(QStringLiteral("kind"), QStringLiteral("direct"));
    view.insert(QStringLiteral("type"), QStringLiteral("direct"));
    view.insert(QStringLiteral("otherUser"), context.publicUser(otherId));
    view.insert(QStringLiteral("lastMessage"), inboxLastMessage(conversation));
    view.insert(QStringLiteral("unreadCount"), unreadMessagesFor(conversation, viewerId));
    view.insert(QStringLiteral("isBlocked"), isBlocked(context.state, viewerId, otherId));
    view.insert(QStringLiteral("updatedAt"), context.isoAt(conversation.updatedAtMs));
    return view;
}

QJsonObject receiptEvent(const Conversation &conversation, const QString &readerId)
{
    return QJsonObject{{QStringLiteral("conversationId"), conversation.id},
                       {QStringLiteral("userId"), readerId},
                       {QStringLiteral("last_read_sequence"), conversation.readSequence.value(readerId)},
                       {QStringLiteral("last_delivered_sequence"), conversation.deliveredSequence.value(readerId)}};
}

// Sends `type` with the conversation id and `extra` to both members.
void pushToMembers(SampleContext &context, const Conversation &conversation, const QString &type, QJsonObject extra)
{
    extra.insert(QStringLiteral("conversationId"), conversation.id);
    for (const QString &member : conversation.members)
        context.push(member, type, extra);
}

// A page of `messages` (oldest first) older than the `before` message id, newest page when absent.
QJsonObject conversationPageOf(const QList<QJsonObject> &messages, const RecordedRequest &request, const QString &key = QStringLiteral("messages"))
{
    // A `before` that names no message gives an empty page.
    const QString before = request.queryValue(QStringLiteral("before"));
    const qsizetype end = before.isEmpty() ? messages.size() : cursorRow(messages, before, rowId).value_or(0);
    const PageSpan span = pageBefore(messages.size(), end, kMessagePage);
    QJsonArray page;
    for (qsizetype i = span.begin; i < span.end; ++i)
        page.append(messages[i]);
    return QJsonObject{{key, page},
                       {QStringLiteral("hasMore"), span.hasMore},
                       {QStringLiteral("nextCursor"), span.hasMore ? QJsonValue(messages[span.begin].value(QStringLiteral("id"))) : QJsonValue(QJsonValue::Null)}};
}

// A poll as its viewer sees it: options by position (from 1) with their labels, counts and the
// viewer's marks, and the number of people who voted.
QJsonObject pollView(const SampleState &state, const QString &pollId, const QString &viewerId)
{
    const QJsonObject poll = state.polls.value(pollId);
    const QHash<QString, QStringList> votes = state.pollVotes.value(pollId);
    const QStringList mine = votes.value(viewerId);
    QJsonArray options;
    const QJsonArray labels = poll.value(QStringLiteral("options")).toArray();
    for (int i = 0; i < labels.size(); ++i) {
        const QString position = QString::number(i + 1);
        int count = 0;
        for (const QStringList &choices : votes)
            count += choices.contains(position);
        options.append(QJsonObject{{QStringLiteral("position"), i + 1},
                                   {QStringLiteral("label"), labels[i]},
                                   {QStringLiteral("votes"), count},
                                   {QStringLiteral("selected"), mine.contains(position)}});
    }
    return QJsonObject{{QStringLiteral("id"), pollId},
                       {QStringLiteral("question"), poll.value(QStringLiteral("question"))},
                       {QStringLiteral("multipleAnswers"), poll.value(QStringLiteral("multipleAnswers")).toBool()},
                       {QStringLiteral("options"), options},
                       {QStringLiteral("voters"), votes.size()}};
}

// The poll `pollId` when `userId` is a member of its conversation (or may read its channel).
const QJsonObject *visiblePoll(SampleState &state, const QString &pollId, const QString &userId)
{
    const auto poll = state.polls.constFind(pollId);
    if (poll == state.polls.constEnd())
        return nullptr;
    // A channel's poll follows the channel's own rule: whoever may read the channel sees it.
    const QString channelId = poll->value(QStringLiteral("channelId")).toString();
    if (!channelId.isEmpty())
        return channelReadable(state, channelId, userId) ? &*poll : nullptr;
    if (!findConversation(state, poll->value(QStringLiteral("conversationId")).toString(), userId))
        return nullptr;
    return &*poll;
}

} // namespace

void installConversationRoutes(SampleContext &context)
{
    SampleState &state = context.state;
    const QString kConversations = QStringLiteral("/social/conversations");

    context.on("GET", kConversations, [&context, &state](const RecordedRequest &, const QString &userId) {
        QList<const Conversation *> mine;
        for (const Conversation &conversation : state.conversations)
            // Groups (more than two members) are listed with the groups, not as direct chats.
            if (conversation.members.contains(userId) && !conversation.messages.isEmpty() && conversation.members.size() == 2)
                mine.append(&conversation);
        std::sort(mine.begin(), mine.end(), [](const Conversation *a, const Conversation *b) { return a->updatedAtMs > b->updatedAtMs; });
        QJsonArray list;
        for (const Conversation *conversation : mine)
            list.append(conversationView(context, *conversation, userId));
        return ok(QJsonObject{{QStringLiteral("conversations"), list}});
    });

    context.on("POST", kConversations, [&context, &state](const RecordedRequest &request, const QString &userId) {
        FieldCheck check(objectBody(request).value_or(QJsonObject()));
        const std::optional<QString> recipientId = check.text(QStringLiteral("recipientId"), 1, 80);
        if (recipientId && (*recipientId == userId || !state.users.contains(*recipientId)))
            check.refuse(QStringLiteral("recipientId"), QStringLiteral("Choose someone else to message."));
        if (!check.ok())
            return check.failure();
        for (const Conversation &conversation : state.conversations)
            if (conversation.members.contains(userId) && conversation.members.contains(*recipientId))
                return ok(QJsonObject{{QStringLiteral("conversation"), conversationView(context, conversation, userId)}});
        Conversation conversation;
        conversation.id = newId();
        conversation.members = {userId, *recipientId};
        conversation.updatedAtMs = context.nowMs();
        state.conversations.append(conversation);
        return ok(QJsonObject{{QStringLiteral("conversation"), conversationView(context, conversation, userId)}}, 201);
    });

    // The enquiry about a stay or a marketplace listing: the conversation with its owner, started
    // when there is none.
    context.on("POST", QStringLiteral("/provider/listings/*/*/enquiry"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const QString kind = segment(request, 2);
        const QString listingId = segment(request, 1);
        if (kind != QLatin1String("stay") && kind != QLatin1String("market"))
            return notFound(QStringLiteral("This listing"));
        QString ownerId;
        if (kind == QLatin1String("market")) {
            ownerId = marketSellerOf(state, listingId);
        } else {
            for (const QJsonObject &listing : state.listings)
                if (listing.value(QStringLiteral("id")) == listingId && listing.value(QStringLiteral("status")) != QLatin1String("archived"))
                    ownerId = listing.value(QStringLiteral("ownerId")).toString();
        }
        if (ownerId.isEmpty())
            return notFound(QStringLiteral("This listing"));
        if (ownerId == userId)
            return forbidden(QStringLiteral("You cannot enquire about your own listing."));
        auto record = [&](const QString &conversationId) {
            state.enquiries.append(QJsonObject{{QStringLiteral("ownerId"), ownerId}, {QStringLiteral("userId"), userId},
                                               {QStringLiteral("listingId"), listingId}, {QStringLiteral("listingType"), kind},
                                               {QStringLiteral("conversationId"), conversationId}});
        };
        for (const Conversation &conversation : state.conversations)
            if (conversation.members.contains(userId) && conversation.members.contains(ownerId)) {
                record(conversation.id);
                return ok(QJsonObject{{QStringLiteral("conversation"), conversationView(context, conversation, userId)}});
            }
        Conversation conversation;
        conversation.id = newId();
        conversation.members = {userId, ownerId};
        conversation.updatedAtMs = context.nowMs();
        state.conversations.append(conversation);
        record(conversation.id);
        return ok(QJsonObject{{QStringLiteral("conversation"), conversationView(context, conversation, userId)}}, 201);
    });

    context.on("GET", kConversations + QStringLiteral("/*"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const Conversation *conversation = findConversation(state, segment(request, 0), userId);
        if (!conversation)
            return notFound(QStringLiteral("This conversation"));
        return ok(QJsonObject{{QStringLiteral("conversation"), conversationView(context, *conversation, userId)}});
    });

    context.on("GET", kConversations + QStringLiteral("/*/messages"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        Conversation *conversation = findConversation(state, segment(request, 1), userId);
        if (!conversation)
            return notFound(QStringLiteral("This conversation"));
        const QString otherId = otherMember(*conversation, userId);
        QJsonObject page = conversationPageOf(conversation->messages, request);
        // Fetching the newest page delivers it.
        if (request.queryValue(QStringLiteral("before")).isEmpty() && !conversation->messages.isEmpty()) {
            const qint64 newest = sequenceOf(conversation->messages.last());
            if (conversation->deliveredSequence.value(userId) < newest) {
                conversation->deliveredSequence[userId] = newest;
                context.push(otherId, QStringLiteral("message.receipt"), receiptEvent(*conversation, userId));
            }
        }
        page.insert(QStringLiteral("deletedIds"), QJsonArray::fromStringList(conversation->deletedIds));
        page.insert(QStringLiteral("receipts"),
                    QJsonObject{{QStringLiteral("last_read_sequence"), conversation->readSequence.value(otherId)},
                                {QStringLiteral("last_delivered_sequence"), conversation->deliveredSequence.value(otherId)}});
        page.insert(QStringLiteral("readUpToMessageId"), conversation->messages.isEmpty()
                                                             ? QJsonValue(QJsonValue::Null)
                                                             : conversation->messages.last().value(QStringLiteral("id")));
        page.insert(QStringLiteral("isBlocked"), isBlocked(state, userId, otherId));
        return ok(page);
    });

    context.on("POST", kConversations + QStringLiteral("/*/messages"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        Conversation *conversation = findConversation(state, segment(request, 1), userId);
        if (!conversation)
            return notFound(QStringLiteral("This conversation"));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        const QString otherId = otherMember(*conversation, userId);
        if (isBlocked(state, userId, otherId) || isBlocked(state, otherId, userId))
            return forbidden(QStringLiteral("You cannot send messages in this conversation."));
        if (onlyAdminsPost(state, *conversation, userId))
            return forbidden(QStringLiteral("Only admins can send messages"));
        FieldCheck check(*body);
        const std::optional<QString> attachmentId = check.text(QStringLiteral("attachmentId"), 1, 80, false);
        const std::optional<QString> text = check.text(QStringLiteral("body"), attachmentId ? 0 : 1, 4000);
        const std::optional<QString> clientId = check.text(QStringLiteral("clientId"), 1, 80, false);
        const std::optional<QString> replyToId = check.text(QStringLiteral("replyToId"), 1, 80, false);
        if (attachmentId && !conversation->attachments.contains(*attachmentId))
            check.refuse(QStringLiteral("attachmentId"), QStringLiteral("This file was not uploaded. Send it again."));
        const int replyIndex = replyToId ? indexOfMessage(*conversation, *replyToId) : -1;
        if (replyToId && replyIndex < 0)
            check.refuse(QStringLiteral("replyToId"), QStringLiteral("The message you replied to is no longer here."));
        if (!check.ok())
            return check.failure();

        // A resend of the same outbox task gets the message it already made.
        if (clientId)
            for (const QJsonObject &message : conversation->messages)
                if (message.value(QStringLiteral("clientId")) == *clientId && message.value(QStringLiteral("senderId")) == userId)
                    return ok(QJsonObject{{QStringLiteral("message"), message}});

        QJsonObject message = test::sampleMessage(newId(), *text);
        const QJsonObject sender = state.users[userId].account;
        message.insert(QStringLiteral("senderId"), userId);
        message.insert(QStringLiteral("senderUsername"), sender.value(QStringLiteral("username")));
        message.insert(QStringLiteral("createdAt"), context.isoNow());
        message.insert(QStringLiteral("message_sequence"), conversation->nextSequence++);
        message.insert(QStringLiteral("reactions"), QJsonArray());
        if (clientId)
            message.insert(QStringLiteral("clientId"), *clientId);
        if (attachmentId) {
            const QJsonObject attachment = conversation->attachments.value(*attachmentId);
            message.insert(QStringLiteral("attachmentId"), *attachmentId);
            message.insert(QStringLiteral("fileName"), attachment.value(QStringLiteral("name")));
            message.insert(QStringLiteral("fileSize"), attachment.value(QStringLiteral("size")));
        }
        if (replyToId) {
            const QJsonObject quoted = conversation->messages[replyIndex];
            QJsonObject brief;
            for (const char *key : {"id", "body", "fileName", "senderId", "senderUsername"})
                if (quoted.contains(QLatin1String(key)))
                    brief.insert(QLatin1String(key), quoted.value(QLatin1String(key)));
            brief.insert(QStringLiteral("deleted"), false);
            message.insert(QStringLiteral("replyToId"), *replyToId);
            message.insert(QStringLiteral("replyTo"), brief);
        }
        conversation->messages.append(message);
        conversation->readSequence[userId] = sequenceOf(message);
        conversation->deliveredSequence[userId] = sequenceOf(message);
        conversation->updatedAtMs = context.nowMs();
        pushToMembers(context, *conversation, QStringLiteral("message.created"), QJsonObject{{QStringLiteral("message"), message}});
        qInfo().noquote() << "sample backend: message from" << sender.value(QStringLiteral("username")).toString() << "in"
                          << conversation->id;
        return ok(QJsonObject{{QStringLiteral("message"), message}}, 201);
    });

    // Edits, deletions and reactions of one message; `act` answers or changes the message.
    const auto onMessage = [&context, &state, kConversations](const QByteArray &method, const QString &suffix,
                                                               std::function<FakeReply(Conversation &, int, const QJsonObject &, const QString &)> act,
                                                               const std::source_location &where = std::source_location::current()) {
        context.on(method, kConversations + QStringLiteral("/*/messages/*") + suffix,
                   [&state, act, fromEnd = suffix.isEmpty() ? 0 : 1](const RecordedRequest &request, const QString &userId) {
                       Conversation *conversation = findConversation(state, segment(request, fromEnd + 2), userId);
                       if (!conversation)
                           return notFound(QStringLiteral("This conversation"));
                       const int index = indexOfMessage(*conversation, segment(request, fromEnd));
                       if (index < 0)
                           return notFound(QStringLiteral("This message"));
                       return act(*conversation, index, objectBody(request).value_or(QJsonObject()), userId);
                   }, where);
    };

    onMessage("PATCH", QString(), [&context](Conversation &conversation, int index, const QJsonObject &body, const QString &userId) {
        QJsonObject &message = conversation.messages[index];
        if (message.value(QStringLiteral("senderId")) != userId)
            return forbidden(QStringLiteral("You can only edit your own messages."));
        FieldCheck check(body);
        const std::optional<QString> text = check.text(QStringLiteral("body"), 1, 4000);
        if (!check.ok())
            return check.failure();
        message.insert(QStringLiteral("body"), *text);
        message.insert(QStringLiteral("editedAt"), context.isoNow());
        pushToMembers(context, conversation, QStringLiteral("message.edited"), QJsonObject{{QStringLiteral("message"), message}});
        qInfo().noquote() << "sample backend: message edited in" << conversation.id;
        return ok(QJsonObject{{QStringLiteral("message"), message}});
    });

    onMessage("DELETE", QString(), [&context](Conversation &conversation, int index, const QJsonObject &, const QString &userId) {
        const QJsonObject message = conversation.messages[index];
        if (message.value(QStringLiteral("senderId")) != userId)
            return forbidden(QStringLiteral("You can only delete your own messages."));
        const QString id = message.value(QStringLiteral("id")).toString();
        conversation.messages.removeAt(index);
        conversation.deletedIds.append(id);
        for (QJsonObject &later : conversation.messages)
            if (later.value(QStringLiteral("replyToId")) == id) {
                QJsonObject brief = later.value(QStringLiteral("replyTo")).toObject();
                brief.insert(QStringLiteral("deleted"), true);
                brief.insert(QStringLiteral("body"), QString());
                later.insert(QStringLiteral("replyTo"), brief);
            }
        QJsonObject erased{{QStringLiteral("kind"), QStringLiteral("message")},
                           {QStringLiteral("targetId"), id},
                           {QStringLiteral("conversationId"), conversation.id}};
        if (message.contains(QStringLiteral("clientId")))
            erased.insert(QStringLiteral("clientId"), message.value(QStringLiteral("clientId")));
        if (message.contains(QStringLiteral("attachmentId")))
            erased.insert(QStringLiteral("attachmentIds"), QJsonArray{message.value(QStringLiteral("attachmentId"))});
        logDeletion(context.state, erased, conversation.members);
        pushToMembers(context, conversation, QStringLiteral("message.deleted"), QJsonObject{{QStringLiteral("messageId"), id}});
        qInfo().noquote() << "sample backend: message deleted for everyone in" << conversation.id;
        return ok();
    });

    onMessage("PUT", QStringLiteral("/reaction"), [&context](Conversation &conversation, int index, const QJsonObject &body, const QString &userId) {
        const QJsonValue emoji = body.value(QStringLiteral("emoji"));
        FieldCheck check(body);
        if (!emoji.isNull())
            check.text(QStringLiteral("emoji"), 1, 16);
        if (!check.ok())
            return check.failure();
        QJsonObject &message = conversation.messages[index];
        QJsonArray reactions;
        for (const QJsonValue &reaction : message.value(QStringLiteral("reactions")).toArray())
            if (reaction.toObject().value(QStringLiteral("userId")) != userId)
                reactions.append(reaction);
        if (emoji.isString())
            reactions.append(QJsonObject{{QStringLiteral("userId"), userId}, {QStringLiteral("emoji"), emoji}});
        message.insert(QStringLiteral("reactions"), reactions);
        pushToMembers(context, conversation, QStringLiteral("message.reaction"),
                      QJsonObject{{QStringLiteral("messageId"), message.value(QStringLiteral("id"))}, {QStringLiteral("reactions"), reactions}});
        qInfo().noquote() << "sample backend: reaction" << (emoji.isString() ? emoji.toString() : QStringLiteral("removed")) << "in"
                          << conversation.id;
        return ok(QJsonObject{{QStringLiteral("reactions"), reactions}});
    });

    // Read and delivered marks move forward only.
    for (const bool read : {true, false}) {
        context.on("PUT", kConversations + (read ? QStringLiteral("/*/read") : QStringLiteral("/*/delivered")),
                   [&context, &state, read](const RecordedRequest &request, const QString &userId) {
                       Conversation *conversation = findConversation(state, segment(request, 1), userId);
                       if (!conversation)
                           return notFound(QStringLiteral("This conversation"));
                       FieldCheck check(objectBody(request).value_or(QJsonObject()));
                       const std::optional<QString> messageId = check.text(QStringLiteral("messageId"), 1, 80);
                       const int index = messageId ? indexOfMessage(*conversation, *messageId) : -1;
                       if (messageId && index < 0)
                           check.refuse(QStringLiteral("messageId"), QStringLiteral("This message is no longer here."));
                       if (!check.ok())
                           return check.failure();
                       const qint64 sequence = sequenceOf(conversation->messages[index]);
                       qint64 &delivered = conversation->deliveredSequence[userId];
                       delivered = std::max(delivered, sequence);
                       if (read) {
                           qint64 &seen = conversation->readSequence[userId];
                           seen = std::max(seen, sequence);
                           qInfo().noquote() << "sample backend: messages read by"
                                             << state.users.value(userId).account.value(QStringLiteral("username")).toString()
                                             << "in" << conversation->id;
                       }
                       context.push(otherMember(*conversation, userId), QStringLiteral("message.receipt"), receiptEvent(*conversation, userId));
                       return ok();
                   });
    }

    context.on("POST", kConversations + QStringLiteral("/*/files"), [&state](const RecordedRequest &request, const QString &userId) {
        Conversation *conversation = findConversation(state, segment(request, 1), userId);
        if (!conversation)
            return notFound(QStringLiteral("This conversation"));
        if (onlyAdminsPost(state, *conversation, userId))
            return forbidden(QStringLiteral("Only admins can send messages"));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> name = check.text(QStringLiteral("name"), 1, 255);
        const std::optional<QString> data = check.text(QStringLiteral("data"), 1, std::numeric_limits<int>::max());
        if (!check.ok())
            return check.failure();
        const QByteArray bytes = QByteArray::fromBase64(data->toLatin1());
        if (bytes.size() > kMaxFileBytes)
            return FakeReply::error(413, QStringLiteral("PAYLOAD_TOO_LARGE"), QStringLiteral("This file is too large."));
        const QJsonObject attachment{{QStringLiteral("id"), newId()}, {QStringLiteral("name"), *name}, {QStringLiteral("size"), bytes.size()}};
        conversation->attachments.insert(attachment.value(QStringLiteral("id")).toString(), attachment);
        conversation->files.insert(attachment.value(QStringLiteral("id")).toString(), bytes);
        return ok(QJsonObject{{QStringLiteral("attachment"), attachment}}, 201);
    });

    context.on("GET", kConversations + QStringLiteral("/*/files/*"), [&state](const RecordedRequest &request, const QString &userId) {
        Conversation *conversation = findConversation(state, segment(request, 2), userId);
        const QString attachmentId = segment(request, 0);
        if (!conversation || !conversation->files.contains(attachmentId))
            return notFound(QStringLiteral("This file"));
        return ok(QJsonObject{{QStringLiteral("data"), QString::fromLatin1(conversation->files.value(attachmentId).toBase64())},
                              {QStringLiteral("name"), conversation->attachments.value(attachmentId).value(QStringLiteral("name"))}});
    });

    context.on("GET", kConversations + QStringLiteral("/*/shared"), [&state](const RecordedRequest &request, const QString &userId) {
        const Conversation *conversation = findConversation(state, segment(request, 1), userId);
        if (!conversation)
            return notFound(QStringLiteral("This conversation"));
        QList<QJsonObject> withFiles;
        for (const QJsonObject &message : conversation->messages)
            if (message.contains(QStringLiteral("attachmentId")))
                withFiles.append(message);
        return ok(conversationPageOf(withFiles, request));
    });

    context.on("GET", kConversations + QStringLiteral("/*/links"), [&state](const RecordedRequest &request, const QString &userId) {
        static const QRegularExpression link(QStringLiteral("https?://[^\\s<>\"]+"));
        const Conversation *conversation = findConversation(state, segment(request, 1), userId);
        if (!conversation)
            return notFound(QStringLiteral("This conversation"));
        QList<QJsonObject> withLinks;
        for (QJsonObject message : conversation->messages) {
            QJsonArray links;
            for (auto it = link.globalMatch(message.value(QStringLiteral("body")).toString()); it.hasNext();)
                links.append(it.next().captured(0));
            if (links.isEmpty())
                continue;
            message.insert(QStringLiteral("links"), links);
            withLinks.append(message);
        }
        return ok(conversationPageOf(withLinks, request));
    });

    context.on("GET", kConversations + QStringLiteral("/*/profile"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const Conversation *conversation = findConversation(state, segment(request, 1), userId);
        if (!conversation)
            return notFound(QStringLiteral("This conversation"));
        const QString otherId = otherMember(*conversation, userId);
        QJsonObject profile = context.publicUser(otherId);
        profile.insert(QStringLiteral("isBlocked"), isBlocked(state, userId, otherId));
        profile.insert(QStringLiteral("institutionId"), state.users[otherId].account.value(QStringLiteral("institutionId")));
        return ok(QJsonObject{{QStringLiteral("profile"), profile}});
    });

    // ---- Polls sent in chats ----

    context.on("GET", QStringLiteral("/social/polls/*"), [&state](const RecordedRequest &request, const QString &userId) {
        const QString pollId = segment(request, 0);
        if (!visiblePoll(state, pollId, userId))
            return notFound(QStringLiteral("This poll"));
        return ok(QJsonObject{{QStringLiteral("poll"), pollView(state, pollId, userId)}});
    });

    context.on("PUT", QStringLiteral("/social/polls/*/vote"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const QString pollId = segment(request, 1);
        const QJsonObject *found = visiblePoll(state, pollId, userId);
        if (!found)
            return notFound(QStringLiteral("This poll"));
        const QJsonObject poll = *found;
        const int optionCount = int(poll.value(QStringLiteral("options")).toArray().size());
        const QJsonValue given = objectBody(request).value_or(QJsonObject()).value(QStringLiteral("choices"));
        FieldCheck check(QJsonObject{{QStringLiteral("choices"), given}});
        QStringList chosen;
        if (!given.isArray())
            check.malformed(QStringLiteral("choices"), QStringLiteral("Invalid input: expected array"));
        const QJsonArray choices = given.toArray();
        for (int i = 0; i < choices.size(); ++i) {
            // A choice is an option's position, a whole number.
            const double number = choices[i].toDouble(-1);
            if (!choices[i].isDouble() || number != std::floor(number)) {
                check.malformed(QStringLiteral("choices.%1").arg(i), QStringLiteral("Invalid input: expected integer"));
                continue;
            }
            const int position = int(number);
            if (position < 1 || position > optionCount)
                check.refuse(QStringLiteral("choices.%1").arg(i), QStringLiteral("Choose one of the poll's options."));
            else if (chosen.contains(QString::number(position)))
                check.refuse(QStringLiteral("choices.%1").arg(i), QStringLiteral("Choose each option once."));
            else
                chosen.append(QString::number(position));
        }
        if (chosen.size() > 1 && !poll.value(QStringLiteral("multipleAnswers")).toBool())
            check.refuse(QStringLiteral("choices"), QStringLiteral("This poll takes one choice."));
        if (!check.ok())
            return check.failure();
        if (chosen.isEmpty())
            state.pollVotes[pollId].remove(userId);
        else
            state.pollVotes[pollId].insert(userId, chosen);
        qInfo().noquote() << "sample backend: vote of" << state.users.value(userId).account.value(QStringLiteral("username")).toString()
                          << "on poll" << pollId << "for" << (chosen.isEmpty() ? QStringLiteral("nothing") : chosen.join(QLatin1Char(',')));
        for (const Conversation &conversation : state.conversations)
            if (conversation.id == poll.value(QStringLiteral("conversationId")))
                pushToMembers(context, conversation, QStringLiteral("poll.updated"), QJsonObject{{QStringLiteral("pollId"), pollId}});
        return ok(QJsonObject{{QStringLiteral("poll"), pollView(state, pollId, userId)}});
    });

    // Who chose the option at `position`, by username, a page at a time; `before` is the last
    // username of the page before.
    context.on("GET", QStringLiteral("/social/polls/*/voters"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const QString pollId = segment(request, 1);
        if (!visiblePoll(state, pollId, userId))
            return notFound(QStringLiteral("This poll"));
        bool isNumber = false;
        const int position = request.queryValue(QStringLiteral("position")).toInt(&isNumber);
        if (!isNumber) {
            FieldCheck check(QJsonObject{});
            check.malformed(QStringLiteral("position"), QStringLiteral("Invalid input: expected integer"));
            return check.failure();
        }
        QList<QPair<QString, QString>> voters; // username, user id
        const QHash<QString, QStringList> votes = state.pollVotes.value(pollId);
        for (auto vote = votes.constBegin(); vote != votes.constEnd(); ++vote)
            if (vote.value().contains(QString::number(position)))
                voters.append({state.users.value(vote.key()).account.value(QStringLiteral("username")).toString(), vote.key()});
        std::sort(voters.begin(), voters.end());
        const QString before = request.queryValue(QStringLiteral("before"));
        if (!before.isEmpty())
            voters.removeIf([&before](const QPair<QString, QString> &voter) { return voter.first <= before; });
        const PageSpan span = pageFrom(voters.size(), 0, kVoterPage);
        QJsonArray users;
        for (qsizetype i = span.begin; i < span.end; ++i)
            users.append(context.publicUser(voters[i].second));
        const QJsonValue nextCursor = span.hasMore ? QJsonValue(users.last().toObject().value(QStringLiteral("username"))) : QJsonValue(QJsonValue::Null);
        return ok(QJsonObject{{QStringLiteral("users"), users}, {QStringLiteral("nextCursor"), nextCursor}});
    });

    // A member publishes a poll in a group (only its admin where only admins post): the poll's
    // marker becomes a message of the group. The same client id gives the same poll again.
    context.on("POST", QStringLiteral("/social/groups/*/polls"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        Conversation *group = findConversation(state, segment(request, 1), userId);
        if (!group || !state.groups.contains(group->id))
            return notFound(QStringLiteral("This group"));
        if (onlyAdminsPost(state, *group, userId))
            return forbidden(QStringLiteral("Only admins can post in this group."));
        const QJsonObject body = objectBody(request).value_or(QJsonObject());
        FieldCheck check(body);
        const std::optional<QString> clientId = check.text(QStringLiteral("clientId"), 8, 80);
        const QJsonValue pollValue = body.value(QStringLiteral("poll"));
        if (!pollValue.isObject()) {
            check.malformed(QStringLiteral("poll"), QStringLiteral("Invalid input: expected object"));
            return check.failure();
        }
        const QJsonObject given = pollValue.toObject();
        FieldCheck pollCheck(given);
        const std::optional<QString> question = pollCheck.text(QStringLiteral("question"), 1, 255);
        const std::optional<bool> multiple = pollCheck.boolean(QStringLiteral("multipleAnswers"));
        const std::optional<QStringList> options = pollCheck.textList(QStringLiteral("options"));
        if (options) {
            QSet<QString> distinct;
            for (int i = 0; i < options->size(); ++i) {
                const QString option = options->at(i).trimmed();
                if (option.isEmpty() || option.size() > 100)
                    check.refuse(QStringLiteral("poll.options.%1").arg(i), QStringLiteral("An option has 1 to 100 characters."));
                distinct.insert(option.toLower());
            }
            if (options->size() < 2 || options->size() > 12)
                check.refuse(QStringLiteral("poll.options"), QStringLiteral("A poll has 2 to 12 options."));
            else if (distinct.size() < options->size())
                check.refuse(QStringLiteral("poll.options"), QStringLiteral("Use different answers for each option."));
        }
        if (!pollCheck.ok())
            return pollCheck.failure();
        if (!check.ok())
            return check.failure();
        for (auto poll = state.polls.constBegin(); poll != state.polls.constEnd(); ++poll)
            if (poll->value(QStringLiteral("clientId")) == *clientId && poll->value(QStringLiteral("creatorId")) == userId)
                return ok(QJsonObject{{QStringLiteral("poll"), pollView(state, poll.key(), userId)}}, 200);
        const QString pollId = newId();
        QStringList labels;
        for (const QString &option : *options)
            labels << option.trimmed();
        state.polls.insert(pollId, QJsonObject{{QStringLiteral("question"), question->trimmed()},
                                               {QStringLiteral("options"), QJsonArray::fromStringList(labels)},
                                               {QStringLiteral("multipleAnswers"), *multiple},
                                               {QStringLiteral("creatorId"), userId},
                                               {QStringLiteral("conversationId"), group->id},
                                               {QStringLiteral("clientId"), *clientId},
                                               {QStringLiteral("createdAt"), context.isoNow()}});
        QJsonObject message = test::sampleMessage(stableId(group->id + QString::number(group->nextSequence)),
                                                  QStringLiteral("[[nestova:poll:%1]]").arg(pollId));
        message.insert(QStringLiteral("senderId"), userId);
        message.insert(QStringLiteral("senderUsername"), state.users.value(userId).account.value(QStringLiteral("username")));
        message.insert(QStringLiteral("createdAt"), context.isoNow());
        message.insert(QStringLiteral("message_sequence"), group->nextSequence++);
        message.insert(QStringLiteral("reactions"), QJsonArray());
        group->messages.append(message);
        group->readSequence[userId] = sequenceOf(message);
        group->deliveredSequence[userId] = sequenceOf(message);
        group->updatedAtMs = context.nowMs();
        pushToMembers(context, *group, QStringLiteral("message.created"), QJsonObject{{QStringLiteral("message"), message}});
        qInfo().noquote() << "sample backend: poll published by" << state.users.value(userId).account.value(QStringLiteral("username")).toString()
                          << "in" << group->id;
        return ok(QJsonObject{{QStringLiteral("poll"), pollView(state, pollId, userId)}, {QStringLiteral("message"), message}}, 201);
    });
}

} // namespace nestova::sample
