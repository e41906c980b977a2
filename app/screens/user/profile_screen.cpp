/*
 * Runs the signed-in account's own profile tab: a header built from the account record, a grid of
 * post tiles, and a footer for loading, failure and empty states. load() fills the record and
 * rebuilds the header, while loadPosts() fills one of two lists, own or reshared, and redraws the
 * grid and the footer if needed. Replies can arrive late or out of order, so load() checks a
 * ticket and loadPosts() a request number before storing anything. Coroutines that use the screen
 * after a wait hold a QPointer to it and stop when it is gone. Returning from the viewer, from
 * settings or from a published post loads again what may have changed there.
 */
#include "app/screens/user/profile_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/expansion/expansion_entry.h"
#include "app/screens/user/account_dashboard_screen.h"
#include "app/screens/forum/create_post_screen.h"
#include "app/screens/forum/full_screen_reels_view.h"
#include "app/screens/forum/post_card.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/spotlights/spotlights_strip.h"
#include "app/screens/user/profile_photo_screen.h"
#include "app/screens/user/profile_social_summary.h"
#include "app/screens/user/user_reel_tiles.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/http_client.h"
#include "app/services/communication/social_api.h"
#include "app/utils/account_verification.h"
#include "app/utils/failure_details.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/card_grid_view.h"
#include "app/widgets/choice_dialog.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/segmented_control.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/verification_badge.h"
#include "app/widgets/verified_account_name.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

Q_LOGGING_CATEGORY(lcProfile, "nestova.ui.profile")

constexpr int kPhotoDiameter = 70;

QString recordText(const QJsonObject &record, const QString &key)
{
    const QJsonValue value = record.value(key);
    return value.isString() ? value.toString() : QString();
}

// The id may be text or a number; toInteger() keeps a number in whole digits, so 1234567 becomes
// "1234567". An empty result means the account is not known, and callers then leave out what
// depends on it.
QString profileRecordId(const QJsonObject &record)
{
    const QJsonValue id = record.value(QStringLiteral("id"));
    return id.isString() ? id.toString() : id.isDouble() ? QString::number(id.toInteger()) : QString();
}

// These keys tie the control to the segment numbers: they name the segments, set the selection and
// are compared again when the selection changes. A number that is neither Reels nor Reshares gives
// "posts".
QString profileSegmentKey(int segment)
{
    return segment == ProfileScreen::Reshares ? QStringLiteral("reshares")
           : segment == ProfileScreen::Reels  ? QStringLiteral("reels")
                                              : QStringLiteral("posts");
}

// The arguments live in the coroutine's frame: popping the settings route destroys the callback
// that started this.
QCoro::Task<> popThenSignOut(QPointer<Navigator> navigator, ProfileScreen::Callback signOut)
{
    // Without a navigator the pop is skipped, and the sign-out below still runs.
    if (navigator)
        navigator->popToFirst();
    if (signOut)
        co_await signOut();
}

// The photo circle of the header: 84 px with a light ring, the photo cropped to a 70 px circle,
// or the name's first letter ("?" without a name). It opens the photo only when there is one.
class ProfileAvatarCircle : public QWidget {
public:
    // The initial comes from the trimmed name, so "  sam" gives "S", and a name of spaces only
    // gives "?".
    ProfileAvatarCircle(const QString &photoUrl, const QString &name, QWidget *parent) : QWidget(parent), m_photoUrl(photoUrl)
    {
        setObjectName(QStringLiteral("profileAvatar"));
        setAccessibleName(QStringLiteral("View profile photo"));
        setFixedSize(ProfileScreen::kAvatarDiameter, ProfileScreen::kAvatarDiameter);
        const QString trimmed = name.trimmed();
        m_initial = trimmed.isEmpty() ? QStringLiteral("?") : trimmed.left(1).toUpper();
        if (!m_photoUrl.isEmpty()) {
            m_photo = new CachedProfilePhoto(m_photoUrl, CachedProfilePhoto::Fit::Cover, nullptr, nullptr, this);
            m_photo->setCircular(true);
            // With the 84 px circle and the 70 px photo the inset is 7 px on each side, which
            // leaves the ring visible around the photo.
            const int inset = (ProfileScreen::kAvatarDiameter - kPhotoDiameter) / 2;
            m_photo->setGeometry(inset, inset, kPhotoDiameter, kPhotoDiameter);
            // Clicks pass through the photo to this widget, whose release handler opens the page.
            m_photo->setAttribute(Qt::WA_TransparentForMouseEvents);
            // The photo grows from this circle into the photo page and shrinks back into it.
            m_photo->setProperty("transitionTag", ProfilePhotoScreen::kTransitionTag);
            m_photo->setProperty("transitionRadius", kPhotoDiameter / 2);
            // The hand cursor and the tab focus come only with a photo, because open() does
            // nothing without one.
            setCursor(Qt::PointingHandCursor);
            setFocusPolicy(Qt::TabFocus);
        }
    }

