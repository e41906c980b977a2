/*
 * Checks when watching a post turns into one reported view, by advancing a test clock tick by tick
 * and counting the PUT requests at a test backend. The tracker tests share a 400 by 600 navigator
 * with one page, on which each test places its trackers. Ticks move on the test clock while
 * replies arrive in real time, so a test runs its ticks first and then waits for the reply. The
 * remaining tests cover the short form of view counts and the timing and frames of the like burst.
 */
#include <QTest>
#include <gtest/gtest.h>

#include "app/services/communication/social_api.h"
#include "app/widgets/like_feedback.h"
#include "app/widgets/post_view_count.h"
#include "app/widgets/post_view_tracker.h"
#include "engine/app_lifecycle.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// Holds the id p1 that track() gives a post without one, so reports() without an argument counts
// that default post.
const QString kViewPath = QStringLiteral("/social/posts/p1/view");

class PostViewTrackerTest : public BackendTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the backend used below comes from it.
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        api = std::make_shared<SocialApi>();
        // The wildcard accepts a view of any post. Tests that need a failure or a held reply
        // register the exact p1 path on top, which leaves other ids succeeding.
        backend->on("PUT", QStringLiteral("/social/posts/*/view"), FakeReply::json(QJsonObject{}));
        // The visibility figures in the tests are worked out against this size, so changing it
        // moves their limits.
        navigator.resize(400, 600);
        page = new QWidget;
        pushed = std::make_unique<Pending<QVariant>>(navigator.push(page));
        navigator.show();
    }
    void TearDown() override
    {
        // The lifecycle object is shared by the whole process, so a test that ends while paused
        // would otherwise pass that state on to the next one.
        AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
        BackendTest::TearDown();
    }

    PostViewTracker *track(QJsonObject post, QRect geometry = QRect(0, 0, 400, 300))
    {
        if (!post.contains(QStringLiteral("id")))
            post.insert(QStringLiteral("id"), QStringLiteral("p1"));
        auto *tracker = new PostViewTracker(PostRecord::make(post), api, new QWidget, true, page);
        tracker->setGeometry(geometry);
        // A child added to a parent that is already on screen stays hidden in Qt until it is
        // shown.
        tracker->show();
        return tracker;
    }
    void ticks(int n)
    {
        // Single steps rather than one long jump, so the outcome doesn't depend on how the clock
        // treats several ticks falling due at once.
        for (int i = 0; i < n; ++i)
            clock->advance(PostViewTracker::kTick);
    }
    // Lets a report that was sent come back.
    void settle(PostViewTracker *tracker)
    {
        // This also holds when nothing was sent, so callers check sending(), viewed() or reports()
        // as well.
        EXPECT_TRUE(waitUntil([&] { return !tracker->sending(); }));
    }
    int reports(const QString &path = kViewPath) const { return backend->count("PUT", path); }

    std::shared_ptr<SocialApi> api;
    Navigator navigator;
    QWidget *page = nullptr;
    // Declared after the navigator and therefore destroyed before it.
    std::unique_ptr<Pending<QVariant>> pushed;
};

TEST_F(PostViewTrackerTest, ReportsOnceAfterFourVisibleTicksAndNeverForOwnPosts)
{
    // A separate id gives this post its own path, so a wrong report for it would show up apart
    // from those of p1.
    PostViewTracker *own = track({{QStringLiteral("id"), QStringLiteral("own")}, {QStringLiteral("isOwn"), true}});
    PostViewTracker *other = track({});
    ticks(3);
    EXPECT_EQ(other->visibleTicks(), 3);
    EXPECT_FALSE(other->sending());
    ticks(1);
    EXPECT_TRUE(other->sending());
    settle(other);
    EXPECT_TRUE(other->viewed());
    // Enough for ten more runs of four ticks, so a tracker that kept counting after its view was
    // accepted would report again.
    ticks(40);
    EXPECT_EQ(reports(), 1);
    EXPECT_EQ(reports(QStringLiteral("/social/posts/own/view")), 0);
    EXPECT_EQ(own->visibleTicks(), 0);
}

TEST_F(PostViewTrackerTest, ATickHalfOutOfViewStartsTheCountAgain)
{
    PostViewTracker *tracker = track({});
    ticks(3);
    tracker->move(0, 451); // 149 of its 300 rows show: less than half of the smaller area
    ticks(1);
    EXPECT_EQ(tracker->visibleTicks(), 0);
    tracker->move(0, 0);
    // Had the count merely paused at 3, the first of these ticks would already send.
    ticks(3);
    EXPECT_FALSE(tracker->sending());
    ticks(1);
    EXPECT_TRUE(tracker->sending());
    settle(tracker);
    EXPECT_EQ(reports(), 1);
}

