#include "app/screens/home/campus_home_screen.h"

#include <QEvent>
#include <QFrame>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/config/campus_palette.h"
#include "app/screens/accommodation/notifications_screen.h"
#include "app/screens/chat/messages_screen.h"
#include "app/screens/forum/full_screen_reels_view.h"
#include "app/screens/forum/post_card.h"
#include "app/screens/home/home_feed_rows.h"
#include "app/screens/moments/moments_strip.h"
#include "app/screens/user/user_search_screen.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/utils/failure_details.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_lifecycle.h"
#include "engine/async/detached.h"
#include "engine/frame_callbacks.h"
#include "engine/navigator.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {
Q_LOGGING_CATEGORY(lcHome, "nestova.ui.home")

// Row ids of the hosted widgets: they start with a control character, which no post id holds.
const QString kTopRow = QStringLiteral("\x01top");
const QString kStripRow = QStringLiteral("\x01strip");
const QString kStateRow = QStringLiteral("\x01state");
const QString kMoreRow = QStringLiteral("\x01more");
const QString kEndRow = QStringLiteral("\x01end");
} // namespace

CampusHomeScreen::CampusHomeScreen(QWidget *title, std::function<void()> onOpenProfile, QWidget *parent,
                                   std::shared_ptr<SocialApi> api, std::optional<quint32> seed)
    : AppScaffold(nullptr, parent), m_onOpenProfile(std::move(onOpenProfile)),
      m_api(api ? std::move(api) : std::make_shared<SocialApi>()),
      // Closed with the screen when no one else holds it (a test may hand its own in).
      m_ownsApi(m_api.use_count() == 1),
      m_random(seed ? *seed : std::random_device{}())
{
    setObjectName(QStringLiteral("campusHomeScreen"));
    QPointer<CampusHomeScreen> self(this);

    m_topBar = new HomeTopBar(
        title,
        [self] {
            if (self)
                startDetached(self->openActivity());
        },
        [self] {
            if (self)
                self->openSearch();
        },
        [self] {
            if (self)
                startDetached(self->openMessages());
        },
        this);

    m_stripHost = new QWidget(this);
    m_stripHost->setObjectName(QStringLiteral("homeStrip"));
    auto *stripColumn = new QVBoxLayout(m_stripHost);
    stripColumn->setContentsMargins(0, 0, 0, 0);
    stripColumn->setSpacing(0);
    auto *divider = new QFrame(m_stripHost);
    divider->setObjectName(QStringLiteral("homeDivider"));
    divider->setFixedHeight(1);
    ThemeFollower::follow(divider, [divider](const MaterialTheme &theme) {
        divider->setStyleSheet(QStringLiteral("QFrame#homeDivider { background: %1; border: none; }")
                                   .arg(ThemeStyle::css(CampusPalette::fromTheme(theme).border())));
    });
    stripColumn->addWidget(divider);
    m_strip = new MomentsStrip(m_api, m_stripHost);
    stripColumn->addWidget(m_strip);
    m_strip->installEventFilter(this);

    m_state = new HomeFeedState(
        [self] {
            if (self)
                self->retry();
        },
        [self] {
            if (self)
                self->openProfile();
        },
        this);

    m_more = new QWidget(this);
    m_more->setObjectName(QStringLiteral("homeMore"));
    auto *moreColumn = new QVBoxLayout(m_more);
    moreColumn->setContentsMargins(0, 0, 0, 0);
    moreColumn->addWidget(new LoadingSkeleton(SkeletonLayout::posts, 1, m_more));
    m_end = new QWidget(this);
    m_end->setObjectName(QStringLiteral("homeEnd"));
    for (QWidget *hosted : {static_cast<QWidget *>(m_topBar), m_stripHost, static_cast<QWidget *>(m_state), m_more, m_end})
        hosted->hide();

    m_feed = new TimelineView(TimelineView::Order::Forward);
    m_feed->setObjectName(QStringLiteral("homeFeed"));
    m_feed->setFrameShape(QFrame::NoFrame);
    m_feed->setRowWidthRule([](int width) { return std::min(width, kMaxWidth); });
    m_feed->setCentredRows(true);
    m_feed->addKind(std::make_shared<HomeChromeKind>());
    m_feed->addKind(std::make_shared<PostCardKind>(m_api, [self](const PostRef &post) {
        if (self)
            startDetached(self->openPost(post));
    }));
    m_source = new HomeFeedSource(this);
    m_feed->setSource(m_source);
    m_refresh = new SkeletonRefreshIndicator(m_feed, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->refresh();
    });
    setBody(m_refresh);
    rebuildRows(true);
}

