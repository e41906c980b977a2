/*
 * Checks what the sample backend offers for sharing and publishing: the music catalogue, the
 * user's channels, groups with the viewer's role, and photo posts. The fixture starts a backend,
 * overrides the deployment settings with its address and builds a SocialApi on top of an
 * AccommodationApi. Tests sign in before their first request, and some sign in a second time to
 * see the same data as another user. Where a refusal is expected, statusOf turns the exception
 * into a status that can be compared.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QJsonArray>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/campus_api.h"
#include "app/services/communication/social_api.h"
#include "tests/support/app_test.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

using namespace nestova;
using namespace nestova::test;
using namespace nestova::sample;

namespace {

// What sharing and publishing ask of the sample backend, through the client's own API clients.
class SampleShareTest : public AppTest {
protected:
    // The server comes before the settings because they take its apiRoot, and the clients come
    // last, when the settings already point at the backend.
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        SampleBackendOptions options;
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        api = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());
    }
    void TearDown() override
    {
        LiveTest::resetLiveServices();
        api.reset();
        server.reset();
        AppTest::TearDown();
    }
    // A second call switches the user for the requests that follow, with api unchanged. The
    // assertion returns from this helper alone, not from the test that called it.
    void signInAs(const QString &username)
    {
        ASSERT_FALSE(signInToSample(http, *server, [&](const SampleAccount &a) { return a.username == username; }).isEmpty());
    }
    // Runs the task and gives nothing on success or the status of the refusal, so accepted and
    // refused calls can be checked in the same way. It takes tasks without a result; a call that
    // returns a value has to be wrapped first. Exceptions other than AccommodationException pass
    // through.
    std::optional<int> statusOf(QCoro::Task<> task)
    {
        try {
            runSync(std::move(task));
            return std::nullopt;
        } catch (const AccommodationException &failure) {
            return failure.statusCode();
        }
    }
    // One page of the channels the user runs. The cursor is the nextCursor of the page before;
    // without one the "before" parameter is left out altogether, which asks for the first page.
    QJsonObject channelsPage(std::optional<QString> before = std::nullopt)
    {
        QueryParams query{{"mine", "true"}};
        if (before)
            query.append({"before", *before});
        return runSync(api->api().request("GET", "/social/channels", RequestOptions().withQuery(query)));
    }

    HttpClient http;
    std::unique_ptr<SampleBackend> server;
    std::shared_ptr<SocialApi> api;
};

QStringList trackIds(const QJsonArray &tracks)
{
    QStringList out;
    for (const QJsonValue &track : tracks)
        out << track["id"].toString();
    return out;
}

// The arguments of musicTracks are genre, offset and search text, and an empty text means no
// restriction.
TEST_F(SampleShareTest, TheMusicCatalogueSearchesFiltersByGenreAndPages)
{
    signInAs("tendai");
    QStringList all;
    QJsonObject page = runSync(api->musicTracks("", 0, ""));
    EXPECT_EQ(page["genres"].toArray().size(), 6);
    int pages = 1;
    all << trackIds(page["tracks"].toArray());
    // Goes on while the reply has a number in nextOffset and passes that number on as it came, so
    // the test does not need to know the page size.
    while (page["nextOffset"].isDouble()) {
        page = runSync(api->musicTracks("", page["nextOffset"].toInt(), ""));
        all << trackIds(page["tracks"].toArray());
        ++pages;
    }
    EXPECT_EQ(all.size(), 40);
    EXPECT_EQ(pages, 4);
    // The count alone would also come out right if one track were repeated and another left out;
    // 40 different ids rule that out.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 40);
    EXPECT_EQ(all.first(), "track-campus-morning");

    // Every track is playable and credited.
    const QJsonObject jazz = runSync(api->musicTracks("Jazz", 0, ""));
    ASSERT_FALSE(jazz["tracks"].toArray().isEmpty());
    // A result that fits on one page has no nextOffset key at all.
    EXPECT_FALSE(jazz.contains("nextOffset"));
    for (const QJsonValue &track : jazz["tracks"].toArray()) {
        EXPECT_TRUE(track["url"].toString().startsWith(server->origin() + "/media/tracks/"));
        EXPECT_FALSE(track["attribution"].toString().isEmpty());
        EXPECT_GT(track["durationSeconds"].toInt(), 0);
    }
    // The title is searched in capitals and still found, so the search ignores case.
    EXPECT_EQ(trackIds(runSync(api->musicTracks("", 0, "LIBRARY STEPS"))["tracks"].toArray()), QStringList{"track-library-steps"});
    EXPECT_TRUE(runSync(api->musicTracks("Jazz", 0, "no such song"))["tracks"].toArray().isEmpty());
    // The coroutine drops the tracks, because statusOf takes a task without a result. The client
    // is passed as a parameter, so the coroutine keeps its own copy and does not depend on a
    // capture of the temporary lambda. A negative offset is refused with 400, not read as 0.
    EXPECT_EQ(statusOf([](std::shared_ptr<SocialApi> a) -> QCoro::Task<> { co_await a->musicTracks("", -3, ""); }(api)), 400);
}

TEST_F(SampleShareTest, TheUsersChannelsPageByCursorAndTakeUpdatesFromTheirAdmins)
{
    signInAs("tendai");
    const QJsonObject first = channelsPage();
    // Three channels come as two and one. The first page's nextCursor is a string and the last
    // page's is null, which is how a client knows to stop.
    ASSERT_EQ(first["items"].toArray().size(), 2);
    ASSERT_TRUE(first["nextCursor"].isString());
    const QJsonObject second = channelsPage(first["nextCursor"].toString());
    ASSERT_EQ(second["items"].toArray().size(), 1);
    EXPECT_TRUE(second["nextCursor"].isNull());
    QStringList names;
    for (const QJsonObject &page : {first, second})
        for (const QJsonValue &channel : page["items"].toArray())
            names << channel["name"].toString();
    // Compares order as well as content: the names must run on across the page boundary with no
    // channel lost or repeated.
    EXPECT_EQ(names, (QStringList{"Campus News", "Residence Life", "Study Tips"}));

    // Shares the fixture's client, so after the second sign-in below the same object publishes as
    // rudo.c.
    CampusApi campus(api);
    const QString news = first["items"][0]["id"].toString();
    EXPECT_EQ(statusOf(campus.publish(news, "Join this group on Nestova.\nhttps://nestova.app/g/x")), std::nullopt);
    EXPECT_EQ(statusOf(campus.publish(news, "")), 400);

    signInAs("rudo.c");
    const QJsonObject rudos = channelsPage();
    ASSERT_EQ(rudos["items"].toArray().size(), 1);
    EXPECT_EQ(rudos["items"][0]["name"], "Sports Desk");
    // The id still belongs to a channel of tendai's. The text is acceptable, so the 403 comes from
    // the missing rights, unlike the 400 for an empty text above.
    EXPECT_EQ(statusOf(campus.publish(news, "not mine")), 403);
}

TEST_F(SampleShareTest, GroupsListTheViewersRole)
{
    // The groups by name, as the signed-in user sees them.
    const auto groupsByName = [this] {
        // Keyed by name, so two groups of the same name would leave one entry. Looking up a
        // missing name gives an empty object, which fails the comparisons below without a crash.
        QHash<QString, QJsonObject> byName;
        for (const QJsonObject &group : runSync(api->list("/social/groups", "groups")))
            byName.insert(group["name"].toString(), group);
        return byName;
    };
    signInAs("tendai");
    QHash<QString, QJsonObject> groups = groupsByName();
    ASSERT_EQ(groups.keys().size(), 2);
    const QJsonObject announcements = groups.value("Study Announcements");
    EXPECT_EQ(announcements["kind"], "group");
    EXPECT_EQ(announcements["adminsOnlyMessages"], true);
    EXPECT_EQ(announcements["role"], "member");
    EXPECT_EQ(groups.value("Fife Avenue House")["adminsOnlyMessages"], false);
    // The same groups read by another user: the role belongs to the viewer, so "Study
    // Announcements" changes from member to admin.
    signInAs("rudo.c");
    groups = groupsByName();
    EXPECT_EQ(groups.value("Study Announcements")["role"], "admin");
    EXPECT_EQ(groups.value("Fife Avenue House")["role"], "member");
}

TEST_F(SampleShareTest, APostTakesUpToTwentyPhotosAndItsSoundtrack)
{
    signInAs("tendai");
    // The picture's content does not matter, but it is encoded as a real PNG. The buffer writes
    // straight into png, which has to outlive it.
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QJsonObject music{{"trackId", "track-generated-4"}, {"startSeconds", 2.0}, {"durationSeconds", 15}, {"volume", 0.7}};
    // Twenty is the largest number accepted and 21 is refused below, so the two calls fix the
    // limit from both sides. Sharing is turned off here to show that the setting is stored.
    runSync(api->publishPhotoPost("Twenty", QList<QByteArray>(20, png), true, false, music));
    const QJsonObject mine = runSync(api->posts(std::nullopt, true));
    // The post just published is expected first in the user's own posts.
    const QJsonObject post = mine["posts"][0].toObject();
    EXPECT_EQ(post["caption"], "Twenty");
    EXPECT_EQ(post["imageUrls"].toArray().size(), 20);
    EXPECT_EQ(post["allowShare"], false);
    EXPECT_EQ(post["music"]["track"]["id"], "track-generated-4");
    EXPECT_EQ(statusOf(api->publishPhotoPost("Too many", QList<QByteArray>(21, png), true, true)), 400);
}

} // namespace
