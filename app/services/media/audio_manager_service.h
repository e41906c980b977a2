#pragma once

#include <QCoroTask>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace nestova {

// A player of short clips from URLs (the soundtrack player of posts and reels).
class ClipPlayer {
public:
    virtual ~ClipPlayer() = default;
    virtual QCoro::Task<> pause() = 0;
};

// Keeps at most one sound source of the app playing. Clip players and media players (the
// libmpv players of voice notes and chat videos, with the action that pauses each) register
// here; before an owner starts its player it awaits a pass that pauses all the others. The
// registries hold references only: an owner unregisters its player before disposing it.
// The registries are the app's (a shared instance of the root in force); the static forms reach
// them through the root, and an owner that unregisters in its destructor keeps the instance it
// registered with (`shared()` at construction) and unregisters through it.
class AudioManagerService : public std::enable_shared_from_this<AudioManagerService> {
public:
    using PauseAction = std::function<QCoro::Task<>()>;

    static std::shared_ptr<AudioManagerService> shared();

    // The same as the static forms, on this instance.
    void addPlayer(ClipPlayer *player);
    void removePlayer(ClipPlayer *player);
    void addExternalPlayer(const QObject *player, PauseAction pause);
    void removeExternalPlayer(const QObject *player);

    static void registerPlayer(ClipPlayer *player);
    static void unregisterPlayer(ClipPlayer *player);
    static void registerExternalPlayer(const QObject *player, PauseAction pause);
    static void unregisterExternalPlayer(const QObject *player);

    // Pauses every clip player but `player`, then runs every media player's pause action.
    static QCoro::Task<> pauseAllExcept(ClipPlayer *player);
    // Pauses every clip player, then runs the pause action of every media player but `player`.
    static QCoro::Task<> pauseAllExceptExternal(const QObject *player);

    static bool isRegistered(const ClipPlayer *player);
    static bool isRegisteredExternal(const QObject *player);

private:
    struct ExternalEntry {
        const QObject *player;
        std::shared_ptr<PauseAction> pause;
    };

    bool hasPlayer(const ClipPlayer *player) const;
    bool hasExternalPlayer(const QObject *player) const;
    QCoro::Task<> pass(const ClipPlayer *skipClip, const QObject *skipExternal);

    std::vector<ClipPlayer *> m_players;
    std::vector<ExternalEntry> m_externals;
};

} // namespace nestova
