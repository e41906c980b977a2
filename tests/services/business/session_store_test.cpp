#include <gtest/gtest.h>

#include <QJsonObject>

#include "app/services/business/session_store.h"
#include "app/utils/failures.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

namespace {

class SessionStoreTest : public AppTest {};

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
    prefs->setValue("accessTokenExpiresAt", qint64(5));
    runSync(SessionStore::save(QJsonObject{{"accessToken", "A1"}, {"user", QJsonObject{{"id", "u1"}}}}));
    EXPECT_EQ(secure->values.value("refreshToken"), "");
    EXPECT_FALSE(prefs->contains("accessTokenExpiresAt"));
    EXPECT_EQ(prefs->text("username"), "");
    EXPECT_EQ(prefs->text("userEmail"), "");

    runSync(SessionStore::save(QJsonObject{{"accessToken", "A2"}, {"expiresIn", "900"}}));
    EXPECT_FALSE(prefs->contains("accessTokenExpiresAt"));
    EXPECT_EQ(prefs->text("userId"), "");
}

TEST_F(SessionStoreTest, AnAnswerWithAWrongTypeWritesNothing)
{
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
    prefs->setValue("campusIntroDone", true);
    prefs->setValue("app-theme", "dark");
    runSync(SessionStore::clear());
    EXPECT_TRUE(secure->values.isEmpty());
    EXPECT_EQ(prefs->keys(), (QStringList{"app-theme", "campusIntroDone"}));
}