    // Empty when there is a photo URL, so the result tells what the circle draws and not what the
    // name would give.
    QString initial() const { return m_photoUrl.isEmpty() ? m_initial : QString(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const MaterialTheme &theme = ThemeScope::of(this);
        painter.setPen(QPen(QColor::fromRgba(theme.scheme.outlineVariant), 2));
        painter.setBrush(QColor::fromRgba(theme.scheme.surfaceContainerHigh));
        // The 2 px line is centred on the ellipse's edge, so an inset of 1 px keeps it whole
        // inside the widget.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        if (m_photoUrl.isEmpty()) {
            QFont font = painter.font();
            font.setPixelSize(30);
            font.setBold(true);
            painter.setFont(font);
            painter.setPen(QColor::fromRgba(theme.scheme.onSurface));
            painter.drawText(rect(), Qt::AlignCenter, m_initial);
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Releasing outside the widget cancels the click, as on a button.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            open();
    }
    // Enter, Return and Space do what a click does. Other keys go to the base class, so they can
    // still reach the parent.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
            open();
        else
            QWidget::keyPressEvent(event);
    }

private:
    // The picture already shown here goes along as the preview, so the page has something to show
    // before its own decoding ends; a null image means no preview. The page is created only once a
    // navigator is found, and it travels as a coroutine parameter because the temporary lambda
    // does not outlive the first suspension.
    void open()
    {
        if (m_photoUrl.isEmpty())
            return;
        if (Navigator *navigator = Navigator::of(this))
            startDetached([](Navigator *nav, QWidget *page) -> QCoro::Task<> { co_await nav->push(page, QStringLiteral("ProfilePhotoScreen")); }(
                navigator, new ProfilePhotoScreen(m_photoUrl, m_photo ? m_photo->image() : QImage())));
    }

    QString m_photoUrl;
    QString m_initial;
    CachedProfilePhoto *m_photo = nullptr;
};

// "Your dashboard": an outlined button with a chart before its text and a chevron after it.
class DashboardButton : public QPushButton {
public:
    explicit DashboardButton(QWidget *parent) : QPushButton(QStringLiteral("Your dashboard"), parent), m_chevron(new QLabel(this))
    {
        setObjectName(QStringLiteral("profileDashboard"));
        setProperty("variant", "outlined");
        setCursor(Qt::PointingHandCursor);
        // The label lies on top of the button, so it has to let clicks through.
        m_chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
        ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
            const QColor colour = QColor::fromRgba(theme.scheme.primary);
            setIcon(AppFonts::icon(QStringLiteral("insert_chart"), colour, 18));
            m_chevron->setPixmap(AppFonts::icon(QStringLiteral("chevron_right"), colour, 18).pixmap(18, 18));
        });
    }

    // The extra 24 px make room for the chevron, which the button's own size hint knows nothing
    // of.
    QSize sizeHint() const override { return QPushButton::sizeHint() + QSize(24, 0); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QPushButton::resizeEvent(event);
        // The chevron sits outside any layout and is placed by hand: in a button 200 px wide it
        // covers 170 to 188, 12 px from the right edge, centred in height.
        m_chevron->setGeometry(width() - 30, (height() - 18) / 2, 18, 18);
    }

private:
    QLabel *m_chevron;
};

// The single post's page body: the card centred, at most 620 px wide, as tall as it measures.
class SinglePostHolder : public QWidget {
public:
    explicit SinglePostHolder(PostRef post) : m_post(std::move(post)) {}

