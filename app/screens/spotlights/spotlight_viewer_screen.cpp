/*
 * Plays one spotlight as timed slides with progress bars, soundtracks, likes, comments and an
 * owner's menu. load() fetches the record, builds a pager page for each post and starts the first
 * slide; startSlide() prepares the photo, waits for music, then runs the timer whose end calls
 * next(). A page change returns from the pager through onPageSettled(), which starts the slide at
 * the new index. m_slideToken marks the newest start so older coroutines drop out, while m_paused,
 * m_pausedByUser, m_appActive and m_slideReady gate the timer. Changes to this state are followed
 * by redraw(), which carries them to the widgets and the soundtrack.
 */
#include "app/screens/spotlights/spotlight_viewer_screen.h"

#include <QCoroSignal>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/forum/post_comments_screen.h"
#include "app/screens/moments/moment_gestures.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/media/music_preloader.h"
#include "app/utils/clock_animation.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/utils/url_path.h"
#include "app/widgets/decoded_image_cache.h"
#include "app/widgets/confirm_removal.h"
#include "app/widgets/likes_sheet.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/photo_pager.h"
#include "app/widgets/post_soundtrack.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/show_app_error.h"
#include "engine/app_fonts.h"
#include "engine/app_lifecycle.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// Passed beside the spotlight id to both the likes sheet and the comments page.
const QString kSpotlightKind = QStringLiteral("spotlights");
const QString kSpotlightsPath = QStringLiteral("/social/spotlights");
const QString kLikeSuffix = QStringLiteral("/like");
const QString kLikedKey = QStringLiteral("liked");
const QString kPutMethod = QStringLiteral("PUT");
constexpr QRgb kSpotlightWhite = 0xFFFFFFFF;

// The text and icon colour of what the viewer draws over the slides, for its style sheets.
QString onMediaCss() { return ThemeStyle::css(CampusPalette().onMedia()); }

// The tooltip doubles as the accessible name because the button carries no text. It is created
// without a parent; the layout it is added to gives it one.
QToolButton *whiteIconButton(const QString &icon, const QString &tooltip, int size = 24)
{
    auto *button = new QToolButton;
    button->setIcon(AppFonts::icon(icon, QColor::fromRgba(kSpotlightWhite), size));
    button->setIconSize(QSize(size, size));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: transparent; }").arg(onMediaCss()));
    return button;
}

// Plain text format keeps markup in a spotlight's name or an error message from being rendered as
// rich text.
QLabel *whiteLabel(const QString &text, int pixelSize, bool semibold = false)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; %3 background: transparent;")
                             .arg(onMediaCss())
                             .arg(pixelSize)
                             .arg(semibold ? QStringLiteral("font-weight: 600;") : QString()));
    return label;
}

} // namespace

// ---- Progress bars ----

class SpotlightViewerScreen::ProgressBars : public QWidget {
public:
    // The fixed height of 10 leaves room above and below the 3 pixel tracks, which paintEvent()
    // draws from y = 3.
    explicit ProgressBars(const SpotlightViewerScreen *viewer) : m_viewer(viewer) { setFixedHeight(10); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Read afresh on each paint, so a tick of the timer only has to call update() on this
        // widget.
        const QList<double> fills = m_viewer->progressFills();
        // Without posts the width formula below would divide by zero.
        if (fills.isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        constexpr double kGap = 4;
        // The gaps are taken off first and the rest is shared out. With 5 posts on 320 pixels each
        // track is (320 − 16) / 5 = 60.8 wide, and the third starts at 2 × 64.8 = 129.6.
        const double width = (this->width() - kGap * (fills.size() - 1)) / fills.size();
        for (int i = 0; i < fills.size(); ++i) {
            const QRectF track(i * (width + kGap), 3, width, 3);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, 80));
            painter.drawRoundedRect(track, 1.5, 1.5);
            // The white fill lies over the translucent track and starts at the same corner, so a
            // fill of 0.4 covers the left 40 percent of it.
            painter.setBrush(Qt::white);
            painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * fills.at(i), track.height())), 1.5, 1.5);
        }
    }

private:
    // Not owned. The bars sit in the viewer's layout and so are its child, which means the viewer
    // is there whenever they paint.
    const SpotlightViewerScreen *m_viewer;
};

// ---- One slide ----

