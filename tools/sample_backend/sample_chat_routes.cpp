// Group records and the larger sample chats: an admins-only study group, a conversation with a
// blocked contact, and a long conversation of a few thousand messages to page through.

#include <QJsonArray>

#include "tools/sample_backend/sample_context.h"

namespace nestova::sample {

namespace {

constexpr int kLongConversationMessages = 3000;

struct Group {
    QString id;
    QString name;
    QString adminId;
    bool adminsOnlyMessages = false;
};

QString userId(const char *key)
{
    return stableId(QStringLiteral("user/") + QLatin1String(key));
}

QJsonObject messageOf(SampleContext &context, Conversation &conversation, const QString &senderId, const QString &body,
                      qint64 atMs)
{
    QJsonObject message = test::sampleMessage(stableId(conversation.id + QString::number(conversation.nextSequence)), body);
    message.insert(QStringLiteral("senderId"), senderId);
    message.insert(QStringLiteral("senderUsername"),
                   context.state.users.value(senderId).account.value(QStringLiteral("username")));
    message.insert(QStringLiteral("createdAt"), context.isoAt(atMs));
    message.insert(QStringLiteral("message_sequence"), conversation.nextSequence++);
    message.insert(QStringLiteral("reactions"), QJsonArray());
    conversation.messages.append(message);
    conversation.updatedAtMs = atMs;
    return message;
}

} // namespace

void installChatRoutes(SampleContext &context)
{
    SampleState &state = context.state;
    const qint64 now = context.nowMs();
    const QString tendai = userId("tendai");
    const QString rudo = userId("rudo");
    const QString kudzai = userId("kudzai");
    const QString tatenda = userId("tatenda");

    // An admins-only group: Rudo runs it, the others read it.
    auto groups = std::make_shared<QList<Group>>();
    Conversation group;
    group.id = stableId(QStringLiteral("group/study-announcements"));
    group.members = {rudo, tendai, kudzai};
    for (int i = 0; i < 3; ++i) {
        static const char *const lines[] = {"Welcome to Study Announcements. Only admins post here.",
                                            "The library's second floor is booked for us on Thursday.",
                                            "Bring your past papers for the revision session."};
        messageOf(context, group, rudo, QString::fromUtf8(lines[i]), now - qint64(90 - i * 20) * 60'000);
    }
    for (const QString &member : group.members) {
        group.readSequence.insert(member, 1);
        group.deliveredSequence.insert(member, group.messages.size());
    }
    state.conversations.append(group);
    groups->append(Group{group.id, QStringLiteral("Study Announcements"), rudo, true});
    state.groups.insert(group.id, QJsonObject{{QStringLiteral("id"), group.id},
                                              {QStringLiteral("name"), QStringLiteral("Study Announcements")},
                                              {QStringLiteral("adminId"), rudo},
                                              {QStringLiteral("adminsOnlyMessages"), true}});

    // Tendai blocked Kudzai: the page says so and the composer gives way to the blocked panel.
    Conversation blocked;
    blocked.id = stableId(QStringLiteral("conversation/tendai-kudzai"));
    blocked.members = {tendai, kudzai};
    messageOf(context, blocked, kudzai, QStringLiteral("Hi, do you still need a laptop repair?"), now - 3 * 86'400'000LL);
    blocked.deliveredSequence.insert(tendai, 1);
    state.conversations.append(blocked);
    state.blocks[tendai].insert(kudzai);

    // A long conversation, for paging: Tendai and Tatenda's order history.
    Conversation history;
    history.id = stableId(QStringLiteral("conversation/tendai-tatenda-history"));
    history.members = {tendai, tatenda};
    const qint64 start = now - qint64(kLongConversationMessages) * 600'000;
    for (int i = 0; i < kLongConversationMessages; ++i) {
        const QString &sender = i % 3 == 0 ? tendai : tatenda;
        messageOf(context, history, sender, QStringLiteral("Order note %1").arg(i + 1), start + qint64(i) * 600'000);
    }
    history.readSequence.insert(tendai, kLongConversationMessages);
    history.readSequence.insert(tatenda, kLongConversationMessages - 2);
    history.deliveredSequence.insert(tendai, kLongConversationMessages);
    history.deliveredSequence.insert(tatenda, kLongConversationMessages);
    state.conversations.append(history);

    context.on("GET", QStringLiteral("/social/groups/*"), [groups, &state](const RecordedRequest &request, const QString &user) {
        const QString id = segment(request, 0);
        for (const Group &group : *groups) {
            if (group.id != id)
                continue;
            for (const Conversation &conversation : state.conversations) {
                if (conversation.id != id || !conversation.members.contains(user))
                    continue;
                return ok(QJsonObject{{QStringLiteral("group"),
                                       QJsonObject{{QStringLiteral("id"), group.id},
                                                   {QStringLiteral("name"), group.name},
                                                   {QStringLiteral("kind"), QStringLiteral("group")},
                                                   {QStringLiteral("adminsOnlyMessages"), group.adminsOnlyMessages},
                                                   {QStringLiteral("role"), user == group.adminId ? QStringLiteral("admin")
                                                                                                  : QStringLiteral("member")},
                                                   {QStringLiteral("memberCount"), conversation.members.size()}}}});
            }
        }
        return notFound(QStringLiteral("This group"));
    });
}

} // namespace nestova::sample