CampusHomeScreen::~CampusHomeScreen()
{
    if (m_lifecycle)
        disconnect(m_lifecycle.data(), nullptr, this, nullptr);
    if (m_live)
        disconnect(m_live.data(), nullptr, this, nullptr);
    // Requests still in flight end with the client; their screens are gone and drop them. A
    // client handed in (tests) stays its owner's.
    if (m_ownsApi)
        m_api->api().close();
}

void CampusHomeScreen::showEvent(QShowEvent *event)
{
    AppScaffold::showEvent(event);
    if (!m_started) {
        m_started = true;
        start();
    }
}

void CampusHomeScreen::start()
{
    m_lifecycle = &AppLifecycle::shared();
    connect(m_lifecycle.data(), &AppLifecycle::resumed, this, [this] { refreshUnreadFromLive(); });
    m_live = &SocialLive::shared();
    connect(m_live.data(), &SocialLive::changed, this, [this] { refreshUnreadFromLive(); });
    // Every move of the list, the user's and the list's own (rows measured, pages added).
    connect(m_feed, &TimelineView::distanceFromEndChanged, this, [this] { onScroll(); });
    startDetached(refreshUnread());
    startDetached(refreshActivity());
    startDetached(load());
}

bool CampusHomeScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The strip grows while it shows a message above its circles.
    if (m_source && watched == m_strip && event->type() == QEvent::LayoutRequest)
        rebuildRows();
    return AppScaffold::eventFilter(watched, event);
}

void CampusHomeScreen::rebuildRows(bool reset)
{
    QList<HomeFeedSource::Row> rows;
    rows.reserve(m_posts.size() + 5);
    rows.append(HomeFeedSource::chrome(kTopRow, m_topBar, HomeTopBar::kHeight));
    rows.append(HomeFeedSource::chrome(kStripRow, m_stripHost, 1 + m_strip->sizeHint().height()));
    std::optional<HomeFeedState::Mode> mode;
    if (m_loading && m_posts.isEmpty())
        mode = HomeFeedState::Mode::Loading;
    else if (m_error)
        mode = HomeFeedState::Mode::Failure;
    else if (!m_loading && m_posts.isEmpty())
        mode = HomeFeedState::Mode::Empty;
    if (mode) {
        m_state->setMode(*mode, m_error.value_or(QString()));
        // The hosted widget is the same for every mode: its height tells the view it changed.
        rows.append(HomeFeedSource::chrome(kStateRow, m_state, m_state->heightFor(*mode)));
    }
    for (const PostRef &post : m_posts)
        rows.append(HomeFeedSource::post(post));
    if (m_nextCursor) {
        const QList<QWidget *> placeholder = m_more->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (QWidget *child : placeholder)
            child->setVisible(m_loadingMore);
        rows.append(HomeFeedSource::chrome(kMoreRow, m_more, m_loadingMore ? kMoreHeight : kGap));
    }
    rows.append(HomeFeedSource::chrome(kEndRow, m_end, kGap));
    m_source->apply(std::move(rows), reset);
    m_topBar->setCounts(m_unreadActivity, m_unreadMessages);
}

QCoro::Task<> CampusHomeScreen::load(bool next)
{
    // Admission.
    if (next) {
        if (m_refreshGuard || m_loading || m_loadingMore || !m_nextCursor)
            co_return;
    } else {
        if (m_refreshGuard)
            co_return;
        m_refreshGuard = true;
        m_loadCounter.next();
    }
    const quint64 ticket = m_loadCounter.current();
    const std::optional<QString> sent = next ? m_nextCursor : std::nullopt;
    if (next)
        m_loadingMore = true;
    else
        m_loading = true;
    m_error.reset();
    rebuildRows();

    QPointer<CampusHomeScreen> self(this);
    std::shared_ptr<SocialApi> api = m_api;
    std::optional<PostPage> page;
    std::optional<QString> failure;
    try {
        const QJsonObject reply = co_await api->posts(sent);
        page = PostPage::fromJson(reply, sent);
    } catch (const std::exception &error) {
        qCInfo(lcHome) << "home posts failed:" << error.what();
        failure = chatFailureDetails(error);
    }
    if (!self || !m_loadCounter.isCurrent(ticket))
        co_return;
    if (page)
        merge(std::move(page->posts), next, page->nextCursor);
    else
        m_error = failure;
    m_loading = false;
    m_loadingMore = false;
    if (!next)
        m_refreshGuard = false;
    rebuildRows(page && !next);
    if (!m_error && m_nextCursor) {
        // A page too short to fill the view asks for the next one once it is drawn.
        afterNextFrame(this, [self] {
            if (self)
                self->onScroll();
        });
    }
}

