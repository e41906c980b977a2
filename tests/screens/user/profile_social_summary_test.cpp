/*
 * Tests the row of counts and the follow button that make up ProfileSocialSummary, against a fake
 * backend. Each test registers a stats reply, puts the widget on a host page through open(), waits
 * for counts or an error, and then reloads, follows or switches user. Two rules recur: counts once
 * shown stay until something valid replaces them, and an answer overtaken by a newer request or a
 * follow change is ignored. Held replies and call counters let the tests decide in which order the
 * answers land.
 */
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/screens/user/profile_social_summary.h"
#include "app/widgets/elided_label.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// The followers are a QJsonValue so that a fraction can be passed as well as a whole number. The
// other counts are fixed at 12 and 3, which is why the tests mostly watch the follower count, at
// index 1.
QJsonObject statsRecord(QJsonValue followers, bool canFollow = true, bool isFollowing = false)
{
    return QJsonObject{{"postCount", 12}, {"followerCount", followers}, {"followingCount", 3},
                       {"canFollow", canFollow}, {"isFollowing", isFollowing}};
}

// The client is kept in the fixture because one test hands the same object back to the widget to
// show that nothing is reloaded.
class ProfileSocialSummaryTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        api = std::make_shared<SocialApi>();
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 600);
        navigator->show();
    }
    void TearDown() override
    {
        navigator.reset();
        BackendTest::TearDown();
    }
    // Shows the widget for user "u7" as a child of a plain host page, so it goes away with that
    // page. The opening load is still running when this returns.
    ProfileSocialSummary *open(bool offerFollow = true, QWidget *action = nullptr)
    {
        auto *page = new QWidget;
        auto *summary = new ProfileSocialSummary(api, QStringLiteral("u7"), offerFollow, action, nullptr, nullptr, page);
        // The host page has no layout, so the widget needs a size of its own.
        summary->resize(600, 160);
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(page, QStringLiteral("SummaryHost")));
        return summary;
    }

    std::shared_ptr<SocialApi> api;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<Pending<QVariant>> pushed;
};

// The record is taken whole or not at all: each count a JSON number, each flag a JSON boolean.
TEST_F(ProfileSocialSummaryTest, StatsCheck)
{
    // Each case is tried twice, once on the static check alone and once through a widget that
    // loads the same record.
    struct Case {
        const char *name;
        QJsonObject stats;
        bool accepted;
    };
    QJsonObject numericText = statsRecord(5);
    numericText.insert("postCount", "12");
    QJsonObject flagAsNumber = statsRecord(5);
    flagAsNumber.insert("canFollow", 1);
    QJsonObject missingFollowing = statsRecord(5);
    missingFollowing.remove("followingCount");
    QJsonObject nullFlag = statsRecord(5);
    nullFlag.insert("isFollowing", QJsonValue::Null);
    // A fraction is still a JSON number, so it passes the check and is shown as it came, "2.5".
    QJsonObject realCount = statsRecord(2.5);
    const Case cases[] = {
        {"whole record", statsRecord(5), true},
        {"a real count", realCount, true},
        {"count as numeric text", numericText, false},
        {"flag as 1", flagAsNumber, false},
        {"count missing", missingFollowing, false},
        {"flag null", nullFlag, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProfileSocialSummary::validStats(c.stats), c.accepted);
        backend->on("GET", "/social/users/*/stats", FakeReply::json(c.stats));
        ProfileSocialSummary *summary = open();
        // Either counts or an error ends the load, so an unexpected outcome fails the checks below
        // instead of running into the time limit.
        ASSERT_TRUE(waitUntil([&] { return summary->stats() || summary->error(); }));
        if (c.accepted) {
            EXPECT_EQ(summary->countText(0), "12");
            EXPECT_EQ(summary->countText(1), c.stats.value("followerCount").toVariant().toString());
            EXPECT_FALSE(summary->retryButton()->isVisibleTo(summary));
        } else {
            // One bad field is enough to leave all three counts as dashes; the valid ones are not
            // shown on their own.
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(summary->countText(k), "—");
            // The format failure's own line, as every screen shows it.
            EXPECT_EQ(*summary->error(), chatFailureDetails(FormatException(QStringLiteral("Invalid profile counts"))));
            EXPECT_TRUE(summary->retryButton()->isVisibleTo(summary));
            EXPECT_EQ(summary->retryButton()->text(), "Retry counts");
            EXPECT_FALSE(summary->followButton()->isVisibleTo(summary));
        }
        pushed.reset();
        // Closes this page before the next case opens its own.
        navigator->pop();
    }
}