    // The card is placed at once, since a holder that already has its size may get no further
    // resize event.
    void setCard(PostCard *card)
    {
        m_card = card;
        card->setParent(this);
        place();
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    void place()
    {
        // A resize can come before setCard() or after the card has been deleted; the QPointer is
        // null in both cases.
        if (!m_card)
            return;
        // Keeps 16 px free on each side up to the maximum. A holder 700 px wide offers 668, which
        // is cut to 620 and placed at x = 40; one narrower than 32 px gives a width of 0 and not a
        // negative one.
        const int width = std::min(ProfileScreen::kPostMaxWidth, std::max(0, this->width() - 32));
        const int height = PostCard::measure(PostRowData::of(m_post), width);
        m_card->setGeometry((this->width() - width) / 2, 16, width, height);
        // The height depends on the width, so the minimum is set again on each placement, with 16
        // px above and below the card. It is what makes the surrounding scroll area scroll for a
        // tall post.
        setMinimumHeight(height + 32);
    }

    PostRef m_post;
    QPointer<PostCard> m_card;
};

// The button is returned without a parent; the caller passes it on to the app bar or to the badge
// around it.
QToolButton *profileBarButton(const QString &name, const QString &icon, const QString &tooltip)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    // The app bar draws the icon in its own colours, again on every theme change.
    button->setProperty("materialIcon", icon);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// m_social is built from m_api, so m_api has to be declared before it in the class: members are
// initialised in the order of declaration, whatever the order here. The footer's widgets must all
// exist before renderFooter() runs, and both loads start last because they draw into the finished
// page.
ProfileScreen::ProfileScreen(QString displayName, QString userEmail, Callback onSignOut, QWidget *parent)
    : AppScaffold(nullptr, parent), m_displayName(std::move(displayName)), m_userEmail(std::move(userEmail)),
      m_onSignOut(std::move(onSignOut)), m_api(std::make_shared<AccommodationApi>(std::make_shared<HttpClient>())),
      m_social(std::make_shared<SocialApi>(m_api))
{
    setObjectName(QStringLiteral("profileScreen"));
    auto *bar = new AppBar(QString());
    bar->setAutomaticallyImplyLeading(false); // a tab of its own: nothing to go back to
    setAppBar(bar);
    m_newPost = profileBarButton(QStringLiteral("profileNewPost"), QStringLiteral("add_box"), QStringLiteral("Create post"));
    connect(m_newPost, &QToolButton::clicked, this, &ProfileScreen::openComposer);
    bar->addActionWidget(m_newPost);
    // Explore shows itself only when the account's capabilities allow it.
    m_explore = new ExpansionEntry(m_api);
    bar->addActionWidget(m_explore);
    auto *settingsButton = profileBarButton(QStringLiteral("profileSettings"), QStringLiteral("settings"), QStringLiteral("Settings"));
    connect(settingsButton, &QToolButton::clicked, this, &ProfileScreen::openSettings);
    m_settings = new VerificationBadge(settingsButton);
    bar->addActionWidget(m_settings);
    renderTitle();

    // Callbacks held by the tile kind and the refresh indicator get this guarded pointer, so one
    // that runs after the screen has gone does nothing.
    QPointer<ProfileScreen> self(this);
    m_tiles = std::make_shared<UserReelTileKind>([self](const QString &id) {
        if (!self)
            return;
        // A tile carries only its id, so its position is looked up in the list shown at the time
        // of the tap. The list may have been reloaded since the tile was drawn; an id no longer in
        // it opens nothing.
        const QList<PostRef> &posts = self->shownList().posts;
        for (int i = 0; i < posts.size(); ++i)
            if (posts[i]->id() == id) {
                startDetached(self->openThumbnail(i));
                return;
            }
    });
    m_grid = new CardGridView(m_tiles);
    m_grid->setObjectName(QStringLiteral("profileGrid"));
    UserReelTileKind::configure(m_grid);
    // The grid's resize events are watched in eventFilter(), which works out the margins of the
    // centred column.
    m_grid->installEventFilter(this);

    m_header = new QWidget;
    m_header->setObjectName(QStringLiteral("profileHeader"));
    m_headerLayout = new QVBoxLayout(m_header);
    m_headerLayout->setContentsMargins(16, 16, 16, 8);
    m_headerLayout->setSpacing(8);
    m_segments = new SegmentedControl;
    m_segments->setObjectName(QStringLiteral("profileSegments"));
    // The control draws the icons itself (a check on the chosen one).
    m_segments->setSegments({{profileSegmentKey(Posts), QStringLiteral("Posts"), QStringLiteral("grid_on")},
                             {profileSegmentKey(Reels), QStringLiteral("Reels"), QStringLiteral("video_library")},
                             {profileSegmentKey(Reshares), QStringLiteral("Reshares"), QStringLiteral("repeat")}});
    // The first choice is made before the signal is connected, so selectSegment() cannot run while
    // the footer's widgets are still missing.
    m_segments->setSelected(profileSegmentKey(Posts));
    connect(m_segments, &SegmentedControl::selectionChanged, this, [this](const QString &key) {
        selectSegment(key == profileSegmentKey(Reshares) ? Reshares : key == profileSegmentKey(Reels) ? Reels : Posts);
    });
    m_grid->setHeader(m_header);

    m_footer = new QWidget;
    m_footer->setObjectName(QStringLiteral("profileFooter"));
    auto *footer = new QVBoxLayout(m_footer);
    footer->setContentsMargins(16, 8, 16, 24);
    footer->setSpacing(8);
    m_postsPlaceholder = new ScreenBase(m_footer);
    m_postsPlaceholder->setObjectName(QStringLiteral("profilePostsLoading"));
    m_postsPlaceholder->setSkeleton(SkeletonLayout::posts, 2);
    footer->addWidget(m_postsPlaceholder);
    m_loadMore = new QPushButton(kLoadMoreText, m_footer);
    m_loadMore->setObjectName(QStringLiteral("profileLoadMore"));
    m_loadMore->setProperty("variant", "outlined");
    // The segment is read at the time of the click, so the next page belongs to the list then on
    // show.
    connect(m_loadMore, &QPushButton::clicked, this, [this] { startDetached(loadPosts(true, m_segment == Reshares)); });
    footer->addWidget(m_loadMore, 0, Qt::AlignHCenter);
    // A failed page shows under the posts and "Load more" it keeps.
    m_postsFailure = new FailureView(FailureView::Form::page, QString(), m_footer);
    m_postsFailure->setObjectName(QStringLiteral("profilePostsFailure"));
    m_postsFailure->setIconShown(false);
    m_postsFailure->layout()->setContentsMargins(0, 0, 0, 0);
    m_postsFailure->messageLabel()->setObjectName(QStringLiteral("profilePostsError"));
    m_postsFailure->setRetryText(kRetryPostsText);
    m_postsFailure->retryButton()->setObjectName(QStringLiteral("profileRetryPosts"));
    // Retry asks for the first page, also when it was a later page that failed; a good reply then
    // replaces the list.
    connect(m_postsFailure, &FailureView::retryRequested, this, [this] { startDetached(loadPosts(false, m_segment == Reshares)); });
    footer->addWidget(m_postsFailure);
    // The icon, title and text of this block are filled by renderFooter() for the chosen segment.
    m_empty = new QWidget(m_footer);
    m_empty->setObjectName(QStringLiteral("profileEmpty"));
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 24, 0, 0);
    empty->setSpacing(8);
    m_emptyIcon = new QLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    m_emptyTitle = new QLabel(m_empty);
    m_emptyTitle->setObjectName(QStringLiteral("profileEmptyTitle"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    QFont bold = m_emptyTitle->font();
    bold.setBold(true);
    bold.setPixelSize(18);
    m_emptyTitle->setFont(bold);
    empty->addWidget(m_emptyTitle);
    m_emptyText = new QLabel(m_empty);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    m_emptyText->setProperty("textStyle", "muted");
    empty->addWidget(m_emptyText);
    m_createFirst = new QPushButton(kCreateFirstText, m_empty);
    m_createFirst->setObjectName(QStringLiteral("profileCreateFirst"));
    ThemeFollower::follow(m_createFirst, [this](const MaterialTheme &theme) {
        m_createFirst->setIcon(AppFonts::icon(QStringLiteral("photo"), QColor::fromRgba(theme.scheme.onPrimary), 18));
    });
    connect(m_createFirst, &QPushButton::clicked, this, &ProfileScreen::openComposer);
    empty->addWidget(m_createFirst, 0, Qt::AlignHCenter);
    footer->addWidget(m_empty);
    m_grid->setFooter(m_footer);

    // The coroutine ends only when refresh() has, so the indicator can tell when the work is done.
    m_refresh = new SkeletonRefreshIndicator(m_grid, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->refresh();
    });
    setBody(m_refresh);

    // Drawn once before either reply is in, so the tab opens with the name passed to the
    // constructor and the default title.
    rebuildHeader();
    renderFooter();
    // The profile and the first page of own posts, side by side.
    startDetached(load());
    startDetached(loadPosts());
}

// Coroutines and pushed pages share m_api, directly or through m_social, so the object can outlive
// this screen. It is closed here and not left to its last holder.
ProfileScreen::~ProfileScreen()
{
    m_api->close();
}

// Reads "Profile" until a record with a non-empty username has been loaded.
QString ProfileScreen::titleText() const
{
    const QString username = m_profile ? recordText(*m_profile, QStringLiteral("username")) : QString();
    return username.isEmpty() ? QStringLiteral("Profile") : QStringLiteral("@") + username;
}

void ProfileScreen::renderTitle()
{
    appBar()->setTitle(titleText());
}

// Only the boolean true counts: a post whose isOwn is missing, or is the number 1, is dropped.
QList<PostRef> ProfileScreen::ownOnly(const QList<PostRef> &posts)
{
    QList<PostRef> kept;
    for (const PostRef &post : posts) {
        const QJsonValue own = post->value(QStringLiteral("isOwn"));
        if (own.isBool() && own.toBool())
            kept.append(post);
    }
    return kept;
}

QPushButton *ProfileScreen::retryPostsButton() const
{
    return m_postsFailure->retryButton();
}

QLabel *ProfileScreen::postsErrorLabel() const
{
    return m_postsFailure->messageLabel();
}

// Null unless the header now shows a failure. The label belongs to the header view and goes with
// the next rebuildHeader(), so it should not be kept.
QLabel *ProfileScreen::profileErrorLabel() const
{
    return m_profileFailure ? m_profileFailure->messageLabel() : nullptr;
}

// Only the call with the latest ticket may write. A failure leaves the earlier record in place, so
// the header keeps showing it with the error below; a success clears the error.
QCoro::Task<> ProfileScreen::load()
{
    QPointer<ProfileScreen> self(this);
    // This copy keeps the service object alive during the request, even if the screen is destroyed
    // meanwhile.
    std::shared_ptr<AccommodationApi> api = m_api;
    const quint64 ticket = m_profileLoads.next();
    try {
        QJsonObject user = co_await api->currentUser();
        if (!self || !m_profileLoads.isCurrent(ticket))
            co_return; // gone, or a newer load runs
        m_profile = std::move(user);
        m_profileError.reset();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self || !m_profileLoads.isCurrent(ticket))
            co_return;
        try {
            // Rethrown only to sort by type: an AccommodationException brings its own message,
            // anything else gets the general text.
            std::rethrow_exception(failure);
        } catch (const AccommodationException &e) {
            m_profileError = e.message();
        } catch (...) {
            m_profileError = kLoadFailedText;
        }
        qCDebug(lcProfile) << "profile failed:" << *m_profileError;
    }
    renderTitle();
    rebuildHeader();
    // The counts come after rebuildHeader(), because on the first good load it is the rebuild that
    // creates the summary to be refreshed.
    if (!m_profileError)
        co_await reloadCounts();
}

