/*
 * Plays a chosen stretch of a soundtrack, with one active controller at a time across those
 * sharing an ActiveSlot. play() claims the slot, stops the previous holder, pauses other audio,
 * has prepare() load the track under a time limit and then resumes the player; a position timer
 * ends or loops the clip. Two counters mark work as out of date: m_playGeneration for play
 * requests and m_generation for loads. The coroutines hold a QPointer to the controller and test
 * it after a wait before touching members, because the controller may be deleted meanwhile.
 */
#include "app/services/media/music_clip_controller.h"

#include <exception>

#include "app/services/media/mpv_clip_player.h"
#include "app/services/media/audio_manager_service.h"
#include "app/utils/app_instances.h"
#include "app/utils/failures.h"
#include "engine/async/detached.h"
#include "engine/async/latch.h"
#include "engine/clock.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

// A bounded step that ran out of time.
class MusicTimeoutException : public NestovaException {
public:
    MusicTimeoutException() : NestovaException(QStringLiteral("TimeoutException"), QStringLiteral("Music preparation")) {}
};

// `failure` must not be null, as rethrowing a null exception_ptr is undefined; callers pass
// current_exception() from inside a catch block.
QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const NestovaException &e) {
        return e.details();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// Shared by a step and its waiter. The first outcome wins: once a time-out has settled it, a later
// error from the operation is ignored.
template<class T>
struct StepState {
    Latch settled;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;

    void fail(std::exception_ptr failure)
    {
        if (settled.isSet())
            return;
        error = std::move(failure);
        settled.set();
    }
};

// Runs the operation to its end in a frame of its own; what it yields after the step settled
// (by time-out or cancellation) is dropped.
template<class T>
QCoro::Task<> runStep(QCoro::Task<T> operation, std::shared_ptr<StepState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(operation);
            if (!state->settled.isSet())
                state->value = true;
        } else {
            T value = co_await std::move(operation);
            if (!state->settled.isSet())
                state->value.emplace(std::move(value));
        }
    } catch (...) {
        state->fail(std::current_exception());
        co_return;
    }
    state->settled.set();
}

} // namespace

// The controller whose play request came last.
struct MusicClipController::ActiveSlot {
    QPointer<MusicClipController> controller;
};

// Lets later prepare() calls join the one in flight. `result` must be written before `done` is
// set, because joined callers read it as they resume.
struct MusicClipController::PendingPreparation {
    Latch done;
    bool result = false;
};

MusicClipController *MusicClipController::activeController()
{
    return AppInstances::current().shared<ActiveSlot>()->controller.data();
}

MusicClipController::MusicClipController(std::unique_ptr<MusicClipPlayer> player, QObject *parent)
    : QObject(parent), m_player(player ? std::move(player) : std::make_unique<MpvClipPlayer>()),
      m_positionTimer(Clock::current().createTimer()), m_activeSlot(AppInstances::current().shared<ActiveSlot>()),
      m_audioManager(AudioManagerService::shared())
{
    m_positionTimer->setSingleShot(false);
    connect(m_positionTimer.get(), &ClockTimer::timeout, this, [this] { onPosition(m_player->positionMs()); });
    m_audioManager->addPlayer(m_player.get());
    connect(m_player.get(), &MusicClipPlayer::playingChanged, this, &MusicClipController::onPlayingChanged);
    connect(m_player.get(), &MusicClipPlayer::completed, this, &MusicClipController::onCompleted);
}

MusicClipController::~MusicClipController()
{
    dispose();
}

void MusicClipController::notify()
{
    if (!m_disposed)
        Q_EMIT changed();
}

// Waits for `operation` until it ends, `limit` passes or cancelPreparation() runs; the last two
// surface as exceptions. The operation itself is not stopped: it runs on in runStep(), and the
// shared state stays alive for its late result.
template<class T>
QCoro::Task<T> MusicClipController::waitFor(QCoro::Task<T> operation, std::chrono::milliseconds limit)
{
    QPointer self(this);
    auto state = std::make_shared<StepState<T>>();
    const quint64 id = ++m_nextCanceller;
    m_cancellers[id] = [state] { state->fail(std::make_exception_ptr(StateException(QStringLiteral("Cancelled")))); };
    std::shared_ptr<ClockTimer> timer = Clock::current().createTimer();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &ClockTimer::timeout, [state] { state->fail(std::make_exception_ptr(MusicTimeoutException())); });
    timer->start(limit);
    runStep<T>(std::move(operation), state);
    co_await nestova::waitFor(state->settled);
    timer->stop();
    if (self)
        m_cancellers.erase(id);
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) {
        T value = std::move(*state->value);
        co_return value;
    }
}

