/*
 * Drives the moments viewer against a fake backend and a clock moved by hand, to pin down when a
 * frame's timer may run, which requests go out and how taps, swipes and holds change the position.
 * Most waits are for a frame key, the moment's id and the frame's index, as in 57:0, because the
 * timer cannot start before that frame is ready. Timed steps use clock->advance, while replies and
 * pictures need real turns of the event loop, hence waitUntil and letRealTimePass. Replies marked
 * as held stay unanswered until released, which lets a test choose their order.
 */
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/config/deployment_settings.h"
#include "app/widgets/moment_invite_cover.h"
#include "engine/app_lifecycle.h"
#include "engine/motion.h"
#include "tests/screens/moments/moments_viewer_fixture.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// The image is ready but the clip stays silent, so only the eight-second fallback can start the
// frame. At 7,999 ms it still waits and one more millisecond sets it off. The gate then names 57
// as music ready although no report ever came.
TEST_F(MomentsViewerTest, AFrameWithMusicStartsEightSecondsAfterItsImageWhenTheClipNeverReports)
{
    servePicture("a.jpg", Qt::darkCyan);
    serveImages(57, QJsonArray{image(1, "a.jpg")});
    auto *viewer = open({momentRecord({{"id", 57}, {"user_id", "u-ana"}, {"music", music()}, {"image_count", 1}})});
    ASSERT_TRUE(becomesReady(viewer, "57:0"));
    EXPECT_FALSE(running(viewer));
    EXPECT_FALSE(viewer->musicReady());
    // A soundtrack exists while musicReady() is false, so the frame is waiting for a clip it
    // really has, not running into a missing one.
    ASSERT_NE(viewer->soundtrack(), nullptr);
    clock->advance(7'999ms);
    EXPECT_FALSE(running(viewer));
    clock->advance(1ms);
    EXPECT_TRUE(running(viewer));
    EXPECT_EQ(viewer->gate()->musicReadyMomentId(), std::optional<qint64>(57));
}

TEST_F(MomentsViewerTest, AFrameWhoseClipReportsStartsAsSoonAsItsImageIsReady)
{
    servePicture("a.jpg", Qt::darkCyan);
    serveImages(57, QJsonArray{image(1, "a.jpg")});
    auto *viewer = open({momentRecord({{"id", 57}, {"user_id", "u-ana"}, {"music", music()}})});
    // The clip reports before the image: the frame runs the moment its image is there.
    ASSERT_TRUE(waitUntil([&] { return viewer->momentImages().contains(57); }));
    // Only the image list is known at this point, and a list is not yet a drawn picture, so the
    // report alone must not start the frame. The clock is not advanced in this test, so the later
    // start cannot come from the eight-second fallback.
    viewer->onMusicReady(57);
    EXPECT_FALSE(running(viewer));
    ASSERT_TRUE(becomesReady(viewer, "57:0"));
    EXPECT_TRUE(running(viewer));
    // A report for another moment counts for nothing.
    viewer->onMusicReady(99);
    // A report with another id must not overwrite the accepted one, so the gate still names 57.
    EXPECT_EQ(viewer->gate()->musicReadyMomentId(), std::optional<qint64>(57));
}

TEST_F(MomentsViewerTest, ALatePictureOfAnEarlierFrameNeverStartsTheNextFramesTimer)
{
    // Both pictures are held, so that the test and not the network decides which of them arrives
    // first.
    servePicture("a.jpg", Qt::darkCyan, true);
    servePicture("b.jpg", Qt::darkMagenta, true);
    serveImages(57, QJsonArray{image(1, "a.jpg"), image(2, "b.jpg")});
    auto *viewer = open({momentRecord({{"id", 57}, {"user_id", "u-ana"}})});
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; })); // the frame's picture and the next, ahead
    // A tap at x = 1000 falls in the forward part of the viewer and moves to frame 1 while frame 0
    // is still loading.
    viewer->tapAt(1000);
    EXPECT_EQ(viewer->imageIndexes().value(57), 1);
    ASSERT_TRUE(waitUntil([&] { return viewer->gate()->preparingFrameKey() == QStringLiteral("57:1"); }));
    backend->release(0); // frame 0's picture, late
    // That something does not happen cannot be waited for, so the late picture gets some real time
    // to arrive before the gate is checked.
    letRealTimePass(50ms);
    EXPECT_EQ(viewer->gate()->readyFrameKey(), std::nullopt);
    EXPECT_FALSE(running(viewer));
    backend->releaseAll();
    ASSERT_TRUE(becomesReady(viewer, "57:1"));
    EXPECT_TRUE(running(viewer));
    // Frame 0 counts as full because it was passed, though its picture never showed in time. Frame
    // 1 stands at 0.0 since the clock has not moved.
    EXPECT_EQ(viewer->progressFills(), (QList<double>{1.0, 0.0}));
}

