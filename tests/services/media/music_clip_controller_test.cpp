/*
 * Runs the music clip controller and the preloader against a fake player whose outcomes are
 * scripted, on a clock the tests move by hand. Each controller owns its fake; a test keeps a raw
 * pointer to script results and move the position. The fakes made by one fixture write their calls
 * into one shared string log, so the order of calls can be compared even across two controllers. A
 * typical test sets the script, starts a coroutine, advances the clock, then checks the log and
 * the controller's state. The script has to be in place before the call that uses it up.
 */
#include <QStringList>
#include <deque>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include "app/config/deployment_settings.h"
#include "app/services/media/music_clip_controller.h"
#include "app/services/media/music_preloader.h"
#include "engine/async/latch.h"
#include "engine/clock.h"
#include "tests/support/app_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// How one scripted call of the fake player ends.
struct Step {
    // A default step succeeds at once; delay is read only for After.
    enum Kind { Ok, Fail, Hang, After } kind = Ok;
    std::chrono::milliseconds delay{0}; // After: completes once this much clock time has passed
};
const Step kOk{Step::Ok};
const Step kFail{Step::Fail};
const Step kHang{Step::Hang};
Step after(std::chrono::milliseconds delay) { return {Step::After, delay}; }

// Takes the latch by value so that the coroutine frame holds its own reference. The player can be
// destroyed while this is still suspended, and a latch owned by the player alone would go with it.
QCoro::Task<> holdUntil(std::shared_ptr<Latch> latch)
{
    co_await waitFor(*latch);
}

// A player whose source, seek and resume a test scripts; it logs every call in order into a
// log that outlives it. Waits it holds are let go when it is destroyed.
class ScriptedPlayer final : public MusicClipPlayer {
public:
    explicit ScriptedPlayer(std::shared_ptr<QStringList> log) : m_log(std::move(log)) {}
    // Setting the latch lets a hung step end with the "released" exception instead of staying
    // suspended for good.
    ~ScriptedPlayer() override { m_hold->set(); }

    QCoro::Task<> setSource(QString url) override
    {
        *m_log << "source " + url;
        // This override is no coroutine itself: the log entry is written and the step taken during
        // the call, and only run() may suspend. The n-th call therefore gets the n-th step even if
        // an earlier one still hangs.
        return run(next(sources));
    }
    QCoro::Task<> setVolume(double volume) override
    {
        *m_log << "volume " + QString::number(volume);
        return run(kOk);
    }
    QCoro::Task<> seek(qint64 positionMs) override
    {
        *m_log << "seek " + QString::number(positionMs);
        // The position moves at once, even when the scripted seek then fails or hangs.
        position = positionMs;
        return run(next(seeks));
    }
    QCoro::Task<> resume() override
    {
        *m_log << "resume";
        setPlaying(true);
        return run(kOk);
    }
    QCoro::Task<> pause() override
    {
        *m_log << "pause";
        setPlaying(false);
        return run(kOk);
    }
    QCoro::Task<> stop() override
    {
        *m_log << "stop";
        setPlaying(false);
        return run(kOk);
    }
    qint64 positionMs() const override { return position; }
    void release() override { *m_log << "release"; }

    // Plays the part of a source that reaches its own end. It sends only the signal and leaves
    // m_playing and the log as they are.
    void finish() { Q_EMIT completed(); }

    // Steps are used up from the front, one for each setSource or seek call.
    std::deque<Step> sources, seeks;
    qint64 position = 0;

private:
    // An exhausted script gives success, so a test lists only the outcomes it cares about. With
    // {kFail} the first call fails and the second one succeeds.
    static Step next(std::deque<Step> &script)
    {
        if (script.empty())
            return kOk;
        Step step = script.front();
        script.pop_front();
        return step;
    }
    // Signals only a real change, so a stop on a silent player is logged but sends no
    // playingChanged.
    void setPlaying(bool playing)
    {
        if (playing != m_playing) {
            m_playing = playing;
            Q_EMIT playingChanged(playing);
        }
    }
    // Touches nothing of the player once it has waited: the player may be gone by then.
    QCoro::Task<> run(Step step)
    {
        switch (step.kind) {
        case Step::Ok:
            break;
        case Step::Fail:
            // Thrown inside a coroutine, so the exception is kept in the task and reaches the
            // caller when it awaits the result, not when it makes the call.
            throw std::runtime_error("cannot open");
        case Step::Hang:
            // Passes a copy of the shared pointer; after this wait the code uses no member.
            co_await holdUntil(m_hold);
            throw std::runtime_error("released");
        case Step::After:
            // Waits on the current clock, so this step ends only when a test advances the time far
            // enough.
            co_await Clock::current().sleepFor(step.delay);
            break;
        }
    }

