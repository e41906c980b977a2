/*
 * Shows one forum post as a full-screen page: author header, caption and photos, a scrolling strip
 * of actions, with like feedback and an optional music bar laid over them. The constructor copies
 * the counts and like state out of the shared post record and builds the widgets once; later
 * changes go through refreshActions, which redraws the strip from those copies and the record.
 * Likes and comment counts are written back to the record, so other holders of it see them. The
 * network work runs in detached coroutines that can outlive the page, so they keep their own
 * handles and check the page before touching it.
 */
#include "app/screens/forum/wendrix_reel_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/config/reel_theme.h"
#include "app/screens/chat/group_link_text.h"
#include "app/screens/forum/post_comments_screen.h"
#include "app/screens/forum/reel_share_sheet.h"
#include "app/screens/user/user_reels_screen.h"
#include "app/services/communication/social_api.h"
#include "app/utils/account_verification.h"
#include "app/utils/failure_details.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/like_feedback.h"
#include "app/widgets/likes_sheet.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/network_image.h"
#include "app/widgets/post_image_carousel.h"
#include "app/widgets/post_sharing_settings.h"
#include "app/widgets/post_soundtrack.h"
#include "app/widgets/post_view_tracker.h"
#include "app/widgets/reel_share_icon.h"
#include "app/widgets/reshare_icon_widget.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/user_avatar.h"
#include "app/widgets/verified_account_name.h"
#include "app/widgets/zoomable_image_view.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/frame_callbacks.h"
#include "engine/navigator.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

Q_LOGGING_CATEGORY(lcReelPage, "nestova.ui.reelpage")

const QColor kReelLikeRed(0xF4, 0x43, 0x36);
// Both fractions are taken of the window's height. In a window 1000 pixels high, a caption above a
// photo gets at most 200 pixels and the carousel is given 700.
constexpr double kCaptionBoxFraction = 0.2;
constexpr double kCarouselFraction = 0.7;

// Turns a count from the record into a whole number that is never negative. 3.9 gives 3 and -2
// gives 0; a missing value, null or text such as "5" is not a JSON number, so it falls back to 0
// as well.
int wholeCount(const QJsonValue &value)
{
    const double number = value.toDouble(0);
    return std::isfinite(number) ? std::max(0, int(std::trunc(number))) : 0;
}

// Only the value false turns a feature off.
bool reelAllows(const QJsonObject &post, const QString &key)
{
    // A missing key reads as undefined, which is not a bool, so the feature stays on for records
    // that lack the field. A 0 or the text "false" leaves it on too.
    const QJsonValue value = post.value(key);
    return !(value.isBool() && !value.toBool());
}

// Anything but a JSON string becomes an empty text, so a number such as 42 is dropped, not shown.
// Callers that must tell a missing field from an empty one have to look at the value itself.
QString reelTextOf(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

QColor withAlpha(QRgb rgb, double alpha)
{
    QColor colour = QColor::fromRgba(rgb);
    colour.setAlphaF(alpha);
    return colour;
}

// Gives the strip's buttons one look. Text sits beside the icon, so a count can be added to an
// icon button or stand alone on one without an icon. Strong focus lets both Tab and a click focus
// the button.
QToolButton *pillButton(QWidget *parent, const QString &name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFocusPolicy(Qt::StrongFocus);
    QFont font = button->font();
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    return button;
}

// A plain filled area with an optional hairline at its top or bottom. Painted by hand: style
// sheets would polish the whole page each time a page is built ahead of time.
class ReelFill : public QFrame {
public:
    enum class Line { None, Top, Bottom };
    ReelFill(QColor fill, Line line, QColor lineColour, int radius, QWidget *parent)
        : QFrame(parent), m_fill(fill), m_line(line), m_lineColour(lineColour), m_radius(radius)
    {
    }
    // Repaints only on a real change, because refreshActions sets the fill again on each refresh,
    // even when the like state is the same.
    void setFill(QColor fill)
    {
        if (fill != m_fill) {
            m_fill = fill;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The rounded shape is drawn without a pen, so no outline is added to the fill. Corners
        // outside the curve are left unpainted and show whatever lies behind, which the like pill
        // relies on.
        if (m_radius > 0) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_fill);
            painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
        } else {
            painter.fillRect(rect(), m_fill);
        }
        if (m_line == Line::Top)
            painter.fillRect(QRect(0, 0, width(), 1), m_lineColour);
        else if (m_line == Line::Bottom)
            painter.fillRect(QRect(0, height() - 1, width(), 1), m_lineColour);
    }

private:
    QColor m_fill;
    Line m_line;
    QColor m_lineColour;
    int m_radius;
};