// A slide's photo, drawn whole and centred from the picture the viewer decoded into its image
// cache for the slide (the faint image icon while there is none).
class SpotlightSlidePhoto : public QWidget {
public:
    SpotlightSlidePhoto()
    {
        setObjectName(QStringLiteral("spotlightSlidePhoto"));
        // Presses pass through to the slide underneath, where the viewer's event filter picks up
        // taps and holds.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    const QImage &image() const { return m_image; }
    // The shown picture has been on screen at least once.
    bool hasPaintedImage() const { return m_painted; }

    // Shows `image` and, when the slide is on screen, paints it before returning.
    void showImage(const QImage &image)
    {
        // Replacing the picture clears m_painted, so the flag speaks of the present picture only.
        // repaint() draws at once, unlike update(), which is why startSlide() can start the timer
        // right after this call with the picture already painted.
        m_image = image;
        m_painted = false;
        if (isVisible())
            repaint();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The icon path returns before m_painted is set, so a placeholder never counts as a
        // painted picture.
        if (m_image.isNull()) {
            const QPixmap icon = AppFonts::icon(QStringLiteral("image"), QColor(255, 255, 255, 60), 48).pixmap(48, 48);
            painter.drawPixmap((width() - 48) / 2, (height() - 48) / 2, icon);
            return;
        }
        // Fits the whole picture inside the widget and keeps its proportions. A 1000×500 picture
        // in a 400×800 widget becomes 400×200 and is drawn from y = (800 − 200) / 2 = 300.
        const QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
        m_painted = true;
    }

private:
    QImage m_image;
    bool m_painted = false;
};

// One page of the pager. Photo, text and soundtrack holder share a single grid cell and so lie on
// top of each other, in the order they are added. The soundtrack bar comes later, through
// setSoundtrack(), because only the current slide gets one.
class SpotlightViewerScreen::Slide : public QWidget {
public:
    explicit Slide(const QJsonObject &post)
    {
        const QString url = post.value(QStringLiteral("url")).toString();
        const QString text = post.value(QStringLiteral("text")).toString();
        const bool music = post.value(QStringLiteral("music")).isObject();
        // A missing url, or one that is not a string, reads as empty too and gives a text-only
        // slide.
        m_textOnly = url.isEmpty();
        auto *layers = new QGridLayout(this);
        layers->setContentsMargins(0, 0, 0, 0);
        if (!m_textOnly) {
            m_photo = new SpotlightSlidePhoto;
            layers->addWidget(m_photo, 0, 0);
        }
        auto *front = new QWidget;
        // Covers the text and its scroll area as well, since the attribute applies to child
        // widgets. Without it this layer, which fills the slide, would take the presses meant for
        // the slide.
        front->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_front = new QVBoxLayout(front);
        // The soundtrack bar lies over the bottom of the same cell, so a post with music keeps 64
        // pixels free there instead of 24.
        m_front->setContentsMargins(24, 24, 24, music ? 64 : 24);
        if (!text.isEmpty()) {
            auto *label = new QLabel(text);
            label->setObjectName(QStringLiteral("spotlightSlideText"));
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignCenter);
            auto *scroll = new QScrollArea;
            scroll->setWidget(label);
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->viewport()->setAutoFillBackground(false);
            label->setAutoFillBackground(false);
            // Text alone stands in the middle between two stretches. Over a photo, a single
            // stretch above pushes it to the bottom, on a scrim for contrast and at most 200
            // pixels high so that it leaves the picture in view.
            if (m_textOnly) {
                label->setStyleSheet(QStringLiteral("color: %1; font-size: 26px; background: transparent;").arg(onMediaCss()));
                scroll->setStyleSheet(QStringLiteral("background: transparent;"));
                m_front->addStretch(1);
                m_front->addWidget(scroll, 0);
                m_front->addStretch(1);
            } else {
                label->setStyleSheet(QStringLiteral("color: %1; font-size: 17px; background: %2; border-radius: 8px; padding: 10px;")
                                         .arg(onMediaCss(), ThemeStyle::css(CampusPalette().mediaScrim())));
                scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
                scroll->setMaximumHeight(200);
                m_front->addStretch(1);
                m_front->addWidget(scroll, 0);
            }
        } else {
            m_front->addStretch(1);
        }
        layers->addWidget(front, 0, 0);
        m_soundtrackHolder = new QWidget;
        m_soundtrackLayout = new QVBoxLayout(m_soundtrackHolder);
        m_soundtrackLayout->setContentsMargins(12, 0, 12, 10);
        layers->addWidget(m_soundtrackHolder, 0, 0, Qt::AlignBottom);
    }

    // The holder's layout makes the bar a child of this slide, so the bar goes when the slide is
    // deleted. rebuildSoundtrack() deletes it earlier when the viewer moves to another slide.
    void setSoundtrack(QWidget *bar) { m_soundtrackLayout->addWidget(bar); }
    // The photo's view; none on a text-only slide.
    SpotlightSlidePhoto *photo() const { return m_photo; }

protected:
    // Black shows around a photo that does not fill the page; the text colour slide has no photo
    // layer over it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_textOnly ? QColor::fromRgba(kTextSlideColor) : QColor(Qt::black));
    }

private:
    bool m_textOnly = false;
    SpotlightSlidePhoto *m_photo = nullptr;
    QVBoxLayout *m_front;
    QWidget *m_soundtrackHolder;
    QVBoxLayout *m_soundtrackLayout;
};

// ---- The viewer ----

