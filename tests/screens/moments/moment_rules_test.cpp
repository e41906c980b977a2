/*
 * Checks the rules behind the moments viewer without putting a viewer on screen. The first tests
 * run tables of inputs through static functions: grouping, start positions, invitation texts,
 * frame counts, taps and swipes. The later ones drive a gesture recognizer and a frame gate by
 * hand, with the clock moved step by step, and read what their signals wrote into a log or
 * counters. For the gate the order counts: the current moment is set, its frame is prepared and
 * reported ready, and old state is cleared before the next moment.
 */
#include <gtest/gtest.h>

#include <QJsonObject>

#include "app/config/deployment_settings.h"
#include "app/screens/moments/moment_frame_gate.h"
#include "app/screens/moments/moment_gestures.h"
#include "app/screens/moments/moments_viewer_screen.h"
#include "app/utils/clock_animation.h"
#include "engine/motion.h"
#include "tests/support/app_test.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;
using Viewer = MomentsViewerScreen;

// Every call makes a new shared record, so a test can tell by pointer whether a list holds the
// same record or one that merely looks alike.
MomentRef moment(QJsonObject fields)
{
    return std::make_shared<QJsonObject>(std::move(fields));
}

QList<qint64> ids(const QList<MomentRef> &moments)
{
    QList<qint64> out;
    for (const MomentRef &m : moments)
        out << m->value("id").toInteger();
    return out;
}

TEST(MomentGroupingTest, PostersKeepTheirFirstAppearanceAndMomentsTheirTimeOrder)
{
    // In the first case A leads because its moment 1 heads the input, though B's moment of 08:00
    // is the oldest; within A, 3 (09:00) goes before 1 (10:00), which gives 3, 1, 2. In the third,
    // 12:00 at +02:00 is 10:00 UTC, so both times are equal. In the last, 7 and "7" join as 1, 3,
    // and the two without a poster follow as 2, 4.
    const struct {
        const char *name;
        QList<QJsonObject> input;
        QList<qint64> expected;
    } cases[] = {
        {"A, B, A gives A's two oldest first, then B",
         {{{"id", 1}, {"user_id", "a"}, {"created_at", "2026-01-01T10:00:00Z"}},
          {{"id", 2}, {"user_id", "b"}, {"created_at", "2026-01-01T08:00:00Z"}},
          {{"id", 3}, {"user_id", "a"}, {"created_at", "2026-01-01T09:00:00Z"}}},
         {3, 1, 2}},
        {"an unreadable time keeps the list order around it",
         {{{"id", 1}, {"user_id", "a"}, {"created_at", "2026-01-01T10:00:00Z"}},
          {{"id", 2}, {"user_id", "a"}, {"created_at", "soon"}},
          {{"id", 3}, {"user_id", "a"}}},
         {1, 2, 3}},
        {"equal times stay in list order",
         {{{"id", 5}, {"user_id", "a"}, {"created_at", "2026-01-01T10:00:00Z"}},
          {{"id", 4}, {"user_id", "a"}, {"created_at", "2026-01-01T12:00:00+02:00"}}},
         {5, 4}},
        {"numeric and text poster ids are one poster; moments without one form their own group",
         {{{"id", 1}, {"user_id", 7}},
          {{"id", 2}},
          {{"id", 3}, {"user_id", "7"}},
          {{"id", 4}}},
         {1, 3, 2, 4}},
    };
    for (const auto &c : cases) {
        QList<MomentRef> input;
        for (const QJsonObject &m : c.input)
            input << moment(m);
        const QList<MomentRef> grouped = Viewer::groupMomentsByPoster(input);
        EXPECT_EQ(ids(grouped), c.expected) << c.name;
        // The records themselves travel, not copies.
        for (const MomentRef &m : grouped)
            EXPECT_TRUE(input.contains(m)) << c.name;
    }
}

