#pragma once

#include <QCoroTask>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <random>

#include "app/utils/post_record.h"
#include "app/widgets/app_scaffold.h"
#include "engine/async/generation.h"

namespace nestova {

class AppLifecycle;
class HomeFeedSource;
class HomeFeedState;
class HomeTopBar;
class MomentsStrip;
class SkeletonRefreshIndicator;
class SocialApi;
class SocialLive;
class TimelineView;

// The Home tab: the community's photo posts as an endless feed under a top bar ("Activity",
// the title, "Search people", "Messages", with the unread badges) and the moments strip. The
// feed pages through the server's posts a few at a time, loads the next page as the user nears
// the end, reshuffles the first page on a refresh, and keeps its badges current from the live
// connection. Everything scrolls as one recycled-row list, so a long feed keeps only the cards
// in view alive.
class CampusHomeScreen : public AppScaffold {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 620;
    static constexpr int kLookAhead = 200;
    static constexpr int kGap = 24;
    static constexpr int kMoreHeight = 300;

    // `title` stands in the middle of the top bar; `onOpenProfile` selects the Profile tab.
    // `api` and `seed` are for tests: by default the screen makes its own client and seeds its
    // generator from the system.
    CampusHomeScreen(QWidget *title, std::function<void()> onOpenProfile, QWidget *parent = nullptr,
                     std::shared_ptr<SocialApi> api = nullptr, std::optional<quint32> seed = std::nullopt);
    ~CampusHomeScreen() override;

    // A full load (the first page), or with `next` the page after the shown ones.
    QCoro::Task<> load(bool next = false);
    void onScroll();
    QCoro::Task<> refreshUnread();
    QCoro::Task<> refreshActivity();
    void refreshUnreadFromLive();
    // Pull to refresh: a full load, both badges and the moments strip, together.
    QCoro::Task<> refresh();

    // The buttons' actions.
    QCoro::Task<> openActivity();
    void openSearch();
    QCoro::Task<> openMessages();
    // Opens the reels viewer at a post of the feed.
    QCoro::Task<> openPost(PostRef post);
    // "Retry": the next page when posts are shown and more exist, else a full load.
    void retry();
    void openProfile() const
    {
        if (m_onOpenProfile)
            m_onOpenProfile();
    }

    // ---- State ----
    const QList<PostRef> &posts() const { return m_posts; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &nextCursor() const { return m_nextCursor; }
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    bool refreshing() const { return m_refreshGuard; }
    quint64 loadCounter() const { return m_loadCounter.current(); }
    qint64 unreadMessages() const { return m_unreadMessages; }
    qint64 unreadActivity() const { return m_unreadActivity; }
    const std::shared_ptr<SocialApi> &api() const { return m_api; }

    // ---- Views ----
    TimelineView *feed() const { return m_feed; }
    HomeTopBar *topBar() const { return m_topBar; }
    MomentsStrip *momentsStrip() const { return m_strip; }
    HomeFeedState *stateLine() const { return m_state; }
    SkeletonRefreshIndicator *refreshIndicator() const { return m_refresh; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Badge {
        bool inFlight = false;
        bool again = false;
    };
    // The rows of the feed as the state stands; `reset` starts the view at the top again.
    void rebuildRows(bool reset = false);
    void merge(QList<PostRef> page, bool next, const std::optional<QString> &received);
    QCoro::Task<> refreshCount(bool messages);
    void start();

    std::function<void()> m_onOpenProfile;
    std::shared_ptr<SocialApi> m_api;
    bool m_ownsApi;
    std::mt19937 m_random;

    QList<PostRef> m_posts;
    std::optional<QString> m_error;
    std::optional<QString> m_nextCursor;
    bool m_loading = true;
    bool m_loadingMore = false;
    bool m_refreshGuard = false;
    Generation m_loadCounter;
    qint64 m_unreadMessages = 0;
    qint64 m_unreadActivity = 0;
    Badge m_messagesBadge;
    Badge m_activityBadge;
    bool m_started = false;

    QPointer<AppLifecycle> m_lifecycle;
    QPointer<SocialLive> m_live;
    HomeTopBar *m_topBar = nullptr;
    QWidget *m_stripHost = nullptr;
    MomentsStrip *m_strip = nullptr;
    HomeFeedState *m_state = nullptr;
    QWidget *m_more = nullptr;
    QWidget *m_end = nullptr;
    HomeFeedSource *m_source = nullptr;
    TimelineView *m_feed = nullptr;
    SkeletonRefreshIndicator *m_refresh = nullptr;
};

} // namespace nestova