// Sets the roles used by labels, buttons and text views together, so the same call serves a QLabel
// and a QToolButton. The palette is copied, changed and set again, which keeps the widget's other
// colours.
void setTextColour(QWidget *widget, QColor colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// Puts `inner`, made as a child of the area's viewport, into a scroll area that sizes it: it is
// neither moved (which would style it all again) nor measured for a size the area replaces.
void placeInScroll(QScrollArea *scroll, QWidget *inner)
{
    // An explicit resize marks the widget as already sized, so setWidget does not ask it for a
    // size hint. Its parent must already be the viewport, otherwise setWidget would reparent it.
    inner->resize(0, 0);
    scroll->setWidget(inner);
}

// A scroll area that draws nothing of its own.
void makeClear(QScrollArea *scroll)
{
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    if (QWidget *inner = scroll->widget())
        inner->setAutoFillBackground(false);
}

// A caption that forwards double clicks to the page (a like on a text-only post).
class ReelCaption : public GroupLinkText {
public:
    ReelCaption(const QString &caption, GroupLinkText::Options options, std::function<void()> onDoubleTap, QWidget *parent)
        : GroupLinkText(caption, QString(), std::move(options), parent), m_onDoubleTap(std::move(onDoubleTap))
    {
    }

protected:
    // Replaces the base class's double-click handling without calling it. Accepting the event
    // keeps it from travelling on to the parent widgets.
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        event->accept();
        if (m_onDoubleTap)
            m_onDoubleTap();
    }

private:
    std::function<void()> m_onDoubleTap;
};

// The single photo: loads through the image cache, then becomes zoomable between the page's
// bounds; the broken-image view when it fails or there is none.
class ReelSinglePhoto : public QWidget {
public:
    ReelSinglePhoto(const QString &url, std::function<void()> onDoubleTap, QWidget *parent)
        : QWidget(parent), m_onDoubleTap(std::move(onDoubleTap))
    {
        const ReelTheme theme = ReelTheme::of(parent);
        m_image = new NetworkImage(this);
        m_image->setFit(NetworkImage::Fit::Contain);
        m_image->setPlaceholderIcon(QStringLiteral("broken_image"));
        m_image->setFailureIcon(QStringLiteral("broken_image"));
        m_skeleton = LoadingSkeleton::centred(SkeletonLayout::media, 2, this);
        // Connected before setUrl below, so a load that settles at once is still noticed. The
        // handler uses the skeleton and the broken-image label, and both exist by the time a load
        // can start.
        connect(m_image, &NetworkImage::settled, this, [this] { settled(); });
        m_broken = new QLabel(this);
        m_broken->setObjectName(QStringLiteral("reelBrokenImage"));
        m_broken->setAlignment(Qt::AlignCenter);
        m_broken->setPixmap(AppFonts::icon(QStringLiteral("broken_image"), QColor::fromRgba(theme.subtitleColor()), 64).pixmap(64, 64));
        m_broken->setAutoFillBackground(true);
        QPalette brokenPalette = m_broken->palette();
        brokenPalette.setColor(QPalette::Window, QColor::fromRgba(theme.cardColor()));
        m_broken->setPalette(brokenPalette);
        m_broken->hide();
        // With no address there is nothing to load and no settled signal to wait for, so the
        // broken-image view is chosen here.
        if (url.isEmpty()) {
            m_image->hide();
            m_skeleton->hide();
            m_broken->show();
        } else {
            m_image->setUrl(url);
        }
    }
    // Visibility counts the parents too, so this is false while the page itself is hidden, even if
    // the broken-image view is the one chosen.
    bool broken() const { return m_broken->isVisible(); }
    ZoomableImageView *zoom() const { return m_zoom; }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // The children are stacked over the same area without a layout, and each is sized even
        // while hidden, so swapping one for another needs no new placing. The zoom view is null
        // until a photo has loaded, hence the check.
        for (QWidget *child : {static_cast<QWidget *>(m_image), m_skeleton, static_cast<QWidget *>(m_broken),
                               static_cast<QWidget *>(m_zoom)})
            if (child)
                child->setGeometry(rect());
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), Qt::black);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        event->accept();
        if (m_onDoubleTap)
            m_onDoubleTap();
    }

