/*
 * Checks how pins and archive marks of chats are kept in memory and saved as one JSON record per
 * account. The tests change marks through ChatPreferences and compare its answers with the stored
 * text, or write that text themselves and load it. They cover the limit and order of pins, merging
 * on a repeated load, refusal of damaged records, and the undoing of a change whose save fails.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

#include "app/services/data/account_dm_store.h"
#include "app/services/data/chat_preferences.h"
#include "app/utils/failures.h"
#include "tests/support/run_sync.h"
#include "tests/support/storage_test.h"

namespace nestova::test {
namespace {

const QString kOwner = QStringLiteral("0b7e3c1a-2d4f-4a6b-9c8d-7e6f5a4b3c2d");

class ChatPreferencesTest : public StorageTest {
protected:
    std::shared_ptr<AccountDmStore> store() { return AccountDmStore::forUser(kOwner); }
    QJsonObject stored()
    {
        // A record that was never written reads as an empty object, so callers can look up fields
        // without checking for it.
        return QJsonDocument::fromJson(runSync(store()->read("chat-preferences/" + kOwner)).value_or("{}").toUtf8())
            .object();
    }
};

TEST_F(ChatPreferencesTest, AtMostFivePinsTheLatestFirst)
{
    ChatPreferences preferences(kOwner, store());
    for (const char *id : {"a", "b", "c", "d", "e"}) {
        runSync(preferences.pin(id, true));
        // Gives each pin a time of its own; with equal times the expected order below would not be
        // decided by recency.
        clock->advance(std::chrono::milliseconds(10));
    }
    try {
        runSync(preferences.pin("f", true));
        FAIL() << "a sixth pin";
    } catch (const StateException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Maximum 5 chats can be pinned"));
    }
    EXPECT_FALSE(preferences.isPinned("f"));
    // Allowed with five pins in place, because "a" is already one of them. Counted from the first
    // pin, b to e have times 10 to 40 ms and "a" moves from 0 to 50, which gives a, e, d, c, b.
    runSync(preferences.pin("a", true)); // re-pinning moves it to the front
    QList<QJsonObject> chats;
    // The unpinned "x" goes in first, so its last place in the result comes from the comparison
    // and not from the input order.
    for (const char *id : {"x", "a", "b", "c", "d", "e"})
        chats << QJsonObject{{"id", id}};
    std::stable_sort(chats.begin(), chats.end(),
                     [&](const QJsonObject &l, const QJsonObject &r) { return preferences.compare(l, r) < 0; });
    QStringList order;
    for (const auto &c : chats)
        order << c.value("id").toString();
    EXPECT_EQ(order, (QStringList{"a", "e", "d", "c", "b", "x"}));
    EXPECT_EQ(stored().value("pins").toObject().value("a").toInteger(), clock->nowMs());

    runSync(preferences.pin("zz", false)); // not pinned: saves without change
    EXPECT_EQ(stored().value("pins").toObject().size(), 5);
    runSync(preferences.pin("b", false));
    EXPECT_FALSE(stored().value("pins").toObject().contains("b"));
}

TEST_F(ChatPreferencesTest, LoadAddsStoredMarksAndRejectsDamage)
{
    // The fractional time 1700.9 is read as 1700: cut off, not rounded.
    runSync(store()->write("chat-preferences/" + kOwner, R"({"pins":{"a":1700.9,"b":3},"archived":["c"]})"));
    ChatPreferences preferences(kOwner, store());
    runSync(preferences.load());
    EXPECT_EQ(preferences.pinTime("a"), 1700);
    EXPECT_EQ(preferences.pinTime("b"), 3);
    EXPECT_EQ(preferences.archivedIds(), QStringList{"c"});
    // A later load adds and removes nothing.
    runSync(store()->write("chat-preferences/" + kOwner, R"({"archived":["e"]})"));
    runSync(preferences.load());
    // The second record lacks "c" and the pins, yet both survive the load, because stored marks
    // are merged into those in memory.
    EXPECT_EQ(preferences.archivedIds(), (QStringList{"c", "e"}));
    EXPECT_TRUE(preferences.isPinned("a"));
    // Pinned and archived at once is allowed.
    runSync(preferences.archive("a", true));
    EXPECT_TRUE(preferences.isPinned("a") && preferences.isArchived("a"));

    // Broken JSON, then a wrong type for the pins, for the archive list and for a single pin time.
    // Each runs on a new object, so marks left from an earlier case cannot hide a partial load.
    for (const char *damaged : {"not json", R"({"pins":[1]})", R"({"archived":"c"})", R"({"pins":{"a":"x"}})"}) {
        runSync(store()->write("chat-preferences/" + kOwner, damaged));
        ChatPreferences fresh(kOwner, store());
        EXPECT_THROW(runSync(fresh.load()), FormatException) << damaged;
        EXPECT_TRUE(fresh.pinnedIds().isEmpty());
    }
    // Absent fields are not damage: an empty object loads without an error.
    runSync(store()->write("chat-preferences/" + kOwner, "{}"));
    ChatPreferences empty(kOwner, store());
    EXPECT_NO_THROW(runSync(empty.load()));
}

TEST_F(ChatPreferencesTest, FailedSavesPutMemoryBack)
{
    ChatPreferences preferences(kOwner, store());
    runSync(preferences.pin("a", true));
    // Stays set for the rest of the test, so all three changes below fail to save: a new archive
    // mark, a new pin and the removal of a pin. After each one, memory must again match what was
    // last saved.
    secure->failWith = QStringLiteral("locked");
    EXPECT_ANY_THROW(runSync(preferences.archive("a", true)));
    EXPECT_FALSE(preferences.isArchived("a"));
    EXPECT_ANY_THROW(runSync(preferences.pin("b", true)));
    EXPECT_FALSE(preferences.isPinned("b"));
    EXPECT_ANY_THROW(runSync(preferences.pin("a", false)));
    EXPECT_TRUE(preferences.isPinned("a"));
}

} // namespace
} // namespace nestova::test