SpotlightViewerScreen::SpotlightViewerScreen(std::shared_ptr<SocialApi> api, QString spotlightId, bool owner,
                                             Options options, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_spotlightId(std::move(spotlightId)), m_owner(owner),
      m_options(std::move(options))
{
    // A caller may hand in its own photo source and image cache. Otherwise photos come from the
    // cache shared by the app, while decoded pictures go into a cache made for this viewer.
    if (!m_options.photos)
        m_options.photos = LocalCacheService::shared();
    if (!m_options.decodedImages)
        m_options.decodedImages = std::make_shared<DecodedImageCache>();
    // Shared with each soundtrack through its options, so that a bar can use what prefetchMusic()
    // asked for one slide earlier.
    m_musicPreloader = std::make_shared<MusicPreloader>(m_options.makeMusicController);
    // The viewer has to be able to take the keyboard focus for keyPressEvent() to receive the
    // arrows, Space and Escape.
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    m_progress = new ClockAnimation(this);
    // The end of a slide's time takes the same road as a tap on the right, so the last slide
    // closes the viewer by itself.
    connect(m_progress, &ClockAnimation::finished, this, &SpotlightViewerScreen::next);
    connect(m_progress, &ClockAnimation::ticked, this, [this] {
        if (m_bars)
            m_bars->update();
    });
    // Limits how long a slide waits for its music. When it runs out, the slide is treated as if
    // the music had reported ready, so a slow soundtrack cannot hold the viewer on one slide.
    m_musicWaitTimer = Clock::current().createTimer();
    m_musicWaitTimer->setSingleShot(true);
    connect(m_musicWaitTimer.get(), &ClockTimer::timeout, this, [this] {
        // The token saved at the start of the wait must still be the newest one; otherwise the
        // slide has been left or restarted, and its timeout means nothing.
        if (stillOpen() && m_slideToken.isCurrent(m_waitToken))
            onMusicReady(m_waitIndex);
    });
    // Any state other than Resumed counts as inactive and stops both the timer and the music.
    connect(&AppLifecycle::shared(), &AppLifecycle::stateChanged, this,
            [this](AppLifecycle::State state) { setAppActive(state == AppLifecycle::State::Resumed); });

    m_gestures = new MomentGestureRecognizer(this);
    // The pager settles its own press after the slide has seen it: the tap acts once it has.
    connect(m_gestures, &MomentGestureRecognizer::tapped, this, [this] {
        // x is copied when the tap is reported, so another release before the queued call runs
        // cannot change where this tap lands.
        QMetaObject::invokeMethod(this, [this, x = m_releaseX] { tapAt(x); }, Qt::QueuedConnection);
    });
    connect(m_gestures, &MomentGestureRecognizer::longPressStarted, this, &SpotlightViewerScreen::beginHold);
    connect(m_gestures, &MomentGestureRecognizer::longPressEnded, this, &SpotlightViewerScreen::endHold);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    m_bars = new ProgressBars(this);
    column->addWidget(m_bars);

    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    m_close = whiteIconButton(QStringLiteral("close"), QStringLiteral("Close Spotlight"));
    connect(m_close, &QToolButton::clicked, this, &SpotlightViewerScreen::closeViewer);
    top->addWidget(m_close);
    m_title = whiteLabel(QStringLiteral("Spotlight"), 17, true);
    m_title->setMinimumWidth(40);
    // The Ignored policy lets a long name be cut off instead of widening the row and pushing the
    // buttons out.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(m_title, 1);
    m_commentsBox = new QWidget;
    auto *commentsLayout = new QVBoxLayout(m_commentsBox);
    commentsLayout->setContentsMargins(0, 0, 0, 0);
    commentsLayout->setSpacing(0);
    m_comments = whiteIconButton(QStringLiteral("chat_bubble_outline"), QStringLiteral("Comments"), 22);
    connect(m_comments, &QToolButton::clicked, this, [this] { startDetached(openComments()); });
    commentsLayout->addWidget(m_comments, 0, Qt::AlignHCenter);
    m_commentCount = whiteLabel(QStringLiteral("0"), 11);
    m_commentCount->setAlignment(Qt::AlignCenter);
    commentsLayout->addWidget(m_commentCount);
    top->addWidget(m_commentsBox);
    m_play = whiteIconButton(QStringLiteral("pause"), QStringLiteral("Pause Spotlight"));
    connect(m_play, &QToolButton::clicked, this, &SpotlightViewerScreen::togglePlayback);
    top->addWidget(m_play);
    if (m_owner) {
        m_menu = whiteIconButton(QStringLiteral("more_vert"), QStringLiteral("Spotlight options"));
        connect(m_menu, &QToolButton::clicked, this, [this] { startDetached(menu()); });
        top->addWidget(m_menu);
    }
    // Stays empty until redraw() knows both the record and the viewer's id and can build the
    // safety control for someone who is not the owner.
    m_safetyHolder = new QWidget;
    auto *safetyLayout = new QHBoxLayout(m_safetyHolder);
    safetyLayout->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_safetyHolder);
    column->addLayout(top);

    m_body = new QWidget;
    auto *bodyLayout = new QGridLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    // Skeleton, pager and message share one grid cell. redraw() shows at most one of them at a
    // time.
    m_skeleton = new LoadingSkeleton(SkeletonLayout::media, 1);
    bodyLayout->addWidget(m_skeleton, 0, 0);
    m_pager = new PhotoPager;
    m_pager->setSlideCurve(QEasingCurve::OutCubic);
    connect(m_pager, &PhotoPager::currentChanged, this, &SpotlightViewerScreen::onPageSettled);
    bodyLayout->addWidget(m_pager, 0, 0);
    m_message = new QWidget;
    auto *messageLayout = new QVBoxLayout(m_message);
    messageLayout->addStretch(1);
    m_messageText = whiteLabel(QString(), 15);
    m_messageText->setWordWrap(true);
    m_messageText->setAlignment(Qt::AlignCenter);
    messageLayout->addWidget(m_messageText);
    m_retry = new QPushButton(QStringLiteral("Retry"));
    m_retry->setCursor(Qt::PointingHandCursor);
    const CampusPalette palette;
    m_retry->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border-radius: 16px; "
                                          "padding: 6px 18px; border: none; }")
                               .arg(ThemeStyle::css(palette.mediaBackdrop()), ThemeStyle::css(palette.onMedia())));
    connect(m_retry, &QPushButton::clicked, this, [this] { startDetached(load()); });
    messageLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
    messageLayout->addStretch(1);
    bodyLayout->addWidget(m_message, 0, 0);
    column->addWidget(m_body, 1);

    m_bottom = new QWidget;
    auto *bottom = new QHBoxLayout(m_bottom);
    bottom->setContentsMargins(4, 0, 8, 4);
    bottom->setSpacing(2);
    m_like = whiteIconButton(QStringLiteral("favorite_border"), QStringLiteral("Like Spotlight"));
    connect(m_like, &QToolButton::clicked, this, [this] { startDetached(toggleLike()); });
    bottom->addWidget(m_like);
    m_likeCount = new QToolButton;
    m_likeCount->setAutoRaise(true);
    m_likeCount->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border: none; background: transparent; font-size: 14px; }").arg(onMediaCss()));
    // The count is shown to everyone, but the list of people behind it opens for the owner only.
    connect(m_likeCount, &QToolButton::clicked, this, [this] {
        if (m_owner)
            startDetached(openLikes());
    });
    bottom->addWidget(m_likeCount);
    bottom->addStretch(1);
    m_position = whiteLabel(QString(), 14);
    bottom->addWidget(m_position);
    column->addWidget(m_bottom);

    redraw();
    startDetached(load());
}