private:
    // Swaps the loading view for the final one. A loaded image moves into a zoom view and the
    // loader is hidden; a failure shows the broken-image label instead. In any other state only
    // the skeleton goes away.
    void settled()
    {
        m_skeleton->hide();
        if (m_image->state() == NetworkImage::State::Shown && !m_image->image().isNull()) {
            // A second settled signal would otherwise stack another zoom view on the first.
            // Deleting through the QPointer does nothing when there is none yet.
            delete m_zoom.data();
            m_zoom = new ZoomableImageView(m_image->image(), WendrixReelPage::kMinZoom, WendrixReelPage::kMaxZoom, this);
            m_zoom->setObjectName(QStringLiteral("reelZoomableImage"));
            // The zoom view covers this widget, so double clicks land on it and not on
            // mouseDoubleClickEvent here. It needs the handler itself for a double click to go on
            // liking the post.
            m_zoom->setDoubleClickHandler(m_onDoubleTap);
            // No resize event follows just because a child was added, so the new view must be
            // given its size by hand.
            m_zoom->setGeometry(rect());
            m_zoom->show();
            m_image->hide();
        } else if (m_image->state() == NetworkImage::State::Failed) {
            m_image->hide();
            m_broken->show();
        }
    }

    std::function<void()> m_onDoubleTap;
    NetworkImage *m_image = nullptr;
    QWidget *m_skeleton = nullptr;
    QLabel *m_broken = nullptr;
    QPointer<ZoomableImageView> m_zoom;
};

} // namespace

WendrixReelPage::WendrixReelPage(PostRef post, std::shared_ptr<SocialApi> api, Options options, QWidget *parent)
    : QWidget(parent), m_post(std::move(post)), m_api(std::move(api)), m_options(std::move(options))
{
    // Promises Qt that paintEvent covers the whole page, so Qt does not clear the background
    // first. If paintEvent ever leaves part of the page unpainted, stale pixels can show there.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QJsonObject map = m_post->map();
    m_likesCount = wholeCount(map.value(QStringLiteral("likeCount")));
    m_commentsCount = wholeCount(map.value(QStringLiteral("commentCount")));
    m_hasLiked = map.value(QStringLiteral("liked")).toBool(false);
    // A snapshot: it settles once whether the page shows a single photo or a carousel, and a later
    // change to the record's addresses does not switch between them.
    m_imageUrlsAtCreation = imageUrls();
    if (m_imageUrlsAtCreation.size() >= 2) {
        // The carousel waits for one frame, so a page built ahead of time stays cheap.
        m_waitingForImages = true;
        const QStringList urls = m_imageUrlsAtCreation;
        afterNextFrame(this, [this, urls] {
            m_pendingImageUrls = urls;
            m_waitingForImages = false;
            rebuildImageArea();
        });
    }
    build();
}

WendrixReelPage::~WendrixReelPage() = default;

// Prefers the imageUrls array and falls back to the single imageUrl only when that field is not an
// array; an empty array gives an empty list. Entries that are not strings are converted and kept,
// so the length matches the array: two entries or more lead to a carousel.
QStringList WendrixReelPage::imageUrls() const
{
    const QJsonValue urls = m_post->value(QStringLiteral("imageUrls"));
    if (urls.isArray()) {
        QStringList list;
        for (const QJsonValue &url : urls.toArray())
            list << (url.isString() ? url.toString() : url.toVariant().toString());
        return list;
    }
    const QJsonValue single = m_post->value(QStringLiteral("imageUrl"));
    if (single.isString())
        return {single.toString()};
    return {};
}

// The order matters. The three build steps make the widgets that refreshActions and placeOverlays
// use without checking, and the like feedback must exist as well, so those two calls come last.
// The feedback and the music bar are children of the body but not in its column: placeOverlays
// gives them their place.
void WendrixReelPage::build()
{
    // The body is built inside its tracker, inside the page: each widget takes the style sheet
    // around the page once, as it is made.
    m_tracker = new PostViewTracker(m_post, m_api, nullptr, m_options.active, this);
    m_inner = new QWidget(m_tracker);
    m_inner->setObjectName(QStringLiteral("reelPageBody"));
    auto *column = new QVBoxLayout(m_inner);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);
    buildHeader(m_inner);
    column->addWidget(m_header);
    buildContent(m_inner);
    column->addWidget(m_content, 1);
    column->addSpacing(0);
    buildActions(m_inner);
    column->addWidget(m_actions);

    m_feedback = new LikeFeedback(m_inner);
    m_feedback->setObjectName(QStringLiteral("reelLikeFeedback"));

    const QJsonValue music = m_post->value(QStringLiteral("music"));
    if (music.isObject()) {
        PostSoundtrack::Options bar;
        bar.active = m_options.active;
        bar.fullScreen = true;
        bar.preloader = m_options.preloader;
        bar.onReady = m_options.onMusicReady;
        bar.makeController = m_options.makeController;
        // May return null even when the record has a music object, so later uses of the bar check
        // for it.
        m_soundtrack = PostSoundtrack::forMap(music, bar, m_inner);
        if (m_soundtrack)
            m_soundtrack->setObjectName(QStringLiteral("reelSoundtrack"));
    }

    m_tracker->setChild(m_inner);
    m_inner->installEventFilter(this);
    refreshActions();
    placeOverlays();
}

