// The views of the moments viewer: the progress row, the poster header, the media area with its
// frame content, the buttons over it and the bottom row.

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QTextLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/chat/group_link_text.h"
#include "app/screens/connect/channel_link_screen.h"
#include "app/screens/connect/group_join_screen.h"
#include "app/screens/marketplace/listing_link_screen.h"
#include "app/screens/moments/moment_frame_gate.h"
#include "app/screens/moments/moments_viewer_screen.h"
#include "app/services/media/music_preloader.h"
#include "app/utils/campus_links.h"
#include "app/utils/clock_animation.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/decoded_image_cache.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/moment_invite_cover.h"
#include "app/widgets/network_image.h"
#include "app/widgets/post_soundtrack.h"
#include "app/widgets/user_avatar.h"
#include "app/widgets/verified_account_name.h"
#include "app/widgets/moment_action_button.h"
#include "app/utils/account_verification.h"
#include <QLineEdit>
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/motion.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// Logical pixels. The layouts below derive their margins from it: half is 6, twice is 24 and three
// times is 36, so a change here moves nearly every part of the viewer.
constexpr int kViewerEdge = 12;
constexpr int kViewerProgressHeight = 3;
constexpr int kViewerProgressGap = 4;
// Taken off the bottom in layoutChildren whether or not the row holds anything, so what stacks
// above it starts at the same height for every moment.
constexpr int kViewerBottomRowHeight = 56;
constexpr int kViewerSoundtrackHeight = 48;
constexpr int kViewerLinkButtonHeight = 44;
// Used twice in rebuildOverlays, as the label's line limit and as the count from which "More"
// appears. Both must use the same number, or "More" would show for a caption that is not cut.
constexpr int kViewerCaptionLines = 4;

// The alpha replaces the one in the palette colour. Paint methods ask for the colour on each
// paint, while stylesheets and icons keep the colour they were built with until their widget is
// rebuilt.
QColor viewerInk(const QWidget *context, double alpha = 1.0)
{
    QColor colour = QColor::fromRgba(CampusPalette::of(context).onMedia());
    colour.setAlphaF(alpha);
    return colour;
}

QColor viewerBackdrop(const QWidget *context, double alpha = 1.0)
{
    QColor colour = QColor::fromRgba(CampusPalette::of(context).mediaBackdrop());
    colour.setAlphaF(alpha);
    return colour;
}

// Writes the alpha as a fraction with three decimals, for example rgba(255,255,255,0.800) for
// white at 0.8. QString::arg without %L ignores the locale, so the decimal sign stays a point, as
// a stylesheet needs.
QString viewerCss(const QColor &colour)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF(), 0, 'f', 3);
}

// The darker top and bottom over the media, so that the controls stay readable.
class MomentMediaShade : public QWidget {
public:
    // The shade lies over the whole media area and is raised above the content. If it took the
    // mouse, no press would reach the content or the viewer below it.
    explicit MomentMediaShade(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient shade(0, 0, 0, height());
        // In a widget 1000 pixels high the dark fades out over the first 220, nothing is drawn
        // down to 680, and it grows again to 0.65 at the bottom. The clear stops keep the
        // backdrop's own colour with alpha 0, so only the opacity changes between stops.
        shade.setColorAt(0, viewerBackdrop(this, 0.55));
        shade.setColorAt(0.22, viewerBackdrop(this, 0.0));
        shade.setColorAt(0.68, viewerBackdrop(this, 0.0));
        shade.setColorAt(1, viewerBackdrop(this, 0.65));
        painter.fillRect(rect(), shade);
    }
};

// The near-black panel behind a text moment and the loading placeholder.
class MomentTextPanel : public QWidget {
public:
    explicit MomentTextPanel(QWidget *parent = nullptr) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), QColor::fromRgba(CampusPalette::of(this).photoBackdrop()));
    }
};

// The frame that was shown, fading out over the new one when the moment or the frame changes.
class MomentContentFade : public QWidget {
public:
    static constexpr std::chrono::milliseconds kDuration{180};

    // Starts hidden and hides itself again at the end of each run, so one instance serves all
    // changes of content.
    explicit MomentContentFade(QWidget *parent) : QWidget(parent), m_animation(new ClockAnimation(this))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_animation->setEasingCurve(QEasingCurve::InCubic);
        connect(m_animation, &ClockAnimation::ticked, this, qOverload<>(&QWidget::update));
        // Dropping the pixmap here frees a copy as large as the media area, and the null pixmap
        // also makes a late paint draw nothing.
        connect(m_animation, &ClockAnimation::finished, this, [this] {
            m_old = QPixmap();
            hide();
        });
        hide();
    }

    // Takes the picture of the old content, which the caller must grab before that content is
    // replaced. A call during a running fade puts the newer picture in place of the older one and
    // starts the time again.
    void start(QPixmap old)
    {
        m_old = std::move(old);
        show();
        raise();
        m_animation->start(kDuration);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_old.isNull())
            return;
        QPainter painter(this);
        // The opacity is the reverse of the animation's value: the old picture is solid at 0 and
        // gone at 1, and the new content below it needs no animation of its own.
        painter.setOpacity(1.0 - m_animation->value());
        // Drawing into the full rect stretches the picture when the viewer is resized during the
        // fade, so no uncovered strip appears at the edge.
        painter.drawPixmap(rect(), m_old);
    }

private:
    ClockAnimation *m_animation;
    QPixmap m_old;
};

// Returns a button that is not shown yet and has no geometry: the caller shows it and
// layoutChildren places it. The corner radius of 22 is half of kViewerLinkButtonHeight, which
// gives the round ends, so the two must change together.
QPushButton *momentPillButton(const QString &text, const QString &icon, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("momentPill"));
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setBold(true);
    font.setPixelSize(14);
    button->setFont(font);
    // Text and icon use the backdrop colour on a background of ink, the reverse of the other
    // controls, which makes this button stand out over the media.
    QColor ink = QColor::fromRgba(CampusPalette::of(parent).mediaBackdrop());
    button->setIcon(AppFonts::icon(icon, ink, 20));
    button->setStyleSheet(QStringLiteral("QPushButton#momentPill { background: %1; color: %2; border: none; "
                                         "border-radius: 22px; padding: 0 18px; }")
                              .arg(viewerCss(viewerInk(parent)), viewerCss(ink)));
    return button;
}

} // namespace

// One segment per frame of the current poster; only this row repaints on the timer's ticks.
class MomentsViewerScreen::ProgressRow : public QWidget {
public:
    // Keeps no fills of its own. Each paint asks the screen for them, so an update() is enough
    // after a change of moment, frame or progress.
    ProgressRow(const MomentsViewerScreen *screen, QWidget *parent) : QWidget(parent), m_screen(screen)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QList<double> fills = m_screen->progressFills();
        // Without a current moment there is nothing to draw, and the division by the number of
        // segments below needs at least one.
        if (fills.isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // There is one gap fewer than there are segments. With a width of 400 and 5 segments the
        // gaps take 16, each segment gets 76.8, and the last one starts at 323.2 and ends exactly
        // at 400.
        const double gaps = kViewerProgressGap * double(fills.size() - 1);
        // The lower limit keeps segments visible when there are very many of them; the row then
        // runs past its right edge, where the widget clips it.
        const double width = std::max(1.0, (double(this->width()) - gaps) / double(fills.size()));
        for (int i = 0; i < fills.size(); ++i) {
            const QRectF track(i * (width + kViewerProgressGap), 0, width, height());
            painter.setPen(Qt::NoPen);
            painter.setBrush(viewerInk(this, 0.35));
            painter.drawRoundedRect(track, 1.5, 1.5);
            if (fills[i] > 0) {
                painter.setBrush(viewerInk(this));
                // The filled part is drawn over its own track from the left, with the fraction as
                // a share of the track's width: 0.25 of a 76.8 wide track is 19.2.
                painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * fills[i], track.height())), 1.5, 1.5);
            }
        }
    }

