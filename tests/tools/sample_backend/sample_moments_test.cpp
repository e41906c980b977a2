/*
 * Checks the sample server's short-lived posts: listing and paging, views, hearts, posting, expiry
 * and deletion. Requests go partly as raw calls through the fixture's AccommodationApi and partly
 * through the static MomentsApi functions, and both reach the same server as the user last signed
 * in. Many checks switch users with signInAs, because view counts, viewers, likes and deletion
 * depend on who asks. Tests find the seeded posts by the start of their text and then work with
 * the id.
 */
#include <gtest/gtest.h>

#include <QJsonArray>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/moments_api.h"
#include "app/utils/campus_links.h"
#include "tests/support/app_test.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

using namespace nestova;
using namespace nestova::test;

namespace {

using namespace std::chrono_literals;

// Holds one sample server per test, with tendai signed in at the start. The helpers wrap the raw
// requests and let a refusal through as an exception.
class SampleMomentsTest : public AppTest {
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
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        api = std::make_shared<AccommodationApi>();
        signInAs("tendai");
    }
    void TearDown() override
    {
        LiveTest::resetLiveServices();
        api.reset();
        server.reset();
        AppTest::TearDown();
    }
    // Switches the user for all later requests, those of MomentsApi included. It returns void
    // because ASSERT_FALSE needs that.
    void signInAs(const QString &username)
    {
        ASSERT_FALSE(signInToSample(http, *server, [username](const sample::SampleAccount &a) { return a.username == username; })
                         .isEmpty());
    }
    // Without a cursor this asks for the newest page; with one it continues from the nextCursor of
    // an earlier page.
    QJsonObject page(std::optional<qint64> before = std::nullopt)
    {
        QueryParams query;
        if (before)
            query.append({QStringLiteral("before"), QString::number(*before)});
        return runSync(api->request(QStringLiteral("GET"), QStringLiteral("/social/moments"), RequestOptions().withQuery(query)));
    }
    // Returns the first page only, so at most 20 moments. Older ones cannot be found through this
    // helper or through byText().
    QList<QJsonObject> moments()
    {
        QList<QJsonObject> out;
        for (const QJsonValue &m : page()["moments"].toArray())
            out << m.toObject();
        return out;
    }
    // Gives the newest moment on the first page whose text starts this way. "Note 2" would find
    // "Note 24" before "Note 2", so the text has to be distinctive.
    QJsonObject byText(const QString &start)
    {
        for (const QJsonObject &m : moments())
            if (m["text"].toString().startsWith(start))
                return m;
        ADD_FAILURE() << "no moment starts with " << start.toStdString();
        // An empty object keeps the test running after the recorded failure; an id read from it is
        // 0.
        return {};
    }
    QJsonObject post(const QJsonObject &body)
    {
        return runSync(api->request(QStringLiteral("POST"), QStringLiteral("/social/moments"), RequestOptions().withBody(body)));
    }

    HttpClient http;
    std::unique_ptr<sample::SampleBackend> server;
    std::shared_ptr<AccommodationApi> api;
};

