/*
 * Puts the moments viewer on a Navigator backed by the fake backend, with music that never gets
 * past loading. SetUp() prepares the caches, default replies and a blank bottom route. A test then
 * registers its pictures and calls open(), which pushes a viewer over that route. The viewer
 * reports back through two callbacks, which fill viewed and closings.
 */
#pragma once

#include <QJsonArray>
#include <QJsonObject>

#include "app/screens/moments/moment_frame_gate.h"
#include "app/screens/moments/moments_viewer_screen.h"
#include "app/services/media/music_clip_controller.h"
#include "app/services/media/music_clip_player.h"
#include "app/services/media/music_preloader.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/utils/clock_animation.h"
#include "app/widgets/decoded_image_cache.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/run_sync.h"

namespace nestova::test {

inline const QString kViewerUserId = QStringLiteral("u-me");

// A clip that never loads: its soundtrack neither plays nor fails, as a slow track would.
class SilentClipPlayer final : public MusicClipPlayer {
public:
    // Suspends on Clock::current(), so the load completes only once that clock has moved 24 hours
    // on.
    QCoro::Task<> setSource(QString) override { co_await Clock::current().sleepFor(std::chrono::hours(24)); }
    QCoro::Task<> setVolume(double) override { co_return; }
    QCoro::Task<> seek(qint64) override { co_return; }
    QCoro::Task<> resume() override { co_return; }
    QCoro::Task<> pause() override { co_return; }
    QCoro::Task<> stop() override { co_return; }
    qint64 positionMs() const override { return 0; }
    void release() override {}
};

// The viewer on a navigator against the fake backend, with the moments' images served from it.
class MomentsViewerTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        remote = std::make_shared<RemoteContentCache>(QString());
        decoded = std::make_shared<DecodedImageCache>();
        backend->on("PUT", QStringLiteral("/social/moments/*/view"), FakeReply::json(QJsonObject{}));
        // Wildcard default: a moment without its own serveImages() call gets an empty image list.
        backend->on("GET", QStringLiteral("/social/moments/*/images"), FakeReply::json(QJsonObject{{"images", QJsonArray{}}}));
        navigator = std::make_unique<Navigator>();
        navigator->resize(1280, 900);
        // A blank route stays at the bottom, so an open viewer sits at depth 2 and the tests can
        // wait for depth 1 to know it has closed.
        base = std::make_unique<Pending<QVariant>>(navigator->push(new QWidget));
        navigator->show();
    }
    void TearDown() override
    {
        // The navigator goes before the base teardown, so its screens don't outlive what
        // BackendTest set up for them.
        navigator.reset();
        BackendTest::TearDown();
    }

    // The full address under which servePicture() registers the same name: "p1.jpg" becomes the
    // API root followed by /img/p1.jpg.
    QString imageUrl(const QString &name) const { return backend->apiRoot() + QStringLiteral("/img/") + name; }
    // Serves a picture at imageUrl(name).
    void servePicture(const QString &name, QColor colour, bool held = false)
    {
        FakeReply reply = FakeReply::raw(encodedImage(colour, QSize(360, 640), "JPEG"), "image/jpeg");
        if (held)
            reply.held();
        backend->on("GET", QStringLiteral("/img/") + name, reply);
    }
    void serveImages(qint64 momentId, const QJsonArray &images)
    {
        // The array is sent unchanged, so its order is the order the viewer receives. Id 81 gives
        // /social/moments/81/images.
        backend->on("GET", QStringLiteral("/social/moments/%1/images").arg(momentId),
                    FakeReply::json(QJsonObject{{"images", images}}));
    }
    QJsonObject image(qint64 id, const QString &name) const
    {
        return QJsonObject{{"id", id}, {"image_url", imageUrl(name)}};
    }
    static QJsonObject music()
    {
        return QJsonObject{{"track", QJsonObject{{"id", "t1"}, {"title", "Campus Morning"}, {"artist", "The Quad Quartet"},
                                                 {"url", "https://media.example/campus-morning.mp3"}}},
                           {"startSeconds", 2},
                           {"durationSeconds", 15},
                           {"volume", 0.8}};
    }

    MomentsViewerScreen *open(QList<MomentRef> moments, int initialIndex = 0)
    {
        MomentsViewerScreen::Options options;
        // Both caches belong to the fixture, so a second viewer opened in the same test starts
        // with what the first one left in them.
        options.remoteContent = remote;
        options.decodedImages = decoded;
        options.makeMusicController = [] { return std::make_unique<MusicClipController>(std::make_unique<SilentClipPlayer>()); };
        auto *viewer = new MomentsViewerScreen(QJsonObject{{"id", kViewerUserId}}, std::move(moments), initialIndex,
                                               [this](qint64 id) { viewed << id; }, {}, options);
        QObject::connect(viewer, &MomentsViewerScreen::closed, [this] { ++closings; });
        // Replaces the pending result of the previous open(), so only the latest viewer's result
        // can be read from pushed.
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(viewer, QStringLiteral("MomentsViewerScreen")));
        return viewer;
    }
    static bool running(const MomentsViewerScreen *viewer) { return viewer->progressController()->isRunning(); }
    bool becomesReady(const MomentsViewerScreen *viewer, const QString &key)
    {
        // Keys join the moment id and the frame index with a colon, as in "81:0". The result must
        // be checked, since a false return means the frame did not become ready.
        return waitUntil([viewer, key] { return viewer->gate()->readyFrameKey() == key; });
    }

    std::shared_ptr<RemoteContentCache> remote;
    std::shared_ptr<DecodedImageCache> decoded;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<Pending<QVariant>> base;
    std::unique_ptr<Pending<QVariant>> pushed;
    // Neither viewed nor closings is reset by open(): they add up over all viewers of one test.
    QList<qint64> viewed;
    int closings = 0;
};

inline MomentRef momentRecord(QJsonObject fields)
{
    // Each call allocates its own object, so two moments built from equal fields still don't share
    // state.
    return std::make_shared<QJsonObject>(std::move(fields));
}

} // namespace nestova::test