TEST_F(MomentsViewerTest, EachMomentsImageListIsAskedForOncePerViewer)
{
    servePicture("a.jpg", Qt::darkCyan);
    servePicture("b.jpg", Qt::darkMagenta);
    serveImages(57, QJsonArray{image(1, "a.jpg")});
    serveImages(58, QJsonArray{image(2, "b.jpg")});
    auto *viewer = open({momentRecord({{"id", 57}, {"user_id", "u-ana"}}), momentRecord({{"id", 58}, {"user_id", "u-ben"}})});
    ASSERT_TRUE(becomesReady(viewer, "57:0"));
    // The next moment's list was asked for ahead.
    ASSERT_TRUE(waitUntil([&] { return viewer->momentImages().contains(58); }));
    // Two rounds visit both moments again, so a list fetched on every showing would push the
    // counts below past one.
    for (int round = 0; round < 2; ++round) {
        viewer->showNextPoster();
        EXPECT_EQ(viewer->index(), 1);
        EXPECT_EQ(viewer->contentKind(), MomentsViewerScreen::ContentKind::Image); // at once, no placeholder
        viewer->showPreviousPoster();
        EXPECT_EQ(viewer->index(), 0);
    }
    ASSERT_TRUE(becomesReady(viewer, "57:0"));
    EXPECT_EQ(backend->count("GET", "/social/moments/57/images"), 1);
    EXPECT_EQ(backend->count("GET", "/social/moments/58/images"), 1);
}

TEST_F(MomentsViewerTest, AFailedImageListHoldsItsMomentOnThePlaceholderAndIsNotAskedAgain)
{
    backend->on("GET", QStringLiteral("/social/moments/57/images"),
                FakeReply::error(500, QStringLiteral("server_error"), QStringLiteral("Something went wrong.")));
    auto *viewer = open({momentRecord({{"id", 57}, {"user_id", "u-ana"}}), momentRecord({{"id", 58}, {"user_id", "u-ben"}})});
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", "/social/moments/57/images") == 1; }));
    // The request has been counted, but its error still has to reach the viewer. The pause lets
    // that happen, so the placeholder seen next is the lasting state and not just the one before
    // the answer.
    letRealTimePass(50ms);
    EXPECT_EQ(viewer->contentKind(), MomentsViewerScreen::ContentKind::Loading);
    viewer->tapAt(1000); // taps wait for the list
    EXPECT_EQ(viewer->index(), 0);
    // Twenty seconds is more than the fifteen after which a text frame moves on, so a timer
    // running behind the placeholder would have changed the index by now.
    clock->advance(20s);
    EXPECT_EQ(viewer->index(), 0);
    EXPECT_FALSE(running(viewer));
    // A swipe still moves on, and coming back asks for nothing again.
    viewer->showNextPoster();
    // The failure belongs to moment 57 alone; its neighbour loads and becomes ready as usual.
    ASSERT_TRUE(becomesReady(viewer, "58:0"));
    viewer->showPreviousPoster();
    letRealTimePass(50ms);
    EXPECT_EQ(viewer->contentKind(), MomentsViewerScreen::ContentKind::Loading);
    EXPECT_EQ(backend->count("GET", "/social/moments/57/images"), 1);
}

