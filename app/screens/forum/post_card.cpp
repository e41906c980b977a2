/*
 * Shows a forum post as one timeline row with a header, caption, media and action row, and
 * supplies the row kind and list source that feed such rows to a list. A post becomes a
 * PostRowData, from which measure gets the row's height without a widget, while bind hands the
 * post and its stored PostCardState to setPost. The card rebuilds its widgets when the fields
 * picked by shapeOf change, and otherwise refreshes the action row. Likes, reshares and re-read
 * comment counts go into the shared state, whose changed signal redraws the card, and into the
 * post record. Measured and built heights must agree, so both come from the same constants and
 * from captionHeight.
 */
#include "app/screens/forum/post_card.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/config/campus_palette.h"
#include "app/screens/chat/group_link_text.h"
#include "app/screens/forum/post_comments_screen.h"
#include "app/screens/forum/reel_share_sheet.h"
#include "app/screens/user/user_reels_screen.h"
#include "app/services/communication/social_api.h"
#include "app/utils/account_verification.h"
#include "app/utils/failure_details.h"
#include "app/utils/iso_time.h"
#include "app/widgets/like_feedback.h"
#include "app/widgets/likes_sheet.h"
#include "app/widgets/network_image.h"
#include "app/widgets/post_sharing_settings.h"
#include "app/widgets/post_soundtrack.h"
#include "app/widgets/post_view_tracker.h"
#include "app/widgets/reel_share_icon.h"
#include "app/widgets/reshare_icon_widget.h"
#include "app/widgets/row_state_store.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/user_avatar.h"
#include "app/widgets/verified_account_name.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

Q_LOGGING_CATEGORY(lcPostCard, "nestova.ui.postcard")

const QColor kLikeRed(0xF4, 0x43, 0x36);
// Gaps between the action buttons in pixels. resizeEvent picks the wide one when the window, not
// the card, is at least kNarrowScreen wide: 360 gives 32, 359 gives 12.
constexpr int kActionGapWide = 32;
constexpr int kActionGapNarrow = 12;
constexpr int kNarrowScreen = 360;
constexpr double kCaptionLineHeight = 1.5;

// Only the value false forbids.
bool allowed(const QJsonObject &post, const QString &key)
{
    // A missing key, a null, the number 0 or the text "false" is not a JSON boolean, so all of
    // these still allow the action.
    const QJsonValue value = post.value(key);
    return !(value.isBool() && !value.toBool());
}

// Reads a count from loosely typed JSON. A missing value or a string gives 0, and fractions are
// cut towards zero, so 3.9 becomes 3.
int countOf(const QJsonValue &value)
{
    const double number = value.toDouble(0);
    return std::isfinite(number) ? int(std::trunc(number)) : 0;
}

// The fallback "User" covers a missing or non-string name. An empty string comes back as it is,
// and rebuildContent handles that case for the avatar.
QString shownName(const QJsonObject &post)
{
    const QJsonValue name = post.value(QStringLiteral("username"));
    return name.isString() ? name.toString() : QStringLiteral("User");
}

// Shared by the caption label and both height calculations. A font changed in just one of them
// would make the measured height differ from the drawn text.
QFont captionFont()
{
    QFont font(AppFonts::textFamily());
    font.setPixelSize(14);
    return font;
}

// The caption's lines at `width`, each 1.5 times the font's height.
int layoutCaption(const QString &text, int width, QTextLayout *layout)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setText(text);
    layout->setFont(captionFont());
    layout->setTextOption(option);
    // With a font height of 16 the line step is 24, so three lines take 72 pixels whatever the
    // natural height of the glyphs in them.
    const double lineHeight = QFontMetricsF(captionFont()).height() * kCaptionLineHeight;
    double y = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        // The caller subtracts padding from the width, which can leave zero or less before the
        // card has been sized, hence the floor of 1.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
        y += lineHeight;
    }
    layout->endLayout();
    // Rounded up, because a fraction lost here would cut into the last line.
    return int(std::ceil(y));
}

// The caption: its group-invite, channel and listing links can be clicked; a double tap runs
// `onDoubleTap` (the like).
class CaptionText : public GroupLinkText {
public:
    CaptionText(QString text, std::function<void()> onDoubleTap, QWidget *parent)
        : GroupLinkText(std::move(text), QString(), {}, parent), m_onDoubleTap(std::move(onDoubleTap))
    {
        setFont(captionFont());
        // The box may be taller than the label's own text, since captionHeight takes the larger of
        // two heights. Aligning to the top puts the spare room below the text.
        setAlignment(Qt::AlignLeading | Qt::AlignTop);
        setAccessibleName(caption());
        // QLabel sends an empty link when the pointer leaves one, so m_hoveredLink is non-empty
        // just while the pointer is over a link.
        connect(this, &QLabel::linkHovered, this, [this](const QString &link) { m_hoveredLink = link; });
    }

protected:
    // A tap beside the links is a tap on the card's body.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The base class goes first so that it can handle a click on a link. Ignoring the event
        // afterwards lets it climb through the parent widgets to PostCard::mouseReleaseEvent,
        // which schedules the opening of the post.
        GroupLinkText::mouseReleaseEvent(event);
        if (m_hoveredLink.isEmpty())
            event->ignore();
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        event->accept();
        if (m_onDoubleTap)
            m_onDoubleTap();
    }

