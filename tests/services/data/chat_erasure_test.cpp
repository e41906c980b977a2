/*
 * Checks that an erasure takes away the cached copies of what its record names, leaves
 * neighbouring data alone, and keeps later server replies from bringing the erased data back. The
 * erasure tests fill the cache through its own write calls, hand it a record, and then look from
 * two sides: through the cache's reads, which leave out tombstoned items, and at the raw stored
 * text, which shows what was really removed or rewritten. A parameterised test runs the same
 * filled cache against different record shapes. The last test erases nothing and checks the list
 * of references the cache gives out.
 */
#include "tests/services/data/cache_test_fixture.h"

#include <QBuffer>
#include <QImage>

#include "app/services/data/sqlite_dm_store.h"
#include "app/utils/failures.h"

namespace nestova::test {
namespace {

class ChatErasureTest : public CacheTest {
protected:
    // A conversation "c1" with messages, an attachment, a preview with its photo, entries in
    // every list (with a photo), a pin and an archive mark; and a second conversation "c2".
    void fillConversation()
    {
        photoUrl = url(QStringLiteral("/photos/c1.png"));
        // The fake backend serves the photo, so the first load succeeds as a download and a later
        // refusal cannot be blamed on a missing picture.
        backend->on("GET", "/photos/c1.png", FakeReply::raw("png-bytes", "image/png"));
        runSync(cache->cacheDMConversations(kUser, QJsonArray{chat("c1", photoUrl), chat("c2")}));
        runSync(cache->cacheGroups(kUser, QJsonArray{chat("c1", photoUrl)}));
        runSync(cache->cacheChannels(kUser, QJsonArray{chat("c1"), chat("h1")}));
        // Only m2 names an attachment, a2. No message names a1, so erasing m2 has to take a2 and
        // leave a1.
        runSync(cache->cacheDMMessages(kUser, "c1", QJsonArray{message("m1"), message("m2", {{"attachmentId", "a2"}})}));
        runSync(cache->cacheAttachment(kUser, "c1", "a1", "one"));
        runSync(cache->cacheAttachment(kUser, "c1", "a2", "two"));
        // The same attachment id under another chat. Attachment keys end in chat and id, so
        // erasing c1/a1 must leave c2/a1 in place.
        runSync(cache->cacheAttachment(kUser, "c2", "a1", "other chat"));
        runSync(cache->cacheSharedPreview(kUser, "c1", "m2", QJsonObject{{"title", "Room"}}));
        // Written straight into the store below the preview's key prefix, so that a conversation
        // erasure also has to clear keys nested under a preview and not just its "data" entry.
        runSync(store()->writeBytes(LocalCacheService::previewKey(kUser, "c1", "m2") + "photo/x", "preview"));
        // The two pins have different values, so a test can tell that c2 kept its own 6 after c1
        // and its 5 are gone.
        runSync(store()->write(QStringLiteral("chat-preferences/") + kUser,
                               QStringLiteral(R"({"pins":{"c1":5,"c2":6},"archived":["c1","c2"]})")));
        // Loading the photo once puts its bytes into DmStore::shared(), which is not the store
        // that keys() lists. Tests on the photo therefore read that store directly.
        EXPECT_EQ(runSync(cache->profilePhoto(photoUrl)), QByteArray("png-bytes"));
    }
    QStringList keys() { return runSync(store()->cachedKeys()); }