TEST_F(MomentsViewerTest, TheViewerClosesAfterTheLastFrameOfTheLastMoment)
{
    auto *viewer = open({momentRecord({{"id", 57}, {"user_id", "u-ana"}, {"text", "First"}}),
                         momentRecord({{"id", 58}, {"user_id", "u-ana"}, {"text", "Second"}})});
    QPointer<MomentsViewerScreen> alive(viewer);
    ASSERT_TRUE(becomesReady(viewer, "57:0"));
    EXPECT_EQ(viewer->shownText(), QStringLiteral("First"));
    // A text frame lasts fifteen seconds from the moment it is ready, which is why each advance
    // comes after becomesReady. Advancing earlier would spend the time before the timer runs.
    clock->advance(15s);
    EXPECT_EQ(viewer->index(), 1);
    ASSERT_TRUE(becomesReady(viewer, "58:0"));
    EXPECT_EQ(viewer->shownText(), QStringLiteral("Second"));
    // Running out of the first moment only moves on. The close callback fires once, after the
    // second one runs out, and the route then leaves the navigator.
    EXPECT_EQ(closings, 0);
    clock->advance(15s);
    EXPECT_EQ(closings, 1);
    ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; }));
    EXPECT_TRUE(pushed->isDone());
    EXPECT_EQ(viewed, (QList<qint64>{57, 58}));
}

// Three kinds of moment pass through one viewer: another user's (61), the viewer's own (60) and a
// queued one with a negative id (-4). All three get the local mark, but just 61 may cause a view
// request.
TEST_F(MomentsViewerTest, EveryMomentShownIsMarkedViewedAndOnlyOthersServerMomentsAreRecorded)
{
    // The queued moment carries its picture as base64 bytes in the record, so it can be shown
    // without asking the backend for an image list.
    const QJsonArray local{QJsonObject{{"id", -1}, {"image_bytes", QString::fromLatin1(encodedImage(Qt::red).toBase64())}}};
    const MomentRef own = momentRecord({{"id", 60}, {"user_id", kViewerUserId}, {"text", "Mine"}});
    const MomentRef queued = momentRecord({{"id", -4}, {"user_id", kViewerUserId}, {"is_queued", true}, {"local_images", local}});
    const MomentRef other = momentRecord({{"id", 61}, {"user_id", "u-ana"}, {"text", "Theirs"}, {"is_viewed", false}});
    auto *viewer = open({other, own, queued});
    ASSERT_TRUE(waitUntil([&] { return viewed.size() == 1; }));
    viewer->showNextPoster();
    ASSERT_TRUE(becomesReady(viewer, "60:0"));
    // Moment 60 is a text with a single frame, so one tap leaves it for the queued moment.
    viewer->tapAt(1000);
    ASSERT_TRUE(becomesReady(viewer, "-4:0"));
    EXPECT_EQ(viewer->contentKind(), MomentsViewerScreen::ContentKind::Image);
    ASSERT_NE(viewer->sendingPill(), nullptr);
    EXPECT_EQ(viewer->sendingPill()->text(), QStringLiteral("Sending Moment..."));
    EXPECT_EQ(viewed, (QList<qint64>{61, 60, -4}));
    // The viewer writes the mark into the shared records, so it can be read through the references
    // made above. It is the number 1, also for 61, which began with the boolean false.
    for (const MomentRef &m : {other, own, queued})
        EXPECT_EQ(m->value("is_viewed"), QJsonValue(1));
    ASSERT_TRUE(waitUntil([&] { return backend->count("PUT", "/social/moments/61/view") == 1; }));
    // The request for 61 has already arrived. The extra time gives an unwanted request for 60 or
    // -4 the chance to show up before the counts are taken.
    letRealTimePass(30ms);
    // Nothing for the own moment, nothing at all for the queued one.
    EXPECT_EQ(backend->count("PUT", "/social/moments/60/view"), 0);
    EXPECT_EQ(backend->count("GET", "/social/moments/-4/images"), 0);
    for (const RecordedRequest &request : backend->requests())
        EXPECT_FALSE(request.rawPath.contains("-4")) << request.rawPath.toStdString();
}

