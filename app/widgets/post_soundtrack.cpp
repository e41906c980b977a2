/*
 * Shows a post's track in a bar and plays its clip while the bar counts as visible. A repeating
 * timer runs checkVisibility(), which compares visible() with m_started and starts or stops the
 * controller when the two differ. The controller's changed signal leads back to rebuild(), which
 * updates the tooltips, the busy mark and both painted buttons. Clearing m_started is how other
 * methods ask for a fresh start: the next check that finds the bar visible plays the clip again,
 * unless it is muted. Controller calls run detached, so their results arrive through that signal
 * and not as return values.
 */
#include "app/widgets/post_soundtrack.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include "app/config/campus_palette.h"
#include "app/services/media/music_clip_controller.h"
#include "app/services/media/music_preloader.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/music_credits_dialog.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/frame_callbacks.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "engine/ticker_mode.h"

namespace nestova {

namespace {

constexpr int kTitleIconSize = 18;
constexpr int kButtonIconSize = 22;
constexpr int kTitleTextSize = 14;
constexpr int kTitlePadding = 12;
constexpr int kScrimAlpha = 0x8A; // the translucent black under the bar over a photo

// The colours both parts of the bar paint with. They are worked out anew at each paint, so a theme
// or mode change needs only a repaint.
struct BarColours {
    QColor foreground; // text and icons
    QColor titleBackground;
    QColor buttonBackground;
};

BarColours barColours(const QWidget *bar, bool fullScreen)
{
    if (fullScreen) {
        const CampusPalette palette = CampusPalette::of(bar);
        QColor scrim = QColor::fromRgba(palette.mediaBackdrop());
        scrim.setAlpha(kScrimAlpha);
        return {QColor::fromRgba(palette.onMedia()), scrim, scrim};
    }
    const ColorScheme &scheme = ThemeScope::of(bar).scheme;
    // A surfaceContainer of 0 counts as not set, and the plain surface colour stands in for it.
    return {QColor::fromRgba(scheme.onSurface), Qt::transparent,
            QColor::fromRgba(scheme.surfaceContainer ? scheme.surfaceContainer : scheme.surface)};
}

// The title part: a music note and "title · artist" on one line, cut with an ellipsis.
class SoundtrackTitle final : public QAbstractButton {
public:
    SoundtrackTitle(PostSoundtrack *bar, QWidget *parent) : QAbstractButton(parent), m_bar(bar)
    {
        setObjectName(QStringLiteral("soundtrackTitle"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedHeight(PostSoundtrack::kButtonSize);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {160, PostSoundtrack::kButtonSize}; }
    // Room for the icon and its padding only, 2 * 12 + 18 = 42 pixels, so a narrow layout can
    // squeeze the text away.
    QSize minimumSizeHint() const override { return {2 * kTitlePadding + kTitleIconSize, PostSoundtrack::kButtonSize}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const BarColours colours = barColours(m_bar, m_bar->fullScreen());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Outside full-screen mode the background is transparent, so no pill is drawn and the icon
        // starts at the bar's left edge without padding.
        if (colours.titleBackground.alpha() > 0) {
            QPainterPath pill;
            pill.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
            painter.fillPath(pill, colours.titleBackground);
        }
        const int padding = m_bar->fullScreen() ? kTitlePadding : 0;
        QRect icon(padding, (height() - kTitleIconSize) / 2, kTitleIconSize, kTitleIconSize);
        painter.setPen(colours.foreground);
        painter.setFont(AppFonts::iconFont(kTitleIconSize));
        painter.drawText(icon, Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("music_note")));
        QFont font = this->font();
        font.setPixelSize(kTitleTextSize);
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        // QRect::right() is the last pixel inside the rectangle, hence the + 1; the 6 is the gap.
        // In full-screen mode the icon covers pixels 12 to 29 and the text starts at 36. A title
        // 200 pixels wide leaves 152 for the text, which ends at 188, 12 short of the edge.
        const QRect text(icon.right() + 1 + 6, 0, width() - icon.right() - 1 - 6 - padding, height());
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetrics(font).elidedText(m_bar->titleText(), Qt::ElideRight, text.width()));
        if (hasFocus()) {
            QPen ring(colours.foreground, 2);
            painter.setPen(ring);
            painter.setBrush(Qt::NoBrush);
            // A 2 pixel pen is centred on its path, so the path is moved in by 1 to keep the whole
            // ring inside the widget. The radius shrinks by the same 1 to stay parallel to the
            // pill.
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0 - 1, height() / 2.0 - 1);
        }
    }

private:
    PostSoundtrack *m_bar;
};

// The round mute / retry button; its icon gives way to the busy mark while the clip loads.
class SoundtrackButton final : public QAbstractButton {
public:
    SoundtrackButton(PostSoundtrack *bar, QWidget *parent) : QAbstractButton(parent), m_bar(bar)
    {
        setObjectName(QStringLiteral("soundtrackButton"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(PostSoundtrack::kButtonSize, PostSoundtrack::kButtonSize);
    }
    // Written by rebuild(), which also schedules the repaint; setting it alone changes nothing on
    // screen.
    bool showsIcon = true;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const BarColours colours = barColours(m_bar, m_bar->fullScreen());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colours.buttonBackground);
        painter.drawEllipse(rect());
        if (hasFocus()) {
            painter.setPen(QPen(colours.foreground, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        // Comes after the focus ring, so keyboard focus stays visible while the clip loads.
        if (!showsIcon)
            return;
        painter.setPen(colours.foreground);
        painter.setFont(AppFonts::iconFont(kButtonIconSize));
        painter.drawText(rect(), Qt::AlignCenter, AppFonts::iconGlyph(m_bar->buttonIcon()));
    }

private:
    PostSoundtrack *m_bar;
};

// Compares only what affects the sound. A corrected title on the same track does not interrupt
// playback, while the same track with another start second is a different clip.
bool sameClip(const PostMusic &a, const PostMusic &b)
{
    return a.trackId() == b.trackId() && a.startSeconds == b.startSeconds && a.durationSeconds == b.durationSeconds
        && a.volume == b.volume;
}

// Stops the clip, then tells the owner (the bar may be gone by then).
QCoro::Task<> stopThenReady(QPointer<MusicClipController> controller, QPointer<PostSoundtrack> bar,
                            std::function<void()> onReady)
{
    // The pointers are taken by value as QPointers because this runs detached: either object may
    // be deleted before or during the stop, and the pointer then reads null.
    if (controller)
        co_await controller->stop();
    // onReady is a copy made at the click, so a later setArguments() does not change which
    // callback runs. It is skipped once the bar is gone.
    if (bar && onReady)
        onReady();
}

} // namespace

// m_anchorGiven records that an anchor was passed, since the QPointer turns null when the anchor
// is destroyed and could not tell that apart from no anchor. m_appResumed takes the current state
// because the signal reports only later changes.
PostSoundtrack::PostSoundtrack(PostMusic music, Options options, QWidget *parent)
    : QWidget(parent), m_music(std::move(music)), m_options(std::move(options)),
      m_anchorGiven(!m_options.anchor.isNull()), m_checkTimer(Clock::current().createTimer()),
      m_appResumed(AppLifecycle::shared().isResumed())
{
    setObjectName(QStringLiteral("postSoundtrack"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_title = new SoundtrackTitle(this, this);
    layout->addWidget(m_title, 1);
    m_button = new SoundtrackButton(this, this);
    layout->addWidget(m_button, 0);
    auto *buttonLayout = new QHBoxLayout(m_button);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    m_busy = new ButtonLoadingIndicator(QStringLiteral("Loading"), std::nullopt, m_button);
    m_busy->setFixedSize(kButtonIconSize, kButtonIconSize);
    buttonLayout->addWidget(m_busy, 0, Qt::AlignCenter);
    m_busy->hide();

    connect(m_title, &QAbstractButton::clicked, this,
            [this] { startDetached(showMusicCredits(this, m_music.track)); });
    connect(m_button, &QAbstractButton::clicked, this, &PostSoundtrack::onButton);
    connect(&AppLifecycle::shared(), &AppLifecycle::stateChanged, this, &PostSoundtrack::onLifecycle);

    // Has to come before the timer and the theme follower are set up: checkVisibility() and
    // rebuild() both use m_controller without a null check.
    adoptController(m_options.makeController ? m_options.makeController() : std::make_unique<MusicClipController>());

    // Scrolling, page changes and disabled tickers are not signalled to the bar, so its visibility
    // is polled; a change is noticed within about 200 ms.
    m_checkTimer->setSingleShot(false);
    connect(m_checkTimer.get(), &ClockTimer::timeout, this, &PostSoundtrack::checkVisibility);
    m_checkTimer->start(kCheckInterval);
    ThemeFollower::follow(this, [this](const MaterialTheme &) { rebuild(); });
}

void PostSoundtrack::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The bar's first frame is drawn once it is first shown and laid out.
    if (!m_shownOnce) {
        // Only the first show asks for an early check; later ones are left to the timer.
        m_shownOnce = true;
        afterNextFrame(this, [this] { checkVisibility(); });
    }
}

PostSoundtrack::~PostSoundtrack()
{
    m_checkTimer->stop();
    if (m_controller) {
        // Disconnected first, so that a change signalled during dispose() cannot call back into a
        // bar that is being destroyed.
        m_controller->disconnect(this);
        m_controller->dispose(); // stops its sound
    }
}

PostSoundtrack *PostSoundtrack::forMap(const QJsonValue &music, Options options, QWidget *parent)
{
    std::optional<PostMusic> read = PostMusic::readServerMap(music);
    if (!read)
        return nullptr;
    return new PostSoundtrack(std::move(*read), std::move(options), parent);
}

// Takes ownership of the controller, which must not be null. The previous one is silenced,
// disposed of and then deleted by the assignment, so a pointer obtained earlier from controller()
// is no longer valid.
void PostSoundtrack::adoptController(std::unique_ptr<MusicClipController> controller)
{
    if (m_controller) {
        m_controller->disconnect(this);
        m_controller->dispose();
    }
    m_controller = std::move(controller);
    connect(m_controller.get(), &MusicClipController::changed, this, &PostSoundtrack::changed);
}

void PostSoundtrack::setArguments(PostMusic music, Options options)
{
    // Decided before m_music is overwritten, as it compares the old clip with the new one.
    const bool keepGoing = options.active && sameClip(m_music, music);
    // The bar keeps the factory it was built with; one passed in the new options is dropped.
    options.makeController = m_options.makeController;
    m_music = std::move(music);
    m_options = std::move(options);
    m_anchorGiven = !m_options.anchor.isNull();
    // Stops at once instead of waiting for the next check, for example when a viewer turns the
    // page and active becomes false. m_muted is left alone, so a muted bar stays muted with its
    // new clip.
    if (!keepGoing) {
        m_started = false;
        stopClip();
    }
    rebuild();
}

// Has no side effects and tests the current state each time. The cheap conditions come first, then
// the routes, then the geometry.
bool PostSoundtrack::visible() const
{
    if (!isVisible() || !window() || !m_options.active || !m_appResumed)
        return false;
    if (!TickerMode::tickersEnabled(this))
        return false;
    // Every page route that holds the bar, out to the root navigator, must be on top.
    for (const QWidget *w = this; w;) {
        Navigator *navigator = Navigator::of(w);
        if (!navigator)
            break;
        if (!navigator->isTopRoute(w))
            return false;
        // Goes on from the navigator's parent so that the next lookup finds the enclosing one. A
        // page pushed on an outer navigator thus silences a bar that is still on top in its inner
        // one.
        w = navigator->parentWidget();
    }
    const QWidget *box = this;
    // mapTo() needs an ancestor as its target, so an anchor that is gone or sits in another window
    // is passed over and the bar's own box is used.
    if (m_options.anchor && m_options.anchor->window() == window())
        box = m_options.anchor.data();
    if (!box->isVisible() || box->width() <= 0 || box->height() <= 0)
        return false;
    const QPoint topLeft = box->mapTo(window(), QPoint(0, 0));
    const double top = topLeft.y();
    const double left = topLeft.x();
    const double width = box->width();
    const double height = box->height();
    const double windowWidth = window()->width();
    const double windowHeight = window()->height();
    // In a window 800 high the middle is 400: a card from 150 to 450 passes, the next one from 460
    // does not. If the anchor has been lost, the bar's own box has to cover the line instead.
    if (m_anchorGiven && !(top <= windowHeight / 2 && windowHeight / 2 <= top + height))
        return false;
    // Any overlap with the window is enough; a box that merely touches an edge does not count.
    return top + height > 0 && top < windowHeight && left + width > 0 && left < windowWidth;
}

// Acts only when visibility and m_started differ, so repeated timer ticks do not restart or stop
// the clip again.
void PostSoundtrack::checkVisibility()
{
    const bool isShown = visible();
    if (isShown && !m_started) {
        // Set even when muted, so that the following ticks stay idle; onButton() clears it again
        // on unmuting.
        m_started = true;
        if (m_muted)
            return;
        // The preloader is held weakly and may be gone, or may have nothing for this clip; the bar
        // then plays with the controller it already has. A prepared one replaces that controller
        // before play() is called.
        if (std::shared_ptr<MusicPreloader> preloader = m_options.preloader.lock())
            if (std::unique_ptr<MusicClipController> taken = preloader->take(m_music)) {
                adoptController(std::move(taken));
                rebuild();
            }
        startDetached(m_controller->play(m_music, true));
    } else if (!isShown && m_started) {
        m_started = false;
        stopClip();
    }
}

void PostSoundtrack::changed()
{
    rebuild();
    // Can run onReady several times for one clip, since every change signalled while it plays in
    // view gets here. Owners have to tolerate repeated calls.
    if (visible() && (m_controller->playing() || m_controller->error()))
        runOnReady();
}

void PostSoundtrack::rebuild()
{
    const BarColours colours = barColours(this, m_options.fullScreen);
    // A muted bar shows no busy mark even if its controller is still preparing, so the unmute icon
    // stays in view.
    const bool busy = !m_muted && (m_controller->preparing() || m_controller->starting());
    // The cast holds because the constructor puts a SoundtrackButton in m_button and nothing
    // replaces it.
    auto *button = static_cast<SoundtrackButton *>(m_button);
    button->showsIcon = !busy;
    m_busy->setVisible(busy);
    // The busy mark takes the colour of the button's text.
    QPalette palette = m_button->palette();
    palette.setColor(QPalette::ButtonText, colours.foreground);
    m_button->setPalette(palette);
    // An error takes precedence over the mute state, in the same order as in buttonIcon() and
    // onButton(), so tooltip, icon and action agree.
    QString tip;
    if (m_controller->error())
        tip = kRetryText;
    else
        tip = m_muted ? kUnmuteText : kMuteText;
    m_button->setToolTip(tip);
    m_button->setAccessibleName(tip);
    m_title->setToolTip(titleText());
    m_title->setAccessibleName(titleText());
    m_title->update();
    m_button->update();
}

// A missing title or artist reads as an empty string and leaves its side of the dot blank.
QString PostSoundtrack::titleText() const
{
    return m_music.track.value(QStringLiteral("title")).toString() + QStringLiteral(" · ")
        + m_music.track.value(QStringLiteral("artist")).toString();
}

QString PostSoundtrack::buttonIcon() const
{
    if (m_controller->error())
        return QStringLiteral("refresh");
    return m_muted ? QStringLiteral("volume_off") : QStringLiteral("volume_up");
}

void PostSoundtrack::onButton()
{
    if (!m_controller->error()) {
        // Without an error the button toggles the sound. Muting stops the clip but leaves
        // m_started as it is, so the timer does not start it again.
        m_muted = !m_muted;
        rebuild();
        if (m_muted) {
            startDetached(stopThenReady(m_controller.get(), this, m_options.onReady));
        } else if (visible()) {
            // The flag may still be true from before or during the mute; unless it is cleared,
            // checkVisibility() would take the clip for running.
            m_started = false;
            checkVisibility();
        }
        return;
    }
    // A retry.
    m_muted = false;
    rebuild();
    // The failed attempt left the flag set, so it is cleared to let the check call play() again.
    // If the bar is out of view now, the timer retries once it is visible.
    m_started = false;
    checkVisibility();
}

void PostSoundtrack::onLifecycle(AppLifecycle::State state)
{
    m_appResumed = state == AppLifecycle::State::Resumed;
    // Stops without waiting for a timer tick. Returning to the foreground only sets the flag, and
    // the next tick starts the clip.
    if (!m_appResumed) {
        m_started = false;
        stopClip();
    }
}

// Does not touch m_started; its callers clear it first.
void PostSoundtrack::stopClip()
{
    startDetached(m_controller->stop());
}

void PostSoundtrack::runOnReady()
{
    if (m_options.onReady)
        m_options.onReady();
}

} // namespace nestova
