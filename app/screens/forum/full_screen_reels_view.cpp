/*
 * Drives a vertical pager over a growing list of post records, with a loading skeleton and an
 * error card laid over it. onPageChanged is the hub: it moves m_index, which the prefetch methods
 * and the wheel handling read, then activates the current page and runs the prefetches. loadMore
 * appends new server posts to both m_originals and m_pages, and repeats to m_pages alone; entries
 * are never removed, so indexes stay valid. Wheel input runs from handleWheelEvent through wheel
 * and goToPage to the pager, whose pageSettled signal leads back to onPageChanged. After
 * m_loading, m_error or m_pages changes, refresh must run to update the overlays.
 */
#include "app/screens/forum/full_screen_reels_view.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSet>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "app/config/campus_palette.h"
#include "app/screens/forum/reel_pager.h"
#include "app/screens/forum/wendrix_reel_page.h"
#include "app/services/communication/social_api.h"
#include "app/services/media/music_preloader.h"
#include "app/services/media/post_music.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/utils/clock_animation.h"
#include "app/utils/failure_details.h"
#include "app/widgets/campus_scroll_controller.h"
#include "app/widgets/loading_skeleton.h"
#include "engine/async/detached.h"
#include "engine/frame_callbacks.h"
#include "engine/motion.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

Q_LOGGING_CATEGORY(lcReels, "nestova.ui.reels")

// The first photo of a post: the first of `imageUrls` when that is a non-empty list, else
// `imageUrl`.
QString artworkOf(const PostRef &post)
{
    const QJsonValue urls = post->value(QStringLiteral("imageUrls"));
    if (urls.isArray() && !urls.toArray().isEmpty()) {
        const QJsonValue first = urls.toArray().first();
        // A first entry that is not a string is converted through QVariant, so a number becomes
        // its digits.
        return first.isString() ? first.toString() : first.toVariant().toString();
    }
    const QJsonValue single = post->value(QStringLiteral("imageUrl"));
    return single.isString() ? single.toString() : QString();
}

// Both parameters are taken by value: the coroutine frame then owns them while the fetch is
// suspended, even if the viewer is gone by then. A failed fetch only leaves a debug line, because
// artwork prefetching is optional.
QCoro::Task<> fetchArtwork(std::shared_ptr<RemoteContentCache> cache, QString url)
{
    try {
        co_await cache->fetch(QUrl(url));
    } catch (const std::exception &failure) {
        qCDebug(lcReels) << "artwork not prefetched:" << failure.what();
    }
}

} // namespace

