// Group administration: a group's details with its members and roles, the group editor's create
// and edit, the two member permissions, adding, promoting and removing members, leaving and
// deleting, and invite links with their preview and joining. Seeds a group that backs a private
// channel. Installed after the chat routes, whose groups it extends and whose detail route it
// outranks.

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRandomGenerator>

#include "tools/sample_backend/sample_context.h"

namespace nestova::sample {

namespace {

const QString kAdmins = QStringLiteral("admins");

QString siteAddress()
{
    return qEnvironmentVariable("NESTOVA_SITE_ADDRESS", QStringLiteral("https://nestova.app"));
}

QString newInviteToken()
{
    return randomHex(32);
}

Conversation *groupConversation(SampleState &state, const QString &id)
{
    if (!state.groups.contains(id))
        return nullptr;
    for (Conversation &conversation : state.conversations)
        if (conversation.id == id)
            return &conversation;
    return nullptr;
}

QStringList adminsOf(const QJsonObject &record)
{
    QStringList admins;
    for (const QJsonValue &value : record.value(kAdmins).toArray())
        admins << value.toString();
    if (admins.isEmpty() && record.value(QStringLiteral("adminId")).isString())
        admins << record.value(QStringLiteral("adminId")).toString();
    return admins;
}

// Fills in what the group routes keep beside the chat routes' records.
void completeRecord(QJsonObject &record)
{
    if (!record.contains(kAdmins))
        record.insert(kAdmins, QJsonArray::fromStringList(adminsOf(record)));
    if (!record.contains(QStringLiteral("description")))
        record.insert(QStringLiteral("description"), QString());
    if (!record.contains(QStringLiteral("allowMemberAdd")))
        record.insert(QStringLiteral("allowMemberAdd"), false);
    if (!record.contains(QStringLiteral("adminsOnlyMessages")))
        record.insert(QStringLiteral("adminsOnlyMessages"), false);
    if (!record.contains(QStringLiteral("inviteToken"))) {
        // Seeded groups keep one token from run to run.
        const QByteArray digest =
            QCryptographicHash::hash(record.value(QStringLiteral("id")).toString().toUtf8(), QCryptographicHash::Sha256);
        record.insert(QStringLiteral("inviteToken"), QString::fromLatin1(digest.toHex()));
    }
}

// The detail record as `userId` sees it.
QJsonObject detailOf(SampleContext &context, const QJsonObject &record, const Conversation &conversation,
                     const QString &userId)
{
    const QStringList admins = adminsOf(record);
    const bool admin = admins.contains(userId);
    QJsonArray members;
    for (const QString &member : conversation.members) {
        const QJsonObject user = context.publicUser(member);
        members.append(QJsonObject{{QStringLiteral("id"), member},
                                   {QStringLiteral("username"), user.value(QStringLiteral("username"))},
                                   {QStringLiteral("photoUrl"), user.value(QStringLiteral("photoUrl"))},
                                   {QStringLiteral("role"), admins.contains(member) ? QStringLiteral("admin") : QStringLiteral("member")}});
    }
    QJsonObject group{{QStringLiteral("id"), conversation.id},
                      {QStringLiteral("kind"), QStringLiteral("group")},
                      {QStringLiteral("name"), record.value(QStringLiteral("name"))},
                      {QStringLiteral("description"), record.value(QStringLiteral("description")).toString()},
                      {QStringLiteral("photoUrl"), record.value(QStringLiteral("photoUrl")).isString()
                                                       ? record.value(QStringLiteral("photoUrl"))
                                                       : QJsonValue(QJsonValue::Null)},
                      {QStringLiteral("role"), admin ? QStringLiteral("admin") : QStringLiteral("member")},
                      {QStringLiteral("members"), members},
                      {QStringLiteral("memberCount"), conversation.members.size()},
                      {QStringLiteral("adminsOnlyMessages"), record.value(QStringLiteral("adminsOnlyMessages")).toBool()},
                      {QStringLiteral("allowMemberAdd"), record.value(QStringLiteral("allowMemberAdd")).toBool()}};
    // Only those who may add people see the invite link.
    if (admin || record.value(QStringLiteral("allowMemberAdd")).toBool())
        group.insert(QStringLiteral("inviteLink"),
                     siteAddress() + QStringLiteral("/group-invite/") + record.value(QStringLiteral("inviteToken")).toString());
    if (record.value(QStringLiteral("privateChannelId")).isString()) {
        group.insert(QStringLiteral("privateChannelId"), record.value(QStringLiteral("privateChannelId")));
        group.insert(QStringLiteral("privateChannelOwnerId"), record.value(QStringLiteral("privateChannelOwnerId")));
    }
    return group;
}

// The group as the groups list and a join reply show it: its conversation record.
QJsonObject conversationOf(const QJsonObject &record, const Conversation &conversation, const QString &userId)
{
    // The conversation header shows a group through `otherUser`, as the groups list gives it.
    const QJsonValue photo = record.value(QStringLiteral("photoUrl")).isString() ? record.value(QStringLiteral("photoUrl"))
                                                                                 : QJsonValue(QJsonValue::Null);
    return QJsonObject{{QStringLiteral("id"), conversation.id},
                       {QStringLiteral("kind"), QStringLiteral("group")},
                       {QStringLiteral("name"), record.value(QStringLiteral("name"))},
                       {QStringLiteral("otherUser"), QJsonObject{{QStringLiteral("id"), conversation.id},
                                                                 {QStringLiteral("username"), record.value(QStringLiteral("name"))},
                                                                 {QStringLiteral("photoUrl"), photo}}},
                       {QStringLiteral("adminsOnlyMessages"), record.value(QStringLiteral("adminsOnlyMessages")).toBool()},
                       {QStringLiteral("role"), adminsOf(record).contains(userId) ? QStringLiteral("admin") : QStringLiteral("member")},
                       {QStringLiteral("memberCount"), conversation.members.size()}};
}

// Applies name, description and pictureData of a create or edit; a failure reply when a field is wrong.
std::optional<FakeReply> applyGroupBody(SampleContext &context, const QJsonObject &body, QJsonObject &record, bool creating)
{
    // Names are counted as they are kept: trimmed.
    QJsonObject trimmed = body;
    if (body.value(QStringLiteral("name")).isString())
        trimmed.insert(QStringLiteral("name"), body.value(QStringLiteral("name")).toString().trimmed());
    FieldCheck check(trimmed);
    const std::optional<QString> name = check.text(QStringLiteral("name"), 2, 80, creating);
    const std::optional<QString> description = check.text(QStringLiteral("description"), 0, 1000, false);
    QByteArray picture;
    const QJsonValue data = body.value(QStringLiteral("pictureData"));
    if (data.isString()) {
        picture = QByteArray::fromBase64(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (picture.isEmpty())
            check.malformed(QStringLiteral("pictureData"), QStringLiteral("Invalid picture"));
        else if (picture.size() > 5'242'880)
            check.refuse(QStringLiteral("pictureData"), QStringLiteral("Choose a picture smaller than 5 MB."));
    } else if (!data.isUndefined() && !data.isNull()) {
        check.malformed(QStringLiteral("pictureData"), QStringLiteral("Invalid picture"));
    }
    if (!check.ok())
        return check.failure();
    if (name)
        record.insert(QStringLiteral("name"), name->trimmed());
    if (description)
        record.insert(QStringLiteral("description"), description->trimmed());
    if (data.isNull()) {
        record.remove(QStringLiteral("photoUrl"));
    } else if (data.isString()) {
        const QString file = QStringLiteral("group-") + newId() + QStringLiteral(".jpg");
        context.state.photos.insert(file, Photo{picture, "image/jpeg"});
        record.insert(QStringLiteral("photoUrl"), context.mediaUrl(file));
    }
    return std::nullopt;
}

} // namespace

void installGroupRoutes(SampleContext &context)
{
    SampleState &state = context.state;
    for (auto it = state.groups.begin(); it != state.groups.end(); ++it)
        completeRecord(it.value());
    const auto seeded = [&state](const char *key) -> QJsonObject * {
        const QString id = stableId(QLatin1String("group/") + QLatin1String(key));
        return state.groups.contains(id) ? &state.groups[id] : nullptr;
    };
    if (QJsonObject *study = seeded("study-announcements"))
        study->insert(QStringLiteral("description"), QStringLiteral("Timetables, venues and exam notices for the study group."));
    if (QJsonObject *house = seeded("fife-avenue-house")) {
        house->insert(QStringLiteral("description"), QStringLiteral("Bills, chores and dinners at 12 Fife Avenue."));
        house->insert(QStringLiteral("allowMemberAdd"), true);
    }

    // A private channel's group: Rudo owns the channel, Kudzai helps run it, Nyasha reads it.
    {
        const QString rudo = stableId(QStringLiteral("user/rudo"));
        const QString kudzai = stableId(QStringLiteral("user/kudzai"));
        const QString nyasha = stableId(QStringLiteral("user/nyasha"));
        Conversation council;
        council.id = stableId(QStringLiteral("group/residence-council"));
        council.members = {rudo, kudzai, nyasha};
        QJsonObject welcome = test::sampleMessage(stableId(council.id + QStringLiteral("1")),
                                                  QStringLiteral("Welcome to the Residence Council channel."));
        welcome.insert(QStringLiteral("senderId"), rudo);
        welcome.insert(QStringLiteral("senderUsername"), state.users.value(rudo).account.value(QStringLiteral("username")));
        welcome.insert(QStringLiteral("createdAt"), context.isoAt(context.nowMs() - 5 * 60'000LL));
        welcome.insert(QStringLiteral("message_sequence"), council.nextSequence++);
        welcome.insert(QStringLiteral("reactions"), QJsonArray());
        council.messages.append(welcome);
        council.updatedAtMs = context.nowMs() - 5 * 60'000LL;
        for (const QString &member : council.members) {
            council.readSequence.insert(member, 1);
            council.deliveredSequence.insert(member, 1);
        }
        state.conversations.append(council);
        QJsonObject record{{QStringLiteral("id"), council.id},
                           {QStringLiteral("name"), QStringLiteral("Residence Council")},
                           {QStringLiteral("adminId"), rudo},
                           {kAdmins, QJsonArray{rudo, kudzai}},
                           {QStringLiteral("description"), QStringLiteral("Notices from the residence council.")},
                           {QStringLiteral("adminsOnlyMessages"), true},
                           {QStringLiteral("privateChannelId"), stableId(QStringLiteral("channel/residence-council"))},
                           {QStringLiteral("privateChannelOwnerId"), rudo}};
        completeRecord(record);
        state.groups.insert(council.id, record);
    }

    // A private channel's group follows the channel's people, and goes with it.
    context.privateChannelPeople = [&state](const QString &conversationId, const QStringList &admins, const QStringList &people) {
        Conversation *conversation = groupConversation(state, conversationId);
        if (!conversation || !state.groups.contains(conversationId))
            return;
        conversation->members = people;
        state.groups[conversationId].insert(kAdmins, QJsonArray::fromStringList(admins));
    };
    context.privateChannelDeleted = [&state](const QString &conversationId) {
        Conversation *conversation = groupConversation(state, conversationId);
        if (!conversation)
            return;
        const QStringList members = conversation->members;
        state.conversations.removeIf([&](const Conversation &c) { return c.id == conversationId; });
        state.groups.remove(conversationId);
        logDeletion(state,
                    QJsonObject{{QStringLiteral("kind"), QStringLiteral("conversation")},
                                {QStringLiteral("targetId"), conversationId},
                                {QStringLiteral("conversationId"), conversationId}},
                    members);
    };

    context.on("GET", QStringLiteral("/social/groups/*"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 0);
        Conversation *conversation = groupConversation(state, id);
        if (!conversation || !conversation->members.contains(userId))
            return notFound(QStringLiteral("This group"));
        return ok(QJsonObject{{QStringLiteral("group"), detailOf(context, state.groups.value(id), *conversation, userId)}});
    });

    context.on("POST", QStringLiteral("/social/groups"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        Conversation conversation;
        conversation.id = newId();
        conversation.members = {userId};
        conversation.updatedAtMs = context.nowMs();
        QJsonObject record{{QStringLiteral("id"), conversation.id},
                           {QStringLiteral("adminId"), userId},
                           {kAdmins, QJsonArray{userId}},
                           {QStringLiteral("inviteToken"), newInviteToken()}};
        if (std::optional<FakeReply> refused = applyGroupBody(context, *body, record, true))
            return *refused;
        completeRecord(record);
        state.conversations.append(conversation);
        state.groups.insert(conversation.id, record);
        qInfo().noquote() << "sample backend: group created" << conversation.id;
        return ok(QJsonObject{{QStringLiteral("group"), detailOf(context, record, state.conversations.last(), userId)}}, 201);
    });

    context.on("PATCH", QStringLiteral("/social/groups/*"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 0);
        Conversation *conversation = groupConversation(state, id);
        if (!conversation || !conversation->members.contains(userId))
            return notFound(QStringLiteral("This group"));
        QJsonObject record = state.groups.value(id);
        if (!adminsOf(record).contains(userId))
            return forbidden(QStringLiteral("Only group admins can edit this group."));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        if (std::optional<FakeReply> refused = applyGroupBody(context, *body, record, false))
            return *refused;
        state.groups.insert(id, record);
        return ok(QJsonObject{{QStringLiteral("group"), detailOf(context, record, *conversation, userId)}});
    });

    context.on("PATCH", QStringLiteral("/social/groups/*/settings"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 1);
        Conversation *conversation = groupConversation(state, id);
        if (!conversation || !conversation->members.contains(userId))
            return notFound(QStringLiteral("This group"));
        QJsonObject record = state.groups.value(id);
        if (!adminsOf(record).contains(userId))
            return forbidden(QStringLiteral("Only group admins can change these settings."));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<bool> allow = check.boolean(QStringLiteral("allowMemberAdd"), false);
        const std::optional<bool> adminsOnly = check.boolean(QStringLiteral("adminsOnlyMessages"), false);
        if (!check.ok())
            return check.failure();
        if (allow)
            record.insert(QStringLiteral("allowMemberAdd"), *allow);
        if (adminsOnly)
            record.insert(QStringLiteral("adminsOnlyMessages"), *adminsOnly);
        state.groups.insert(id, record);
        return ok(QJsonObject{{QStringLiteral("group"), detailOf(context, record, *conversation, userId)}});
    });

