#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/widgets/waveform_painter.h"
#include "engine/async/shared_task.h"

class QAbstractButton;
class QLabel;
class QSlider;

#include "app/services/media/mpv_player.h"

namespace nestova {

class AudioManagerService;
class MpvPlayer;

// Plays one voice note inside a chat: play/pause button, a drawn waveform under a seek slider,
// and the position and total time. Plays the note's bytes from memory through its own libmpv
// player, obeys the one-player rule and remembers each note's length in the preferences
// ("audio_duration_" + SHA-256 of the bytes) so that it shows at once next time. Its player's
// engine starts off the UI thread during the set-up; a tap meanwhile waits for it.
class EnhancedAudioPlayer : public QWidget {
    Q_OBJECT
public:
    EnhancedAudioPlayer(QByteArray localAudio, QString fileName, QRgb backgroundColor, QRgb accentColor,
                        QRgb textColor, QWidget *parent = nullptr);
    ~EnhancedAudioPlayer() override;

    // The duration-cache key of a note's bytes.
    static QString durationKey(const QByteArray &bytes);
    // The extension the note's format is hinted by: from the name's last dot, letters, digits
    // and the dot only; ".ogg" when the name has no dot.
    static QString noteExtension(const QString &fileName);
    // "mm:ss", minutes padded to two digits at least.
    static QString formatTime(qint64 ms);

    // The button's action; completes when playback started or paused (or the failure showed).
    QCoro::Task<> togglePlayback();
    // The slider's action for value `v` in 0 … 1.
    QCoro::Task<> seekTo(double v);
    // Completes when the set-up has finished (whether or not it succeeded).
    QCoro::Task<> waitForSetUp();

    qint64 durationMs() const { return m_durationMs; }
    qint64 positionMs() const { return m_positionMs; }
    bool isPlaying() const { return m_playing; }
    bool isCompleted() const { return m_completed; }
    bool isPrepared() const { return m_prepared; }
    bool isCompact() const { return m_compact; }
    double progress() const;
    QString positionText() const;
    QString durationText() const;
    MpvPlayer *player() const { return m_player; }
    QAbstractButton *playButton() const { return m_button; }
    QSlider *slider() const { return m_slider; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<bool> setUp();
    QCoro::Task<> prepare();
    QCoro::Task<bool> innerPrepare();
    void setDuration(qint64 ms, bool store);
    void setPosition(qint64 ms);
    void refresh();
    void applyLayout();
    void showFailure(const QString &text, std::optional<QRgb> background, int durationMs);

    const QByteArray m_audio;
    const QString m_fileName;
    const QRgb m_background;
    const QRgb m_accent;
    const QRgb m_text;
    const QString m_digest;

    // The registry the player joins, kept from construction: the destructor leaves it.
    std::shared_ptr<AudioManagerService> m_audioManager;
    QPointer<MpvPlayer> m_player;
    QString m_mediumUri;
    bool m_playing = false;
    bool m_completed = false;
    qint64 m_durationMs = 0;
    qint64 m_positionMs = 0;
    bool m_prepared = false;
    std::optional<SharedTask<bool>> m_preparation;
    QString m_lastError;
    SharedTask<bool> m_setUp;
    bool m_compact = false;

    QAbstractButton *m_button = nullptr;
    QWidget *m_waveform = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_positionLabel = nullptr;
    QLabel *m_durationLabel = nullptr;
    WaveformPainter m_painter;
};

} // namespace nestova
