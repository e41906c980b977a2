/*
 * Plays spotlights in the real viewer screen while time is moved by hand, and checks slide timing,
 * holds, likes, deletion and load failures. A test first sets the server's record with serve(),
 * then openViewer() pushes the screen and waits for its load, and afterwards the test advances the
 * clock or calls the viewer's own handlers. Held replies let a test act while a request is still
 * under way. The pending push finishes when the viewer closes, which is how tests notice the
 * closing.
 */
#include <QAbstractButton>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/screens/spotlights/spotlight_viewer_screen.h"
#include "app/services/media/music_clip_controller.h"
#include "app/services/media/music_clip_player.h"
#include "app/utils/clock_animation.h"
#include "app/widgets/photo_pager.h"
#include "app/widgets/decoded_image_cache.h"
#include "tests/screens/spotlights/spotlight_fixture.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// A clip that never loads: its soundtrack neither plays nor fails, as a slow track would.
class NeverLoadingClip final : public MusicClipPlayer {
public:
    // The wait is a day on the replaceable clock, far longer than the tests advance it, so the
    // load stays open and reports no error either.
    QCoro::Task<> setSource(QString) override { co_await Clock::current().sleepFor(std::chrono::hours(24)); }
    QCoro::Task<> setVolume(double) override { co_return; }
    QCoro::Task<> seek(qint64) override { co_return; }
    QCoro::Task<> resume() override { co_return; }
    QCoro::Task<> pause() override { co_return; }
    QCoro::Task<> stop() override { co_return; }
    qint64 positionMs() const override { return 0; }
    void release() override {}
};

// A slide without a picture or a track, so its timer has nothing to wait for. Pass an empty text
// to get a slide with no writing on it.
QJsonObject textSlide(const QString &id, const QString &text = QStringLiteral("Hello"))
{
    return QJsonObject{{"id", id}, {"text", text}, {"music", QJsonValue::Null}};
}

class SpotlightViewerTest : public SpotlightTest {
protected:
    // May be called again during a test: the next GET then gets the new record. The liked value is
    // raw JSON, so that a test can also send a text or a number in its place.
    void serve(const QJsonArray &posts, QJsonValue liked = false, int likeCount = 3, const QString &owner = "u-owner")
    {
        record = QJsonObject{{"id", "sp-1"}, {"name", "Freshers week"}, {"userId", owner}, {"posts", posts},
                             {"liked", liked}, {"likeCount", likeCount}, {"commentCount", 2}};
        backend->on("GET", QStringLiteral("/social/spotlights/sp-1"), FakeReply::json(QJsonObject{{"spotlight", record}}));
    }
    // Returns once the record has loaded. That does not mean the slide is running: its photo or
    // its music may still be awaited, so tests that need a running timer check for it themselves.
    SpotlightViewerScreen *openViewer(bool owner = false)
    {
        SpotlightViewerScreen::Options options;
        options.makeMusicController = [] { return std::make_unique<MusicClipController>(std::make_unique<NeverLoadingClip>()); };
        viewer = new SpotlightViewerScreen(api, QStringLiteral("sp-1"), owner, options);
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(viewer, QStringLiteral("SpotlightViewerScreen")));
        EXPECT_TRUE(waitUntil([this] { return !viewer->loading(); }));
        return viewer;
    }
    bool running() const { return viewer->progress()->isRunning(); }
    // Gives null until a visible button with this text exists, so it can be polled with waitUntil
    // while a dialog is opening.
    QPushButton *dialogButton(const QString &text) const
    {
        for (QPushButton *button : navigator->findChildren<QPushButton *>())
            if (button->text() == text && button->isVisible())
                return button;
        return nullptr;
    }

    QJsonObject record;
    // Turns null when the screen is destroyed, so a test may still ask about the viewer after it
    // has closed.
    QPointer<SpotlightViewerScreen> viewer;
    std::unique_ptr<Pending<QVariant>> pushed;
};