private:
    std::function<void()> m_onDoubleTap;
    QString m_hoveredLink;
};

// The one place the caption view is made (its height is PostCard::captionHeight).
QWidget *makeCaptionView(const QString &caption, std::function<void()> onDoubleTap, QWidget *parent)
{
    auto *view = new CaptionText(caption, std::move(onDoubleTap), parent);
    view->setObjectName(QStringLiteral("postCaption"));
    return view;
}

// The caption's height as its label lays it out (links drawn bold), without a widget, so that
// measuring threads can ask for it.
int labelHeight(const QString &caption, int width)
{
    QTextDocument document;
    // QTextDocument has a margin of its own by default, which would be added to the height on
    // every side.
    document.setDocumentMargin(0);
    document.setDefaultFont(captionFont());
    const QList<GroupLinkText::Link> links = GroupLinkText::findLinks(caption);
    if (links.isEmpty()) {
        document.setPlainText(caption);
    } else {
        QString html;
        // End of the text copied so far. For "see ABC now" with a link at 4 of length 3, the loop
        // adds "see ", then "ABC" in bold, and moves this to 7; the tail " now" is added after the
        // loop.
        int at = 0;
        for (const GroupLinkText::Link &link : links) {
            // Each piece is escaped by itself, so that a "<" or "&" typed in a caption is measured
            // as a character and not read as markup.
            html += caption.mid(at, link.start - at).toHtmlEscaped();
            html += QStringLiteral("<b>") + caption.mid(link.start, link.length).toHtmlEscaped() + QStringLiteral("</b>");
            at = link.start + link.length;
        }
        html += caption.mid(at).toHtmlEscaped();
        // HTML treats a newline as a space, which would lose the caption's line breaks. This has
        // to follow the escaping, or the inserted tags would be escaped too.
        html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        document.setHtml(html);
    }
    // A negative text width means no wrapping to QTextDocument, so a card that is still too narrow
    // must not pass one on.
    document.setTextWidth(std::max(1, width));
    return int(std::ceil(document.size().height()));
}

// The single photo: fitted in the full width at 400 px, the broken-image symbol on failure;
// double clicks go to `onDoubleTap`.
class SinglePhoto : public NetworkImage {
public:
    SinglePhoto(std::function<void()> onDoubleTap, QWidget *parent) : NetworkImage(parent), m_onDoubleTap(std::move(onDoubleTap))
    {
        setFit(Fit::Contain);
        setFailureIcon(QStringLiteral("broken_image"));
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        // Accepting the event ends it here, so that it does not travel on to the parent widgets.
        event->accept();
        if (m_onDoubleTap)
            m_onDoubleTap();
    }

private:
    std::function<void()> m_onDoubleTap;
};

QToolButton *actionButton(QWidget *parent, const QString &name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // Lets one button carry both an icon and a number, as the comments button does.
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; font-weight: 600; }"));
    return button;
}

} // namespace

// Picks the fields that decide which widgets rebuildContent makes and what they show. The like and
// comment counts and the liked and reshared flags are left out on purpose: a change in those needs
// just refreshActions. A field newly used while building the content belongs in this list, or
// changes to it will not appear on a bound card.
QJsonObject PostCard::shapeOf(const PostRef &post)
{
    QJsonObject shape;
    if (!post)
        return shape;
    for (const char *key : {"id", "userId", "username", "photoUrl", "createdAt", "caption", "imageUrl", "imageUrls", "music",
                            "isOwn", "allowShare", "allowReshare", "isVerified", "accountVerificationStatus"})
        shape.insert(QLatin1String(key), post->value(QLatin1String(key)));
    return shape;
}

