/*
 * Builds the data that the reels tests give to the viewer: posts as JSON or as records, music
 * maps, and a music controller that stays in its loading state. Everything starts from short
 * names: reelMap() makes a post whose id comes from reelId(), the list helpers build on it, and
 * reelNames() turns ids back into names so that expectations stay readable. The way back works for
 * names of up to eight characters that contain no dash and do not end in 0.
 */
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <memory>

#include "app/services/media/music_clip_controller.h"
#include "app/services/media/music_clip_player.h"
#include "app/utils/post_record.h"
#include "engine/clock.h"

namespace nestova::test {

// A clip player whose sources never finish loading: a soundtrack bar over it stays preparing and
// never reports ready by itself, so a test says when a page's music is ready.
class StalledClipPlayer final : public MusicClipPlayer {
public:
    // The wait runs on the current clock, so it would end if a test moved its clock by an hour.
    QCoro::Task<> setSource(QString) override { co_await Clock::current().sleepFor(std::chrono::hours(1)); }
    QCoro::Task<> setVolume(double) override { co_return; }
    QCoro::Task<> seek(qint64) override { co_return; }
    QCoro::Task<> resume() override { co_return; }
    QCoro::Task<> pause() override { co_return; }
    QCoro::Task<> stop() override { co_return; }
    qint64 positionMs() const override { return 0; }
    void release() override {}
};

inline std::unique_ptr<MusicClipController> stalledController()
{
    return std::make_unique<MusicClipController>(std::make_unique<StalledClipPlayer>());
}

// A post id of 36 characters made from a short name ("a" → "aaaaaaaa-0000-…").
inline QString reelId(const QString &name)
{
    // Fills up with zeros or cuts to eight characters, so "a" becomes "a0000000". Names that agree
    // in their first eight characters get the same id.
    QString id = name.leftJustified(8, QLatin1Char('0'), true);
    return id + QStringLiteral("-0000-4000-8000-000000000000");
}

inline QJsonObject reelMap(const QString &name, QJsonObject extra = {})
{
    QJsonObject post{{QStringLiteral("id"), reelId(name)},
                     {QStringLiteral("userId"), QStringLiteral("u-") + name},
                     {QStringLiteral("username"), QStringLiteral("user_") + name},
                     {QStringLiteral("caption"), QStringLiteral("Caption of ") + name},
                     {QStringLiteral("likeCount"), 0},
                     {QStringLiteral("commentCount"), 0}};
    // Copied last, so an extra replaces a default with the same key, as the long caption in the
    // wheel test does.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        post.insert(it.key(), it.value());
    return post;
}

inline QJsonObject reelMusic(const QString &trackId)
{
    // The track id is also part of the address. Tests look for it in the preloader's key to see
    // which track is held.
    return QJsonObject{{QStringLiteral("track"), QJsonObject{{QStringLiteral("id"), trackId},
                                                             {QStringLiteral("title"), QStringLiteral("Campus Morning")},
                                                             {QStringLiteral("artist"), QStringLiteral("The Quad Quartet")},
                                                             {QStringLiteral("url"), QStringLiteral("https://media.example/") + trackId + QStringLiteral(".mp3")},
                                                             {QStringLiteral("durationSeconds"), 120}}},
                       {QStringLiteral("startSeconds"), 2},
                       {QStringLiteral("durationSeconds"), 15},
                       {QStringLiteral("volume"), 0.5}};
}

inline QList<PostRef> reelRecords(const QStringList &names)
{
    QList<PostRef> posts;
    for (const QString &name : names)
        posts.append(PostRecord::make(reelMap(name)));
    return posts;
}

// The JSON counterpart of reelRecords(), for the `posts` of a server reply.
inline QJsonArray reelArray(const QStringList &names)
{
    QJsonArray posts;
    for (const QString &name : names)
        posts.append(reelMap(name));
    return posts;
}

// The short names of a list of posts ("aaaaaaaa-…" → "a").
inline QStringList reelNames(const QList<PostRef> &posts)
{
    QStringList names;
    for (const PostRef &post : posts) {
        // Takes the part before the first dash and strips the filling: "b0000000" becomes "b".
        QString head = post->id().section(QLatin1Char('-'), 0, 0);
        while (head.endsWith(QLatin1Char('0')))
            head.chop(1);
        names << head;
    }
    return names;
}

} // namespace nestova::test
