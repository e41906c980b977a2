#include "app/services/media/audio_manager_service.h"

#include <QObject>
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "engine/log_categories.h"

namespace nestova {

namespace {

struct ExternalEntry {
    const QObject *player;
    std::shared_ptr<AudioManagerService::PauseAction> pause;
};

std::vector<ClipPlayer *> &activePlayers()
{
    static std::vector<ClipPlayer *> players;
    return players;
}

std::vector<ExternalEntry> &externalPauseHandlers()
{
    static std::vector<ExternalEntry> handlers;
    return handlers;
}

bool isClipRegistered(const ClipPlayer *player)
{
    const auto &players = activePlayers();
    return std::find(players.begin(), players.end(), player) != players.end();
}

bool isExternalRegistered(const QObject *player)
{
    const auto &handlers = externalPauseHandlers();
    return std::any_of(handlers.begin(), handlers.end(), [player](const ExternalEntry &e) { return e.player == player; });
}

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

void AudioManagerService::registerPlayer(ClipPlayer *player)
{
    if (player && !isClipRegistered(player))
        activePlayers().push_back(player);
}

void AudioManagerService::unregisterPlayer(ClipPlayer *player)
{
    std::erase(activePlayers(), player);
}

void AudioManagerService::registerExternalPlayer(const QObject *player, PauseAction pause)
{
    auto action = std::make_shared<PauseAction>(std::move(pause));
    for (auto &entry : externalPauseHandlers()) {
        if (entry.player == player) {
            entry.pause = std::move(action);
            return;
        }
    }
    externalPauseHandlers().push_back({player, std::move(action)});
}

void AudioManagerService::unregisterExternalPlayer(const QObject *player)
{
    std::erase_if(externalPauseHandlers(), [player](const ExternalEntry &e) { return e.player == player; });
}

bool AudioManagerService::isRegistered(const ClipPlayer *player) { return isClipRegistered(player); }

bool AudioManagerService::isRegisteredExternal(const QObject *player) { return isExternalRegistered(player); }

QCoro::Task<> AudioManagerService::pauseAllExcept(ClipPlayer *player)
{
    return pass(player, nullptr);
}

QCoro::Task<> AudioManagerService::pauseAllExceptExternal(const QObject *player)
{
    return pass(nullptr, player);
}

QCoro::Task<> AudioManagerService::pass(const ClipPlayer *skipClip, const QObject *skipExternal)
{
    // A snapshot taken at the start; a player unregistered while the pass waits is skipped, as
    // its owner may have disposed it.
    const std::vector<ClipPlayer *> clips = activePlayers();
    const std::vector<ExternalEntry> externals = externalPauseHandlers();

    for (ClipPlayer *clip : clips) {
        if (clip == skipClip || !isClipRegistered(clip))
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
        if (entry.player == skipExternal || !isExternalRegistered(entry.player))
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