    std::shared_ptr<QStringList> m_log;
    // Shared with the suspended waits, whose frames may outlive the player.
    std::shared_ptr<Latch> m_hold = std::make_shared<Latch>();
    bool m_playing = false;
};

// The defaults explain the numbers expected below: a start of 2 s is logged as "seek 2000", and
// the clip ends at 2 + 15 = 17 s. The id stays the same, so two clips with default values differ
// only in their address.
PostMusic clip(const QString &url, double start = 2, int length = 15, double volume = 0.5)
{
    PostMusic music;
    music.track = QJsonObject{{"id", "t"}, {"url", url}, {"attribution", "Tone"}};
    music.startSeconds = start;
    music.durationSeconds = length;
    music.volume = volume;
    return music;
}

const QString kA = QStringLiteral("https://media.example/a.mp3");
const QString kB = QStringLiteral("https://media.example/b.mp3");

class MusicClipControllerTest : public AppTest {
protected:
    struct Made {
        std::unique_ptr<MusicClipController> controller;
        ScriptedPlayer *player;
    };
    Made make()
    {
        auto player = std::make_unique<ScriptedPlayer>(log);
        // Taken before the move, because the unique pointer is empty once the controller owns the
        // player.
        ScriptedPlayer *raw = player.get();
        return {std::make_unique<MusicClipController>(std::move(player)), raw};
    }
    void SetUp() override
    {
        AppTest::SetUp();
        auto made = make();
        controller = std::move(made.controller);
        player = made.player;
    }
    void TearDown() override
    {
        // The controller goes while what AppTest set up is still there. Left to the member's
        // destructor, it would go only after AppTest::TearDown().
        controller.reset();
        AppTest::TearDown();
    }

    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    std::unique_ptr<MusicClipController> controller;
    ScriptedPlayer *player = nullptr;
};

