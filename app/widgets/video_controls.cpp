/*
 * Lays playback controls over a video and fades them out after three seconds without input.
 * Handlers of the button and slider only send commands to the player; the player's signals run
 * refresh(), which sets the widgets from its state. User input goes through poke(), which shows
 * the controls and starts the hide timer. setShown() drives one opacity effect for the whole
 * panel, and paintEvent() reads the same value for the shade.
 */
#include "app/widgets/video_controls.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

#include "app/config/campus_palette.h"
#include "app/services/media/mpv_player.h"
#include "app/widgets/video_loading.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/motion.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

using namespace std::chrono_literals;

constexpr auto kHideAfter = 3000ms;
constexpr int kFadeMs = 300;
// The slider counts thousandths of the video, not time, so its range is the same for every length:
// one step is 0.6 s in a ten-minute video.
constexpr int kSeekRange = 1000;

// Hours are not split off: 3725000 ms reads "62:05". Negative times count as zero.
QString clockText(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString glyphStyle()
{
    return QStringLiteral("color: %1; background: transparent; border: none;").arg(ThemeStyle::css(CampusPalette().onMedia()));
}

} // namespace

VideoControls::VideoControls(MpvPlayer *player, QWidget *fullScreenTarget, QWidget *parent)
    : QWidget(parent), m_player(player), m_fullScreenTarget(fullScreenTarget)
{
    // Without tracking, moves arrive only while a button is held. The panel covers this widget and
    // needs it too, or plain pointer moves would not get through to wake the controls.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    m_panel = new QWidget(this);
    m_panel->setMouseTracking(true);
    m_opacity = new QGraphicsOpacityEffect(m_panel);
    m_opacity->setOpacity(1.0);
    m_panel->setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(kFadeMs);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_panel);

    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(12, 12, 12, 8);
    column->addStretch(1);
    m_play = new QPushButton(m_panel);
    m_play->setFont(AppFonts::iconFont(44));
    m_play->setFixedSize(72, 72);
    // Spelled out in full: the app's button style would otherwise size and fill it.
    const CampusPalette media;
    QColor veil = QColor::fromRgba(media.mediaBackdrop());
    veil.setAlpha(110);
    // The radius is half the side, which makes a circle; the sizes here and in setFixedSize() must
    // change together.
    m_play->setStyleSheet(QStringLiteral("QPushButton { color: %2; background: %3; border-radius: 36px; border: none;"
                                         " padding: 0; min-width: 72px; min-height: 72px; max-width: 72px; max-height: 72px;"
                                         " font-family: '%1'; font-size: 44px; }")
                              .arg(AppFonts::iconFamily(), ThemeStyle::css(media.onMedia()), ThemeStyle::css(veil.rgba())));
    m_play->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_play, 0, Qt::AlignCenter);
    m_buffering = new VideoLoading(QStringLiteral("Buffering video…"), true, m_panel);
    m_buffering->setFixedSize(240, 80);
    m_buffering->hide();
    column->addWidget(m_buffering, 0, Qt::AlignCenter);
    column->addStretch(1);

    auto *bar = new QHBoxLayout;
    bar->setSpacing(10);
    m_position = new QLabel(m_panel);
    m_position->setStyleSheet(glyphStyle());
    m_seek = new QSlider(Qt::Horizontal, m_panel);
    m_seek->setRange(0, kSeekRange);
    m_seek->setAccessibleName(QStringLiteral("Seek"));
    m_fullScreen = new QToolButton(m_panel);
    m_fullScreen->setFont(AppFonts::iconFont(24));
    m_fullScreen->setText(AppFonts::iconGlyph(QStringLiteral("fullscreen")));
    m_fullScreen->setStyleSheet(glyphStyle());
    m_fullScreen->setAccessibleName(QStringLiteral("Full screen"));
    m_fullScreen->setCursor(Qt::PointingHandCursor);
    bar->addWidget(m_position);
    bar->addWidget(m_seek, 1);
    bar->addWidget(m_fullScreen);
    column->addLayout(bar);

    // These widgets handle their own mouse and key events, which therefore do not reach the
    // handlers below; the filter sees them first.
    for (QWidget *w : {static_cast<QWidget *>(m_play), static_cast<QWidget *>(m_seek), static_cast<QWidget *>(m_fullScreen)})
        w->installEventFilter(this);

    connect(m_play, &QPushButton::clicked, this, [this] {
        poke();
        if (!m_player)
            return;
        if (m_player->isPlaying()) {
            startDetached(m_player->pause());
        } else {
            // A finished video is sent back to the start before playing; the calls are started in
            // this order and not awaited.
            if (m_player->isCompleted())
                startDetached(m_player->seek(0));
            startDetached(m_player->play());
        }
    });
    // sliderMoved comes from the user's dragging, not from setValue(), so refresh() moving the
    // handle starts no seek.
    connect(m_seek, &QSlider::sliderMoved, this, [this](int value) {
        poke();
        // Microseconds become milliseconds first: at 120000000 us, step 250 gives 120000 * 250 /
        // 1000 = 30000 ms. With no duration there is nothing to scale by, so the drag is dropped.
        if (m_player && m_player->durationUs() > 0)
            startDetached(m_player->seek(m_player->durationUs() / 1000 * value / kSeekRange));
    });
    connect(m_fullScreen, &QToolButton::clicked, this, &VideoControls::toggleFullScreen);
    if (player) {
        connect(player, &MpvPlayer::positionChanged, this, &VideoControls::refresh);
        connect(player, &MpvPlayer::durationChanged, this, &VideoControls::refresh);
        connect(player, &MpvPlayer::playingChanged, this, &VideoControls::refresh);
        connect(player, &MpvPlayer::bufferingChanged, this, &VideoControls::refresh);
    }

    m_hideTimer = Clock::current().createTimer();
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer.get(), &ClockTimer::timeout, this, [this] { setShown(false); });
    // Fills the widgets once by hand, as the player's signals report only later changes; poke()
    // then starts the first countdown.
    refresh();
    poke();
}