void CampusHomeScreen::merge(QList<PostRef> page, bool next, const std::optional<QString> &received)
{
    page.removeIf([](const PostRef &post) { return post->id().isEmpty(); });
    if (!next && !m_posts.isEmpty() && page.size() >= 2) {
        // A refresh never shows the first page in the order already on screen.
        std::shuffle(page.begin(), page.end(), m_random);
        bool same = m_posts.size() >= page.size();
        for (qsizetype i = 0; same && i < page.size(); ++i)
            same = page[i]->id() == m_posts[i]->id();
        if (same)
            page.move(0, page.size() - 1);
    }
    QList<PostRef> merged = next ? m_posts : QList<PostRef>();
    QHash<QString, qsizetype> positions;
    for (qsizetype i = 0; i < merged.size(); ++i)
        positions.insert(merged[i]->id(), i);
    for (const PostRef &post : page) {
        const auto known = positions.constFind(post->id());
        if (known != positions.constEnd()) {
            merged[*known] = post;
        } else {
            positions.insert(post->id(), merged.size());
            merged.append(post);
        }
    }
    m_posts = std::move(merged);
    m_nextCursor = received;
}

void CampusHomeScreen::onScroll()
{
    if (m_feed->rowWidth() < 0)
        return; // not laid out yet
    const int distance = std::max(0, m_feed->distanceFromEnd());
    if (distance <= kLookAhead && !m_error)
        startDetached(load(true));
}

void CampusHomeScreen::retry()
{
    if (!m_posts.isEmpty() && m_nextCursor) {
        startDetached(load(true));
    } else {
        startDetached(load());
    }
}

QCoro::Task<> CampusHomeScreen::refreshUnread()
{
    return refreshCount(true);
}

QCoro::Task<> CampusHomeScreen::refreshActivity()
{
    return refreshCount(false);
}

QCoro::Task<> CampusHomeScreen::refreshCount(bool messages)
{
    {
        Badge &badge = messages ? m_messagesBadge : m_activityBadge;
        if (badge.inFlight) {
            badge.again = true;
            co_return;
        }
        badge.inFlight = true;
    }
    QPointer<CampusHomeScreen> self(this);
    std::shared_ptr<SocialApi> api = m_api;
    std::optional<qint64> count;
    try {
        // Two statements: GCC 12 runs both operands of a conditional whose branches co_await.
        if (messages)
            count = co_await api->unreadCount();
        else
            count = co_await api->unreadNotifications();
    } catch (const std::exception &error) {
        // The badge keeps its last count.
        qCInfo(lcHome) << (messages ? "unread messages" : "unread activity") << "failed:" << error.what();
    }
    if (!self)
        co_return;
    if (count) {
        (messages ? m_unreadMessages : m_unreadActivity) = *count;
        m_topBar->setCounts(m_unreadActivity, m_unreadMessages);
    }
    Badge &badge = messages ? m_messagesBadge : m_activityBadge;
    badge.inFlight = false;
    if (badge.again) {
        badge.again = false;
        co_await refreshCount(messages);
    }
}

void CampusHomeScreen::refreshUnreadFromLive()
{
    startDetached(refreshUnread());
    startDetached(refreshActivity());
}

QCoro::Task<> CampusHomeScreen::refresh()
{
    // Started together (tasks run up to their first wait at once), awaited one by one.
    QCoro::Task<> posts = load();
    QCoro::Task<> unread = refreshUnread();
    QCoro::Task<> activity = refreshActivity();
    QCoro::Task<> moments = m_strip->load();
    co_await posts;
    co_await unread;
    co_await activity;
    co_await moments;
}

QCoro::Task<> CampusHomeScreen::openActivity()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer<CampusHomeScreen> self(this);
    co_await navigator->push(new NotificationsScreen(m_api), QStringLiteral("NotificationsScreen"));
    if (!self)
        co_return;
    co_await refreshActivity();
    if (!self)
        co_return;
    co_await refreshUnread();
}

void CampusHomeScreen::openSearch()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    startDetached([](Navigator *nav, QWidget *page) -> QCoro::Task<> { co_await nav->push(page, QStringLiteral("UserSearchScreen")); }(
        navigator, new UserSearchScreen(m_api)));
}

QCoro::Task<> CampusHomeScreen::openMessages()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer<CampusHomeScreen> self(this);
    co_await navigator->push(new MessagesScreen(m_api, false), QStringLiteral("MessagesScreen"));
    if (!self)
        co_return;
    co_await refreshUnread();
}

QCoro::Task<> CampusHomeScreen::openPost(PostRef post)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !post)
        co_return;
    const int index = int(m_posts.indexOf(post));
    if (index < 0)
        co_return;
    QPointer<CampusHomeScreen> self(this);
    // The viewer goes on with the feed's pages after the ones loaded here, and writes likes and
    // views into the feed's own records.
    FullScreenReelsOptions options;
    options.nextCursor = m_nextCursor;
    co_await navigator->push(new FullScreenReelsView(m_api, m_posts, index, options), QStringLiteral("FullScreenReelsView"));
    if (!self)
        co_return;
    m_feed->viewport()->update();
}

} // namespace nestova
