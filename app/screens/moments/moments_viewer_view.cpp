// The views of the moments viewer: the progress row, the poster header, the media area with its
// frame content, the buttons over it and the bottom row.

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QLinearGradient>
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
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/motion.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kViewerEdge = 12;
constexpr int kViewerProgressHeight = 3;
constexpr int kViewerProgressGap = 4;
constexpr int kViewerBottomRowHeight = 56;
constexpr int kViewerSoundtrackHeight = 48;
constexpr int kViewerLinkButtonHeight = 44;
constexpr int kViewerCaptionLines = 4;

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
    explicit MomentMediaShade(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QLinearGradient shade(0, 0, 0, height());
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

    explicit MomentContentFade(QWidget *parent) : QWidget(parent), m_animation(new ClockAnimation(this))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_animation->setEasingCurve(QEasingCurve::InCubic);
        connect(m_animation, &ClockAnimation::ticked, this, qOverload<>(&QWidget::update));
        connect(m_animation, &ClockAnimation::finished, this, [this] {
            m_old = QPixmap();
            hide();
        });
        hide();
    }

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
        painter.setOpacity(1.0 - m_animation->value());
        painter.drawPixmap(rect(), m_old);
    }

private:
    ClockAnimation *m_animation;
    QPixmap m_old;
};

QPushButton *momentPillButton(const QString &text, const QString &icon, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("momentPill"));
    button->setCursor(Qt::PointingHandCursor);
    QFont font = button->font();
    font.setBold(true);
    font.setPixelSize(14);
    button->setFont(font);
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
    ProgressRow(const MomentsViewerScreen *screen, QWidget *parent) : QWidget(parent), m_screen(screen)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QList<double> fills = m_screen->progressFills();
        if (fills.isEmpty())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double gaps = kViewerProgressGap * double(fills.size() - 1);
        const double width = std::max(1.0, (double(this->width()) - gaps) / double(fills.size()));
        for (int i = 0; i < fills.size(); ++i) {
            const QRectF track(i * (width + kViewerProgressGap), 0, width, height());
            painter.setPen(Qt::NoPen);
            painter.setBrush(viewerInk(this, 0.35));
            painter.drawRoundedRect(track, 1.5, 1.5);
            if (fills[i] > 0) {
                painter.setBrush(viewerInk(this));
                painter.drawRoundedRect(QRectF(track.topLeft(), QSizeF(track.width() * fills[i], track.height())), 1.5, 1.5);
            }
        }
    }

private:
    const MomentsViewerScreen *m_screen;
};