// A rejected reload keeps the counts already shown, with the error line; "Retry counts" mends it.
TEST_F(ProfileSocialSummaryTest, RejectedReloadKeepsCountsAndRetryMends)
{
    // The handler copies whatever this pointer holds at each request, so assigning to it changes
    // the next answer without registering the path again.
    auto reply = std::make_shared<FakeReply>(FakeReply::json(statsRecord(5)));
    backend->on("GET", "/social/users/*/stats", [reply](const RecordedRequest &) { return *reply; });
    ProfileSocialSummary *summary = open();
    ASSERT_TRUE(waitUntil([&] { return summary->countText(1) == "5"; }));
    *reply = FakeReply::error(500, "server_error", "Server error");
    runSync(summary->refresh());
    ASSERT_TRUE(summary->error());
    // A failed reload does not clear the widget; the last good count stays next to the error.
    EXPECT_EQ(summary->countText(1), "5");
    EXPECT_TRUE(summary->retryButton()->isVisibleTo(summary));
    *reply = FakeReply::json(statsRecord(6));
    summary->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return summary->countText(1) == "6"; }));
    // A successful load clears the error as well as replacing the numbers.
    EXPECT_FALSE(summary->error());
    EXPECT_FALSE(summary->retryButton()->isVisibleTo(summary));
}

// Two loads answered in the opposite order: only the newer request's reply is shown.
TEST_F(ProfileSocialSummaryTest, NewestStatsRequestWins)
{
    // Counts the requests so that the reply can depend on their order; the handler shares it with
    // the test body.
    auto calls = std::make_shared<int>(0);
    backend->on("GET", "/social/users/*/stats", [calls](const RecordedRequest &) {
        ++*calls;
        // The opening load answers at once; the two reloads are held.
        if (*calls == 1)
            return FakeReply::json(statsRecord(1));
        // The second request, which is the older reload, will answer 20 and the third will answer
        // 30.
        return FakeReply::json(statsRecord(*calls == 2 ? 20 : 30)).held();
    });
    ProfileSocialSummary *summary = open();
    ASSERT_TRUE(waitUntil([&] { return summary->countText(1) == "1"; }));
    Pending<void> older(summary->refresh());
    // Waiting here fixes the positions: the older reload is held at index 0 and the newer one at
    // index 1.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    Pending<void> newer(summary->refresh());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));
    // Answers the newer request first; the older one stays held at index 0.
    backend->release(1);
    ASSERT_TRUE(newer.waitDone());
    EXPECT_EQ(summary->countText(1), "30");
    backend->release(0);
    // The overtaken load still has to finish, though its 20 is never shown.
    ASSERT_TRUE(older.waitDone());
    EXPECT_EQ(summary->countText(1), "30");
}

