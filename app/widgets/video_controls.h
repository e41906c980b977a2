#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QSlider;
class QToolButton;

#include "app/services/media/mpv_player.h"

namespace nestova {

class ClockTimer;
class MpvPlayer;
class VideoLoading;

// The control overlay over a playing video: play/pause in the centre; position, seek bar and
// full-screen button along the bottom. It hides after 3 seconds without interaction, fading over
// 300 ms, and comes back on any pointer or key input. While the engine buffers it shows the
// compact loading card "Buffering video…".
class VideoControls : public QWidget {
    Q_OBJECT
public:
    VideoControls(MpvPlayer *player, QWidget *fullScreenTarget, QWidget *parent = nullptr);
    ~VideoControls() override;

    bool controlsShown() const { return m_shown; }
    bool isBufferingShown() const;
    QString positionText() const;
    QPushButton *playButton() const { return m_play; }
    QSlider *seekBar() const { return m_seek; }
    // Shows the controls and restarts the hide timer.
    void poke();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void setShown(bool shown);
    void toggleFullScreen();

    QPointer<MpvPlayer> m_player;
    QPointer<QWidget> m_fullScreenTarget;
    QWidget *m_panel;
    QPushButton *m_play;
    QSlider *m_seek;
    QLabel *m_position;
    QToolButton *m_fullScreen;
    VideoLoading *m_buffering;
    QGraphicsOpacityEffect *m_opacity;
    QPropertyAnimation *m_fade;
    std::unique_ptr<ClockTimer> m_hideTimer;
    bool m_shown = true;
};

} // namespace nestova
