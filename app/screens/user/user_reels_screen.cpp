/*
 * Shows one account's posts or reshares as a paged grid under a profile header. The constructor
 * builds the widgets and starts three independent requests: the first page, the profile and the
 * signed-in user. Pages run from load through the loader to fetchPage, are merged by id into
 * m_posts and reach the grid in showPosts; afterPageLoad may then ask for another. The profile and
 * the viewer's id both end in rebuildHeader, which replaces the profile part but keeps its
 * stateful widgets. Work resumed after a wait checks a QPointer before it touches the screen.
 */
#include "app/screens/user/user_reels_screen.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include "app/screens/chat/open_direct_message.h"
#include "app/screens/forum/full_screen_reels_view.h"
#include "app/screens/provider/provider_profile_screen.h"
#include "app/screens/spotlights/spotlights_strip.h"
#include "app/screens/user/business_catalogue_button.h"
#include "app/screens/user/profile_photo_screen.h"
#include "app/screens/user/profile_social_summary.h"
#include "app/screens/user/user_reel_tiles.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/utils/account_verification.h"
#include "app/utils/failure_details.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/card_grid_view.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/network_image.h"
#include "app/widgets/post_view_count.h"
#include "app/widgets/row_state_store.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/segmented_control.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/verification_badges.h"
#include "app/widgets/verified_account_name.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/frame_callbacks.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

Q_LOGGING_CATEGORY(lcUserReels, "nestova.ui.userreels")

constexpr int kAvatarDiameter = 84;

QString reelsProfileText(const QJsonObject &profile, const QString &key)
{
    // A missing key, a null and a value of another type all give an empty text, so callers need
    // only isEmpty to choose a fallback.
    const QJsonValue value = profile.value(key);
    return value.isString() ? value.toString() : QString();
}

bool isTrueOrOne(const QJsonValue &value)
{
    // Accepts true and the number 1; the text "true" or the number 2 does not count.
    return (value.isBool() && value.toBool()) || (value.isDouble() && value.toDouble() == 1);
}


// A round photo that opens itself on its own page when tapped.
class ProfileAvatar : public QWidget {
public:
    ProfileAvatar(const QString &photoUrl, QWidget *parent) : QWidget(parent), m_photoUrl(photoUrl)
    {
        setObjectName(QStringLiteral("userProfileAvatar"));
        setFixedSize(kAvatarDiameter, kAvatarDiameter);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        if (!photoUrl.isEmpty()) {
            auto *photo = new CachedProfilePhoto(photoUrl, CachedProfilePhoto::Fit::Cover, nullptr, nullptr, this);
            photo->setCircular(true);
            layout->addWidget(photo);
            // The hand cursor appears only with a photo, matching mouseReleaseEvent, which ignores
            // taps when there is none.
            setCursor(Qt::PointingHandCursor);
        } else {
            auto *icon = new QLabel(this);
            icon->setAlignment(Qt::AlignCenter);
            ThemeFollower::follow(icon, [icon](const MaterialTheme &theme) {
                icon->setPixmap(AppFonts::icon(QStringLiteral("person_outline"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 48)
                                    .pixmap(48, 48));
            });
            layout->addWidget(icon);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(ThemeScope::of(this).scheme.surfaceContainerHigh));
        // The filled circle lies behind the photo or the icon, in the colour of the theme in force
        // at the time of painting.
        painter.drawEllipse(rect());
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton || m_photoUrl.isEmpty())
            return;
        // The coroutine takes the navigator and the page as parameters, which are copied into its
        // frame. Captures would live in the temporary lambda and dangle once this statement ends.
        // The page is created only when there is a navigator to push it.
        if (Navigator *navigator = Navigator::of(this))
            startDetached([](Navigator *nav, QWidget *page) -> QCoro::Task<> { co_await nav->push(page); }(
                navigator, new ProfilePhotoScreen(m_photoUrl)));
    }

private:
    QString m_photoUrl;
};

QPushButton *outlinedButton(const QString &text, const QString &icon, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setProperty("variant", "outlined");
    button->setCursor(Qt::PointingHandCursor);
    if (!icon.isEmpty())
        ThemeFollower::follow(button, [button, icon](const MaterialTheme &theme) {
            button->setIcon(AppFonts::icon(icon, QColor::fromRgba(theme.scheme.primary), 18));
        });
    return button;
}

} // namespace