// One attempt at the source may take 4 s, and a failed first attempt is followed by "stop" and a
// second try. Two plain failures log source, stop, source; two hangs add a last "stop", as the 8 s
// bound has to cut off a call still under way.
TEST_F(MusicClipControllerTest, SourceAttemptsAreBoundedRetriedOnceAndReportedOnce)
{
    struct Case {
        const char *name;
        std::deque<Step> sources;
        bool loaded;
        QStringList calls;
    };
    const QString a = "source " + kA;
    const Case cases[] = {
        {"loads at once", {kOk}, true, {a, "volume 0.5", "seek 2000"}},
        {"fails once then loads", {kFail, kOk}, true, {a, "stop", a, "volume 0.5", "seek 2000"}},
        {"fails twice", {kFail, kFail}, false, {a, "stop", a}},
        {"a 4 s hang is a failed attempt", {kHang, kOk}, true, {a, "stop", a, "volume 0.5", "seek 2000"}},
        {"3.9 s is still in time", {after(3900ms)}, true, {a, "volume 0.5", "seek 2000"}},
        {"hangs twice: the 8 s bound ends it", {kHang, kHang}, false, {a, "stop", a, "stop"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each case, since a loaded clip or an error would carry over to the
        // next one.
        auto [own, fake] = make();
        fake->sources = c.sources;
        log->clear();
        Pending<bool> prepared(own->prepare(clip(kA)));
        // One advance covers every case: the longest, two hangs of 4 s each, ends exactly at 8 s.
        clock->advance(8s);
        ASSERT_TRUE(prepared.isDone());
        EXPECT_EQ(prepared.get(), c.loaded);
        EXPECT_EQ(*log, c.calls);
        EXPECT_FALSE(own->preparing());
        EXPECT_EQ(own->error(), c.loaded ? std::nullopt : std::optional(MusicClipController::kLoadFailedText));
        EXPECT_EQ(own->loadedKey(), c.loaded ? std::optional(musicKey(clip(kA))) : std::nullopt);
        own->dispose();
    }
}

TEST_F(MusicClipControllerTest, ThePreparationAsAWholeEndsAfterEightSeconds)
{
    // The source takes 3 s, within its own limit, and the seek then hangs. A 4 s limit on the seek
    // would end it at 7 s, so still waiting at 7999 ms shows that only the bound on the whole
    // preparation applies.
    player->sources = {after(3s)};
    player->seeks = {kHang};
    Pending<bool> prepared(controller->prepare(clip(kA)));
    clock->advance(7999ms);
    EXPECT_FALSE(prepared.isDone());
    clock->advance(1ms);
    ASSERT_TRUE(prepared.isDone());
    EXPECT_FALSE(prepared.get());
    EXPECT_EQ(controller->error(), MusicClipController::kLoadFailedText);
    EXPECT_EQ(log->last(), "stop");
    EXPECT_EQ(controller->loadedKey(), std::nullopt);
}

TEST_F(MusicClipControllerTest, ALoadedClipIsReadyWithoutTouchingThePlayer)
{
    ASSERT_TRUE(runSync(controller->prepare(clip(kA))));
    log->clear();
    // No clock time passes here: the answer comes from the key already loaded, within the call
    // itself.
    Pending<bool> again(controller->prepare(clip(kA)));
    EXPECT_TRUE(again.isDone());
    EXPECT_TRUE(again.get());
    EXPECT_TRUE(log->isEmpty());
}

TEST_F(MusicClipControllerTest, AClipAskedForWhileAnotherPreparesWaitsAndGivesFalse)
{
    // The 1 s delay keeps the first preparation open while the other two calls arrive. The call
    // for the same clip shares the running attempt and its result, so the log holds a single
    // source line for three calls.
    player->sources = {after(1s)};
    Pending<bool> first(controller->prepare(clip(kA)));
    Pending<bool> other(controller->prepare(clip(kB)));
    Pending<bool> same(controller->prepare(clip(kA)));
    EXPECT_FALSE(other.isDone());
    clock->advance(1s);
    EXPECT_TRUE(first.get());
    EXPECT_FALSE(other.get());
    EXPECT_TRUE(same.get());
    EXPECT_EQ(log->count("source " + kA), 1);
    EXPECT_EQ(log->count("source " + kB), 0);
}

TEST_F(MusicClipControllerTest, AStopDuringAPreparationGivesFalseWithoutAnError)
{
    player->sources = {kHang};
    Pending<bool> prepared(controller->prepare(clip(kA)));
    runSync(controller->stop());
    // The scripted source never ends by itself and the clock has not moved, so it is the stop that
    // completes the preparation.
    ASSERT_TRUE(prepared.waitDone());
    EXPECT_FALSE(prepared.get());
    EXPECT_EQ(controller->error(), std::nullopt);
    EXPECT_FALSE(controller->preparing());
    EXPECT_EQ(log->count("source " + kA), 1); // no second attempt after a stop
    // Goes past both the 4 s and the 8 s limit: a timeout left over from the stopped preparation
    // would set the error here.
    clock->advance(10s);
    EXPECT_EQ(controller->error(), std::nullopt);
}

TEST_F(MusicClipControllerTest, AnAddressThatIsNotHttpsIsAFailedLoad)
{
    // A local test server as the API: its origin alone is reached without TLS.
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.apiRoot = QStringLiteral("http://127.0.0.1:8080/api/v1");
    DeploymentSettings::override(settings);
    // Besides other schemes and a foreign host over plain http, the list has the API's own host
    // with another port. An origin includes the port, so 631 does not match 8080.
    for (const QString url : {"file:///home/user/a.wav", "http://media.example/a.mp3", "smb://host/a.mp3",
                              "http://127.0.0.1:631/a.wav"}) {
        log->clear();
        // play() reports a failed load through error() and does not throw, so runSync returns
        // normally.
        runSync(controller->play(clip(url)));
        EXPECT_EQ(controller->error(), MusicClipController::kLoadFailedText) << url.toStdString();
        EXPECT_FALSE(log->contains("source " + url)) << url.toStdString();
        EXPECT_FALSE(controller->playing());
    }
    runSync(controller->play(clip("http://127.0.0.1:8080/a.wav")));
    EXPECT_TRUE(controller->playing());
    // Also shows that a successful play clears the error left by the refused ones.
    EXPECT_EQ(controller->error(), std::nullopt);
}

// A clip player registered beside the controllers, as another bar's would be.
class CountingClip : public ClipPlayer {
public:
    QCoro::Task<> pause() override
    {
        ++pauses;
        co_return;
    }
    int pauses = 0;
};

TEST_F(MusicClipControllerTest, PlayingOnASecondControllerStopsTheFirstAndPausesTheOthers)
{
    CountingClip other;
    // The service gets a pointer to a local object, so it has to be unregistered before the test
    // returns.
    AudioManagerService::registerPlayer(&other);
    runSync(controller->play(clip(kA)));
    ASSERT_TRUE(controller->playing());
    EXPECT_EQ(MusicClipController::activeController(), controller.get());

    auto [second, secondPlayer] = make();
    log->clear();
    runSync(second->play(clip(kB)));
    EXPECT_TRUE(second->playing());
    EXPECT_FALSE(controller->playing());
    // Being stopped by another controller also unloads the clip, so the first one would have to
    // load it again.
    EXPECT_EQ(controller->loadedKey(), std::nullopt);
    EXPECT_EQ(MusicClipController::activeController(), second.get());
    // The first is stopped before anything of the second's clip is loaded.
    ASSERT_GE(log->size(), 2);
    // Both players write to this log, so its first entry can be compared with what the second one
    // does later.
    EXPECT_EQ(log->first(), "stop");
    EXPECT_EQ(log->last(), "resume");
    // One pause for each play: the first controller's and the second's.
    EXPECT_EQ(other.pauses, 2);
    AudioManagerService::unregisterPlayer(&other);
    second->dispose();
}

// The playing controller is the app's (its root's), not the process's; a controller disposed
// while another root is in force still clears the slot of its own.
TEST_F(MusicClipControllerTest, ThePlayingControllerBelongsToItsRoot)
{
    runSync(controller->play(clip(kA)));
    ASSERT_EQ(MusicClipController::activeController(), controller.get());
    {
        // From here to the end of the block this root is the one in force, which is why the lookup
        // below finds no active controller.
        AppInstances other;
        EXPECT_EQ(MusicClipController::activeController(), nullptr);
        // Counted after the lookup above, so that only the effect of dispose() is measured.
        const std::size_t before = other.size();
        controller->dispose();
        EXPECT_EQ(other.size(), before); // disposing reached nothing through the root in force
    }
    EXPECT_EQ(MusicClipController::activeController(), nullptr);
}

TEST_F(MusicClipControllerTest, APlayWhileStartingIsDropped)
{
    player->sources = {after(1s)};
    Pending<void> first(controller->play(clip(kA)));
    Pending<void> dropped(controller->play(clip(kB)));
    // Unlike prepare(), which waits for the running preparation, a second play() returns at once
    // and leaves the first clip in place.
    EXPECT_TRUE(dropped.isDone());
    clock->advance(1s);
    first.get();
    EXPECT_TRUE(controller->playing());
    EXPECT_EQ(controller->music()->url(), kA);
    EXPECT_EQ(log->count("source " + kB), 0);
}

TEST_F(MusicClipControllerTest, TheClipStopsOrLoopsAtItsEndPoint)
{
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "loop" : "once");
        runSync(controller->play(clip(kA, 2, 15), loop));
        ASSERT_TRUE(controller->playing());
        log->clear();
        // The fake's position stands still unless it is set. The end point is (2 + 15) s = 17000
        // ms and is inclusive: at 16999 nothing happens, at 17000 the clip stops or seeks back to
        // 2000.
        player->position = 16'999;
        // The end is noticed by looking at the position as clock time passes, so each new position
        // needs an advance.
        clock->advance(100ms);
        EXPECT_TRUE(log->isEmpty());
        player->position = 17'000;
        clock->advance(100ms);
        EXPECT_EQ(*log, loop ? QStringList{"seek 2000"} : QStringList{"stop"});
        EXPECT_EQ(controller->playing(), loop);
        runSync(controller->stop());
    }
}

