#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "app/providers/connect_unread.h"
#include "app/providers/verification_unread.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "engine/app_lifecycle.h"
#include "tests/support/fake_count.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

class ConnectUnreadTest : public LiveTest {
protected:
    void TearDown() override
    {
        counter.reset();
        LiveTest::TearDown();
    }
    ConnectUnread &make()
    {
        counter = std::make_unique<ConnectUnread>(count.fetch());
        return *counter;
    }

    FakeCount count;
    std::unique_ptr<ConnectUnread> counter;
};

} // namespace

TEST_F(ConnectUnreadTest, ClampsTheAnswer)
{
    struct Case {
        qint64 answer;
        qint64 shown;
    };
    auto &unread = make();
    unread.attach();
    for (const Case c : {Case{2'000'000, 1'000'000}, Case{99, 99}, Case{0, 0}, Case{-5, 0}, Case{1'000'000, 1'000'000}}) {
        count.setAnswer(c.answer);
        runSync(unread.refresh());
        EXPECT_EQ(unread.value(), c.shown) << c.answer;
    }
}

TEST_F(ConnectUnreadTest, AFailedFetchKeepsTheValue)
{
    auto &unread = make();
    count.setAnswer(4);
    unread.attach();
    EXPECT_EQ(unread.value(), 4);
    count.setFailing(true);
    runSync(unread.refresh());
    EXPECT_EQ(unread.value(), 4);
    EXPECT_EQ(count.calls(), 2);
}

TEST_F(ConnectUnreadTest, ABurstOfLiveEventsMakesOneFetch)
{
    auto &unread = make();
    unread.attach();
    ASSERT_EQ(count.calls(), 1);
    for (int i = 0; i < 3; ++i) {
        SocialLive::shared().notifyListeners();
        clock->advance(40ms);
    }
    clock->advance(159ms); // 199 ms after the last event
    EXPECT_EQ(count.calls(), 1);
    clock->advance(1ms);
    EXPECT_EQ(count.calls(), 2);
    clock->advance(1s);
    EXPECT_EQ(count.calls(), 2);
}

TEST_F(ConnectUnreadTest, RefreshesWhileFetchingCollapseIntoOneMore)
{
    auto &unread = make();
    count.hold();
    count.setAnswer(3);
    unread.attach();
    for (int i = 0; i < 3; ++i)
        runSync(unread.refresh()); // returns at once: a fetch is running
    EXPECT_EQ(count.calls(), 1);

    count.setAnswer(8);
    ASSERT_TRUE(count.release());
    EXPECT_EQ(count.calls(), 2);
    EXPECT_EQ(unread.value(), 8);
    clock->advance(1s);
    EXPECT_EQ(count.calls(), 2);
}

TEST_F(ConnectUnreadTest, StaysActiveUntilTheLastViewDetaches)
{
    auto &unread = make();
    count.setAnswer(5);
    unread.detach(); // without an attach: nothing
    EXPECT_EQ(unread.attachments(), 0);

    unread.attach();
    unread.attach();
    EXPECT_EQ(count.calls(), 1);
    clock->advance(30s);
    EXPECT_EQ(count.calls(), 2); // one poll timer for both views

    unread.detach();
    EXPECT_EQ(unread.value(), 5);
    clock->advance(30s);
    EXPECT_EQ(count.calls(), 3);

    unread.detach();
    EXPECT_EQ(unread.value(), 0);
    EXPECT_EQ(clock->pendingCount(), 0);
    SocialLive::shared().notifyListeners();
    clock->advance(120s);
    EXPECT_EQ(count.calls(), 3);
    runSync(unread.refresh());
    EXPECT_EQ(count.calls(), 3);
}

TEST_F(ConnectUnreadTest, AFetchFromBeforeTheLastDetachIsDropped)
{
    auto &unread = make();
    count.hold();
    count.setAnswer(5);
    unread.attach();
    unread.detach();
    ASSERT_TRUE(count.release());
    EXPECT_EQ(unread.value(), 0);

    // Detached and attached again while the old fetch runs: only the new fetch counts.
    count.hold();
    unread.attach();
    unread.detach();
    unread.attach();
    count.setAnswer(7);
    ASSERT_TRUE(count.release());
    EXPECT_EQ(count.calls(), 3);
    EXPECT_EQ(unread.value(), 7);
}