TEST_F(MomentsViewerTest, OpeningStartsAtTheChosenPostersFirstUnviewedMoment)
{
    // The initial index counts in the list handed in and chooses a poster, not the moment to start
    // at. In the last case index 1 is moment 72, but both moments of its poster are seen, so the
    // start is 70, the poster's first.
    const struct {
        const char *name;
        int initialIndex;
        QList<bool> viewedFlags; // of the input list: a1, a2, b1
        qint64 start;
    } cases[] = {
        {"an index past the end takes the last moment's poster", 7, {false, false, false}, 71},
        {"the poster's second moment is the first unseen", 0, {true, false, false}, 72},
        {"every moment of the poster seen starts at its first", 1, {true, true, false}, 70},
    };
    for (const auto &c : cases) {
        const QList<MomentRef> input{
            momentRecord({{"id", 70}, {"user_id", "a"}, {"created_at", "2026-01-01T08:00:00Z"}, {"is_viewed", c.viewedFlags[0]}}),
            momentRecord({{"id", 72}, {"user_id", "a"}, {"created_at", "2026-01-01T09:00:00Z"}, {"is_viewed", c.viewedFlags[1]}}),
            momentRecord({{"id", 71}, {"user_id", "b"}, {"is_viewed", c.viewedFlags[2]}})};
        auto *viewer = open(input, c.initialIndex);
        EXPECT_EQ(viewer->moments()[viewer->index()]->value("id").toInteger(), c.start) << c.name;
        // Each viewer is closed and its route waited out, so the next case opens on a navigator
        // that is back at depth 1.
        viewer->closeViewer();
        ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; }));
    }
}

TEST_F(MomentsViewerTest, TapsStepThroughFramesAndAMomentShownAgainResumesAtItsFrame)
{
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        servePicture(name, Qt::darkGreen);
    serveImages(57, QJsonArray{image(1, "a.jpg"), image(2, "b.jpg"), image(3, "c.jpg")});
    serveImages(58, QJsonArray{image(4, "d.jpg")});
    auto *viewer = open({momentRecord({{"id", 57}, {"user_id", "u-ana"}, {"image_count", 4}}),
                         momentRecord({{"id", 58}, {"user_id", "u-ana"}})});
    ASSERT_TRUE(becomesReady(viewer, "57:0"));
    // Back on the very first frame does nothing, and the frame runs on.
    viewer->tapAt(0.31 * viewer->width());
    EXPECT_EQ(viewer->index(), 0);
    EXPECT_EQ(viewer->gate()->readyFrameKey(), QStringLiteral("57:0"));
    EXPECT_TRUE(running(viewer));
    // Three loaded images make three segments of 57 (not the four it promised) and one of 58.
    EXPECT_EQ(viewer->progressFills().size(), 4);
    // The border between back and forward lies between 0.31 and 0.32 of the width: the tap at 0.31
    // went back and found nothing, while this one goes forward. With the next tap the index runs
    // from 0 over 1 to 2.
    viewer->tapAt(0.32 * viewer->width());
    viewer->tapAt(0.5 * viewer->width());
    EXPECT_EQ(viewer->imageIndexes().value(57), 2);
    ASSERT_TRUE(becomesReady(viewer, "57:2"));
    EXPECT_EQ(viewer->shownImageUrl(), imageUrl("c.jpg"));
    viewer->tapAt(1000);
    EXPECT_EQ(viewer->index(), 1);
    ASSERT_TRUE(becomesReady(viewer, "58:0"));
    // The bar spans both moments of this poster, so the three passed frames of 57 are full and the
    // single frame of 58 has just begun.
    EXPECT_EQ(viewer->progressFills(), (QList<double>{1.0, 1.0, 1.0, 0.0}));
    // A tap near the left edge on the only frame of 58 leads back to 57, which resumes at frame 2,
    // where it was left, and not at frame 0.
    viewer->tapAt(10);
    EXPECT_EQ(viewer->index(), 0);
    ASSERT_TRUE(becomesReady(viewer, "57:2"));
    EXPECT_EQ(viewer->shownImageUrl(), imageUrl("c.jpg"));
}

