/*
 * Follows one outgoing chat message through the client's queue, the sample backend, the local
 * cache and the deletion feed, to show that it is sent once and later erased from cache and queue.
 * The task id ties the steps together: it travels as the message's clientId and comes back in the
 * deletion event. Sync runs in the background, so the test waits for it to go idle, or awaits the
 * pass it triggered, before reading results.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/config/deployment_settings.h"
#include "app/services/business/http_client.h"
#include "app/services/business/session_store.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/account_dm_store.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/chat_deletion_sync.h"
#include "app/services/data/chat_erasure_registry.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/data/offline_queue_service.h"
#include "app/services/data/unified_sync_service.h"
#include "tests/support/run_sync.h"
#include "tests/support/storage_test.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// The outbox and the deletion feed of the real client against the sample backend.
class SampleSyncTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        // The erasure registry is shared between tests, so it is reset before and after each one
        // to keep erasures from leaking into the next.
        ChatErasureRegistry::resetShared();
        sample::SampleBackendOptions options;
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<sample::SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
    }
    void TearDown() override
    {
        // service is null when a test stops before creating it. Otherwise sync has to be stopped
        // and awaited while both the service and the server still exist.
        if (service)
            runSync(service->sync()->stopSync());
        service.reset();
        server.reset();
        ChatErasureRegistry::resetShared();
        StorageTest::TearDown();
    }

    // Signs in as the sample account of `kind` as the sign-in page does; its user id.
    QString signIn(const QString &kind)
    {
        const QJsonObject answer = signInToSample(http, *server, [&](const sample::SampleAccount &a) { return a.kind == kind; });
        return answer.value("user").toObject().value("id").toString();
    }

    HttpClient http;
    std::unique_ptr<sample::SampleBackend> server;
    std::shared_ptr<BackgroundTaskService> service;
};

TEST_F(SampleSyncTest, AQueuedMessageIsSentOnceAndItsDeletionComesBackThroughTheFeed)
{
    const QString user = signIn("landlord");
    auto social = std::make_shared<SocialApi>();
    const QString chat = runSync(social->conversations()).first().value("id").toString();
    service = std::make_shared<BackgroundTaskService>(social);
    runSync(service->initialize(user));
    // Waits for an idle sync so that the message below starts from a settled state.
    ASSERT_TRUE(waitUntil([&] { return !service->sync()->isRunning(); }));

    const QueuedTask task = runSync(service->sendDMTextMessage(chat, "Is Thursday still fine?", user));
    // A completed task and an idle sync are both required, since the server and the cache are read
    // straight afterwards.
    ASSERT_TRUE(waitUntil([&] { return task.status() == TaskStatus::completed && !service->sync()->isRunning(); }));
    const QJsonObject sent = task.value("result").toObject();
    EXPECT_EQ(sent.value("clientId"), task.id());
    QList<QJsonObject> mine;
    for (const auto &message : runSync(social->messages(chat)).value("messages").toArray())
        if (message.toObject().value("clientId") == task.id())
            mine << message.toObject();
    // Exactly one message may carry this clientId: 0 would mean it was lost, 2 that it was sent
    // twice.
    ASSERT_EQ(mine.size(), 1);
    const QString messageId = mine.first().value("id").toString();
    const QJsonArray cached = runSync(service->cache()->getCachedDMMessages(user, chat));
    EXPECT_EQ(cached.last().toObject().value("id"), messageId);

    // Deleted on another device: the next pass reads it from the feed and erases it here.
    runSync(social->deleteMessage(chat, messageId));
    // The result is awaited, so the pass has ended before the cache is searched.
    runSync(service->sync()->triggerSyncAfterQueue().result());
    for (const auto &message : runSync(service->cache()->getCachedDMMessages(user, chat)))
        EXPECT_NE(message.toObject().value("id"), messageId);
    // Guards the dereferences in the two checks below.
    ASSERT_TRUE(ChatDeletionEvents::changes().value());
    EXPECT_EQ(ChatDeletionEvents::changes().value()->value("targetId"), messageId);
    EXPECT_EQ(ChatDeletionEvents::changes().value()->value("clientId"), task.id());
    EXPECT_FALSE(service->queue()->contains(task)); // its send was erased with it
    const std::optional<QString> cursor = runSync(AccountDmStore::forUser(user)->read(ChatDeletionSync::cursorKey(user)));
    ASSERT_TRUE(cursor);
    EXPECT_NE(*cursor, "0");

    // The chat itself is still there: the validation keeps it.
    clock->advance(5min);
    // The server reads the same clock the test has just moved, so five minutes pass there without
    // waiting.
    runSync(service->sync()->triggerSyncAfterQueue().result());
    EXPECT_FALSE(runSync(service->cache()->conversationDeleted(user, chat)));
}

} // namespace