private:
    const MomentsViewerScreen *m_screen;
};

// The poster's avatar, name and age (one button that opens the profile), then Play/Pause, the
// owner's delete and close.
class MomentsViewerScreen::PosterHeader : public QWidget {
public:
    // Builds the parts that stay for the viewer's whole life. The avatar and the name depend on
    // the poster, so their places in the layouts stay empty until setMoment fills them.
    explicit PosterHeader(MomentsViewerScreen *screen) : QWidget(screen), m_screen(screen)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(kViewerEdge, 6, kViewerEdge / 2, 6);
        row->setSpacing(4);
        m_profile = new QPushButton(this);
        m_profile->setObjectName(QStringLiteral("posterProfile"));
        m_profile->setToolTip(QStringLiteral("View profile"));
        m_profile->setAccessibleName(QStringLiteral("View profile"));
        m_profile->setCursor(Qt::PointingHandCursor);
        m_profile->setFlat(true);
        m_profile->setMinimumHeight(UserAvatar::kDiameter + 4);
        m_profile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_profile->setStyleSheet(QStringLiteral("QPushButton#posterProfile { border: none; background: transparent; text-align: left; }"));
        // The button carries a layout of its own, and the widgets in it let the mouse through, so
        // a press on the avatar, the name or the subtitle counts as a press on the button.
        auto *inner = new QHBoxLayout(m_profile);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(10);
        m_avatarSlot = new QHBoxLayout;
        m_avatarSlot->setContentsMargins(0, 0, 0, 0);
        inner->addLayout(m_avatarSlot);
        m_texts = new QVBoxLayout;
        m_texts->setContentsMargins(0, 0, 0, 0);
        m_texts->setSpacing(0);
        m_subtitle = new QLabel(m_profile);
        m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The subtitle holds the moment's subject, which is free text. Plain text format keeps
        // markup in it from being rendered.
        m_subtitle->setTextFormat(Qt::PlainText);
        QFont subtitleFont = m_subtitle->font();
        subtitleFont.setPixelSize(12);
        m_subtitle->setFont(subtitleFont);
        m_subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(viewerCss(viewerInk(screen, 0.8))));
        m_texts->addWidget(m_subtitle);
        inner->addLayout(m_texts, 1);
        row->addWidget(m_profile, 1);
        m_play = iconButton();
        m_delete = iconButton();
        m_delete->setObjectName(QStringLiteral("deleteMoment"));
        m_delete->setIcon(AppFonts::icon(QStringLiteral("delete_outline"), viewerInk(screen), 24));
        m_close = iconButton();
        m_close->setToolTip(kCloseText);
        m_close->setAccessibleName(kCloseText);
        m_close->setIcon(AppFonts::icon(QStringLiteral("close"), viewerInk(screen), 26));
        row->addWidget(m_play);
        row->addWidget(m_delete);
        row->addWidget(m_close);
        connect(m_play, &QToolButton::clicked, screen, &MomentsViewerScreen::togglePlayback);
        connect(m_close, &QToolButton::clicked, screen, &MomentsViewerScreen::closeViewer);
        // Works on whatever is current at the time of the press, whereas the profile button below
        // uses the moment the header was last given.
        connect(m_delete, &QToolButton::clicked, screen, [screen] { startDetached(screen->deleteCurrent()); });
        connect(m_profile, &QPushButton::clicked, screen, [this] {
            if (m_moment)
                startDetached(m_screen->openPosterProfile(m_moment));
        });
        // Gives the play button its first icon and tooltip, since the gate's signal only brings
        // later changes.
        setPausedByUser(false);
    }

    // The moment must not be null, because it is read without a check; rebuild has already left
    // its loop by then if there is none. The avatar and the name are replaced rather than updated,
    // while the buttons and the subtitle are changed in place.
    void setMoment(const MomentRef &moment, bool own, bool hasImages)
    {
        m_moment = moment;
        // Both are QPointers, so they read as null after the delete and the first call, with
        // nothing to delete, needs no special case.
        delete m_avatar;
        delete m_name;
        const QString name = moment->value(QStringLiteral("username")).toString().trimmed();
        // A moment without a username still gets a letter for the avatar here, and "@user" as its
        // name below.
        QJsonObject poster{{QStringLiteral("username"), name.isEmpty() ? QStringLiteral("U") : name}};
        const QString photo = moment->value(QStringLiteral("profile_picture_url")).toString();
        if (!photo.isEmpty())
            poster.insert(QStringLiteral("photoUrl"), photo);
        m_avatar = new UserAvatar(poster, std::nullopt, std::nullopt, m_profile);
        m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_avatar->setFixedSize(UserAvatar::kDiameter, UserAvatar::kDiameter);
        m_avatarSlot->addWidget(m_avatar);
        QFont nameFont = font();
        nameFont.setPixelSize(14);
        nameFont.setBold(true);
        m_name = new VerifiedAccountName(QLatin1Char('@') + (name.isEmpty() ? QStringLiteral("user") : name),
                                         accountIsVerified(QJsonValue(*moment)), nameFont, std::nullopt, 1, m_profile);
        m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_name->setStyleSheet(QStringLiteral("color: %1;").arg(viewerCss(viewerInk(m_screen))));
        // The subtitle has been in this column since the constructor, so the name must go in at
        // position 0 to stand above it.
        m_texts->insertWidget(0, m_name);
        const bool queued = MomentsApi::isQueuedMoment(*moment);
        QString subject = moment->value(QStringLiteral("subject_title")).toString();
        // A queued moment with the subject "Maths" shows "Maths • Sending...", and one with a
        // blank subject shows "Sending..." alone. Its age is left out below.
        if (queued)
            subject = subject.trimmed().isEmpty() ? QStringLiteral("Sending...") : subject + QStringLiteral(" • Sending...");
        QStringList parts;
        const QString age = queued ? QString() : timeAgo(moment->value(QStringLiteral("created_at")));
        if (!age.isEmpty())
            parts << age;
        if (!subject.isEmpty())
            parts << subject;
        // Joining only the parts that exist avoids a stray separator when the age or the subject
        // is missing.
        m_subtitle->setText(parts.join(QStringLiteral(" · ")));
        m_subtitle->setVisible(!parts.isEmpty());
        // Without a poster id there is no profile to open, so the button is disabled but still
        // shows the name.
        m_profile->setEnabled(!posterOf(*moment).trimmed().isEmpty());
        // A moment that is still queued gets no delete button, even for its owner.
        m_delete->setVisible(own && !queued);
        const QString deleteText = hasImages ? QStringLiteral("Delete current image") : QStringLiteral("Delete Moment");
        m_delete->setToolTip(deleteText);
        m_delete->setAccessibleName(deleteText);
    }

    // The text and the icon name what a press will do, not the present state: a paused viewer
    // offers Play. Only a pause by the user counts here, other holds leave the icon as it is.
    void setPausedByUser(bool paused)
    {
        const QString text = paused ? kPlayText : kPauseText;
        m_play->setToolTip(text);
        m_play->setAccessibleName(text);
        m_play->setIcon(AppFonts::icon(paused ? QStringLiteral("play_arrow") : QStringLiteral("pause"),
                                       viewerInk(parentWidget()), 26));
    }

    QToolButton *playButton() const { return m_play; }
    QToolButton *closeButton() const { return m_close; }
    QToolButton *deleteButton() const { return m_delete; }
    QPushButton *profileButton() const { return m_profile; }
    // isVisible is also false while the header or the viewer itself is hidden, so this returns an
    // empty string then, even if a text is set.
    QString subtitle() const { return m_subtitle->isVisible() ? m_subtitle->text() : QString(); }