// Until a record with an id has been loaded there is no summary, and this ends at once.
QCoro::Task<> ProfileScreen::reloadCounts()
{
    if (QPointer<ProfileSocialSummary> summary = m_summary)
        co_await summary->refresh();
}

QCoro::Task<> ProfileScreen::loadPosts(bool next, bool reshared)
{
    PostList &list = listOf(reshared);
    // Without a cursor there is no further page. Leaving before loading is set matters, as nothing
    // would reset it.
    if (next && !list.cursor)
        co_return;
    // A first page supersedes every load of its list still on its way; a next page goes with
    // the first page it follows.
    const int number = next ? list.request : ++list.request;
    list.loading = true;
    list.error.reset();
    renderFooter();
    // The cursor is copied before the wait, since the list's own can be replaced while the request
    // runs.
    const std::optional<QString> cursor = next ? list.cursor : std::nullopt;
    QPointer<ProfileScreen> self(this);
    std::shared_ptr<SocialApi> api = m_social;
    QJsonObject reply;
    std::exception_ptr failure;
    try {
        if (reshared)
            reply = co_await api->reshares(cursor);
        else
            reply = co_await api->posts(cursor, true);
    } catch (...) {
        // The failure is only stored here, so the checks below for a vanished screen and a
        // superseded request cover both outcomes.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    PostList &now = listOf(reshared);
    // Suppose a next page goes out under number 3 and a refresh then raises the count to 4. The
    // late reply still carries 3 and is dropped, so old posts are not appended to the new list.
    // Its loading flag is left alone too, as that now belongs to request 4.
    if (number != now.request)
        co_return;
    // A failed page changes neither the posts nor the cursor, so the tiles stay and "Load more"
    // can continue from the same place.
    if (failure) {
        now.error = chatFailureDetails(failure);
        qCDebug(lcProfile) << "posts page failed:" << *now.error;
    } else {
        QList<PostRef> page = PostPage::fromJson(reply, std::nullopt).posts;
        if (!reshared)
            page = ownOnly(page);
        // A next page is appended after the filter: if 18 of 20 posts are own, 18 are added. The
        // cursor below advances regardless, so a page that adds nothing can still be followed by
        // another.
        if (next)
            now.posts.append(page);
        else
            now.posts = page;
        const QJsonValue nextCursor = reply.value(QStringLiteral("nextCursor"));
        // Anything but a string ends the paging, and renderFooter() then hides "Load more".
        now.cursor = nextCursor.isString() ? std::optional<QString>(nextCursor.toString()) : std::nullopt;
    }
    now.loading = false;
    // Posts and Reels both go with the own list, Reshares with the other. A reply for the list not
    // on show is stored, and the grid is left as it is.
    if ((m_segment == Reshares) == reshared)
        renderList();
    renderFooter();
    if (!failure && !next && !reshared)
        co_await reloadCounts(); // the post count may have changed
}

// Also called by createPost(), so the control is set here and not only by the user's click. What
// the list already holds is drawn first; a reload of the reshares then replaces it when its reply
// arrives.
void ProfileScreen::selectSegment(int segment)
{
    m_segment = segment;
    m_segments->setSelected(profileSegmentKey(segment));
    renderList();
    renderFooter();
    // Reshares load their first page on every choice, unless one is under way.
    if (segment == Reshares && !m_reshared.loading)
        startDetached(loadPosts(false, true));
}

// The steps run one after another, with the screen checked in between. The segment is read only
// after load() has finished, so a switch made meanwhile reloads the list then chosen.
QCoro::Task<> ProfileScreen::refresh()
{
    QPointer<ProfileScreen> self(this);
    co_await load();
    if (!self)
        co_return;
    co_await loadPosts(false, m_segment == Reshares);
    if (!self)
        co_return;
    if (QPointer<SpotlightsStrip> strip = m_spotlights)
        co_await strip->refresh();
}

QCoro::Task<> ProfileScreen::openThumbnail(int index)
{
    // A copy of the list, so a reload during the wait cannot change what the viewer was given or
    // shift the index.
    const QList<PostRef> posts = shownList().posts;
    if (index < 0 || index >= posts.size())
        co_return;
    // Posts opens the single post's page; Reels and Reshares go straight to the full screen
    // viewer.
    if (m_segment == Posts)
        co_await openPost(posts[index]);
    else
        co_await openViewer(posts, index, m_segment == Reshares);
}

QCoro::Task<> ProfileScreen::openViewer(QList<PostRef> posts, int index, bool reshared)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    const QString ownerId = m_profile ? profileRecordId(*m_profile) : QString();
    FullScreenReelsOptions options;
    // The viewer gets a cursor only together with the owner's id. Without a loaded record it
    // receives just the posts already listed.
    if (!ownerId.isEmpty()) {
        options.nextCursor = listOf(reshared).cursor;
        options.ownerId = ownerId;
    }
    options.showReshares = reshared;
    QPointer<ProfileScreen> self(this);
    co_await navigator->push(new FullScreenReelsView(m_social, posts, index, options), QStringLiteral("FullScreenReelsView"));
    // Once the viewer has closed, the first page is loaded again for the list it was opened from.
    if (self)
        co_await loadPosts(false, reshared);
}