    QString photoUrl;
};

TEST_F(ChatErasureTest, ConversationErasureRemovesEverythingOfTheChat)
{
    fillConversation();
    const QString profile = LocalCacheService::profileKey(photoUrl);
    // Without this precondition the later check that the photo is gone would also pass if it had
    // never been stored.
    ASSERT_TRUE(runSync(DmStore::shared()->readBytes(profile)).has_value());

    erase(record("conversation", "c1", {{"conversationId", "c1"}}));

    // Covers messages, attachments and preview parts in one sweep, since their keys carry the chat
    // id after a slash. The lists are keyed by user alone, so their contents are checked one by
    // one below.
    for (const QString &key : keys())
        EXPECT_FALSE(key.contains(QStringLiteral("/c1"))) << qPrintable(key);
    EXPECT_TRUE(keys().contains(QStringLiteral("attachment/") + kUser + "/c2/a1"));
    EXPECT_EQ(idsOf(runSync(cache->getCachedDMConversations(kUser))), QStringList{"c2"});
    // The group list held only c1, so it ends as an empty array; the channel list held c1 and h1
    // and keeps h1.
    EXPECT_EQ(idsOf(QJsonDocument::fromJson(raw("groups/" + kUser)->toUtf8()).array()), QStringList{});
    EXPECT_EQ(idsOf(QJsonDocument::fromJson(raw("channels/" + kUser)->toUtf8()).array()), QStringList{"h1"});
    EXPECT_EQ(QJsonDocument::fromJson(raw("chat-preferences/" + kUser)->toUtf8()).object(),
              (QJsonObject{{"pins", QJsonObject{{"c2", 6}}}, {"archived", QJsonArray{"c2"}}}));
    // The chat's photo: gone from the plain store and refused without a download.
    EXPECT_EQ(runSync(DmStore::shared()->readBytes(profile)), std::nullopt);
    // Forgets the earlier download, so that the zero below counts only requests made after the
    // erasure.
    backend->clearRequests();
    EXPECT_EQ(failureText([&] { runSync(cache->profilePhoto(photoUrl)); }), QStringLiteral("This picture was deleted"));
    EXPECT_EQ(backend->requests().size(), 0);
    // The photo's key is recorded under the chat's id, apart from the list of erased
    // conversations.
    EXPECT_EQ(tombstoneList("pictures/c1"), QStringList{profile});

    // Nothing comes back from a later server reply.
    EXPECT_TRUE(runSync(cache->getCachedDMMessages(kUser, "c1")).isEmpty());
    runSync(cache->cacheDMMessages(kUser, "c1", QJsonArray{message("m3")}));
    runSync(cache->cacheDMConversations(kUser, QJsonArray{chat("c1"), chat("c2")}));
    runSync(cache->cacheSharedPreview(kUser, "c1", "m2", QJsonObject{{"title", "Room"}}));
    // Read raw on purpose: a cache read would hide the messages behind the tombstone even if the
    // write above had stored them.
    EXPECT_EQ(raw("messages/" + kUser + "/c1"), std::nullopt);
    EXPECT_EQ(raw("messages-newest/" + kUser + "/c1"), std::nullopt);
    EXPECT_EQ(idsOf(QJsonDocument::fromJson(raw("conversations/" + kUser)->toUtf8()).array()), QStringList{"c2"});
    EXPECT_EQ(runSync(cache->sharedPreview(kUser, "c1", "m2")), std::nullopt);
    EXPECT_EQ(raw(LocalCacheService::previewKey(kUser, "c1", "m2") + "data"), std::nullopt);
}

TEST_F(ChatErasureTest, MessageErasureHidesAtOnceAndIsCleanedAfter)
{
    fillConversation();
    // The inner lambda is the coroutine and captures nothing, so its frame does not depend on a
    // lambda object that is gone by the time it runs. The co_return makes it a coroutine even
    // though the bytes are never wanted.
    LocalCacheService::Fetch neverCalled = []() -> QCoro::Task<QByteArray> {
        return []() -> QCoro::Task<QByteArray> {
            ADD_FAILURE() << "fetched an erased attachment";
            co_return QByteArray();
        }();
    };
    // Held at its first write (the tombstones): hidden from there on, cleaned later.
    ASSERT_TRUE(runSync(cache->sharedPreview(kUser, "c1", "m2")).has_value());
    // Counting starts at this call, so the preview check above must stay before it. If the erasure
    // comes to use more or fewer transactions ahead of its tombstone write, the 4 has to change
    // with it.
    vault->holdTransaction(4);
    Pending<void> erasure(cache->purgeChat(kUser, record("message", "m2", {{"conversationId", "c1"}})));
    ASSERT_TRUE(waitUntil([&] { return vault->isHolding(); }));
    // The tombstone is not stored yet, so messagePurged still answers false, while the read on the
    // next line already leaves m2 out. Hiding does not wait for the commit.
    EXPECT_FALSE(runSync(cache->messagePurged(kUser, "c1", "m2")));
    EXPECT_EQ(idsOf(runSync(cache->getCachedDMMessages(kUser, "c1"))), QStringList{"m1"});
    vault->release();
    erasure.get();

    EXPECT_TRUE(runSync(cache->messagePurged(kUser, "c1", "m2")));
    EXPECT_EQ(idsOf(runSync(cache->getCachedDMMessages(kUser, "c1"))), QStringList{"m1"});
    // The stored list itself was rewritten; the read before it would give m1 alone even if m2 were
    // still in the text.
    EXPECT_EQ(idsOf(QJsonDocument::fromJson(raw("messages/" + kUser + "/c1")->toUtf8()).array()), QStringList{"m1"});
    // The message's attachment, named only by the cached message, is erased and tombstoned.
    EXPECT_EQ(failureText([&] { runSync(cache->attachment(kUser, "c1", "a2", neverCalled)); }),
              QStringLiteral("This attachment was deleted"));
    // a1 belongs to no erased message, so it comes from the store and neverCalled stays uncalled.
    EXPECT_EQ(runSync(cache->attachment(kUser, "c1", "a1", neverCalled)), QByteArray("one"));
    // The conversation stays listed; its last message is cleared.
    const QJsonArray conversations = QJsonDocument::fromJson(raw("conversations/" + kUser)->toUtf8()).array();
    EXPECT_EQ(idsOf(conversations), (QStringList{"c1", "c2"}));
    EXPECT_TRUE(conversations.at(0).toObject().value("lastMessage").isNull());
    // The field stays with an explicit null instead of being dropped, and the entry of c2 does not
    // gain one.
    EXPECT_TRUE(conversations.at(0).toObject().contains("lastMessage"));
    EXPECT_FALSE(conversations.at(1).toObject().contains("lastMessage"));
    // Its preview goes, and the chat's photo stays.
    EXPECT_EQ(runSync(cache->sharedPreview(kUser, "c1", "m2")), std::nullopt);
    EXPECT_EQ(raw(LocalCacheService::previewKey(kUser, "c1", "m2") + "data"), std::nullopt);
    EXPECT_EQ(runSync(cache->profilePhoto(photoUrl)), QByteArray("png-bytes"));
    // A later server reply does not bring it back.
    runSync(cache->cacheDMMessages(kUser, "c1", QJsonArray{message("m1"), message("m2")}));
    EXPECT_EQ(idsOf(runSync(cache->getCachedDMMessages(kUser, "c1"))), QStringList{"m1"});
}

// One erasure record with its expected outcome against the contents of fillConversation.
// Attachment keys are given as "chat/id", for example "c1/a1".
struct KindCase {
    const char *name;
    QJsonObject record;
    QStringList goneKeys; // below "attachment/<user>/"
    QStringList keptKeys;
    QStringList conversations; // listed after the erasure
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure;
// otherwise it would fall back to dumping the struct's bytes.
void PrintTo(const KindCase &k, std::ostream *out)
{
    *out << k.name;
}

class ErasureKindTest : public ChatErasureTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ErasureKindTest, ErasesWhatTheRecordNames)
{
    const KindCase &k = GetParam();
    fillConversation();
    erase(k.record);
    const QString prefix = QStringLiteral("attachment/") + kUser + "/";
    // This fetch would succeed, so a refusal below comes from the tombstone and not from a source
    // that has nothing to give.
    LocalCacheService::Fetch fetch = []() -> QCoro::Task<QByteArray> {
        return []() -> QCoro::Task<QByteArray> { co_return QByteArray("fetched"); }();
    };
    for (const auto &key : k.goneKeys) {
        EXPECT_FALSE(keys().contains(prefix + key)) << qPrintable(key);
        // "c1/a1" splits into the chat "c1" and the attachment "a1", the two arguments the cache
        // takes.
        const QStringList parts = key.split('/');
        EXPECT_EQ(failureText([&] { runSync(cache->attachment(kUser, parts[0], parts[1], fetch)); }),
                  QStringLiteral("This attachment was deleted"));
    }
    for (const auto &key : k.keptKeys)
        EXPECT_TRUE(keys().contains(prefix + key)) << qPrintable(key);
    EXPECT_EQ(idsOf(runSync(cache->getCachedDMConversations(kUser))), k.conversations);
}

// The cases pin down which field decides the scope. A conversation record may name its chat by
// targetId alone, a channel record may not, and a channelId of c2 with attachment a1 erases c2/a1
// but not c1/a1. Tests are named by index, "case0" onwards, because GoogleTest does not accept the
// spaces in the readable names.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ErasureKindTest,
    ::testing::Values(
        KindCase{"conversation by targetId only", record("conversation", "c1"), {"c1/a1", "c1/a2"}, {"c2/a1"}, {"c2"}},
        KindCase{"channel by targetId only erases nothing", record("channel", "c1"), {}, {"c1/a1", "c1/a2", "c2/a1"},
                 {"c1", "c2"}},
        KindCase{"attachment by attachmentIds",
                 record("attachment", "x", {{"conversationId", "c1"}, {"attachmentIds", QJsonArray{"a1"}}}), {"c1/a1"},
                 {"c1/a2", "c2/a1"}, {"c1", "c2"}},
        KindCase{"attachment by targetId in its conversation", record("attachment", "a2", {{"conversationId", "c1"}}),
                 {"c1/a2"}, {"c1/a1", "c2/a1"}, {"c1", "c2"}},
        KindCase{"attachment by targetId in its channel", record("attachment", "a1", {{"channelId", "c2"}}), {"c2/a1"},
                 {"c1/a1", "c1/a2"}, {"c1", "c2"}},
        KindCase{"message without conversation erases only its attachments",
                 record("message", "m1", {{"channelId", "c2"}, {"attachmentIds", QJsonArray{"a1"}}}), {"c2/a1"},
                 {"c1/a1", "c1/a2"}, {"c1", "c2"}}),
    [](const ::testing::TestParamInfo<KindCase> &info) { return "case" + std::to_string(info.index); });

TEST_F(ChatErasureTest, ChannelUpdateErasureMarksRepliesToIt)
{
    // u1 carries the attachment f1 and u2 replies to u1. The erasure record below names only u1,
    // so f1 has to be found through the cached update.
    runSync(cache->cacheChannelHistory(kUser, "h1", QJsonObject{{"id", "h1"}}, QStringLiteral("next"),
                                       QJsonArray{message("u1", {{"attachmentId", "f1"}}),
                                                  message("u2", {{"replyTo", QJsonObject{{"id", "u1"}}}})}));
    runSync(cache->cacheAttachment(kUser, "h1", "f1", "file"));
    erase(record("channel_update", "u1", {{"channelId", "h1"}}));
    const auto history = runSync(cache->getCachedChannelHistory(kUser, "h1"));
    ASSERT_TRUE(history);
    EXPECT_EQ(idsOf(history->value("items").toArray()), QStringList{"u2"});
    EXPECT_EQ(history->value("nextCursor").toString(), QStringLiteral("next"));
    EXPECT_EQ(history->value("items").toArray().at(0).toObject().value("replyTo").toObject(),
              (QJsonObject{{"id", "u1"}, {"deleted", true}}));
    // Rewritten in the store too, and the update's attachment erased.
    const QJsonObject stored = QJsonDocument::fromJson(raw("channel-history/" + kUser + "/h1")->toUtf8()).object();
    EXPECT_EQ(idsOf(stored.value("items").toArray()), QStringList{"u2"});
    EXPECT_FALSE(keys().contains(QStringLiteral("attachment/") + kUser + "/h1/f1"));
}

TEST_F(ChatErasureTest, RestoreAccessLosesToAnErasureSinceTheCallerLooked)
{
    runSync(cache->cacheDMConversations(kUser, QJsonArray{chat("c1")}));
    runSync(cache->cacheDMMessages(kUser, "c1", QJsonArray{message("m1"), message("m2")}));
    erase(record("message", "m1", {{"conversationId", "c1"}}));
    // The record names c1 both as conversation and as channel, so it leaves a tombstone in each
    // list, and restoring access must lift both.
    erase(record("conversation", "c1", {{"conversationId", "c1"}, {"channelId", "c1"}}));
    const qint64 noted = LocalCacheService::deletionRevision(kUser);

    // Passing a revision one behind stands for a caller who looked before the latest erasure; its
    // view is stale, so the tombstone stays.
    runSync(cache->restoreAccess(kUser, "c1", noted - 1)); // an erasure ran since: nothing
    EXPECT_TRUE(tombstoneList("conversations").contains("c1"));

    runSync(cache->restoreAccess(kUser, "c1", noted));
    EXPECT_FALSE(tombstoneList("conversations").contains("c1"));
    EXPECT_FALSE(tombstoneList("channels").contains("c1"));
    runSync(cache->cacheDMConversations(kUser, QJsonArray{chat("c1")}));
    runSync(cache->cacheDMMessages(kUser, "c1", QJsonArray{message("m1"), message("m2")}));
    EXPECT_EQ(idsOf(runSync(cache->getCachedDMConversations(kUser))), QStringList{"c1"});
    // Restoring the chat does not lift the tombstone of the single message m1, so only m2 comes
    // back from the same reply.
    EXPECT_EQ(idsOf(runSync(cache->getCachedDMMessages(kUser, "c1"))), QStringList{"m2"});
}

TEST_F(ChatErasureTest, CachedReferencesNameEachChatOnceAndEachAttachmentByKey)
{
    fillConversation();
    // h1 is now known from the channel list and from a history, yet must be named once. Likewise
    // c1 is in both the conversation and group lists and gives a single conversation:c1.
    runSync(cache->cacheChannelHistory(kUser, "h1", QJsonObject(), std::nullopt, QJsonArray()));
    const QJsonArray references = runSync(cache->cachedReferences(kUser));
    QStringList texts;
    for (const auto &r : references) {
        const QJsonObject o = r.toObject();
        // Attachments carry their chat as scopeId, which keeps a1@c1 and a1@c2 apart; chats have
        // none and read as "kind:id".
        texts << o.value("kind").toString() + ":" + o.value("targetId").toString() +
                (o.contains("scopeId") ? "@" + o.value("scopeId").toString() : QString());
    }
    // Sorted because the order of the references is not part of what is checked.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"attachment:a1@c1", "attachment:a1@c2", "attachment:a2@c1", "channel:c1",
                                  "channel:h1", "conversation:c1", "conversation:c2"}));
}

} // namespace
} // namespace nestova::test
