#pragma once

#include <memory>

#include "app/services/media/music_clip_player.h"

namespace nestova {

class MpvPlayer;

// A soundtrack clip player over an audio-only libmpv player. Only https addresses are opened
// (plain http only to the configured local test server): the engine would also open local files and other
// protocols, and a track's address comes from server data.
class MpvClipPlayer final : public MusicClipPlayer {
    Q_OBJECT
public:
    // Fails with MediaException when the engine cannot be made.
    explicit MpvClipPlayer(QObject *parent = nullptr);
    ~MpvClipPlayer() override;

    QCoro::Task<> setSource(QString url) override;
    QCoro::Task<> setVolume(double volume) override;
    QCoro::Task<> seek(qint64 positionMs) override;
    QCoro::Task<> resume() override;
    QCoro::Task<> pause() override;
    QCoro::Task<> stop() override;
    qint64 positionMs() const override;
    void release() override;

private:
    std::unique_ptr<MpvPlayer> m_player;
};

} // namespace nestova
