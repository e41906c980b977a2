#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QCoroTask>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

struct mpv_handle;

namespace nestova {

struct MpvFunctions;
class Latch;

// How a player is set up beyond the engine's default configuration.
struct MpvPlayerOptions {
    QString title;
    bool audioOnly = false;   // no video track is decoded
    bool videoOutput = false; // video is drawn through a render context (MpvVideoOutput)
    bool muted = false;       // no audio track is decoded
    // Opens https addresses (and plain http only where isPlainHttpAllowed). Without it the
    // player plays only media handed to it in memory, and its engine reaches no network and no
    // file at all.
    bool remote = false;
};

// One libmpv player. The engine's events are drained on the Qt thread (its wakeup callback only
// posts there), so every signal arrives on the thread that made the player. Media can be played
// straight from memory (addMemoryMedium) so that no copy of a private file is written.
// release() (or the destructor) destroys the engine off the UI thread, as that can block.
class MpvPlayer : public QObject {
    Q_OBJECT
public:
    ~MpvPlayer() override;

    // A new player. The library opens on a worker (MpvLibrary::ready) and the engine is created
    // and initialised there too, so that none of it holds the UI thread; completes on the calling
    // thread. Fails with MediaException when the engine cannot be made. A player whose owner went
    // meanwhile is simply dropped by the owner's coroutine: its engine ends off the UI thread.
    static QCoro::Task<std::unique_ptr<MpvPlayer>> create(MpvPlayerOptions options = {});

    // Options every player applies after its defaults, for example {"ao", "null"} in tests.
    static void setOptionOverrides(QList<QPair<QByteArray, QByteArray>> overrides);
    // Tests: called with every player that create() makes, before it is handed over (empty: none).
    static void setCreatedHookForTesting(std::function<void(MpvPlayer *)> hook);

    // Makes `bytes` playable under the returned address. `extension` (".ogg", ".mp4") hints the
    // format to the demuxer; the bytes stay shared, not copied.
    QString addMemoryMedium(QByteArray bytes, const QString &extension);

    // Opens `uri`; playback starts at once when `play` is set. Completes once the medium is
    // loaded; fails with MediaException when the engine cannot open it, or when the player may
    // not open such an address (a remote player: https, certificates checked against the
    // system's store, no redirects, no playlists; any other player: its in-memory media only).
    QCoro::Task<> open(QString uri, bool play);
    QCoro::Task<> play();
    QCoro::Task<> pause();
    QCoro::Task<> seek(qint64 positionMs);
    QCoro::Task<> setVolume(int volume);
    // The current video frame (the decoded frame, without subtitles or scaling).
    std::optional<QImage> screenshot();
    // Destroys the engine; completes when it is gone. Later calls complete at once.
    QCoro::Task<> release();

    bool isReleased() const { return m_handle == nullptr; }
    bool isLoaded() const { return m_loaded; }
    qint64 durationUs() const { return m_durationUs; }
    qint64 positionMs() const { return m_positionMs; }
    bool isPlaying() const { return m_playing; }
    bool isCompleted() const { return m_completed; }
    bool isBuffering() const { return m_buffering; }
    // For render contexts only; null once released.
    mpv_handle *handle() const { return m_handle; }
    // The library functions this player was made with (render contexts call them too).
    const MpvFunctions &functions() const { return *m_mpv; }

Q_SIGNALS:
    void durationChanged(qint64 durationUs);
    void positionChanged(qint64 positionMs);
    void playingChanged(bool playing);
    void completedChanged(bool completed);
    void bufferingChanged(bool buffering);
    // A medium that fails while it plays (or while it opens).
    void errorOccurred(const QString &message);
    // Emitted before the engine is destroyed: render contexts must be freed now.
    void aboutToRelease();

private:
    struct MemoryMedia;
    struct OpenWait;

    // Wraps an engine already created and initialised with `options`.
    MpvPlayer(const MpvFunctions *functions, mpv_handle *handle, const MpvPlayerOptions &options);
    void attach();

    void drain();
    void handleEvent(void *event);
    void setFlag(const char *name, bool value);
    void updatePlaying();
    void failOpenWaits(const QString &message);
    void detach();
    // The engine's stream options for `uri`; MediaException when the player may not open it.
    QByteArray streamOptionsFor(const QString &uri) const;

    bool m_remote = false;
    const MpvFunctions *m_mpv = nullptr;
    mpv_handle *m_handle = nullptr;
    std::shared_ptr<MemoryMedia> m_memory;
    std::shared_ptr<std::atomic<bool>> m_drainQueued;
    std::vector<std::shared_ptr<OpenWait>> m_openWaits;
    bool m_loaded = false;
    bool m_paused = true;
    bool m_eof = false;
    bool m_playing = false;
    bool m_completed = false;
    bool m_buffering = false;
    qint64 m_durationUs = 0;
    qint64 m_positionMs = 0;
};

} // namespace nestova