private:
    QToolButton *iconButton()
    {
        auto *button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setIconSize(QSize(26, 26));
        button->setFixedSize(44, 44);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        return button;
    }

    MomentsViewerScreen *m_screen;
    MomentRef m_moment;
    QPushButton *m_profile;
    QHBoxLayout *m_avatarSlot;
    QVBoxLayout *m_texts;
    QPointer<UserAvatar> m_avatar;
    QPointer<VerifiedAccountName> m_name;
    QLabel *m_subtitle;
    QToolButton *m_play;
    QToolButton *m_delete;
    QToolButton *m_close;
};

// A frame's photo, fitted inside the media area on black: a server picture through the network
// image view (from the viewer's image cache when it was decoded ahead), local bytes drawn here.
// The view stays from frame to frame, so the previous picture shows until the next is decoded.
class MomentsViewerScreen::FrameImage : public QWidget {
public:
    FrameImage(std::shared_ptr<RemoteContentCache> remote, std::shared_ptr<DecodedImageCache> decoded, QWidget *parent)
        : QWidget(parent), m_decoded(std::move(decoded))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_network = new NetworkImage(this, std::move(remote));
        m_network->setFit(NetworkImage::Fit::Contain);
        m_network->setDecodedCache(m_decoded);
        // The skeleton of this class stands for the loading state, so the network view gets no
        // placeholder icon of its own.
        m_network->setPlaceholderIcon(QString());
        m_network->setFailureIcon(QStringLiteral("broken_image"));
        m_network->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_skeleton = new LoadingSkeleton(SkeletonLayout::media, 1, this);
        m_skeleton->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The network view settles some time after setUrl returns, so the skeleton must be checked
        // again at that point and not only in showImage.
        QObject::connect(m_network, &NetworkImage::settled, this, [this] { updateSkeleton(); });
    }

    // Bytes in the image object win over its URL. Each branch clears the other's state, because
    // paintEvent, resizeEvent and updateSkeleton all tell the two cases apart by whether m_bytes
    // is empty.
    void showImage(const QJsonObject &image)
    {
        const QByteArray bytes = MomentsViewerScreen::imageBytes(image);
        if (!bytes.isEmpty()) {
            // An empty URL is how callers of url() see that the picture shown is a local one.
            m_url.clear();
            m_network->hide();
            m_bytes = bytes;
            m_local = QImage();
            // Decodes for the size the widget has now, which is why rebuildContent sets the
            // geometry before it calls showImage.
            decodeLocal();
        } else {
            m_bytes.clear();
            m_local = QImage();
            m_url = image.value(QStringLiteral("image_url")).toString();
            m_network->show();
            // The network view is kept and only gets a new address, which lets it go on showing
            // its old picture while the next one loads.
            m_network->setUrl(m_url);
        }
        updateSkeleton();
        update();
    }

    const QString &url() const { return m_url; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_network->setGeometry(rect());
        m_skeleton->setGeometry(rect());
        // The decoded picture fits one target size only, so local bytes are decoded again for the
        // new one. The network view is a child with its own geometry and looks after itself.
        if (!m_bytes.isEmpty())
            decodeLocal();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Fills the bars that remain beside or above a picture whose shape differs from the media
        // area.
        painter.fillRect(rect(), viewerBackdrop(this));
        if (m_bytes.isEmpty())
            return;
        // There are bytes but no picture came out of them, so the decode failed. This draws the
        // same icon that the network view uses for a failed download.
        if (m_local.isNull()) {
            painter.setFont(AppFonts::iconFont(64));
            painter.setPen(QColor::fromRgba(CampusPalette::of(this).brokenImageIcon()));
            painter.drawText(rect(), Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("broken_image")));
            return;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Scales to fit and keeps the shape: a 1200 by 900 picture in a 400 by 800 view is drawn
        // 400 by 300, with its top at (800 - 300) / 2 = 250.
        const QSizeF drawn = (QSizeF(m_local.size()) / devicePixelRatioF()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn), m_local);
    }

private:
    void decodeLocal()
    {
        // The decode size is in device pixels: a 400 by 800 view at a ratio of 2 asks for 800 by
        // 1600. The upper bound limits the memory of one picture, and the lower one keeps the size
        // valid while the widget has no area yet.
        const QSize target = (size() * devicePixelRatioF()).boundedTo(QSize(4096, 4096)).expandedTo(QSize(1, 1));
        const QString key = DecodedImageCache::bytesKey(m_bytes);
        // The cache is asked first, so a picture already decoded for this size is used at once.
        // Only a miss pays for the decode, which happens here, within the call.
        m_local = m_decoded->find(key, target);
        if (m_local.isNull())
            m_local = m_decoded->store(key, m_bytes, target);
        update();
    }

    void updateSkeleton()
    {
        // The skeleton shows only when there is nothing better: an earlier picture still held by
        // the network view keeps it away, which avoids a flash between two frames.
        const bool loading = m_bytes.isEmpty() && m_network->state() == NetworkImage::State::Loading &&
                             m_network->image().isNull();
        m_skeleton->setVisible(loading);
    }

    std::shared_ptr<DecodedImageCache> m_decoded;
    NetworkImage *m_network;
    LoadingSkeleton *m_skeleton;
    QString m_url;
    QByteArray m_bytes;
    QImage m_local;
};

// Creates the widgets that live as long as the viewer, and must run once before any rebuild, since
// the rebuild methods use the header, the reply bar, the shade and the progress row without
// checking them. m_gate must exist already.
void MomentsViewerScreen::buildViews()
{
    // Tells Qt not to clear the background before painting. It holds because paintEvent fills the
    // whole rect with an opaque colour.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    m_shade = new MomentMediaShade(this);
    m_progressRow = new ProgressRow(this, this);
    m_header = new PosterHeader(this);
    buildReplyBar();
    // Connected to the row alone, so a tick does not repaint the picture and the controls.
    connect(m_gate->progress(), &ClockAnimation::ticked, m_progressRow, qOverload<>(&QWidget::update));
    // One signal serves two rules: the header follows only the user's own pause, while the
    // soundtrack stops for every hold that soundtrackOptions looks at.
    connect(m_gate, &MomentFrameGate::holdsChanged, this, [this] {
        m_header->setPausedByUser(m_gate->pausedByUser());
        if (m_soundtrack) {
            PostSoundtrack::Options options = soundtrackOptions();
            // Passes the bar's own music back with fresh options, so the same bar stays and only
            // its active state and callbacks change.
            m_soundtrack->setArguments(m_soundtrack->music(), options);
        }
    });
}