TEST_F(SpotlightViewerTest, ThreeSlidesWithoutMusicPlayFifteenSecondsEachAndClose)
{
    serve(QJsonArray{textSlide("a"), textSlide("b"), textSlide("c")});
    openViewer();
    EXPECT_EQ(viewer->titleText(), "Freshers week");
    EXPECT_EQ(viewer->positionText(), "1 / 3");
    ASSERT_TRUE(running());
    // Each pass stops 200 ms before the end of a slide, where the bar stands at 14.8 / 15, about
    // 0.987. The remaining 200 ms complete the 15 seconds and lead to the next slide or, after the
    // third, to the closing.
    for (int slide = 0; slide < 3; ++slide) {
        SCOPED_TRACE(slide);
        clock->advance(14'800ms);
        ASSERT_TRUE(viewer);
        EXPECT_EQ(viewer->index(), slide);
        EXPECT_NEAR(viewer->progressFills().at(slide), 14.8 / 15, 0.01);
        // Bars of slides already played must stay completely full, not merely close to it.
        for (int earlier = 0; earlier < slide; ++earlier)
            EXPECT_EQ(viewer->progressFills().at(earlier), 1.0);
        clock->advance(200ms);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(pushed->waitDone());
    // Closed may mean destroyed or just hidden at this point; both are accepted.
    EXPECT_FALSE(viewer && viewer->isVisible());
}

TEST_F(SpotlightViewerTest, ATextOnlySlideIsDrawnOnItsOwnColour)
{
    // With an empty text no letters can cover the pixel that is sampled near the corner.
    serve(QJsonArray{textSlide("a", QString())});
    openViewer();
    QWidget *slide = viewer->pageController()->page(0);
    ASSERT_TRUE(slide);
    EXPECT_TRUE(nearColour(drawnColour(navigator.get(), slide, QPoint(10, 10)), QColor("#30294B")));
}

// The two steps straddle the limit: after 7.9 seconds the slide still waits, and at 8.1 seconds it
// runs without its soundtrack.
TEST_F(SpotlightViewerTest, AClipThatNeverReportsStartsTheSlideEightSecondsAfterItsPicture)
{
    serve(QJsonArray{QJsonObject{{"id", "m"}, {"text", "With music"}, {"music", music("t1")}}, textSlide("b")});
    openViewer();
    EXPECT_TRUE(viewer->slideReady());
    EXPECT_FALSE(viewer->musicReady());
    EXPECT_FALSE(running());
    clock->advance(7'900ms);
    EXPECT_FALSE(running());
    clock->advance(200ms);
    EXPECT_TRUE(running());
    // Running out of patience marks the music of slide 0 as settled, although the clip itself
    // reported nothing.
    EXPECT_EQ(viewer->musicReadyIndex(), std::optional<int>(0));
}

TEST_F(SpotlightViewerTest, AStartUnderAnOlderSlideTokenStartsNothing)
{
    // The first slide's photo is still on its way when the user moves on.
    backend->on("GET", QStringLiteral("/img/a.jpg"), FakeReply::raw(encodedImage(Qt::red, QSize(40, 40), "JPEG"), "image/jpeg").held());
    serve(QJsonArray{QJsonObject{{"id", "a"}, {"url", backend->origin() + "/api/v1/img/a.jpg"}, {"text", ""}}, textSlide("b")});
    openViewer();
    EXPECT_FALSE(viewer->slideReady());
    viewer->next();
    ASSERT_TRUE(waitUntil([this] { return viewer->index() == 1 && running(); }));
    clock->advance(5'000ms);
    // Taken while slide 2 is already running, so an unchanged token later shows that the late
    // photo began no new start.
    const quint64 token = viewer->slideToken();
    backend->releaseAll();
    // Real time lets the released reply travel and be decoded, while the test clock stands still.
    // Progress must therefore remain at 5 / 15, about 0.333.
    letRealTimePass(50ms);
    // The late picture of slide 1 neither restarts nor re-arms slide 2's timer.
    EXPECT_EQ(viewer->slideToken(), token);
    EXPECT_EQ(viewer->index(), 1);
    EXPECT_NEAR(viewer->progress()->progress(), 5.0 / 15, 0.01);
}

TEST_F(SpotlightViewerTest, TapsLongPressesAndPlayPause)
{
    serve(QJsonArray{textSlide("a"), textSlide("b")});
    openViewer();
    // Six of 15 seconds puts the bar at 0.4, clearly apart from the value near 0 expected after
    // the restart.
    clock->advance(6'000ms);
    // The left third of the first slide starts it again.
    viewer->tapAt(viewer->width() / 3.0 - 1);
    EXPECT_EQ(viewer->index(), 0);
    EXPECT_TRUE(waitUntil([this] { return running(); }));
    EXPECT_LT(viewer->progress()->progress(), 0.01);

    // A long press holds; releasing goes on from the same point.
    clock->advance(3'000ms);
    viewer->beginHold();
    // Twice the length of a slide: a timer that ran on during the hold would have left slide 0.
    clock->advance(30'000ms);
    EXPECT_EQ(viewer->index(), 0);
    viewer->endHold();
    // Three seconds were played before the hold, and 3 / 15 is 0.2; the 30 held seconds count for
    // nothing.
    EXPECT_NEAR(viewer->progress()->progress(), 0.2, 0.01);
    EXPECT_TRUE(running());

    // Play does not lift the report control's hold; a tap does.
    viewer->holdForReport();
    // There are two separate reasons to stand still here. The first toggle adds the user's pause
    // to the report hold, and the second takes away just the user's pause, so the button offers
    // Pause again while the timer remains stopped.
    viewer->togglePlayback();
    EXPECT_TRUE(viewer->pausedByUser());
    EXPECT_EQ(viewer->playButton()->toolTip(), "Play Spotlight");
    viewer->togglePlayback();
    EXPECT_EQ(viewer->playButton()->toolTip(), "Pause Spotlight");
    EXPECT_FALSE(running());
    EXPECT_TRUE(viewer->paused());
    // A tap near the right edge does two things at once: it lifts the report hold and moves on to
    // the second slide.
    viewer->tapAt(viewer->width() - 10);
    EXPECT_FALSE(viewer->paused());
    ASSERT_TRUE(waitUntil([this] { return viewer->index() == 1 && running(); }));

    // Going to the background stops the timer; coming back resumes it.
    viewer->setAppActive(false);
    EXPECT_FALSE(running());
    viewer->setAppActive(true);
    EXPECT_TRUE(running());

    // A tap anywhere but the left third of the last slide closes the viewer.
    viewer->tapAt(viewer->width() / 2.0);
    EXPECT_TRUE(pushed->waitDone());
}

// The liked value goes into the served record as it is; sends is the value expected in the body of
// the PUT, and also the state after the reload.
struct LikeCase {
    const char *name;
    QJsonValue liked;
    bool sends;
};

// Only a JSON true counts as liked. The text "true" and the number 1 are read as not liked, so
// toggling them sends true, just as it does for false.
TEST_F(SpotlightViewerTest, LikeIsPutThenReloadedWithTheHeartDisabledBetween)
{
    const QList<LikeCase> cases{{"liked", true, false}, {"not liked", false, true}, {"text true", "true", true}, {"one", 1, true}};
    for (const LikeCase &c : cases) {
        SCOPED_TRACE(c.name);
        serve(QJsonArray{textSlide("a")}, c.liked, 3);
        backend->on("PUT", QStringLiteral("/social/spotlights/sp-1/like"), FakeReply::json(QJsonObject{}).held());
        openViewer();
        EXPECT_EQ(viewer->liked(), c.liked == QJsonValue(true));
        // Drops the requests made while opening, so that the two counted further down are the PUT
        // and the reload after it.
        backend->clearRequests();
        Pending<void> liking(viewer->toggleLike());
        ASSERT_TRUE(backend->waitForRequests(1));
        EXPECT_FALSE(viewer->likeButton()->isEnabled());
        // While the PUT is held the old count still stands: the viewer does not raise or lower the
        // number ahead of the server.
        EXPECT_EQ(viewer->likeCountButton()->text(), "3");
        // The server's record after the change.
        serve(QJsonArray{textSlide("other")}, c.sends, c.sends ? 4 : 2);
        backend->releaseAll();
        ASSERT_TRUE(liking.waitDone());
        // The count comes from the reloaded record, not from arithmetic in the viewer: 4 after a
        // like and 2 after an unlike, both starting from 3.
        const QList<RecordedRequest> sent = backend->requests();
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(sent.at(0).method, "PUT");
        EXPECT_EQ(sent.at(0).json(), QJsonValue(QJsonObject{{"liked", c.sends}}));
        EXPECT_EQ(sent.at(1).method, "GET");
        EXPECT_EQ(viewer->liked(), c.sends);
        EXPECT_EQ(viewer->likeCountButton()->text(), c.sends ? "4" : "2");
        EXPECT_TRUE(viewer->likeButton()->isEnabled());
        // The reload replaces the record, not the slides.
        EXPECT_EQ(viewer->posts().first().value("id").toString(), "a");
        // Leaves the base page in front again, so that the next case opens its viewer from the
        // same starting point.
        viewer->closeViewer();
        ASSERT_TRUE(pushed->waitDone());
    }
}

TEST_F(SpotlightViewerTest, AFailedLikeShowsTheErrorAndChangesNothing)
{
    serve(QJsonArray{textSlide("a")}, false, 3);
    backend->on("PUT", QStringLiteral("/social/spotlights/sp-1/like"), FakeReply::error(403, "FORBIDDEN", "Not allowed."));
    openViewer();
    Pending<void> liking(viewer->toggleLike());
    // Waits for the flag and not for the whole task, so the check does not depend on the error
    // dialog being answered.
    ASSERT_TRUE(waitUntil([this] { return !viewer->liking(); }));
    EXPECT_FALSE(viewer->liked());
    EXPECT_EQ(viewer->likeCountButton()->text(), "3");
    // The error may be noticed in either of two ways: by an OK button, or by another route lying
    // above the viewer.
    EXPECT_TRUE(waitUntil([this] { return dialogButton("OK") != nullptr || navigator->topRoute() != viewer; }));
}

// The viewer closed while its like was on the way: the failure that arrives afterwards is
// dropped, no dialog appears over whatever page is in front now.
TEST_F(SpotlightViewerTest, ALikeFailureArrivingAfterTheViewerClosedShowsNothing)
{
    serve(QJsonArray{textSlide("a")}, false, 3);
    backend->on("PUT", QStringLiteral("/social/spotlights/sp-1/like"), FakeReply::error(403, "FORBIDDEN", "Not allowed.").held());
    openViewer();
    Pending<void> liking(viewer->toggleLike());
    // The PUT must have reached the backend before the viewer closes; otherwise there would be no
    // late failure to drop.
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    viewer->closeViewer();
    ASSERT_TRUE(pushed->waitDone());
    backend->releaseAll();
    // Ends on either outcome, so that a dialog which does appear fails the check below instead of
    // holding up the wait.
    ASSERT_TRUE(waitUntil([&] { return liking.isDone() || dialogButton("OK") != nullptr; }));
    EXPECT_EQ(dialogButton("OK"), nullptr);
}

// A photo slide decodes its photo once, into the image cache the slide draws from, and its
// timer starts only once the photo has been painted; starting the slide again decodes nothing.
TEST_F(SpotlightViewerTest, ASlidesPhotoIsDecodedOnceIntoTheCacheItDrawsFromAndPaintedBeforeItsTimer)
{
    backend->on("GET", "/photos/a.png", FakeReply::raw(encodedImage(Qt::red, QSize(40, 30)), "image/png"));
    const QString url = backend->apiRoot() + "/photos/a.png";
    serve(QJsonArray{QJsonObject{{"id", "a"}, {"url", url}, {"text", ""}, {"music", QJsonValue::Null}}});
    openViewer();
    ASSERT_TRUE(waitUntil([this] { return viewer->slideReady(); }));
    EXPECT_TRUE(viewer->slideImagePainted(0));
    EXPECT_TRUE(running());
    const QImage shown = viewer->slideImage(0);
    ASSERT_FALSE(shown.isNull());
    // PNG keeps colours exactly, so the middle pixel can be compared for equality and needs no
    // tolerance.
    EXPECT_EQ(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(Qt::red));
    EXPECT_EQ(viewer->decodedImages()->count(), 1);

    viewer->previous(); // the first slide starts again from 0
    ASSERT_TRUE(waitUntil([this] { return viewer->slideReady(); }));
    EXPECT_EQ(viewer->decodedImages()->count(), 1);
    // Images with the same cache key share the same data, which shows that the restarted slide
    // draws the earlier decoded photo and not an equal copy decoded anew.
    EXPECT_EQ(viewer->slideImage(0).cacheKey(), shown.cacheKey());
    EXPECT_EQ(backend->count("GET", "/photos/a.png"), 1);
}

TEST_F(SpotlightViewerTest, DeleteCancelResumesAndDeleteCloses)
{
    serve(QJsonArray{textSlide("a"), textSlide("b")});
    backend->on("DELETE", QStringLiteral("/social/spotlights/sp-1"), FakeReply::json(QJsonObject{}));
    openViewer(true);
    clock->advance(4'000ms);
    {
        // The choice remains pending while the confirmation is open, so it is kept in a Pending
        // and the dialog is answered from here. The block ends this first choice before the second
        // one starts.
        Pending<void> choosing(viewer->menuChoice(QStringLiteral("delete")));
        ASSERT_TRUE(waitUntil([this] { return dialogButton("Cancel") != nullptr; }));
        EXPECT_TRUE(viewer->paused());
        EXPECT_FALSE(running());
        dialogButton("Cancel")->click();
        ASSERT_TRUE(choosing.waitDone());
        EXPECT_FALSE(viewer->paused());
        EXPECT_TRUE(running());
        // Cancelling must not have sent anything; the later count of 1 then belongs to the
        // confirmed deletion alone.
        EXPECT_EQ(backend->count("DELETE", "/social/spotlights/sp-1"), 0);
    }
    Pending<void> choosing(viewer->menuChoice(QStringLiteral("delete")));
    ASSERT_TRUE(waitUntil([this] { return dialogButton("Delete") != nullptr; }));
    dialogButton("Delete")->click();
    ASSERT_TRUE(choosing.waitDone());
    EXPECT_EQ(backend->count("DELETE", "/social/spotlights/sp-1"), 1);
    EXPECT_TRUE(pushed->waitDone());
}

TEST_F(SpotlightViewerTest, LoadFailures)
{
    // A first load that fails: the text and Retry, no bars and no like row.
    backend->on("GET", QStringLiteral("/social/spotlights/sp-1"), FakeReply::error(404, "NOT_FOUND", "Spotlight not found."));
    openViewer(true);
    EXPECT_EQ(viewer->bodyText(), "Spotlight not found. (NOT_FOUND, HTTP 404)");
    EXPECT_FALSE(viewer->progressBarsShown());
    EXPECT_FALSE(viewer->bottomRowShown());
    // A viewer opened as owner keeps its menu even when there is no record to show.
    EXPECT_TRUE(viewer->menuButton());

    // Retry, then a reload that fails: bars and like row stay, standing still.
    serve(QJsonArray{textSlide("a"), textSlide("b")});
    Pending<void> retry(viewer->load());
    ASSERT_TRUE(retry.waitDone());
    EXPECT_EQ(viewer->bodyText(), "");
    clock->advance(3'000ms);
    backend->on("GET", QStringLiteral("/social/spotlights/sp-1"), FakeReply::error(500, "SERVER", "Down."));
    Pending<void> reload(viewer->load());
    ASSERT_TRUE(reload.waitDone());
    EXPECT_FALSE(viewer->bodyText().isEmpty());
    EXPECT_TRUE(viewer->progressBarsShown());
    EXPECT_TRUE(viewer->bottomRowShown());
    EXPECT_EQ(viewer->posts().size(), 2);
    // Together with the 3 seconds before the reload this makes 23, more than the 15 of a slide, so
    // a timer still running would have moved on to index 1.
    clock->advance(20'000ms);
    EXPECT_FALSE(running());
    EXPECT_EQ(viewer->index(), 0);
}

TEST_F(SpotlightViewerTest, AnEmptySpotlightSaysSo)
{
    // An empty list is a successful load, yet it hides the bars and the like row just as a failed
    // first load does.
    serve(QJsonArray{});
    openViewer();
    EXPECT_EQ(viewer->bodyText(), "No posts in this Spotlight.");
    EXPECT_FALSE(viewer->progressBarsShown());
    EXPECT_FALSE(viewer->bottomRowShown());
}

TEST_F(SpotlightViewerTest, Screenshots)
{
    for (const char *themeId : {"light", "dark"}) {
        const QString theme = QString::fromLatin1(themeId);
        useCatalogueTheme(theme);
        for (const int width : {1280, 800}) {
            navigator->resize(width, 800);
            serve(QJsonArray{textSlide("a", "Our first week on campus: the quad, the library and the lake."),
                             QJsonObject{{"id", "m"}, {"text", "With music"}, {"music", music("t1")}}, textSlide("c")},
                  true, 12);
            // The light pictures show the owner's viewer and the dark ones a visitor's, so both
            // variants are drawn without doubling the number of runs.
            openViewer(theme == "light");
            // Five of 15 seconds, so the first bar is a third full in the picture.
            clock->advance(5'000ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("spotlight_viewer_%1_%2").arg(width).arg(theme),
                                        QSize(width, 800)).isEmpty());
            viewer->closeViewer();
            ASSERT_TRUE(pushed->waitDone());
        }
    }
}

} // namespace
} // namespace nestova::test