// Derives the flags that both measure and rebuildContent use to reserve media space. A null post
// gives an empty row with all flags off.
PostRowData PostRowData::of(const PostRef &post)
{
    PostRowData data;
    data.post = post;
    const QJsonObject map = post ? post->map() : QJsonObject();
    data.caption = map.value(QStringLiteral("caption")).toString();
    const bool hasImage = map.value(QStringLiteral("imageUrl")).isString() &&
                          !map.value(QStringLiteral("imageUrl")).toString().isEmpty();
    const QJsonValue urls = map.value(QStringLiteral("imageUrls"));
    // A list with a single entry does not count as several pictures; such a post shows a photo
    // only if imageUrl is filled too.
    const bool several = urls.isArray() && urls.toArray().size() > 1;
    const bool music = map.value(QStringLiteral("music")).isObject();
    data.hasMedia = hasImage || several || music;
    data.hasPhoto = several || hasImage;
    // True for a post with music and no picture. With a picture, the soundtrack bar lies over the
    // photo and takes no height of its own, so hasStrip and hasPhoto are never both true.
    data.hasStrip = data.hasMedia && !hasImage && !several;
    return data;
}

int PostCard::captionHeight(const QString &caption, int width)
{
    // Matches rebuildContent, which adds no caption box for an empty caption.
    if (caption.isEmpty())
        return 0;
    // Lines 1.5 times the font's height, and never less than the label itself needs.
    QTextLayout layout;
    const int spaced = layoutCaption(caption, width - 2 * kCaptionPadding, &layout);
    // The two layouts can differ, for example because links are bold and wrap sooner in the label.
    // Taking the larger keeps the text from being cut off.
    return std::max(spaced, labelHeight(caption, width - 2 * kCaptionPadding));
}

// Adds up the same parts that rebuildContent stacks, without creating a widget. Any change to the
// height of a part has to be made in both places and in PostCardKind::estimate.
int PostCard::measure(const PostRowData &data, int width)
{
    int height = kMargin + kHeaderHeight;
    height += captionHeight(data.caption, width);
    if (data.hasStrip)
        height += kStripHeight;
    if (data.hasPhoto)
        height += kMediaHeight;
    return height + kActionRowHeight + kBottomGap + kMargin;
}

// Makes a card without a post, as PostCardKind::create needs; the post arrives later through bind.
PostCard::PostCard(std::shared_ptr<SocialApi> api, std::function<void(const PostRef &)> open, QWidget *parent)
    : TimelineRow(parent), m_api(std::move(api)), m_open(std::move(open))
{
    build();
}

// For a card that stands outside a recycled list. The callback takes no post, so it is wrapped to
// fit m_open, and an empty callback is tolerated. No state is passed, so setPost creates one.
PostCard::PostCard(PostRef post, std::shared_ptr<SocialApi> api, OpenCallback open, QWidget *parent)
    : TimelineRow(parent), m_api(std::move(api)), m_open([open = std::move(open)](const PostRef &) {
          if (open)
              open();
      })
{
    build();
    setPost(std::move(post));
}

PostCard::~PostCard() = default;

void PostCard::build()
{
    setObjectName(QStringLiteral("postCard"));
    setAutoFillBackground(false);
    m_body = new QWidget;
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, kMargin, 0, kMargin);
    // Any spacing between the parts would make the card taller than measure reports.
    m_bodyLayout->setSpacing(0);
    m_tracker = new PostViewTracker(nullptr, m_api, m_body, true, this);
    m_feedback = new LikeFeedback(this);
    // The icons are drawn in theme colours when the content is built; a theme change redraws them.
    ThemeFollower::follow(this, [this](const MaterialTheme &) { colourActions(); });
}

void PostCard::bind(const QString &id, const QVariant &data, RowStateStore &store)
{
    const PostRowData row = data.value<PostRowData>();
    // A reference to the pointer inside the store, so filling it on the first bind also saves it
    // there. The like, its pending request and the counts therefore outlive the card when the row
    // is shown by another one.
    auto &state = store.get<std::shared_ptr<PostCardState>>(id);
    if (!state)
        state = std::make_shared<PostCardState>();
    setPost(row.post, state);
}

// Binds the card to a post and its state. The order matters: old connections are cut first, the
// comparison is made before the members are overwritten, and the state is read from the record
// before anything is drawn.
void PostCard::setPost(PostRef post, std::shared_ptr<PostCardState> state)
{
    // Without this, a recycled card would keep reacting to changes in the post it showed before.
    disconnect(m_recordConnection);
    disconnect(m_stateConnection);
    // Needs the same record and the same state object. A call without a state never counts as the
    // same post, because a new state is made for it below.
    const bool samePost = post && m_post && post == m_post && state == m_state;
    m_post = std::move(post);
    m_state = state ? std::move(state) : std::make_shared<PostCardState>();
    m_tracker->setPost(m_post, true);
    // The first read of a new state takes all values from the record. Later binds respect a like
    // that is still in flight.
    readRecord(!m_state->read);
    m_state->read = true;
    if (!m_post)
        return;
    m_recordConnection = connect(m_post.get(), &PostRecord::changed, this, [this] {
        readRecord(false);
        // Counts only change the action row; the rest (and a playing soundtrack) stays.
        if (shapeOf(m_post) != m_shape)
            rebuildContent();
        else
            refreshActions();
    });
    m_stateConnection = connect(m_state.get(), &PostCardState::changed, this, &PostCard::refreshActions);
    // A card bound to another post takes its burst counter without playing it.
    if (!samePost)
        m_feedback->resetState(m_state->feedbackCounter, m_state->feedbackState);
    if (!samePost)
        rebuildContent();
    else
        refreshActions();
}