// The poster's avatar and name with Play/Pause and close: the least header until the moment
// actions bring the full one.
class MomentsViewerScreen::PosterHeader : public QWidget {
public:
    explicit PosterHeader(MomentsViewerScreen *screen) : QWidget(screen)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(kViewerEdge, 6, kViewerEdge / 2, 6);
        row->setSpacing(10);
        m_avatarSlot = new QHBoxLayout;
        m_avatarSlot->setContentsMargins(0, 0, 0, 0);
        row->addLayout(m_avatarSlot);
        auto *texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(0);
        m_name = new QLabel(this);
        m_subtitle = new QLabel(this);
        for (QLabel *label : {m_name, m_subtitle}) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(label);
        }
        QFont nameFont = m_name->font();
        nameFont.setPixelSize(14);
        nameFont.setBold(true);
        m_name->setFont(nameFont);
        QFont subtitleFont = m_subtitle->font();
        subtitleFont.setPixelSize(12);
        m_subtitle->setFont(subtitleFont);
        m_name->setStyleSheet(QStringLiteral("color: %1;").arg(viewerCss(viewerInk(screen))));
        m_subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(viewerCss(viewerInk(screen, 0.8))));
        row->addLayout(texts, 1);
        m_play = iconButton();
        m_close = iconButton();
        m_close->setToolTip(kCloseText);
        m_close->setAccessibleName(kCloseText);
        m_close->setIcon(AppFonts::icon(QStringLiteral("close"), viewerInk(screen), 26));
        row->addWidget(m_play);
        row->addWidget(m_close);
        connect(m_play, &QToolButton::clicked, screen, &MomentsViewerScreen::togglePlayback);
        connect(m_close, &QToolButton::clicked, screen, &MomentsViewerScreen::closeViewer);
        setPausedByUser(false);
    }

    void setMoment(const QJsonObject &moment)
    {
        delete m_avatar;
        QString name = moment.value(QStringLiteral("username")).toString().trimmed();
        if (name.isEmpty())
            name = QStringLiteral("user");
        QJsonObject poster{{QStringLiteral("username"), name}};
        const QString photo = moment.value(QStringLiteral("profile_picture_url")).toString();
        if (!photo.isEmpty())
            poster.insert(QStringLiteral("photoUrl"), photo);
        m_avatar = new UserAvatar(poster, std::nullopt, std::nullopt, this);
        m_avatar->setFixedSize(UserAvatar::kDiameter, UserAvatar::kDiameter);
        m_avatarSlot->addWidget(m_avatar);
        m_name->setText(QLatin1Char('@') + name);
        QString subtitle = moment.value(QStringLiteral("subject_title")).toString();
        if (MomentsApi::isQueuedMoment(moment))
            subtitle = subtitle.trimmed().isEmpty() ? QStringLiteral("Sending...") : subtitle + QStringLiteral(" • Sending...");
        m_subtitle->setText(subtitle);
        m_subtitle->setVisible(!subtitle.isEmpty());
    }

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

    QHBoxLayout *m_avatarSlot;
    QPointer<UserAvatar> m_avatar;
    QLabel *m_name;
    QLabel *m_subtitle;
    QToolButton *m_play;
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
        m_network->setPlaceholderIcon(QString());
        m_network->setFailureIcon(QStringLiteral("broken_image"));
        m_network->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_skeleton = new LoadingSkeleton(SkeletonLayout::media, 1, this);
        m_skeleton->setAttribute(Qt::WA_TransparentForMouseEvents);
        QObject::connect(m_network, &NetworkImage::settled, this, [this] { updateSkeleton(); });
    }

    void showImage(const QJsonObject &image)
    {
        const QByteArray bytes = MomentsViewerScreen::imageBytes(image);
        if (!bytes.isEmpty()) {
            m_url.clear();
            m_network->hide();
            m_bytes = bytes;
            m_local = QImage();
            decodeLocal();
        } else {
            m_bytes.clear();
            m_local = QImage();
            m_url = image.value(QStringLiteral("image_url")).toString();
            m_network->show();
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
        if (!m_bytes.isEmpty())
            decodeLocal();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), viewerBackdrop(this));
        if (m_bytes.isEmpty())
            return;
        if (m_local.isNull()) {
            painter.setFont(AppFonts::iconFont(64));
            painter.setPen(QColor::fromRgba(CampusPalette::of(this).brokenImageIcon()));
            painter.drawText(rect(), Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("broken_image")));
            return;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF drawn = (QSizeF(m_local.size()) / devicePixelRatioF()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn), m_local);
    }

private:
    void decodeLocal()
    {
        const QSize target = (size() * devicePixelRatioF()).boundedTo(QSize(4096, 4096)).expandedTo(QSize(1, 1));
        const QString key = DecodedImageCache::bytesKey(m_bytes);
        m_local = m_decoded->find(key, target);
        if (m_local.isNull())
            m_local = m_decoded->store(key, m_bytes, target);
        update();
    }

    void updateSkeleton()
    {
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

void MomentsViewerScreen::buildViews()
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    m_shade = new MomentMediaShade(this);
    m_progressRow = new ProgressRow(this, this);
    m_header = new PosterHeader(this);
    connect(m_gate->progress(), &ClockAnimation::ticked, m_progressRow, qOverload<>(&QWidget::update));
    connect(m_gate, &MomentFrameGate::holdsChanged, this, [this] {
        m_header->setPausedByUser(m_gate->pausedByUser());
        if (m_soundtrack) {
            PostSoundtrack::Options options = soundtrackOptions();
            m_soundtrack->setArguments(m_soundtrack->music(), options);
        }
    });
}