// A null api is replaced by a new SocialApi, so the other methods can use m_api without a test.
UserReelsScreen::UserReelsScreen(std::shared_ptr<SocialApi> api, QString userId, QString username, QWidget *parent)
    : AppScaffold(nullptr, parent), m_api(api ? std::move(api) : std::make_shared<SocialApi>()), m_userId(std::move(userId)),
      m_username(std::move(username)), m_messaging(new BusyAction(this))
{
    setObjectName(QStringLiteral("userReelsScreen"));
    // The loader is a child of the screen, so the captured pointer lasts as long as the loader
    // does.
    m_loader = new PagedLoader([this](QString cursor) { return fetchPage(std::move(cursor)); }, this);
    // A switch between posts and reshares, or a pull, asks at once; the older answer is dropped.
    m_loader->setOverlap(PagedLoader::Overlap::Restart);
    auto *bar = new AppBar(QString());
    bar->setCenterTitle(true);
    setAppBar(bar);
    // Needs the app bar set above; with no profile yet it shows the username passed in.
    renderTitle();

    QPointer<UserReelsScreen> self(this);
    // A tile knows only its post's id, so the index is looked up in m_posts at the time of the
    // tap. The kind is shared with the grid, hence the guarded pointer instead of a plain one.
    m_tiles = std::make_shared<UserReelTileKind>([self](const QString &id) {
        if (!self)
            return;
        for (int i = 0; i < self->m_posts.size(); ++i)
            if (self->m_posts[i]->id() == id) {
                startDetached(self->openPost(i));
                return;
            }
    });
    m_grid = new CardGridView(m_tiles);
    m_grid->setObjectName(QStringLiteral("userReelsGrid"));
    UserReelTileKind::configure(m_grid);

    m_header = new QWidget;
    m_header->setObjectName(QStringLiteral("userReelsHeader"));
    m_headerLayout = new QVBoxLayout(m_header);
    m_headerLayout->setContentsMargins(0, 0, 0, 8);
    m_headerLayout->setSpacing(8);
    // Holds the one part of the header that rebuildHeader replaces; the badges, segments and
    // status beside it stay for the life of the screen.
    m_profileHolder = new QWidget(m_header);
    m_profileLayout = new QVBoxLayout(m_profileHolder);
    m_profileLayout->setContentsMargins(16, 16, 16, 0);
    m_headerLayout->addWidget(m_profileHolder);
    auto *badges = new VerificationBadges(m_api->sharedApi(), m_userId, std::nullopt, m_header);
    auto *badgeRow = new QHBoxLayout;
    badgeRow->setContentsMargins(16, 0, 16, 0);
    badgeRow->addWidget(badges);
    badgeRow->addStretch(1);
    m_headerLayout->addLayout(badgeRow);
    m_segments = new SegmentedControl(m_header);
    m_segments->setObjectName(QStringLiteral("userReelsSegments"));
    m_segments->setSegments({{QStringLiteral("posts"), kPostsSegment}, {QStringLiteral("reshares"), kResharesSegment}});
    // Selected before selectionChanged is connected below, so this first choice cannot start a
    // load of its own.
    m_segments->setSelected(QStringLiteral("posts"));
    for (const auto &[key, icon] : {std::pair{QStringLiteral("posts"), QStringLiteral("grid_on")},
                                    std::pair{QStringLiteral("reshares"), QStringLiteral("repeat")}}) {
        QPushButton *button = m_segments->button(key);
        ThemeFollower::follow(button, [button, icon](const MaterialTheme &theme) {
            button->setIcon(AppFonts::icon(icon, QColor::fromRgba(theme.scheme.onSurface), 18));
        });
    }
    connect(m_segments, &SegmentedControl::selectionChanged, this,
            [this](const QString &key) { setShowReshares(key == QStringLiteral("reshares")); });
    auto *segmentRow = new QHBoxLayout;
    segmentRow->setContentsMargins(16, 0, 16, 0);
    segmentRow->addWidget(m_segments);
    m_headerLayout->addLayout(segmentRow);

    m_status = new QWidget(m_header);
    auto *status = new QVBoxLayout(m_status);
    status->setContentsMargins(16, 8, 16, 8);
    // The posts' placeholder, their failure and the empty text, under the header.
    m_statusBase = new ScreenBase(m_status);
    m_statusBase->setObjectName(QStringLiteral("userReelsStatusBase"));
    m_statusBase->setSkeleton(SkeletonLayout::grid, 2);
    m_statusBase->failureView()->setIconShown(false);
    m_statusBase->failureView()->messageLabel()->setObjectName(QStringLiteral("userReelsStatus"));
    m_statusBase->failureView()->retryButton()->setObjectName(QStringLiteral("userReelsRetry"));
    m_statusBase->emptyView()->setObjectName(QStringLiteral("userReelsEmpty"));
    // Asks for the first page, even when the page that failed was a later one.
    m_statusBase->setLoader([this] { return load(); });
    status->addWidget(m_statusBase);
    m_headerLayout->addWidget(m_status);
    m_grid->setHeader(m_header);

    // The grid shows its footer row whenever the row is in the window: the placeholder of a next
    // page comes and goes inside it, and the row is measured again when it does.
    auto *footer = new QWidget;
    auto *footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    m_footer = new ScreenBase(footer);
    m_footer->setSkeleton(SkeletonLayout::grid, 2);
    m_footer->setObjectName(QStringLiteral("userReelsMore"));
    m_footer->hide();
    footerColumn->addWidget(m_footer);
    m_grid->setFooter(footer);

    m_refresh = new SkeletonRefreshIndicator(m_grid, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->refresh();
    });
    setBody(m_refresh);
    // May fire many times while scrolling; load(true) returns at once when a page is running, no
    // cursor is held or the last load failed.
    connect(m_grid, &CardGridView::distanceFromEndChanged, this, [this](int px) {
        if (px < kLoadMoreExtent)
            startDetached(load(true));
    });

    // Draws the header before any answer is in: with no profile it holds only the placeholder, and
    // the summary and the spotlights are not created yet.
    rebuildHeader();
    renderStatus();
    // The three requests run side by side and may land in any order, so whatever depends on two of
    // them is worked out again in rebuildHeader.
    startDetached(load());
    startDetached(loadProfile());
    startDetached(loadViewer());
}