VideoControls::~VideoControls() = default;

// Tests the widget's own flag, so the answer holds even while the controls are not on screen.
bool VideoControls::isBufferingShown() const { return !m_buffering->isHidden(); }

QString VideoControls::positionText() const { return m_position->text(); }

void VideoControls::poke()
{
    setShown(true);
    m_hideTimer->start(kHideAfter);
}

void VideoControls::setShown(bool shown)
{
    // poke() runs at every mouse move; without this return each move would restart a fade in
    // progress.
    if (shown == m_shown)
        return;
    m_shown = shown;
    // A fade still running would overwrite the opacity set directly below.
    m_fade->stop();
    if (Motion::reduced()) {
        m_opacity->setOpacity(shown ? 1.0 : 0.0);
    } else {
        // Starts from the present opacity, so a fade-out turned round at 0.4 rises from 0.4
        // without a jump.
        m_fade->setStartValue(m_opacity->opacity());
        m_fade->setEndValue(shown ? 1.0 : 0.0);
        m_fade->start();
    }
    // The panel is only transparent, not hidden: its widgets stay in place and still receive the
    // input that brings it back.
    setCursor(shown ? Qt::ArrowCursor : Qt::BlankCursor);
}

void VideoControls::refresh()
{
    const bool playing = m_player && m_player->isPlaying();
    m_play->setText(AppFonts::iconGlyph(playing ? QStringLiteral("pause") : QStringLiteral("play_arrow")));
    m_play->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    // The player gives its duration in microseconds but its position in milliseconds; both are
    // milliseconds from here on.
    const qint64 duration = m_player ? m_player->durationUs() / 1000 : 0;
    const qint64 position = m_player ? m_player->positionMs() : 0;
    m_position->setText(clockText(position) + QStringLiteral(" / ") + clockText(duration));
    // While the user holds the handle, playback must not pull it away.
    if (!m_seek->isSliderDown()) {
        const QSignalBlocker block(m_seek);
        // 30000 of 120000 ms gives step 250. The clamp covers a position past the reported
        // duration, and the test avoids dividing by zero.
        m_seek->setValue(duration > 0 ? int(std::clamp<qint64>(position * kSeekRange / duration, 0, kSeekRange)) : 0);
    }
    const bool buffering = m_player && m_player->isBuffering();
    m_buffering->setVisible(buffering);
    // The buffering notice takes the play button's place, so just one of them is shown.
    m_play->setVisible(!buffering);
}

void VideoControls::toggleFullScreen()
{
    poke();
    // Full screen is a state of top-level windows, so the target's window is switched, not the
    // target itself.
    QWidget *target = m_fullScreenTarget ? m_fullScreenTarget->window() : window();
    if (target->isFullScreen())
        target->showNormal();
    else
        target->showFullScreen();
}

bool VideoControls::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::FocusIn:
        poke();
        break;
    default:
        break;
    }
    // The filter only observes; the event still goes on to its widget.
    return QWidget::eventFilter(watched, event);
}

void VideoControls::mouseMoveEvent(QMouseEvent *event)
{
    poke();
    QWidget::mouseMoveEvent(event);
}

void VideoControls::mousePressEvent(QMouseEvent *event)
{
    poke();
    // The base handler ignores the press, so a parent widget can still act on it.
    QWidget::mousePressEvent(event);
}

void VideoControls::paintEvent(QPaintEvent *)
{
    // m_shown turns false as the fade-out begins, so the opacity is tested too and the shade stays
    // until the fade ends.
    if (!m_shown && m_opacity->opacity() <= 0.0)
        return;
    // A shade under the bottom row keeps the white controls readable on light frames.
    QPainter painter(this);
    // The shade is painted outside the panel, where the effect does not reach, so the opacity is
    // applied by hand.
    painter.setOpacity(m_opacity->opacity());
    QLinearGradient shade(0, height() - 90, 0, height());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 140));
    painter.fillRect(QRect(0, height() - 90, width(), 90), shade);
}

} // namespace nestova