// Copies the record's values into the state without emitting changed; the callers redraw
// afterwards.
void PostCard::readRecord(bool force)
{
    if (!m_post)
        return;
    const QJsonObject map = m_post->map();
    // While a like request is pending, the state holds the expected result and the record still
    // the old one. Reading it then would make the heart flicker back, so force is meant for a
    // state that has not been read yet.
    if (force || !m_state->busy) {
        m_state->liked = map.value(QStringLiteral("liked")).toBool(false);
        m_state->likes = countOf(map.value(QStringLiteral("likeCount")));
    }
    m_state->saved = map.value(QStringLiteral("reshared")).toBool(false);
    m_state->comments = countOf(map.value(QStringLiteral("commentCount")));
}

// Gives the day in local time as day/month/year without leading zeros, so 5 March 2024 reads
// 5/3/2024. An unreadable time gives an empty string, and the header then leaves out the date
// label.
QString PostCard::dateText() const
{
    if (!m_post)
        return {};
    const std::optional<QDateTime> created = readIsoTime(m_post->value(QStringLiteral("createdAt")).toString());
    if (!created)
        return {};
    const QDate date = created->toLocalTime().date();
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

// Throws away the content and builds it again from the record. Everything with a lasting value
// lives in m_state, so nothing else is carried over.
void PostCard::rebuildContent()
{
    while (QLayoutItem *item = m_bodyLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // Deletion waits for the event loop, since the change that led here may have started
            // in a handler of one of these widgets. They are hidden at once so that old and new
            // content do not show together.
            widget->deleteLater();
        }
        delete item;
    }
    // The old widgets are about to be deleted, and resizeEvent and eventFilter test these
    // pointers.
    m_header = m_caption = m_media = m_soundtrack = nullptr;
    // Remembered so that the next change of the record can be compared with what is on screen.
    m_shape = shapeOf(m_post);
    m_carousel = nullptr;
    m_sharing = nullptr;
    m_date = nullptr;
    if (!m_post)
        return;
    const QJsonObject map = m_post->map();
    const MaterialTheme theme = ThemeScope::of(this);
    const QColor primary = QColor::fromRgba(theme.scheme.primary);
    const QColor onSurface = QColor::fromRgba(theme.scheme.onSurface);
    const bool own = map.value(QStringLiteral("isOwn")).toBool(false);
    const QString name = shownName(map);

    // Header.
    m_header = new QWidget(m_body);
    m_header->setObjectName(QStringLiteral("postHeader"));
    m_header->setFixedHeight(kHeaderHeight);
    // The header is a plain widget, so its clicks are caught in eventFilter, which opens the
    // author's page.
    m_header->installEventFilter(this);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(0);
    QJsonObject author{{QStringLiteral("username"), name.isEmpty() ? QStringLiteral("U") : name}};
    if (map.value(QStringLiteral("photoUrl")).isString())
        author.insert(QStringLiteral("photoUrl"), map.value(QStringLiteral("photoUrl")));
    auto *avatar = new UserAvatar(author, primary, QColor(Qt::white), m_header);
    // Lets clicks on the avatar fall through to the header. The name and the date below are set up
    // the same way.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    header->addWidget(avatar);
    if (own) {
        m_sharing = new PostSharingSettings(m_api, m_post, [] {}, m_header);
        header->addWidget(m_sharing);
    }
    SafetyActions::Inputs safety;
    safety.api = m_api;
    safety.targetType = QStringLiteral("reel");
    safety.targetId = m_post->id();
    if (map.value(QStringLiteral("userId")).isString())
        safety.ownerUserId = map.value(QStringLiteral("userId")).toString();
    safety.ownContent = own;
    header->addWidget(new SafetyActions(safety, m_header));
    header->addSpacing(12);
    auto *names = new QVBoxLayout;
    names->setSpacing(0);
    QFont bold = font();
    bold.setWeight(QFont::Bold);
    auto *nameView = new VerifiedAccountName(name, accountIsVerified(QJsonValue(map)), bold);
    nameView->setAttribute(Qt::WA_TransparentForMouseEvents);
    names->addWidget(nameView);
    const QString date = dateText();
    if (!date.isEmpty()) {
        m_date = new QLabel(date, m_header);
        m_date->setObjectName(QStringLiteral("postDate"));
        QFont small = font();
        small.setPointSize(12);
        m_date->setFont(small);
        ThemeFollower::styleSheet(m_date, [](const MaterialTheme &theme) {
            return QStringLiteral("color: %1;").arg(ThemeStyle::css(CampusPalette::fromTheme(theme).muted()));
        });
        m_date->setAttribute(Qt::WA_TransparentForMouseEvents);
        names->addWidget(m_date);
    }
    header->addLayout(names, 1);
    m_bodyLayout->addWidget(m_header);

    // Caption.
    const QString caption = map.value(QStringLiteral("caption")).toString();
    if (!caption.isEmpty()) {
        auto *captionBox = new QWidget(m_body);
        auto *captionLayout = new QVBoxLayout(captionBox);
        captionLayout->setContentsMargins(kCaptionPadding, 0, kCaptionPadding, 0);
        m_caption = makeCaptionView(caption, [this] { doubleTap(); }, captionBox);
        captionLayout->addWidget(m_caption);
        // The width may still be 0 while the card is being created; resizeEvent sets the height
        // again for the real width.
        captionBox->setFixedHeight(captionHeight(caption, std::max(width(), 1)));
        captionBox->setProperty("captionBox", true);
        m_bodyLayout->addWidget(captionBox);
    }

    // Media.
    const PostRowData data = PostRowData::of(m_post);
    if (data.hasMedia) {
        m_media = new QWidget(m_body);
        m_media->setObjectName(QStringLiteral("postMedia"));
        m_media->setFixedHeight((data.hasStrip ? kStripHeight : 0) + (data.hasPhoto ? kMediaHeight : 0));
        const QJsonValue urls = map.value(QStringLiteral("imageUrls"));
        // Several pictures take precedence over imageUrl, so a post with both shows the carousel.
        if (urls.isArray() && urls.toArray().size() > 1) {
            QStringList list;
            for (const QJsonValue &url : urls.toArray())
                list << url.toString();
            m_carousel = new PostImageCarousel(list, kMediaHeight, [this] { doubleTap(); }, m_state->carousel, m_media);
            // m_media has no layout, so its children are placed by hand here and again in
            // resizeEvent.
            m_carousel->setGeometry(0, 0, width(), kMediaHeight);
            m_carousel->setOnTap([this] { open(); });
        } else if (data.hasPhoto) {
            auto *photo = new SinglePhoto([this] { doubleTap(); }, m_media);
            photo->setObjectName(QStringLiteral("postPhoto"));
            photo->setGeometry(0, 0, width(), kMediaHeight);
            photo->setUrl(map.value(QStringLiteral("imageUrl")).toString());
        }
        PostSoundtrack::Options options;
        options.active = true;
        options.anchor = this;
        options.fullScreen = true;
        // Without a soundtrack bar the pointer stays null, and resizeEvent skips the placing of
        // it.
        if (PostSoundtrack *bar = PostSoundtrack::forMap(map.value(QStringLiteral("music")), options, m_media))
            m_soundtrack = bar;
        m_bodyLayout->addWidget(m_media);
    }

    // Actions.
    auto *actions = new QWidget(m_body);
    actions->setFixedHeight(kActionRowHeight);
    auto *row = new QHBoxLayout(actions);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(0);
    m_likeButton = actionButton(actions, QStringLiteral("postLike"));
    m_likeButton->setIconSize(QSize(28, 28));
    connect(m_likeButton, &QToolButton::clicked, this, [this] { startDetached(like()); });
    row->addWidget(m_likeButton);
    m_likeCount = actionButton(actions, QStringLiteral("postLikeCount"));
    // On the user's own post the number opens the list of likes; on other posts it toggles the
    // like, just as the heart does.
    connect(m_likeCount, &QToolButton::clicked, this, [this] {
        if (m_post && m_post->value(QStringLiteral("isOwn")).toBool(false))
            startDetached(openLikes());
        else
            startDetached(like());
    });
    row->addSpacing(6);
    row->addWidget(m_likeCount);
    // The gaps are widgets and not layout spacing, so that resizeEvent can change their width
    // later.
    m_firstGap = new QWidget(actions);
    row->addWidget(m_firstGap);
    m_commentsButton = actionButton(actions, QStringLiteral("postComments"));
    m_commentsButton->setIconSize(QSize(26, 26));
    m_commentsButton->setToolTip(kCommentsTooltip);
    m_commentsButton->setAccessibleName(kCommentsTooltip);
    connect(m_commentsButton, &QToolButton::clicked, this, [this] { startDetached(openComments()); });
    row->addWidget(m_commentsButton);
    m_secondGap = new QWidget(actions);
    row->addWidget(m_secondGap);
    // Cleared first because the old button is being deleted and a post may forbid sharing.
    // colourActions checks it before use.
    m_shareButton = nullptr;
    if (allowed(map, QStringLiteral("allowShare"))) {
        m_shareButton = actionButton(actions, QStringLiteral("postShare"));
        m_shareButton->setFixedSize(40, 40);
        m_shareButton->setToolTip(kShareTooltip);
        m_shareButton->setAccessibleName(kShareTooltip);
        m_shareButton->setIconSize(QSize(ReelShareIcon::kDefaultSize, ReelShareIcon::kDefaultSize));
        connect(m_shareButton, &QToolButton::clicked, this, [this] {
            if (!m_post)
                return;
            startDetached(ReelShareSheet::open(this, m_api, m_post->id()));
        });
        row->addWidget(m_shareButton);
    }
    row->addStretch(1);
    m_reshare = nullptr;
    if (allowed(map, QStringLiteral("allowReshare"))) {
        // The callback holds the state weakly, so it does not prolong the state's life, but holds
        // the post strongly. The record is thus updated even if the state has gone by the time the
        // reshare is reported.
        std::weak_ptr<PostCardState> weakState = m_state;
        PostRef post = m_post;
        m_reshare = new ReshareIconWidget(
            m_post->id(), true, m_api, m_state->saved,
            [weakState, post](bool reshared) {
                if (auto state = weakState.lock()) {
                    state->saved = reshared;
                    Q_EMIT state->changed();
                }
                post->set(QStringLiteral("reshared"), reshared);
            },
            primary, onSurface, 28, actions);
        m_reshare->setObjectName(QStringLiteral("postReshare"));
        row->addWidget(m_reshare);
    }
    m_bodyLayout->addWidget(actions);
    m_bodyLayout->addSpacing(kBottomGap);
    colourActions();
    // New children need their places although the card's size has not changed. The handler never
    // reads its event, so a null one is fine.
    resizeEvent(nullptr);
}