// Builds the options from the gate's state at the time of the call. They are a snapshot, so they
// have to be made and passed on again whenever a hold changes.
PostSoundtrack::Options MomentsViewerScreen::soundtrackOptions()
{
    PostSoundtrack::Options options;
    // All three conditions must hold: the frame's progress runs, the user has not paused, and the
    // app is active.
    options.active = !m_gate->paused() && !m_gate->pausedByUser() && m_gate->appActive();
    options.fullScreen = true;
    options.preloader = m_musicPreloader;
    options.makeController = m_options.makeMusicController;
    if (const std::optional<qint64> id = currentId()) {
        // The callback may come after the viewer is gone, hence the guarded pointer. The moment's
        // id is fixed now, so that a late call for an earlier moment is not taken for the one
        // shown by then.
        QPointer self(this);
        const qint64 momentId = *id;
        options.onReady = [self, momentId] {
            if (self)
                self->onMusicReady(momentId);
        };
    }
    return options;
}

// Null whenever the content is something else or there is none yet, as qobject_cast gives null in
// both cases.
MomentInviteCover *MomentsViewerScreen::inviteCover() const
{
    return qobject_cast<MomentInviteCover *>(m_content.data());
}

QAbstractButton *MomentsViewerScreen::playButton() const
{
    return m_header->playButton();
}

QAbstractButton *MomentsViewerScreen::closeButton() const
{
    return m_header->closeButton();
}

// The search goes through all levels, because a text moment's label sits inside a scroll area
// inside the panel. A photo's caption is not found here: it is a child of the viewer, see
// captionText.
QString MomentsViewerScreen::shownText() const
{
    if (auto *text = m_content ? m_content->findChild<GroupLinkText *>() : nullptr)
        return text->caption();
    return {};
}

QString MomentsViewerScreen::captionText() const
{
    if (auto *text = qobject_cast<GroupLinkText *>(m_caption))
        return text->caption();
    return {};
}

// The kind is checked as well as the pointer, since a frame image that has been replaced may still
// exist until its deferred deletion. Local pictures give an empty string.
QString MomentsViewerScreen::shownImageUrl() const
{
    return m_contentKind == ContentKind::Image && m_frameImage ? m_frameImage->url() : QString();
}

// Two lines of 14 and 12 pixels at a line height of 1.4, plus 12 of margin. At a text scale of 1
// that is 48.4, so the minimum of 58 applies; at 1.5 it is 66.6, rounded up to 67. mediaRect and
// layoutChildren both use it and so stay in step.
int MomentsViewerScreen::posterHeaderHeight() const
{
    const double scale = ThemeScope::of(this).textScale;
    const double lines = (14 * 1.4 + 12 * 1.4) * scale + 12;
    return std::max(58, int(std::ceil(lines)));
}

// Gives one value from 0 to 1 for each frame of each moment by the current poster. If that poster
// has moments of 2, 3 and 1 frames and the second frame of the middle one is at 0.4, the result is
// 1, 1, 1, 0.4, 0, 0.
QList<double> MomentsViewerScreen::progressFills() const
{
    QList<double> fills;
    const MomentRef moment = current();
    if (!moment)
        return fills;
    const QString poster = posterOf(*moment);
    const std::optional<qint64> id = MomentsApi::momentId(*moment);
    // Zero both while the pictures are loading and when the moment has none; momentFrameCount
    // turns it into the number of segments.
    const int loaded = id ? int(m_momentImages.value(*id).size()) : 0;
    const int frame = id ? currentImageIndex(*id, loaded) : 0;
    const double value = m_gate->progress()->progress();
    for (int i = 0; i < m_moments.size(); ++i) {
        // Compares posters over the whole list, so moments of others are passed over and add no
        // segments.
        if (posterOf(*m_moments[i]) != poster)
            continue;
        const std::optional<qint64> otherId = MomentsApi::momentId(*m_moments[i]);
        // Three cases are kept apart: the current moment uses the count from above, another one
        // with its pictures at hand uses theirs, and one whose pictures are not known yet passes
        // nullopt instead of a misleading zero.
        const std::optional<int> count = i == m_index ? std::optional<int>(loaded)
                                         : otherId && m_momentImages.contains(*otherId)
                                             ? std::optional<int>(int(m_momentImages.value(*otherId).size()))
                                             : std::nullopt;
        const int frames = momentFrameCount(i, i == m_index ? std::optional<int>(loaded) : count);
        for (int f = 0; f < frames; ++f) {
            // The position in the list decides first: all frames of earlier moments are full and
            // those of later ones empty. Only in the current moment does the frame number matter.
            if (i < m_index)
                fills.append(1.0);
            else if (i > m_index)
                fills.append(0.0);
            else
                fills.append(f < frame ? 1.0 : f == frame ? value : 0.0);
        }
    }
    return fills;
}

// The same formula as in FrameImage::decodeLocal, applied to the same rect. The two must stay
// equal, or a picture decoded ahead for this size would not be the one the frame asks for.
QSize MomentsViewerScreen::mediaTarget() const
{
    return (mediaRect().size() * devicePixelRatioF()).boundedTo(QSize(4096, 4096)).expandedTo(QSize(1, 1));
}

// Starts right below the header: with the smallest header it is 6 + 3 + 58 = 67, so a viewer of
// 400 by 800 has a media area of 400 by 733. The height stops at zero in a window lower than that.
QRect MomentsViewerScreen::mediaRect() const
{
    const int top = kViewerEdge / 2 + kViewerProgressHeight + posterHeaderHeight();
    return QRect(0, top, width(), std::max(0, height() - top));
}

// The way to ask for a rebuild from a callback. A call that arrives while one is running only sets
// a flag, and however many arrive, the loop in rebuild makes one more pass for them.
void MomentsViewerScreen::requestRebuild()
{
    if (m_rebuilding) {
        m_rebuildAgain = true;
        return;
    }
    rebuild();
}