UserReelsScreen::~UserReelsScreen() = default;

bool UserReelsScreen::isOwnPage() const
{
    // False until loadViewer has stored an id, so the page counts as someone else's at first. Case
    // is ignored: "AB12" matches "ab12".
    return m_viewerId && m_viewerId->compare(m_userId, Qt::CaseInsensitive) == 0;
}

QString UserReelsScreen::titleText() const
{
    const QString name = m_profile ? reelsProfileText(*m_profile, QStringLiteral("username")) : QString();
    // The loaded profile's username wins over the one passed in, which remains the fallback when
    // the profile has none.
    return QStringLiteral("@") + (name.isEmpty() ? m_username : name);
}

void UserReelsScreen::renderTitle()
{
    appBar()->setTitle(titleText());
}

bool UserReelsScreen::loading() const
{
    // True only for a first page; a next page is reported by loadingMore and shown in the footer
    // instead.
    return m_loader->isAwaitingNewest() && !m_loader->isLoadingNext();
}

bool UserReelsScreen::loadingMore() const
{
    return m_loader->isLoadingNext();
}

bool UserReelsScreen::messaging() const
{
    return m_messaging->isRunning();
}

QCoro::Task<LoadedPage> UserReelsScreen::fetchPage(QString cursor)
{
    // The loader's empty cursor stands for the first page, which the api is asked for with no
    // cursor at all.
    const std::optional<QString> sent = cursor.isEmpty() ? std::nullopt : std::optional<QString>(cursor);
    // The list choice, api and user id are copied before the wait, because the screen may be gone
    // or switched to the other list by the time the reply arrives.
    const bool reshares = m_showReshares;
    QPointer<UserReelsScreen> self(this);
    std::shared_ptr<SocialApi> api = m_api;
    const QString userId = m_userId;
    QJsonObject reply;
    if (reshares)
        reply = co_await api->reshares(sent, userId);
    else
        reply = co_await api->userPosts(userId, sent);
    PostPage page = PostPage::fromJson(reply, sent);
    LoadedPage loaded;
    loaded.nextCursor = page.nextCursor.value_or(QString());
    // The posts are filed in m_pageRows, and the items returned here are what load later reads
    // back through it. Without the screen the page stays empty.
    if (self)
        loaded.items = self->m_pageRows.file(std::move(page.posts));
    co_return loaded;
}