// Can be called by the theme follower before a post has been set, when there are no buttons yet.
void PostCard::colourActions()
{
    if (!m_likeButton || !m_post)
        return;
    const MaterialTheme theme = ThemeScope::of(this);
    const QColor primary = QColor::fromRgba(theme.scheme.primary);
    const QColor onSurface = QColor::fromRgba(theme.scheme.onSurface);
    m_commentsButton->setIcon(AppFonts::icon(QStringLiteral("chat_bubble_outline"), onSurface, 26));
    if (m_shareButton)
        m_shareButton->setIcon(ReelShareIcon::icon(primary, devicePixelRatioF()));
    if (m_reshare) {
        QColor inactive = onSurface;
        inactive.setAlphaF(0.6);
        m_reshare->setColours(primary, inactive);
    }
    refreshActions(); // the like icon and its count
}

// Redraws what depends on the state: heart, counts, reshare mark and like feedback. It leaves the
// widgets themselves in place, so a playing soundtrack is not interrupted.
void PostCard::refreshActions()
{
    if (!m_likeButton || !m_post)
        return;
    const MaterialTheme theme = ThemeScope::of(this);
    const QColor colour = m_state->liked ? kLikeRed : QColor::fromRgba(theme.scheme.onSurface);
    m_likeButton->setIcon(AppFonts::icon(m_state->liked ? QStringLiteral("favorite") : QStringLiteral("favorite_border"), colour, 28));
    const QString tooltip = m_state->liked ? kUnlikeTooltip : kLikeTooltip;
    m_likeButton->setToolTip(tooltip);
    m_likeButton->setAccessibleName(tooltip);
    m_likeCount->setText(m_state->likes > 0 ? QString::number(m_state->likes) : QString());
    // A count of 0 is hidden instead of shown as a number.
    m_likeCount->setVisible(m_state->likes > 0);
    m_likeCount->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; font-weight: 600; color: %1; }")
                                   .arg(colour.name()));
    m_likeCount->setToolTip(tooltip);
    // The leading space separates the number from the icon.
    m_commentsButton->setText(m_state->comments > 0 ? QStringLiteral(" ") + QString::number(m_state->comments) : QString());
    if (m_reshare)
        m_reshare->setInputs(m_post->id(), true, m_state->saved);
    m_feedback->setState(m_state->feedbackCounter, m_state->feedbackState);
}

