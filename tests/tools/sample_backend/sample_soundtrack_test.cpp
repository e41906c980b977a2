/*
 * Checks the sample backend's soundtracks as feed data, as served audio files and as part of a new
 * post, then plays one for real. The fixture gives its tests a server on the test clock and a
 * signed-in session. Two helpers go below the client classes on purpose of their checks:
 * fetchTrack() shows raw headers and bytes, and createPost() returns the bare status, so a refusal
 * is a value to compare. The playback test uses no fixture; it starts its own server and resets
 * the deployment settings itself.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/services/media/music_clip_controller.h"
#include "app/services/media/post_music.h"
#include "tests/support/app_test.h"
#include "tests/support/live_test.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/tools/sample_backend/sample_sign_in.h"
#include "tools/sample_backend/sample_backend.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// The parts of an answer that the range checks compare. The status is 0 when no HTTP answer
// arrived.
struct TrackFetch {
    int status = 0;
    QByteArray contentRange;
    QByteArray acceptRanges;
    QByteArray body;
};

// A plain GET as a media engine sends it, with `range` as its Range header when given.
TrackFetch fetchTrack(const QString &url, const QByteArray &range = {})
{
    // Declared before the reply, so the reply is destroyed first; the manager is its parent and
    // would otherwise delete it as well.
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // A 404 or 416 finishes the reply just as a 200 does, so error answers come back as ordinary
    // results.
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 10s));
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeader("Content-Range"),
            reply->rawHeader("Accept-Ranges"), reply->readAll()};
}

class SampleSoundtrackTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // This state is shared by the whole process, so it is cleared before the test.
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        sample::SampleBackendOptions options;
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        server = std::make_unique<sample::SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        DeploymentSettings::override(settings);
        api = std::make_shared<AccommodationApi>();
        session = signInToSample(http, *server, [](const sample::SampleAccount &a) { return a.username == "tendai"; });
        // A failed sign-in gives an empty object. The fatal assertion in SetUp then keeps the test
        // body from running without a token.
        ASSERT_FALSE(session.isEmpty());
    }
    void TearDown() override
    {
        LiveTest::resetLiveServices();
        api.reset();
        server.reset();
        AppTest::TearDown();
    }

    // The soundtracks of every post of the feed, as the client reads them.
    QList<PostMusic> feedSoundtracks()
    {
        SocialApi social(api);
        QList<PostMusic> found;
        // Follows the cursor from page to page: no value asks for the first page, and each reply's
        // nextCursor asks for the next. A reply whose cursor is not a string ends the walk, and
        // the limit of ten pages ends it even if the cursors never stop. Posts without a
        // soundtrack are skipped.
        std::optional<QString> before;
        for (int page = 0; page < 10; ++page) {
            const QJsonObject reply = runSync(social.posts(before));
            for (const QJsonValue &post : reply["posts"].toArray())
                if (post["music"].isObject())
                    found << PostMusic::fromJson(post["music"].toObject());
            if (!reply["nextCursor"].isString())
                break;
            before = reply["nextCursor"].toString();
        }
        return found;
    }

    // Sends the post with the session's token and returns the status, whether accepted or refused.
    // `post`, when given, receives the "post" object of the reply, or an empty one if the reply
    // has none.
    int createPost(const QJsonObject &music, QJsonObject *post = nullptr)
    {
        QNetworkRequest request(QUrl(server->apiRoot() + "/social/posts"));
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Authorization", "Bearer " + session["accessToken"].toString().toLatin1());
        // A tiny picture, sent inline as Base64. It is the same in each call, so only `music` can
        // change the outcome.
        QImage photo(8, 8, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, "PNG");
        const QJsonObject body{{"caption", "With a soundtrack"}, {"images", QJsonArray{QString::fromLatin1(png.toBase64())}},
                               {"music", music}};
        const HttpReply reply = runSync(http.exchange(request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), 10s,
                                                      HttpClient::TimeoutScope::WholeExchange, [](int) { return true; }));
        if (post)
            *post = QJsonDocument::fromJson(reply.body).object()["post"].toObject();
        return reply.status;
    }

    HttpClient http;
    std::unique_ptr<sample::SampleBackend> server;
    std::shared_ptr<AccommodationApi> api;
    QJsonObject session;
};

TEST_F(SampleSoundtrackTest, FeedPostsCarrySoundtracksWhoseTracksAreServed)
{
    const QList<PostMusic> soundtracks = feedSoundtracks();
    ASSERT_GE(soundtracks.size(), 3);
    for (const PostMusic &music : soundtracks) {
        SCOPED_TRACE(music.url().toStdString());
        EXPECT_TRUE(isPlayableTrackUrl(music.url()));
        EXPECT_FALSE(music.track["title"].toString().isEmpty());
        EXPECT_FALSE(music.track["attribution"].toString().isEmpty());
        // The clip has to end within its track: a start of 12.5 with a length of 15 needs a track
        // of at least 27.5 seconds.
        EXPECT_LE(music.startSeconds + music.durationSeconds, music.track["durationSeconds"].toDouble());
        const TrackFetch whole = fetchTrack(music.url());
        EXPECT_EQ(whole.status, 200);
        EXPECT_EQ(whole.acceptRanges, "bytes");
        // More than the 44 bytes of the WAV header must be there before the markers are read.
        // "RIFF" fills bytes 0 to 3 and "WAVE" bytes 8 to 11, with the chunk size in between.
        ASSERT_GT(whole.body.size(), 44);
        EXPECT_EQ(whole.body.left(4), "RIFF");
        EXPECT_EQ(whole.body.mid(8, 4), "WAVE");
        // 16-bit mono at 22,050 Hz: the data fill the track's whole length.
        EXPECT_EQ(whole.body.size() - 44, qint64(music.track["durationSeconds"].toInt()) * 22050 * 2);
    }
}

TEST_F(SampleSoundtrackTest, TracksAnswerByteRanges)
{
    const QString url = server->origin() + "/media/tracks/track-market-day.wav";
    // The whole track, fetched once, is the reference that each partial body is cut from.
    const QByteArray all = fetchTrack(url).body;
    const qint64 n = all.size();
    // Keeps the fixed offsets below, such as 100 to 199 and the last 44 bytes, well inside the
    // track.
    ASSERT_GT(n, 1000);
    const QByteArray total = '/' + QByteArray::number(n);
    struct Case {
        QByteArray range;
        int status;
        QByteArray contentRange;
        QByteArray body;
    };
    // Both ends of a range count, so 100-199 is 100 bytes and the last byte is n - 1. With n =
    // 2000, a request for 1990-2500 is cut to "bytes 1990-1999/2000", and "-44" means the last 44
    // bytes, 1956 to 1999. A start of 2000 is the first position past the end, so it gets 416 with
    // just the size. The last three rows get the full track with 200 and no Content-Range.
    const Case cases[] = {
        {"bytes=0-", 206, "bytes 0-" + QByteArray::number(n - 1) + total, all},
        {"bytes=100-199", 206, "bytes 100-199" + total, all.mid(100, 100)},
        {"bytes=" + QByteArray::number(n - 10) + "-" + QByteArray::number(n + 500), 206,
         "bytes " + QByteArray::number(n - 10) + "-" + QByteArray::number(n - 1) + total, all.right(10)},
        {"bytes=-44", 206, "bytes " + QByteArray::number(n - 44) + "-" + QByteArray::number(n - 1) + total, all.right(44)},
        {"bytes=" + QByteArray::number(n) + "-", 416, "bytes */" + QByteArray::number(n), {}},
        {"bytes=0-1,5-6", 200, {}, all},    // several ranges: the whole track
        {"bytes=20-10", 200, {}, all},      // a malformed range is ignored
        {"items=0-10", 200, {}, all},       // another unit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range.toStdString());
        const TrackFetch got = fetchTrack(url, c.range);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.contentRange, c.contentRange);
        EXPECT_EQ(got.body, c.body);
    }
    EXPECT_EQ(fetchTrack(server->origin() + "/media/tracks/no-such-track.wav").status, 404);
}

