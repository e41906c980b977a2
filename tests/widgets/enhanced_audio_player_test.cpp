/*
 * Exercises the audio note widget and its waveform from the outside. Text helpers and bar painting
 * get plain tests; playback runs in a fixture that hangs the widget on a page pushed to a
 * Navigator, where a note really plays but makes no sound. Those tests let set-up finish, toggle
 * or seek, and read state back from the widget, its player, the stored preferences and the
 * navigator's snack bars. Playback changes arrive asynchronously, so they are polled with a time
 * limit. The last two tests hold the engine's opening back to act on a widget that has no player
 * yet.
 */
#include <QAbstractButton>
#include <QDir>
#include <QPainter>
#include <QSlider>
#include <QThread>
#include <gtest/gtest.h>

#include "app/services/media/audio_manager_service.h"
#include "app/services/media/mpv_player.h"
#include "app/widgets/enhanced_audio_player.h"
#include "app/widgets/waveform_painter.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

constexpr QRgb kBackground = 0xFF1E2A36;
constexpr QRgb kAccent = 0xFF2E7D32;
constexpr QRgb kText = 0xFFFFFFFF;

TEST(EnhancedAudioPlayerText, TimesAndExtensions)
{
    struct Case {
        qint64 ms;
        const char *text;
    };
    // Part seconds are cut, not rounded, so 1999 ms reads 00:01. Minutes never roll over into
    // hours and may take three digits, and a negative time reads as zero.
    for (const Case &c : {Case{0, "00:00"}, Case{1999, "00:01"}, Case{61'000, "01:01"}, Case{75 * 60'000, "75:00"},
                          Case{100 * 60'000, "100:00"}, Case{-5, "00:00"}})
        EXPECT_EQ(EnhancedAudioPlayer::formatTime(c.ms), QString::fromUtf8(c.text)) << c.ms;

    // A name without a dot falls back to .ogg.
    EXPECT_EQ(EnhancedAudioPlayer::noteExtension(QStringLiteral("voice")), QStringLiteral(".ogg"));
    // Characters other than letters and digits are dropped after the dot: "?" and "=" go, and what
    // is left runs together as .m4ax1.
    EXPECT_EQ(EnhancedAudioPlayer::noteExtension(QStringLiteral("note.m4a?x=1")), QStringLiteral(".m4ax1"));
    // The last dot counts, not the first one before "b/c", and the letter case is kept.
    EXPECT_EQ(EnhancedAudioPlayer::noteExtension(QStringLiteral("a.b/c d.OGG")), QStringLiteral(".OGG"));
    // The key ends in the SHA-256 of the note's bytes in hex, so it depends on the audio and not
    // on the file name.
    EXPECT_EQ(EnhancedAudioPlayer::durationKey("abc"),
              QStringLiteral("audio_duration_ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(WaveformPainterTest, SameBarsOnEveryPaintAndPlayedBarsInTheAccent)
{
    // Equal arguments must give equal bars, or the waveform would change shape between repaints.
    EXPECT_EQ(WaveformPainter::barHeights(40, 40), WaveformPainter::barHeights(40, 40));
    for (double h : WaveformPainter::barHeights(40, 40)) {
        // For a height of 40 the lower bound is 0.3 * (32 - 3) + 3 = 11.7; the 1e-9 absorbs
        // floating point rounding.
        EXPECT_GE(h, 0.3 * (0.8 * 40 - 3) + 3 - 1e-9);
        EXPECT_LE(h, 40);
    }
    WaveformPainter painter;
    painter.activeColor = Qt::red;
    painter.inactiveColor = Qt::blue;
    painter.progress = 0.5;
    QImage image(200, 40, QImage::Format_ARGB32);
    // The transparent start lets the gap check below tell an unpainted pixel by its zero alpha.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter p(&image);
        painter.paint(p, image.size());
    }
    // 40 bars of 5 px: bar 0 is played, bar 39 is not; every bar is centred vertically.
    EXPECT_EQ(image.pixelColor(1, 20), QColor(Qt::red));
    // Bar 39 starts at x = 195, so x = 196 lies inside it; y = 20 is the middle row.
    EXPECT_EQ(image.pixelColor(39 * 5 + 1, 20), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(4, 20).alpha(), 0); // the gap between bars

    // A copy with equal values needs no repaint; a change of progress alone does.
    WaveformPainter same = painter;
    EXPECT_FALSE(same.shouldRepaint(painter));
    same.progress = 0.6;
    EXPECT_TRUE(same.shouldRepaint(painter));
}

class EnhancedAudioPlayerTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The skip returns from SetUp at once, so navigator and host stay null; TearDown still
        // runs, and resetting the empty navigator does nothing.
        if (!mediaFixturesAvailable())
            GTEST_SKIP() << "ffmpeg is needed to make the test media";
        useSilentMediaEngine();
        navigator = std::make_unique<Navigator>();
        navigator->resize(480, 320);
        host = new QWidget;
        // The page stays open for the whole test, so its pending result is kept as a member, which
        // outlives the navigator destroyed in TearDown.
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(host));
    }
    void TearDown() override
    {
        navigator.reset();
        AppTest::TearDown();
    }
    EnhancedAudioPlayer *make(QByteArray bytes, QString name = QStringLiteral("voice.ogg"))
    {
        // The view becomes a child of host, which has no layout, so it is given its geometry by
        // hand.
        auto *view = new EnhancedAudioPlayer(std::move(bytes), std::move(name), kBackground, kAccent, kText, host);
        view->setGeometry(10, 10, 250, 84);
        view->show();
        return view;
    }

    std::unique_ptr<Navigator> navigator;
    QWidget *host = nullptr;
    std::unique_ptr<Pending<QVariant>> pushed;
};

TEST_F(EnhancedAudioPlayerTest, PlaysANoteToTheEndAndReportsAndCachesItsLength)
{
    const QByteArray bytes = mediaFixtureBytes(MediaFixture::VoiceOgg);
    ASSERT_FALSE(bytes.isEmpty());
    auto *view = make(bytes);
    runSync(view->waitForSetUp());
    ASSERT_TRUE(view->isPrepared());
    // The engine measures the length, hence the tolerance; about 1500 ms is then cut to 00:01 in
    // the text.
    EXPECT_NEAR(view->durationMs(), 1500, 30);
    EXPECT_EQ(view->durationText(), QStringLiteral("00:01"));
    EXPECT_EQ(prefs->values.value(EnhancedAudioPlayer::durationKey(bytes)).toLongLong(), view->durationMs());

    view->playButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view->isPlaying(); }, 5s));
    // Real playback with no audio device: bounded by the note's own length.
    ASSERT_TRUE(waitUntil([&] { return view->isCompleted(); }, 10s));
    EXPECT_FALSE(view->isPlaying());
    // At the end the position returns to zero while isCompleted() stays true until the next play.
    EXPECT_EQ(view->positionMs(), 0);
    EXPECT_EQ(view->positionText(), QStringLiteral("00:00"));

    // Play after the end starts again from the beginning.
    runSync(view->togglePlayback());
    ASSERT_TRUE(waitUntil([&] { return view->isPlaying(); }, 5s));
    EXPECT_FALSE(view->isCompleted());
    // The note lasts about 1500 ms, so a position under 1000 shows that the player went back and
    // did not resume at the end.
    EXPECT_LT(view->player()->positionMs(), 1000);
    saveScreenshot(host, QStringLiteral("enhanced_audio_player_playing"), QSize(280, 110));
}