// Toggles the like at once and sends it afterwards, undoing the change if the request fails. The
// card may be destroyed or bound to another post during the wait, so everything needed later is
// copied into locals first.
QCoro::Task<> PostCard::like()
{
    std::shared_ptr<PostCardState> state = m_state;
    PostRef post = m_post;
    // Lets one request per post run at a time; a further tap during the wait is dropped, even from
    // another card sharing this state.
    if (!state || !post || state->busy)
        co_return;
    QPointer<PostCard> self(this);
    std::shared_ptr<SocialApi> api = m_api;
    const bool wasLiked = state->liked;
    const int hadLikes = state->likes;
    state->busy = true;
    state->liked = !wasLiked;
    state->feedbackState = state->liked;
    ++state->feedbackCounter;
    // From 12 likes a new like gives 13. Taking back a like while the count reads 0 would give -1
    // and is held at 0.
    state->likes = std::max(0, hadLikes + (state->liked ? 1 : -1));
    // Copies of the values being sent, so that the record later receives exactly what the server
    // confirmed, whatever happens to the state meanwhile.
    const bool liked = state->liked;
    const int likes = state->likes;
    Q_EMIT state->changed();
    try {
        co_await api->likePost(post->id(), liked);
        // Confirmed: the record changes even when the card has gone meanwhile.
        post->merge({{QStringLiteral("liked"), liked}, {QStringLiteral("likeCount"), likes}});
    } catch (const std::exception &failure) {
        qCDebug(lcPostCard) << "like failed:" << failure.what();
        // Puts back both values together. The feedback counter is not lowered, as it just marks
        // that a tap took place.
        state->liked = wasLiked;
        state->likes = hadLikes;
        // The message belongs to the post that failed, so it is dropped if the card has gone or
        // now shows another one.
        if (self && self->m_post == post) {
            SnackBar bar;
            bar.text = chatFailureDetails(failure);
            showSnackBar(self, bar);
        }
    }
    // Cleared after the merge, so that the record's own change signal does not make readRecord
    // overwrite the like state in between.
    state->busy = false;
    Q_EMIT state->changed();
}