TEST_F(ConnectUnreadTest, PollsOnlyWhileTheAppIsInFront)
{
    auto &unread = make();
    unread.attach();
    clock->advance(30s);
    EXPECT_EQ(count.calls(), 2);

    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    EXPECT_FALSE(unread.isInFront());
    clock->advance(90s);
    EXPECT_EQ(count.calls(), 2);

    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    EXPECT_EQ(count.calls(), 3); // at once on returning
    clock->advance(30s);
    EXPECT_EQ(count.calls(), 4);
}

TEST_F(ConnectUnreadTest, AttachingInTheBackgroundDoesNotPoll)
{
    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    auto &unread = make();
    unread.attach();
    clock->advance(60s);
    EXPECT_EQ(count.calls(), 1);
}

TEST_F(ConnectUnreadTest, SharedCountersLoadFromTheServer)
{
    backend->on("GET", "/social/conversations/unread-count", FakeReply::json(QJsonObject{{"unreadCount", 12.0}}));
    backend->on("GET", "/social/notifications/verification",
                FakeReply::json(QJsonObject{{"notifications", QJsonArray{QJsonObject{{"id", "n1"}}, QJsonObject{{"id", "n2"}}}}}));
    ConnectUnread::shared().attach();
    VerificationUnread::shared().attach();
    ASSERT_TRUE(waitUntil([] { return ConnectUnread::shared().value() == 12 && VerificationUnread::shared().value() == 2; }));
    EXPECT_EQ(backend->requestsTo("GET", "/social/conversations/unread-count").first().queryValue("scope"), "connect");
}

TEST_F(ConnectUnreadTest, AnAnswerTooLargeForAnIntegerShowsTheMostNotNone)
{
    backend->on("GET", "/social/conversations/unread-count", FakeReply::json(QJsonObject{{"unreadCount", 1e19}}));
    ConnectUnread unread; // the server's own fetch
    unread.attach();
    ASSERT_TRUE(waitUntil([&] { return unread.value() != 0; }));
    EXPECT_EQ(unread.value(), ConnectUnread::kMaxValue);
    unread.detach();
}

TEST_F(ConnectUnreadTest, ReadingNotificationsReloadsTheCounters)
{
    int reads = 0;
    backend->on("PUT", "/social/notifications/*/read", FakeReply::empty(204));
    backend->on("PUT", "/social/notifications/verification/read", FakeReply::empty(204));
    auto &unread = make();
    unread.attach();
    QObject::connect(&SocialLive::shared(), &SocialLive::changed, &unread, [&reads] { ++reads; });

    SocialApi social;
    runSync(social.readNotification("n 1"));
    EXPECT_EQ(reads, 1);
    runSync(social.readVerificationNotifications({"v1", "v2"}));
    EXPECT_EQ(reads, 2);
    clock->advance(200ms);
    EXPECT_EQ(count.calls(), 2); // one debounced reload for both

    const QList<RecordedRequest> sent = backend->requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].method, "PUT");
    EXPECT_EQ(sent[0].rawPath, "/social/notifications/n%201/read");
    EXPECT_TRUE(sent[0].body.isEmpty());
    EXPECT_EQ(sent[1].rawPath, "/social/notifications/verification/read");
    EXPECT_EQ(sent[1].json(), (QJsonObject{{"ids", QJsonArray{"v1", "v2"}}}));
}

TEST_F(ConnectUnreadTest, AFailedReadNotifiesNobody)
{
    backend->on("PUT", "/social/notifications/*/read", FakeReply::error(500, "boom", "Broken"));
    int reads = 0;
    QObject::connect(&SocialLive::shared(), &SocialLive::changed, &SocialLive::shared(), [&reads] { ++reads; });
    SocialApi social;
    EXPECT_ANY_THROW(runSync(social.readNotification("n1")));
    EXPECT_EQ(reads, 0);
}