TEST_F(SampleSoundtrackTest, ANewPostsSelectionBecomesAMusicMap)
{
    QJsonObject post;
    const QJsonObject selection{{"trackId", "track-library-steps"}, {"startSeconds", 1.5}, {"durationSeconds", 15}, {"volume", 0.7}};
    ASSERT_EQ(createPost(selection, &post), 201);
    const PostMusic music = PostMusic::fromJson(post["music"].toObject());
    // selection() is rebuilt from the server's answer, so equality means that all four values came
    // back unchanged. The title checked next was never sent: the server added it from the track
    // id.
    EXPECT_EQ(music.selection(), selection);
    EXPECT_EQ(music.track["title"], "Library Steps");
    EXPECT_EQ(fetchTrack(music.url()).status, 200);

    // Each bad selection is a fresh copy with one change. A complete selection naming an unknown
    // track gets 422, while one that lacks a field gets 400.
    QJsonObject unknown = selection;
    unknown["trackId"] = "track-nobody-made";
    EXPECT_EQ(createPost(unknown), 422);
    QJsonObject noVolume = selection;
    noVolume.remove("volume");
    EXPECT_EQ(createPost(noVolume), 400);
}

// Real playback through the media engine (no audio device) from the sample backend, on the
// real clock: the engine reads the track by byte ranges and the clip starts at its start point.
TEST(SampleSoundtrackPlayback, ASeededClipPlaysFromItsStartAndStopsAtItsEnd)
{
    useSilentMediaEngine();
    sample::SampleBackend server;
    // As scripts/run starts it: the deployment's API, whose plain http origin serves the tracks.
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.apiRoot = server.apiRoot();
    DeploymentSettings::override(settings);
    PostMusic music;
    music.track = QJsonObject{{"id", "track-market-day"},
                              {"url", server.origin() + "/media/tracks/track-market-day.wav"}};
    music.startSeconds = 12.5;
    music.durationSeconds = 1;
    music.volume = 0.6;
    MusicClipController controller;
    runSync(controller.play(music));
    // Checked before the wait, so a failed load is reported as its error and not as a timeout.
    ASSERT_EQ(controller.error(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return controller.playing(); }, 5s));
    // The start of 12.5 s is 12,500 ms; the bound leaves 100 ms of slack for where the engine
    // lands after seeking.
    EXPECT_GE(controller.player()->positionMs(), 12'400);
    // The clip is over only when playback has stopped and the controller has also let go of its
    // loaded key.
    ASSERT_TRUE(waitUntil([&] { return !controller.playing() && !controller.loadedKey(); }, 5s));
    // The end is 12.5 + 1 = 13.5 s, so the position must have reached 13,500 ms. The upper bound
    // of 13,800 ms allows for a late stop but fails if the track simply plays on.
    EXPECT_GE(controller.player()->positionMs(), 13'500);
    EXPECT_LE(controller.player()->positionMs(), 13'500 + 100 + 200);
    // The controller is disposed of while the server still runs. The settings are reset because
    // they name a server that ends with this test, and no fixture does it here.
    controller.dispose();
    DeploymentSettings::reset();
}

} // namespace