void WendrixReelPage::buildHeader(QWidget *parent)
{
    const QJsonObject map = m_post->map();
    const ReelTheme theme = ReelTheme::of(this);
    m_header = new ReelFill(QColor::fromRgba(theme.cardColor()), ReelFill::Line::Bottom, withAlpha(theme.subtitleColor(), 0.2),
                            0, parent);
    m_header->setObjectName(QStringLiteral("reelHeader"));
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(12);

    const QJsonValue userId = map.value(QStringLiteral("userId"));
    QJsonObject person{{QStringLiteral("photoUrl"), map.value(QStringLiteral("photoUrl"))}};
    const QString username = reelTextOf(map.value(QStringLiteral("username")));
    // The avatar gets "U" for a name that is missing or empty. The name line differs: a missing
    // username shows "unknown", but one that is an empty string stays empty.
    person.insert(QStringLiteral("username"), username.isEmpty() ? QStringLiteral("U") : username);
    m_avatar = new UserAvatar(person, QColor::fromRgba(theme.primaryColor()), QColor(Qt::white), m_header);
    m_avatar->setObjectName(QStringLiteral("fullscreen_author_") + reelTextOf(userId));
    // The hand cursor matches the rule in openAuthorPosts, which does nothing unless the userId is
    // a string.
    m_avatar->setCursor(userId.isString() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_avatar->installEventFilter(this);
    row->addWidget(m_avatar);

    m_nameBlock = new QWidget(m_header);
    m_nameBlock->setObjectName(QStringLiteral("reelAuthorName"));
    auto *names = new QVBoxLayout(m_nameBlock);
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(2);
    QFont bold(AppFonts::textFamily());
    bold.setPixelSize(15);
    bold.setWeight(QFont::DemiBold);
    auto *name = new VerifiedAccountName(username.isEmpty() && !map.value(QStringLiteral("username")).isString()
                                             ? QStringLiteral("unknown")
                                             : username,
                                         accountIsVerified(map), bold, std::nullopt, 1, m_nameBlock);
    names->addWidget(name);
    auto *subject = plainLabel(reelTextOf(map.value(QStringLiteral("subject_title"))), m_nameBlock);
    subject->setObjectName(QStringLiteral("reelSubject"));
    subject->setTextFormat(Qt::PlainText);
    setTextColour(subject, QColor::fromRgba(theme.subtitleColor()));
    subject->setVisible(!subject->text().isEmpty());
    names->addWidget(subject);
    m_nameBlock->setCursor(userId.isString() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_nameBlock->installEventFilter(this);
    // Mouse events go first to the innermost widget, so a click on the name or subject would miss
    // a filter set only on the block. This covers the children that exist now; one added later
    // needs the filter installed too.
    for (QWidget *child : m_nameBlock->findChildren<QWidget *>())
        child->installEventFilter(this);
    row->addWidget(m_nameBlock, 1);

    m_close = new QToolButton(m_header);
    m_close->setObjectName(QStringLiteral("reelClose"));
    m_close->setAutoRaise(true);
    m_close->setToolTip(kCloseTooltip);
    m_close->setAccessibleName(kCloseTooltip);
    m_close->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(theme.textColor()), 24));
    m_close->setIconSize(QSize(24, 24));
    // The navigator is looked up at the click, when the page has its place in the widget tree, and
    // not while the page is being built.
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this);
    });
    row->addWidget(m_close);
}