// The change is sent first; once accepted the count moves by one (never below zero) until the
// reload answers, and the server's numbers then replace it.
TEST_F(ProfileSocialSummaryTest, FollowAndUnfollow)
{
    // The label is the button's text before the click, and the shown text is the count between the
    // accepted change and the reload.
    struct Case {
        const char *name;
        bool following;
        int followers;
        QString shownAfterAccept;
        QString label;
    };
    // Following at 0 gives 0 + 1 = 1 and unfollowing at 8 gives 8 - 1 = 7. Unfollowing at 0 would
    // give -1 and is kept at 0.
    const Case cases[] = {
        {"follow at 0", false, 0, "1", "Follow"},
        {"unfollow at 0", true, 0, "0", "Following"},
        {"unfollow at 8", true, 8, "7", "Following"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the follow requests of earlier cases would still be counted, and the size
        // check below would fail from the second case on.
        backend->clearRequests();
        auto reloads = std::make_shared<int>(0);
        // The case is captured by value because the handler stays registered after this pass of
        // the loop has ended.
        backend->on("GET", "/social/users/*/stats", [c, reloads](const RecordedRequest &) {
            if ((*reloads)++ == 0)
                return FakeReply::json(statsRecord(c.followers, true, c.following));
            // The reload answers with the flag reversed and with 40, a number that no local step
            // of one could produce, so its arrival is unmistakable.
            return FakeReply::json(statsRecord(40, true, !c.following)).held();
        });
        backend->on("PUT", "/social/users/*/follow", FakeReply::json(QJsonObject{}).held());
        ProfileSocialSummary *summary = open();
        ASSERT_TRUE(waitUntil([&] { return summary->stats().has_value(); }));
        QPushButton *follow = summary->followButton();
        EXPECT_TRUE(follow->isVisibleTo(summary));
        EXPECT_EQ(follow->text(), c.label);
        follow->click();
        ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
        EXPECT_EQ(follow->text(), "Please wait…");
        // Blocks a second click while the change is on its way.
        EXPECT_FALSE(follow->isEnabled());
        EXPECT_EQ(summary->countText(1), QString::number(c.followers)); // nothing changes before the server accepts
        const QList<RecordedRequest> puts = backend->requestsTo("PUT", "/social/users/u7/follow");
        ASSERT_EQ(puts.size(), 1);
        // The request names the wanted state, the opposite of the present one, and not just a
        // toggle.
        EXPECT_EQ(puts[0].json().toObject(), QJsonObject({{"following", !c.following}}));
        backend->release(0);
        // The released change leaves the held list and the reload that follows enters it, so the
        // number held is 1 again. This matters for unfollowing at 0, where the text alone does not
        // change.
        ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1 && summary->countText(1) == c.shownAfterAccept; }));
        EXPECT_EQ(follow->text(), "Please wait…");
        // This releases the reload; until it answers, the widget stays busy.
        backend->release(0);
        ASSERT_TRUE(waitUntil([&] { return !summary->busy(); }));
        EXPECT_EQ(summary->countText(1), "40");
        EXPECT_EQ(follow->text(), c.following ? "Follow" : "Following");
        pushed.reset();
        navigator->pop();
    }
}

// A follow change drops a stats reply still on its way; a refused change leaves the counts and
// says why in a snack bar.
TEST_F(ProfileSocialSummaryTest, FollowDropsPendingStatsAndFailureKeepsCounts)
{
    auto calls = std::make_shared<int>(0);
    backend->on("GET", "/social/users/*/stats", [calls](const RecordedRequest &) {
        ++*calls;
        if (*calls == 1)
            return FakeReply::json(statsRecord(4));
        // The 99 would stand out at once if the outdated reply were ever shown.
        return FakeReply::json(statsRecord(99)).held();
    });
    backend->on("PUT", "/social/users/*/follow", FakeReply::error(403, "forbidden", "You cannot follow this account"));
    ProfileSocialSummary *summary = open();
    ASSERT_TRUE(waitUntil([&] { return summary->countText(1) == "4"; }));
    // The reload has to be on its way before the change starts, since dropping it is what is
    // tested.
    Pending<void> stale(summary->refresh());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    runSync(summary->toggle());
    EXPECT_FALSE(summary->busy());
    EXPECT_EQ(summary->countText(1), "4");
    EXPECT_EQ(summary->followButton()->text(), "Follow");
    ASSERT_TRUE(waitUntil([&] { return navigator->snackBars()->isShowing(); }));
    EXPECT_TRUE(navigator->snackBars()->currentText().contains("You cannot follow this account"))
        << navigator->snackBars()->currentText().toStdString();
    backend->release(0);
    ASSERT_TRUE(stale.waitDone());
    // The outdated reply is ignored even though the change was refused: starting the change is
    // enough to overtake it.
    EXPECT_EQ(summary->countText(1), "4");
}