// Brings content, overlays and timing in line with the current moment and frame. It may be called
// freely, as the content and the overlays each compare a key and return early when nothing they
// depend on has changed.
void MomentsViewerScreen::rebuild()
{
    if (m_closed)
        return;
    m_rebuilding = true;
    do {
        // Cleared at the start of the pass, so that a request made during the pass survives until
        // the loop condition. The moment and all values derived from it are read again each time.
        m_rebuildAgain = false;
        const MomentRef moment = current();
        if (!moment)
            break;
        const std::optional<qint64> id = MomentsApi::momentId(*moment);
        // Rebuilds are frequent, so a load starts only for a moment that has no entry yet.
        if (id && !m_imageLoads.contains(*id))
            loadImages(*id);
        // A moment without an id has no pictures to wait for and counts as ready. It is then shown
        // by its text, but gets no progress and no prefetch below.
        const bool available = id ? m_momentImages.contains(*id) : true;
        const ImageList images = id ? m_momentImages.value(*id) : ImageList{};
        const int frame = id ? currentImageIndex(*id, int(images.size())) : 0;
        rebuildContent(*moment, id, available, images, frame);
        rebuildOverlays(*moment, id, available, images);
        m_progressRow->update();
        if (available && id) {
            // Runs after the content is in place, and only once it is known whether the moment has
            // pictures, so that a frame's time does not begin over the loading placeholder.
            prepareProgress(frame, images, *id, m_index);
            prefetchFollowingFrame(frame, images, *id, m_index);
        }
    } while (m_rebuildAgain && !m_closed);
    // Lowered only after the last pass. The layout follows once for all passes, also when the loop
    // ended for lack of a moment, and places the widgets the passes created.
    m_rebuilding = false;
    layoutChildren();
}

// Takes over the widget, and disposes of the one before unless it is the same, as happens between
// two pictures. The geometry and the controls' place above the content are left to layoutChildren
// at the end of rebuild.
void MomentsViewerScreen::setContent(QWidget *content, ContentKind kind)
{
    if (m_content && m_content != content) {
        m_content->hide();
        // Deferred, because the change may have been started by the old content itself, for
        // instance by a callback of the invite cover that is still on the stack.
        m_content->deleteLater();
    }
    m_content = content;
    m_contentKind = kind;
    content->setParent(this);
    content->show();
    // The new content would otherwise cover both. The fade goes up first and the shade after it,
    // so the old picture is darkened like the new one.
    if (m_fade)
        m_fade->raise();
    m_shade->raise();
}

void MomentsViewerScreen::rebuildContent(const QJsonObject &moment, std::optional<qint64> id, bool available,
                                         const ImageList &images, int frame)
{
    const QString text = moment.value(QStringLiteral("text")).toString().trimmed();
    // Pictures come first: a photo moment with an invite in its text shows the photo, and
    // rebuildOverlays offers the invite as a button.
    const std::optional<InviteLink> invite = images.isEmpty() ? inviteLink(text) : std::nullopt;
    // The first of three frames of moment 57 at index 2 gives "2/57/0/3/ready". Whatever is not
    // part of the key, such as a changed count or a pause, leaves the content as it is.
    const QString key = QString::number(m_index) + QLatin1Char('/') + QString::number(id.value_or(0)) + QLatin1Char('/') +
                        QString::number(frame) + QLatin1Char('/') + QString::number(images.size()) +
                        (available ? QStringLiteral("/ready") : QStringLiteral("/loading"));
    if (key == m_contentKey)
        return;
    // What was shown fades out over the new content (not at all when motion is reduced).
    if (!m_contentKey.isEmpty() && m_content && m_content->isVisible() && !Motion::reduced() && !m_content->size().isEmpty()) {
        // Made at the first change that needs it and then kept.
        if (!m_fade)
            m_fade = new MomentContentFade(this);
        m_fade->setGeometry(mediaRect());
        // Must happen before setContent below hides the old widget. The grab covers the content
        // and its children but not the shade or the buttons, which are siblings and do not fade.
        static_cast<MomentContentFade *>(m_fade)->start(m_content->grab());
    }
    m_contentKey = key;
    if (!available) {
        auto *panel = new MomentTextPanel;
        auto *column = new QVBoxLayout(panel);
        column->setContentsMargins(kViewerEdge * 2, kViewerEdge * 2, kViewerEdge * 2, kViewerEdge * 2);
        column->addWidget(new LoadingSkeleton(SkeletonLayout::media, 1));
        setContent(panel, ContentKind::Loading);
        return;
    }
    if (!images.isEmpty()) {
        // The view is reused only while a picture is what is shown. After another kind of content
        // the old one has been handed to deleteLater, even if the pointer to it still holds, so a
        // new one is needed.
        if (!m_frameImage || m_contentKind != ContentKind::Image)
            m_frameImage = new FrameImage(m_options.remoteContent, m_options.decodedImages, this);
        // Set before showImage, so that local bytes are decoded once for the real size instead of
        // for an empty widget first.
        m_frameImage->setGeometry(mediaRect());
        setContent(m_frameImage, ContentKind::Image);
        // The clamp keeps the access valid when the frame number and the list disagree; the list
        // is known not to be empty here.
        m_frameImage->showImage(images[std::clamp(frame, 0, int(images.size()) - 1)]);
        return;
    }
    // The cover's key is made from the id, so an invite in a moment without one falls through to
    // the plain text panel.
    if (invite && id) {
        QPointer self(this);
        const QString cover = MomentFrameGate::coverKey(*id);
        // Exactly one of the two codes is given, the first for a group or the second for a
        // channel.
        auto *view = new MomentInviteCover(MomentsApi::api(), invite->channel ? std::nullopt : std::optional(invite->code),
                                           invite->channel ? std::optional(invite->code) : std::nullopt, [self, cover] {
                                               // May be called more than once, but only the first
                                               // call for a moment asks for a rebuild. That rebuild
                                               // finds the content key unchanged, keeps this cover
                                               // and goes on to prepareProgress.
                                               if (!self || self->m_readyInviteCovers.contains(cover))
                                                   return;
                                               self->m_readyInviteCovers.insert(cover);
                                               self->requestRebuild();
                                           });
        setContent(view, ContentKind::InviteCover);
        return;
    }
    auto *panel = new MomentTextPanel;
    panel->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto *outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(kViewerEdge * 3, kViewerEdge * 2, kViewerEdge * 3, kViewerEdge * 2);
    GroupLinkText::Options options;
    options.textAlign = Qt::AlignCenter;
    options.onGroupInvite = [this](QString token) { startDetached(openGroupInvite(token)); };
    options.onChannelLink = [this](QString channelId) { startDetached(openChannelLink(channelId)); };
    options.onListingLink = [this](QString kind, QString listingId) { startDetached(openListingLink(kind, listingId)); };
    auto *label = new GroupLinkText(text, QString(), options);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(28);
    font.setBold(true);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(viewerCss(viewerInk(this))));
    // Equal stretches above and below centre a short text vertically. A long text uses up that
    // space and makes the area scroll.
    column->addStretch(1);
    column->addWidget(label);
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    // Presses beside the links reach the viewer's frame navigation.
    for (QWidget *w : {static_cast<QWidget *>(scroll->viewport()), body})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    setContent(panel, ContentKind::Text);
}