QCoro::Task<> UserReelsScreen::load(bool next)
{
    // A next page needs an idle loader, a cursor and no standing error. After a failure scrolling
    // therefore asks for nothing more until a first-page load clears the error.
    if (next && (m_loader->isRunning() || !m_nextCursor || m_loadError))
        co_return;
    QPointer<UserReelsScreen> self(this);
    m_loadError.reset();
    // The request starts here, before renderStatus, so loading() and loadingMore() already tell
    // the new state when the status is drawn.
    auto pending = next ? m_loader->next() : m_loader->reload();
    renderStatus();
    const PagedLoader::Answer answer = co_await std::move(pending);
    if (!self || !answer.current)
        co_return; // a newer load runs, or the screen is gone
    if (answer.failure) {
        // The posts and cursor held are left alone, so rows already shown stay in the grid beneath
        // the failure.
        m_loadError = chatFailureDetails(answer.failure);
        qCDebug(lcUserReels) << "posts page failed:" << *m_loadError;
    } else {
        // The page's posts are the last of the loader's items.
        const QList<PostRef> held = m_pageRows.read(m_loader->items());
        // With 30 items in the loader and a page of 10, the page is what starts at index 20.
        const QList<PostRef> pagePosts = held.mid(held.size() - answer.page->items.size());
        // Cleared only now that the new page is here, so a refresh keeps the old rows visible
        // while it waits and loses none if it fails.
        if (!next)
            m_posts.clear();
        // Maps a post's id to its index in m_posts; it is kept up to date in the loop so that a
        // repeat within the page is caught too.
        QHash<QString, int> at;
        for (int i = 0; i < m_posts.size(); ++i)
            at.insert(m_posts[i]->id(), i);
        QStringList addedIds;
        QSet<QString> replacedIds;
        for (const PostRef &post : pagePosts) {
            const auto found = at.constFind(post->id());
            if (found != at.constEnd()) {
                // A post seen before keeps its place and shows the newer map.
                m_posts[*found] = post;
                replacedIds.insert(post->id());
                continue;
            }
            at.insert(post->id(), int(m_posts.size()));
            m_posts.append(post);
            addedIds.append(post->id());
        }
        QList<PostRef> added;
        for (const QString &id : std::as_const(addedIds)) {
            added.append(m_posts[at.value(id)]);
            // A post both added and repeated in this page counts as added only. With b held and a
            // page of b, c, c, the added ids are c and the replaced ones b and c; removing c
            // leaves b to update and the latest c to append.
            replacedIds.remove(id);
        }
        QList<PostRef> replaced;
        for (const QString &id : std::as_const(replacedIds))
            replaced.append(m_posts[at.value(id)]);
        // Without a cursor, load(true) and afterPageLoad both stop, which marks the end of the
        // list.
        m_nextCursor = m_loader->hasMore() ? std::optional<QString>(m_loader->cursor()) : std::nullopt;
        showPosts(!next, added, replaced);
    }
    renderStatus();
    // Also reached after a failure, where the callback sees m_loadError and does nothing.
    afterPageLoad();
}

void UserReelsScreen::showPosts(bool reset, const QList<PostRef> &added, const QList<PostRef> &replaced)
{
    if (reset) {
        QList<GridItem> items;
        for (const PostRef &post : std::as_const(m_posts))
            items.append(UserReelTileKind::item(post));
        // A first page replaces the whole grid, so the added and replaced lists are not consulted.
        m_grid->setItems(items);
        return;
    }
    // Posts the grid already holds are updated under their id and keep their place; only new ones
    // are appended below.
    for (const PostRef &post : replaced)
        m_grid->updateItem(post->id(), QVariant::fromValue(post));
    QList<GridItem> items;
    for (const PostRef &post : added)
        items.append(UserReelTileKind::item(post));
    if (!items.isEmpty())
        m_grid->appendItems(items);
}

void UserReelsScreen::afterPageLoad()
{
    QPointer<UserReelsScreen> self(this);
    // The distance is read after the next frame, not straight after the items were handed over.
    // The conditions are tested inside the callback because a reload, a switch of lists or the end
    // of the screen can come in between.
    afterNextFrame(this, [self] {
        if (!self || self->m_loader->isRunning() || self->m_loadError || !self->m_nextCursor)
            return;
        // Pages follow until the grid fills the window or the posts run out.
        if (self->m_grid->distanceFromEnd() < kLoadMoreExtent)
            startDetached(self->load(true));
    });
}

