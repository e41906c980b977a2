// The inbox's sample data: people with and without photos or display names, chats whose newest
// message is a marker (a listing, a reel, a moment reply, an application) or a photo, a
// chat with more than 99 unread messages, and the facts of public profiles.

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QJsonArray>

#include "tools/sample_backend/sample_context.h"

namespace nestova::sample {

namespace {

// The id follows from the key alone, so the same key gives the same account wherever it is used.
// userIdOf() in the marketplace routes builds ids with the same "user/" prefix, and the two must
// keep agreeing for records to point at one person.
QString inboxUserId(const char *key)
{
    return stableId(QStringLiteral("user/") + QLatin1String(key));
}

// One account to seed. The names are read as UTF-8 and may hold accents, but key and institutionId
// are read as Latin-1 and should stay plain ASCII.
struct InboxSeedUser {
    const char *key;
    const char *displayName; // none: the account has no display name
    const char *username;
    // When false, the account's profileImageUrl is stored as JSON null rather than left out.
    bool photo;
    // inboxInstitutionName() must know this id for the profile to show a university.
    const char *institutionId;
};

// Each row is a different case for the clients: a missing photo, a missing display name, and a
// username that starts with a character outside ASCII.
const InboxSeedUser kInboxUsers[] = {
    {"simba", "Simba Chiweshe", "simba.c", false, "uz"},
    {"ruva", nullptr, "ruva_m", false, "nust"},
    {"emile", "Émile Ncube", "émile", true, "msu"},
};

// Builds the account from the seed row and files it in the state. It has to run before
// inboxMessage() is called for this person, because that copies the username out of the stored
// account.
void addInboxUser(SampleContext &context, const InboxSeedUser &seed)
{
    SampleState &state = context.state;
    const QString id = inboxUserId(seed.key);
    const QString username = QString::fromUtf8(seed.username);
    // The last two digits of the phone number come from the key's hash: the remainder by 90 is 0
    // to 89, and adding 10 makes it 10 to 99, so the number keeps its length. Missing display
    // names and photos are written as explicit nulls.
    QJsonObject account{
        {QStringLiteral("id"), id},
        {QStringLiteral("displayName"), seed.displayName ? QJsonValue(QString::fromUtf8(seed.displayName)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("username"), username},
        {QStringLiteral("email"), QStringLiteral("%1@example.com").arg(QLatin1String(seed.key))},
        {QStringLiteral("phone"), QStringLiteral("+263 77 123 46%1").arg(qHash(QLatin1String(seed.key)) % 90 + 10)},
        {QStringLiteral("accountType"), QStringLiteral("student")},
        {QStringLiteral("isStudent"), true},
        {QStringLiteral("institutionId"), QLatin1String(seed.institutionId)},
        {QStringLiteral("businessName"), QJsonValue::Null},
        {QStringLiteral("activities"), QJsonArray()},
        {QStringLiteral("campusIds"), QJsonArray()},
        {QStringLiteral("accountSetupRequired"), false},
        {QStringLiteral("accountVerificationRequired"), false},
        {QStringLiteral("accountVerificationStatus"), QStringLiteral("none")},
        {QStringLiteral("isVerified"), false},
        {QStringLiteral("emailVerified"), true},
        {QStringLiteral("bio"), QStringLiteral("Student")},
        {QStringLiteral("createdAt"), context.isoAt(context.nowMs() - 60LL * 86'400'000)},
        {QStringLiteral("profileImageUrl"),
         seed.photo ? QJsonValue(context.samplePhoto(QStringLiteral("avatar-") + QLatin1String(seed.key), username, 280))
                    : QJsonValue(QJsonValue::Null)},
    };
    // The id goes into both the lookup by id and the ordered list, so the two stay in step.
    state.users.insert(id, SampleUser{account, QStringLiteral("sample-") + QLatin1String(seed.key), QStringLiteral("student")});
    state.userOrder.append(id);
}

// Appends one message and moves the conversation's sequence and update time along. The returned
// object is a copy; to change the stored message afterwards, go through conversation.messages, as
// the photo message of seedInboxSamples() does.
QJsonObject inboxMessage(SampleContext &context, Conversation &conversation, const QString &senderId, const QString &body,
                         qint64 atMs)
{
    // The message id is made from the conversation's id and the sequence number this message is
    // about to take, so the conversation needs its id first and this line must stay ahead of the
    // increment below.
    QJsonObject message = test::sampleMessage(stableId(conversation.id + QString::number(conversation.nextSequence)), body);
    message.insert(QStringLiteral("senderId"), senderId);
    // The username is copied at this moment. For a sender who is not in the state yet the value is
    // undefined, and inserting an undefined value into a QJsonObject leaves the key out.
    message.insert(QStringLiteral("senderUsername"), context.state.users.value(senderId).account.value(QStringLiteral("username")));
    message.insert(QStringLiteral("createdAt"), context.isoAt(atMs));
    message.insert(QStringLiteral("message_sequence"), conversation.nextSequence++);
    message.insert(QStringLiteral("reactions"), QJsonArray());
    conversation.messages.append(message);
    // The conversation takes the time of the message appended last, not the latest time, so
    // callers add messages oldest first.
    conversation.updatedAtMs = atMs;
    return message;
}

// A chat of two with `lines` (sender key, body, minutes ago); the first member has read `readByA`.
Conversation inboxChat(SampleContext &context, const char *key, const char *a, const char *b,
                       const QList<std::tuple<const char *, QString, int>> &lines, int readByA)
{
    Conversation conversation;
    // Set before the loop below, since each message id is derived from it.
    conversation.id = stableId(QStringLiteral("conversation/") + QLatin1String(key));
    conversation.members = {inboxUserId(a), inboxUserId(b)};
    const qint64 now = context.nowMs();
    // The minutes are widened to 64 bits before they become milliseconds, so that the
    // multiplication cannot overflow an int.
    for (const auto &[from, body, minutesAgo] : lines)
        inboxMessage(context, conversation, inboxUserId(from), body, now - qint64(minutesAgo) * 60'000);
    // readByA is a sequence number, the mark that unreadMessagesFor() compares with, so a lower
    // value leaves more messages unread for the first member. The second member's mark is the
    // message count, and both members count as having received that many.
    conversation.readSequence.insert(conversation.members[0], readByA);
    conversation.readSequence.insert(conversation.members[1], conversation.messages.size());
    conversation.deliveredSequence.insert(conversation.members[0], conversation.messages.size());
    conversation.deliveredSequence.insert(conversation.members[1], conversation.messages.size());
    return conversation;
}

// Makes a plain 480 by 320 picture in one colour and returns it as PNG bytes, so no image file has
// to ship with the samples. The hue is in degrees, from 0 to 359.
QByteArray inboxPhotoBytes(int hue)
{
    QImage image(480, 320, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(hue, 120, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes into bytes, and it has to be open for writing before save() can encode
    // into it.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Returns a string literal, so the caller has nothing to free. An unknown or empty id gives
// nullptr, which addProfileFacts() takes as the sign to leave the university out.
const char *inboxInstitutionName(const QString &id)
{
    if (id == QLatin1String("uz"))
        return "University of Zimbabwe";
    if (id == QLatin1String("nust"))
        return "National University of Science and Technology";
    if (id == QLatin1String("msu"))
        return "Midlands State University";
    if (id == QLatin1String("hit"))
        return "Harare Institute of Technology";
    return nullptr;
}

} // namespace

// The preview text of a conversation: the newest body if it has one, otherwise the file name,
// otherwise null. Simba's chat ends in a photo without words and so gives "campus-map.png". A
// marker is returned whole, brackets included, so it is up to the reader to turn it into words.
QJsonValue inboxLastMessage(const Conversation &conversation)
{
    if (conversation.messages.isEmpty())
        return QJsonValue::Null;
    const QJsonObject &last = conversation.messages.last();
    const QString body = last.value(QStringLiteral("body")).toString();
    if (!body.isEmpty())
        return body;
    const QString fileName = last.value(QStringLiteral("fileName")).toString();
    return fileName.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(fileName);
}

// Adds to a profile built elsewhere and leaves its other keys alone. An unknown user reads as an
// empty account, which yields isStudent false and neither a university nor a business name.
void addProfileFacts(const SampleState &state, const QString &userId, QJsonObject &profile)
{
    const QJsonObject account = state.users.value(userId).account;
    const bool student = account.value(QStringLiteral("isStudent")).toBool();
    // The two answers differ in type: the number 1 for a student, the boolean false for anyone
    // else. A reader has to accept both.
    profile.insert(QStringLiteral("isStudent"), student ? QJsonValue(1) : QJsonValue(false));
    if (const char *name = inboxInstitutionName(account.value(QStringLiteral("institutionId")).toString()))
        profile.insert(QStringLiteral("university"), QString::fromUtf8(name));
    // A null business name is not a string, so the key stays out of the profile.
    if (account.value(QStringLiteral("businessName")).isString())
        profile.insert(QStringLiteral("businessName"), account.value(QStringLiteral("businessName")));
}

// The accounts of tendai, nyasha and chipo are not made here. Senders among them must already be
// in the state, or their messages carry no username.
void seedInboxSamples(SampleContext &context)
{
    SampleState &state = context.state;
    // The people come first because the chats below look up their senders' usernames.
    for (const InboxSeedUser &seed : kInboxUsers)
        addInboxUser(context, seed);

    // These ids are derived from keys, not looked up. A marker leads to a listing or reel only if
    // that one was seeded under exactly the same key.
    const QString stay = stableId(QStringLiteral("stay/mt-pleasant-shared"));
    const QString reel = stableId(QStringLiteral("post/hit-hackathon"));

    // Simba has no photo: his newest message is a photo without words.
    Conversation simba = inboxChat(context, "tendai-simba", "tendai", "simba",
                                   {{"simba", QStringLiteral("Here's the map of the new lecture rooms"), 55},
                                    {"simba", QString(), 54}},
                                   0);
    {
        // A reference into the list, so the changes reach the stored message. It holds only while
        // no message is added to this chat.
        QJsonObject &photo = simba.messages.last();
        const QString attachmentId = stableId(simba.id + QStringLiteral("/campus-map"));
        const QByteArray bytes = inboxPhotoBytes(140);
        photo.insert(QStringLiteral("attachmentId"), attachmentId);
        photo.insert(QStringLiteral("fileName"), QStringLiteral("campus-map.png"));
        photo.insert(QStringLiteral("fileSize"), bytes.size());
        // The facts of the file and its bytes are kept apart under one id, and the size here, in
        // the message and in the bytes must agree.
        simba.attachments.insert(attachmentId, QJsonObject{{QStringLiteral("id"), attachmentId},
                                                           {QStringLiteral("name"), QStringLiteral("campus-map.png")},
                                                           {QStringLiteral("size"), bytes.size()}});
        simba.files.insert(attachmentId, bytes);
    }
    // Added once the photo is complete, because later changes to the local conversation would not
    // reach the stored one.
    state.conversations.append(simba);

    // Ruva has neither a photo nor a display name; she shared a stay.
    state.conversations.append(inboxChat(context, "tendai-ruva", "tendai", "ruva",
                                         {{"ruva", QStringLiteral("[[nestova:stay:%1]]\nIs this one close to you?").arg(stay), 130}},
                                         1));
    // Émile's username starts with an accented letter; he shared a reel and replied to a moment.
    state.conversations.append(inboxChat(context, "tendai-emile", "tendai", "emile",
                                         {{"emile", QStringLiteral("[[nestova:reel:%1]]").arg(reel), 400},
                                          {"emile", QStringLiteral("[[nestova:moment:42]]\nThat view! 😍"), 390}},
                                         1));
    // An application note to Chipo, as the server writes it.
    const QString house = stableId(QStringLiteral("stay/selborne-house"));
    // The marker carries two ids, the place first and the application second.
    const QString application = stableId(QStringLiteral("application/tendai-selborne-house"));
    state.conversations.append(inboxChat(context, "tendai-chipo", "tendai", "chipo",
                                         {{"tendai", QStringLiteral("[[nestova:application:%1:%2]]\nI would like to apply for this place.")
                                                         .arg(house, application),
                                           700}},
                                         1));
    // Nyasha's shop has been busy: more than 99 unread messages.
    QList<std::tuple<const char *, QString, int>> deals;
    // The age falls from 1000 minutes for the first deal to 881 for the last, which keeps the
    // messages oldest first as inboxMessage() needs.
    for (int i = 0; i < 120; ++i)
        deals.append({"nyasha", QStringLiteral("Deal %1: lab books and calculators").arg(i + 1), 1000 - i});
    // A read mark of 0 leaves the whole run of deals unread for tendai.
    state.conversations.append(inboxChat(context, "tendai-nyasha", "tendai", "nyasha", deals, 0));
}

} // namespace nestova::sample