QCoro::Task<> ProfileScreen::openPost(PostRef post)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !post)
        co_return;
    auto *page = new AppScaffold;
    page->setObjectName(QStringLiteral("profilePostPage"));
    page->setAppBar(new AppBar(QStringLiteral("Post")));
    QPointer<ProfileScreen> self(this);
    // The delete action can outlive the page it was made for, so it holds the page through a
    // guarded pointer.
    QPointer<QWidget> pagePointer(page);
    const QString ownerId = m_profile ? profileRecordId(*m_profile) : QString();
    // The action is offered only when the account's id is known and equals the post's userId. The
    // empty check comes first because a post without a userId also reads as empty, and the two
    // would match.
    if (!ownerId.isEmpty() && recordText(post->map(), QStringLiteral("userId")) == ownerId) {
        page->appBar()->addAction(QStringLiteral("delete_outline"), QStringLiteral("Delete post"), [self, post, pagePointer] {
            if (self)
                startDetached(self->deletePost(post, pagePointer));
        });
    }
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new SinglePostHolder(post);
    auto *card = new PostCard(post, m_social, [self, post] {
        if (!self)
            return;
        // The position is looked up when the card asks for the viewer, not when the page opens,
        // since the own list may have been reloaded in between. A post not found there starts the
        // viewer at the first one.
        const QList<PostRef> &own = self->m_own.posts;
        const int at = int(own.indexOf(post));
        startDetached(self->openViewer(own, at < 0 ? 0 : at, false));
    });
    content->setCard(card);
    scroll->setWidget(content);
    page->setBody(scroll);
    co_await navigator->push(page, QStringLiteral("ProfilePostPage"));
}

