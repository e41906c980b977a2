/*
 * Checks that a reply to a moment ends up as one queued direct message and one POST, and that a
 * failed user lookup leaves neither. The fixture registers a service in `instances`, since the
 * static `MomentsApi` call is handed none, and the tests then inspect that same service's queue.
 * The fake backend supplies the user and records what is sent.
 */
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/moments_api.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/unified_sync_service.h"
#include "tests/services/data/outbox_test_fixture.h"

namespace nestova::test {
namespace {

// A reply to a moment goes through the signed-in user's outbox as a direct message that starts
// with the moment-reply marker.
class MomentReplyTest : public OutboxTest {
protected:
    void SetUp() override
    {
        OutboxTest::SetUp();
        // Echoes the posted message back with an id and status 201, for whatever conversation id
        // the path holds.
        backend->onPattern("POST", QRegularExpression("^/social/conversations/[^/]+/messages$"), [](const RecordedRequest &request) {
            QJsonObject message = request.json().toObject();
            message.insert("id", QStringLiteral("s1"));
            return FakeReply::json(QJsonObject{{"message", message}}, 201);
        });
        service = std::make_shared<BackgroundTaskService>(api);
        instances->set<BackgroundTaskService>(service);
    }
    void TearDown() override
    {
        // Sync is stopped while the service is still registered and the base fixture is still up;
        // the base teardown comes last.
        runSync(service->sync()->stopSync());
        instances->reset<BackgroundTaskService>();
        service.reset();
        OutboxTest::TearDown();
    }

    std::shared_ptr<BackgroundTaskService> service;
};

TEST_F(MomentReplyTest, TheReplyIsQueuedForTheSignedInUserBehindTheMarker)
{
    runSync(MomentsApi::replyToForumMomentInDM("c1", "That view!\nWow", 57));
    const QList<QueuedTask> tasks = service->queue()->tasksFor(kUser);
    // An assert, not an expect, because `first()` below needs a non-empty list.
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks.first().value("conversationId").toString(), QStringLiteral("c1"));
    EXPECT_EQ(tasks.first().value("body").toString(), QStringLiteral("[[nestova:moment:57]]\nThat view!\nWow"));
    // Delivery may finish after the call returns, so the test waits for the POST before reading
    // its body.
    ASSERT_TRUE(waitUntil([this] { return backend->count("POST", "/social/conversations/c1/messages") == 1; }));
    EXPECT_EQ(backend->requestsTo("POST", "/social/conversations/c1/messages").first().json().toObject().value("body"),
              QJsonValue(QStringLiteral("[[nestova:moment:57]]\nThat view!\nWow")));
}

TEST_F(MomentReplyTest, NothingIsQueuedWhenTheUserCannotBeRead)
{
    // In the second case the id is the number 42, which must be refused, not converted to text.
    const struct {
        const char *name;
        FakeReply me;
    } cases[] = {
        {"the server fails", FakeReply::error(500, "server_error", "Something went wrong.")},
        {"the id is not text", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", 42}}}})},
        {"no user", FakeReply::json(QJsonObject{})},
    };
    for (const auto &c : cases) {
        backend->on("GET", "/auth/me", c.me);
        EXPECT_ANY_THROW(runSync(MomentsApi::replyToForumMomentInDM("c1", "Hi", 57))) << c.name;
        EXPECT_TRUE(service->queue()->tasksFor(kUser).isEmpty()) << c.name;
    }
    // Counts across all three cases.
    EXPECT_EQ(backend->count("POST", "/social/conversations/c1/messages"), 0);
}

} // namespace
} // namespace nestova::test