TEST_F(MomentsViewerTest, HoldsFromTheHeaderTheAppAndLongPressesStopTheTimer)
{
    auto *viewer = open({momentRecord({{"id", 57}, {"user_id", "u-ana"}, {"text", "Hold on"}}),
                         momentRecord({{"id", 58}, {"user_id", "u-ana"}, {"text", "Next"}})});
    ASSERT_TRUE(becomesReady(viewer, "57:0"));
    clock->advance(5s);
    viewer->playButton()->click();
    // The tooltip names what the next press will do, so it offers Play while the viewer is held.
    EXPECT_EQ(viewer->playButton()->toolTip(), QStringLiteral("Play Moment"));
    // Five seconds had already run, so without the hold another ten would have ended the frame.
    // Thirty leave no doubt that the timer stands still.
    clock->advance(30s);
    EXPECT_EQ(viewer->index(), 0);
    // The toggle stays across moments until pressed again.
    viewer->showNext(0, 57, 0);
    ASSERT_TRUE(becomesReady(viewer, "58:0"));
    EXPECT_FALSE(running(viewer));
    viewer->playButton()->click();
    EXPECT_EQ(viewer->playButton()->toolTip(), QStringLiteral("Pause Moment"));
    EXPECT_TRUE(running(viewer));
    // The lifecycle state is shared by the whole process, so it has to be set back to Resumed, for
    // the rest of this test as well as for later ones.
    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    EXPECT_FALSE(running(viewer));
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    EXPECT_TRUE(running(viewer));
    // A long press through the mouse: held while down, going on when released.
    QTest::mousePress(viewer, Qt::LeftButton, {}, QPoint(640, 450));
    // A press this long counts as a hold. The clock is advanced between press and release because
    // the hold is recognised while the button is still down.
    clock->advance(600ms);
    EXPECT_TRUE(viewer->paused());
    EXPECT_FALSE(running(viewer));
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, QPoint(640, 450));
    EXPECT_FALSE(viewer->paused());
    EXPECT_TRUE(running(viewer));
    EXPECT_EQ(viewer->index(), 1); // the release of a hold is no tap
}

TEST_F(MomentsViewerTest, TheInviteCoverHoldsTheTimerUntilItsPictureIsDrawn)
{
    const QString channel = QStringLiteral("123e4567-e89b-42d3-a456-426614174000");
    // The channel's details are held, which keeps the cover unfinished for as long as the test
    // needs to look at the waiting state.
    backend->on("GET", QStringLiteral("/social/channels/") + channel,
                FakeReply::json(QJsonObject{{"channel", QJsonObject{{"name", "Robotics"}}}}).held());
    // The link is built from the configured site address, so it is recognised as one of the site's
    // own whatever that setting is.
    const QString text = QStringLiteral("Follow this channel on Nestova.\n") + DeploymentSettings::current().siteAddress +
                         QStringLiteral("/channel/") + channel;
    auto *viewer = open({momentRecord({{"id", 57}, {"user_id", "u-ana"}, {"text", text}})});
    ASSERT_TRUE(waitUntil([&] { return viewer->contentKind() == MomentsViewerScreen::ContentKind::InviteCover; }));
    ASSERT_NE(viewer->linkButton(), nullptr);
    EXPECT_EQ(viewer->linkButton()->text(), QStringLiteral("View channel"));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    letRealTimePass(30ms);
    // The gate is not even preparing the frame while the cover waits for its channel, so there is
    // nothing yet that could start the timer.
    EXPECT_EQ(viewer->gate()->preparingFrameKey(), std::nullopt);
    EXPECT_FALSE(running(viewer));
    backend->releaseAll();
    ASSERT_TRUE(becomesReady(viewer, "57:0"));
    EXPECT_TRUE(viewer->readyInviteCovers().contains(QStringLiteral("57:0")));
    EXPECT_EQ(viewer->inviteCover()->title(), QStringLiteral("Robotics"));
    EXPECT_TRUE(running(viewer));
}

TEST_F(MomentsViewerTest, TheNextMomentsSoundtrackIsPreparedAheadAndReleasedWhenItHasNone)
{
    auto *viewer = open({momentRecord({{"id", 57}, {"user_id", "u-ana"}, {"text", "Quiet"}}),
                         momentRecord({{"id", 58}, {"user_id", "u-ana"}, {"text", "Loud"}, {"music", music()}}),
                         momentRecord({{"id", 59}, {"user_id", "u-ben"}, {"text", "Quiet again"}})});
    // Positions outside the list, here -1 and 3 with three moments, count as one frame, so a
    // caller may ask about a neighbour that does not exist.
    EXPECT_EQ(viewer->momentFrameCount(-1, std::nullopt), 1);
    EXPECT_EQ(viewer->momentFrameCount(3, std::nullopt), 1);
    ASSERT_TRUE(becomesReady(viewer, "57:0"));
    // Ready without a soundtrack of its own: the next one's clip is prepared.
    ASSERT_NE(viewer->musicPreloader()->held(), nullptr);
    viewer->tapAt(1000);
    ASSERT_TRUE(becomesReady(viewer, "58:0"));
    // Moment 58 has music, so it runs only after the eight-second fallback, unlike the silent text
    // before it.
    clock->advance(8s); // its own clip never reports
    EXPECT_TRUE(running(viewer));
    // The moment after it has none: the prepared clip is let go.
    EXPECT_EQ(viewer->musicPreloader()->held(), nullptr);
}

