#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoroTask>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/services/media/music_clip_player.h"
#include "app/services/media/post_music.h"

namespace nestova {

class AudioManagerService;
class ClockTimer;

// Loads a soundtrack clip, plays it from its start and stops or loops it at its end, keeping at
// most one clip of the app playing. `changed` tells listeners of every change of its state; it
// is never emitted after dispose(). Owners call dispose() before they let it go.
class MusicClipController : public QObject {
    Q_OBJECT
public:
    static inline const QString kLoadFailedText = QStringLiteral("Could not load this track. Tap to retry.");
    static constexpr std::chrono::milliseconds kSourceLimit{4000};
    static constexpr std::chrono::milliseconds kPreparationLimit{8000};
    static constexpr std::chrono::milliseconds kPositionInterval{100};

    // With no player, an audio-only libmpv player, whose engine starts with the first clip it
    // loads; where the media engine cannot be made, every source fails (the clip then shows its
    // load failure).
    explicit MusicClipController(std::unique_ptr<MusicClipPlayer> player = {}, QObject *parent = nullptr);
    ~MusicClipController() override;

    // True once the clip is loaded and positioned at its start; never fails.
    QCoro::Task<bool> prepare(PostMusic music);
    // Prepares the clip when needed and starts it; completes once it plays, or the request was
    // dropped or failed (then `error` is set).
    QCoro::Task<> play(PostMusic music, bool loop = false);
    // Stops playback and cancels a preparation under way.
    QCoro::Task<> stop();
    void dispose();

    bool playing() const { return m_playing; }
    bool preparing() const { return m_preparing; }
    bool starting() const { return m_starting; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &loadedKey() const { return m_loadedKey; }
    bool loop() const { return m_loop; }
    bool disposed() const { return m_disposed; }
    const std::optional<PostMusic> &music() const { return m_music; }
    MusicClipPlayer *player() const { return m_player.get(); }

    // The controller that last began a play request and was not stopped or disposed since.
    static MusicClipController *activeController();

Q_SIGNALS:
    void changed();

private:
    struct PendingPreparation;
    struct ActiveSlot; // the app's one slot of the controller playing (in the root)

    // Bounds `operation` by `limit` and makes it cancellable: fails with "Music preparation"
    // when the limit passes first, with a StateException "Cancelled" when cancelPreparation runs.
    template<class T>
    QCoro::Task<T> waitFor(QCoro::Task<T> operation, std::chrono::milliseconds limit);
    void cancelPreparation();
    QCoro::Task<bool> loadSteps(PostMusic music, QString key, quint64 generation);
    QCoro::Task<> endClip();
    void onPlayingChanged(bool playing);
    void onCompleted();
    void onPosition(qint64 positionMs);
    void notify();
    bool isValid(quint64 generation) const { return !m_disposed && m_generation == generation; }

    std::unique_ptr<MusicClipPlayer> m_player;
    std::unique_ptr<ClockTimer> m_positionTimer;
    // Kept from construction, so that disposing (the destructor) reaches nothing through the root.
    std::shared_ptr<ActiveSlot> m_activeSlot;
    std::shared_ptr<AudioManagerService> m_audioManager;
    bool m_playing = false;
    bool m_preparing = false;
    bool m_starting = false;
    std::optional<QString> m_error;
    std::optional<QString> m_loadedKey;
    std::shared_ptr<PendingPreparation> m_pendingPreparation;
    quint64 m_generation = 0;
    quint64 m_playGeneration = 0;
    std::map<quint64, std::function<void()>> m_cancellers;
    quint64 m_nextCanceller = 0;
    std::optional<PostMusic> m_music;
    bool m_loop = false;
    bool m_ending = false;
    bool m_disposed = false;
};

} // namespace nestova