TEST_F(SampleMomentsTest, TheSampleMomentsCoverPhotosTextAnInviteAPlaceAndTheUsersOwn)
{
    const QList<QJsonObject> list = moments();
    ASSERT_EQ(list.size(), 5);
    // Newest first, with the server's keys.
    QList<qint64> ids;
    for (const QJsonObject &m : list)
        ids << m["id"].toInteger();
    // Walking backwards must give ascending ids, which means the list itself runs from the highest
    // id to the lowest.
    EXPECT_TRUE(std::is_sorted(ids.rbegin(), ids.rend()));

    const QJsonObject photo = byText("Sunset from the library steps");
    EXPECT_EQ(photo["username"], QJsonValue("rudo.c"));
    EXPECT_EQ(photo["image_count"], QJsonValue(2));
    EXPECT_EQ(photo["is_viewed"], QJsonValue(false));
    EXPECT_EQ(photo["subject_title"], QJsonValue("Main library"));
    EXPECT_TRUE(photo["music"].toObject()["track"].isObject());
    EXPECT_FALSE(photo.contains("views_count")); // for the poster only
    EXPECT_FALSE(MomentsApi::isQueuedMoment(photo));

    EXPECT_EQ(byText("Who else is going")["image_count"], QJsonValue(0));
    EXPECT_TRUE(campusMessageLinks().match(byText("Follow this channel on Nestova.")["text"].toString()).hasMatch());
    EXPECT_TRUE(listingLinks().match(byText("Viewing on Saturday!")["text"].toString()).hasMatch());
    const QJsonObject own = byText("Study group at the quad");
    EXPECT_EQ(own["views_count"], QJsonValue(340)); // seen by a few hundred of Rudo's crowd

    // The images of a moment come through the moments API, and each can be fetched.
    const QList<QJsonObject> images = runSync(MomentsApi::getForumMomentImages(photo["id"].toInteger()));
    ASSERT_EQ(images.size(), 2);
    EXPECT_NE(images[0]["id"], images[1]["id"]);
    // Fetches the picture from the URL in the reply, so the address the server hands out is tested
    // and not just its presence.
    QNetworkRequest request{QUrl(images[1]["image_url"].toString())};
    const HttpReply picture = runSync(http.exchange(request, "GET", {}, 10s, HttpClient::TimeoutScope::WholeExchange,
                                                    [](int) { return true; }));
    EXPECT_EQ(picture.status, 200);
    // A status of 200 alone could come with any body; decoding shows that the bytes are an image.
    EXPECT_FALSE(QImage::fromData(picture.body).isNull());

    // One moment by its id, and the channel its invite names.
    const QJsonObject one = runSync(api->request(QStringLiteral("GET"), QStringLiteral("/social/moments/") +
                                                                             QString::number(photo["id"].toInteger())));
    EXPECT_EQ(one["moment"].toObject()["text"], photo["text"]);
    // The channel id is cut out of the invite text by the link pattern and used in the next
    // request, so text and channel have to agree.
    const QString channelId =
        campusMessageLinks().match(byText("Follow this channel")["text"].toString()).captured(kChannelIdGroup);
    const QJsonObject channel = runSync(api->request(QStringLiteral("GET"), QStringLiteral("/social/channels/") + channelId));
    EXPECT_EQ(channel["channel"].toObject()["name"], QJsonValue("Campus News"));
}

TEST_F(SampleMomentsTest, ViewsCountForOthersMomentsAndThePosterSeesHowMany)
{
    const qint64 rudos = byText("Sunset from the library steps")["id"].toInteger();
    const qint64 own = byText("Study group at the quad")["id"].toInteger();
    runSync(MomentsApi::recordForumMomentView(rudos));
    runSync(MomentsApi::recordForumMomentView(rudos)); // twice is one viewer
    // Viewing one's own moment is accepted without an error but must leave the count of 340
    // unchanged.
    runSync(MomentsApi::recordForumMomentView(own));
    EXPECT_EQ(byText("Sunset from the library steps")["is_viewed"], QJsonValue(true));
    EXPECT_EQ(byText("Study group at the quad")["views_count"], QJsonValue(340)); // the poster's own look is no view

    signInAs("rudo.c");
    // tendai's two views count as 1, and the field is present now because rudo.c is the poster.
    EXPECT_EQ(byText("Sunset from the library steps")["views_count"], QJsonValue(1));
    // The viewed mark belongs to the person asking: it was true for tendai and is still false for
    // rudo.c.
    EXPECT_EQ(byText("Sunset from the library steps")["is_viewed"], QJsonValue(false));
}