TEST_F(MomentsViewerTest, AChangeOfMomentCrossFadesUnlessMotionIsReduced)
{
    // The motion setting is global, so its value is kept here and put back at the end for the
    // tests that follow.
    const bool reduced = Motion::reduced();
    for (bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced motion" : "full motion");
        Motion::setReduced(reduce);
        auto *viewer = open({momentRecord({{"id", 57}, {"user_id", "u-ana"}, {"text", "One"}}),
                             momentRecord({{"id", 58}, {"user_id", "u-ana"}, {"text", "Two"}})});
        ASSERT_TRUE(becomesReady(viewer, "57:0"));
        // The list of 58 must be in before the tap. Otherwise the placeholder would show first,
        // and its change to the text would blur the fade that is being measured.
        ASSERT_TRUE(waitUntil([&] { return viewer->momentImages().contains(58); }));
        // The placeholder gave way to the text: that faded too.
        clock->advance(1s);
        EXPECT_FALSE(viewer->fading());
        viewer->tapAt(1000);
        EXPECT_EQ(viewer->fading(), !reduce);
        // The fade lasts 180 ms: at 179 it is still going and one millisecond later it is over.
        // With reduced motion there is no fade at any of these points.
        clock->advance(179ms);
        EXPECT_EQ(viewer->fading(), !reduce);
        clock->advance(1ms);
        EXPECT_FALSE(viewer->fading());
        viewer->closeViewer();
        ASSERT_TRUE(waitUntil([&] { return navigator->depth() == 1; }));
    }
    Motion::setReduced(reduced);
}

TEST_F(MomentsViewerTest, SiteLinksInAMomentGetTheirButtonOnceTheImagesAreThere)
{
    const QString site = DeploymentSettings::current().siteAddress;
    const QString uuid = QStringLiteral("123e4567-e89b-42d3-a456-426614174000");
    servePicture("a.jpg", Qt::darkCyan);
    for (qint64 id : {91, 92, 93, 94})
        serveImages(id, QJsonArray{image(id, "a.jpg")});
    // A single listing link becomes the button and is cut from the caption, which keeps the
    // remaining words without outer spaces. With two listing links neither is chosen, so there is
    // no button and the text stays whole.
    const struct {
        const char *name;
        QString text;
        QString button; // empty: none
        QString caption;
    } cases[] = {
        {"a store", "New stock in! " + site + "/listing/store/" + uuid, "Visit store", "New stock in!"},
        {"a place", site + "/listing/stay/" + uuid + " viewing Saturday", "View place", "viewing Saturday"},
        {"an item", "Selling my desk " + site + "/listing/market/" + uuid, "View listing", "Selling my desk"},
        {"two listings are no button", "Two rooms " + site + "/listing/stay/" + uuid + " " + site + "/listing/store/" + uuid,
         "", "Two rooms " + site + "/listing/stay/" + uuid + " " + site + "/listing/store/" + uuid},
    };
    QList<MomentRef> moments;
    qint64 id = 91;
    // Braced lists are evaluated from left to right, so the first record has id 91 and user u-92.
    // The users only need to differ, which gives each moment a poster of its own.
    for (const auto &c : cases)
        moments << momentRecord({{"id", id++}, {"user_id", QStringLiteral("u-%1").arg(id)}, {"text", c.text}});
    auto *viewer = open(moments);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].name);
        viewer->moveToMoment(i);
        ASSERT_TRUE(becomesReady(viewer, QStringLiteral("%1:0").arg(91 + i)));
        // A missing button is read as an empty string, so it can be compared with the empty text
        // of the last case.
        EXPECT_EQ(viewer->linkButton() ? viewer->linkButton()->text() : QString(), cases[i].button);
        EXPECT_EQ(viewer->captionText(), cases[i].caption);
    }
}

} // namespace
} // namespace nestova::test
