/*
 * Checks the social side of the sample backend through the real client: followers, the explorer, a
 * user's own posts and the insights. The fixture starts a new backend for each test, signs in as
 * one student and keeps her id for comparison. Most checks read a list page by page, feeding the
 * returned cursor into the next request, and compare the collected entries with the counts that
 * the backend reports elsewhere. Because the backend is rebuilt each time, unfollowing or deleting
 * in one test does not change the numbers another test expects.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/http_client.h"
#include "app/services/communication/social_api.h"
#include "tests/support/app_test.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

namespace nestova::test {
namespace {

// Follow counts and connection lists of the sample backend, through the client's own social client.
class SamplePeopleTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        sample::SampleBackendOptions options;
        // Copies the clock handle, so the backend follows the test clock without keeping a pointer
        // to the fixture.
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<sample::SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        // The client is built after the settings are overridden but before the sign-in.
        // signInToSample is not handed this client, so the session has to reach it through shared
        // state.
        social = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());
        const QJsonObject answer = signInToSample(http, *server, [](const sample::SampleAccount &a) { return a.username == "tendai"; });
        // This holds the account's id, not its username; it would be an empty string if the answer
        // had no user.
        tendai = answer.value("user").toObject().value("id").toString();
    }
    void TearDown() override
    {
        // The live services are reset and the client released before the server they talk to is
        // destroyed.
        LiveTest::resetLiveServices();
        social.reset();
        server.reset();
        AppTest::TearDown();
    }
    // Every page of a connection list, following the cursor.
    QList<QJsonObject> allPages(const QString &userId, const QString &kind)
    {
        QList<QJsonObject> pages;
        std::optional<QString> cursor;
        // The first request has no cursor. A string in "nextCursor" asks for another page, while
        // null or a missing value ends the loop. The limit of 200 pages stops a cursor that never
        // runs out.
        do {
            pages.append(runSync(social->userConnections(userId, kind, cursor)));
            const QJsonValue next = pages.last().value("nextCursor");
            cursor = next.isString() ? std::optional<QString>(next.toString()) : std::nullopt;
        } while (cursor && pages.size() < 200);
        return pages;
    }

    HttpClient http;
    std::unique_ptr<sample::SampleBackend> server;
    std::shared_ptr<SocialApi> social;
    QString tendai;
};

// Rudo's thousands of followers come over many cursor pages, each account once, as many as her
// follower count; following her adds one to the count and to the list.
TEST_F(SamplePeopleTest, FollowersPageByCursorAndMatchTheCount)
{
    // The id is looked up in the signed-in user's "following" list, which also shows that she
    // follows this account before the test changes anything.
    QString rudo;
    for (const QJsonObject &page : allPages(tendai, "following"))
        for (const QJsonValue &user : page.value("users").toArray())
            if (user.toObject().value("username") == "rudo.c")
                rudo = user.toObject().value("id").toString();
    ASSERT_FALSE(rudo.isEmpty());
    // Reads the whole list anew on each call, so it reflects follows and unfollows made in
    // between. Duplicates are kept on purpose for the check below.
    const auto followers = [&] {
        QStringList ids;
        for (const QJsonObject &page : allPages(rudo, "followers"))
            for (const QJsonValue &user : page.value("users").toArray())
                ids << user.toObject().value("id").toString();
        return ids;
    };
    const QList<QJsonObject> pages = allPages(rudo, "followers");
    EXPECT_GT(pages.size(), 50);
    // A null cursor on the last page shows that the list really ended and was not cut off by the
    // page limit in allPages.
    EXPECT_TRUE(pages.last().value("nextCursor").isNull());
    QStringList ids = followers();
    // A set drops repeats, so equal sizes mean no account came twice: ids a, b, b would give 2
    // against 3.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    QJsonObject stats = runSync(social->userStats(rudo));
    EXPECT_EQ(stats.value("followerCount").toInteger(), ids.size());
    EXPECT_TRUE(stats.value("isFollowing").toBool());
    EXPECT_TRUE(stats.value("canFollow").toBool());

    // Passing false unfollows. The list and the count are then both read again, so they must drop
    // together.
    runSync(social->followUser(rudo, false));
    ids = followers();
    EXPECT_FALSE(ids.contains(tendai));
    EXPECT_EQ(runSync(social->userStats(rudo)).value("followerCount").toInteger(), ids.size());
    EXPECT_FALSE(runSync(social->userStats(rudo)).value("isFollowing").toBool());
    runSync(social->followUser(rudo, true));
    EXPECT_TRUE(followers().contains(tendai));
}

// The explorer: the same seed gives the same order page after page and another seed another
// order; a query keeps the reels of the accounts whose username or name matches.
TEST_F(SamplePeopleTest, ExplorePagesBySeedAndMatchingAccounts)
{
    // Returns the post ids in the order received together with the raw "nextCursor" value, so the
    // caller can check its type before using it.
    const auto pageIds = [&](const QString &query, const QString &seed, std::optional<QString> before = std::nullopt) {
        const QJsonObject page = runSync(social->explorePosts(before, query, seed));
        QStringList ids;
        for (const QJsonValue &post : page.value("posts").toArray())
            ids << post.toObject().value("id").toString();
        return std::pair{ids, page.value("nextCursor")};
    };
    const auto [first, cursor] = pageIds("", "seed-a");
    ASSERT_EQ(first.size(), 18);
    ASSERT_TRUE(cursor.isString());
    // Lists are compared with their order, so the same posts in another sequence would fail here.
    EXPECT_EQ(pageIds("", "seed-a").first, first);
    EXPECT_NE(pageIds("", "seed-b").first, first);
    // The cursor is sent with the seed it came from; the second page must then share no post with
    // the first.
    const QStringList second = pageIds("", "seed-a", cursor.toString()).first;
    ASSERT_FALSE(second.isEmpty());
    for (const QString &id : second)
        EXPECT_FALSE(first.contains(id)) << id.toStdString();

    const QJsonObject page = runSync(social->explorePosts(std::nullopt, "rudo", QStringLiteral("seed-a")));
    ASSERT_FALSE(page.value("posts").toArray().isEmpty());
    // A set is enough here, since one account may own several of the posts found.
    QSet<QString> owners;
    for (const QJsonValue &post : page.value("posts").toArray())
        owners << post.toObject().value("username").toString();
    EXPECT_EQ(owners, QSet<QString>({"rudo.c"}));
    QStringList found;
    // A list, unlike the set above, would also show an account that was returned twice.
    for (const QJsonObject &user : runSync(social->search("campusm")))
        found << user.value("username").toString();
    EXPECT_EQ(found, QStringList({"campusmart"}));
}

// The own Profile tab's lists: the signed-in user's posts, each marked as her own, three to a page;
// the posts she reshared; a deletion only of her own posts.
TEST_F(SamplePeopleTest, OwnPostsResharesAndDelete)
{
    QList<QJsonObject> mine;
    std::optional<QString> cursor;
    // Five posts at no more than three a page need at least two requests, for example 3 and then
    // 2. The bound of 50 ends the loop if the cursor never does.
    do {
        const QJsonObject page = runSync(social->posts(cursor, true));
        EXPECT_LE(page.value("posts").toArray().size(), 3);
        for (const QJsonValue &post : page.value("posts").toArray())
            mine << post.toObject();
        const QJsonValue next = page.value("nextCursor");
        cursor = next.isString() ? std::optional<QString>(next.toString()) : std::nullopt;
    } while (cursor && mine.size() < 50);
    // ASSERT stops the test here, because mine.last() below needs a list that is not empty.
    ASSERT_EQ(mine.size(), 5);
    for (const QJsonObject &post : mine) {
        // Comparing with QJsonValue(true) demands a real boolean, so a missing field fails too.
        EXPECT_EQ(post.value("isOwn"), QJsonValue(true));
        EXPECT_EQ(post.value("userId").toString(), tendai);
    }
    const QJsonArray reshared = runSync(social->reshares(std::nullopt)).value("posts").toArray();
    ASSERT_EQ(reshared.size(), 3);
    const QString other = reshared.first().toObject().value("id").toString();
    EXPECT_EQ(reshared.first().toObject().value("isOwn"), QJsonValue(false));
    // The refusal arrives as an exception out of runSync; the post belongs to someone else, as the
    // line above confirms.
    EXPECT_THROW(runSync(social->deletePost(other)), AccommodationException);
    const QString own = mine.last().value("id").toString();
    runSync(social->deletePost(own));
    for (const QJsonValue &post : runSync(social->posts(std::nullopt, true)).value("posts").toArray())
        EXPECT_NE(post.toObject().value("id").toString(), own);
    // The list check reads a single page of at most three posts, so fetching the deleted post by
    // id covers the pages after it.
    EXPECT_THROW(runSync(social->post(own)), AccommodationException);
}

// The private insights: 7, 30 or 90 days, a timeline entry for each day of the period from its
// first day, the student's posts ranked by views; another period is refused.
TEST_F(SamplePeopleTest, InsightsForThreePeriods)
{
    for (const int days : {7, 30, 90}) {
        const QJsonObject reply = runSync(social->api().request("GET", "/social/insights",
                                                                 RequestOptions().withQuery(QueryParams{{"days", QString::number(days)}})));
        EXPECT_EQ(reply.value("period").toObject().value("days").toInt(), days);
        const QJsonArray timeline = reply.value("timeline").toArray();
        // One entry per day, so a period of 7 days gives 7 entries. ASSERT guards the first() call
        // that follows.
        ASSERT_EQ(timeline.size(), days);
        EXPECT_EQ(timeline.first().toObject().value("day"), reply.value("period").toObject().value("from"));
        const QJsonArray content = reply.value("content").toArray();
        ASSERT_EQ(content.size(), 5);
        // Compares each post with the one before it; equal view counts are allowed.
        for (int i = 1; i < content.size(); ++i)
            EXPECT_GE(content[i - 1].toObject().value("views").toDouble(), content[i].toObject().value("views").toDouble());
        EXPECT_EQ(reply.value("totals").toObject().value("published").toInt(), 5);
    }
    EXPECT_THROW(runSync(social->api().request("GET", "/social/insights", RequestOptions().withQuery(QueryParams{{"days", "14"}}))),
                 AccommodationException);
}

} // namespace
} // namespace nestova::test