TEST_F(SampleMomentsTest, NewMomentsFromTheOutboxPageByIdAndExpireAfterADay)
{
    // Together with the five seeded moments this makes 30, more than one page of 20. Each post has
    // its own client id, so none is taken for a resend.
    for (int i = 0; i < 25; ++i)
        post(QJsonObject{{"clientId", QStringLiteral("task-%1").arg(i)}, {"text", QStringLiteral("Note %1").arg(i)}, {"images", QJsonArray{}}});
    // A resend of a task gets the moment it made.
    const QJsonObject again = post(QJsonObject{{"clientId", "task-3"}, {"text", "Note 3"}, {"images", QJsonArray{}}});
    EXPECT_EQ(again["moment"].toObject()["text"], QJsonValue("Note 3"));

    const QJsonObject first = page();
    ASSERT_EQ(first["moments"].toArray().size(), 20);
    // The first page holds Note 24 down to Note 5, leaving Note 4 to Note 0 and the five samples
    // for the second.
    EXPECT_EQ(first["moments"].toArray().first().toObject()["text"], QJsonValue("Note 24"));
    ASSERT_TRUE(first["nextCursor"].isDouble());
    const QJsonObject second = page(first["nextCursor"].toInteger());
    // The count also shows that the resend of task-3 added nothing; a 31st moment would make this
    // 11.
    EXPECT_EQ(second["moments"].toArray().size(), 10); // five more notes and the five samples
    // A null cursor marks the end of the list, where the first page carried a number.
    EXPECT_TRUE(second["nextCursor"].isNull());

    // Neither text nor photos is refused; a photo that is no picture too.
    for (const QJsonObject &body : {QJsonObject{{"clientId", "empty"}, {"text", "  "}, {"images", QJsonArray{}}},
                                    QJsonObject{{"clientId", "bad"}, {"images", QJsonArray{"bm90IGEgcGljdHVyZQ=="}}}}) {
        // The first body has only blanks as text and no images, so blanks count as no text. Both
        // bodies get 422, unlike the overlong text below, which gets 400.
        try {
            post(body);
            ADD_FAILURE() << "accepted";
        } catch (const AccommodationException &e) {
            EXPECT_EQ(e.statusCode(), std::optional<int>(422));
        }
    }

    // The composer takes 5000 characters; one more is refused.
    const QString longest(5000, QLatin1Char('m'));
    EXPECT_EQ(post(QJsonObject{{"clientId", "longest"}, {"text", longest}, {"images", QJsonArray{}}})["moment"].toObject()["text"],
              QJsonValue(longest));
    try {
        post(QJsonObject{{"clientId", "too-long"}, {"text", longest + QLatin1Char('m')}, {"images", QJsonArray{}}});
        ADD_FAILURE() << "accepted 5001 characters";
    } catch (const AccommodationException &e) {
        EXPECT_EQ(e.statusCode(), std::optional<int>(400));
    }

    // The id is read before the clock moves, because afterwards the list is empty and the text can
    // no longer be looked up.
    const qint64 id = byText("Note 24")["id"].toInteger();
    // One hour more than a day expires the seeded moments as well as the new ones.
    clock->advance(25h);
    EXPECT_TRUE(moments().isEmpty());
    const QJsonObject gone = runSync(api->request(QStringLiteral("GET"), QStringLiteral("/social/moments/") + QString::number(id)));
    // An expired moment is answered with a "moment" key holding null and not with an error, while
    // asking for its images throws.
    EXPECT_TRUE(gone.contains("moment"));
    EXPECT_TRUE(gone["moment"].isNull());
    EXPECT_THROW(runSync(MomentsApi::getForumMomentImages(id)), AccommodationException);
}

