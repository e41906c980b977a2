#include "tests/services/data/cache_test_fixture.h"

#include <QThreadPool>
#include <QTimer>
#include <utility>

#include "app/services/data/cache_records.h"
#include "app/utils/failures.h"

namespace nestova::test {
namespace {

using LocalCacheServiceTest = CacheTest;

TEST_F(LocalCacheServiceTest, ListsLeaveOutTombstonedChatsOnWriteAndRead)
{
    struct Case {
        const char *name;
        std::function<QCoro::Task<>(QJsonArray)> write;
        std::function<QCoro::Task<QJsonArray>()> read;
        QString key;
    };
    auto c = cache;
    const Case cases[] = {
        {"conversations", [c](QJsonArray l) { return c->cacheDMConversations(kUser, l); },
         [c] { return c->getCachedDMConversations(kUser); }, QStringLiteral("conversations/") + kUser},
        {"groups", [c](QJsonArray l) { return c->cacheGroups(kUser, l); }, [c] { return c->getCachedGroups(kUser); },
         QStringLiteral("groups/") + kUser},
        {"channels", [c](QJsonArray l) { return c->cacheChannels(kUser, l); },
         [c] { return c->getCachedChannels(kUser); }, QStringLiteral("channels/") + kUser},
    };
    runSync(store()->write(QStringLiteral("chat-deleted/") + kUser,
                           QStringLiteral(R"({"conversations":["b"],"channels":["7"]})")));
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // Numeric ids compare as their text.
        const QJsonArray list{chat("a"), chat("b"), QJsonObject{{"id", 7}}, chat("c")};
        runSync(k.write(list));
        EXPECT_EQ(idsOf(QJsonDocument::fromJson(raw(k.key)->toUtf8()).array()), (QStringList{"a", "c"}));
        // An older record that still holds the chat is filtered on the way out.
        runSync(store()->write(k.key, QString::fromUtf8(QJsonDocument(list).toJson())));
        clock->advance(std::chrono::seconds(3));
        EXPECT_EQ(idsOf(runSync(k.read())), (QStringList{"a", "c"}));
    }
    EXPECT_EQ(runSync(cache->getCachedDMConversations(kUser)).size(), 2);
    EXPECT_TRUE(runSync(LocalCacheService::shared()->getCachedGroups(kUser)).size() == 2);
    EXPECT_EQ(failureText([&] { runSync(cache->getCachedGroups(QStringLiteral("nobody"))); }),
              QStringLiteral("A valid account ID is required"));
}

TEST_F(LocalCacheServiceTest, MessagesAreStoredWithoutQueuedLocalOrErasedCopies)
{
    const QString c = QStringLiteral("conv-1");
    runSync(store()->write(QStringLiteral("chat-deleted/") + kUser, QStringLiteral(R"({"messages":["conv-1/m2"]})")));
    const QJsonArray given{
        QJsonObject{{"text", "no id"}},
        message("m1", {{"localBytes", "AAAA"}, {"localAudio", "/tmp/a.m4a"}}),
        message("m2"),
        message("m3", {{"taskId", "t-1"}}),
        message("m4", {{"replyToId", "m2"}}),
        message("m5", {{"replyTo", QJsonObject{{"id", "m2"}, {"text", "quoted"}}}}),
        message("m6", {{"replyToId", "m1"}}),
    };
    runSync(cache->cacheDMMessages(kUser, c, given));
    const QJsonArray stored = QJsonDocument::fromJson(raw("messages/" + kUser + "/" + c)->toUtf8()).array();
    EXPECT_EQ(idsOf(stored), (QStringList{"m1", "m4", "m5", "m6"}));
    EXPECT_FALSE(stored.at(0).toObject().contains("localBytes"));
    EXPECT_FALSE(stored.at(0).toObject().contains("localAudio"));
    const QJsonObject erasedReply{{"id", "m2"}, {"deleted", true}};
    EXPECT_EQ(stored.at(1).toObject().value("replyTo").toObject(), erasedReply);
    EXPECT_EQ(stored.at(2).toObject().value("replyTo").toObject(), erasedReply);
    EXPECT_FALSE(stored.at(3).toObject().contains("replyTo"));

    // A message erased after it was stored: hidden on read, and replies to it marked.
    runSync(store()->write(QStringLiteral("chat-deleted/") + kUser,
                           QStringLiteral(R"({"messages":["conv-1/m2","conv-1/m1"]})")));
    const QJsonArray read = runSync(cache->getCachedDMMessages(kUser, c));
    EXPECT_EQ(idsOf(read), (QStringList{"m4", "m5", "m6"}));
    EXPECT_EQ(read.at(2).toObject().value("replyTo").toObject(), (QJsonObject{{"id", "m1"}, {"deleted", true}}));

    // A tombstoned conversation reads empty and takes no writes.
    runSync(store()->write(QStringLiteral("chat-deleted/") + kUser, QStringLiteral(R"({"conversations":["conv-1"]})")));
    EXPECT_TRUE(runSync(cache->getCachedDMMessages(kUser, c)).isEmpty());
    runSync(cache->cacheDMMessages(kUser, QStringLiteral("conv-1"), QJsonArray{message("m9")}));
    EXPECT_EQ(idsOf(QJsonDocument::fromJson(raw("messages/" + kUser + "/" + c)->toUtf8()).array()),
              (QStringList{"m1", "m4", "m5", "m6"}));
}

// The newest messages of a conversation are read as the whole read gives them, without parsing
// the older ones: from the newest kept apart, and from the end of the whole list where those are
// missing (a list written before they were kept apart) or damaged.
TEST_F(LocalCacheServiceTest, TheNewestMessagesAreTheTailOfTheWholeRead)
{
    const QString c = QStringLiteral("conv-1");
    const QString newestKey = QStringLiteral("messages-newest/") + kUser + QStringLiteral("/conv-1");
    const struct {
        const char *name;
        std::function<void()> alter;
    } sources[] = {
        {"kept apart", [] {}},
        {"written before", [&] { runSync(store()->purgeKeys({newestKey}, {})); }},
        {"damaged", [&] { runSync(store()->write(newestKey, QStringLiteral(R"({"all":true,"messages":{}})"))); }},
        {"not json", [&] { runSync(store()->write(newestKey, QStringLiteral("{not json"))); }},
    };
    for (const auto &source : sources) {
        SCOPED_TRACE(source.name);
        runSync(store()->write(QStringLiteral("chat-deleted/") + kUser, QStringLiteral("{}")));
        QJsonArray given;
        for (int i = 1; i <= 6; ++i)
            given.append(message(QStringLiteral("m%1").arg(i), i == 6 ? QJsonObject{{"replyToId", "m5"}} : QJsonObject{}));
        runSync(cache->cacheDMMessages(kUser, c, given));
        ASSERT_TRUE(raw(newestKey).has_value());
        source.alter();
        clock->advance(std::chrono::seconds(3)); // past the memo of the texts written
        // m5 erased after it was stored: left out, and the reply to it marked, as in the whole read.
        runSync(store()->write(QStringLiteral("chat-deleted/") + kUser, QStringLiteral(R"({"messages":["conv-1/m5"]})")));
        const QJsonArray whole = runSync(cache->getCachedDMMessages(kUser, c));
        ASSERT_EQ(idsOf(whole), (QStringList{"m1", "m2", "m3", "m4", "m6"}));

        const struct {
            qsizetype count;
            QStringList ids;
            bool all;
        } cases[] = {
            {1, {"m6"}, false},
            {2, {"m6"}, false}, // the last two stored, of which m5 is erased
            {3, {"m4", "m6"}, false},
            {6, {"m1", "m2", "m3", "m4", "m6"}, true},
            {50, {"m1", "m2", "m3", "m4", "m6"}, true},
            {500, {"m1", "m2", "m3", "m4", "m6"}, true}, // more than are kept apart
        };
        for (const auto &t : cases) {
            const LocalCacheService::NewestMessages newest = runSync(cache->getNewestCachedDMMessages(kUser, c, t.count));
            EXPECT_EQ(idsOf(newest.messages), t.ids) << t.count;
            EXPECT_EQ(newest.all, t.all) << t.count;
            EXPECT_EQ(newest.messages.last(), whole.last()) << t.count;
        }

        // A conversation without a cache, and an erased one, read empty.
        EXPECT_TRUE(runSync(cache->getNewestCachedDMMessages(kUser, QStringLiteral("never"), 5)).messages.isEmpty());
        runSync(store()->write(QStringLiteral("chat-deleted/") + kUser, QStringLiteral(R"({"conversations":["conv-1"]})")));
        EXPECT_TRUE(runSync(cache->getNewestCachedDMMessages(kUser, c, 5)).messages.isEmpty());
    }
}

// A long history keeps only its newest messages apart; a first screen that asks for more reads the
// whole list.
TEST_F(LocalCacheServiceTest, ALongHistoryKeepsItsNewestApart)
{
    const qsizetype kept = LocalCacheService::kNewestMessages;
    const int total = int(kept) + 50;
    QJsonArray given;
    QStringList ids;
    for (int i = 0; i < total; ++i) {
        given.append(message(QStringLiteral("m%1").arg(i)));
        ids << QStringLiteral("m%1").arg(i);
    }
    runSync(cache->cacheDMMessages(kUser, "c1", given));
    const QJsonObject apart =
        QJsonDocument::fromJson(raw(QStringLiteral("messages-newest/") + kUser + "/c1")->toUtf8()).object();
    EXPECT_EQ(apart.value("all"), false);
    EXPECT_EQ(idsOf(apart.value("messages").toArray()), ids.mid(total - kept));

    for (const qsizetype count : {kept - 1, kept, kept + 10, qsizetype(total)}) {
        const LocalCacheService::NewestMessages newest = runSync(cache->getNewestCachedDMMessages(kUser, "c1", count));
        EXPECT_EQ(idsOf(newest.messages), ids.mid(total - count)) << count;
        EXPECT_EQ(newest.all, count == total) << count;
    }

    // A newer write is read at once, not the newest record the reads above remembered.
    given.append(message(QStringLiteral("later")));
    runSync(cache->cacheDMMessages(kUser, "c1", given));
    EXPECT_EQ(idsOf(runSync(cache->getNewestCachedDMMessages(kUser, "c1", 1)).messages), QStringList{"later"});
}

// Values given beside a conversation's messages are sealed in the same commit; into an erased
// conversation they are still written, alone.
TEST_F(LocalCacheServiceTest, ValuesGivenBesideMessagesAreWrittenWithThemOrAlone)
{
    const QString key = QStringLiteral("messages/") + kUser + QStringLiteral("/conv-1");
    runSync(store()->write(QStringLiteral("chat-deleted/") + kUser, QStringLiteral(R"({"conversations":["conv-2"]})")));
    QList<QJsonObject> commits;
    vault->onCommit = [&commits](const QJsonObject &state) {
        commits << state.value(QLatin1String(AccountDmStore::kRecordKey)).toObject().value("values").toObject();
    };
    runSync(cache->cacheDMMessages(kUser, "conv-1", QJsonArray{message("m1")}, {{"beside", "b1"}}));
    ASSERT_EQ(commits.size(), 1);
    EXPECT_EQ(commits.at(0).value("beside"), "b1");
    EXPECT_EQ(idsOf(QJsonDocument::fromJson(commits.at(0).value(key).toString().toUtf8()).array()), QStringList{"m1"});

    commits.clear();
    runSync(cache->cacheDMMessages(kUser, "conv-2", QJsonArray{message("m9")}, {{"beside", "b2"}}));
    vault->onCommit = nullptr;
    ASSERT_EQ(commits.size(), 1);
    EXPECT_EQ(commits.at(0).value("beside"), "b2");
    EXPECT_EQ(raw(QStringLiteral("messages/") + kUser + QStringLiteral("/conv-2")), std::nullopt);
}

// The replay writes the conversations of several sent messages, and reads them back, at once:
// each goes through the tombstones as alone, and all of them in one transaction.
TEST_F(LocalCacheServiceTest, SeveralConversationsAreWrittenAndReadInOneTransaction)
{
    runSync(store()->write(QStringLiteral("chat-deleted/") + kUser,
                           QStringLiteral(R"({"conversations":["gone"],"messages":["c2/m2"]})")));
    QList<QJsonObject> commits;
    vault->onCommit = [&commits](const QJsonObject &state) {
        commits << state.value(QLatin1String(AccountDmStore::kRecordKey)).toObject().value("values").toObject();
    };
    runSync(cache->cacheDMMessagesOf(kUser,
                                     {{"c1", QJsonArray{message("m1")}},
                                      {"gone", QJsonArray{message("x1")}},
                                      {"c2", QJsonArray{message("m2"), message("m3", {{"replyToId", "m2"}})}}},
                                     {{"beside", "b"}}));
    vault->onCommit = nullptr;
    ASSERT_EQ(commits.size(), 1);
    const QJsonObject values = commits.at(0);
    EXPECT_EQ(values.value("beside"), "b");
    EXPECT_FALSE(values.contains(cache_records::messagesKey(kUser, "gone")));
    EXPECT_EQ(idsOf(QJsonDocument::fromJson(values.value(cache_records::messagesKey(kUser, "c1")).toString().toUtf8()).array()),
              QStringList{"m1"});
    const QJsonArray c2 =
        QJsonDocument::fromJson(values.value(cache_records::messagesKey(kUser, "c2")).toString().toUtf8()).array();
    EXPECT_EQ(idsOf(c2), QStringList{"m3"});

    // Read back through another instance (nothing in its memo), and through the writer's memo.
    for (const auto &reader : {std::make_shared<LocalCacheService>(), cache}) {
        const int before = vault->transactions();
        const QList<QJsonArray> read = runSync(reader->getCachedDMMessagesOf(kUser, {"c2", "c1", "gone", "never"}));
        EXPECT_EQ(vault->transactions() - before, 1);
        ASSERT_EQ(read.size(), 4);
        EXPECT_EQ(idsOf(read.at(0)), QStringList{"m3"});
        EXPECT_EQ(read.at(0).at(0).toObject().value("replyTo").toObject(), (QJsonObject{{"id", "m2"}, {"deleted", true}}));
        EXPECT_EQ(idsOf(read.at(1)), QStringList{"m1"});
        EXPECT_TRUE(read.at(2).isEmpty());
        EXPECT_TRUE(read.at(3).isEmpty());
    }
}

TEST_F(LocalCacheServiceTest, MemoAnswersForTwoSecondsWithinItsBounds)
{
    const QString key = QStringLiteral("conversations/") + kUser;
    runSync(cache->cacheDMConversations(kUser, QJsonArray{chat("a")}));
    // Another writer changes the record behind this instance's memo.
    runSync(store()->write(key, QStringLiteral(R"([{"id":"z"}])")));
    struct Step {
        int advanceMs;
        QString expected;
    };
    for (const Step &s : {Step{0, "a"}, Step{1999, "a"}, Step{1, "z"}}) {
        clock->advance(std::chrono::milliseconds(s.advanceMs));
        EXPECT_EQ(idsOf(runSync(cache->getCachedDMConversations(kUser))), QStringList{s.expected}) << s.advanceMs;
    }
    // A hit still reads the tombstones: one transaction, not two.
    const int before = vault->transactions();
    runSync(cache->getCachedDMConversations(kUser));
    EXPECT_EQ(vault->transactions() - before, 1);

    // A value over 1,000,000 characters is stored but not remembered.
    const QString big = QStringLiteral("[{\"id\":\"") + QString(1'000'001 - 11, QLatin1Char('x')) + QStringLiteral("\"}]");
    ASSERT_EQ(big.size(), 1'000'001);
    runSync(store()->write(QStringLiteral("groups/") + kUser, big));
    EXPECT_EQ(runSync(cache->getCachedGroups(kUser)).size(), 1);
    EXPECT_FALSE(cache->memoHolds(QStringLiteral("groups/") + kUser));
    EXPECT_TRUE(cache->memoHolds(key));

    // The 101st entry evicts the oldest.
    for (int i = 0; i < LocalCacheService::kMemoEntries; ++i)
        runSync(cache->cacheDMMessages(kUser, QStringLiteral("c%1").arg(i), QJsonArray{message("m")}));
    EXPECT_FALSE(cache->memoHolds(key));
    EXPECT_TRUE(cache->memoHolds(QStringLiteral("messages/") + kUser + QStringLiteral("/c0")));
}

// A conversation of 3,000 messages is a text of about a MiB: the store compares it with the
// stored one and puts it into the state on the vault's worker, while the UI thread's event
// loop keeps turning; the caller's write completes only once it is in place and sealed.
TEST_F(LocalCacheServiceTest, ALongConversationIsPutInPlaceWhileTheUiThreadTurns)
{
    const QString key = QStringLiteral("messages/") + kUser + QStringLiteral("/c1");
    QJsonArray messages;
    for (int i = 0; i < 3000; ++i)
        messages.append(message(QStringLiteral("m%1").arg(i),
                                {{"body", QStringLiteral("See you at the library after the seminar? Notes %1").arg(i)}}));
    runSync(cache->cacheDMMessages(kUser, "c1", messages));
    QJsonObject edited = messages.at(1500).toObject();
    edited.insert("body", "Edited");
    messages.replace(1500, edited);

    vault->holdAside();
    Pending<void> write(cache->cacheDMMessages(kUser, "c1", messages));
    ASSERT_TRUE(waitUntil([&] { return vault->isHeldAside(); }));
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
    ticker.start(1);
    ASSERT_TRUE(waitUntil([&] { return turns >= 20; }));
    EXPECT_TRUE(vault->isHeldAside());
    EXPECT_FALSE(write.isDone());

    vault->releaseAside();
    write.get();
    EXPECT_NE(vault->asideThread(), QThread::currentThread());
    const QJsonArray stored = QJsonDocument::fromJson(raw(key)->toUtf8()).array();
    ASSERT_EQ(stored.size(), 3000);
    EXPECT_EQ(stored.at(1500).toObject().value("body"), "Edited");
    EXPECT_EQ(stored.at(2999).toObject().value("id"), "m2999");
}

// Writes of one account land in the order they were asked for, however long each one's value:
// a long conversation held on the worker is not overtaken by a short write asked for after it.
TEST_F(LocalCacheServiceTest, AShortWriteAfterALongOneLandsAfterIt)
{
    const QString key = QStringLiteral("messages/") + kUser + QStringLiteral("/c1");
    QJsonArray messages;
    for (int i = 0; i < 3000; ++i)
        messages.append(message(QStringLiteral("m%1").arg(i)));
    vault->holdAside();
    Pending<void> longWrite(cache->cacheDMMessages(kUser, "c1", messages));
    ASSERT_TRUE(waitUntil([&] { return vault->isHeldAside(); }));
    const int started = vault->transactions();
    Pending<void> shortWrite(cache->cacheDMMessages(kUser, "c1", QJsonArray{message("late")}));
    // The short write has asked for its first transaction (its tombstone read).
    ASSERT_TRUE(waitUntil([&] { return vault->transactions() > started; }));
    vault->releaseAside();
    longWrite.get();
    shortWrite.get();
    EXPECT_EQ(idsOf(QJsonDocument::fromJson(raw(key)->toUtf8()).array()), QStringList{"late"});
}

// A write whose tombstone read is held up is not overtaken by a later write of the same value that
// gets its tombstones first: the later one is prepared meanwhile, but stored after the earlier.
TEST_F(LocalCacheServiceTest, AWriteHeldBeforeItsValueIsNotOvertakenByALaterOne)
{
    struct Case {
        const char *name;
        QString key;
        std::function<QCoro::Task<>(QJsonArray)> write;
        // The ids the stored text holds.
        std::function<QStringList(const QString &)> stored;
    };
    auto c = cache;
    const auto list = [](const QString &text) { return idsOf(QJsonDocument::fromJson(text.toUtf8()).array()); };
    const Case cases[] = {
        {"conversation", QStringLiteral("messages/") + kUser + QStringLiteral("/c1"),
         [c](QJsonArray items) { return c->cacheDMMessages(kUser, "c1", items); }, list},
        {"chat list", QStringLiteral("conversations/") + kUser,
         [c](QJsonArray items) { return c->cacheDMConversations(kUser, items); }, list},
        {"channel history", QStringLiteral("channel-history/") + kUser + QStringLiteral("/ch-1"),
         [c](QJsonArray items) {
             return c->cacheChannelHistory(kUser, "ch-1", QJsonObject{{"id", "ch-1"}}, std::nullopt, items);
         },
         [](const QString &text) {
             return idsOf(QJsonDocument::fromJson(text.toUtf8()).object().value("items").toArray());
         }},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // The earlier write is long, so that without an order the later one would land first.
        QJsonArray earlier;
        for (int i = 0; i < 20'000; ++i)
            earlier.append(chat(QStringLiteral("old%1").arg(i)));
        vault->holdTransaction(1); // the earlier write's tombstone read
        Pending<void> first(k.write(earlier));
        ASSERT_TRUE(waitUntil([&] { return vault->isHolding(); }));
        const int started = vault->transactions();
        Pending<void> second(k.write(QJsonArray{chat("new")}));
        // The later write has asked for its tombstones.
        ASSERT_TRUE(waitUntil([&] { return vault->transactions() > started; }));
        vault->release();
        first.get();
        second.get();
        const std::optional<QString> text = raw(k.key);
        ASSERT_TRUE(text);
        EXPECT_EQ(k.stored(*text), QStringList{"new"});
    }
}

// A stored text is copied out of the store's state on the vault's worker, not on the UI thread:
// a conversation's text is several MiB.
TEST_F(LocalCacheServiceTest, AStoredTextIsCopiedOutOnTheVaultsWorker)
{
    runSync(cache->cacheDMMessages(kUser, "c1", QJsonArray{message("m1"), message("m2")}));
    const auto fresh = std::make_shared<LocalCacheService>(); // nothing remembered: it reads the store
    vault->holdAside();
    Pending<QJsonArray> reading(fresh->getCachedDMMessages(kUser, "c1"));
    ASSERT_TRUE(waitUntil([&] { return vault->isHeldAside(); }));
    EXPECT_NE(vault->asideThread(), QThread::currentThread());
    EXPECT_FALSE(reading.isDone());
    vault->releaseAside();
    EXPECT_EQ(idsOf(reading.get()), (QStringList{"m1", "m2"}));
}

// Holds every thread of the global pool until it is let go: work handed to a worker waits
// meanwhile, while the store (on threads of its own) and the UI thread go on.
class CacheWorkerPoolGate {
public:
    CacheWorkerPoolGate() : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i)
            QThreadPool::globalInstance()->start([state = m_state] {
                ++state->held;
                state->release.acquire();
            });
    }
    ~CacheWorkerPoolGate() { open(); }
    bool closed() const { return m_state->held == m_threads; }
    void open()
    {
        if (!std::exchange(m_open, true))
            m_state->release.release(m_threads);
    }

private:
    struct State {
        std::atomic<int> held = 0;
        QSemaphore release;
    };
    const int m_threads;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    bool m_open = false;
};

