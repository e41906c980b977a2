/*
 * Checks the requests SocialApi sends, how it reads replies, and what campusPushBackground does
 * with a push message, all against a fake backend. A test registers replies with backend->on, runs
 * a task to its end through runSync, then looks at the result and at the requests the backend
 * recorded. The fixture stores a session and resets BackendCore on both sides of a test, because
 * the push tests count its initializations and one of them installs a hook that throws.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "app/services/business/accommodation_exception.h"
#include "app/services/communication/social_api.h"
#include "app/services/utility/backend_core.h"
#include "app/utils/failures.h"
#include "tests/support/app_test.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

namespace {

class SocialApiBaseTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession("T1", "R1");
        BackendCore::resetForTesting();
    }
    void TearDown() override
    {
        // BackendCore is reached through static functions, so the throwing hook set by a push test
        // must not outlive that test.
        BackendCore::resetForTesting();
        BackendTest::TearDown();
    }
};

} // namespace

TEST_F(SocialApiBaseTest, ListReturnsTheObjectsOfTheKey)
{
    backend->on("GET", "/social/notifications",
                FakeReply::json(QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "n1"}}, QJsonObject{{"id", "n2"}}}}}));
    SocialApi social;
    // The space in the cursor exercises query encoding: "c 1" must travel as "c+1", with the
    // parameters in the order given here.
    const QList<QJsonObject> items =
        runSync(social.list("/social/notifications", "items", QueryParams{{"limit", "20"}, {"before", "c 1"}}));
    // Stops the test on a wrong size, since items[1] would read past the end of a shorter list.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[1].value("id"), "n2");
    EXPECT_EQ(backend->requests().first().rawQuery, "limit=20&before=c+1");
}

TEST_F(SocialApiBaseTest, ListFailsWithATypeFailureOnAWrongShape)
{
    SocialApi social;
    // Three shapes must fail alike: the key missing, a string where the array belongs, and an
    // array whose element is a number instead of an object.
    for (const QJsonObject &reply : {QJsonObject{}, QJsonObject{{"items", "x"}}, QJsonObject{{"items", QJsonArray{1}}}}) {
        backend->on("GET", "/social/notifications", FakeReply::json(reply));
        EXPECT_THROW(runSync(social.list("/social/notifications", "items")), TypeException);
    }
}

TEST_F(SocialApiBaseTest, DeliveredPutsTheMessageId)
{
    backend->on("PUT", "/social/conversations/*/delivered", FakeReply::json(QJsonObject{}));
    SocialApi social;
    runSync(social.delivered("c-1", "m-9"));
    const RecordedRequest sent = backend->requests().first();
    EXPECT_EQ(sent.method, "PUT");
    EXPECT_EQ(sent.rawPath, "/social/conversations/c-1/delivered");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(sent.json(), (QJsonObject{{"messageId", "m-9"}}));
}

// An id has to stay one path segment whatever it contains. A slash becomes %2F, a question mark
// %3F and a hash %23. The percent sign itself becomes %25, so "50%" is sent as "50%25" and cannot
// be read as the start of an escape.
TEST_F(SocialApiBaseTest, IdsCannotRetargetARequest)
{
    backend->on("PUT", "/social/conversations/*/delivered", FakeReply::json(QJsonObject{}));
    SocialApi social;
    struct Case {
        QString id;
        QByteArray path;
    };
    for (const Case &c : {Case{"../../auth/me", "/social/conversations/..%2F..%2Fauth%2Fme/delivered"},
                          Case{"a?admin=1#x", "/social/conversations/a%3Fadmin%3D1%23x/delivered"},
                          Case{"50%", "/social/conversations/50%25/delivered"}}) {
        // Without this, first() below would still return the request of the previous id.
        backend->clearRequests();
        runSync(social.delivered(c.id, "m"));
        ASSERT_EQ(backend->requests().size(), 1) << c.id.toStdString();
        EXPECT_EQ(backend->requests().first().rawPath, c.path);
        // An unencoded question mark would have moved "admin=1" into the query.
        EXPECT_TRUE(backend->requests().first().rawQuery.isEmpty());
    }
    // Dot segments cannot be encoded away (URLs decode them), so they are refused unsent.
    backend->clearRequests();
    for (const QString id : {".", ".."})
        EXPECT_THROW(runSync(social.delivered(id, "m")), ArgumentException);
    EXPECT_TRUE(backend->requests().isEmpty());
}