TEST_F(EnhancedAudioPlayerTest, ShowsTheCachedLengthBeforeTheNoteOpensAndSeeksLand)
{
    const QByteArray bytes = mediaFixtureBytes(MediaFixture::VoiceM4a);
    ASSERT_FALSE(bytes.isEmpty());
    // 75 minutes is far from the fixture's real length of under two seconds, so the text checked
    // next can only come from the stored value.
    prefs->values.insert(EnhancedAudioPlayer::durationKey(bytes), 75 * 60'000);
    auto *view = make(bytes, QStringLiteral("note.m4a"));
    EXPECT_EQ(view->durationText(), QStringLiteral("75:00")); // before the engine opened it
    runSync(view->waitForSetUp());
    ASSERT_TRUE(view->isPrepared());
    EXPECT_LT(view->durationMs(), 2000); // the engine's own length replaces the cached one

    const qint64 total = view->durationMs();
    runSync(view->seekTo(0.5));
    // The view's own position is exact as soon as the seek completes, while the player may land up
    // to 60 ms away and is polled for it.
    EXPECT_EQ(view->positionMs(), std::llround(total * 0.5));
    EXPECT_DOUBLE_EQ(view->progress(), double(view->positionMs()) / total);
    ASSERT_TRUE(waitUntil([&] { return std::abs(view->player()->positionMs() - total / 2) < 60; }, 5s));
    EXPECT_NEAR(view->slider()->value(), 5000, 10);
}

TEST_F(EnhancedAudioPlayerTest, ADamagedNoteShowsTheUnsupportedTextAndZeroDurationIgnoresSeeks)
{
    // 4096 equal bytes form no audio container, so the engine cannot open the note, yet set-up
    // still completes.
    auto *view = make(QByteArray(4096, '\x5a'), QStringLiteral("broken.ogg"));
    runSync(view->waitForSetUp());
    EXPECT_FALSE(view->isPrepared());
    EXPECT_EQ(view->durationMs(), 0);
    // With a length of zero there is nothing to take a fraction of, so position and progress must
    // stay at zero.
    runSync(view->seekTo(0.7));
    EXPECT_EQ(view->positionMs(), 0);
    EXPECT_EQ(view->progress(), 0);
    // The failed opening stays silent; the message comes only once the user tries to play.
    EXPECT_FALSE(navigator->snackBars()->isShowing());

    runSync(view->togglePlayback());
    EXPECT_EQ(navigator->snackBars()->currentText(), QStringLiteral("Audio playback not supported"));
    saveScreenshot(navigator.get(), QStringLiteral("enhanced_audio_player_unsupported"), QSize(480, 320));
}

TEST_F(EnhancedAudioPlayerTest, WithoutTheMediaEngineANoteSaysPlaybackIsNotSupported)
{
    const QByteArray bytes = mediaFixtureBytes(MediaFixture::VoiceOgg);
    ASSERT_FALSE(bytes.isEmpty());
    // Created before the view, so that the view's set-up already runs without an engine.
    MissingMediaEngine missing;
    auto *view = make(bytes);
    runSync(view->waitForSetUp());
    EXPECT_FALSE(view->isPrepared());
    EXPECT_EQ(view->player(), nullptr);
    runSync(view->togglePlayback());
    EXPECT_FALSE(view->isPlaying());
    EXPECT_EQ(navigator->snackBars()->currentText(), QStringLiteral("Audio playback not supported"));
}

TEST_F(EnhancedAudioPlayerTest, ASecondNotePausesTheFirstAndDisposeUnregisters)
{
    const QByteArray bytes = mediaFixtureBytes(MediaFixture::VoiceOgg);
    ASSERT_FALSE(bytes.isEmpty());
    auto *first = make(bytes);
    auto *second = make(bytes);
    runSync(first->waitForSetUp());
    runSync(second->waitForSetUp());
    runSync(first->togglePlayback());
    ASSERT_TRUE(waitUntil([&] { return first->isPlaying(); }, 5s));
    runSync(second->togglePlayback());
    // The first note's pause and the second's start may arrive separately, so one wait covers
    // both.
    ASSERT_TRUE(waitUntil([&] { return second->isPlaying() && !first->isPlaying(); }, 5s));
    // A note of 1.5 s could also have stopped by reaching its end; this shows that it was paused.
    EXPECT_FALSE(first->isCompleted());

    // Taken before the delete, as the view cannot be asked for its player afterwards. Leaving the
    // registry is checked at once, but the player's own destruction is waited for.
    QPointer<MpvPlayer> player = first->player();
    delete first;
    EXPECT_FALSE(AudioManagerService::isRegisteredExternal(player.data()));
    EXPECT_TRUE(waitUntil([&] { return player.isNull(); }, 5s));
    delete second;
}

// The first note of a session: the engine's library opens on a worker while the view is already
// drawn, and a tap meanwhile waits for it instead of failing or holding the window.
TEST_F(EnhancedAudioPlayerTest, TheEngineOpensOffTheUiThreadWhileATapWaits)
{
    const QByteArray bytes = mediaFixtureBytes(MediaFixture::VoiceOgg);
    ASSERT_FALSE(bytes.isEmpty());
    EngineOpens opens;
    auto *view = make(bytes);
    // A recorded thread means that the opening has begun, and it stays held until open() is
    // called.
    ASSERT_TRUE(waitUntil([&] { return !opens.threads().isEmpty(); }));
    EXPECT_EQ(view->player(), nullptr) << "no player before its engine is open";
    Pending<void> tap(view->togglePlayback());
    // Gives a tap that does not wait for the engine the chance to finish, which the next check
    // would catch.
    runPostedEvents();
    EXPECT_FALSE(tap.isDone());

    opens.open();
    ASSERT_TRUE(tap.waitDone());
    ASSERT_TRUE(waitUntil([&] { return view->isPlaying(); }));
    EXPECT_FALSE(navigator->snackBars()->isShowing());
    for (QThread *thread : opens.threads())
        EXPECT_NE(thread, QThread::currentThread());
}

// A note scrolled away while its engine was still starting, with a tap waiting on it: the late
// player is dropped without ever opening the note, and is not left in the one-player registry.
TEST_F(EnhancedAudioPlayerTest, ANoteClosedBeforeItsEngineStartsDropsTheLatePlayer)
{
    const QByteArray bytes = mediaFixtureBytes(MediaFixture::VoiceOgg);
    ASSERT_FALSE(bytes.isEmpty());
    EngineOpens opens;
    // Records the players as they are made, since the deleted view can no longer lead to the late
    // one.
    MadePlayers made;
    QPointer<EnhancedAudioPlayer> view = make(bytes);
    ASSERT_TRUE(waitUntil([&] { return !opens.threads().isEmpty(); }));
    Pending<void> tap(view->togglePlayback());
    delete view.data();

    opens.open();
    ASSERT_TRUE(waitUntil([&] { return made.made().size() == 1 && made.made().front()->player.isNull(); }));
    const auto &late = *made.made().front();
    EXPECT_FALSE(late.loaded);
    EXPECT_FALSE(late.played);
    // The player is already destroyed here, so the registry is asked by the recorded address.
    EXPECT_FALSE(AudioManagerService::isRegisteredExternal(late.address));
    // The waiting tap must still finish, and without an error, though its view is gone.
    EXPECT_TRUE(tap.waitDone());
    EXPECT_EQ(tap.error(), nullptr);
}

} // namespace
} // namespace nestova::test