// Asks first, then deletes on the server, closes the post's page and loads the own posts again.
// The page stays open when the request fails, so the post can still be seen behind the error.
QCoro::Task<> ProfileScreen::deletePost(PostRef post, QPointer<QWidget> page)
{
    QPointer<ProfileScreen> self(this);
    QList<DialogChoice> choices;
    choices.append(DialogChoice{QStringLiteral("Cancel"), QVariant(false), false});
    choices.append(DialogChoice{QStringLiteral("Delete"), QVariant(true), true});
    const QWidget *context = page ? static_cast<const QWidget *>(page.data()) : this;
    // A dialog closed without a choice that gives an invalid QVariant counts as "Cancel", because
    // that converts to false.
    const QVariant answer = co_await showChoiceDialog(context, QStringLiteral("Delete post?"),
                                                      QStringLiteral("This removes your post from the feed and your profile."), choices);
    // Nothing goes once this tab or the post's page has gone.
    if (!self || !page || !answer.toBool())
        co_return;
    std::shared_ptr<SocialApi> api = m_social;
    std::exception_ptr failure;
    try {
        co_await api->deletePost(post->id());
    } catch (...) {
        failure = std::current_exception();
    }
    // From here on only the tab is required: the page may have been closed during the request. The
    // error then shows over the tab, and after a success the list is still reloaded.
    if (!self)
        co_return;
    if (failure) {
        co_await showAppError(page ? static_cast<const QWidget *>(page.data()) : this, chatFailureDetails(failure));
        co_return;
    }
    if (page) {
        if (Navigator *navigator = Navigator::of(page))
            navigator->popRoute(page);
    }
    // A first page of own posts also refreshes the counts, so the post count follows the deletion.
    co_await loadPosts();
}