TEST_F(SampleMomentsTest, HeartsToggleAndOnlyThePosterSeesViewersAndLikes)
{
    const qint64 rudos = byText("Sunset from the library steps")["id"].toInteger();
    const qint64 own = byText("Study group at the quad")["id"].toInteger();
    // The call returns the new state: true when the heart was set, false when the same call took
    // it away again.
    EXPECT_TRUE(runSync(MomentsApi::toggleForumMomentReaction(rudos)));
    EXPECT_EQ(byText("Sunset from the library steps")["reactions_count"], QJsonValue(1));
    EXPECT_EQ(byText("Sunset from the library steps")["user_reaction"], QJsonValue(true));
    EXPECT_FALSE(runSync(MomentsApi::toggleForumMomentReaction(rudos)));
    EXPECT_EQ(byText("Sunset from the library steps")["reactions_count"], QJsonValue(0));

    // The own moment has a few hundred viewers, paged by offset in a stable order.
    const QJsonObject first = runSync(MomentsApi::getForumMomentViewers(own));
    ASSERT_EQ(first["viewers"].toArray().size(), 20);
    EXPECT_EQ(first["total"], QJsonValue(340));
    EXPECT_EQ(first["has_more"], QJsonValue(true));
    EXPECT_EQ(first["viewers"].toArray()[0].toObject()["username"], QJsonValue("fan_0001"));
    EXPECT_EQ(first["viewers"].toArray()[0].toObject()["full_name"], QJsonValue("Follower 0001"));
    // Asks for 20 from offset 330. Only 340 - 330 = 10 are left, and as offsets count from 0 but
    // names from 1, the first is fan_0331.
    const QJsonObject last = runSync(MomentsApi::getForumMomentViewers(own, 20, 330));
    EXPECT_EQ(last["viewers"].toArray().size(), 10);
    EXPECT_EQ(last["has_more"], QJsonValue(false));
    EXPECT_EQ(last["viewers"].toArray()[0].toObject()["username"], QJsonValue("fan_0331"));
    // A limit of 100 is above the 38 likes, so one page holds them all and its size equals the
    // total.
    const QJsonObject likes = runSync(MomentsApi::getForumMomentLikes(own, 100, 0));
    EXPECT_EQ(likes["total"], QJsonValue(38));
    EXPECT_EQ(likes["likes"].toArray().size(), 38);

    // Wrapping the calls in std::function<void()> gives them one type for the list. Three concern
    // a moment tendai did not post; the fourth concerns tendai's own but asks for a page of 0.
    for (const auto &call : {std::function<void()>([&] { runSync(MomentsApi::getForumMomentViewers(rudos)); }),
                             std::function<void()>([&] { runSync(MomentsApi::getForumMomentLikes(rudos)); }),
                             std::function<void()>([&] { runSync(MomentsApi::deleteForumMoment(rudos)); }),
                             std::function<void()>([&] { runSync(MomentsApi::getForumMomentViewers(own, 0, 0)); })}) {
        try {
            call();
            ADD_FAILURE() << "accepted";
        } catch (const AccommodationException &e) {
            EXPECT_TRUE(e.statusCode() == std::optional<int>(403) || e.statusCode() == std::optional<int>(400));
        }
    }
}

TEST_F(SampleMomentsTest, ThePosterDeletesOneImageThenTheWholeMoment)
{
    // Deleting an image takes the poster, so the test leaves the default user at once.
    signInAs("rudo.c");
    const qint64 id = byText("Sunset from the library steps")["id"].toInteger();
    const QList<QJsonObject> images = runSync(MomentsApi::getForumMomentImages(id));
    ASSERT_EQ(images.size(), 2);
    // One of two images goes; the call answers 1, and the moment then reports one image left.
    EXPECT_EQ(runSync(MomentsApi::deleteForumMomentImage(id, images[1]["id"].toInteger())), 1);
    EXPECT_EQ(byText("Sunset from the library steps")["image_count"], QJsonValue(1));
    // The same image again is gone.
    EXPECT_THROW(runSync(MomentsApi::deleteForumMomentImage(id, images[1]["id"].toInteger())), AccommodationException);

    signInAs("tendai");
    // images[0] still exists, so this refusal comes from who is asking and not from a missing
    // image.
    EXPECT_THROW(runSync(MomentsApi::deleteForumMomentImage(id, images[0]["id"].toInteger())), AccommodationException);
    signInAs("rudo.c");
    // The moment still holds one image here; deleting it also ends access to its images, as the
    // last check shows.
    runSync(MomentsApi::deleteForumMoment(id));
    for (const QJsonObject &m : moments())
        EXPECT_NE(m["id"].toInteger(), id);
    EXPECT_THROW(runSync(MomentsApi::getForumMomentImages(id)), AccommodationException);
}

} // namespace