TEST_F(PostViewTrackerTest, HalfOfTheSmallerAreaDecidesVisibility)
{
    struct Case {
        const char *name;
        QRect geometry;
        bool visible;
    };
    // The overlap must reach half of the post or half of the view, whichever is smaller. At y 500
    // a 200-row post shows 100 rows, exactly half, and at 501 it shows 99. A 1500-row post is
    // measured against the 600-row view instead: at y 300 it covers 300 rows, at 301 only 299.
    const Case cases[] = {
        {"small post wholly inside", QRect(0, 100, 400, 200), true},
        {"small post exactly half in", QRect(0, 500, 400, 200), true},
        {"small post less than half in", QRect(0, 501, 400, 200), false},
        {"post taller than the view covering all of it", QRect(0, -300, 400, 1500), true},
        {"post taller than the view covering half of it", QRect(0, 300, 400, 1500), true},
        {"post taller than the view covering less than half", QRect(0, 301, 400, 1500), false},
        {"post beside the view", QRect(400, 0, 400, 600), false},
    };
    PostViewTracker *tracker = track({});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tracker->setGeometry(c.geometry);
        // No tick runs after the move, so visible() has to answer for the current geometry.
        EXPECT_EQ(tracker->visible(), c.visible);
    }
}

TEST_F(PostViewTrackerTest, AFailedReportIsSentAgainWhenTheCooldownEnds)
{
    backend->on("PUT", kViewPath, FakeReply::error(500, QStringLiteral("server_error"), QStringLiteral("Boom")));
    PostViewTracker *tracker = track({});
    ticks(4);
    settle(tracker);
    EXPECT_EQ(reports(), 1);
    EXPECT_FALSE(tracker->viewed());
    EXPECT_EQ(tracker->cooldownTicks(), PostViewTracker::kCooldownTicks);
    EXPECT_EQ(tracker->visibleTicks(), 4); // kept, so the retry needs no new second of viewing

    backend->on("PUT", kViewPath, FakeReply::json(QJsonObject{}));
    // Stops one tick short of the cooldown's end. The next tick both ends it and sends, because
    // the count still stands at four.
    ticks(PostViewTracker::kCooldownTicks - 1);
    EXPECT_FALSE(tracker->sending());
    ticks(1);
    EXPECT_TRUE(tracker->sending());
    settle(tracker);
    EXPECT_EQ(reports(), 2);
    EXPECT_TRUE(tracker->viewed());
}

TEST_F(PostViewTrackerTest, TicksDuringAReportNeitherCountNorLowerTheCooldown)
{
    backend->on("PUT", kViewPath, FakeReply::error(500, QStringLiteral("server_error"), QStringLiteral("Boom")));
    PostViewTracker *tracker = track({});
    ticks(4);
    settle(tracker);
    // A held reply keeps the retry under way until releaseAll(), which leaves room to run ticks in
    // the middle of it.
    backend->on("PUT", kViewPath, FakeReply::json(QJsonObject{}).held());
    ticks(PostViewTracker::kCooldownTicks);
    ASSERT_TRUE(tracker->sending());
    // sending() turns true before the request has reached the backend, so wait for its arrival
    // before going on.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    const int counted = tracker->visibleTicks();
    ticks(10);
    EXPECT_EQ(tracker->visibleTicks(), counted);
    // The cooldown had run out when the retry went off, and ten more ticks must not take it below
    // zero.
    EXPECT_EQ(tracker->cooldownTicks(), 0);
    backend->releaseAll();
    settle(tracker);
    EXPECT_TRUE(tracker->viewed());
}

TEST_F(PostViewTrackerTest, PausingTheAppResetsTheCount)
{
    PostViewTracker *tracker = track({});
    ticks(3);
    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    // Checked before any tick, so the pause itself must clear the count.
    EXPECT_EQ(tracker->visibleTicks(), 0);
    ticks(20);
    EXPECT_EQ(reports(), 0);
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    ticks(3);
    EXPECT_FALSE(tracker->sending());
    ticks(1);
    settle(tracker);
    EXPECT_EQ(reports(), 1);
}

TEST_F(PostViewTrackerTest, ANewPostMidReportStartsAfreshAndIgnoresTheOldResult)
{
    backend->on("PUT", kViewPath, FakeReply::error(500, QStringLiteral("server_error"), QStringLiteral("Boom")).held());
    PostViewTracker *tracker = track({});
    ticks(4);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    tracker->setPost(PostRecord::make({{QStringLiteral("id"), QStringLiteral("p2")}}), true);
    // The old request is still held here, so setPost() has to drop the sending state without
    // waiting for its reply.
    EXPECT_FALSE(tracker->sending());
    EXPECT_EQ(tracker->visibleTicks(), 0);
    backend->releaseAll(); // the old post's failure must not start a cooldown for the new one
    // The reply travels in real time and sending() is already false, so there is no state to wait
    // for, just a short pause.
    letRealTimePass(50ms);
    EXPECT_EQ(tracker->cooldownTicks(), 0);
    // The failure was registered for p1 alone, so p2 gets the success reply from SetUp().
    ticks(4);
    settle(tracker);
    EXPECT_EQ(reports(QStringLiteral("/social/posts/p2/view")), 1);
    EXPECT_TRUE(tracker->viewed());

    // An inactive rebuild of the same post drops the count but nothing else.
    tracker->setPost(tracker->post(), false);
    EXPECT_TRUE(tracker->viewed());
}

