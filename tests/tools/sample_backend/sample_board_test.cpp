/*
 * Tests the community board and the campus events against a sample backend built for each test,
 * with the student account signed in from the start. Board tests go through a board client that is
 * replaced at each sign-in, so a test can switch to another account and back to check who may
 * change a post. Effects are checked by listing or fetching again after a change. Refusals are
 * expected as exceptions, without looking at their status.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/campus_api.h"
#include "app/services/business/community_board_api.h"
#include "app/services/business/http_client.h"
#include "tests/support/app_test.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

namespace nestova::test {
namespace {

using sample::SampleAccount;
using sample::SampleBackend;
using sample::SampleBackendOptions;

// The board and event routes of the sample backend, through the client's own board client.
class SampleBoardTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        SampleBackendOptions options;
        // The copied clock handle makes the backend's time the same as the test's.
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        // Signing in comes last because it needs the running server and the overridden address.
        signInAs(QStringLiteral("tendai"));
    }
    void TearDown() override
    {
        LiveTest::resetLiveServices();
        server.reset();
        AppTest::TearDown();
    }
    // Builds a new board client on a SocialApi of its own after the sign-in, so calls made through
    // the board afterwards act for this account.
    void signInAs(const QString &username)
    {
        ASSERT_FALSE(signInToSample(http, *server, [&](const SampleAccount &a) { return a.username == username; }).isEmpty());
        board = std::make_unique<CommunityBoardApi>(std::make_shared<SocialApi>());
    }
    // Keeps the reply's order and its duplicates, so that counting one kind and comparing it with
    // the length shows whether the list is pure.
    QStringList kinds(const QJsonObject &reply)
    {
        QStringList found;
        for (const QJsonValue &post : reply.value("items").toArray())
            found << post.toObject().value("kind").toString();
        return found;
    }
    // Encodes a small plain picture in memory, so the upload holds real JPEG data and the test
    // needs no image file on disk.
    static QString jpegBase64()
    {
        QImage image(QSize(32, 24), QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        return QString::fromLatin1(bytes.toBase64());
    }

    HttpClient http;
    std::unique_ptr<SampleBackend> server;
    std::unique_ptr<CommunityBoardApi> board;
};

} // namespace

TEST_F(SampleBoardTest, ListsFollowKindScopeSearchAndPages)
{
    const QJsonObject all = runSync(board->list("lost_found", "", false, 1));
    EXPECT_FALSE(kinds(all).isEmpty());
    // The kind lost_found stands for lost and found posts together and leaves requests out.
    EXPECT_FALSE(kinds(all).contains("request"));
    for (const QString &kind : {QStringLiteral("lost"), QStringLiteral("found"), QStringLiteral("request")}) {
        SCOPED_TRACE(kind.toStdString());
        const QStringList got = kinds(runSync(board->list(kind, "", false, 1)));
        // Checked first, because an empty list would satisfy the comparison below with 0 equal to
        // 0.
        EXPECT_FALSE(got.isEmpty());
        EXPECT_EQ(got.count(kind), got.size());
    }
    const QJsonArray mine = runSync(board->list("lost_found", "", true, 1)).value("items").toArray();
    // Stops here when the list is empty, since the loop would then check nothing.
    ASSERT_FALSE(mine.isEmpty());
    for (const QJsonValue &post : mine)
        EXPECT_EQ(post.toObject().value("username"), QJsonValue("tendai"));
    // The search ignores outer spaces and letter case: this text still finds the title "Scientific
    // calculator".
    const QJsonArray found = runSync(board->list("lost_found", "  CALCULATOR ", false, 1)).value("items").toArray();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().toObject().value("title"), QJsonValue("Scientific calculator"));
    // The last argument narrows the list to one institution.
    const QJsonArray onCampus = runSync(board->list("lost_found", "", false, 1, QStringLiteral("hit"))).value("items").toArray();
    for (const QJsonValue &post : onCampus)
        EXPECT_EQ(post.toObject().value("institutionId"), QJsonValue("hit"));
    // One post, as a shared card reads it.
    const QString requestId = runSync(board->list("request", "", false, 1)).value("items").toArray().first().toObject().value("id").toString();
    const QJsonObject one = runSync(board->social().api().request("GET", "/social/boards/" + requestId));
    EXPECT_EQ(one.value("item").toObject().value("kind"), QJsonValue("request"));
    // Paging: a page past the end is empty and says there is no more.
    const QJsonObject beyond = runSync(board->list("lost_found", "", false, 9));
    EXPECT_TRUE(beyond.value("items").toArray().isEmpty());
    EXPECT_EQ(beyond.value("hasMore"), QJsonValue(false));
}

TEST_F(SampleBoardTest, PostersCreateChangeAndDeleteOnlyTheirOwnPosts)
{
    // One body serves both create calls and, with some keys changed, the later update.
    const QJsonObject body{{"clientId", "5b1f6c2e-8a2d-4c55-9a51-1b7e5f0c9d11"},
                           {"kind", "found"},
                           {"title", "Green water bottle"},
                           {"description", "Found in the gym changing room."},
                           {"institutionId", "uz"},
                           {"category", "other"},
                           {"budget", QJsonValue::Null},
                           {"contactPhone", ""},
                           {"images", QJsonArray{jpegBase64()}}};
    runSync(board->create(body));
    runSync(board->create(body)); // a retry of the same post makes no second one
    // Searching the student's own posts for the title's words singles out the new post, so a size
    // of 1 shows that the second create added nothing.
    const QJsonArray mine = runSync(board->list("found", "water bottle", true, 1)).value("items").toArray();
    ASSERT_EQ(mine.size(), 1);
    const QJsonObject post = mine.first().toObject();
    EXPECT_EQ(post.value("images").toArray().size(), 1);
    const QString id = post.value("id").toString();

    runSync(board->status(id, "resolved"));
    EXPECT_EQ(runSync(board->list("found", "water bottle", true, 1)).value("items").toArray().first().toObject().value("status"),
              QJsonValue("resolved"));

    // Without any photo the change is refused; with the kept one it goes through.
    QJsonObject edit = body;
    // An update names its post by id, so the client id is dropped from the body.
    edit.remove("clientId");
    // New pictures go in images and those to keep in retainedImages; with both empty the post
    // would have none left.
    edit.insert("images", QJsonArray{});
    edit.insert("retainedImages", QJsonArray{});
    EXPECT_THROW(runSync(board->update(id, edit)), AccommodationException);
    // The kept pictures are named exactly as the server listed them in the post.
    edit.insert("retainedImages", post.value("images"));
    // The new title still contains "water bottle", so the search at the end would find the post if
    // it were only renamed and not deleted.
    edit.insert("title", "Green steel water bottle");
    runSync(board->update(id, edit));

    signInAs(QStringLiteral("rudo.c"));
    // Another account can neither change the status nor delete, and the post must survive both
    // attempts for its owner to remove it below.
    EXPECT_THROW(runSync(board->status(id, "open")), AccommodationException);
    EXPECT_THROW(runSync(board->remove(id)), AccommodationException);
    signInAs(QStringLiteral("tendai"));
    runSync(board->remove(id));
    EXPECT_TRUE(runSync(board->list("found", "water bottle", true, 1)).value("items").toArray().isEmpty());
}

TEST_F(SampleBoardTest, AttendanceAndRemindersOfEvents)
{
    CampusApi campus(std::make_shared<SocialApi>());
    const QJsonArray events = runSync(campus.events()).value("items").toArray();
    ASSERT_GE(events.size(), 3);
    const QString id = events.first().toObject().value("id").toString();
    // The count is taken before attending, so the check for one more does not depend on the seeded
    // number.
    const int before = runSync(campus.eventDetails(id)).value("attendingCount").toInt();
    runSync(campus.attend(id, true));
    const QJsonObject attending = runSync(campus.eventDetails(id));
    EXPECT_EQ(attending.value("attending"), QJsonValue(true));
    EXPECT_EQ(attending.value("attendingCount").toInt(), before + 1);

    // Reminders are set through raw requests on the campus client's own API object, so they act
    // for the same signed-in account.
    AccommodationApi &rest = campus.api();
    const QString reminder = QStringLiteral("/provider/events/") + id + QStringLiteral("/reminder");
    // A null number of minutes means that no reminder is set, which is how the event starts out.
    EXPECT_EQ(runSync(rest.request("GET", reminder)).value("minutes"), QJsonValue(QJsonValue::Null));
    // 1440 minutes are 24 times 60, one day ahead.
    runSync(rest.request("PUT", reminder, RequestOptions().withBody(QJsonObject{{"minutes", 1440}})));
    EXPECT_EQ(runSync(rest.request("GET", reminder)).value("minutes"), QJsonValue(1440));
    // Zero is refused and is not a way to switch the reminder off; sending null does that.
    EXPECT_THROW(runSync(rest.request("PUT", reminder, RequestOptions().withBody(QJsonObject{{"minutes", 0}}))),
                 AccommodationException);
    runSync(rest.request("PUT", reminder, RequestOptions().withBody(QJsonObject{{"minutes", QJsonValue::Null}})));
    EXPECT_EQ(runSync(rest.request("GET", reminder)).value("minutes"), QJsonValue(QJsonValue::Null));
}

} // namespace nestova::test