// Covers a page that is destroyed without going through closeViewer(). After a normal close both
// calls run a second time, so dispose() has to accept being repeated.
SpotlightViewerScreen::~SpotlightViewerScreen()
{
    m_musicWaitTimer->stop();
    m_musicPreloader->dispose();
}

QCoro::Task<> SpotlightViewerScreen::open(const QWidget *context, std::shared_ptr<SocialApi> api, QString spotlightId,
                                          bool owner, Options options)
{
    auto *viewer = new SpotlightViewerScreen(std::move(api), std::move(spotlightId), owner, std::move(options));
    co_await Navigator::of(context)->push(viewer, QStringLiteral("SpotlightViewerScreen"));
}

// ---- State ----

bool SpotlightViewerScreen::liked() const
{
    // Only a JSON true counts as liked; a missing field or a value of another type does not.
    return m_spotlight && m_spotlight->value(QStringLiteral("liked")) == QJsonValue(true);
}

// Gives 0 before the first load and when the field is missing or not a number.
int SpotlightViewerScreen::likeCount() const
{
    return m_spotlight ? m_spotlight->value(QStringLiteral("likeCount")).toInt(0) : 0;
}

int SpotlightViewerScreen::commentCount() const
{
    return m_spotlight ? m_spotlight->value(QStringLiteral("commentCount")).toInt(0) : 0;
}

// Tells whether the music still holds up the slide. A post without music, or an index outside the
// list, has nothing to wait for. Otherwise the index noted by onMusicReady() must be the present
// one; an empty m_musicReadyIndex equals no index.
bool SpotlightViewerScreen::musicReady() const
{
    if (m_index < 0 || m_index >= m_posts.size() || !m_posts.at(m_index).value(QStringLiteral("music")).isObject())
        return true;
    return m_musicReadyIndex == m_index;
}

// Does not ask for m_slideReady, so a soundtrack may already be active while startSlide() is still
// preparing the photo.
bool SpotlightViewerScreen::musicShouldPlay() const
{
    return !m_paused && !m_loading && !m_pausedByUser && m_appActive;
}

// ---- Loading and slides ----

QCoro::Task<> SpotlightViewerScreen::load()
{
    // The page can be destroyed while a request is under way, so self is checked after both
    // requests before a member is touched.
    QPointer self(this);
    // Ends whatever the previous slide had going. A new token makes a startSlide() that is still
    // awaiting its photo drop out, and the stopped timers cannot move on to a page that is about
    // to be replaced.
    m_musicReadyIndex.reset();
    m_musicWaitTimer->stop();
    m_slideToken.next();
    m_slideReady = false;
    stopProgress();
    m_loading = true;
    m_error.reset();
    // With m_loading set, this also hands the present soundtrack active = false, so the old music
    // does not play on under the skeleton.
    redraw();
    try {
        const QJsonObject record = co_await m_api->spotlight(m_spotlightId);
        if (!self || m_closed)
            co_return;
        const QJsonObject user = co_await m_api->sharedApi()->currentUser();
        if (!self || m_closed)
            co_return;
        const QJsonValue posts = record.value(QStringLiteral("posts"));
        // Checked before m_spotlight and m_posts are replaced, so a record without a list leaves
        // the earlier ones as they were.
        if (!posts.isArray())
            throw TypeException(QStringLiteral("The spotlight has no list of posts."));
        m_spotlight = record;
        m_posts.clear();
        for (const QJsonValue &post : posts.toArray())
            m_posts.append(post.toObject());
        // Begins again at the first slide, because after an edit the posts may be fewer or in
        // another order and the old index could point past the end.
        m_index = 0;
        m_loading = false;
        const QJsonValue id = user.value(QStringLiteral("id"));
        // The id may arrive as a string or a number. It is kept as text, 42 as "42", because
        // redraw() compares it with the owner's id as a string.
        m_viewerId = id.isString() ? id.toString() : QString::number(id.toInteger());
        // Must come before redraw(), whose rebuildSoundtrack() looks up the page at m_index and
        // needs the pages to match m_posts.
        rebuildSlides();
        redraw();
        if (!m_posts.isEmpty())
            co_await startSlide();
    } catch (const std::exception &e) {
        if (!self || m_closed)
            co_return;
        m_error = chatFailureDetails(e);
        m_loading = false;
        redraw();
    }
}

