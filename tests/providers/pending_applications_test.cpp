#include <gtest/gtest.h>

#include "app/providers/pending_applications.h"
#include "app/services/communication/social_live.h"
#include "app/widgets/pending_stays_icon.h"
#include "engine/app_lifecycle.h"
#include "tests/support/fake_count.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

class PendingApplicationsTest : public LiveTest {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        PendingApplications::resetSharedForTesting();
    }
    void TearDown() override
    {
        counter.reset();
        PendingApplications::resetSharedForTesting();
        LiveTest::TearDown();
    }
    PendingApplications &make()
    {
        counter = std::make_unique<PendingApplications>(count.fetch());
        return *counter;
    }

    FakeCount count;
    std::unique_ptr<PendingApplications> counter;
};

} // namespace

TEST_F(PendingApplicationsTest, HoldersKeepItActiveUntilTheLastDetaches)
{
    auto &pending = make();
    pending.detach(); // nobody attached: nothing happens
    runSync(pending.refresh());
    EXPECT_EQ(count.calls(), 0);

    count.setAnswer(4);
    pending.attach();
    pending.attach();
    ASSERT_TRUE(waitUntil([&] { return pending.value() == 4; }));
    EXPECT_EQ(count.calls(), 1); // the second holder only counts
    pending.detach();
    EXPECT_TRUE(pending.isPolling());
    EXPECT_EQ(pending.value(), 4);
    clock->advance(30s);
    EXPECT_TRUE(waitUntil([&] { return count.settled() == 2; }));

    pending.detach();
    EXPECT_EQ(pending.value(), 0);
    EXPECT_FALSE(pending.isPolling());
    clock->advance(60s);
    SocialLive::shared().notifyListeners();
    clock->advance(1s);
    EXPECT_EQ(count.calls(), 2);
}

TEST_F(PendingApplicationsTest, AnswersAreNeverNegativeAndALateOneIsDropped)
{
    auto &pending = make();
    count.setAnswer(7);
    pending.attach();
    ASSERT_TRUE(waitUntil([&] { return pending.value() == 7; }));
    count.setAnswer(-2);
    runSync(pending.refresh());
    EXPECT_EQ(pending.value(), 0);

    // A failed fetch keeps the value.
    count.setAnswer(6);
    runSync(pending.refresh());
    count.setFailing(true);
    runSync(pending.refresh());
    EXPECT_EQ(pending.value(), 6);
    count.setFailing(false);

    // A fetch answering after the last detach leaves 0.
    count.hold();
    count.setAnswer(5);
    Pending<void> late(pending.refresh());
    pending.detach();
    ASSERT_TRUE(count.release());
    EXPECT_EQ(pending.value(), 0);
}

TEST_F(PendingApplicationsTest, RequestsDuringAFetchFoldIntoOneMore)
{
    auto &pending = make();
    count.hold();
    pending.attach();
    ASSERT_EQ(count.calls(), 1);
    runSync(pending.refresh());
    runSync(pending.refresh());
    runSync(pending.refresh()); // each returns at once
    EXPECT_EQ(count.calls(), 1);
    count.setAnswer(3);
    ASSERT_TRUE(count.release());
    ASSERT_TRUE(waitUntil([&] { return count.calls() == 2 && count.settled() == 2; }));
    EXPECT_EQ(pending.value(), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(count.calls(), 2);
}

TEST_F(PendingApplicationsTest, LiveBurstsAreDebouncedAndTheBackgroundFetchesNothing)
{
    auto &pending = make();
    pending.attach();
    ASSERT_TRUE(waitUntil([&] { return count.settled() == 1; }));

    for (int i = 0; i < 5; ++i) {
        SocialLive::shared().notifyListeners();
        clock->advance(20ms);
    }
    clock->advance(229ms);
    EXPECT_EQ(count.calls(), 1);
    clock->advance(1ms); // 250 ms after the last event
    EXPECT_TRUE(waitUntil([&] { return count.settled() == 2; }));

    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    SocialLive::shared().notifyListeners();
    clock->advance(31s);
    EXPECT_EQ(count.calls(), 2);
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    EXPECT_TRUE(waitUntil([&] { return count.settled() == 3; }));
}

TEST_F(PendingApplicationsTest, TheStaysIconShowsTheSharedCount)
{
    struct Case {
        qint64 value;
        const char *badge;
        const char *label;
    };
    const Case cases[] = {{0, "", ""},
                          {1, "1", "1 pending stay applications"},
                          {7, "7", "7 pending stay applications"},
                          {999, "999", "999 pending stay applications"},
                          {1000, "999+", "1000 pending stay applications"}};
    PendingStaysIcon icon(Qt::black, 24, QStringLiteral("apartment"));
    for (const Case &c : cases) {
        PendingApplications::shared().setValue(c.value);
        EXPECT_EQ(icon.isBadgeVisible(), c.value > 0) << c.value;
        EXPECT_EQ(icon.badgeText(), c.badge) << c.value;
        EXPECT_EQ(icon.accessibleName(), c.label) << c.value;
    }
}