void ProfileScreen::openDashboard()
{
    if (Navigator *navigator = Navigator::of(this))
        startDetached([](Navigator *nav, QWidget *page) -> QCoro::Task<> { co_await nav->push(page, QStringLiteral("AccountDashboardScreen")); }(
            navigator, new AccountDashboardScreen(m_social)));
}

void ProfileScreen::openComposer()
{
    startDetached(createPost());
}

// The push gives back the composer's result once it closes; anything that does not convert to true
// leaves the lists alone. The segment is switched before the load, so the grid is showing own
// posts when the reply arrives.
QCoro::Task<> ProfileScreen::createPost()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer<ProfileScreen> self(this);
    const QVariant published = co_await navigator->push(new CreatePostScreen(m_social), QStringLiteral("CreatePostScreen"));
    if (!self || !published.toBool())
        co_return;
    selectSegment(Posts);
    co_await loadPosts();
}

void ProfileScreen::openSettings()
{
    startDetached(settings());
}

// Not a coroutine itself: it passes copies of the navigator and the callback on and returns that
// task. The task holds nothing of this screen, which the sign-out may destroy while it is still
// running.
QCoro::Task<> ProfileScreen::signOut()
{
    return popThenSignOut(QPointer<Navigator>(Navigator::of(this)), m_onSignOut);
}

QCoro::Task<> ProfileScreen::settings()
{
    QPointer<Navigator> navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer<ProfileScreen> self(this);
    // Signing out from Settings first goes back to the shell's route, which the sign-out then
    // replaces with the sign-in page.
    auto signOutFromSettings = [navigator, callback = m_onSignOut] { return popThenSignOut(navigator, callback); };
    co_await navigator->push(new SettingsScreen(m_displayName, m_userEmail, signOutFromSettings, m_api), QStringLiteral("/settings"));
    // The account's details may have been changed in the settings, so the record is read again if
    // the screen is still there.
    if (self)
        co_await load();
}

bool ProfileScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::Resize) {
        // One centred column at most 680 wide, the header's included.
        const int side = std::max(0, (m_grid->width() - kMaxWidth) / 2);
        // Skipping an unchanged margin avoids a new layout when only the height changes or the
        // grid stays under 680 px. At a width of 1000 the side is (1000 - 680) / 2 = 160, and the
        // header and footer get 176 with their own 16 px.
        if (side != m_grid->sideMargin()) {
            m_grid->setSideMargin(side);
            m_headerLayout->setContentsMargins(side + 16, 16, side + 16, 8);
            m_footer->layout()->setContentsMargins(side + 16, 8, side + 16, 24);
        }
    }
    // The event is only observed, and the base class decides whether it goes on to the grid.
    return AppScaffold::eventFilter(watched, event);
}