void MomentsViewerScreen::rebuildOverlays(const QJsonObject &moment, std::optional<qint64> id, bool available,
                                          const ImageList &images)
{
    // The frame number is left out on purpose of this key's scope: stepping through the pictures
    // of one moment keeps its header, caption and buttons. The change from loading to ready does
    // rebuild them.
    const QString overlayKey = QString::number(m_index) + (available ? QStringLiteral("/ready") : QStringLiteral("/loading")) +
                               QLatin1Char('/') + QString::number(images.size());
    if (overlayKey == m_overlayKey)
        return;
    m_overlayKey = overlayKey;
    m_header->setMoment(current(), posterOf(moment) == userId(), !images.isEmpty());
    m_header->setPausedByUser(m_gate->pausedByUser());

    delete m_linkButton;
    delete m_caption;
    delete m_viewersButton;
    delete m_sendingBar;
    delete m_captionMore;
    m_captionMore = nullptr;
    m_linkButton = nullptr;
    m_caption = nullptr;
    m_viewersButton = nullptr;
    // Not deleted above because it is a child of the sending bar and went with it; only the
    // pointer has to be cleared.
    m_sendingPill = nullptr;
    m_sendingBar = nullptr;

    const QString text = moment.value(QStringLiteral("text")).toString().trimmed();
    const std::optional<InviteLink> invite = inviteLink(text);
    QList<QRegularExpressionMatch> listings;
    for (auto it = listingLinks().globalMatch(text); it.hasNext();)
        listings.append(it.next());
    // With two or more listings a single button could not say which one it opens, so there is none
    // and the links stay in the text.
    const bool oneListing = listings.size() == 1;

    // A listing comes before an invite when the text has both, as there is room for one button
    // only.
    if (available && oneListing) {
        const QString kind = listings.first().captured(1);
        const QString listingId = listings.first().captured(2);
        const QString label = kind == QLatin1String("store")  ? QStringLiteral("Visit store")
                              : kind == QLatin1String("stay") ? QStringLiteral("View place")
                                                              : QStringLiteral("View listing");
        m_linkButton = momentPillButton(label, kind == QLatin1String("stay") ? QStringLiteral("home") : QStringLiteral("storefront"), this);
        connect(m_linkButton, &QPushButton::clicked, this,
                [this, kind, listingId] { startDetached(openListingLink(kind, listingId)); });
    } else if (available && invite) {
        const InviteLink link = *invite;
        m_linkButton = momentPillButton(link.channel ? QStringLiteral("View channel") : QStringLiteral("View group"),
                                  link.channel ? QStringLiteral("campaign") : QStringLiteral("groups"), this);
        connect(m_linkButton, &QPushButton::clicked, this, [this, link] {
            startDetached(link.channel ? openChannelLink(link.code) : openGroupInvite(link.code));
        });
    }
    // A photo moment's text shows as its caption, above the listing button when there is one.
    if (!images.isEmpty() && !text.isEmpty() && !(available && invite)) {
        QString caption = text;
        // The button already stands for the link, so the link is cut out: "Room near campus"
        // followed by a link leaves "Room near campus". A text that was only the link leaves
        // nothing, and then no caption is made.
        if (oneListing)
            caption = caption.remove(listings.first().capturedStart(), listings.first().capturedLength()).trimmed();
        if (!caption.isEmpty()) {
            GroupLinkText::Options options;
            options.maxLines = kViewerCaptionLines;
            options.onGroupInvite = [this](QString token) { startDetached(openGroupInvite(token)); };
            options.onChannelLink = [this](QString channelId) { startDetached(openChannelLink(channelId)); };
            options.onListingLink = [this](QString kind, QString listingId) { startDetached(openListingLink(kind, listingId)); };
            auto *label = new GroupLinkText(caption, QString(), options, this);
            label->setWordWrap(true);
            QFont font = label->font();
            font.setPixelSize(17);
            font.setWeight(QFont::DemiBold);
            label->setFont(font);
            label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(viewerCss(viewerInk(this))));
            auto *shadow = new QGraphicsDropShadowEffect(label);
            shadow->setBlurRadius(8);
            shadow->setOffset(0, 1);
            shadow->setColor(viewerBackdrop(this, 0.7));
            label->setGraphicsEffect(shadow);
            m_caption = label;
            // A caption longer than four lines opens in full from a tap or "More".
            QString probeText = caption;
            // QTextLayout handles one paragraph and does not break at a newline. The line
            // separator forces the break, so short lines typed by the poster are counted too.
            probeText.replace(QLatin1Char('\n'), QChar::LineSeparator);
            QTextLayout probe(probeText, font);
            // The width layoutChildren gives the caption: 400 - 48 = 352 in a viewer 400 wide, and
            // at most 760. If the two differed, the count would not match the lines on screen.
            const int width = std::min(this->width() - 4 * kViewerEdge, 760);
            probe.beginLayout();
            int lines = 0;
            // Lays out at most five lines. The fifth is proof enough that the caption is too long,
            // and the rest of a very long text costs nothing.
            while (lines <= kViewerCaptionLines) {
                QTextLine line = probe.createLine();
                if (!line.isValid())
                    break;
                line.setLineWidth(std::max(40, width));
                ++lines;
            }
            probe.endLayout();
            if (lines > kViewerCaptionLines) {
                // Holds on to the moment the caption belongs to, so the full text opens for that
                // one even if the viewer has moved on.
                const MomentRef shown = current();
                m_captionMore = new QPushButton(QStringLiteral("More"), this);
                m_captionMore->setObjectName(QStringLiteral("captionMore"));
                m_captionMore->setCursor(Qt::PointingHandCursor);
                m_captionMore->setStyleSheet(QStringLiteral("QPushButton#captionMore { border: none; background: transparent; color: %1; "
                                                            "font-weight: 600; padding: 2px 0; text-align: left; }")
                                                 .arg(viewerCss(viewerInk(this))));
                connect(m_captionMore, &QPushButton::clicked, this,
                        [this, shown, caption] { startDetached(showFullCaption(shown, caption)); });
                label->setCursor(Qt::PointingHandCursor);
                label->installEventFilter(this);
                // The label's events go through the viewer's event filter, and the property keeps
                // with the label the same text that "More" passes on.
                label->setProperty("fullCaption", caption);
                m_captionMore->show();
            }
        }
    }
    if (m_linkButton)
        m_linkButton->show();
    if (m_caption)
        m_caption->show();

    // The soundtrack bar: a new bar for a new moment.
    const QString trackKey = id && moment.value(QStringLiteral("music")).isObject()
                                 ? QStringLiteral("moment_music_") + QString::number(*id)
                                 : QString();
    if (trackKey != m_soundtrackKey) {
        delete m_soundtrack;
        m_soundtrackKey = trackKey;
        if (!trackKey.isEmpty()) {
            m_soundtrack = PostSoundtrack::forMap(QJsonValue(moment.value(QStringLiteral("music")).toObject()),
                                                  soundtrackOptions(), this);
            // forMap can leave this null, so the bar is optional even when the moment has a music
            // object.
            if (m_soundtrack)
                m_soundtrack->show();
        }
    }

    // The bottom row: the owner's viewers, or the pill of a moment still being sent.
    const bool own = posterOf(moment) == userId();
    if (own && MomentsApi::isQueuedMoment(moment)) {
        m_sendingBar = new QFrame(this);
        m_sendingBar->setObjectName(QStringLiteral("sendingPill"));
        m_sendingBar->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_sendingBar->setStyleSheet(QStringLiteral("QFrame#sendingPill { background: %1; border-radius: 18px; }")
                                        .arg(viewerCss(viewerBackdrop(this, 0.6))));
        auto *row = new QHBoxLayout(m_sendingBar);
        row->setContentsMargins(16, 0, 18, 0);
        row->setSpacing(8);
        row->addWidget(new ButtonLoadingIndicator(QStringLiteral("Loading"), viewerInk(this).rgba()));
        m_sendingPill = new QLabel(kSendingText);
        QFont font = m_sendingPill->font();
        font.setPixelSize(14);
        font.setBold(true);
        m_sendingPill->setFont(font);
        m_sendingPill->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(viewerCss(viewerInk(this))));
        row->addWidget(m_sendingPill);
        m_sendingBar->show();
    } else if (own) {
        // A missing count, or one that is not a number, reads as 0.
        const qint64 views = moment.value(QStringLiteral("views_count")).toInteger(0);
        m_viewersButton = new QPushButton(QString::number(views) + QStringLiteral(" viewers"), this);
        m_viewersButton->setObjectName(QStringLiteral("viewersButton"));
        m_viewersButton->setIcon(AppFonts::icon(QStringLiteral("visibility"), viewerInk(this), 20));
        m_viewersButton->setStyleSheet(QStringLiteral("QPushButton#viewersButton { background: %1; color: %2; border: none; "
                                                      "border-radius: 22px; padding: 0 16px; text-align: left; }")
                                           .arg(viewerCss(viewerInk(this, 0.16)), viewerCss(viewerInk(this))));
        QFont font = m_viewersButton->font();
        font.setPixelSize(14);
        font.setBold(true);
        m_viewersButton->setFont(font);
        const MomentRef shown = current();
        // The same list opens from the count beside the heart in rebuildActions, which passes true
        // instead of false.
        connect(m_viewersButton, &QPushButton::clicked, this, [this, shown] { startDetached(showMomentViewers(shown, false)); });
        m_viewersButton->show();
    }
    const bool replying = !own;
    // The bar itself is never rebuilt, only shown for the moments of others and hidden for one's
    // own.
    m_replyBar->setVisible(replying);
    if (replying) {
        m_replyField->setPlaceholderText(replyHint(moment));
        m_replyBar->raise();
    }
    // Comes last and also runs on its own from refreshActions, when only the counts or the
    // reaction have changed.
    rebuildActions(moment);
}

