/*
 * Keeps the app's audio sources from playing over each other by pausing all registered ones except
 * the source that is about to play. Clip players are paused directly, other objects through a
 * callback registered under their address. The static functions forward to one shared instance,
 * whose pass() works through copies of both lists and waits for each pause before the next.
 * Players are held as raw pointers and not owned, so an owner has to unregister before it destroys
 * its player.
 */
#include "app/services/media/audio_manager_service.h"

#include <QObject>
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "app/utils/app_instances.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

// Rethrows the stored exception to reach its message, then drops it: one source that cannot pause
// must not stop the others from being paused.
void logIgnored(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        qCDebug(lcMedia) << "a pause failed and was skipped:" << e.what();
    } catch (...) {
        qCDebug(lcMedia) << "a pause failed and was skipped";
    }
}

} // namespace

std::shared_ptr<AudioManagerService> AudioManagerService::shared()
{
    return AppInstances::current().shared<AudioManagerService>();
}

void AudioManagerService::addPlayer(ClipPlayer *player)
{
    // Null and repeated registrations are ignored, so a player is listed once and a single removal
    // is enough.
    if (player && !hasPlayer(player))
        m_players.push_back(player);
}

void AudioManagerService::removePlayer(ClipPlayer *player)
{
    std::erase(m_players, player);
}

void AudioManagerService::addExternalPlayer(const QObject *player, PauseAction pause)
{
    auto action = std::make_shared<PauseAction>(std::move(pause));
    for (auto &entry : m_externals) {
        if (entry.player == player) {
            // A second registration swaps the action and keeps the entry's place. The new action
            // gets its own shared_ptr, so a pass that copied the old entry still runs the old
            // action.
            entry.pause = std::move(action);
            return;
        }
    }
    m_externals.push_back({player, std::move(action)});
}

void AudioManagerService::removeExternalPlayer(const QObject *player)
{
    std::erase_if(m_externals, [player](const ExternalEntry &e) { return e.player == player; });
}

bool AudioManagerService::hasPlayer(const ClipPlayer *player) const
{
    return std::find(m_players.begin(), m_players.end(), player) != m_players.end();
}

bool AudioManagerService::hasExternalPlayer(const QObject *player) const
{
    return std::any_of(m_externals.begin(), m_externals.end(), [player](const ExternalEntry &e) { return e.player == player; });
}

void AudioManagerService::registerPlayer(ClipPlayer *player)
{
    shared()->addPlayer(player);
}

void AudioManagerService::unregisterPlayer(ClipPlayer *player)
{
    shared()->removePlayer(player);
}

void AudioManagerService::registerExternalPlayer(const QObject *player, PauseAction pause)
{
    shared()->addExternalPlayer(player, std::move(pause));
}

void AudioManagerService::unregisterExternalPlayer(const QObject *player)
{
    shared()->removeExternalPlayer(player);
}

bool AudioManagerService::isRegistered(const ClipPlayer *player) { return shared()->hasPlayer(player); }

bool AudioManagerService::isRegisteredExternal(const QObject *player) { return shared()->hasExternalPlayer(player); }

// A null player matches no listed clip, so passing null pauses all clips.
QCoro::Task<> AudioManagerService::pauseAllExcept(ClipPlayer *player)
{
    return shared()->pass(player, nullptr);
}

QCoro::Task<> AudioManagerService::pauseAllExceptExternal(const QObject *player)
{
    return shared()->pass(nullptr, player);
}

QCoro::Task<> AudioManagerService::pass(const ClipPlayer *skipClip, const QObject *skipExternal)
{
    // The static callers hold the service only through a temporary pointer; this copy keeps it
    // alive while the pass waits.
    auto self = shared_from_this();
    // A snapshot taken at the start; a player unregistered while the pass waits is skipped, as
    // its owner may have disposed it.
    const std::vector<ClipPlayer *> clips = m_players;
    const std::vector<ExternalEntry> externals = m_externals;

    for (ClipPlayer *clip : clips) {
        // Membership is looked up in the live list before the pointer is used, since the copied
        // pointer may refer to a destroyed player. The lookup compares addresses only.
        if (clip == skipClip || !self->hasPlayer(clip))
            continue;
        std::exception_ptr failure;
        try {
            co_await clip->pause();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            logIgnored(failure);
    }
    for (const ExternalEntry &entry : externals) {
        if (entry.player == skipExternal || !self->hasExternalPlayer(entry.player))
            continue;
        std::exception_ptr failure;
        try {
            // The action is held by this frame, so a re-registration meanwhile cannot free it.
            auto action = entry.pause;
            auto paused = (*action)();
            co_await std::move(paused);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            logIgnored(failure);
    }
}

} // namespace nestova