void PostCard::doubleTap()
{
    if (m_openTimer)
        m_openTimer->stop();
    // This is the same toggle as the heart button, so a double tap on a liked post takes the like
    // back.
    startDetached(like());
}

void PostCard::open()
{
    if (m_open && m_post)
        m_open(m_post);
}

// Shows the comments, then reads the post again to bring the count up to date. After the first
// wait it uses just its local copies, because the card may no longer exist.
QCoro::Task<> PostCard::openComments()
{
    PostRef post = m_post;
    std::shared_ptr<PostCardState> state = m_state;
    Navigator *navigator = Navigator::of(this);
    if (!post || !navigator)
        co_return;
    std::shared_ptr<SocialApi> api = m_api;
    co_await navigator->push(new PostCommentsScreen(api, post->id(), QStringLiteral("posts")));
    std::optional<QJsonObject> fresh;
    try {
        fresh = co_await api->post(post->id());
    } catch (const std::exception &failure) {
        qCDebug(lcPostCard) << "post not read again after its comments:" << failure.what();
        // The old count stays on a failed read; the user is not told, since nothing they asked for
        // has failed.
        co_return;
    }
    if (!fresh)
        co_return;
    const int comments = countOf(fresh->value(QStringLiteral("commentCount")));
    state->comments = comments;
    Q_EMIT state->changed();
    post->set(QStringLiteral("commentCount"), comments);
}

QCoro::Task<> PostCard::openLikes()
{
    if (!m_post)
        co_return;
    co_await showSocialLikes(this, m_api, QStringLiteral("posts"), m_post->id());
}

void PostCard::openAuthor()
{
    if (!m_post)
        return;
    const QJsonValue userId = m_post->value(QStringLiteral("userId"));
    // Without a usable author id there is no page to open, so the header behaves like the rest of
    // the card and opens the post.
    if (!userId.isString()) {
        open();
        return;
    }
    // The lambda captures nothing and takes its values as parameters, because a coroutine copies
    // parameters into its frame. Captures would live in the temporary lambda and be gone when the
    // coroutine resumes.
    if (Navigator *navigator = Navigator::of(this))
        startDetached([](Navigator *nav, QWidget *page) -> QCoro::Task<> { co_await nav->push(page); }(
            navigator, new UserReelsScreen(m_api, userId.toString(), shownName(m_post->map()))));
}

void PostCard::resizeEvent(QResizeEvent *)
{
    // The tracker and the feedback layer are not in a layout, so they are stretched over the card
    // here. The feedback is raised to draw above content that was built later.
    m_tracker->setGeometry(rect());
    m_feedback->setGeometry(rect());
    m_feedback->raise();
    const int gap = window() && window()->width() >= kNarrowScreen ? kActionGapWide : kActionGapNarrow;
    if (m_firstGap)
        m_firstGap->setFixedWidth(gap);
    if (m_secondGap)
        m_secondGap->setFixedWidth(gap);
    if (m_media) {
        // Looks at direct children alone, so the inner parts of a carousel or photo keep the
        // places their own parent gave them.
        for (QWidget *child : m_media->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (child == m_soundtrack)
                continue;
            child->setGeometry(0, 0, width(), m_media->height());
        }
        if (m_soundtrack) {
            const int barHeight = m_soundtrack->sizeHint().height();
            // Keeps 12 pixels free at the left, right and bottom. In a media area 300 high, a bar
            // of 50 starts at 238; on a card 400 wide it is 376 wide.
            m_soundtrack->setGeometry(12, m_media->height() - 12 - barHeight, width() - 24, barHeight);
            m_soundtrack->raise();
        }
    }
    // A new width changes where the caption wraps, so its box needs a new height from the same
    // function that measure uses.
    if (m_caption && m_caption->parentWidget())
        m_caption->parentWidget()->setFixedHeight(captionHeight(m_post->value(QStringLiteral("caption")).toString(), width()));
}

void PostCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const MaterialTheme theme = ThemeScope::of(this);
    painter.fillRect(rect(), QColor::fromRgba(theme.scheme.surface));
    // The dividing line is drawn inside the card's last pixel row and so adds nothing to the
    // measured height.
    painter.fillRect(QRect(0, height() - 1, width(), 1), QColor::fromRgba(CampusPalette::of(this).border()));
}

void PostCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A tap on the body waits for the double-click interval: a double tap on the photo or the
    // caption likes instead of opening.
    if (!m_openTimer) {
        // Created on the first tap and then kept, which is why the signal is connected just once.
        // Starting it again restarts the wait, so taps in quick succession do not queue several
        // openings.
        m_openTimer = Clock::current().createTimer();
        m_openTimer->setSingleShot(true);
        connect(m_openTimer.get(), &ClockTimer::timeout, this, &PostCard::open);
    }
    m_openTimer->start(std::chrono::milliseconds(QApplication::doubleClickInterval()));
}

// Consumes left-over presses and releases on the header. If a release went on to the card, it
// would start the timer and open the post as well as the author's page.
bool PostCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            openAuthor();
        return true;
    }
    if (watched == m_header && event->type() == QEvent::MouseButtonPress) {
        return true;
    }
    return TimelineRow::eventFilter(watched, event);
}

bool PostCardKind::handles(const QVariant &data) const
{
    // canConvert alone would also accept other types that can be turned into a PostRowData, so the
    // exact type is compared as well.
    return data.canConvert<PostRowData>() && data.metaType() == QMetaType::fromType<PostRowData>();
}

int PostCardKind::measure(const QVariant &data, int width) const
{
    return PostCard::measure(data.value<PostRowData>(), width);
}

// Same sum as PostCard::measure, but with a flat 32 pixels for any non-empty caption. This avoids
// laying out text, so the width does not matter.
int PostCardKind::estimate(const QVariant &data, int width) const
{
    Q_UNUSED(width);
    const PostRowData row = data.value<PostRowData>();
    const int captionGuess = row.caption.isEmpty() ? 0 : 32;
    return PostCard::kMargin * 2 + PostCard::kHeaderHeight + captionGuess + (row.hasStrip ? PostCard::kStripHeight : 0) +
           (row.hasPhoto ? PostCard::kMediaHeight : 0) + PostCard::kActionRowHeight + PostCard::kBottomGap;
}

QString PostCardKind::accessibleName(const QVariant &data) const
{
    const PostRowData row = data.value<PostRowData>();
    return row.post ? shownName(row.post->map()) : QString();
}

TimelineRow *PostCardKind::create(QWidget *parent) const
{
    return new PostCard(m_api, m_open, parent);
}

// Replaces the whole list. The id-to-row map is rebuilt before reset is emitted, so that listeners
// find both in step.
void PostListSource::setPosts(QList<PostRef> posts)
{
    m_posts = std::move(posts);
    m_rows.clear();
    for (int i = 0; i < m_posts.size(); ++i)
        m_rows.insert(m_posts[i]->id(), i);
    Q_EMIT reset();
}

void PostListSource::append(const QList<PostRef> &posts)
{
    int added = 0;
    for (const PostRef &post : posts) {
        // Skips null posts and ids already listed, which covers pages that overlap and repeats
        // within one batch, since the map is updated as the loop runs.
        if (!post || m_rows.contains(post->id()))
            continue;
        // The size before the append is the new post's row: with 20 posts listed, the next one
        // gets row 20.
        m_rows.insert(post->id(), int(m_posts.size()));
        m_posts.append(post);
        ++added;
    }
    // Sent once for the whole batch, and not at all if everything was a duplicate.
    if (added > 0)
        Q_EMIT newerInserted(added);
}

QVariant PostListSource::rowData(int row) const
{
    // A row outside the list yields a null post, which PostRowData::of turns into an empty row.
    return QVariant::fromValue(PostRowData::of(m_posts.value(row)));
}

} // namespace nestova
