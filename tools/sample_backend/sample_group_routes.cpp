// Group administration: a group's details with its members and roles, the group editor's create
// and edit, the two member permissions, adding, promoting and removing members, leaving and
// deleting, and invite links with their preview and joining. Seeds a group that backs a private
// channel. Installed after the chat routes, whose groups it extends.

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRandomGenerator>

#include "tools/sample_backend/sample_context.h"

namespace nestova::sample {

namespace {

// Keeps each group in two places in the shared state under one id: a Conversation holding members,
// messages and read positions, and a GroupRecord holding admins, settings and the invite token.
// Group handlers look up both, answer "not found" to callers outside the group, then test the
// admin list and the body before changing anything. Record edits are made on a copy that is stored
// back once nothing can be refused. The installer completes and extends the seeded groups first,
// because its handlers rely on the admin list and token being filled in. Two further functions let
// private channel code replace or delete a backing group.
QString siteAddress()
{
    return qEnvironmentVariable("NESTOVA_SITE_ADDRESS", QStringLiteral("https://nestova.app"));
}

// Serves groups created while the backend runs; completeRecord derives a token only for a record
// that has none, so one made here is kept.
QString newInviteToken()
{
    return randomHex(32);
}

// Needs both halves of a group, so an id found only among the conversations gives null. The
// pointer leads into state.conversations: adding or removing conversations can leave it dangling,
// so callers copy what they need before they do either.
Conversation *groupConversation(SampleState &state, const QString &id)
{
    if (!state.groups.contains(id))
        return nullptr;
    for (Conversation &conversation : state.conversations)
        if (conversation.id == id)
            return &conversation;
    return nullptr;
}

// Fills in what the group routes keep beside the chat routes' seeded records.
void completeRecord(const QString &id, GroupRecord &record)
{
    // The handlers test the admins list and not adminId, so a record that names only adminId would
    // leave its group with nobody able to manage it. A list that already has entries is kept as it
    // is.
    if (record.admins.isEmpty() && !record.adminId.isEmpty())
        record.admins = {record.adminId};
    if (record.inviteToken.isEmpty()) {
        // Seeded groups keep one token from run to run.
        record.inviteToken = QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex());
    }
}

// Clients get an explicit JSON null for a group with no photo, not an empty string.
QJsonValue photoOf(const GroupRecord &record)
{
    return record.photoUrl.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(record.photoUrl);
}

// The detail record as `userId` sees it.
QJsonObject detailOf(SampleContext &context, const GroupRecord &record, const Conversation &conversation,
                     const QString &userId)
{
    // Roles come from the admins list alone; adminId plays no part in what is shown.
    const QStringList &admins = record.admins;
    const bool admin = admins.contains(userId);
    QJsonArray members;
    for (const QString &member : conversation.members) {
        // Username and photo are looked up for every reply, so a changed profile shows at once
        // without touching the group.
        const QJsonObject user = context.publicUser(member);
        members.append(QJsonObject{{QStringLiteral("id"), member},
                                   {QStringLiteral("username"), user.value(QStringLiteral("username"))},
                                   {QStringLiteral("photoUrl"), user.value(QStringLiteral("photoUrl"))},
                                   {QStringLiteral("role"), admins.contains(member) ? QStringLiteral("admin") : QStringLiteral("member")}});
    }
    // "role" here is the caller's own role, while each entry in "members" carries that member's
    // role. The same group therefore gives different replies to different callers.
    QJsonObject group{{QStringLiteral("id"), conversation.id},
                      {QStringLiteral("kind"), QStringLiteral("group")},
                      {QStringLiteral("name"), record.name},
                      {QStringLiteral("description"), record.description},
                      {QStringLiteral("photoUrl"), photoOf(record)},
                      {QStringLiteral("role"), admin ? QStringLiteral("admin") : QStringLiteral("member")},
                      {QStringLiteral("members"), members},
                      {QStringLiteral("memberCount"), conversation.members.size()},
                      {QStringLiteral("adminsOnlyMessages"), record.adminsOnlyMessages},
                      {QStringLiteral("allowMemberAdd"), record.allowMemberAdd}};
    // Only those who may add people see the invite link.
    if (admin || record.allowMemberAdd)
        group.insert(QStringLiteral("inviteLink"), siteAddress() + QStringLiteral("/group-invite/") + record.inviteToken);
    // The two channel keys are left out entirely for an ordinary group, so their presence tells a
    // client that the group backs a private channel.
    if (!record.privateChannelId.isEmpty()) {
        group.insert(QStringLiteral("privateChannelId"), record.privateChannelId);
        group.insert(QStringLiteral("privateChannelOwnerId"), record.privateChannelOwnerId);
    }
    return group;
}

// The group as the groups list and a join reply show it: its conversation record.
QJsonObject conversationOf(const GroupRecord &record, const Conversation &conversation, const QString &userId)
{
    // The conversation header shows a group through `otherUser`, as the groups list gives it.
    return QJsonObject{{QStringLiteral("id"), conversation.id},
                       {QStringLiteral("kind"), QStringLiteral("group")},
                       {QStringLiteral("name"), record.name},
                       {QStringLiteral("otherUser"), QJsonObject{{QStringLiteral("id"), conversation.id},
                                                                 {QStringLiteral("username"), record.name},
                                                                 {QStringLiteral("photoUrl"), photoOf(record)}}},
                       {QStringLiteral("adminsOnlyMessages"), record.adminsOnlyMessages},
                       {QStringLiteral("role"), record.admins.contains(userId) ? QStringLiteral("admin") : QStringLiteral("member")},
                       {QStringLiteral("memberCount"), conversation.members.size()}};
}

// Applies name, description and pictureData of a create or edit; a failure reply when a field is wrong.
std::optional<FakeReply> applyGroupBody(SampleContext &context, const QJsonObject &body, GroupRecord &record, bool creating)
{
    // Names are counted as they are kept: trimmed.
    QJsonObject trimmed = body;
    // A name of one letter with spaces around it counts as 1 here and fails the minimum of 2. A
    // value that is not a string stays untouched, for the check below to judge.
    if (body.value(QStringLiteral("name")).isString())
        trimmed.insert(QStringLiteral("name"), body.value(QStringLiteral("name")).toString().trimmed());
    FieldCheck check(trimmed);
    // The name is required only when creating; an edit may leave it out, and then the optional
    // stays empty and the old name is kept.
    const std::optional<QString> name = check.text(QStringLiteral("name"), 2, 80, creating);
    const std::optional<QString> description = check.text(QStringLiteral("description"), 0, 1000, false);
    QByteArray picture;
    // Read from the original body because three cases differ: a missing key is undefined and
    // leaves the photo alone, an explicit null clears it, and a string replaces it.
    const QJsonValue data = body.value(QStringLiteral("pictureData"));
    if (data.isString()) {
        // With this option a decoding error yields an empty array instead of partly decoded bytes,
        // so one isEmpty test covers both bad and empty data. The size limit then applies to the
        // decoded bytes: 5 * 1024 * 1024 = 5,242,880, and a picture of exactly that size passes.
        picture = QByteArray::fromBase64(data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (picture.isEmpty())
            check.malformed(QStringLiteral("pictureData"), QStringLiteral("Invalid picture"));
        else if (picture.size() > 5'242'880)
            check.refuse(QStringLiteral("pictureData"), QStringLiteral("Choose a picture smaller than 5 MB."));
    } else if (!data.isUndefined() && !data.isNull()) {
        // Numbers, booleans, arrays and objects end up here, since undefined and null were let
        // through by the condition.
        check.malformed(QStringLiteral("pictureData"), QStringLiteral("Invalid picture"));
    }
    // Nothing above has touched the record or the photo store, so a refusal leaves both as they
    // were. Keep new checks above this line and new writes below it.
    if (!check.ok())
        return check.failure();
    if (name)
        record.name = name->trimmed();
    if (description)
        record.description = description->trimmed();
    if (data.isNull()) {
        record.photoUrl.clear();
    } else if (data.isString()) {
        // Each upload gets a fresh file name, so a replaced photo also gets a new URL and a client
        // can't go on showing a cached copy of the old one.
        const QString file = QStringLiteral("group-") + newId() + QStringLiteral(".jpg");
        context.state.photos.insert(file, Photo{picture, "image/jpeg"});
        record.photoUrl = context.mediaUrl(file);
    }
    return std::nullopt;
}

} // namespace

// A private channel's group follows the channel's people, and goes with it.
void privateChannelPeople(SampleState &state, const QString &conversationId, const QStringList &admins,
                          const QStringList &people)
{
    // Does nothing when the group no longer exists, so the caller need not check first.
    Conversation *conversation = groupConversation(state, conversationId);
    if (!conversation || !state.groups.contains(conversationId))
        return;
    // Both lists are replaced whole, not merged: anyone missing from them loses membership or the
    // admin role. Callers must pass the complete lists each time.
    conversation->members = people;
    state.groups[conversationId].admins = admins;
}

void privateChannelDeleted(SampleState &state, const QString &conversationId)
{
    Conversation *conversation = groupConversation(state, conversationId);
    if (!conversation)
        return;
    // Copied before the removal, since the conversation pointer is no longer valid after it and
    // logDeletion still needs to know who was in the group.
    const QStringList members = conversation->members;
    state.conversations.removeIf([&](const Conversation &c) { return c.id == conversationId; });
    state.groups.remove(conversationId);
    logDeletion(state,
                QJsonObject{{QStringLiteral("kind"), QStringLiteral("conversation")},
                            {QStringLiteral("targetId"), conversationId},
                            {QStringLiteral("conversationId"), conversationId}},
                members);
}

void installGroupRoutes(SampleContext &context)
{
    SampleState &state = context.state;
    // Runs before any route is registered, so handlers never meet a seeded record without its
    // token. Groups added further down need their own completeRecord call.
    for (auto it = state.groups.begin(); it != state.groups.end(); ++it)
        completeRecord(it.key(), it.value());
    // Finds a seeded group by its short key and returns null if the seed lacks it, so the touches
    // below are skipped instead of failing.
    const auto seeded = [&state](const char *key) -> GroupRecord * {
        const QString id = stableId(QLatin1String("group/") + QLatin1String(key));
        // The contains test matters because operator[] on a missing key would insert an empty
        // record that has no conversation.
        return state.groups.contains(id) ? &state.groups[id] : nullptr;
    };
    if (GroupRecord *study = seeded("study-announcements"))
        study->description = QStringLiteral("Timetables, venues and exam notices for the study group.");
    if (GroupRecord *house = seeded("fife-avenue-house")) {
        house->description = QStringLiteral("Bills, chores and dinners at 12 Fife Avenue.");
        // Lets ordinary members of this group add people, which also makes detailOf show them the
        // invite link. The other seeded groups keep their own setting, so both cases can be tried.
        house->allowMemberAdd = true;
    }

    // A private channel's group: Rudo owns the channel, Kudzai helps run it, Nyasha reads it.
    {
        // These ids are derived from fixed strings, so they match the users seeded under the same
        // keys without a lookup.
        const QString rudo = stableId(QStringLiteral("user/rudo"));
        const QString kudzai = stableId(QStringLiteral("user/kudzai"));
        const QString nyasha = stableId(QStringLiteral("user/nyasha"));
        Conversation council;
        council.id = stableId(QStringLiteral("group/residence-council"));
        // Order matters: the first member left in the list becomes admin if a group loses its last
        // one through the remove route.
        council.members = {rudo, kudzai, nyasha};
        // The message id is derived from the group id plus a suffix, so it stays the same from run
        // to run.
        QJsonObject welcome = test::sampleMessage(stableId(council.id + QStringLiteral("1")),
                                                  QStringLiteral("Welcome to the Residence Council channel."));
        welcome.insert(QStringLiteral("senderId"), rudo);
        welcome.insert(QStringLiteral("senderUsername"), state.users.value(rudo).account.value(QStringLiteral("username")));
        // Sent 5 * 60,000 = 300,000 ms, or five minutes, before startup. updatedAtMs below uses
        // the same offset so that the conversation's time agrees with its only message.
        welcome.insert(QStringLiteral("createdAt"), context.isoAt(context.nowMs() - 5 * 60'000LL));
        // The message takes the current number and the counter moves on, so the next message sent
        // gets a number of its own.
        welcome.insert(QStringLiteral("message_sequence"), council.nextSequence++);
        welcome.insert(QStringLiteral("reactions"), QJsonArray());
        council.messages.append(welcome);
        council.updatedAtMs = context.nowMs() - 5 * 60'000LL;
        // Everyone starts with message 1 both delivered and read, so the group opens with nothing
        // unread.
        for (const QString &member : council.members) {
            council.readSequence.insert(member, 1);
            council.deliveredSequence.insert(member, 1);
        }
        state.conversations.append(council);
        GroupRecord record;
        record.name = QStringLiteral("Residence Council");
        record.adminId = rudo;
        record.admins = {rudo, kudzai};
        record.description = QStringLiteral("Notices from the residence council.");
        // With this set and two of the three members as admins, the seed covers a reader who may
        // not post: Nyasha.
        record.adminsOnlyMessages = true;
        record.privateChannelId = stableId(QStringLiteral("channel/residence-council"));
        record.privateChannelOwnerId = rudo;
        // Needed here because the loop at the top ran before this group existed. The admins are
        // already set, so only the invite token is filled in.
        completeRecord(council.id, record);
        state.groups.insert(council.id, record);
    }

    context.on("GET", QStringLiteral("/social/groups/*"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        // Segments are counted from the end of the path, starting at 0. In
        // groups/ID/members/MEMBER, 0 gives the member and 2 gives the group, which is why the
        // index differs between routes.
        const QString id = segment(request, 0);
        Conversation *conversation = groupConversation(state, id);
        // A caller outside the group gets the same answer as for an id that does not exist.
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
        GroupRecord record;
        record.adminId = userId;
        // The creator is the sole member and the sole admin, so a new group always starts with
        // someone who can manage it.
        record.admins = {userId};
        record.inviteToken = newInviteToken();
        // Runs before anything is added to the state, so a refused request leaves no half-made
        // group behind.
        if (std::optional<FakeReply> refused = applyGroupBody(context, *body, record, true))
            return *refused;
        completeRecord(conversation.id, record);
        state.conversations.append(conversation);
        state.groups.insert(conversation.id, record);
        qInfo().noquote() << "sample backend: group created" << conversation.id;
        // Reads the member list from the conversation just appended; nothing may be appended
        // between that step and this one.
        return ok(QJsonObject{{QStringLiteral("group"), detailOf(context, record, state.conversations.last(), userId)}}, 201);
    });

    context.on("PATCH", QStringLiteral("/social/groups/*"), [&context, &state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 0);
        Conversation *conversation = groupConversation(state, id);
        if (!conversation || !conversation->members.contains(userId))
            return notFound(QStringLiteral("This group"));
        // A copy, so that a refused body can't leave the stored record partly changed. It takes
        // effect only when inserted back below.
        GroupRecord record = state.groups.value(id);
        if (!record.admins.contains(userId))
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
        GroupRecord record = state.groups.value(id);
        if (!record.admins.contains(userId))
            return forbidden(QStringLiteral("Only group admins can change these settings."));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        // Both flags are optional. A missing one gives an empty optional and keeps its present
        // value, so a client can send just the switch that was flipped.
        const std::optional<bool> allow = check.boolean(QStringLiteral("allowMemberAdd"), false);
        const std::optional<bool> adminsOnly = check.boolean(QStringLiteral("adminsOnlyMessages"), false);
        if (!check.ok())
            return check.failure();
        if (allow)
            record.allowMemberAdd = *allow;
        if (adminsOnly)
            record.adminsOnlyMessages = *adminsOnly;
        state.groups.insert(id, record);
        return ok(QJsonObject{{QStringLiteral("group"), detailOf(context, record, *conversation, userId)}});
    });

    context.on("POST", QStringLiteral("/social/groups/*/members"), [&state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 1);
        Conversation *conversation = groupConversation(state, id);
        if (!conversation || !conversation->members.contains(userId))
            return notFound(QStringLiteral("This group"));
        const GroupRecord record = state.groups.value(id);
        // Tested before the admin check, so even admins are turned away. The channel's people are
        // copied over this list whole by privateChannelPeople, and an addition made here would be
        // lost at the next copy.
        if (!record.privateChannelId.isEmpty())
            return forbidden(QStringLiteral("Add people to a private channel from the channel."));
        if (!record.admins.contains(userId) && !record.allowMemberAdd)
            return forbidden(QStringLiteral("Only group admins can add members."));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> added = check.text(QStringLiteral("userId"), 1, 64);
        if (!check.ok())
            return check.failure();
        // Keeps unknown ids out of the member list, whose entries detailOf later looks up as
        // users.
        if (!state.users.contains(*added))
            return notFound(QStringLiteral("This user"));
        // Adding someone who is already in succeeds without change, so a repeated request neither
        // duplicates them nor resets how far they have read.
        if (!conversation->members.contains(*added)) {
            conversation->members.append(*added);
            // Starts at 0, so the earlier messages count as not yet read by the person added.
            // Joining by invite starts at the latest message instead.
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
        GroupRecord record = state.groups.value(id);
        if (!record.admins.contains(userId))
            return forbidden(QStringLiteral("Only group admins can change roles."));
        if (!conversation->members.contains(member))
            return notFound(QStringLiteral("This member"));
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        const std::optional<QString> role = check.text(QStringLiteral("role"), 1, 16);
        // The first test guards the dereference when the role is missing or was refused by the
        // text check.
        if (role && *role != QLatin1String("admin") && *role != QLatin1String("member"))
            check.malformed(QStringLiteral("role"), QStringLiteral("Invalid enum value. Expected 'admin' | 'member'"));
        if (!check.ok())
            return check.failure();
        // Removing first and then appending keeps the id in the list once, however often the same
        // promotion is sent.
        QStringList admins = record.admins;
        admins.removeAll(member);
        if (*role == QLatin1String("admin"))
            admins.append(member);
        // Demoting the only admin empties the list, and the request is refused before the record
        // is stored. With admins A and B, demoting B leaves A and passes; demoting A after that is
        // refused.
        if (admins.isEmpty())
            return conflict(QStringLiteral("A group needs at least one admin."));
        record.admins = admins;
        state.groups.insert(id, record);
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    context.on("DELETE", QStringLiteral("/social/groups/*/members/*"), [&state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 2);
        const QString member = segment(request, 0);
        Conversation *conversation = groupConversation(state, id);
        if (!conversation || !conversation->members.contains(userId))
            return notFound(QStringLiteral("This group"));
        GroupRecord record = state.groups.value(id);
        // Anyone may leave; only admins remove others.
        if (member != userId && !record.admins.contains(userId))
            return forbidden(QStringLiteral("Only group admins can remove members."));
        if (!conversation->members.contains(member))
            return notFound(QStringLiteral("This member"));
        // Must come before the choice of a new admin below, or the person leaving could be picked.
        // With members A, B, C and A the only admin, A's leaving gives B the role.
        conversation->members.removeAll(member);
        // When the last member leaves there is nobody to promote, and the admin list stays empty;
        // first() must not be called on an empty list.
        QStringList admins = record.admins;
        admins.removeAll(member);
        // The longest-standing member takes over a group that lost its last admin.
        if (admins.isEmpty() && !conversation->members.isEmpty())
            admins.append(conversation->members.first());
        record.admins = admins;
        state.groups.insert(id, record);
        qInfo().noquote() << "sample backend:" << (member == userId ? "member left" : "member removed from") << id;
        return ok(QJsonObject{{QStringLiteral("ok"), true}});
    });

    context.on("DELETE", QStringLiteral("/social/groups/*"), [&state](const RecordedRequest &request, const QString &userId) {
        const QString id = segment(request, 0);
        Conversation *conversation = groupConversation(state, id);
        if (!conversation || !conversation->members.contains(userId))
            return notFound(QStringLiteral("This group"));
        if (!state.groups.value(id).admins.contains(userId))
            return forbidden(QStringLiteral("Only group admins can delete this group."));
        // Taken before the removal, which invalidates the conversation pointer, so that the
        // deletion can still be logged for the people who were in the group.
        const QStringList members = conversation->members;
        for (qsizetype i = 0; i < state.conversations.size(); ++i)
            if (state.conversations[i].id == id) {
                state.conversations.removeAt(i);
                // Ids are unique, so one match is enough, and stopping here avoids going on with
                // an index that the removal has shifted.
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

    // Scans every group and gives an empty id when no token matches; both callers turn that into
    // "not found". The handlers capture this lambda by value because they outlive this function,
    // while the state it refers to must live as long as they do.
    const auto byToken = [&state](const QString &token) -> QString {
        for (auto it = state.groups.constBegin(); it != state.groups.constEnd(); ++it)
            if (it->inviteToken == token)
                return it.key();
        return QString();
    };

    // The caller's id is ignored, since someone holding an invite is usually not a member yet. The
    // reply is therefore kept to name, photo and member count, without the member list or the
    // link.
    context.on("GET", QStringLiteral("/social/groups/invites/*"), [&state, byToken](const RecordedRequest &request, const QString &) {
        const QString id = byToken(segment(request, 0));
        Conversation *conversation = id.isEmpty() ? nullptr : groupConversation(state, id);
        if (!conversation)
            return notFound(QStringLiteral("This invitation"));
        const GroupRecord record = state.groups.value(id);
        return ok(QJsonObject{{QStringLiteral("group"),
                               QJsonObject{{QStringLiteral("name"), record.name},
                                           {QStringLiteral("photoUrl"), photoOf(record)},
                                           {QStringLiteral("memberCount"), conversation->members.size()}}}});
    });

    context.on("POST", QStringLiteral("/social/groups/join"), [&state, byToken](const RecordedRequest &request, const QString &userId) {
        const std::optional<QJsonObject> body = objectBody(request);
        if (!body)
            return badBody();
        FieldCheck check(*body);
        // Exactly 64 characters, the length of a SHA-256 hash in hex, which is the form
        // completeRecord gives seeded tokens.
        const std::optional<QString> token = check.text(QStringLiteral("token"), 64, 64);
        if (!check.ok())
            return check.failure();
        const QString id = byToken(*token);
        Conversation *conversation = id.isEmpty() ? nullptr : groupConversation(state, id);
        if (!conversation)
            return notFound(QStringLiteral("This invitation"));
        // Opening an invite again when already a member changes nothing and gets the same reply as
        // a first join.
        if (!conversation->members.contains(userId)) {
            conversation->members.append(userId);
            // nextSequence is the number the next message will get, so one less is the latest
            // sent. If the next is 8, the newcomer starts as having read up to 7 and sees no old
            // messages as unread.
            conversation->readSequence.insert(userId, conversation->nextSequence - 1);
            conversation->deliveredSequence.insert(userId, conversation->nextSequence - 1);
            qInfo().noquote() << "sample backend: joined by invite" << id;
        }
        // Replies with the conversation form, not the detail record, so a client can put the group
        // straight into its list.
        return ok(QJsonObject{{QStringLiteral("group"), conversationOf(state.groups.value(id), *conversation, userId)}});
    });
}

} // namespace nestova::sample