PostSoundtrack::Options MomentsViewerScreen::soundtrackOptions()
{
    PostSoundtrack::Options options;
    options.active = !m_gate->paused() && !m_gate->pausedByUser() && m_gate->appActive();
    options.fullScreen = true;
    options.preloader = m_musicPreloader;
    options.makeController = m_options.makeMusicController;
    if (const std::optional<qint64> id = currentId()) {
        QPointer self(this);
        const qint64 momentId = *id;
        options.onReady = [self, momentId] {
            if (self)
                self->onMusicReady(momentId);
        };
    }
    return options;
}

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

QString MomentsViewerScreen::shownImageUrl() const
{
    return m_contentKind == ContentKind::Image && m_frameImage ? m_frameImage->url() : QString();
}

int MomentsViewerScreen::posterHeaderHeight() const
{
    const double scale = ThemeScope::of(this).textScale;
    const double lines = (14 * 1.4 + 12 * 1.4) * scale + 12;
    return std::max(58, int(std::ceil(lines)));
}

QList<double> MomentsViewerScreen::progressFills() const
{
    QList<double> fills;
    const MomentRef moment = current();
    if (!moment)
        return fills;
    const QString poster = posterOf(*moment);
    const std::optional<qint64> id = MomentsApi::momentId(*moment);
    const int loaded = id ? int(m_momentImages.value(*id).size()) : 0;
    const int frame = id ? currentImageIndex(*id, loaded) : 0;
    const double value = m_gate->progress()->progress();
    for (int i = 0; i < m_moments.size(); ++i) {
        if (posterOf(*m_moments[i]) != poster)
            continue;
        const std::optional<qint64> otherId = MomentsApi::momentId(*m_moments[i]);
        const std::optional<int> count = i == m_index ? std::optional<int>(loaded)
                                         : otherId && m_momentImages.contains(*otherId)
                                             ? std::optional<int>(int(m_momentImages.value(*otherId).size()))
                                             : std::nullopt;
        const int frames = momentFrameCount(i, i == m_index ? std::optional<int>(loaded) : count);
        for (int f = 0; f < frames; ++f) {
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

QSize MomentsViewerScreen::mediaTarget() const
{
    return (mediaRect().size() * devicePixelRatioF()).boundedTo(QSize(4096, 4096)).expandedTo(QSize(1, 1));
}

QRect MomentsViewerScreen::mediaRect() const
{
    const int top = kViewerEdge / 2 + kViewerProgressHeight + posterHeaderHeight();
    return QRect(0, top, width(), std::max(0, height() - top));
}

void MomentsViewerScreen::requestRebuild()
{
    if (m_rebuilding) {
        m_rebuildAgain = true;
        return;
    }
    rebuild();
}

void MomentsViewerScreen::rebuild()
{
    if (m_closed)
        return;
    m_rebuilding = true;
    do {
        m_rebuildAgain = false;
        const MomentRef moment = current();
        if (!moment)
            break;
        const std::optional<qint64> id = MomentsApi::momentId(*moment);
        if (id && !m_imageLoads.contains(*id))
            loadImages(*id);
        const bool available = id ? m_momentImages.contains(*id) : true;
        const ImageList images = id ? m_momentImages.value(*id) : ImageList{};
        const int frame = id ? currentImageIndex(*id, int(images.size())) : 0;
        rebuildContent(*moment, id, available, images, frame);
        rebuildOverlays(*moment, id, available, images);
        m_progressRow->update();
        if (available && id) {
            prepareProgress(frame, images, *id, m_index);
            prefetchFollowingFrame(frame, images, *id, m_index);
        }
    } while (m_rebuildAgain && !m_closed);
    m_rebuilding = false;
    layoutChildren();
}

void MomentsViewerScreen::setContent(QWidget *content, ContentKind kind)
{
    if (m_content && m_content != content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    m_contentKind = kind;
    content->setParent(this);
    content->show();
    if (m_fade)
        m_fade->raise();
    m_shade->raise();
}

void MomentsViewerScreen::rebuildContent(const QJsonObject &moment, std::optional<qint64> id, bool available,
                                         const ImageList &images, int frame)
{
    const QString text = moment.value(QStringLiteral("text")).toString().trimmed();
    const std::optional<InviteLink> invite = images.isEmpty() ? inviteLink(text) : std::nullopt;
    const QString key = QString::number(m_index) + QLatin1Char('/') + QString::number(id.value_or(0)) + QLatin1Char('/') +
                        QString::number(frame) + (available ? QStringLiteral("/ready") : QStringLiteral("/loading"));
    if (key == m_contentKey)
        return;
    // What was shown fades out over the new content (not at all when motion is reduced).
    if (!m_contentKey.isEmpty() && m_content && m_content->isVisible() && !Motion::reduced() && !m_content->size().isEmpty()) {
        if (!m_fade)
            m_fade = new MomentContentFade(this);
        m_fade->setGeometry(mediaRect());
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
        if (!m_frameImage || m_contentKind != ContentKind::Image)
            m_frameImage = new FrameImage(m_options.remoteContent, m_options.decodedImages, this);
        m_frameImage->setGeometry(mediaRect());
        setContent(m_frameImage, ContentKind::Image);
        m_frameImage->showImage(images[std::clamp(frame, 0, int(images.size()) - 1)]);
        return;
    }
    if (invite && id) {
        QPointer self(this);
        const QString cover = MomentFrameGate::coverKey(*id);
        auto *view = new MomentInviteCover(MomentsApi::api(), invite->channel ? std::nullopt : std::optional(invite->code),
                                           invite->channel ? std::optional(invite->code) : std::nullopt, [self, cover] {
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
    const QString overlayKey = QString::number(m_index) + (available ? QStringLiteral("/ready") : QStringLiteral("/loading")) +
                               QLatin1Char('/') + QString::number(images.size());
    if (overlayKey == m_overlayKey)
        return;
    m_overlayKey = overlayKey;
    m_header->setMoment(moment);
    m_header->setPausedByUser(m_gate->pausedByUser());

    delete m_linkButton;
    delete m_caption;
    delete m_viewersButton;
    delete m_sendingBar;
    m_linkButton = nullptr;
    m_caption = nullptr;
    m_viewersButton = nullptr;
    m_sendingPill = nullptr;
    m_sendingBar = nullptr;

    const QString text = moment.value(QStringLiteral("text")).toString().trimmed();
    const std::optional<InviteLink> invite = inviteLink(text);
    QList<QRegularExpressionMatch> listings;
    for (auto it = listingLinks().globalMatch(text); it.hasNext();)
        listings.append(it.next());
    const bool oneListing = listings.size() == 1;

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
        m_viewersButton->show();
    }
}

void MomentsViewerScreen::layoutChildren()
{
    const int top = kViewerEdge / 2;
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
    if (m_viewersButton) {
        const int w = std::min(width() - 2 * kViewerEdge, std::max(160, m_viewersButton->sizeHint().width() + 24));
        m_viewersButton->setGeometry(kViewerEdge, bottom - 44, w, 44);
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
        const int h = m_caption->heightForWidth(w) > 0 ? m_caption->heightForWidth(w) : m_caption->sizeHint().height();
        m_caption->setGeometry((width() - w) / 2, bottom - h, w, h);
        m_caption->raise();
    }
}

void MomentsViewerScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void MomentsViewerScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layoutChildren();
}

void MomentsViewerScreen::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), viewerBackdrop(this));
}

QCoro::Task<> MomentsViewerScreen::openPage(QWidget *page, QString name)
{
    QPointer self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        delete page;
        co_return;
    }
    const bool wasPaused = m_gate->paused();
    pauseProgress();
    co_await navigator->push(page, name);
    if (self && stillOpen() && !wasPaused)
        resumeProgress();
}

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