void UserReelsScreen::renderStatus()
{
    const bool empty = m_posts.isEmpty();
    // An error comes first, even with posts in the grid. A reload over existing posts falls
    // through to the last case and shows no placeholder.
    if (m_loadError) {
        m_statusBase->showFailure(*m_loadError);
    } else if (empty && loading()) {
        m_statusBase->showLoading();
    } else if (empty) {
        m_statusBase->setEmptyText(m_showReshares ? kNoResharesText : kNoReelsText);
        m_statusBase->showEmpty();
    } else {
        m_statusBase->showContent(nullptr);
    }
    // Hidden along with its margins when there is nothing to say, so the rows follow the header
    // without a gap.
    m_status->setVisible(m_statusBase->state() != ScreenBase::State::content);
    m_footer->setVisible(loadingMore());
}

QPushButton *UserReelsScreen::retryButton() const
{
    return m_statusBase->failureView()->retryButton();
}

QLabel *UserReelsScreen::statusText() const
{
    // In every state but failure this is the empty view's label, whether or not it is on screen.
    return m_statusBase->state() == ScreenBase::State::failure ? m_statusBase->failureView()->messageLabel()
                                                               : m_statusBase->emptyView();
}

void UserReelsScreen::setShowReshares(bool reshares)
{
    // Must be set before load, because fetchPage reads it when the request starts.
    m_showReshares = reshares;
    m_segments->setSelected(reshares ? QStringLiteral("reshares") : QStringLiteral("posts"));
    m_loader->clear(); // the other list's pages on their way are dropped
    // Emptied at once, unlike in a refresh, so posts of one list never stand under the other's
    // segment; load then draws the placeholder because m_posts is empty.
    m_posts.clear();
    m_nextCursor.reset();
    m_grid->setItems({});
    startDetached(load());
}

QCoro::Task<> UserReelsScreen::loadProfile()
{
    QPointer<UserReelsScreen> self(this);
    std::shared_ptr<SocialApi> api = m_api;
    try {
        QJsonObject profile = co_await api->publicProfile(m_userId);
        if (!self)
            co_return;
        m_profile = std::move(profile);
        m_profileError.reset();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self)
            co_return;
        // An earlier profile is kept, and profileHeader shows the error only when there is none,
        // so a failed refresh leaves the header as it was.
        m_profileError = chatFailureDetails(failure);
        qCDebug(lcUserReels) << "profile failed:" << *m_profileError;
    }
    // Reached on success and on failure alike, since the placeholder has to give way to either the
    // profile or its error.
    renderTitle();
    rebuildHeader();
}

QCoro::Task<> UserReelsScreen::loadViewer()
{
    QPointer<UserReelsScreen> self(this);
    std::shared_ptr<SocialApi> api = m_api;
    try {
        const QJsonObject user = co_await api->api().currentUser();
        if (!self)
            co_return;
        const QJsonValue id = user.value(QStringLiteral("id"));
        // Without a text id the viewer stays unknown: no safety actions are added, and the page
        // keeps counting as someone else's.
        if (id.isString())
            m_viewerId = id.toString();
    } catch (const std::exception &failure) {
        qCDebug(lcUserReels) << "signed-in user not read:" << failure.what();
        // A failed read is only logged; the page stays usable as that of another account.
        co_return;
    }
    // Created once, and only when the viewer's id is known, since the actions are given both ids.
    if (!m_safety && m_viewerId) {
        SafetyActions::Inputs inputs;
        inputs.api = m_api;
        inputs.targetType = QStringLiteral("user");
        inputs.targetId = m_userId;
        inputs.ownerUserId = m_userId;
        inputs.currentUserId = m_viewerId;
        m_safety = new SafetyActions(inputs);
        appBar()->addActionWidget(m_safety);
    }
    // The id may have turned this into the viewer's own page, which removes the message button and
    // changes whether the spotlights can be edited.
    rebuildHeader();
}

QCoro::Task<> UserReelsScreen::message()
{
    auto opening = m_messaging->run([this] { return openDirectMessage(this, m_api, m_userId); });
    // Nothing of the screen is used after this wait, so no guard is needed here.
    co_await std::move(opening);
}