TEST_F(MusicClipControllerTest, ALoopThatCannotSeekBackStops)
{
    runSync(controller->play(clip(kA, 2, 15), true));
    // Set only after play(), because loading the clip seeks too and would have used up the
    // failure.
    player->seeks = {kFail};
    player->position = 17'000;
    clock->advance(100ms);
    EXPECT_FALSE(controller->playing());
    EXPECT_EQ(controller->loadedKey(), std::nullopt);
}

TEST_F(MusicClipControllerTest, ASourceThatEndsEarlyLoadsAnewOnlyWhenLooping)
{
    for (const bool loop : {false, true}) {
        runSync(controller->play(clip(kA), loop));
        log->clear();
        // The position is still 2000 from the seek on loading, well short of the end at 17000, so
        // the source ends early. No advance is needed: the controller reacts to the signal itself.
        player->finish();
        EXPECT_EQ(controller->loadedKey(), loop ? std::optional(musicKey(clip(kA))) : std::nullopt);
        EXPECT_EQ(log->count("source " + kA), loop ? 1 : 0);
        runSync(controller->stop());
    }
}

TEST_F(MusicClipControllerTest, NobodyIsToldAnythingAfterDispose)
{
    int changes = 0;
    QObject::connect(controller.get(), &MusicClipController::changed, [&changes] { ++changes; });
    player->sources = {kHang};
    Pending<void> playing(controller->play(clip(kA)));
    // The script hangs, so play() has already signalled its start but cannot finish; any later
    // change would come after dispose.
    const int before = changes;
    EXPECT_GT(before, 0);
    controller->dispose();
    // Lets every limit of the abandoned preparation pass, so a late timeout would show up as a
    // change or an error.
    clock->advance(10s);
    ASSERT_TRUE(playing.waitDone());
    EXPECT_EQ(changes, before);
    EXPECT_EQ(controller->error(), std::nullopt);
    EXPECT_EQ(MusicClipController::activeController(), nullptr);
    EXPECT_FALSE(AudioManagerService::isRegistered(player));
    Pending<void> late(controller->play(clip(kA)));
    EXPECT_TRUE(late.isDone());
    EXPECT_EQ(changes, before);
}

