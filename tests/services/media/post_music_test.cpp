/*
 * Checks how a post's music clip is read from JSON, written back, turned into a key and a start in
 * milliseconds, and which track addresses may be played. Most tests vary one complete map built by
 * the two helpers below, so that a difference in the result comes from the value changed. The
 * address test replaces the deployment settings and puts them back at its end.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include "app/config/deployment_settings.h"
#include "app/services/media/post_music.h"
#include "app/utils/failures.h"
#include "tests/support/qt_printers.h"

namespace nestova::test {
namespace {

const QString kUrl = QStringLiteral("https://media.example/t1.mp3");

QJsonObject track()
{
    return QJsonObject{{"id", "t1"}, {"title", "Tone"}, {"artist", "Band"}, {"url", kUrl}, {"durationSeconds", 180}, {"attribution", "Tone by Band"}};
}

// The parameters are raw JSON values, so a test can pass whole numbers and fractions alike.
QJsonObject musicMap(QJsonValue start, QJsonValue duration, QJsonValue volume)
{
    return QJsonObject{{"trackId", "t1"}, {"startSeconds", start}, {"durationSeconds", duration}, {"volume", volume}, {"track", track()}};
}

TEST(PostMusicTest, ClipKeysWriteRealsInTheirShortestExactForm)
{
    struct Case {
        QJsonValue start, duration, volume;
        QString key;
    };
    // A key is the track's address, start, length and volume joined by "|". Start and volume are
    // reals and keep a decimal (0 gives "0.0", 1 gives "1.0"), while the length is an integer, so
    // 25.9 gives "25". One third takes 16 digits, the fewest that read back as the same double.
    const Case cases[] = {
        {0, 15, 0.7, kUrl + "|0.0|15|0.7"},
        {12.5, 20, 1, kUrl + "|12.5|20|1.0"},
        {0.1, 30, 0.3, kUrl + "|0.1|30|0.3"},
        {95, 25.9, 0.05, kUrl + "|95.0|25|0.05"}, // the length is truncated
        {1.0 / 3.0, 15, 0.25, kUrl + "|0.3333333333333333|15|0.25"},
    };
    for (const Case &c : cases) {
        const PostMusic music = PostMusic::fromJson(musicMap(c.start, c.duration, c.volume));
        EXPECT_EQ(musicKey(music), c.key);
    }
}

TEST(PostMusicTest, ClipsWithTheSameKeyAreTheSameClip)
{
    const PostMusic a = PostMusic::fromJson(musicMap(10, 15, 0.5));
    PostMusic b = a;
    // Only the track's address enters the key, so a new title leaves the clip the same.
    b.track.insert("title", "Another title");
    EXPECT_EQ(musicKey(a), musicKey(b));
    b.volume = 0.6;
    EXPECT_NE(musicKey(a), musicKey(b));
}

TEST(PostMusicTest, AMapMissingOrMistypingAKeyIsRejected)
{
    const QJsonObject whole = musicMap(3.5, 15, 0.8);
    struct Case {
        const char *key;
        std::optional<QJsonValue> value; // none: the key is removed
    };
    // Values are not converted: the string "3.5" is no number and true is no volume. 1e300 is a
    // number but does not fit the integer length.
    const Case cases[] = {
        {"startSeconds", std::nullopt}, {"durationSeconds", std::nullopt}, {"volume", std::nullopt},
        {"track", std::nullopt},         {"startSeconds", "3.5"},           {"durationSeconds", QJsonValue::Null},
        {"volume", true},                {"track", "t1"},                   {"durationSeconds", 1e300},
    };
    for (const Case &c : cases) {
        QJsonObject map = whole;
        if (c.value)
            map.insert(c.key, *c.value);
        else
            map.remove(c.key);
        // Both readers must refuse the same maps: fromJson() throws, readServerMap() returns no
        // value.
        EXPECT_THROW(PostMusic::fromJson(map), TypeException) << c.key;
        EXPECT_FALSE(PostMusic::readServerMap(map).has_value()) << c.key;
    }
    EXPECT_FALSE(PostMusic::readServerMap(QJsonValue("not a map")).has_value());
    EXPECT_FALSE(PostMusic::readServerMap(QJsonValue()).has_value());
    // The unchanged map is accepted, so each refusal above is due to the one key altered.
    ASSERT_TRUE(PostMusic::readServerMap(whole).has_value());
    // trackId is not read: the track map's id is what counts.
    QJsonObject noTrackId = whole;
    noTrackId.remove("trackId");
    EXPECT_EQ(PostMusic::fromJson(noTrackId).trackId(), "t1");
}

TEST(PostMusicTest, TheMusicMapIsTheSelectionWithTheTrack)
{
    const PostMusic music = PostMusic::fromJson(musicMap(12.5, 20, 0.7));
    // The selection names the track by id only; toJson() adds the track map itself.
    EXPECT_EQ(music.selection(), (QJsonObject{{"trackId", "t1"}, {"startSeconds", 12.5}, {"durationSeconds", 20}, {"volume", 0.7}}));
    const QJsonObject map = music.toJson();
    EXPECT_EQ(map, musicMap(12.5, 20, 0.7));
    EXPECT_EQ(PostMusic::fromJson(map), music);

}

TEST(PostMusicTest, StartsAreRoundedToWholeMillisecondsHalvesAwayFromZero)
{
    struct Case {
        double start;
        qint64 ms;
    };
    // For example 1.2345 s is 1234.5 ms and becomes 1235, and -0.0015 s is -1.5 ms and becomes -2.
    const Case cases[] = {{0, 0}, {1.2345, 1235}, {0.0005, 1}, {2.0004, 2000}, {-0.0015, -2}};
    for (const Case &c : cases) {
        PostMusic music;
        music.startSeconds = c.start;
        EXPECT_EQ(music.startMs(), c.ms) << c.start;
    }
}

TEST(PostMusicTest, OnlyHttpsAndTheConfiguredLocalServerArePlayable)
{
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.apiRoot = QStringLiteral("http://127.0.0.1:4312/api/v1");
    DeploymentSettings::override(settings);
    struct Case {
        const char *url;
        bool playable;
    };
    const Case cases[] = {
        {"https://media.example/t1.mp3", true},
        {"http://127.0.0.1:4312/t1.wav", true},
        {"http://localhost:4312/t1.wav", false},
        {"http://127.0.0.1:631/t1.wav", false},
        {"http://media.example/t1.mp3", false},
        {"file:///etc/passwd", false},
        {"/home/user/t1.wav", false},
        {"ftp://media.example/t1.mp3", false},
        {"rtmp://media.example/live", false},
        {"", false},
        {"https://", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isPlayableTrackUrl(c.url), c.playable) << c.url;
    // The override outlives the settings object above, so it is undone here. The loop uses EXPECT,
    // which lets a failed case still reach this line.
    DeploymentSettings::reset();
}

} // namespace
} // namespace nestova::test