// Called once from buildViews. The other overlays are made anew for each moment, but the field
// must outlive a rebuild, or the user would lose the focus and the text while typing.
void MomentsViewerScreen::buildReplyBar()
{
    m_replyBar = new QFrame(this);
    m_replyBar->setObjectName(QStringLiteral("momentReplyBar"));
    m_replyBar->setStyleSheet(QStringLiteral("QFrame#momentReplyBar { background: %1; border: 1px solid %2; border-radius: 22px; }")
                                  .arg(viewerCss(viewerBackdrop(this, 0.35)), viewerCss(viewerInk(this, 0.45))));
    auto *row = new QHBoxLayout(m_replyBar);
    row->setContentsMargins(16, 0, 4, 0);
    row->setSpacing(4);
    m_replyField = new QLineEdit(m_replyBar);
    m_replyField->setObjectName(QStringLiteral("momentReplyField"));
    m_replyField->setFrame(false);
    m_replyField->setMinimumHeight(36);
    m_replyField->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; font-size: 14px; border: none; "
                                               "padding: 0; margin: 0; }")
                                    .arg(viewerCss(viewerInk(this))));
    // The stylesheet sets the colour of the typed text. The hint has a palette role of its own and
    // is made a little fainter through it.
    QPalette palette = m_replyField->palette();
    palette.setColor(QPalette::PlaceholderText, viewerInk(this, 0.7));
    m_replyField->setPalette(palette);
    m_replyField->installEventFilter(this);
    row->addWidget(m_replyField, 1);
    auto *send = new QToolButton(m_replyBar);
    send->setObjectName(QStringLiteral("momentReplySend"));
    send->setToolTip(QStringLiteral("Send reply"));
    send->setAccessibleName(QStringLiteral("Send reply"));
    send->setAutoRaise(true);
    send->setCursor(Qt::PointingHandCursor);
    send->setIcon(AppFonts::icon(QStringLiteral("send"), viewerInk(this), 22));
    send->setIconSize(QSize(22, 22));
    send->setFixedSize(40, 40);
    send->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_sendButton = send;
    row->addWidget(send);
    // Shares the send button's place: refreshActions shows one of the two, depending on whether a
    // reply is on its way.
    m_replyBusy = new ButtonLoadingIndicator(QStringLiteral("Sending"), viewerInk(this).rgba(), m_replyBar);
    m_replyBusy->hide();
    row->addWidget(m_replyBusy);
    // Serves both the button and the Return key. It looks up the moment when pressed, because the
    // bar stays while the moments change under it.
    auto sendNow = [this] {
        if (const MomentRef moment = current())
            startDetached(sendMomentReply(moment));
    };
    connect(send, &QToolButton::clicked, this, sendNow);
    connect(m_replyField, &QLineEdit::returnPressed, this, sendNow);
    m_replyBar->hide();
}

void MomentsViewerScreen::rebuildActions(const QJsonObject &moment)
{
    // The buttons may be the ones whose press got here: they go once their event is over.
    for (MomentActionButton *button : {m_heartButton.data(), m_commentButton.data()}) {
        if (button) {
            button->hide();
            button->deleteLater();
        }
    }
    // Cleared at once, so that layoutChildren does not place the old buttons, which exist until
    // the event loop deletes them.
    m_heartButton = nullptr;
    m_commentButton = nullptr;
    const bool own = posterOf(moment) == userId();
    // A moment that is still being sent has neither button, and both pointers stay null.
    if (own && MomentsApi::isQueuedMoment(moment))
        return;
    const MomentRef shown = current();
    const int position = m_index;
    // Accepts a count as a number or as text: 12 and "12" both give 12, and a missing value gives
    // 0. The reference to the moment is used only within this method.
    auto countText = [&moment](const char *key) {
        const QJsonValue value = moment.value(QLatin1String(key));
        return QString::number(value.isString() ? value.toString().toLongLong() : value.toInteger(0));
    };
    m_commentButton = new MomentActionButton(QStringLiteral("Comments"), QStringLiteral("chat_bubble_outline"),
                                             countText("comments_count"), false,
                                             [this, shown] { startDetached(openComments(shown)); }, {}, this);
    const bool reacted = MomentsApi::isTrue(moment.value(QStringLiteral("user_reaction")));
    // Left empty for the moments of others, so that only the owner can open the list from the
    // count.
    std::function<void()> onCount;
    if (own)
        onCount = [this, shown] { startDetached(showMomentViewers(shown, true)); };
    // Passes the index the button was built for, unlike the comments button, which holds the
    // moment itself.
    m_heartButton = new MomentActionButton(QStringLiteral("Heart"), reacted ? QStringLiteral("favorite") : QStringLiteral("favorite_border"),
                                           countText("reactions_count"), reacted,
                                           [this, position] { startDetached(toggleReaction(position)); }, onCount, this);
    m_commentButton->setObjectName(QStringLiteral("momentComments"));
    m_heartButton->setObjectName(QStringLiteral("momentHeart"));
    m_commentButton->show();
    m_heartButton->show();
}

// The light way to show a new count, reaction or sending state: the content, the caption and the
// soundtrack are not touched.
void MomentsViewerScreen::refreshActions()
{
    if (m_closed)
        return;
    if (const MomentRef moment = current())
        rebuildActions(*moment);
    // While a reply is being sent the field is locked and the button is replaced by the indicator,
    // so the same reply cannot be started twice from here.
    m_replyField->setEnabled(!m_sendingReply);
    m_sendButton->setVisible(!m_sendingReply);
    m_replyBusy->setVisible(m_sendingReply);
    // The new action buttons have no geometry yet, and the width left for the reply bar depends on
    // theirs.
    layoutChildren();
}

