/*
 * Checks the post feed of the sample backend: what the feed contains, how the people who liked a
 * post are paged, and who may change sharing permissions. The tests pick posts by their properties
 * instead of fixed ids, by searching the feed as the signed-in student sees it. They then send raw
 * requests about those posts and compare the replies or status codes.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/api_exception.h"
#include "app/services/communication/social_api.h"
#include "tests/support/app_test.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// Owns a backend for each test and one API client that is shared with the short-lived social
// clients made in feed(). SetUp signs in, so a test can send requests at once.
class SamplePostsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        sample::SampleBackendOptions options;
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<sample::SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        // The server must be running by now, as its address is what sends the client's requests to
        // it.
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        api = std::make_shared<AccommodationApi>();
        session = signInToSample(http, *server, [](const sample::SampleAccount &a) { return a.username == "tendai"; });
        ASSERT_FALSE(session.isEmpty());
    }
    void TearDown() override
    {
        // Services and the client are dropped before the server they use, and the base class comes
        // last.
        LiveTest::resetLiveServices();
        api.reset();
        server.reset();
        AppTest::TearDown();
    }
    // Collects the posts of up to 20 pages, starting without a cursor and stopping early when
    // "nextCursor" is not a string.
    QList<QJsonObject> feed()
    {
        SocialApi social(api);
        QList<QJsonObject> found;
        std::optional<QString> before;
        for (int page = 0; page < 20; ++page) {
            const QJsonObject reply = runSync(social.posts(before));
            for (const QJsonValue &post : reply["posts"].toArray())
                found << post.toObject();
            if (!reply["nextCursor"].isString())
                break;
            before = reply["nextCursor"].toString();
        }
        return found;
    }
    // Reads the feed from the backend on each call, so it sees changes made since the last one. It
    // returns the first match, or an empty object that callers test with isEmpty().
    QJsonObject find(const std::function<bool(const QJsonObject &)> &match)
    {
        for (const QJsonObject &post : feed())
            if (match(post))
                return post;
        return {};
    }
    // The status of a request (200 when it succeeded).
    int status(const QString &method, const QString &path, RequestOptions options = {})
    {
        // A refusal that carries no status gives 0, which cannot be mistaken for a real HTTP
        // status.
        try {
            runSync(api->request(method, path, options));
            return 200;
        } catch (const AccommodationException &failure) {
            return failure.statusCode().value_or(0);
        }
    }

    HttpClient http;
    std::unique_ptr<sample::SampleBackend> server;
    std::shared_ptr<AccommodationApi> api;
    QJsonObject session;
};

TEST_F(SamplePostsTest, TheFeedHoldsSeveralPhotosASoundtrackAndSharingOff)
{
    const QList<QJsonObject> posts = feed();
    const auto any = [&](const std::function<bool(const QJsonObject &)> &match) {
        return std::any_of(posts.begin(), posts.end(), match);
    };
    EXPECT_TRUE(any([](const QJsonObject &p) { return p["imageUrls"].toArray().size() >= 3; }));
    EXPECT_TRUE(any([](const QJsonObject &p) { return p["music"].isObject(); }));
    // A missing field is undefined and does not equal false, so both switches must be present and
    // off.
    EXPECT_TRUE(any([](const QJsonObject &p) { return p["allowShare"] == false && p["allowReshare"] == false; }));
    EXPECT_TRUE(any([](const QJsonObject &p) { return p["isOwn"].toBool(); }));
}

TEST_F(SamplePostsTest, LikersArePagedByOffset)
{
    // The post needs at least one like, otherwise the comparison of counts below would hold for an
    // empty list.
    const QJsonObject own = find([](const QJsonObject &p) { return p["isOwn"].toBool() && p["likeCount"].toInt() > 0; });
    ASSERT_FALSE(own.isEmpty());
    const QString path = "/social/posts/" + own["id"].toString() + "/likes";
    const QJsonObject first = runSync(api->request("GET", path, RequestOptions().withQuery({{"offset", "0"}})));
    // All likes fit in the first page, so its size equals the post's like count and "hasMore" is
    // false.
    EXPECT_EQ(first["items"].toArray().size(), own["likeCount"].toInt());
    EXPECT_EQ(first["hasMore"], QJsonValue(false));
    for (const QJsonValue &liker : first["items"].toArray())
        EXPECT_TRUE(liker["username"].isString());
    // An offset beyond the last like is no error; it answers with an empty list, whereas text that
    // is not a number gives 400.
    const QJsonObject past = runSync(api->request("GET", path, RequestOptions().withQuery({{"offset", "20"}})));
    EXPECT_TRUE(past["items"].toArray().isEmpty());
    EXPECT_EQ(status("GET", path, RequestOptions().withQuery({{"offset", "x"}})), 400);
}

TEST_F(SamplePostsTest, OnlyTheAuthorChangesSharingPermissions)
{
    const QJsonObject own = find([](const QJsonObject &p) { return p["isOwn"].toBool(); });
    const QJsonObject other = find([](const QJsonObject &p) { return !p["isOwn"].toBool(); });
    ASSERT_FALSE(own.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    // The two values differ, so a mix-up between the fields would show when the post is read back.
    const QJsonObject off{{"allowShare", false}, {"allowReshare", true}};
    // The body is valid, so the 403 is about the author; the next request is for her own post with
    // text in place of a boolean and gets 400.
    EXPECT_EQ(status("PATCH", "/social/posts/" + other["id"].toString() + "/sharing", RequestOptions().withBody(off)), 403);
    EXPECT_EQ(status("PATCH", "/social/posts/" + own["id"].toString() + "/sharing",
                     RequestOptions().withBody(QJsonObject{{"allowShare", "no"}})),
              400);
    EXPECT_EQ(status("PATCH", "/social/posts/" + own["id"].toString() + "/sharing", RequestOptions().withBody(off)), 200);
    // The post is found again by id in a fresh feed, which shows that the change was stored and
    // not just accepted.
    const QJsonObject after = find([&](const QJsonObject &p) { return p["id"] == own["id"]; });
    EXPECT_EQ(after["allowShare"], QJsonValue(false));
    EXPECT_EQ(after["allowReshare"], QJsonValue(true));
}

} // namespace