TEST(MomentGroupingTest, TheStartIsThePostersFirstUnviewedMoment)
{
    // The start is an index into the whole grouped list, not into the poster's part. For a, index
    // 0 is viewed and index 1 is not, so it is 1. Both of b's moments count as viewed, "TRUE" and
    // 1 alike, so it falls back to b's first, 2. A poster who is not in the list gives 0.
    const QList<MomentRef> grouped{moment({{"id", 1}, {"user_id", "a"}, {"is_viewed", true}}),
                                   moment({{"id", 2}, {"user_id", "a"}, {"is_viewed", 0}}),
                                   moment({{"id", 3}, {"user_id", "b"}, {"is_viewed", "TRUE"}}),
                                   moment({{"id", 4}, {"user_id", "b"}, {"is_viewed", 1}})};
    const struct {
        const char *poster;
        int start;
    } cases[] = {{"a", 1}, {"b", 2}, {"nobody", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(Viewer::startIndex(grouped, c.poster), c.start) << c.poster;
}

TEST(MomentInviteTextTest, OnlyAnInvitationPhraseAndOneInviteOrChannelLinkCount)
{
    const QString site = DeploymentSettings::current().siteAddress;
    const QString token = QString(64, QLatin1Char('a')).replace(10, 6, QStringLiteral("0b1c2d"));
    const QString channel = QStringLiteral("123e4567-e89b-42d3-a456-426614174000");
    const QString invite = site + "/group-invite/" + token;
    const QString channelLink = site + "/channel/" + channel;
    const QString listing = site + "/listing/store/" + channel;
    using Link = std::optional<Viewer::InviteLink>;
    // The flag in the expected link is true for a channel and false for a group. The text has to
    // match as a whole: blanks may stand around the link or between phrase and link, but further
    // words, a second link or a changed phrase give no result instead of a partial match.
    const struct {
        const char *name;
        QString text;
        Link expected;
    } cases[] = {
        {"the group phrase, a line break and the link", "Join this group on Nestova.\n" + invite, Viewer::InviteLink{false, token}},
        {"the channel phrase", "Follow this channel on Nestova.\n" + channelLink, Viewer::InviteLink{true, channel}},
        {"spaces after the phrase", "Join this group on Nestova.   " + invite, Viewer::InviteLink{false, token}},
        {"a bare invite link", invite, Viewer::InviteLink{false, token}},
        {"a bare channel link around blanks", "  " + channelLink + "\n", Viewer::InviteLink{true, channel}},
        {"a listing link is no invite", "Join this group on Nestova.\n" + listing, std::nullopt},
        {"more words after the link", invite + " see you there", std::nullopt},
        {"words before the link", "Come along " + invite, std::nullopt},
        {"the phrase in another case", "join this group on Nestova.\n" + invite, std::nullopt},
        {"the phrase without its last words", "Join this group\n" + invite, std::nullopt},
        {"two links", invite + "\n" + channelLink, std::nullopt},
        {"no link", "Join this group on Nestova.", std::nullopt},
        {"another site", "https://elsewhere.example.org/channel/" + channel, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Viewer::inviteLink(c.text), c.expected) << c.name;
}

TEST(MomentFramesTest, FrameCountsPreferTheLoadedImages)
{
    // A loaded list with images wins over the count: 4 promised and 2 loaded are 2 frames.
    // Otherwise the count decides, read from a number or a text and cut to an integer, so 2.7 is
    // 2. The result stays from 1 to 10 here: a missing or unreadable count gives 1, and 2147483647
    // gives 10.
    const struct {
        const char *name;
        QJsonValue imageCount;
        std::optional<int> loaded;
        int frames;
    } cases[] = {
        {"four promised, two loaded", 4, 2, 2},
        {"none loaded yet", 4, std::nullopt, 4},
        {"a loaded empty list falls back to the count", "3", 0, 3},
        {"a text moment", QJsonValue(QJsonValue::Undefined), 0, 1},
        {"an unreadable count", "x", std::nullopt, 1},
        {"a real count", 2.7, std::nullopt, 2},
        {"a count no moment can hold", 2147483647, std::nullopt, 10},
    };
    for (const auto &c : cases) {
        QJsonObject m{{"id", 1}};
        if (!c.imageCount.isUndefined())
            m.insert("image_count", c.imageCount);
        EXPECT_EQ(Viewer::frameCount(m, c.loaded), c.frames) << c.name;
    }
}

TEST(MomentGesturesTest, TapZonesAndSwipeVelocities)
{
    const struct {
        double fraction;
        MomentGestureRecognizer::Zone zone;
    } taps[] = {{0.0, MomentGestureRecognizer::Zone::Previous},
                {0.31, MomentGestureRecognizer::Zone::Previous},
                {0.32, MomentGestureRecognizer::Zone::Next},
                {0.99, MomentGestureRecognizer::Zone::Next}};
    for (const auto &t : taps)
        EXPECT_EQ(MomentGestureRecognizer::tapZone(t.fraction * 1000, 1000), t.zone) << t.fraction;

    // The limits are exclusive: 250 in either direction is still no swipe, 251 is one. A negative
    // velocity is a move to the left and leads to the next poster.
    const struct {
        double velocity;
        MomentGestureRecognizer::Swipe swipe;
    } swipes[] = {{-251, MomentGestureRecognizer::Swipe::NextPoster},
                  {-250, MomentGestureRecognizer::Swipe::None},
                  {0, MomentGestureRecognizer::Swipe::None},
                  {250, MomentGestureRecognizer::Swipe::None},
                  {251, MomentGestureRecognizer::Swipe::PreviousPoster}};
    for (const auto &s : swipes)
        EXPECT_EQ(MomentGestureRecognizer::swipeFor(s.velocity), s.swipe) << s.velocity;
}

class MomentGestureFeedTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        gestures = std::make_unique<MomentGestureRecognizer>();
        QObject::connect(gestures.get(), &MomentGestureRecognizer::tapped, [this](auto zone) {
            log << (zone == MomentGestureRecognizer::Zone::Previous ? "tap back" : "tap on");
        });
        QObject::connect(gestures.get(), &MomentGestureRecognizer::longPressStarted, [this] { log << "hold"; });
        QObject::connect(gestures.get(), &MomentGestureRecognizer::longPressEnded, [this] { log << "release"; });
        QObject::connect(gestures.get(), &MomentGestureRecognizer::dragEnded,
                         [this](double v) { log << QStringLiteral("drag %1").arg(v); });
    }
    std::unique_ptr<MomentGestureRecognizer> gestures;
    QStringList log;
};

TEST_F(MomentGestureFeedTest, PressesBecomeTapsHoldsOrDragsWithTheirVelocity)
{
    // A quick press and release.
    gestures->press({300, 400}, 0);
    gestures->release({302, 401}, 80, 1000);
    // A hold: nothing until half a second has passed on the clock, then released.
    gestures->press({500, 400}, 1000);
    // The times handed to press and release are plain numbers; the hold itself runs on the clock,
    // so the clock has to be advanced here.
    clock->advance(499ms);
    EXPECT_EQ(log, QStringList{"tap back"});
    clock->advance(1ms);
    gestures->release({500, 400}, 1800, 1000);
    // A sideways drag, measured over its last 100 ms: 100 px in 100 ms is 1000 px/s to the left.
    gestures->press({800, 400}, 3000);
    gestures->move({780, 400}, 3010);
    gestures->move({600, 402}, 3100);
    // The window begins at the sample of 3100 ms, x 600. Measured from the press instead, 300 px
    // in 200 ms would give -1500.
    gestures->release({500, 405}, 3200, 1000);
    // A mostly vertical drag does nothing.
    gestures->press({500, 100}, 4000);
    gestures->release({510, 500}, 4100, 1000);
    EXPECT_EQ(log, (QStringList{"tap back", "hold", "release", "drag -1000"}));
    // A drag that starts a hold's time no longer becomes one.
    log.clear();
    gestures->press({500, 400}, 5000);
    // 60 px within 50 ms settle the press as a drag, so the half second passing afterwards must
    // not add a hold.
    gestures->move({560, 400}, 5050);
    clock->advance(600ms);
    gestures->release({600, 400}, 5700, 1000);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().startsWith("drag ")) << log.first().toStdString();
}

class MomentFrameGateTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        gate = std::make_unique<MomentFrameGate>();
        QObject::connect(gate.get(), &MomentFrameGate::completed, [this] { ++completed; });
        QObject::connect(gate.get(), &MomentFrameGate::prefetchMusicRequested, [this] { ++prefetches; });
    }
    // Prepares and readies frame `frame` of `id` as the viewer does.
    void ready(qint64 id, int frame = 0)
    {
        // A failed ASSERT leaves this helper but not the test that called it, so later failures in
        // that test can stem from here.
        const QString key = MomentFrameGate::frameKey(id, frame);
        ASSERT_TRUE(gate->beginPreparing(key));
        ASSERT_TRUE(gate->startPreparing(key));
        gate->frameReady(key, id);
    }
    bool running() const { return gate->progress()->isRunning(); }

    std::unique_ptr<MomentFrameGate> gate;
    int completed = 0;
    int prefetches = 0;
};

TEST_F(MomentFrameGateTest, KeysReadAsMomentAndFrame)
{
    EXPECT_EQ(MomentFrameGate::frameKey(57, 0), QStringLiteral("57:0"));
    EXPECT_EQ(MomentFrameGate::prefetchKey(57, 2), QStringLiteral("57:2:next"));
    EXPECT_EQ(MomentFrameGate::coverKey(57), QStringLiteral("57:0"));
}