// Starts the slide at m_index from zero, also when the first slide is restarted. It takes a new
// token, prepares the photo, and goes on only while that token and index are still current, so of
// several overlapping starts just the newest runs the timer.
QCoro::Task<> SpotlightViewerScreen::startSlide()
{
    QPointer self(this);
    m_musicWaitTimer->stop();
    const quint64 token = m_slideToken.next();
    const int index = m_index;
    m_progress->reset();
    // Until this is set again, resumeSlide() does nothing, so lifting a hold or returning to the
    // app cannot start the timer during the photo work.
    m_slideReady = false;
    if (m_bars)
        m_bars->update();
    const QString url = index < m_posts.size() ? m_posts.at(index).value(QStringLiteral("url")).toString() : QString();
    if (!url.isEmpty()) {
        // Decoded once, into the image cache the slide draws from, and painted before the timer
        // runs: the timer never runs over a picture that is still arriving or cannot be read.
        const std::shared_ptr<DecodedImageCache> images = m_options.decodedImages;
        const QSize target = slidePhotoTarget();
        // A picture found in the cache skips both the download and the decoding.
        QImage image = images->find(url, target);
        try {
            if (image.isNull()) {
                const QByteArray bytes = co_await m_options.photos->profilePhoto(url);
                if (!self || m_closed)
                    co_return;
                // If another start took over during the download, decoding would be wasted work;
                // the token check further down then ends this run.
                if (m_slideToken.isCurrent(token)) {
                    image = co_await images->decodeInto(url, bytes, target);
                    if (!self || m_closed)
                        co_return;
                    if (image.isNull())
                        qCInfo(lcUi) << "a spotlight photo could not be decoded";
                }
            }
        } catch (const std::exception &e) {
            qCInfo(lcUi).noquote() << "a spotlight photo could not be prepared:" << chatFailureDetails(e);
        }
        if (!self || m_closed)
            co_return;
        // Looked up only after the waiting, since load() may have replaced the pages in the
        // meantime and an earlier pointer would refer to a deleted slide.
        auto *slide = dynamic_cast<Slide *>(m_pager->page(index));
        if (m_slideToken.isCurrent(token) && slide && slide->photo())
            slide->photo()->showImage(image);
    }
    if (!self || m_closed || !m_slideToken.isCurrent(token) || m_index != index)
        co_return; // a newer start or load took over
    // Has to be set before resumeSlide() is called, which returns early without it.
    m_slideReady = true;
    redraw();
    // Music may have become ready while the photo was being prepared, and then the timer starts at
    // once. Otherwise the slide stands still until onMusicReady() is called, by the soundtrack or
    // by the wait timer, whichever comes first.
    if (musicReady()) {
        resumeSlide();
        prefetchMusic();
    } else {
        m_waitToken = token;
        m_waitIndex = index;
        m_musicWaitTimer->start(kMusicWait);
    }
}

// Before the pager has a size, 1080×1920 stands in for the page. A page of 400×700 at a device
// pixel ratio of 2 gives a target of 800×1400.
QSize SpotlightViewerScreen::slidePhotoTarget() const
{
    // The page in device pixels: a photo is never kept larger than it is drawn.
    const QSize page = m_pager && !m_pager->size().isEmpty() ? m_pager->size() : QSize(1080, 1920);
    return page * devicePixelRatioF();
}

// Called by the soundtrack and by the wait timer. A report for another slide is dropped, as it
// comes from one already left. If the photo is not ready yet, the index is still noted here,
// resumeSlide() does nothing, and startSlide() finds the music ready later.
void SpotlightViewerScreen::onMusicReady(int position)
{
    if (m_closed || position != m_index)
        return;
    m_musicReadyIndex = position;
    m_musicWaitTimer->stop();
    resumeSlide();
    prefetchMusic();
}

// The one place that sets the timer running, so every reason to stand still is tested here and
// callers need not check. A progress of 1.0 is refused, so a finished slide does not run again
// while the pager is still moving to the next.
void SpotlightViewerScreen::resumeSlide()
{
    if (!m_appActive || !m_slideReady)
        return;
    if (musicReady() && !m_paused && !m_pausedByUser && m_progress->progress() < 1.0)
        m_progress->resume(kSlideDuration);
}

// Prepares the music of the following slide only. The last slide, or one followed by a post
// without music, hands over an empty value instead.
void SpotlightViewerScreen::prefetchMusic()
{
    if (!m_appActive || m_closed)
        return;
    // While another page lies on top, such as comments or the editor, nothing is fetched ahead.
    if (Navigator *navigator = Navigator::of(this); navigator && !navigator->isTopRoute(this))
        return;
    const int following = m_index + 1;
    if (following < m_posts.size() && m_posts.at(following).value(QStringLiteral("music")).isObject())
        m_musicPreloader->preload(m_posts.at(following).value(QStringLiteral("music")));
    else
        m_musicPreloader->preload(QJsonValue());
}

void SpotlightViewerScreen::stopProgress()
{
    m_progress->stop();
}

// Reached from the end of the timer, a tap and the Right key. It only asks the pager to move;
// m_index changes in onPageSettled(). With 3 posts and index 2, 3 < 3 fails and the viewer closes.
void SpotlightViewerScreen::next()
{
    stopProgress();
    // Moving on lifts a hold, but not a pause made with the button, so the next slide then appears
    // without running.
    m_paused = false;
    if (m_index + 1 < m_posts.size()) {
        m_pager->setCurrentIndex(m_index + 1, kPageMs);
    } else {
        closeViewer();
        return;
    }
    redraw();
}

void SpotlightViewerScreen::previous()
{
    stopProgress();
    m_paused = false;
    // There is no page before the first, so the first slide starts over. Its music was not reset,
    // so if it was ready before there is no second wait.
    if (m_index == 0) {
        redraw();
        startDetached(startSlide());
        return;
    }
    m_pager->setCurrentIndex(m_index - 1, kPageMs);
    redraw();
}

// Follows swipes as well as the moves made by next() and previous(). Reports during
// rebuildSlides() or for the present page are ignored, as they would restart a slide without need.
void SpotlightViewerScreen::onPageSettled(int page)
{
    if (m_settingPage || page == m_index || m_closed)
        return;
    // Cleared before the new soundtrack is built, so that a bar which reports ready straight away
    // is not forgotten again.
    m_musicReadyIndex.reset();
    m_index = page;
    rebuildSoundtrack();
    redraw();
    startDetached(startSlide());
}

// x is measured in the viewer. The left third goes back and the rest goes on: at a width of 900,
// 299 goes back and 300 goes forward.
void SpotlightViewerScreen::tapAt(double x)
{
    if (m_posts.isEmpty())
        return;
    if (x < width() / 3.0)
        previous();
    else
        next();
}