QCoro::Task<> UserReelsScreen::refresh()
{
    QPointer<UserReelsScreen> self(this);
    // Both tasks start when called, so the page and the profile load side by side; the waits below
    // only collect them.
    auto first = load();
    auto profile = loadProfile();
    co_await first;
    co_await profile;
    if (!self)
        co_return;
    // Read after the profile has landed, because loadProfile rebuilds the header and may have
    // created the summary or replaced the strip. The screen is tested again after the wait, since
    // it can close meanwhile.
    if (QPointer<ProfileSocialSummary> summary = m_summary)
        co_await summary->refresh();
    if (!self)
        co_return;
    if (QPointer<SpotlightsStrip> spotlights = m_spotlights)
        co_await spotlights->refresh();
}

QCoro::Task<> UserReelsScreen::openPost(int index)
{
    Navigator *navigator = Navigator::of(this);
    // Without a navigator, or with an index outside the posts held, nothing opens.
    if (!navigator || index < 0 || index >= m_posts.size())
        co_return;
    FullScreenReelsOptions options;
    // The cursor and the list choice go along with the posts, so they describe the same list at
    // the same point.
    options.nextCursor = m_nextCursor;
    options.ownerId = m_userId;
    options.showReshares = m_showReshares;
    QPointer<UserReelsScreen> self(this);
    co_await navigator->push(new FullScreenReelsView(m_api, m_posts, index, options), QStringLiteral("FullScreenReelsView"));
    if (self)
        m_grid->remeasure();
}

void UserReelsScreen::rebuildHeader()
{
    // The counts and the spotlights keep their state across rebuilds.
    if (m_summary)
        m_summary->setParent(nullptr);
    // A strip gets its editable flag when it is created. One made before the viewer was known has
    // false; if the page then proves to be the viewer's own, it is deleted here and profileHeader
    // makes an editable one.
    if (m_spotlights && m_spotlights->editable() != isOwnPage()) {
        delete m_spotlights.data();
    } else if (m_spotlights) {
        // Detached for the same reason as the summary: as a child of the old view it would be
        // deleted with it.
        m_spotlights->setParent(nullptr);
    }
    // Deletes the labels and buttons of the old view too, so whatever must survive has to be
    // detached by this point.
    delete m_profileView;
    m_profileView = profileHeader();
    m_profileLayout->addWidget(m_profileView);
}