void WendrixReelPage::buildContent(QWidget *parent)
{
    const QJsonObject map = m_post->map();
    const ReelTheme theme = ReelTheme::of(this);
    m_content = new QWidget(parent);
    m_content->setObjectName(QStringLiteral("reelContent"));
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    if (map.value(QStringLiteral("sponsored")).toBool(false)) {
        auto *sponsored = new QLabel(kSponsoredText, m_content);
        sponsored->setObjectName(QStringLiteral("reelSponsored"));
        QFont font(AppFonts::textFamily());
        font.setBold(true);
        sponsored->setFont(font);
        sponsored->setContentsMargins(12, 6, 12, 6);
        column->addWidget(sponsored);
    }

    // Only a string in imageUrl gives the page an image area. A record with an imageUrls array but
    // no such string is laid out as a text post.
    const bool hasImage = map.value(QStringLiteral("imageUrl")).isString();
    const QString caption = reelTextOf(map.value(QStringLiteral("caption")));
    const bool hasCaption = !caption.isEmpty();

    if (hasCaption) {
        GroupLinkText::Options linkOptions;
        QFont font(AppFonts::textFamily());
        // With a photo, the caption is small, left-aligned text above it. Without one it becomes
        // the content: larger, centred and widely padded, and it takes all the free height.
        if (hasImage) {
            font.setPixelSize(16);
        } else {
            font.setPixelSize(24);
            font.setWeight(QFont::Medium);
            linkOptions.textAlign = Qt::AlignHCenter;
        }
        m_captionScroll = new QScrollArea(m_content);
        // Made apart and then moved in, unlike the action strip: made inside the styled page,
        // the caption lost its margins to the sheet.
        auto *text = new ReelCaption(caption, linkOptions, [this] { startDetached(handleLike()); }, nullptr);
        text->setObjectName(QStringLiteral("reelCaption"));
        text->setFont(font);
        text->setWordWrap(true);
        text->setAlignment(hasImage ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignCenter);
        setTextColour(text, QColor::fromRgba(theme.textColor()));
        text->setContentsMargins(hasImage ? 12 : 32, hasImage ? 8 : 32, hasImage ? 12 : 32, hasImage ? 8 : 32);
        m_caption = text;
        m_captionScroll->setObjectName(QStringLiteral("reelCaptionScroll"));
        m_captionScroll->setWidgetResizable(true);
        m_captionScroll->setFrameShape(QFrame::NoFrame);
        m_captionScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_captionScroll->setWidget(text);
        makeClear(m_captionScroll);
        if (hasImage) {
            // Added without stretch, because placeOverlays sets a fixed height for it. The image
            // area below takes the rest.
            column->addWidget(m_captionScroll);
        } else {
            m_captionScroll->setAlignment(Qt::AlignCenter);
            column->addWidget(m_captionScroll, 1);
        }
    }
    if (hasImage) {
        m_imageArea = new QWidget(m_content);
        m_imageArea->setObjectName(QStringLiteral("reelImageArea"));
        auto *holder = new QVBoxLayout(m_imageArea);
        holder->setContentsMargins(0, 0, 0, 0);
        column->addWidget(m_imageArea, 1);
        rebuildImageArea();
    } else if (!hasCaption) {
        // With neither caption nor photo, the stretch takes the free height and keeps a sponsored
        // label at the top.
        column->addStretch(1);
    }
}

// Replaces whatever the image area holds with the view for the current state. It runs once from
// buildContent and, for posts with two or more images, again after the first frame, when the
// skeleton gives way to the carousel. It does nothing for a post without an image area.
void WendrixReelPage::rebuildImageArea()
{
    if (!m_imageArea)
        return;
    // The carousel is a child of the holder and dies with it, so its pointer is cleared as well.
    // On the first run there is no holder, and deleting null is harmless.
    delete m_imageHolder;
    m_imageHolder = nullptr;
    m_carousel = nullptr;
    QWidget *view = nullptr;
    if (m_imageUrlsAtCreation.size() < 2) {
        view = buildSingleImageView();
    } else if (m_waitingForImages) {
        view = new ReelFill(Qt::black, ReelFill::Line::None, {}, 0, nullptr);
        view->setObjectName(QStringLiteral("reelImagesLoading"));
        auto *layout = new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(LoadingSkeleton::centred(SkeletonLayout::media, 2, view));
    } else if (m_pendingImageUrls && !m_pendingImageUrls->isEmpty()) {
        view = new ReelFill(Qt::black, ReelFill::Line::None, {}, 0, nullptr);
        view->setObjectName(QStringLiteral("reelCarouselHolder"));
        auto *layout = new QVBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
        // The height is read once, when the carousel is made; resizing the window later does not
        // change the value passed here.
        const int screenHeight = window() ? window()->height() : height();
        m_carousel = new PostImageCarousel(*m_pendingImageUrls, int(screenHeight * kCarouselFraction),
                                           [this] { startDetached(handleLike()); }, nullptr, view);
        m_carousel->setObjectName(QStringLiteral("carousel_") + m_post->id());
        m_carousel->setBorderRadius(0);
        layout->addWidget(m_carousel, 0, Qt::AlignVCenter);
    } else {
        view = buildSingleImageView();
    }
    m_imageHolder = view;
    m_imageArea->layout()->addWidget(view);
}

// Always shows the record's imageUrl, even when the list came from a one-entry imageUrls array. A
// value that is not a string gives an empty address, which leads to the broken-image view.
QWidget *WendrixReelPage::buildSingleImageView()
{
    const QJsonValue url = m_post->value(QStringLiteral("imageUrl"));
    auto *photo = new ReelSinglePhoto(url.isString() ? url.toString() : QString(),
                                      [this] { startDetached(handleLike()); }, m_imageArea ? m_imageArea : this);
    photo->setObjectName(QStringLiteral("fullscreen_image_") + m_post->id());
    return photo;
}