// Settles the pending waits with a StateException, both the overall one in prepare() and the one
// around setSource() in loadSteps(). Callers raise m_generation first, so that resumed code finds
// its number out of date.
void MusicClipController::cancelPreparation()
{
    // A canceller settles its wait, whose frame then removes it: run copies.
    auto cancellers = m_cancellers;
    for (auto &[id, cancel] : cancellers)
        cancel();
}

// Yields true only when this track is loaded and ready to resume. A failure is reported as false
// and, if the load was still current, through m_error; it is not thrown.
QCoro::Task<bool> MusicClipController::prepare(PostMusic music)
{
    QPointer self(this);
    const QString key = musicKey(music);
    if (m_disposed)
        co_return false;
    if (m_loadedKey == key)
        co_return true;
    // One preparation runs at a time. A caller wanting track B that joins the loading of track A
    // gets false, because the loaded key is then A's.
    if (auto pending = m_pendingPreparation) {
        co_await nestova::waitFor(pending->done);
        co_return self && pending->result && m_loadedKey == key;
    }

    const quint64 g = ++m_generation;
    m_preparing = true;
    m_error.reset();
    notify();
    auto pending = std::make_shared<PendingPreparation>();
    m_pendingPreparation = pending;

    bool result = false;
    bool failed = false;
    try {
        result = co_await waitFor(loadSteps(music, key, g), kPreparationLimit);
    } catch (...) {
        failed = true;
        if (self)
            qCDebug(lcMedia) << "a soundtrack preparation ended:" << failureText(std::current_exception());
    }
    if (!self) {
        pending->done.set();
        co_return false;
    }
    // After stop() or dispose() the load is out of date, so its cancellation shows no error and
    // does not stop the player a second time.
    if (failed && isValid(g)) {
        ++m_generation; // the load steps still running change nothing now
        m_error = kLoadFailedText;
        try {
            co_await m_player->stop();
        } catch (...) {
            qCDebug(lcMedia) << "stopping a soundtrack failed:" << failureText(std::current_exception());
        }
    }
    if (failed)
        result = false;
    pending->result = result;
    if (self) {
        m_preparing = false;
        if (m_pendingPreparation == pending)
            m_pendingPreparation.reset();
        notify();
    }
    // Set last, so that joined callers resume to the final result with the pending entry already
    // cleared.
    pending->done.set();
    co_return result;
}

// Opens the source, then sets volume and start position, checking after each wait that load `g` is
// still wanted. m_loadedKey is set only after all three succeed, so a half-prepared track is not
// taken for a loaded one.
QCoro::Task<bool> MusicClipController::loadSteps(PostMusic music, QString key, quint64 g)
{
    QPointer self(this);
    const auto valid = [&] { return self && isValid(g); };
    const auto fail = [&](const QString &why) {
        qCDebug(lcMedia) << "a soundtrack did not load:" << why;
        if (valid())
            m_error = kLoadFailedText;
        return false;
    };
    const QString url = music.url();
    if (!isPlayableTrackUrl(url))
        co_return fail(QStringLiteral("its address is not https"));
    try {
        for (int attempt = 1;; ++attempt) {
            try {
                co_await waitFor(m_player->setSource(url), kSourceLimit);
                break;
            } catch (...) {
                if (!self)
                    co_return false;
                qCDebug(lcMedia) << "a soundtrack source attempt failed:" << failureText(std::current_exception());
                // Attempt 1 may fail and be retried after a stop; a failure of attempt 2, or of a
                // load no longer wanted, goes to the outer catch.
                if (attempt >= 2 || !valid())
                    throw;
            }
            co_await m_player->stop();
            if (!self)
                co_return false;
        }
        if (!valid())
            co_return false;
        co_await m_player->setVolume(music.volume);
        if (!valid())
            co_return false;
        co_await m_player->seek(music.startMs());
        if (!valid())
            co_return false;
    } catch (...) {
        if (!self)
            co_return false;
        co_return fail(failureText(std::current_exception()));
    }
    m_loadedKey = key;
    co_return true;
}