// The action row: the follow button only when offered and allowed; an action button alone shows it too.
TEST_F(ProfileSocialSummaryTest, ActionRow)
{
    // Separates the two conditions for the button, the caller's offer and the server's permission,
    // from the presence of an extra action button.
    struct Case {
        const char *name;
        bool offer;
        bool canFollow;
        bool withAction;
        bool followShown;
    };
    const Case cases[] = {
        {"offered and allowed", true, true, false, true},
        {"offered, not allowed", true, false, false, false},
        {"not offered", false, true, false, false},
        {"not allowed, with action", true, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend->on("GET", "/social/users/*/stats", FakeReply::json(statsRecord(3, c.canFollow)));
        auto *action = c.withAction ? new QPushButton(QStringLiteral("Message")) : nullptr;
        ProfileSocialSummary *summary = open(c.offer, action);
        ASSERT_TRUE(waitUntil([&] { return summary->stats().has_value(); }));
        EXPECT_EQ(summary->followButton()->isVisibleTo(summary), c.followShown);
        // The button's parent is the row itself, which stays visible for an action button even
        // when following is not possible.
        EXPECT_EQ(summary->followButton()->parentWidget()->isVisibleTo(summary), c.followShown || c.withAction);
        // A toggle where the server does not allow it sends nothing.
        runSync(summary->toggle());
        // Only the server's permission counts here. In the "not offered" case the button is
        // hidden, yet calling toggle() directly still sends one request.
        EXPECT_EQ(backend->count("PUT", "/social/users/u7/follow"), c.canFollow ? 1 : 0);
        // Each case starts again from zero, so the expected count is never more than 1.
        backend->clearRequests();
        pushed.reset();
        navigator->pop();
    }
}

// Another user drops the counts at once and loads that user's; the same user and client load nothing.
TEST_F(ProfileSocialSummaryTest, AnotherUserReloads)
{
    backend->on("GET", "/social/users/u7/stats", FakeReply::json(statsRecord(5)));
    // Held so that the time between the switch and the new user's answer can be looked at.
    backend->on("GET", "/social/users/u8/stats", FakeReply::json(statsRecord(8)).held());
    ProfileSocialSummary *summary = open();
    ASSERT_TRUE(waitUntil([&] { return summary->countText(1) == "5"; }));
    // Neither the user nor the client differs from the current ones, so the count of requests
    // stays at the one from opening.
    summary->setUser(api, QStringLiteral("u7"));
    QCoreApplication::processEvents();
    EXPECT_EQ(backend->count("GET", "/social/users/u7/stats"), 1);
    summary->setUser(api, QStringLiteral("u8"));
    // Checked before any events are processed: the old user's number has to go within the call
    // itself, or it would show under the new user for a while.
    EXPECT_EQ(summary->countText(1), "—");
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    backend->release(0);
    ASSERT_TRUE(waitUntil([&] { return summary->countText(1) == "8"; }));
    EXPECT_EQ(summary->userId(), "u8");
}

// In a narrow column the labels keep to one line and end with an ellipsis.
TEST_F(ProfileSocialSummaryTest, NarrowLabelsAreCutWithAnEllipsis)
{
    backend->on("GET", "/social/users/*/stats", FakeReply::json(statsRecord(1280, true, true)));
    ProfileSocialSummary *summary = open();
    ASSERT_TRUE(waitUntil([&] { return summary->stats().has_value(); }));
    auto *followers = summary->findChild<ElidedLabel *>("summaryLabel1");
    ASSERT_NE(followers, nullptr);
    // At the starting width of 600 the label fits, so the cut found below comes from the resize
    // alone.
    EXPECT_FALSE(followers->isElided());
    summary->resize(120, 160);
    // The new width reaches the label through the layout, which needs its pending events handled
    // first.
    QCoreApplication::processEvents();
    EXPECT_TRUE(followers->isElided());
    EXPECT_EQ(followers->displayedLines().size(), 1);
    // The character is the single ellipsis sign, not three dots. value(0) gives an empty string if
    // there are no lines, so the check fails cleanly.
    EXPECT_TRUE(followers->displayedLines().value(0).endsWith(QChar(0x2026))) << followers->displayedLines().value(0).toStdString();
}

// Saves one picture for each theme, showing a followed user with a four-digit count.
TEST_F(ProfileSocialSummaryTest, Screenshots)
{
    backend->on("GET", "/social/users/*/stats", FakeReply::json(statsRecord(1280, true, true)));
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        ProfileSocialSummary *summary = open();
        ASSERT_TRUE(waitUntil([&] { return summary->stats().has_value(); }));
        // Only the widget is saved, at the same size that open() gives it.
        saveScreenshot(summary, QStringLiteral("profile_social_summary_%1").arg(QLatin1String(theme)), QSize(600, 160));
        pushed.reset();
        navigator->pop();
    }
}

} // namespace
} // namespace nestova::test