TEST_F(SocialApiBaseTest, PushInTheBackgroundMarksChatAndApplicationMessagesDelivered)
{
    backend->on("PUT", "/social/conversations/*/delivered", FakeReply::json(QJsonObject{}));
    struct Case {
        const char *name;
        QMap<QString, QString> data;
        // Expected number of delivered requests for conversation c1, 0 or 1.
        int marks;
    };
    const QList<Case> cases{
        {"application", {{"type", "application"}, {"messageId", "m1"}, {"conversationId", "c1"}}, 1},
        {"message", {{"type", "message"}, {"messageId", "m1"}, {"conversationId", "c1"}}, 1},
        {"encrypted", {{"type", "encrypted_message"}, {"messageId", "m1"}, {"conversationId", "c1"}}, 0},
        {"other type", {{"type", "rating"}, {"messageId", "m1"}, {"conversationId", "c1"}}, 0},
        {"no conversation", {{"type", "message"}, {"messageId", "m1"}}, 0},
        {"no message", {{"type", "message"}, {"conversationId", "c1"}}, 0},
    };
    for (const Case &c : cases) {
        backend->clearRequests();
        // The count keeps growing across the cases, so only the difference is checked. It must
        // rise by one even where nothing is marked.
        const int before = BackendCore::initializationCount();
        runSync(campusPushBackground(c.data));
        EXPECT_EQ(backend->count("PUT", "/social/conversations/c1/delivered"), c.marks) << c.name;
        EXPECT_EQ(BackendCore::initializationCount(), before + 1) << c.name;
    }
}

TEST_F(SocialApiBaseTest, PushInTheBackgroundIgnoresAFailedMarkButNotAFailedStartUp)
{
    backend->on("PUT", "/social/conversations/*/delivered", FakeReply::html(500));
    const QMap<QString, QString> data{{"type", "message"}, {"messageId", "m1"}, {"conversationId", "c1"}};
    {
        LogCapture logs;
        EXPECT_NO_THROW(runSync(campusPushBackground(data)));
        EXPECT_EQ(backend->count("PUT", "/social/conversations/c1/delivered"), 1);
        // Ignored by the handler, but not without a trace.
        EXPECT_EQ(logs.texts("nestova.network").filter("a delivered mark failed (the next sync repairs it): "
                                                       "Nestova is temporarily unavailable. Please try again "
                                                       "shortly. (HTTP 500)").size(),
                  1);
    }

    // A push initializes BackendCore again even after an earlier one did, so the second push meets
    // this hook and its exception must reach the caller.
    BackendCore::setInitializeHook([](const BackendCoreSettings &) { throw StateException("no backend core"); });
    EXPECT_THROW(runSync(campusPushBackground(data)), StateException);
}

TEST_F(SocialApiBaseTest, UnreadCountsByScope)
{
    backend->on("GET", "/social/conversations/unread-count", [](const RecordedRequest &request) {
        const QString scope = request.queryValue("scope");
        // The fallback 7 answers the request without a scope. The 4.9 for groups shows that a
        // fraction is cut off, not rounded: the expected count is 4.
        const double count = scope == "connect" ? 3.0 : scope == "groups" ? 4.9 : scope == "channels" ? 5 : 7;
        return FakeReply::json(QJsonObject{{"unreadCount", count}});
    });
    SocialApi social;
    EXPECT_EQ(runSync(social.unreadCount()), 7);
    EXPECT_EQ(runSync(social.connectUnreadCount()), 3);
    EXPECT_EQ(runSync(social.groupUnreadCount()), 4);
    EXPECT_EQ(runSync(social.channelUnreadCount()), 5);
    QStringList queries;
    for (const RecordedRequest &request : backend->requests())
        queries << QString::fromLatin1(request.rawQuery);
    EXPECT_EQ(queries, (QStringList{"", "scope=connect", "scope=groups", "scope=channels"}));

    // Registering the route again has to replace the handler above. A count sent as the string "3"
    // is a type failure and is not converted.
    backend->on("GET", "/social/conversations/unread-count", FakeReply::json(QJsonObject{{"unreadCount", "3"}}));
    EXPECT_THROW(runSync(social.connectUnreadCount()), TypeException);
}

TEST_F(SocialApiBaseTest, VerificationNotificationsAreTheNotificationsList)
{
    // The path ends in "verification", but the list still sits under the key "notifications".
    backend->on("GET", "/social/notifications/verification",
                FakeReply::json(QJsonObject{{"notifications", QJsonArray{QJsonObject{{"id", "v1"}}}}}));
    SocialApi social;
    const QList<QJsonObject> notices = runSync(social.verificationNotifications());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first().value("id"), "v1");
}