QCoro::Task<> MusicClipController::play(PostMusic music, bool loop)
{
    QPointer self(this);
    // A call made while another start is under way is dropped, not queued.
    if (m_starting || m_disposed)
        co_return;
    const quint64 p = ++m_playGeneration;
    m_starting = true;
    m_error.reset();
    notify();
    QPointer<MusicClipController> previous = m_activeSlot->controller;
    m_activeSlot->controller = this;
    const auto superseded = [&] { return !self || m_disposed || m_playGeneration != p || m_activeSlot->controller != this; };

    std::exception_ptr stopFailure;
    bool failed = false;
    try {
        // The slot was claimed before this wait. The previous controller's stop() clears the slot
        // only if it still holds itself, so the claim survives.
        if (previous && previous != this)
            co_await previous->stop();
        if (!self)
            co_return;
        co_await AudioManagerService::pauseAllExcept(m_player.get());
        if (!self)
            co_return;
        if (superseded()) {
            m_starting = false;
            notify();
            co_return;
        }
        m_music = music;
        m_loop = loop;
        // Keeps the old track from sounding on while the new one loads.
        if (m_playing && m_loadedKey != musicKey(music)) {
            co_await m_player->pause();
            if (!self)
                co_return;
        }
        const bool prepared = co_await prepare(music);
        if (!self)
            co_return;
        if (!prepared)
            throw StateException(QStringLiteral("Music unavailable"));
        if (superseded()) {
            m_starting = false;
            notify();
            co_return;
        }
        co_await m_player->resume();
        if (!self)
            co_return;
        // The request was overtaken while resume() was pending, so playback nobody wants any more
        // is ended. After dispose() the player has already been released and is left alone.
        if (superseded() && !m_disposed) {
            co_await m_player->stop();
            if (!self)
                co_return;
        }
    } catch (...) {
        failed = true;
        if (self)
            qCDebug(lcMedia) << "a soundtrack did not start:" << failureText(std::current_exception());
    }
    if (!self)
        co_return;
    if (failed && !superseded()) {
        m_error = kLoadFailedText;
        try {
            co_await m_player->stop();
        } catch (...) {
            // Kept until m_starting is reset below; thrown from here, it would leave the flag set
            // and block later play() calls.
            stopFailure = std::current_exception();
        }
        if (!self)
            co_return;
    }
    m_starting = false;
    notify();
    if (stopFailure)
        std::rethrow_exception(stopFailure);
}

// Makes running loads and play requests out of date and clears the state before waiting for the
// player. A player failure is logged, not thrown, so play() on another controller can go on.
QCoro::Task<> MusicClipController::stop()
{
    QPointer self(this);
    if (m_activeSlot->controller == this)
        m_activeSlot->controller = nullptr;
    ++m_playGeneration;
    ++m_generation;
    cancelPreparation();
    m_loadedKey.reset();
    m_playing = false;
    m_positionTimer->stop();
    try {
        co_await m_player->stop();
    } catch (...) {
        qCDebug(lcMedia) << "stopping a soundtrack failed:" << failureText(std::current_exception());
    }
    if (self)
        notify();
}

// Runs once; later calls, including the destructor's, return early. m_disposed is set before the
// waits are cancelled so that notify() stays silent, and the player's signals are disconnected
// before its release.
void MusicClipController::dispose()
{
    if (m_disposed)
        return;
    if (m_activeSlot->controller == this)
        m_activeSlot->controller = nullptr;
    m_disposed = true;
    ++m_playGeneration;
    ++m_generation;
    cancelPreparation();
    m_positionTimer->stop();
    m_positionTimer->disconnect(this);
    m_player->disconnect(this);
    m_audioManager->removePlayer(m_player.get());
    m_player->release();
}

void MusicClipController::onPlayingChanged(bool playing)
{
    m_playing = playing;
    if (playing && !m_disposed)
        m_positionTimer->start(kPositionInterval);
    else
        m_positionTimer->stop();
    notify();
}

// The track ran out by itself, possibly before the clip's end. With the key dropped, a looping
// play() has to open the source again.
void MusicClipController::onCompleted()
{
    m_loadedKey.reset();
    if (m_loop && m_music && !m_disposed && m_activeSlot->controller == this)
        startDetached(play(*m_music, true));
}

void MusicClipController::onPosition(qint64 positionMs)
{
    if (!m_playing || !m_music || m_ending)
        return;
    // A start of 12.5 s and a duration of 15 s give 27500 ms: a position of 27499 plays on, 27500
    // ends the clip.
    const double endMs = (m_music->startSeconds + m_music->durationSeconds) * 1000.0;
    if (double(positionMs) < endMs)
        return;
    // Blocks further timer ticks from starting a second endClip() while this one waits.
    m_ending = true;
    startDetached(endClip());
}

// A looping clip seeks back to its start without reloading; if that seek fails, it stops like a
// clip that does not loop.
QCoro::Task<> MusicClipController::endClip()
{
    QPointer self(this);
    if (m_loop) {
        bool seekFailed = false;
        try {
            co_await m_player->seek(m_music->startMs());
        } catch (...) {
            qCDebug(lcMedia) << "a soundtrack could not seek back:" << failureText(std::current_exception());
            seekFailed = true;
        }
        if (self && seekFailed)
            co_await stop();
    } else {
        co_await stop();
    }
    if (self)
        m_ending = false;
}

} // namespace nestova