// Adds a preloader that gets its controllers from make(), so they log into the same list as the
// fixture's own controller. The count of controllers made shows when the preloader builds a new
// one and when it keeps what it has.
class MusicPreloaderTest : public MusicClipControllerTest {
protected:
    void TearDown() override
    {
        // Disposes what the preloader still holds before the base fixture is taken down.
        preloader.dispose();
        MusicClipControllerTest::TearDown();
    }
    MusicPreloader preloader{[this] {
        auto [made, fake] = make();
        ++created;
        // The move is needed: a structured binding is not moved implicitly on return, and a unique
        // pointer cannot be copied.
        return std::move(made);
    }};
    int created = 0;
};

TEST_F(MusicPreloaderTest, HoldsOnePreparedControllerPerClip)
{
    const QJsonValue a = clip(kA).toJson();
    preloader.preload(a);
    // A QPointer turns null when its object is deleted, which lets the test see below that the
    // controller is really gone.
    QPointer<MusicClipController> first = preloader.held();
    ASSERT_TRUE(first);
    // Already loaded without an advance, since the fake's empty scripts succeed at once.
    EXPECT_EQ(first->loadedKey(), musicKey(clip(kA)));

    preloader.preload(a); // the same map again: the first stays
    EXPECT_EQ(preloader.held(), first.data());
    EXPECT_EQ(created, 1);

    EXPECT_EQ(preloader.take(clip(kB)), nullptr); // another clip: it goes on holding
    EXPECT_EQ(preloader.held(), first.data());

    preloader.preload(QJsonValue()); // no map: the held one is disposed
    EXPECT_FALSE(first);
    EXPECT_EQ(preloader.held(), nullptr);
    EXPECT_EQ(preloader.heldKey(), std::nullopt);
}

TEST_F(MusicPreloaderTest, AMapItCannotReadCountsAsNone)
{
    preloader.preload(clip(kA).toJson());
    QJsonObject broken = clip(kB).toJson();
    // Without its volume the map cannot be read. The clip held before is dropped all the same, and
    // no controller is made for the new one, so created stays at 1.
    broken.remove("volume");
    preloader.preload(broken);
    EXPECT_EQ(preloader.held(), nullptr);
    EXPECT_EQ(created, 1);
}

TEST_F(MusicPreloaderTest, ATakenControllerPlaysWithoutLoadingAgain)
{
    preloader.preload(clip(kA).toJson());
    // Ownership passes to the caller, and the preloader holds nothing afterwards.
    std::unique_ptr<MusicClipController> taken = preloader.take(clip(kA));
    ASSERT_TRUE(taken);
    EXPECT_EQ(preloader.held(), nullptr);
    // Drops the source line of the preload, so that any source found below would come from play().
    log->clear();
    runSync(taken->play(clip(kA)));
    EXPECT_TRUE(taken->playing());
    EXPECT_FALSE(log->join(' ').contains("source")) << log->join(", ").toStdString();
    EXPECT_EQ(log->last(), "resume");
    // Once disposed it prepares nothing more and hands nothing over.
    preloader.dispose();
    preloader.preload(clip(kB).toJson());
    EXPECT_EQ(preloader.held(), nullptr);
    taken->dispose();
}

} // namespace
} // namespace nestova::test
