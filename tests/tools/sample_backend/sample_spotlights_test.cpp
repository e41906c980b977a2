/*
 * Drives the real SocialApi over HTTP against a sample backend started by the fixture, and checks
 * how spotlights are stored, changed and refused. The server must exist before the settings can
 * point at it, and the settings must be in place before the client is built and signs in. Tasks
 * run through runSync, or through statusOf where a refusal's status matters. The signed-in user's
 * id is kept in me and changes with signInAs, so the list calls follow the current user.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/communication/social_api.h"
#include "tests/support/app_test.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

using namespace nestova;
using namespace nestova::test;

namespace {

using namespace std::chrono_literals;

class SampleSpotlightsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        sample::SampleBackendOptions options;
        // The lambda copies the clock handle instead of capturing the fixture, and the server
        // tells time by the test's clock.
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<sample::SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        social = std::make_shared<SocialApi>();
        signInAs("tendai");
    }
    void TearDown() override
    {
        // Client-side objects go first, while the server they talk to still exists.
        LiveTest::resetLiveServices();
        social.reset();
        server.reset();
        AppTest::TearDown();
    }
    void signInAs(const QString &username)
    {
        // ASSERT_FALSE can only return from a void function, which is why the id goes into me
        // instead of being returned.
        ASSERT_FALSE(signInToSample(http, *server, [username](const sample::SampleAccount &a) { return a.username == username; })
                         .isEmpty());
        me = runSync(social->sharedApi()->currentUser())["id"].toString();
    }
    // Turns the outcome of a task into one number: 200 stands for finishing without an exception,
    // not for a status that was read, and 0 for a failure that carries no status. Other exception
    // types pass through to the test.
    int statusOf(QCoro::Task<> task)
    {
        try {
            runSync(std::move(task));
            return 200;
        } catch (const AccommodationException &e) {
            return e.statusCode().value_or(0);
        }
    }
    // A post whose picture is a real 64 by 48 JPEG in a single colour; music is JSON null unless
    // given.
    static SpotlightPostBody photo(const QString &id, QColor colour, QJsonValue music = QJsonValue::Null)
    {
        return SpotlightPostBody{id, QString(), music, encodedImage(colour, QSize(64, 48), "JPEG")};
    }

    HttpClient http;
    std::unique_ptr<sample::SampleBackend> server;
    std::shared_ptr<SocialApi> social;
    QString me;
};

TEST_F(SampleSpotlightsTest, CreateShowEditLikeAndDeleteWithOwnerChecks)
{
    // The seeded spotlight: a photo slide with a soundtrack comes first.
    const QList<QJsonObject> seeded = runSync(social->spotlights(me));
    ASSERT_EQ(seeded.size(), 1);
    EXPECT_TRUE(seeded[0]["coverUrl"].isString());
    const QJsonObject first = runSync(social->spotlight(seeded[0]["id"].toString()));
    EXPECT_TRUE(first["posts"].toArray()[0].toObject()["music"].isObject());

    // A new spotlight of two photos with music, sent twice with the same client id.
    const QJsonObject selection{{"trackId", "track-campus-morning"}, {"startSeconds", 3}, {"durationSeconds", 15}, {"volume", 0.7}};
    const QList<SpotlightPostBody> posts{photo("p1", Qt::red, selection), photo("p2", Qt::blue)};
    // The empty last argument makes this a create; the edits below pass the spotlight's id there
    // and leave the client id empty.
    runSync(social->saveSpotlightPosts("Trip", posts, QStringLiteral("client-1"), QStringLiteral("p1"), std::nullopt));
    runSync(social->saveSpotlightPosts("Trip", posts, QStringLiteral("client-1"), QStringLiteral("p1"), std::nullopt));
    const QList<QJsonObject> mine = runSync(social->spotlights(me));
    // One seeded plus one new gives 2; a third entry would mean that the repeated client id had
    // created a copy.
    ASSERT_EQ(mine.size(), 2);
    const QString id = mine[1]["id"].toString();
    QJsonObject record = runSync(social->spotlight(id));
    const QJsonArray slides = record["posts"].toArray();
    ASSERT_EQ(slides.size(), 2);
    EXPECT_EQ(slides[0].toObject()["music"].toObject()["track"].toObject()["id"], "track-campus-morning");
    EXPECT_FALSE(slides[1].toObject().contains("data"));
    EXPECT_EQ(mine[1]["coverUrl"], slides[0].toObject()["url"]);
    QNetworkRequest request{QUrl(slides[1].toObject()["url"].toString())};
    const HttpReply picture = runSync(http.exchange(request, "GET", {}, 10s, HttpClient::TimeoutScope::WholeExchange,
                                                    [](int) { return true; }));
    EXPECT_EQ(picture.status, 200);
    EXPECT_FALSE(QImage::fromData(picture.body).isNull());

    // Editing: p2 moves up and becomes the cover, p1 goes; saved posts keep their photos.
    runSync(social->saveSpotlightPosts("Trip", {SpotlightPostBody{"p2", "", QJsonValue::Null, std::nullopt}}, std::nullopt,
                                  QStringLiteral("p2"), id));
    record = runSync(social->spotlight(id));
    ASSERT_EQ(record["posts"].toArray().size(), 1);
    // The edit sent p2 with std::nullopt in place of photo bytes, so the same url as before shows
    // that the stored picture was kept.
    EXPECT_EQ(record["posts"].toArray()[0].toObject()["url"], slides[1].toObject()["url"]);
    // A post the spotlight never had cannot be named without its photo.
    EXPECT_EQ(statusOf(social->saveSpotlightPosts("Trip", {SpotlightPostBody{"ghost", "", QJsonValue::Null, std::nullopt}},
                                             std::nullopt, std::nullopt, id)),
              422);

    // Likes count the user once and come back with the record.
    const auto like = [this, &id](bool liked) {
        // The request goes out as whichever user is signed in when the lambda is called, not when
        // it was made.
        runSync(social->sharedApi()->request("PUT", "/social/spotlights/" + id + "/like",
                                             RequestOptions().withBody(QJsonObject{{"liked", liked}})));
        return runSync(social->spotlight(id));
    };
    EXPECT_EQ(like(true)["likeCount"], 1);
    EXPECT_EQ(like(true)["liked"], true);
    // Had the second like counted, the total would have gone 1, 2 and then 1 here, not 0.
    EXPECT_EQ(like(false)["likeCount"], 0);

    // Another user may like it but neither change nor delete it.
    signInAs("rudo.c");
    EXPECT_EQ(like(true)["likeCount"], 1);
    // p2 is a post this spotlight has, so the 403 is about who is asking and not about the body.
    EXPECT_EQ(statusOf(social->saveSpotlightPosts("Mine now", {SpotlightPostBody{"p2", "", QJsonValue::Null, std::nullopt}},
                                             std::nullopt, std::nullopt, id)),
              403);
    EXPECT_EQ(statusOf(social->deleteSpotlight(id)), 403);

    signInAs("tendai");
    EXPECT_EQ(statusOf(social->deleteSpotlight(id)), 200);
    // Signing in again also set me back to the owner, so this is the owner's list: 2 less the
    // deleted one.
    EXPECT_EQ(runSync(social->spotlights(me)).size(), 1);
}

TEST_F(SampleSpotlightsTest, SaveBodiesAreChecked)
{
    EXPECT_EQ(statusOf(social->saveSpotlightPosts("   ", {photo("p1", Qt::red)}, QStringLiteral("c1"), QStringLiteral("p1"), std::nullopt)), 400);
    EXPECT_EQ(statusOf(social->saveSpotlightPosts("Trip", QList<SpotlightPostBody>{}, QStringLiteral("c2"), std::nullopt, std::nullopt)), 400);
    EXPECT_EQ(statusOf(social->saveSpotlightPosts("Trip", {SpotlightPostBody{"p1", "", QJsonValue::Null, QByteArray("not a photo")}},
                                             QStringLiteral("c3"), QStringLiteral("p1"), std::nullopt)),
              422);
    // The cover id p9 names no post in the request, which holds only p1.
    EXPECT_EQ(statusOf(social->saveSpotlightPosts("Trip", {photo("p1", Qt::red)}, QStringLiteral("c4"), QStringLiteral("p9"), std::nullopt)),
              422);
    // Still the seeded one alone: none of the four refusals left a record behind. Each call had
    // its own client id, so none could be taken for a repeat of another.
    EXPECT_EQ(runSync(social->spotlights(me)).size(), 1);
}

} // namespace