TEST_F(PostViewTrackerTest, AnInactiveTrackerNeverCounts)
{
    PostViewTracker *tracker = track({});
    tracker->setPost(tracker->post(), false);
    ticks(20);
    EXPECT_EQ(tracker->visibleTicks(), 0);
    EXPECT_EQ(reports(), 0);
}

TEST(PostViewCountFormat, ShortFormsAroundEachThreshold)
{
    struct Case {
        double count;
        const char *text;
    };
    // Below 1,000 the fraction is cut towards zero. From there on the count is divided and rounded
    // to one decimal, with a trailing .0 dropped. The unit is chosen before rounding, so 999,950
    // becomes 1000K and not 1M, and M is the largest unit, so three billion reads 3000M.
    const Case cases[] = {
        {0, "0"},
        {12.7, "12"},
        {-3.9, "-3"},
        {999, "999"},
        {999.99, "999"},
        {1'000, "1K"},
        {1'049, "1K"},
        {1'050, "1.1K"},   // 1.05 is stored slightly above 1.05
        {1'150, "1.1K"},   // 1.15 is stored slightly below 1.15
        {1'250, "1.3K"},   // an exact half goes up ("%.1f" would give 1.2)
        {1'350, "1.4K"},
        {10'000, "10K"},
        {999'949, "999.9K"},
        {999'950, "1000K"},
        {999'999, "1000K"},
        {1'000'000, "1M"},
        {1'050'000, "1.1M"},
        {2'250'000, "2.3M"},  // exact half
        {12'345'678, "12.3M"},
        {3'000'000'000, "3000M"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(PostViewCount::format(c.count), QString::fromLatin1(c.text));
    }
}

TEST(PostViewCountBadge, ScreenReadersHearTheWholeCount)
{
    PostViewCount badge(1250.6);
    EXPECT_EQ(badge.text(), QStringLiteral("1.3K"));
    // The spoken count is cut like the small ones, so 1250.6 gives 1250 and not 1251.
    EXPECT_EQ(badge.accessibleName(), QStringLiteral("1250 views"));
}

class LikeFeedbackTest : public AppTest {};

TEST_F(LikeFeedbackTest, EveryNewTriggerPlaysOneBurstOfTheLatestKind)
{
    LikeFeedback burst;
    burst.resize(300, 300);
    burst.show();
    EXPECT_FALSE(burst.running());
    burst.setState(0, false); // the first build plays nothing
    EXPECT_FALSE(burst.running());
    burst.setState(1, true);
    EXPECT_EQ(burst.burstKey(), QStringLiteral("likeBurst"));
    clock->advance(400ms);
    burst.setState(2, false); // restarts with the unlike icon
    EXPECT_EQ(burst.burstKey(), QStringLiteral("unlikeBurst"));
    // Now 1200 ms after the first trigger but 800 ms after the second, so a burst still running
    // shows that the second one restarted it. It has ended 200 ms later, which puts its length
    // between 800 and 1000 ms.
    clock->advance(800ms);
    EXPECT_TRUE(burst.running());
    burst.setState(2, true); // a rebuild with the same trigger (a revert) plays nothing new
    clock->advance(200ms);
    EXPECT_FALSE(burst.running());
    EXPECT_TRUE(burst.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(LikeFeedbackFrames, ScaleOvershootsThenSettlesAndTheUnlikeShakeFades)
{
    // The first argument is progress from 0 to 1, the second picks like or unlike. The scale peaks
    // at 0.32 and is back to normal by 0.6, while fading starts no earlier than 0.65.
    EXPECT_NEAR(LikeFeedback::frameAt(0, true).scale, 0.4, 1e-6);
    EXPECT_NEAR(LikeFeedback::frameAt(0.32, true).scale, 1.25, 1e-6);
    EXPECT_NEAR(LikeFeedback::frameAt(0.6, true).scale, 1.0, 1e-3);
    EXPECT_NEAR(LikeFeedback::frameAt(0.65, true).opacity, 1.0, 1e-9);
    EXPECT_NEAR(LikeFeedback::frameAt(1.0, true).opacity, 0.0, 1e-9);
    EXPECT_NEAR(LikeFeedback::frameAt(1.0, true).shift, -12, 1e-9);
    EXPECT_NEAR(LikeFeedback::frameAt(1.0, false).shift, 18, 1e-9);
    // Exact comparison, since a like must not rotate at all, whereas the unlike shake just has to
    // die down to about zero by the end.
    EXPECT_EQ(LikeFeedback::frameAt(0.1, true).rotation, 0.0);
    EXPECT_NE(LikeFeedback::frameAt(0.1, false).rotation, 0.0);
    EXPECT_NEAR(LikeFeedback::frameAt(1.0, false).rotation, 0.0, 1e-9);
}

} // namespace
} // namespace nestova::test
