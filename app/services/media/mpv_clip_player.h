#pragma once

#include <QPointer>
#include <memory>

#include "app/services/media/music_clip_player.h"
#include "engine/async/shared_task.h"

namespace nestova {

class MpvPlayer;

// A soundtrack clip player over an audio-only libmpv player. Only https addresses are opened
// (plain http only to the configured local test server): the engine would also open local files and other
// protocols, and a track's address comes from server data.
// Its engine starts with the first source, off the UI thread: a bar that is built but never
// plays (a card that was never in the middle of the window) opens nothing of the engine, and
// the app starts without it.
class MpvClipPlayer final : public MusicClipPlayer {
    Q_OBJECT
public:
    explicit MpvClipPlayer(QObject *parent = nullptr);
    ~MpvClipPlayer() override;

    // Fails with MediaException when the engine cannot be made or cannot open `url`.
    QCoro::Task<> setSource(QString url) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> seek(qint64 positionMs) override;
    QCoro::Task<> resume() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    qint64 positionMs() const override;
    void release() override;

    // Whether the engine player exists yet.
    bool hasEngine() const { return m_player != nullptr; }

private:
    static QCoro::Task<bool> startEngine(QPointer<MpvClipPlayer> self);
    void adopt(std::unique_ptr<MpvPlayer> player);
    // The engine player; MediaException before a source made one.
    MpvPlayer &engine() const;

    std::unique_ptr<MpvPlayer> m_player;
    // The engine's start under way (or done); many sources may wait for it.
    SharedTask<bool> m_starting;
    bool m_released = false;
};

} // namespace nestova