QWidget *UserReelsScreen::profileHeader()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("userReelsProfile"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (!m_profile) {
        // The profile's placeholder, or its failure with "Retry profile".
        auto *base = new ScreenBase(view);
        base->setObjectName(QStringLiteral("userReelsProfileBase"));
        base->setSkeleton(SkeletonLayout::grid, 2);
        if (m_profileError) {
            base->setFailureForm(FailureView::Form::plain);
            // A retry runs loadProfile alone, without asking for the posts again.
            base->setLoader([this] { return loadProfile(); });
            FailureView *failure = base->failureView();
            failure->setRetryText(kRetryProfileText);
            failure->messageLabel()->setObjectName(QStringLiteral("userReelsProfileError"));
            m_retryProfile = failure->retryButton();
            m_retryProfile->setObjectName(QStringLiteral("userReelsRetryProfile"));
            base->showFailure(*m_profileError);
        }
        column->addWidget(base);
        // Nothing here clears a profile once it has landed, so this return is taken only before
        // the summary and the strip exist, and neither is left without a parent.
        return view;
    }
    const QJsonObject &profile = *m_profile;
    const QString displayName = reelsProfileText(profile, QStringLiteral("displayName"));
    const QString businessName = reelsProfileText(profile, QStringLiteral("businessName"));
    // The first non-empty one of display name, business name and the username passed in.
    const QString shownName = !displayName.isEmpty() ? displayName : !businessName.isEmpty() ? businessName : m_username;
    const QString handle = reelsProfileText(profile, QStringLiteral("username"));

    auto *top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(new ProfileAvatar(reelsProfileText(profile, QStringLiteral("photoUrl")), view), 0, Qt::AlignTop);
    auto *right = new QVBoxLayout;
    right->setSpacing(4);
    auto *nameBlock = new QWidget(view);
    nameBlock->setObjectName(QStringLiteral("userReelsNameBlock"));
    auto *names = new QVBoxLayout(nameBlock);
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(2);
    QFont bold(AppFonts::textFamily());
    bold.setPixelSize(18);
    bold.setBold(true);
    names->addWidget(new VerifiedAccountName(shownName, accountIsVerified(profile), bold, std::nullopt, 1, nameBlock));
    auto *handleLabel = new QLabel(QStringLiteral("@") + (handle.isEmpty() ? m_username : handle), nameBlock);
    handleLabel->setObjectName(QStringLiteral("userReelsHandle"));
    handleLabel->setTextFormat(Qt::PlainText);
    names->addWidget(handleLabel);
    // With no display name the business name is already the heading, so it is not repeated below
    // it.
    if (!businessName.isEmpty() && businessName != shownName) {
        auto *business = plainLabel(businessName, nameBlock);
        business->setObjectName(QStringLiteral("userReelsBusiness"));
        business->setTextFormat(Qt::PlainText);
        names->addWidget(business);
    }
    right->addWidget(nameBlock);
    if (!m_summary)
        m_summary = new ProfileSocialSummary(m_api, m_userId, true);
    // Gives the summary, new or kept from the previous view, to this view, which owns it until the
    // next rebuild detaches it.
    m_summary->setParent(view);
    right->addWidget(m_summary);
    if (!isOwnPage()) {
        m_message = outlinedButton(kMessageText, QString(), view);
        m_message->setObjectName(QStringLiteral("userReelsMessage"));
        // The button is new at each rebuild, so it has to be registered with the running-state
        // helper again.
        m_messaging->addControl(m_message);
        connect(m_message, &QPushButton::clicked, this, [this] { startDetached(message()); });
        right->addWidget(m_message, 0, Qt::AlignLeft);
    } else {
        // The previous button went with the old view, so no pointer to it is kept.
        m_message = nullptr;
    }
    top->addLayout(right, 1);
    column->addLayout(top);

    const QString university = reelsProfileText(profile, QStringLiteral("university"));
    if (!university.isEmpty()) {
        auto *label = plainLabel(university, view);
        label->setObjectName(QStringLiteral("userReelsUniversity"));
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label);
    }
    const QJsonValue activities = profile.value(QStringLiteral("activities"));
    // The entries become one line: "Chess" and "Rowing" read "Chess · Rowing". A missing or empty
    // list adds no label.
    if (activities.isArray() && !activities.toArray().isEmpty()) {
        QStringList names;
        for (const QJsonValue &activity : activities.toArray())
            names << activity.toString();
        auto *label = new QLabel(names.join(QStringLiteral(" · ")), view);
        label->setObjectName(QStringLiteral("userReelsActivities"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    if (hasBusinessCatalogue(profile)) {
        auto *catalogue = new BusinessCatalogueButton(m_api, profile, kCatalogueText, view);
        column->addWidget(catalogue);
    }
    if (isTrueOrOne(profile.value(QStringLiteral("isProvider")))) {
        // "&&": a single ampersand would be taken for a keyboard mnemonic.
        m_places = outlinedButton(QString(kPlacesText).replace(QLatin1Char('&'), QStringLiteral("&&")), QStringLiteral("home"), view);
        // Assistive tools get the plain text, without the doubled ampersand.
        m_places->setAccessibleName(kPlacesText);
        m_places->setObjectName(QStringLiteral("userReelsPlaces"));
        connect(m_places, &QPushButton::clicked, this, [this] {
            // The navigator and the profile are looked up at the click, so the page opens with the
            // profile held then, not the one the button was built from.
            Navigator *navigator = Navigator::of(this);
            if (!navigator || !m_profile)
                return;
            // The pointers are passed as parameters, as for the profile photo, so that they
            // outlive the temporary lambda.
            startDetached([](Navigator *nav, QWidget *page) -> QCoro::Task<> { co_await nav->push(page); }(
                navigator, new ProviderProfileScreen(m_api, *m_profile)));
        });
        column->addWidget(m_places, 0, Qt::AlignLeft);
    } else {
        m_places = nullptr;
    }
    // Made on the first build with a profile, and again after rebuildHeader has dropped one whose
    // editable flag no longer fits.
    if (!m_spotlights)
        m_spotlights = new SpotlightsStrip(m_api, m_userId, isOwnPage());
    m_spotlights->setParent(view);
    column->addWidget(m_spotlights);
    return view;
}

} // namespace nestova