// `options` is moved into m_options, so the later initializers read m_options; that relies on
// m_options being declared before m_cursor and m_preloader. The start index is clamped, so 9 with
// 5 posts becomes 4. An empty list is handled apart because std::clamp needs a lower bound that
// does not exceed the upper one, which would be -1.
FullScreenReelsView::FullScreenReelsView(std::shared_ptr<SocialApi> api, QList<PostRef> posts, int initialIndex,
                                         Options options, QWidget *parent)
    : AppScaffold(nullptr, parent), m_api(std::move(api)), m_options(std::move(options)), m_originals(posts),
      m_pages(posts), m_cursor(m_options.nextCursor),
      m_index(posts.isEmpty() ? 0 : std::clamp(initialIndex, 0, int(posts.size()) - 1)),
      m_preloader(std::make_shared<MusicPreloader>(m_options.makeController))
{
    setObjectName(QStringLiteral("fullScreenReelsView"));
    setBackgroundColor(qRgb(0, 0, 0));

    m_stack = new QWidget;
    m_pager = new ReelPager([this](int index, QWidget *parent) { return buildPage(index, parent); },
                            [this](int index) { return pageKey(index); },
                            m_index, m_stack);
    m_pager->setWheelHandler([this](QWheelEvent *event) { return handleWheelEvent(event); });
    connect(m_pager, &ReelPager::pageSettled, this, &FullScreenReelsView::onPageChanged);

    m_empty = new QLabel(kEmptyText, m_stack);
    m_empty->setObjectName(QStringLiteral("reelsEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setStyleSheet(QStringLiteral("color: %1; font-size: 16px;").arg(ThemeStyle::css(CampusPalette::of(this).onMedia())));

    m_loadingView = new LoadingSkeleton(SkeletonLayout::media, 2, m_stack);
    m_loadingView->setObjectName(QStringLiteral("reelsLoading"));
    m_loadingView->hide();

    m_errorCard = new QFrame(m_stack);
    m_errorCard->setObjectName(QStringLiteral("reelsErrorCard"));
    m_errorCard->setAttribute(Qt::WA_StyledBackground);
    auto *errorRow = new QHBoxLayout(m_errorCard);
    errorRow->setContentsMargins(16, 8, 8, 8);
    m_errorText = new QLabel(m_errorCard);
    m_errorText->setObjectName(QStringLiteral("reelsErrorText"));
    m_errorText->setWordWrap(true);
    m_errorText->setTextFormat(Qt::PlainText);
    errorRow->addWidget(m_errorText, 1);
    m_retry = new QPushButton(kRetryText, m_errorCard);
    m_retry->setObjectName(QStringLiteral("reelsRetry"));
    m_retry->setFlat(true);
    m_retry->setCursor(Qt::PointingHandCursor);
    // Calls loadMore directly, since prefetch refuses to run while m_error is set.
    connect(m_retry, &QPushButton::clicked, this, [this] { startDetached(loadMore()); });
    errorRow->addWidget(m_retry);
    m_errorCard->hide();

    setBody(m_stack);
    // Installed only after the pager, label, skeleton and card exist, because placeOverlays
    // dereferences them all.
    m_stack->installEventFilter(this);
    m_pager->setCount(int(m_pages.size()));
    refresh();

    afterNextFrame(this, [this] {
        prefetch();
        prefetchMusic();
        prefetchArtwork();
    });
}

FullScreenReelsView::~FullScreenReelsView()
{
    // Each built page also holds a shared reference to the preloader, so releasing m_preloader
    // alone need not end it.
    m_preloader->dispose();
}

QString FullScreenReelsView::pageKey(int index) const
{
    if (index < 0 || index >= m_pages.size())
        return {};
    // The index keeps repeats of one post apart: with 5 originals, post "a" has the key "a:0"
    // first and "a:5" when it is repeated.
    return m_pages[index]->id() + QLatin1Char(':') + QString::number(index);
}

WendrixReelPage *FullScreenReelsView::page(int index) const
{
    return qobject_cast<WendrixReelPage *>(m_pager->pageWidget(index));
}

QWidget *FullScreenReelsView::buildPage(int index, QWidget *parent)
{
    if (index < 0 || index >= m_pages.size())
        return nullptr;
    WendrixReelPage::Options options;
    // Only the starting state; onPageChanged switches it with setActive as the user moves on.
    options.active = index == m_index;
    options.preloader = m_preloader;
    // The page's callback may fire after the viewer is destroyed, so it holds a guarded pointer
    // and not `this`.
    QPointer<FullScreenReelsView> self(this);
    options.onMusicReady = [self, index] {
        if (self)
            self->onMusicReady(index);
    };
    options.makeController = m_options.makeController;
    auto *built = new WendrixReelPage(m_pages[index], m_api, options, parent);
    built->setObjectName(pageKey(index));
    return built;
}

// Chooses the endpoint: an owner wins over a query, and without either the feed is read. The
// optionals are tested for presence, so an empty query text still selects the explorer.
QCoro::Task<QJsonObject> FullScreenReelsView::request(std::optional<QString> cursor)
{
    // Local copies keep the client and the option strings alive across the await, so no member is
    // needed once the request is suspended.
    std::shared_ptr<SocialApi> api = m_api;
    const Options options = m_options;
    if (!options.ownerId) {
        if (!options.query)
            co_return co_await api->posts(cursor);
        co_return co_await api->explorePosts(cursor, *options.query, options.seed);
    }
    if (options.showReshares)
        co_return co_await api->reshares(cursor, *options.ownerId);
    co_return co_await api->userPosts(*options.ownerId, cursor);
}

QCoro::Task<> FullScreenReelsView::loadMore()
{
    // m_loading is set before the first suspension, so overlapping calls return here. The empty
    // check also keeps the modulo below from dividing by zero.
    if (m_loading || m_originals.isEmpty())
        co_return;
    m_loading = true;
    m_error.reset();
    refresh();
    QPointer<FullScreenReelsView> self(this);
    std::exception_ptr failure;
    try {
        if (m_cursor) {
            const std::optional<QString> sent = m_cursor;
            const QJsonObject reply = co_await request(sent);
            // The viewer may have been destroyed during the await; no member may be touched before
            // this check.
            if (!self)
                co_return;
            // Server pages can overlap with posts already held. Ids are also added while the reply
            // is read, so a post listed twice in one reply is appended once.
            QSet<QString> ids;
            for (const PostRef &post : std::as_const(m_originals))
                ids.insert(post->id());
            const PostPage page = PostPage::fromJson(reply, sent);
            for (const PostRef &post : page.posts) {
                if (ids.contains(post->id()))
                    continue;
                ids.insert(post->id());
                m_originals.append(post);
                m_pages.append(post);
            }
            // An empty page ends paging even when it names a further cursor.
            m_cursor = page.posts.isEmpty() ? std::nullopt : page.nextCursor;
        }
        // Repeats continue the cycle where m_pages stops. With 5 originals and 5 pages, s is 0 and
        // entries 0, 1, 2 are added; at 8 pages, s is 3 and entries 3, 4, 0 follow. m_index is
        // read after the await, so a user still far from the end gets no repeats yet; a later
        // prefetch adds them.
        if (!m_cursor && m_index >= m_pages.size() - 2) {
            const qsizetype n = m_originals.size();
            const qsizetype s = m_pages.size() % n;
            for (qsizetype k = 0; k < kRepeats; ++k)
                m_pages.append(m_originals[(s + k) % n]);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Needed a second time because a failed request skips the check inside the try block.
    if (!self)
        co_return;
    if (failure) {
        m_error = chatFailureDetails(failure);
        qCDebug(lcReels) << "reels page failed:" << *m_error;
    }
    m_loading = false;
    m_pager->setCount(int(m_pages.size()));
    refresh();
    prefetchMusic();
    prefetchArtwork();
    if (!m_error && m_cursor && m_index >= m_pages.size() - 2) {
        // A reply that added nothing new is followed by the next request.
        afterNextFrame(this, [this] { prefetch(); });
    }
}

void FullScreenReelsView::prefetch()
{
    // With 5 pages this starts at index 3. A stored error stops automatic attempts, so paging on
    // after a failure does not send the request again until Retry clears it.
    if (m_index >= m_pages.size() - 2 && !m_loading && !m_error)
        startDetached(loadMore());
}

bool FullScreenReelsView::isTopRoute() const
{
    Navigator *navigator = Navigator::of(this);
    // A viewer without a navigator, or not shown by one, counts as the top route, so its
    // prefetches still run.
    if (!navigator || !Navigator::isShown(this))
        return true;
    return navigator->isTopRoute(this);
}

void FullScreenReelsView::prefetchMusic()
{
    if (!isTopRoute() || m_pages.isEmpty())
        return;
    // A music map the soundtrack cannot read shows no bar, so it counts as no music.
    const bool hasMusic = PostMusic::readServerMap(m_pages[m_index]->value(QStringLiteral("music"))).has_value();
    // The current soundtrack goes first: the next one is preloaded only after this page has
    // reported ready through onMusicReady. A page without music has nothing to wait for.
    if (hasMusic && m_musicReadyIndex != m_index)
        return;
    if (m_index + 1 < m_pages.size() && m_pages[m_index + 1]->value(QStringLiteral("music")).isObject())
        m_preloader->preload(QJsonValue(m_pages[m_index + 1]->value(QStringLiteral("music")).toObject()));
    else
        m_preloader->preload(QJsonValue());
}

void FullScreenReelsView::prefetchArtwork()
{
    if (!isTopRoute())
        return;
    // The next page comes before the previous one.
    for (int candidate : {m_index + 1, m_index - 1}) {
        if (candidate < 0 || candidate >= m_pages.size())
            continue;
        const QString url = artworkOf(m_pages[candidate]);
        if (url.isEmpty() || m_prefetchedUrls.contains(url))
            continue;
        m_prefetchedUrls.append(url);
        // Drops the oldest addresses beyond the limit of 6, so a seventh pushes out the first,
        // which may then be requested again.
        while (m_prefetchedUrls.size() > kPrefetchedUrlLimit)
            m_prefetchedUrls.removeFirst();
        Q_EMIT artworkRequested(url);
        if (std::shared_ptr<RemoteContentCache> cache = RemoteContentCache::shared())
            startDetached(fetchArtwork(cache, url));
    }
}

void FullScreenReelsView::onPageChanged(int index)
{
    m_index = index;
    for (int built : m_pager->builtPages())
        if (WendrixReelPage *shown = page(built))
            shown->setActive(built == m_index);
    // A report from an earlier visit must not count when the user returns to the same page.
    m_musicReadyIndex.reset();
    prefetch();
    prefetchMusic();
    prefetchArtwork();
}

void FullScreenReelsView::onMusicReady(int index)
{
    // Neighbouring pages are built too, and their reports must not release the preload.
    if (index != m_index)
        return;
    m_musicReadyIndex = index;
    prefetchMusic();
}

bool FullScreenReelsView::wheel(const ReelWheelSignal &signal)
{
    // Horizontal and exactly diagonal signals are left to others. This also rejects a zero dy, so
    // the direction below is always defined.
    if (!signal.fromMouse || !(std::abs(signal.dy) > std::abs(signal.dx)))
        return false;
    const int target = signal.dy > 0 ? m_index + 1 : m_index - 1;
    if (!m_wheelAnimating && (target < 0 || target >= m_pages.size()))
        return false;
    // Claimed: signals during the animation are dropped, so one flick moves one page.
    if (m_wheelAnimating || !m_pager->attached())
        return true;
    // A change of direction discards the distance gathered so far: 30 followed by -15 leaves -15,
    // not 15.
    if (m_wheelDelta != 0 && std::signbit(m_wheelDelta) != std::signbit(signal.dy))
        m_wheelDelta = 0;
    m_wheelDelta += signal.dy;
    // Small steps add up: 15 and 15 are claimed without moving, and a third 15 reaches 45, passes
    // the threshold of 40 and turns the page. The surplus is dropped.
    if (std::abs(m_wheelDelta) < kWheelThreshold)
        return true;
    m_wheelDelta = 0;
    goToPage(target);
    return true;
}

void FullScreenReelsView::goToPage(int target)
{
    // A jump has no animation, so m_wheelAnimating stays false and the next signal is not dropped.
    if (Motion::reduced()) {
        m_pager->jumpToPage(target);
        return;
    }
    m_wheelAnimating = true;
    QPointer<FullScreenReelsView> self(this);
    m_pager->animateToPage(target, kWheelDuration, cubicBezierCurve(0.215, 0.61, 0.355, 1.0), [self] {
        if (self)
            self->m_wheelAnimating = false;
    });
}

bool FullScreenReelsView::handleWheelEvent(QWheelEvent *event)
{
    ReelWheelSignal signal;
    const QInputDevice *device = event->device();
    signal.fromMouse = !device || device->type() == QInputDevice::DeviceType::Mouse;
    if (!event->angleDelta().isNull()) {
        const double perUnit = CampusScrollController::kPixelsPerNotch / CampusScrollController::kAngleUnitsPerNotch;
        // Qt reports a wheel turned away from the user as positive, while a positive dy here means
        // later posts, hence the minus sign. Pixel deltas serve only when no angle is given.
        signal.dx = -event->angleDelta().x() * perUnit;
        signal.dy = -event->angleDelta().y() * perUnit;
    } else {
        signal.dx = -event->pixelDelta().x();
        signal.dy = -event->pixelDelta().y();
    }
    return wheel(signal);
}

void FullScreenReelsView::refresh()
{
    const bool empty = m_pages.isEmpty();
    m_empty->setVisible(empty);
    m_pager->setVisible(!empty);
    m_loadingView->setVisible(m_loading);
    if (m_error)
        m_errorText->setText(*m_error);
    m_errorCard->setVisible(m_error.has_value());
    const CampusPalette palette = CampusPalette::of(this);
    const MaterialTheme theme = ThemeScope::of(this);
    m_errorCard->setStyleSheet(QStringLiteral("#reelsErrorCard { background: %1; border-radius: 20px; }")
                                   .arg(QColor::fromRgba(theme.scheme.surface).name()));
    m_errorText->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(theme.scheme.onSurface).name()));
    Q_UNUSED(palette);
    placeOverlays();
}

void FullScreenReelsView::placeOverlays()
{
    const QRect area = m_stack->rect();
    m_pager->setGeometry(area);
    m_empty->setGeometry(area);
    const int skeletonHeight = m_loadingView->heightForWidth(area.width());
    // Both overlays end kBottomGap above the bottom edge: in an area 800 high, a skeleton 100 high
    // starts at 610.
    m_loadingView->setGeometry(0, area.height() - kBottomGap - skeletonHeight, area.width(), skeletonHeight);
    const int cardHeight = m_errorCard->sizeHint().height();
    m_errorCard->setGeometry(20, area.height() - kBottomGap - cardHeight, std::max(0, area.width() - 40), cardHeight);
    m_loadingView->raise();
    m_errorCard->raise();
}

bool FullScreenReelsView::eventFilter(QObject *watched, QEvent *event)
{
    // The stack can be resized without the viewer itself changing size, so its own resize events
    // are watched as well.
    if (watched == m_stack && event->type() == QEvent::Resize)
        placeOverlays();
    return AppScaffold::eventFilter(watched, event);
}

void FullScreenReelsView::resizeEvent(QResizeEvent *event)
{
    AppScaffold::resizeEvent(event);
    placeOverlays();
}

} // namespace nestova