QAbstractButton *MomentsViewerScreen::sendButton() const
{
    return m_sendButton;
}

QAbstractButton *MomentsViewerScreen::deleteButton() const
{
    return m_header->deleteButton();
}

QAbstractButton *MomentsViewerScreen::profileButton() const
{
    return m_header->profileButton();
}

QString MomentsViewerScreen::headerSubtitle() const
{
    return m_header->subtitle();
}

// Places everything by hand, first the top and the media, then the controls from the bottom edge
// upwards. Each control present lowers "bottom" by its height and a gap, so a missing one leaves
// no hole. The order of the raise calls is the stacking order.
void MomentsViewerScreen::layoutChildren()
{
    const int top = kViewerEdge / 2;
    // Leaves 8 pixels on each side: 6 + 2 at the left, and a width that is 12 + 4 smaller than the
    // viewer's.
    m_progressRow->setGeometry(kViewerEdge / 2 + 2, top, std::max(0, width() - kViewerEdge - 4), kViewerProgressHeight);
    m_header->setGeometry(0, top + kViewerProgressHeight, width(), posterHeaderHeight());
    const QRect media = mediaRect();
    if (m_content)
        m_content->setGeometry(media);
    m_shade->setGeometry(media);
    if (m_fade) {
        m_fade->setGeometry(media);
        m_fade->raise();
    }
    m_shade->raise();
    m_progressRow->raise();
    m_header->raise();

    int bottom = height() - kViewerEdge;
    // The heart and the comments at the right of the bottom row.
    int right = width() - kViewerEdge;
    // Goes from right to left, so the heart is outermost. In a viewer 400 wide with two buttons of
    // 50, the heart spans 338 to 388 and the comments 282 to 332, and "right" ends at 276.
    for (MomentActionButton *button : {m_heartButton.data(), m_commentButton.data()}) {
        if (!button)
            continue;
        const QSize size = button->sizeHint();
        right -= size.width();
        button->setGeometry(right, bottom - size.height(), size.width(), size.height());
        button->raise();
        right -= 6;
    }
    if (m_replyBar && m_replyBar->isVisible()) {
        // Ends 12 pixels before the comments button. With "right" at 276 the width is 276 - 24 + 6
        // = 258, so the bar spans 12 to 270. The minimum of 120 keeps the field usable in a narrow
        // viewer.
        m_replyBar->setGeometry(kViewerEdge, bottom - 46, std::max(120, right - 2 * kViewerEdge + 6), 44);
        m_replyBar->raise();
        bottom -= kViewerBottomRowHeight;
    } else if (m_viewersButton) {
        // At least 160 wide if there is room, but the space left of the action buttons has the
        // last word.
        const int w = std::min(right - 2 * kViewerEdge, std::max(160, m_viewersButton->sizeHint().width() + 24));
        m_viewersButton->setGeometry(kViewerEdge, bottom - 46, w, 44);
        m_viewersButton->raise();
        bottom -= kViewerBottomRowHeight;
    } else if (m_sendingBar) {
        const int w = m_sendingBar->sizeHint().width();
        m_sendingBar->setGeometry((width() - w) / 2, bottom - 40, w, 36);
        m_sendingBar->raise();
        bottom -= kViewerBottomRowHeight;
    } else {
        bottom -= kViewerBottomRowHeight;
    }
    // In a viewer 800 high the bottom row leaves 732, so the soundtrack spans 684 to 732. After
    // the gap of 8 a link button spans 632 to 676, and a caption would end at 624.
    if (m_soundtrack) {
        const int w = std::min(width() - 2 * kViewerEdge, 520);
        m_soundtrack->setGeometry((width() - w) / 2, bottom - kViewerSoundtrackHeight, w, kViewerSoundtrackHeight);
        m_soundtrack->raise();
        bottom -= kViewerSoundtrackHeight + 8;
    }
    if (m_linkButton) {
        const int w = m_linkButton->sizeHint().width() + 24;
        m_linkButton->setGeometry((width() - w) / 2, bottom - kViewerLinkButtonHeight, w, kViewerLinkButtonHeight);
        m_linkButton->raise();
        bottom -= kViewerLinkButtonHeight + 8;
    }
    if (m_caption) {
        const int w = std::min(width() - 4 * kViewerEdge, 760);
        // heightForWidth gives a negative value for a widget whose height does not depend on its
        // width, and the size hint is used then.
        const int h = m_caption->heightForWidth(w) > 0 ? m_caption->heightForWidth(w) : m_caption->sizeHint().height();
        // Room for "More" is taken from below the caption, which moves up by that much, so both
        // stay above the link button.
        const int more = m_captionMore ? 28 : 0;
        m_caption->setGeometry((width() - w) / 2, bottom - h - more, w, h);
        m_caption->raise();
        if (m_captionMore) {
            m_captionMore->setGeometry((width() - w) / 2, bottom - more, std::min(w, 80), more);
            m_captionMore->raise();
        }
    }
}

void MomentsViewerScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

// isVisible is false for the reply bar as long as the viewer itself is hidden, so a layout made
// before this point has skipped it. This one puts it in its place.
void MomentsViewerScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layoutChildren();
}

void MomentsViewerScreen::paintEvent(QPaintEvent *)
{
    // Must go on covering the whole rect with full opacity, as buildViews has promised Qt with
    // WA_OpaquePaintEvent.
    QPainter(this).fillRect(rect(), viewerBackdrop(this));
}

// Takes over the page, which therefore must come without a parent. The name is passed by value
// because a coroutine's reference parameter could be gone by the time it resumes.
QCoro::Task<> MomentsViewerScreen::openPage(QWidget *page, QString name)
{
    QPointer self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        // No navigator means nobody will take the page, so it is deleted here.
        delete page;
        co_return;
    }
    // Read before pauseProgress changes it. Otherwise a viewer that had been paused already would
    // start running after the page.
    const bool wasPaused = m_gate->paused();
    pauseProgress();
    co_await navigator->push(page, name);
    // The viewer may have been closed or destroyed while the page was open, so the guarded pointer
    // is tested before any member is used. Progress resumes only if it was running before.
    if (self && stillOpen() && !wasPaused)
        resumeProgress();
}

// Like the two methods after it, not a coroutine itself: it creates the page at once and hands
// back the task of openPage.
QCoro::Task<> MomentsViewerScreen::openGroupInvite(QString token)
{
    return openPage(new GroupJoinScreen(token), QStringLiteral("GroupJoinScreen"));
}

QCoro::Task<> MomentsViewerScreen::openListingLink(QString kind, QString listingId)
{
    return openPage(new ListingLinkScreen(kind, listingId), QStringLiteral("ListingLinkScreen"));
}

QCoro::Task<> MomentsViewerScreen::openChannelLink(QString channelId)
{
    return openPage(new ChannelLinkScreen(channelId), QStringLiteral("ChannelLinkScreen"));
}

} // namespace nestova