// Holds the slide for a long press and while a sheet, the menu or another page is open. m_paused
// is a flag and not a counter, so a single endHold() lifts the hold however often this was called.
void SpotlightViewerScreen::beginHold()
{
    m_paused = true;
    stopProgress();
    redraw();
}

// A pause made with the button outlives the hold, because resumeSlide() tests it separately.
void SpotlightViewerScreen::endHold()
{
    m_paused = false;
    redraw();
    resumeSlide();
}

void SpotlightViewerScreen::holdForReport()
{
    beginHold();
}

// This pause is kept apart from m_paused, so it lasts through holds and slide changes until the
// button or Space is used again.
void SpotlightViewerScreen::togglePlayback()
{
    m_pausedByUser = !m_pausedByUser;
    redraw();
    if (m_pausedByUser)
        stopProgress();
    else
        resumeSlide();
}

// Coming back does not start a slide that is held or paused by the user, since resumeSlide() still
// checks both.
void SpotlightViewerScreen::setAppActive(bool active)
{
    m_appActive = active;
    redraw();
    if (active)
        resumeSlide();
    else
        stopProgress();
}

// ---- Likes, comments, menu ----

QCoro::Task<> SpotlightViewerScreen::toggleLike()
{
    // One change at a time: m_liking refuses a second call and redraw() disables the button
    // meanwhile. Before the first load there is no state to turn round.
    if (m_liking || !m_spotlight)
        co_return;
    QPointer self(this);
    const bool wasLiked = liked();
    m_liking = true;
    redraw();
    // Kept for after the handler, because C++ does not allow co_await inside a catch block.
    std::optional<QString> failure;
    try {
        const QString path = idPath(kSpotlightsPath, m_spotlightId, kLikeSuffix);
        const QJsonObject body{{kLikedKey, !wasLiked}};
        co_await m_api->sharedApi()->request(kPutMethod, path, RequestOptions().withBody(body));
        if (!self)
            co_return;
        // The record is read again, so the heart and the count come from the server and take in
        // other people's likes too.
        const QJsonObject record = co_await m_api->spotlight(m_spotlightId);
        if (!self)
            co_return;
        if (!m_closed)
            m_spotlight = record; // the slides go on undisturbed
    } catch (const std::exception &e) {
        failure = chatFailureDetails(e);
    }
    if (!self || m_closed)
        co_return; // a late answer to a closed viewer shows nothing
    // Released before the error is shown, so the button works again even while showAppError() is
    // still being awaited.
    m_liking = false;
    redraw();
    if (failure)
        co_await showAppError(this, *failure);
}