// Builds the strip with its fixed icons and click handlers. What depends on the like state, the
// counts or the share permissions is left to refreshActions, which must run afterwards. The strip
// scrolls sideways when the page is too narrow for all the buttons.
void WendrixReelPage::buildActions(QWidget *parent)
{
    const QJsonObject map = m_post->map();
    const ReelTheme theme = ReelTheme::of(this);
    const QColor primary = QColor::fromRgba(theme.primaryColor());
    auto *bar = new ReelFill(QColor::fromRgba(theme.cardColor()), ReelFill::Line::Top, withAlpha(theme.subtitleColor(), 0.2), 0,
                             parent);
    bar->setObjectName(QStringLiteral("reelActionBar"));
    auto *outer = new QVBoxLayout(bar);
    outer->setContentsMargins(0, 8, 0, 12);
    auto *scroll = new QScrollArea(bar);
    scroll->setObjectName(QStringLiteral("reelActionScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto *strip = new QWidget(scroll->viewport());
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    const bool own = map.value(QStringLiteral("isOwn")).toBool(false);
    const QString userId = reelTextOf(map.value(QStringLiteral("userId")));

    if (own) {
        // A change made in these settings calls refreshActions, which reads the permissions from
        // the record again and shows or hides the share and reshare buttons.
        m_sharing = new PostSharingSettings(m_api, m_post, [this] { refreshActions(); }, strip);
        m_sharing->setObjectName(QStringLiteral("reelSharingSettings"));
        row->addWidget(m_sharing);
    }
    SafetyActions::Inputs safety;
    safety.api = m_api;
    safety.targetType = QStringLiteral("reel");
    safety.targetId = m_post->id();
    // The owner is left unset when the record has no usable userId, so an empty id is not passed
    // on as if it were one.
    if (!userId.isEmpty())
        safety.ownerUserId = userId;
    safety.ownContent = own;
    safety.blocked = false;
    m_safety = new SafetyActions(safety, strip);
    row->addWidget(m_safety);

    auto *likePill = new ReelFill(Qt::transparent, ReelFill::Line::None, {}, 18, strip);
    likePill->setObjectName(QStringLiteral("reelLikePill"));
    auto *likeRow = new QHBoxLayout(likePill);
    likeRow->setContentsMargins(8, 2, 10, 2);
    likeRow->setSpacing(2);
    m_likeButton = pillButton(likePill, QStringLiteral("reelLike"));
    m_likeButton->setIconSize(QSize(26, 26));
    connect(m_likeButton, &QToolButton::clicked, this, [this] {
        if (!m_liking)
            startDetached(handleLike());
    });
    likeRow->addWidget(m_likeButton);
    m_likeCount = pillButton(likePill, QStringLiteral("reelLikeCount"));
    connect(m_likeCount, &QToolButton::clicked, this, [this] {
        // On the user's own post the count opens the list of likes; on others it acts like the
        // heart. Ownership is read from the record at the click, not taken from the value used
        // while building.
        if (m_post->value(QStringLiteral("isOwn")).toBool(false))
            startDetached(openLikes());
        else if (!m_liking)
            startDetached(handleLike());
    });
    likeRow->addWidget(m_likeCount);
    row->addWidget(likePill);

    m_commentsButton = pillButton(strip, QStringLiteral("reelComments"));
    m_commentsButton->setIconSize(QSize(24, 24));
    m_commentsButton->setToolTip(kCommentsTooltip);
    m_commentsButton->setAccessibleName(kCommentsTooltip);
    m_commentsButton->setIcon(AppFonts::icon(QStringLiteral("chat_bubble_outline"), primary, 24));
    connect(m_commentsButton, &QToolButton::clicked, this, [this] { startDetached(openComments()); });
    row->addWidget(m_commentsButton);

    m_shareButton = pillButton(strip, QStringLiteral("reelShare"));
    m_shareButton->setFixedSize(44, 44);
    m_shareButton->setToolTip(kShareTooltip);
    m_shareButton->setAccessibleName(kShareTooltip);
    m_shareButton->setIcon(ReelShareIcon::icon(primary, devicePixelRatioF()));
    m_shareButton->setIconSize(QSize(ReelShareIcon::kDefaultSize, ReelShareIcon::kDefaultSize));
    connect(m_shareButton, &QToolButton::clicked, this, [this] { startDetached(share()); });
    row->addWidget(m_shareButton);

    // The callback holds the record, not the page, so a reshare result can be stored without
    // relying on the page still being there.
    PostRef post = m_post;
    m_reshare = new ReshareIconWidget(
        m_post->id(), true, m_api, map.value(QStringLiteral("reshared")).toBool(false),
        [post](bool reshared) { post->set(QStringLiteral("reshared"), reshared); }, primary,
        withAlpha(theme.subtitleColor(), 0.6), 28, strip);
    m_reshare->setObjectName(QStringLiteral("reelReshare"));
    row->addWidget(m_reshare);
    row->addStretch(1);
    placeInScroll(scroll, strip);
    makeClear(scroll);
    scroll->setFixedHeight(52);
    outer->addWidget(scroll);
    m_actions = bar;
}

// Redraws everything in the strip that can change, and is called after each change to the like
// state, the counts or the sharing settings. It asks for the theme anew each time. A count of 0 is
// not written out: the like count disappears, while the comments button stays with its icon alone.
void WendrixReelPage::refreshActions()
{
    const QJsonObject map = m_post->map();
    const ReelTheme theme = ReelTheme::of(this);
    const QColor colour = m_hasLiked ? kReelLikeRed : QColor::fromRgba(theme.primaryColor());
    m_likeButton->setIcon(AppFonts::icon(m_hasLiked ? QStringLiteral("favorite") : QStringLiteral("favorite_border"), colour, 26));
    const QString tooltip = m_hasLiked ? kUnlikeTooltip : kLikeTooltip;
    m_likeButton->setToolTip(tooltip);
    m_likeButton->setAccessibleName(tooltip);
    m_likeCount->setText(m_likesCount > 0 ? QString::number(m_likesCount) : QString());
    m_likeCount->setVisible(m_likesCount > 0);
    setTextColour(m_likeCount, colour);
    // The pill is found as the button's parent, so the button must stay a direct child of it. The
    // tint is the icon's colour at 12% opacity, red when liked and the primary colour otherwise.
    if (auto *pill = dynamic_cast<ReelFill *>(m_likeButton->parentWidget())) {
        QColor tint = colour;
        tint.setAlphaF(0.12);
        pill->setFill(tint);
    }
    m_commentsButton->setText(m_commentsCount > 0 ? QString::number(m_commentsCount) : QString());
    setTextColour(m_commentsButton, QColor::fromRgba(theme.primaryColor()));
    m_shareButton->setVisible(reelAllows(map, QStringLiteral("allowShare")));
    m_reshare->setVisible(reelAllows(map, QStringLiteral("allowReshare")));
    // The trigger number grows only in handleLike. A refresh for another reason, such as a new
    // comment count, passes the same number again.
    m_feedback->setState(m_feedbackTrigger, m_feedbackLiked);
}

// Tells the view tracker and the music bar whether this page is the active one. A repeated call
// with the same value is ignored.
void WendrixReelPage::setActive(bool active)
{
    if (m_options.active == active)
        return;
    m_options.active = active;
    m_tracker->setPost(m_post, active);
    if (m_soundtrack) {
        // The bar takes a full set of options, so these must match the ones in build() apart from
        // the active flag. An option added there has to be added here, or it is lost at the first
        // change.
        PostSoundtrack::Options bar;
        bar.active = active;
        bar.fullScreen = true;
        bar.preloader = m_options.preloader;
        bar.onReady = m_options.onMusicReady;
        bar.makeController = m_options.makeController;
        m_soundtrack->setArguments(m_soundtrack->music(), bar);
    }
}

// Switches the like at once and asks the server afterwards. An unliked post with 7 likes shows 8
// immediately; if the request fails, it goes back to 7 and an error is shown. The m_liking flag is
// set before the first wait, so further clicks and double clicks are ignored until the request
// ends.
QCoro::Task<> WendrixReelPage::handleLike()
{
    if (m_liking)
        co_return;
    const bool previousLiked = m_hasLiked;
    // The old count is kept and not worked out backwards, because the count stops at 0: taking
    // back a like at 0 leaves 0, and adding 1 after a failure would wrongly give 1.
    const int previousCount = m_likesCount;
    m_liking = true;
    m_hasLiked = !m_hasLiked;
    m_feedbackLiked = m_hasLiked;
    ++m_feedbackTrigger;
    m_likesCount = std::max(0, m_likesCount + (m_hasLiked ? 1 : -1));
    refreshActions();

    // The page may be destroyed during the request, so everything needed after the wait is copied
    // into locals. No member may be used again until self has been checked.
    QPointer<WendrixReelPage> self(this);
    PostRef post = m_post;
    std::shared_ptr<SocialApi> api = m_api;
    const bool liked = m_hasLiked;
    const int count = m_likesCount;
    // C++ does not allow co_await inside a catch block, so the failure is stored here and shown
    // after it.
    std::exception_ptr failure;
    try {
        co_await api->likePost(post->id(), liked);
        // A confirmed like reaches the record even when the page has gone.
        QJsonObject changes{{QStringLiteral("liked"), liked}, {QStringLiteral("likeCount"), count}};
        post->merge(changes);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        qCDebug(lcReelPage) << "like failed";
        m_hasLiked = previousLiked;
        m_likesCount = previousCount;
        // Cleared before the error is shown, so the user can try again without waiting for the
        // message to finish.
        m_liking = false;
        refreshActions();
        co_await showAppError(this, chatFailureDetails(failure));
        co_return;
    }
    m_liking = false;
    refreshActions();
}

QCoro::Task<> WendrixReelPage::openComments()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer<WendrixReelPage> self(this);
    PostRef post = m_post;
    std::shared_ptr<SocialApi> api = m_api;
    // The coroutine goes on only when the push has finished, and the post is then read again to
    // pick up comments added meanwhile.
    co_await navigator->push(new PostCommentsScreen(api, post->id(), QStringLiteral("posts")));
    std::optional<QJsonObject> fresh;
    try {
        fresh = co_await api->post(post->id());
    } catch (const std::exception &failure) {
        qCDebug(lcReelPage) << "post not read again after its comments:" << failure.what();
        // A failed read is only logged: the old count stays, and the user is not bothered with an
        // error for a mere refresh.
        co_return;
    }
    // If the page has gone, the new count is dropped and not written to the record, unlike a
    // confirmed like. Only the comment count is taken from the fresh post, so the like state on
    // screen is left alone.
    if (!fresh || !self)
        co_return;
    m_commentsCount = wholeCount(fresh->value(QStringLiteral("commentCount")));
    post->set(QStringLiteral("commentCount"), m_commentsCount);
    refreshActions();
}

QCoro::Task<> WendrixReelPage::share()
{
    co_await ReelShareSheet::open(this, m_api, m_post->id());
}

QCoro::Task<> WendrixReelPage::openLikes()
{
    co_await showSocialLikes(this, m_api, QStringLiteral("posts"), m_post->id());
}

void WendrixReelPage::openAuthorPosts()
{
    const QJsonValue userId = m_post->value(QStringLiteral("userId"));
    // Both checks come before the screen is made, so no screen is left without a navigator to take
    // it.
    if (!userId.isString())
        return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    const QJsonValue name = m_post->value(QStringLiteral("username"));
    auto *page = new UserReelsScreen(m_api, userId.toString(), name.isString() ? name.toString() : QStringLiteral("unknown"));
    // The navigator and the screen are passed as parameters because a coroutine copies those into
    // its own frame. Captures would live in the temporary lambda, which is gone once this
    // statement ends, while the coroutine may still be waiting.
    startDetached([](Navigator *nav, QWidget *screen) -> QCoro::Task<> { co_await nav->push(screen, QStringLiteral("UserReelsScreen")); }(
        navigator, page));
}

// Handles two things: a resize of the body, which moves the overlays, and a left-button release on
// the avatar, the name block or anything inside it, which opens the author's posts. The release is
// then consumed; other events go on as usual.
bool WendrixReelPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_inner && event->type() == QEvent::Resize)
        placeOverlays();
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        if (mouse->button() == Qt::LeftButton && widget &&
            (widget == m_avatar || widget == m_nameBlock || m_nameBlock->isAncestorOf(widget))) {
            openAuthorPosts();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Sizes what the column layout cannot: the caption's height, the feedback over the whole body and
// the music bar. It runs at the end of build() and on each resize of the page or its body.
void WendrixReelPage::placeOverlays()
{
    if (!m_tracker)
        return;
    m_tracker->setGeometry(rect());
    if (m_captionScroll && m_imageArea && m_caption) {
        // As tall as the caption, at most a fifth of the screen; longer captions scroll.
        const int most = int((window() ? window()->height() : height()) * kCaptionBoxFraction);
        // The height depends on the width, as the text wraps. In a window 1000 pixels high, a
        // caption that needs 60 gets 60, and one that needs 340 gets 200 and scrolls. The width is
        // kept at 1 or more for a body that has no size yet.
        const int needed = m_caption->heightForWidth(std::max(1, m_inner->width()));
        m_captionScroll->setFixedHeight(std::clamp(needed, 0, most));
    }
    m_feedback->setGeometry(m_inner->rect());
    // The order of the two raises sets the stacking: the feedback lies over the content, and the
    // music bar, raised after it, lies on top of both.
    m_feedback->raise();
    if (m_soundtrack) {
        const int barHeight = m_soundtrack->sizeHint().height();
        // The bar keeps 16 pixels free on each side, so a body 400 wide gives a bar 368 wide, and
        // it is measured up from the bottom edge.
        m_soundtrack->setGeometry(16, m_inner->height() - kSoundtrackBottom - barHeight, m_inner->width() - 32, barHeight);
        m_soundtrack->raise();
    }
}

void WendrixReelPage::resizeEvent(QResizeEvent *)
{
    // From the outside in: the body takes its size from the tracker, and the overlays take theirs
    // from the body, so changing the order would use sizes from before the resize.
    m_tracker->setGeometry(rect());
    m_inner->setGeometry(m_tracker->rect());
    placeOverlays();
}

// The theme is read at each paint, so a changed background colour shows at the next repaint. The
// header and action bar keep the colours they were given when built.
void WendrixReelPage::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), QColor::fromRgba(ReelTheme::of(this).backgroundColor()));
}

} // namespace nestova