// Replaces the header's view with one made from the present record and error. The summary, the
// spotlights and the segments are detached first, because deleting the old view deletes its
// children; they are reused so that they keep what they have loaded and selected. The avatar, the
// name, the dashboard button and the failure are made anew.
void ProfileScreen::rebuildHeader()
{
    if (m_summary)
        m_summary->setParent(nullptr);
    if (m_spotlights)
        m_spotlights->setParent(nullptr);
    m_segments->setParent(nullptr);
    delete m_headerView;
    m_headerView = new QWidget(m_header);
    auto *column = new QVBoxLayout(m_headerView);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Before the first good load the record is empty: the name then falls back to the one given to
    // the constructor, and the parts that need an id are left out.
    const QJsonObject record = m_profile.value_or(QJsonObject());
    const QString id = profileRecordId(record);
    const QString name = recordText(record, QStringLiteral("displayName")).isEmpty() ? m_displayName
                                                                                      : recordText(record, QStringLiteral("displayName"));
    auto *top = new QHBoxLayout;
    top->setSpacing(16);
    if (!id.isEmpty()) {
        // Made once, with the first id seen; later rebuilds only move it to the new view.
        if (!m_summary)
            m_summary = new ProfileSocialSummary(m_social, id, false);
        m_summary->setParent(m_headerView);
        top->addWidget(m_summary, 1);
    } else {
        // The stretch stands in for the summary, so the avatar keeps its place at the right.
        top->addStretch(1);
    }
    m_avatar = new ProfileAvatarCircle(recordText(record, QStringLiteral("profileImageUrl")), name, m_headerView);
    top->addWidget(m_avatar, 0, Qt::AlignTop);
    column->addLayout(top);

    QFont bold(AppFonts::textFamily());
    bold.setPixelSize(18);
    bold.setBold(true);
    auto *nameView = new VerifiedAccountName(name, accountIsVerified(record), bold, Qt::AlignHCenter, 1, m_headerView);
    nameView->setObjectName(QStringLiteral("profileName"));
    column->addWidget(nameView);
    if (profileLoading())
        column->addWidget(new ButtonLoadingIndicator(QStringLiteral("Loading"), std::nullopt, m_headerView), 0, Qt::AlignHCenter);
    // The old button was deleted with the old view, so the pointer is cleared even when no new one
    // follows.
    m_dashboard = nullptr;
    if (m_profile) {
        m_dashboard = new DashboardButton(m_headerView);
        connect(m_dashboard, &QPushButton::clicked, this, &ProfileScreen::openDashboard);
        column->addWidget(m_dashboard, 0, Qt::AlignHCenter);
    }
    m_profileFailure = nullptr;
    // The error can show together with the dashboard button, as a failed reload keeps the earlier
    // record.
    if (m_profileError) {
        m_profileFailure = new FailureView(FailureView::Form::page, *m_profileError, m_headerView);
        m_profileFailure->setObjectName(QStringLiteral("profileFailure"));
        m_profileFailure->setIconShown(false);
        m_profileFailure->layout()->setContentsMargins(0, 0, 0, 0);
        m_profileFailure->messageLabel()->setObjectName(QStringLiteral("profileError"));
        m_profileFailure->retryButton()->setObjectName(QStringLiteral("profileRetry"));
        connect(m_profileFailure, &FailureView::retryRequested, this, [this] { startDetached(load()); });
        column->addWidget(m_profileFailure);
    }
    if (!id.isEmpty()) {
        if (!m_spotlights)
            m_spotlights = new SpotlightsStrip(m_social, id, true);
        m_spotlights->setParent(m_headerView);
        column->addWidget(m_spotlights);
    }
    m_segments->setParent(m_headerView);
    column->addWidget(m_segments);
    m_headerLayout->addWidget(m_headerView);
}

// The items keep the list's order and carry the post ids by which the tap callback finds a post
// again.
void ProfileScreen::renderList()
{
    QList<GridItem> items;
    for (const PostRef &post : shownList().posts)
        items.append(UserReelTileKind::item(post));
    m_grid->setItems(items);
}

void ProfileScreen::renderFooter()
{
    const PostList &list = shownList();
    if (list.loading)
        m_postsPlaceholder->showLoading();
    else if (m_postsPlaceholder->state() == ScreenBase::State::loading)
        m_postsPlaceholder->showContent(new QWidget);
    m_postsPlaceholder->setVisible(list.loading);
    m_loadMore->setVisible(list.cursor.has_value());
    // Disabled during a load because two next pages share a request number: both replies would be
    // accepted, and the same page appended twice.
    m_loadMore->setEnabled(!list.loading);
    m_postsFailure->setVisible(list.error.has_value());
    m_postsFailure->setMessage(list.error.value_or(QString()));
    // The empty block waits until the load is over and gives way to an error, so it neither
    // flashes up during loading nor stands beside a failure.
    const bool empty = list.posts.isEmpty() && !list.loading && !list.error;
    m_empty->setVisible(empty);
    if (!empty)
        return;
    struct EmptyText {
        const char *icon;
        const char *title;
        const char *text;
    };
    // m_segment is the index, so the rows have to stay in the order of the values of Posts, Reels
    // and Reshares; a new segment needs its own row.
    static const EmptyText texts[] = {
        {"photo_camera", "Your posts", "Share your first photo with your community."},
        {"movie", "Your reels", "Share a campus moment from your profile."},
        {"repeat", "Your reshares", "Posts you reshare will appear here."},
    };
    const EmptyText &shown = texts[m_segment];
    m_emptyTitle->setText(QString::fromUtf8(shown.title));
    m_emptyText->setText(QString::fromUtf8(shown.text));
    const QString icon = QString::fromLatin1(shown.icon);
    const MaterialTheme &theme = ThemeScope::of(this);
    QPixmap circle(64, 64);
    circle.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label. The 32 px
        // icon is centred in the 64 px circle by an offset of (64 - 32) / 2 = 16.
        QPainter painter(&circle);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(theme.scheme.surfaceContainerHigh));
        painter.drawEllipse(circle.rect());
        painter.drawPixmap(16, 16, AppFonts::icon(icon, QColor::fromRgba(theme.scheme.onSurfaceVariant), 32).pixmap(32, 32));
    }
    m_emptyIcon->setPixmap(circle);
    // A reshare is not made in the composer, so the button is offered for Posts and Reels only.
    m_createFirst->setVisible(m_segment != Reshares);
}

} // namespace nestova