QCoro::Task<> SpotlightViewerScreen::openLikes()
{
    if (!m_owner)
        co_return;
    QPointer self(this);
    beginHold();
    // Stored rather than passed on at once, so that the hold is lifted first; the caller receives
    // the failure afterwards.
    std::exception_ptr failure;
    try {
        co_await showSocialLikes(this, m_api, kSpotlightKind, m_spotlightId);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (self && !m_closed)
        endHold();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> SpotlightViewerScreen::openComments()
{
    // The slides stay held through the comments page, the fresh read of the record and a possible
    // error message. The read updates the comment count; m_posts is left alone, so the same slide
    // goes on afterwards.
    QPointer self(this);
    beginHold();
    co_await Navigator::of(this)->push(new PostCommentsScreen(m_api, m_spotlightId, kSpotlightKind),
                                       QStringLiteral("PostCommentsScreen"));
    if (!self)
        co_return;
    std::optional<QString> failure;
    try {
        const QJsonObject record = co_await m_api->spotlight(m_spotlightId);
        if (!self)
            co_return;
        if (!m_closed)
            m_spotlight = record;
    } catch (const std::exception &e) {
        failure = chatFailureDetails(e);
    }
    if (!self || m_closed)
        co_return;
    if (failure)
        co_await showAppError(this, *failure);
    if (!self || m_closed)
        co_return;
    endHold();
}

QCoro::Task<> SpotlightViewerScreen::menu()
{
    if (!m_owner)
        co_return;
    QPointer self(this);
    beginHold();
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Shared between this coroutine and the menu's actions, so neither depends on the other's
    // lifetime. It stays empty when the menu is dismissed.
    auto choice = std::make_shared<std::optional<QString>>();
    menu->addAction(QStringLiteral("Edit Spotlight"), this, [choice] { *choice = QStringLiteral("edit"); });
    menu->addAction(QStringLiteral("Delete Spotlight"), this, [choice] { *choice = QStringLiteral("delete"); });
    // The choice's action runs after the menu hides: settle one turn of the loop later.
    auto *settled = new QTimer(this);
    settled->setSingleShot(true);
    connect(menu, &QMenu::aboutToHide, settled, [settled] { settled->start(0); });
    // popup() returns at once instead of running a nested event loop as exec() does, so the
    // coroutine waits for the timer below.
    menu->popup(m_menu ? m_menu->mapToGlobal(QPoint(0, m_menu->height())) : QCursor::pos());
    co_await qCoro(settled, &QTimer::timeout);
    if (!self)
        co_return;
    settled->deleteLater();
    // Also called with an empty choice, which is how a dismissed menu lifts the hold.
    co_await menuChoice(*choice);
}

QCoro::Task<> SpotlightViewerScreen::menuChoice(std::optional<QString> choice)
{
    QPointer self(this);
    if (!choice) {
        endHold();
        co_return;
    }
    beginHold();
    if (*choice == QStringLiteral("edit")) {
        co_await SpotlightEditorScreen::open(this, m_api, m_spotlightId, m_options.editor);
        if (!self || m_closed)
            co_return;
        // load() ends by starting the first slide, and resumeSlide() would refuse to run it with
        // the hold still in place. The reload happens whether or not the editor saved.
        m_paused = false;
        co_await load();
        co_return;
    }
    if (*choice != QStringLiteral("delete"))
        co_return;
    const bool confirmed = co_await confirmRemoval(
        this, QStringLiteral("Spotlight"), QStringLiteral("This removes the Spotlight and all its posts from your profile."));
    if (!self)
        co_return;
    if (confirmed) {
        std::optional<QString> failure;
        try {
            co_await m_api->deleteSpotlight(m_spotlightId);
            if (!self)
                co_return;
            // The hold is not lifted here, since the page is leaving.
            closeViewer();
            co_return;
        } catch (const std::exception &e) {
            failure = chatFailureDetails(e);
        }
        if (!self || m_closed)
            co_return;
        co_await showAppError(this, *failure);
        if (!self)
            co_return;
    }
    // Reached after a declined removal and after a failed one whose error has been shown; in both
    // cases the slides go on.
    if (!m_closed)
        endHold();
}

// Every way out ends here. m_closed is set first, so a second call returns and coroutines that
// wake up later leave the page alone.
void SpotlightViewerScreen::closeViewer()
{
    if (m_closed)
        return;
    m_closed = true;
    m_musicWaitTimer->stop();
    stopProgress();
    m_musicPreloader->dispose();
    // Sent before the route is popped, while the page is still in place for its listeners. After
    // popRoute() no member is touched, so callers should return straight away as well.
    Q_EMIT closed();
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this);
}

// ---- Views ----

QString SpotlightViewerScreen::titleText() const
{
    return m_title->text();
}

QString SpotlightViewerScreen::positionText() const
{
    return m_position->text();
}

// Slides before the current one are full and those after it empty. With 3 posts, index 1 and a
// progress value of 0.4 this gives 1.0, 0.4, 0.0.
QList<double> SpotlightViewerScreen::progressFills() const
{
    QList<double> fills;
    for (int i = 0; i < m_posts.size(); ++i)
        fills << (i < m_index ? 1.0 : i == m_index ? m_progress->value() : 0.0);
    return fills;
}

bool SpotlightViewerScreen::progressBarsShown() const
{
    // isHidden() reports what redraw() chose for the bars themselves, whereas isVisible() would
    // also be false while the viewer is not on screen.
    return !m_bars->isHidden();
}

bool SpotlightViewerScreen::bottomRowShown() const
{
    return !m_bottom->isHidden();
}

QAbstractButton *SpotlightViewerScreen::likeButton() const { return m_like; }
QAbstractButton *SpotlightViewerScreen::likeCountButton() const { return m_likeCount; }
QAbstractButton *SpotlightViewerScreen::playButton() const { return m_play; }
QAbstractButton *SpotlightViewerScreen::commentsButton() const { return m_comments; }
QAbstractButton *SpotlightViewerScreen::menuButton() const { return m_menu; }

// A text-only slide has no photo view and gives a null image.
QImage SpotlightViewerScreen::slideImage(int index) const
{
    const auto *slide = dynamic_cast<Slide *>(m_pager ? m_pager->page(index) : nullptr);
    return slide && slide->photo() ? slide->photo()->image() : QImage();
}

// False again after each new picture until it has been painted.
bool SpotlightViewerScreen::slideImagePainted(int index) const
{
    const auto *slide = dynamic_cast<Slide *>(m_pager ? m_pager->page(index) : nullptr);
    return slide && slide->photo() && slide->photo()->hasPaintedImage();
}

QString SpotlightViewerScreen::bodyText() const
{
    return m_message->isHidden() ? QString() : m_messageText->text();
}

void SpotlightViewerScreen::rebuildSlides()
{
    // Keeps onPageSettled() out while pages are removed and added; page changes reported on the
    // way would otherwise alter m_index and start slides of a half-built list.
    m_settingPage = true;
    while (m_pager->count() > 0)
        m_pager->removePage(m_pager->count() - 1);
    for (const QJsonObject &post : std::as_const(m_posts)) {
        auto *slide = new Slide(post);
        // Taps and long presses on a slide; the pager still sees the drags that swipe.
        slide->setProperty("spotlightSlide", true);
        // The filter sees each mouse event before the slide does, and eventFilter() tells slides
        // from the safety control by the property set above.
        slide->installEventFilter(this);
        m_pager->addPage(slide);
    }
    m_pager->setCurrentIndex(0);
    m_settingPage = false;
    // The old bar belonged to a slide that is gone. Without clearing the key, the same post at the
    // same index would match and no bar would be built for the new slide.
    m_soundtrackKey.clear();
    rebuildSoundtrack();
}

// Runs on each redraw(), so it must not disturb music that is playing. When the key shows the same
// post at the same index, the existing bar only gets new arguments, above all whether it is
// active. Otherwise the bar is deleted and one is built for the current slide.
void SpotlightViewerScreen::rebuildSoundtrack()
{
    PostSoundtrack::Options options;
    options.active = musicShouldPlay();
    options.fullScreen = true;
    options.preloader = m_musicPreloader;
    options.makeController = m_options.makeMusicController;
    // Copied into the callback, so a report names the slide it was made for and onMusicReady() can
    // drop it once the viewer has moved on.
    const int position = m_index;
    options.onReady = [self = QPointer(this), position] {
        if (self)
            self->onMusicReady(position);
    };
    const QJsonValue music = m_index < m_posts.size() ? m_posts.at(m_index).value(QStringLiteral("music")) : QJsonValue();
    const QString postKey = m_index < m_posts.size() ? m_posts.at(m_index).value(QStringLiteral("id")).toString() : QString();
    if (m_soundtrack && m_soundtrackKey == postKey + QLatin1Char('#') + QString::number(m_index)) {
        if (const std::optional<PostMusic> parsed = PostMusic::readServerMap(music))
            m_soundtrack->setArguments(*parsed, options);
        return;
    }
    delete m_soundtrack;
    // Id and index together identify the slide: post "p7" in first place gives "p7#0".
    m_soundtrackKey = postKey + QLatin1Char('#') + QString::number(m_index);
    // Besides posts without music, this catches redraws made before the pager has its pages.
    if (!music.isObject() || m_index >= m_pager->count())
        return;
    auto *slide = static_cast<Slide *>(m_pager->page(m_index));
    // forMap() may give no bar for a map. Nothing then reports ready, and the slide runs once the
    // wait timer ends.
    if (PostSoundtrack *bar = PostSoundtrack::forMap(QJsonValue(music.toObject()), options)) {
        m_soundtrack = bar;
        slide->setSoundtrack(bar);
    }
}

// Derives the widgets from the state and ends in rebuildSoundtrack(), which is also how a pause, a
// hold or a load reaches the music. Code that changes one of those flags therefore has to call
// this afterwards.
void SpotlightViewerScreen::redraw()
{
    const bool hasPosts = !m_posts.isEmpty();
    m_bars->setVisible(hasPosts);
    m_bars->update();
    m_title->setText(m_spotlight ? m_spotlight->value(QStringLiteral("name")).toString() : QStringLiteral("Spotlight"));
    m_commentsBox->setVisible(m_spotlight.has_value());
    m_commentCount->setText(QString::number(commentCount()));
    m_play->setIcon(AppFonts::icon(m_pausedByUser ? QStringLiteral("play_arrow") : QStringLiteral("pause"),
                                   QColor::fromRgba(kSpotlightWhite), 24));
    m_play->setToolTip(m_pausedByUser ? QStringLiteral("Play Spotlight") : QStringLiteral("Pause Spotlight"));
    m_play->setAccessibleName(m_play->toolTip());

    // Built once, on the first redraw that has both the record and the viewer's id, and kept from
    // then on. The owner has the options menu instead.
    if (!m_owner && m_spotlight && m_viewerId && !m_safety) {
        SafetyActions::Inputs inputs;
        inputs.api = m_api;
        inputs.targetType = QStringLiteral("spotlight");
        inputs.targetId = m_spotlightId;
        inputs.ownerUserId = m_spotlight->value(QStringLiteral("userId")).toString();
        inputs.currentUserId = m_viewerId;
        inputs.ownContent = inputs.ownerUserId == inputs.currentUserId;
        m_safety = new SafetyActions(inputs);
        m_safety->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent; border: none; }").arg(onMediaCss()));
        // A press on the control holds the slides; nothing lifts that hold when its menu closes.
        for (QWidget *child : m_safety->findChildren<QWidget *>())
            child->installEventFilter(this);
        m_safety->installEventFilter(this);
        m_safetyHolder->layout()->addWidget(m_safety);
    }

    m_skeleton->setVisible(m_loading);
    // A failed reload takes precedence over posts kept from an earlier load: the pager is hidden
    // and the message with its Retry button takes its place.
    const bool failed = !m_loading && m_error.has_value();
    const bool empty = !m_loading && !failed && m_spotlight && !hasPosts;
    m_message->setVisible(failed || empty);
    m_messageText->setText(failed ? *m_error : empty ? kEmptyText : QString());
    m_retry->setVisible(failed);
    m_pager->setVisible(!m_loading && !failed && hasPosts);

    m_bottom->setVisible(hasPosts);
    const bool heart = liked();
    m_like->setIcon(AppFonts::icon(heart ? QStringLiteral("favorite") : QStringLiteral("favorite_border"),
                                   QColor::fromRgba(heart ? kLikedColor : kSpotlightWhite), 24));
    m_like->setEnabled(!m_liking);
    m_likeCount->setText(QString::number(likeCount()));
    m_likeCount->setCursor(m_owner ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The index counts from 0 and the label from 1, so index 1 of 5 posts reads "2 / 5".
    m_position->setText(hasPosts ? QString::number(m_index + 1) + QStringLiteral(" / ") + QString::number(m_posts.size())
                                 : QString());
    rebuildSoundtrack();
}

bool SpotlightViewerScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->property("spotlightSlide").toBool()) {
        if (event->type() == QEvent::MouseButtonPress && m_safety
            && (watched == m_safety || m_safety->isAncestorOf(qobject_cast<QWidget *>(watched))))
            holdForReport();
        return QWidget::eventFilter(watched, event);
    }
    const qint64 now = Clock::current().monotonicMs();
    // Slides move along with the pager during a swipe, so positions are mapped to the viewer,
    // which stands still. tapAt() and release() measure against the viewer's width in the same
    // coordinates.
    const auto at = [this, watched](QEvent *e) {
        return static_cast<QWidget *>(watched)->mapTo(this, static_cast<QMouseEvent *>(e)->position().toPoint());
    };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_gestures->press(at(event), now);
        break;
    case QEvent::MouseMove:
        m_gestures->move(at(event), now);
        break;
    case QEvent::MouseButtonRelease:
        // Stored before release() is called, because the handler of the tap it may report reads
        // this value.
        m_releaseX = at(event).x();
        m_gestures->release(at(event), now, width());
        break;
    default:
        break;
    }
    // The event is watched but not consumed, so the slide and the pager still receive it.
    return QWidget::eventFilter(watched, event);
}

// Handled keys return without reaching the base class; the others go to QWidget, which lets the
// parent have them.
void SpotlightViewerScreen::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        closeViewer();
        return;
    case Qt::Key_Right:
        next();
        return;
    case Qt::Key_Left:
        previous();
        return;
    case Qt::Key_Space:
        togglePlayback();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace nestova