    context.on("POST", QStringLiteral("/social/groups/*/members"), [&state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 1);
        Conversation *conversation = groupConversation(state, id);
        if (!conversation || !conversation->members.contains(userId))
            return notFound(QStringLiteral("This group"));
        const QJsonObject record = state.groups.value(id);
        if (record.value(QStringLiteral("privateChannelId")).isString())
            return forbidden(QStringLiteral("Add people to a private channel from the channel."));
        if (!adminsOf(record).contains(userId) && !record.value(QStringLiteral("allowMemberAdd")).toBool())
            return forbidden(QStringLiteral("Only group admins can add members."));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> added = check.text(QStringLiteral("userId"), 1, 64);
        if (!check.ok())
            return check.failure();
        if (!state.users.contains(*added))
            return notFound(QStringLiteral("This user"));
        if (!conversation->members.contains(*added)) {
            conversation->members.append(*added);
            conversation->readSequence.insert(*added, 0);
            conversation->deliveredSequence.insert(*added, 0);
        }
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    context.on("PATCH", QStringLiteral("/social/groups/*/members/*"), [&state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 2);
        const QString member = segment(request, 0);
        Conversation *conversation = groupConversation(state, id);
        if (!conversation || !conversation->members.contains(userId))
            return notFound(QStringLiteral("This group"));
        QJsonObject record = state.groups.value(id);
        if (!adminsOf(record).contains(userId))
            return forbidden(QStringLiteral("Only group admins can change roles."));
        if (!conversation->members.contains(member))
            return notFound(QStringLiteral("This member"));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> role = check.text(QStringLiteral("role"), 1, 16);
        if (role && *role != QLatin1String("admin") && *role != QLatin1String("member"))
            check.malformed(QStringLiteral("role"), QStringLiteral("Invalid enum value. Expected 'admin' | 'member'"));
        if (!check.ok())
            return check.failure();
        QStringList admins = adminsOf(record);
        admins.removeAll(member);
        if (*role == QLatin1String("admin"))
            admins.append(member);
        if (admins.isEmpty())
            return conflict(QStringLiteral("A group needs at least one admin."));
        record.insert(kAdmins, QJsonArray::fromStringList(admins));
        state.groups.insert(id, record);
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    context.on("DELETE", QStringLiteral("/social/groups/*/members/*"), [&state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 2);
        const QString member = segment(request, 0);
        Conversation *conversation = groupConversation(state, id);
        if (!conversation || !conversation->members.contains(userId))
            return notFound(QStringLiteral("This group"));
        QJsonObject record = state.groups.value(id);
        // Anyone may leave; only admins remove others.
        if (member != userId && !adminsOf(record).contains(userId))
            return forbidden(QStringLiteral("Only group admins can remove members."));
        if (!conversation->members.contains(member))
            return notFound(QStringLiteral("This member"));
        conversation->members.removeAll(member);
        QStringList admins = adminsOf(record);
        admins.removeAll(member);
        // The longest-standing member takes over a group that lost its last admin.
        if (admins.isEmpty() && !conversation->members.isEmpty())
            admins.append(conversation->members.first());
        record.insert(kAdmins, QJsonArray::fromStringList(admins));
        state.groups.insert(id, record);
        qInfo().noquote() << "sample backend:" << (member == userId ? "member left" : "member removed from") << id;
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    context.on("DELETE", QStringLiteral("/social/groups/*"), [&state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 0);
        Conversation *conversation = groupConversation(state, id);
        if (!conversation || !conversation->members.contains(userId))
            return notFound(QStringLiteral("This group"));
        if (!adminsOf(state.groups.value(id)).contains(userId))
            return forbidden(QStringLiteral("Only group admins can delete this group."));
        const QStringList members = conversation->members;
        for (qsizetype i = 0; i < state.conversations.size(); ++i)
            if (state.conversations[i].id == id) {
                state.conversations.removeAt(i);
                break;
            }
        state.groups.remove(id);
        logDeletion(state,
                    QJsonObject{{QStringLiteral("kind"), QStringLiteral("conversation")},
                                {QStringLiteral("targetId"), id},
                                {QStringLiteral("conversationId"), id}},
                    members);
        qInfo().noquote() << "sample backend: group deleted" << id;
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    const auto byToken = [&state](const QString &token) -> QString {
        for (auto it = state.groups.constBegin(); it != state.groups.constEnd(); ++it)
            if (it->value(QStringLiteral("inviteToken")).toString() == token)
                return it.key();
        return QString();
    };

    context.on("GET", QStringLiteral("/social/groups/invites/*"), [&state, byToken](const RecordedRequest &request, const QString &) {
        const QString id = byToken(segment(request, 0));
        Conversation *conversation = id.isEmpty() ? nullptr : groupConversation(state, id);
        if (!conversation)
            return notFound(QStringLiteral("This invitation"));
        const QJsonObject record = state.groups.value(id);
        return ok(QJsonObject{{QStringLiteral("group"),
                               QJsonObject{{QStringLiteral("name"), record.value(QStringLiteral("name"))},
                                           {QStringLiteral("photoUrl"), record.value(QStringLiteral("photoUrl")).isString()
                                                                            ? record.value(QStringLiteral("photoUrl"))
                                                                            : QJsonValue(QJsonValue::Null)},
                                           {QStringLiteral("memberCount"), conversation->members.size()}}}});
    });

    context.on("POST", QStringLiteral("/social/groups/join"), [&state, byToken](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> token = check.text(QStringLiteral("token"), 64, 64);
        if (!check.ok())
            return check.failure();
        const QString id = byToken(*token);
        Conversation *conversation = id.isEmpty() ? nullptr : groupConversation(state, id);
        if (!conversation)
            return notFound(QStringLiteral("This invitation"));
        if (!conversation->members.contains(userId)) {
            conversation->members.append(userId);
            conversation->readSequence.insert(userId, conversation->nextSequence - 1);
            conversation->deliveredSequence.insert(userId, conversation->nextSequence - 1);
            qInfo().noquote() << "sample backend: joined by invite" << id;
        }
        return ok(QJsonObject{{QStringLiteral("group"), conversationOf(state.groups.value(id), *conversation, userId)}});
    });
}

} // namespace nestova::sample
