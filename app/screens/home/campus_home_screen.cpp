#include "app/screens/home/campus_home_screen.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>

#include "app/screens/forum/full_screen_reels_view.h"
#include "app/screens/forum/post_card.h"
#include "app/screens/moments/moments_strip.h"
#include "app/screens/user/user_search_screen.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/widgets/timeline_view.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {
Q_LOGGING_CATEGORY(lcHome, "nestova.ui.home")
} // namespace

CampusHomeScreen::CampusHomeScreen(QWidget *title, std::function<void()> onOpenProfile, QWidget *parent,
                                   std::shared_ptr<SocialApi> api)
    : AppScaffold(nullptr, parent), m_onOpenProfile(std::move(onOpenProfile)),
      m_api(api ? std::move(api) : std::make_shared<SocialApi>())
{
    setObjectName(QStringLiteral("campusHomeScreen"));
    setAppBar(new AppBar(QString()));
    if (title)
        appBar()->setTitleWidget(title);
    appBar()->addAction(QStringLiteral("search"), QStringLiteral("Search people"), [this] { openSearch(); });
    appBar()->addAction(QStringLiteral("person"), QStringLiteral("Profile"), [this] { openProfile(); });

    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_strip = new MomentsStrip(m_api, body);
    layout->addWidget(m_strip);
    m_message = new QLabel(body);
    m_message->setObjectName(QStringLiteral("homeMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->hide();
    layout->addWidget(m_message);
    m_source = new PostListSource(this);
    m_feed = new TimelineView(TimelineView::Order::Forward, body);
    m_feed->setObjectName(QStringLiteral("homeFeed"));
    QPointer<CampusHomeScreen> self(this);
    m_feed->addKind(std::make_shared<PostCardKind>(m_api, [self](const PostRef &post) {
        if (self)
            startDetached(self->openPost(post));
    }));
    m_feed->setSource(m_source);
    layout->addWidget(m_feed, 1);
    setBody(body);
    connect(m_feed, &TimelineView::nearEnd, this, [this] { startDetached(load()); });
    startDetached(load());
}

CampusHomeScreen::~CampusHomeScreen() = default;

QCoro::Task<> CampusHomeScreen::load()
{
    if (m_loading || m_ended)
        co_return;
    m_loading = true;
    QPointer<CampusHomeScreen> self(this);
    std::shared_ptr<SocialApi> api = m_api;
    const std::optional<QString> cursor = m_cursor;
    try {
        const QJsonObject reply = co_await api->posts(cursor);
        if (!self)
            co_return;
        const PostPage page = PostPage::fromJson(reply, cursor);
        m_cursor = page.nextCursor;
        m_ended = !page.nextCursor;
        m_source->append(page.posts);
        m_message->setText(QStringLiteral("Posts, moments and campus news will appear here."));
        m_message->setVisible(m_source->count() == 0);
    } catch (const std::exception &failure) {
        qCDebug(lcHome) << "home posts failed:" << failure.what();
        if (!self)
            co_return;
        if (m_source->count() == 0) {
            m_message->setText(chatFailureDetails(failure));
            m_message->show();
        }
    }
    m_loading = false;
}

void CampusHomeScreen::openSearch()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    startDetached([](Navigator *nav, QWidget *page) -> QCoro::Task<> { co_await nav->push(page, QStringLiteral("UserSearchScreen")); }(
        navigator, new UserSearchScreen(m_api)));
}

QCoro::Task<> CampusHomeScreen::openPost(PostRef post)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !post)
        co_return;
    const QList<PostRef> posts = m_source->posts();
    const int index = int(posts.indexOf(post));
    if (index < 0)
        co_return;
    // The viewer goes on with the feed's pages after the ones loaded here.
    FullScreenReelsOptions options;
    options.nextCursor = m_cursor;
    co_await navigator->push(new FullScreenReelsView(m_api, posts, index, options), QStringLiteral("FullScreenReelsView"));
}

} // namespace nestova
