/*
 * Checks how SessionStore splits a sign-in answer between two fake stores: the tokens go to the
 * secure store, the expiry and user fields to the preferences. The answer is checked as a whole
 * before the first write, then the tokens are written one after the other. A fake clock makes the
 * stored expiry and the time limit on secure storage exact.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "app/services/business/session_store.h"
#include "app/utils/failures.h"
#include "engine/platform_exception.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

class SessionStoreTest : public AppTest {};

// A complete answer. The lifetime has a fraction on purpose, to show how it is rounded.
const QJsonObject kAnswer{
    {"accessToken", "A1"},
    {"refreshToken", "R1"},
    {"expiresIn", 900.9},
    {"user", QJsonObject{{"id", "u1"}, {"email", "ada@uni.example"}, {"displayName", "Ada"}, {"username", "ada"}}},
};

} // namespace

TEST_F(SessionStoreTest, SavesTokensSecretlyAndTheRestAsPreferences)
{
    runSync(SessionStore::save(kAnswer));
    EXPECT_EQ(secure->values, (QMap<QString, QString>{{"accessToken", "A1"}, {"refreshToken", "R1"}}));
    EXPECT_EQ(secure->log, (QStringList{"write accessToken", "write refreshToken"}));
    // The lifetime is cut to whole seconds before it is turned into milliseconds: 900.9 becomes
    // 900, which adds 900'000 and not 900'900.
    EXPECT_EQ(prefs->integer("accessTokenExpiresAt"), clock->nowMs() + 900'000);
    EXPECT_EQ(prefs->text("userEmail"), "ada@uni.example");
    EXPECT_EQ(prefs->text("displayName"), "Ada");
    EXPECT_EQ(prefs->text("userId"), "u1");
    EXPECT_EQ(prefs->text("username"), "ada");
    // No secret reaches the preferences.
    for (const QVariant &value : prefs->values)
        EXPECT_FALSE(value.toString() == "A1" || value.toString() == "R1");
}

TEST_F(SessionStoreTest, MissingValuesBecomeEmptyAndAMissingExpiryIsRemoved)
{
    // An expiry from an earlier session is planted first, so the check below proves that it is
    // removed and not merely never written.
    prefs->setValue("accessTokenExpiresAt", qint64(5));
    runSync(SessionStore::save(QJsonObject{{"accessToken", "A1"}, {"user", QJsonObject{{"id", "u1"}}}}));
    EXPECT_EQ(secure->values.value("refreshToken"), "");
    EXPECT_FALSE(prefs->contains("accessTokenExpiresAt"));
    EXPECT_EQ(prefs->text("username"), "");
    EXPECT_EQ(prefs->text("userEmail"), "");

    // A lifetime given as text counts as missing and does not throw, unlike a token of the wrong
    // type.
    runSync(SessionStore::save(QJsonObject{{"accessToken", "A2"}, {"expiresIn", "900"}}));
    EXPECT_FALSE(prefs->contains("accessTokenExpiresAt"));
}

TEST_F(SessionStoreTest, AnEmptyUserIdIsNeverStored)
{
    // A missing or empty id removes the one of an earlier session instead of storing "", which
    // would name an account that does not exist.
    for (const QJsonObject &user : {QJsonObject{{"email", "ada@uni.example"}}, QJsonObject{{"id", ""}}}) {
        // Each round starts from a full session, so there is an id to remove.
        runSync(SessionStore::save(kAnswer));
        ASSERT_EQ(SessionStore::userId(), "u1");
        runSync(SessionStore::save(QJsonObject{{"accessToken", "A2"}, {"user", user}}));
        EXPECT_FALSE(prefs->contains("userId")) << QJsonDocument(user).toJson().constData();
        EXPECT_EQ(SessionStore::userId(), std::nullopt);
        EXPECT_EQ(prefs->text("username"), ""); // the other fields are still written
    }
    // An empty id left by an older version counts as absent too.
    prefs->setValue("userId", "");
    EXPECT_EQ(SessionStore::userId(), std::nullopt);
}

TEST_F(SessionStoreTest, AHugeLifetimeNeverStoresAnExpiryInThePast)
{
    struct Case {
        double expiresIn;
        qint64 expiresAt;
    };
    const qint64 now = FakeClock::kDefaultNowMs;
    const qint64 max = std::numeric_limits<qint64>::max();
    for (const Case c : {Case{1e9, now + 1'000'000'000'000}, Case{1e16, max}, Case{1e19, max}, Case{1e300, max},
                         Case{-1.5, now - 1000}}) {
        runSync(SessionStore::save(QJsonObject{{"accessToken", "A1"}, {"expiresIn", c.expiresIn}}));
        EXPECT_EQ(prefs->integer("accessTokenExpiresAt"), c.expiresAt) << c.expiresIn;
    }
}

TEST_F(SessionStoreTest, AnAnswerWithAWrongTypeWritesNothing)
{
    // In the last three answers the access token is valid and the fault comes later, down to a
    // username inside the user object. Both stores staying empty shows that no value is written
    // until all of them have been checked.
    for (const QJsonObject &answer : {
             QJsonObject{{"accessToken", 12}, {"refreshToken", "R"}},
             QJsonObject{{"accessToken", "A"}, {"refreshToken", QJsonObject{}}},
             QJsonObject{{"accessToken", "A"}, {"user", "u1"}},
             QJsonObject{{"accessToken", "A"}, {"user", QJsonObject{{"id", "u1"}, {"username", 7}}}},
         }) {
        EXPECT_THROW(runSync(SessionStore::save(answer)), TypeException);
        EXPECT_TRUE(secure->values.isEmpty());
        EXPECT_TRUE(prefs->values.isEmpty());
    }
}

TEST_F(SessionStoreTest, ClearRemovesOnlyTheSessionValues)
{
    runSync(SessionStore::save(kAnswer));
    // Preferences that do not belong to the session must survive a sign-out, so clear() cannot
    // simply empty the store.
    prefs->setValue("campusIntroDone", true);
    prefs->setValue("app-theme", "dark");
    runSync(SessionStore::clear());
    EXPECT_TRUE(secure->values.isEmpty());
    EXPECT_EQ(prefs->keys(), (QStringList{"app-theme", "campusIntroDone"}));
}

TEST_F(SessionStoreTest, ASecureStoreThatDoesNotAnswerFailsAfterItsBound)
{
    // The delay is longer than the time limit. The steps below place that limit at exactly 30 s:
    // still waiting at 29.999 s, failed one millisecond later.
    secure->answerAfter = 31s;
    Pending<void> saving(SessionStore::save(kAnswer));
    clock->advance(29'999ms);
    EXPECT_FALSE(saving.isDone());
    clock->advance(1ms);
    ASSERT_TRUE(saving.waitDone());
    try {
        saving.get();
        ADD_FAILURE() << "expected a time-out";
    } catch (const PlatformException &e) {
        EXPECT_EQ(e.code(), "secure-storage-timeout");
    }
    EXPECT_EQ(secure->log, QStringList{"write accessToken"}); // nothing after the failed write

    // A store that answers within the bound is waited for.
    secure->answerAfter = 29s;
    Pending<void> slow(SessionStore::clear());
    clock->advance(29s); // the timed-out write lands meanwhile; the removals come after it
    EXPECT_FALSE(slow.isDone());
    // The two removals run one after the other, 29 s each. Together they take 58 s, more than the
    // 30 s limit, so the limit applies to each store call and not to clear() as a whole.
    clock->advance(29s);
    ASSERT_TRUE(slow.waitDone());
    EXPECT_NO_THROW(slow.get());
    EXPECT_FALSE(secure->values.contains("accessToken"));
    EXPECT_FALSE(secure->values.contains("refreshToken"));
}