// Long lists and histories are parsed and encoded on a worker: with every worker busy, a store
// transaction asked for after the cache's own has ended, and still the cache's call has not
// reached its result (a read) or its value to store (a write). Once a worker is free it completes
// with what it would have given at once.
TEST_F(LocalCacheServiceTest, LongListsAreParsedAndEncodedOnAWorker)
{
    const QString listKey = QStringLiteral("conversations/") + kUser;
    const QString historyName = QStringLiteral("channel-history/") + kUser + QStringLiteral("/ch-1");
    runSync(store()->write(QStringLiteral("chat-deleted/") + kUser, QStringLiteral(R"({"conversations":["b"]})")));
    QJsonArray items;
    for (int i = 0; i < 500; ++i)
        items.append(chat(QStringLiteral("u%1").arg(i)));
    runSync(store()->write(listKey, QString::fromUtf8(QJsonDocument(QJsonArray{chat("a"), chat("b")}).toJson())));
    runSync(store()->write(historyName,
                           QString::fromUtf8(QJsonDocument(QJsonObject{{"channel", QJsonObject{{"id", "ch-1"}}},
                                                                       {"items", items},
                                                                       {"nextCursor", QJsonValue()}})
                                                 .toJson())));
    struct Started {
        // The call has got as far as the UI thread alone would take it.
        std::function<bool()> reached;
        // Waits for the call's end: the ids it read, or stored.
        std::function<QStringList()> result;
    };
    using Cache = std::shared_ptr<LocalCacheService>;
    struct Case {
        const char *name;
        std::function<Started(Cache)> start;
        QStringList expected;
    };
    const Case cases[] = {
        {"chat list read",
         [](Cache c) {
             auto reading = std::make_shared<Pending<QJsonArray>>(c->getCachedDMConversations(kUser));
             return Started{[reading] { return reading->isDone(); }, [reading] { return idsOf(reading->get()); }};
         },
         {"a"}},
        {"channel history read",
         [](Cache c) {
             auto reading = std::make_shared<Pending<std::optional<QJsonObject>>>(c->getCachedChannelHistory(kUser, "ch-1"));
             return Started{[reading] { return reading->isDone(); },
                            [reading] {
                                const std::optional<QJsonObject> history = reading->get();
                                return history ? QStringList{QString::number(history->value("items").toArray().size())}
                                               : QStringList{"none"};
                            }};
         },
         {"500"}},
        {"chat list write",
         [this, listKey](Cache c) {
             auto writing =
                 std::make_shared<Pending<void>>(c->cacheDMConversations(kUser, QJsonArray{chat("x"), chat("b"), chat("y")}));
             return Started{[c, listKey] { return c->memoHolds(listKey); },
                            [this, writing, listKey] {
                                writing->get();
                                return idsOf(QJsonDocument::fromJson(raw(listKey)->toUtf8()).array());
                            }};
         },
         {"x", "y"}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        const Cache fresh = std::make_shared<LocalCacheService>(); // nothing remembered: it reads the store
        CacheWorkerPoolGate gate;
        ASSERT_TRUE(waitUntil([&] { return gate.closed(); }));
        const Started call = k.start(fresh);
        Pending<std::optional<QString>> after(store()->read(QStringLiteral("anything")));
        ASSERT_TRUE(after.waitDone());
        EXPECT_FALSE(call.reached()) << "parsed or encoded on the UI thread";
        gate.open();
        EXPECT_EQ(call.result(), k.expected);
    }
}

TEST_F(LocalCacheServiceTest, ListWriteRacingAnErasureIsWrittenAgainWithoutTheChat)
{
    const QString key = QStringLiteral("conversations/") + kUser;
    vault->holdTransaction(2); // the writer's store write, after its tombstone read
    Pending<void> write(cache->cacheDMConversations(kUser, QJsonArray{chat("a"), chat("b")}));
    ASSERT_TRUE(waitUntil([&] { return vault->isHolding(); }));
    erase(record("conversation", "b", {{"conversationId", "b"}}));
    vault->release();
    write.get();
    EXPECT_EQ(idsOf(QJsonDocument::fromJson(raw(key)->toUtf8()).array()), QStringList{"a"});
}

// A conversation or channel history written while an erasure runs ends without what was erased:
// undone when the whole chat was, written again without the message or update otherwise.
TEST_F(LocalCacheServiceTest, ChatWriteRacingAnErasureIsUndoneOrRedone)
{
    struct Case {
        const char *name;
        bool channel; // a channel history, else a conversation
        QJsonObject erasure;
        std::optional<QStringList> stored; // none: the record is gone
        // The tombstone the erasure leaves, and whether it rewrites the chat: that rewrite is
        // stored after the racing write, which was asked for first.
        QString tombstoneList;
        QString tombstone;
        bool rewrites;
    };
    const Case cases[] = {
        {"conversation erased: undone", false, record("conversation", "c1", {{"conversationId", "c1"}}), std::nullopt,
         "conversations", "c1", false},
        {"message erased: redone", false, record("message", "m1", {{"conversationId", "c1"}}), QStringList{"m2"},
         "messages", "c1/m1", true},
        {"channel erased: undone", true, record("channel", "c1", {{"channelId", "c1"}}), std::nullopt, "channels", "c1",
         false},
        {"update erased: redone", true, record("channel_update", "m1", {{"channelId", "c1"}}), QStringList{"m2"},
         "updates", "c1/m1", true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        ChatErasureRegistry::resetShared();
        cache = std::make_shared<LocalCacheService>(); // on the fresh registry, as the writer below
        runSync(store()->write(QStringLiteral("chat-deleted/") + kUser, QStringLiteral("{}")));
        const QString key = (k.channel ? QStringLiteral("channel-history/") : QStringLiteral("messages/")) + kUser +
            QStringLiteral("/c1");
        auto writer = std::make_shared<LocalCacheService>();
        const QJsonArray written{message("m1"), message("m2")};
        vault->holdTransaction(2);
        Pending<void> write(k.channel ? writer->cacheChannelHistory(kUser, "c1", QJsonObject{{"id", "c1"}}, std::nullopt, written)
                                      : writer->cacheDMMessages(kUser, "c1", written));
        ASSERT_TRUE(waitUntil([&] { return vault->isHolding(); }));
        Pending<void> erasing(cache->purgeChat(kUser, k.erasure));
        ASSERT_TRUE(waitUntil([&] { return tombstoneList(k.tombstoneList).contains(k.tombstone); }));
        if (k.rewrites)
            EXPECT_FALSE(erasing.isDone()) << "the erasure's rewrite overtook the write asked for before it";
        else
            ASSERT_TRUE(erasing.waitDone());
        vault->release();
        write.get();
        erasing.get();
        const std::optional<QString> text = raw(key);
        if (!k.stored) {
            EXPECT_EQ(text, std::nullopt);
            EXPECT_FALSE(writer->memoHolds(key));
        } else {
            ASSERT_TRUE(text.has_value());
            const QJsonDocument stored = QJsonDocument::fromJson(text->toUtf8());
            EXPECT_EQ(idsOf(k.channel ? stored.object().value("items").toArray() : stored.array()), *k.stored);
        }
        if (!k.channel) {
            // The newest messages kept apart follow the whole list.
            const std::optional<QString> newest = raw(QStringLiteral("messages-newest/") + kUser + QStringLiteral("/c1"));
            if (!k.stored) {
                EXPECT_EQ(newest, std::nullopt);
            } else {
                ASSERT_TRUE(newest.has_value());
                EXPECT_EQ(idsOf(QJsonDocument::fromJson(newest->toUtf8()).object().value("messages").toArray()), *k.stored);
            }
        }
    }
}

TEST_F(LocalCacheServiceTest, ChannelHistoryHidesErasedUpdatesAndMarksRepliesToThem)
{
    const QString h = QStringLiteral("ch-1");
    const QJsonObject channel{{"id", h}, {"name", "News"}};
    runSync(store()->write(QStringLiteral("chat-deleted/") + kUser, QStringLiteral(R"({"updates":["ch-1/u2"]})")));
    runSync(cache->cacheChannelHistory(kUser, h, channel, QStringLiteral("cursor-9"),
                                       QJsonArray{message("u1"), message("u2"), message("u3", {{"replyToId", "u2"}})}));
    auto history = runSync(cache->getCachedChannelHistory(kUser, h));
    ASSERT_TRUE(history);
    EXPECT_EQ(history->value("channel").toObject(), channel);
    EXPECT_EQ(history->value("nextCursor").toString(), QStringLiteral("cursor-9"));
    EXPECT_EQ(idsOf(history->value("items").toArray()), (QStringList{"u1", "u3"}));
    EXPECT_EQ(history->value("items").toArray().at(1).toObject().value("replyTo").toObject(),
              (QJsonObject{{"id", "u2"}, {"deleted", true}}));

    runSync(cache->cacheChannelHistory(kUser, QStringLiteral("ch-2"), channel, std::nullopt, QJsonArray{}));
    EXPECT_TRUE(runSync(cache->getCachedChannelHistory(kUser, QStringLiteral("ch-2")))->value("nextCursor").isNull());
    EXPECT_EQ(runSync(cache->getCachedChannelHistory(kUser, QStringLiteral("ch-3"))), std::nullopt);
    erase(record("channel", h, {{"channelId", h}}));
    EXPECT_EQ(runSync(cache->getCachedChannelHistory(kUser, h)), std::nullopt);
    runSync(cache->cacheChannelHistory(kUser, h, channel, std::nullopt, QJsonArray{message("u9")}));
    EXPECT_EQ(raw(QStringLiteral("channel-history/") + kUser + "/" + h), std::nullopt);
}

QJsonObject update(const QString &id, const QString &createdAt)
{
    QJsonObject map{{"id", id}};
    if (!createdAt.isEmpty())
        map.insert("createdAt", createdAt);
    return map;
}

QString at(int minute)
{
    return QStringLiteral("2026-01-01T10:%1:00Z").arg(minute, 2, 10, QLatin1Char('0'));
}

TEST(MergeChannelHistoryTest, PagesReplaceTheSpanTheyCover)
{
    // Shown: newest first, minutes 50 down to 10.
    QJsonArray shown;
    for (int m : {50, 40, 30, 20, 10})
        shown.append(update(QStringLiteral("s%1").arg(m), at(m)));
    struct Case {
        const char *name;
        QJsonArray page;
        std::optional<QString> before;
        bool more;
        QStringList expected;
    };
    const Case cases[] = {
        {"first page, no more: only the page", {update("p55", at(55)), update("p45", at(45))}, std::nullopt, false,
         {"p55", "p45"}},
        {"first page, more: keeps the shown updates older than the page",
         {update("p45", at(45)), update("p55", at(55))}, std::nullopt, true, {"p55", "p45", "s40", "s30", "s20", "s10"}},
        {"later page, more: replaces below the anchor down to the page's oldest",
         {update("p25", at(25)), update("s20", at(20))}, QString("s30"), true, {"s50", "s40", "s30", "p25", "s20", "s10"}},
        {"later page, no more: replaces everything below the anchor", {update("p25", at(25))}, QString("s30"), false,
         {"s50", "s40", "s30", "p25"}},
        {"anchor not shown: the page is only added", {update("p25", at(25)), update("s40", at(41))},
         QString("gone"), false, {"s50", "s40", "s30", "p25", "s20", "s10"}},
        {"empty first page with more keeps everything", {}, std::nullopt, true,
         {"s50", "s40", "s30", "s20", "s10"}},
    };
    for (const auto &k : cases) {
        EXPECT_EQ(idsOf(mergeChannelHistory(shown, k.page, k.before, k.more)), k.expected) << k.name;
    }
    // An update in both keeps one entry, the page's version.
    const QJsonArray merged =
        mergeChannelHistory(shown, QJsonArray{QJsonObject{{"id", "s30"}, {"createdAt", at(30)}, {"text", "edited"}}},
                            QString("gone"), true);
    EXPECT_EQ(merged.size(), 5);
    EXPECT_EQ(merged.at(2).toObject().value("text").toString(), QStringLiteral("edited"));
    // Equal and unreadable times: by id, the greater first; no time counts as the oldest.
    EXPECT_EQ(idsOf(mergeChannelHistory({}, {update("a", at(1)), update("b", at(1)), update("z", "not a time"),
                                             update("y", QString())},
                                        std::nullopt, false)),
              (QStringList{"b", "a", "z", "y"}));
    // A first page in order that names one update twice keeps it once, as its later entry says.
    EXPECT_EQ(idsOf(mergeChannelHistory({}, {update("a", at(5)), update("b", at(4)), update("a", at(3))}, std::nullopt,
                                        false)),
              (QStringList{"b", "a"}));
    // So does a long one, read in parts; without the repeat it is the page as it is.
    QJsonArray longPage;
    for (int k = 3000; k > 0; --k)
        longPage.append(update(QStringLiteral("u%1").arg(k), QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).addSecs(k).toString(Qt::ISODate)));
    EXPECT_EQ(mergeChannelHistory({}, longPage, std::nullopt, true), longPage);
    QJsonArray repeated = longPage;
    repeated.append(update("u2999", "2025-12-31T00:00:00Z"));
    const QStringList ids = idsOf(mergeChannelHistory({}, repeated, std::nullopt, true));
    EXPECT_EQ(ids.size(), 3000);
    EXPECT_EQ(ids.last(), QStringLiteral("u2999"));
    EXPECT_EQ(ids.count(QStringLiteral("u2999")), 1);
}

TEST_F(LocalCacheServiceTest, AttachmentLoadsOncePerKeyAndObeysErasure)
{
    int fetches = 0;
    auto gate = std::make_shared<Latch>();
    LocalCacheService::Fetch fetch = [&fetches, gate]() -> QCoro::Task<QByteArray> {
        return [](int *count, std::shared_ptr<Latch> g) -> QCoro::Task<QByteArray> {
            ++*count;
            co_await waitFor(*g);
            co_return QByteArray("file-bytes");
        }(&fetches, gate);
    };
    Pending<QByteArray> first(cache->attachment(kUser, "c1", "a1", fetch));
    Pending<QByteArray> second(cache->attachment(kUser, "c1", "a1", fetch));
    ASSERT_TRUE(waitUntil([&] { return fetches == 1; }));
    gate->set();
    EXPECT_EQ(first.get(), QByteArray("file-bytes"));
    EXPECT_EQ(second.get(), QByteArray("file-bytes"));
    EXPECT_EQ(fetches, 1);
    // Cached now: no fetch.
    EXPECT_EQ(runSync(cache->attachment(kUser, "c1", "a1", fetch)), QByteArray("file-bytes"));
    EXPECT_EQ(fetches, 1);

    // A failing fetch fails the load and frees the key.
    LocalCacheService::Fetch failing = []() -> QCoro::Task<QByteArray> {
        return []() -> QCoro::Task<QByteArray> {
            throw StateException(QStringLiteral("offline"));
            co_return QByteArray();
        }();
    };
    EXPECT_EQ(failureText([&] { runSync(cache->attachment(kUser, "c1", "a2", failing)); }), QStringLiteral("offline"));
    EXPECT_EQ(runSync(cache->attachment(kUser, "c1", "a2", fetch)), QByteArray("file-bytes"));

    // After the chat's erasure: refused before any fetch, and nothing stored.
    erase(record("conversation", "c1", {{"conversationId", "c1"}}));
    EXPECT_EQ(failureText([&] { runSync(cache->attachment(kUser, "c1", "a1", fetch)); }),
              QStringLiteral("This attachment was deleted"));
    runSync(cache->cacheAttachment(kUser, "c1", "a3", "bytes"));
    EXPECT_EQ(runSync(store()->readBytes(QStringLiteral("attachment/") + kUser + "/c1/a3")), std::nullopt);
    EXPECT_EQ(fetches, 2);
}

TEST_F(LocalCacheServiceTest, AttachmentWriteOvertakenByAnErasureIsRemoved)
{
    const QString key = QStringLiteral("attachment/") + kUser + QStringLiteral("/c1/a1");
    vault->holdTransaction(2); // the record of the sealed bytes, after the tombstone read
    Pending<void> write(cache->cacheAttachment(kUser, "c1", "a1", "bytes"));
    ASSERT_TRUE(waitUntil([&] { return vault->isHolding(); }));
    erase(record("message", "m1", {{"conversationId", "c1"}, {"attachmentIds", QJsonArray{"a1"}}}));
    vault->release();
    write.get();
    EXPECT_EQ(runSync(store()->readBytes(key)), std::nullopt);
    EXPECT_FALSE(runSync(store()->cachedKeys()).contains(key));
}

TEST_F(LocalCacheServiceTest, AnErasureThroughOneInstanceHidesAtOnceInTheOther)
{
    auto background = std::make_shared<LocalCacheService>();
    background->setUserId(kUser);
    runSync(cache->cacheDMConversations(kUser, QJsonArray{chat("a"), chat("b")}));
    runSync(cache->cacheDMMessages(kUser, "a", QJsonArray{message("m1"), message("m2")}));
    // Both memos hold the values now.
    EXPECT_EQ(runSync(background->getCachedDMConversations(kUser)).size(), 2);
    EXPECT_EQ(runSync(background->getCachedDMMessages(kUser, "a")).size(), 2);

    erase(record("conversation", "b", {{"conversationId", "b"}}), background);
    erase(record("message", "m1", {{"conversationId", "a"}}), background);
    EXPECT_EQ(idsOf(runSync(cache->getCachedDMConversations(kUser))), QStringList{"a"});
    EXPECT_EQ(idsOf(runSync(cache->getCachedDMMessages(kUser, "a"))), QStringList{"m2"});
    clock->advance(std::chrono::seconds(2));
    EXPECT_EQ(idsOf(runSync(cache->getCachedDMMessages(kUser, "a"))), QStringList{"m2"});
    // The background instance's general store is the user's account store.
    EXPECT_EQ(std::dynamic_pointer_cast<AccountDmStore>(background->store()), store());
    EXPECT_EQ(std::dynamic_pointer_cast<AccountDmStore>(cache->store()), nullptr);
}

TEST_F(LocalCacheServiceTest, RevisionsAndTheErasureChain)
{
    EXPECT_EQ(LocalCacheService::deletionRevision(kUser), 0);
    runSync(LocalCacheService::pendingPurge(kUser)); // nothing queued: completes at once

    // A damaged messages record makes a message erasure fail before it writes anything.
    runSync(store()->write(QStringLiteral("messages/") + kUser + "/c1", QStringLiteral("not json")));
    Pending<void> failing(cache->purgeChat(kUser, record("message", "m1", {{"conversationId", "c1"}})));
    Pending<void> second(cache->purgeChat(kUser, record("conversation", "c2", {{"conversationId", "c2"}})));
    Pending<void> drained(LocalCacheService::pendingPurge(kUser));
    EXPECT_NO_THROW(drained.get());
    EXPECT_TRUE(failing.isDone());
    EXPECT_TRUE(second.isDone());
    EXPECT_THROW(failing.get(), FormatException);
    EXPECT_NO_THROW(second.get());
    EXPECT_EQ(LocalCacheService::deletionRevision(kUser), 2);
    EXPECT_EQ(tombstoneList("conversations"), QStringList{"c2"});

    // Adding twice keeps one element at its first place.
    erase(record("conversation", "c3", {{"conversationId", "c3"}}));
    erase(record("conversation", "c2", {{"conversationId", "c2"}}));
    EXPECT_EQ(tombstoneList("conversations"), (QStringList{"c2", "c3"}));
    EXPECT_EQ(LocalCacheService::deletionRevision(kUser), 4);
}

} // namespace
} // namespace nestova::test