TEST_F(MomentFrameGateTest, AFrameWithoutMusicRunsFifteenSecondsOnceReady)
{
    gate->setCurrentMoment(57, false);
    // True lets the caller go on; a second call for the same key is refused, both during the
    // preparation and after it, so a frame is not prepared twice.
    EXPECT_TRUE(gate->beginPreparing("57:0"));
    EXPECT_FALSE(gate->beginPreparing("57:0")); // being prepared already
    EXPECT_TRUE(gate->startPreparing("57:0"));
    EXPECT_FALSE(running());
    gate->frameReady("57:0", 57);
    EXPECT_TRUE(running());
    EXPECT_EQ(prefetches, 1);
    EXPECT_FALSE(gate->beginPreparing("57:0")); // ready already
    clock->advance(14'999ms);
    EXPECT_EQ(completed, 0);
    clock->advance(1ms);
    EXPECT_EQ(completed, 1);
}

TEST_F(MomentFrameGateTest, MusicHoldsTheFrameUntilItReportsOrEightSecondsPass)
{
    gate->setCurrentMoment(57, true);
    ready(57);
    EXPECT_FALSE(running());
    EXPECT_TRUE(gate->musicWaitActive());
    clock->advance(7'999ms);
    EXPECT_FALSE(running());
    clock->advance(1ms);
    EXPECT_TRUE(running());
    // Running out of time marks the moment's music as settled, just as a report from the clip
    // does.
    EXPECT_EQ(gate->musicReadyMomentId(), std::optional<qint64>(57));

    // Another moment whose clip reports at once starts at once, and its later frames do not wait.
    gate->clearMusicReady();
    gate->invalidate();
    gate->setCurrentMoment(58, true);
    ready(58);
    EXPECT_FALSE(running());
    gate->onMusicReady(58);
    EXPECT_TRUE(running());
    EXPECT_FALSE(gate->musicWaitActive());
    // Without clearMusicReady the music of 58 still counts as ready, so frame 1 starts at once.
    // Leaving a moment needs both calls, leaving a frame just this one.
    gate->invalidate();
    ready(58, 1);
    EXPECT_TRUE(running());
}

TEST_F(MomentFrameGateTest, LateReportsOfAnEarlierFrameStartNothing)
{
    gate->setCurrentMoment(57, true);
    ready(57);
    // The user moves on before the soundtrack or the wait settles.
    gate->clearMusicReady();
    gate->invalidate();
    gate->setCurrentMoment(58, true);
    // Frame 58:0 stays in preparation, so nothing of its own can start the timer, and a running
    // one could come from 57 alone.
    EXPECT_TRUE(gate->beginPreparing("58:0"));
    EXPECT_TRUE(gate->startPreparing("58:0"));
    gate->onMusicReady(57);       // the old clip reports late
    gate->frameReady("57:0", 57); // the old image arrives late
    clock->advance(9s);           // the old wait would have run out
    EXPECT_FALSE(running());
    EXPECT_EQ(gate->readyFrameKey(), std::nullopt);
    EXPECT_EQ(gate->preparingFrameKey(), std::optional<QString>("58:0"));
    EXPECT_FALSE(gate->musicReady());
}

TEST_F(MomentFrameGateTest, HoldsStopTheTimerAndReleasesResumeWhereItStood)
{
    gate->setCurrentMoment(57, false);
    ready(57);
    clock->advance(6s);
    gate->pauseProgress();
    // Twice the length of a frame, so a timer that went on through the hold would have finished. 6
    // of 15 s is 0.4.
    clock->advance(30s);
    EXPECT_NEAR(gate->progress()->progress(), 0.4, 0.01);
    gate->resumeProgress(false);
    // 6 s and 8.9 s make 14.9 s; the last 100 ms are left for the end of the test, and none of the
    // 5 s steps in between may use them up.
    clock->advance(8'900ms);
    EXPECT_EQ(completed, 0);
    // The toggle holds across resumes until pressed again.
    gate->togglePlayback(false);
    gate->resumeProgress(false);
    clock->advance(5s);
    EXPECT_EQ(completed, 0);
    EXPECT_TRUE(gate->pausedByUser());
    gate->togglePlayback(false);
    // The app in the background holds it too; the reply field keeps holding after a resume.
    gate->setAppActive(false);
    clock->advance(5s);
    EXPECT_EQ(completed, 0);
    gate->setAppActive(true);
    gate->pauseProgress();
    // The argument says that the reply field holds the frame, so this resume must leave it paused;
    // the one with false below lets it go.
    gate->resumeProgress(true);
    EXPECT_TRUE(gate->paused());
    clock->advance(5s);
    EXPECT_EQ(completed, 0);
    gate->resumeProgress(false);
    // The profile page keeps it held whatever resumes.
    gate->setOpeningProfile(true);
    gate->pauseProgress();
    gate->resumeProgress(false);
    EXPECT_TRUE(gate->paused());
    gate->setOpeningProfile(false);
    gate->resumeProgress(false);
    clock->advance(100ms);
    EXPECT_EQ(completed, 1);
}

TEST_F(MomentFrameGateTest, ReducedMotionKeepsTheFullFifteenSeconds)
{
    // The setting is static and outlives the test, so the old value is put back at the end. The
    // checks are EXPECTs, which go on after a failure, so that line is still reached.
    const bool before = Motion::reduced();
    Motion::setReduced(true);
    gate->setCurrentMoment(57, false);
    ready(57);
    clock->advance(14s);
    EXPECT_EQ(completed, 0);
    clock->advance(1s);
    EXPECT_EQ(completed, 1);
    Motion::setReduced(before);
}

} // namespace
} // namespace nestova::test
