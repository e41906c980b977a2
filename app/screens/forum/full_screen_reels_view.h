#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/utils/post_record.h"
#include "app/widgets/app_scaffold.h"

class QLabel;
class QPushButton;
class QWheelEvent;

namespace nestova {

class MusicClipController;
class MusicPreloader;
class ReelPager;
class SocialApi;
class WendrixReelPage;

// The options of FullScreenReelsView.
struct FullScreenReelsOptions {
    // The cursor of the server page that follows the posts; none when the caller has none.
    std::optional<QString> nextCursor;
    // Page through this user's posts (or reshares) instead of the feed.
    std::optional<QString> ownerId;
    // Page through the explorer with this search text (only without an owner).
    std::optional<QString> query;
    // The explorer's ordering seed, sent with the query.
    std::optional<QString> seed;
    // With an owner: the user's reshares instead of the user's own posts.
    bool showReshares = false;
    // Makes the soundtrack players of the viewer and its pages (libmpv when empty).
    std::function<std::unique_ptr<MusicClipController>()> makeController;
};

// One wheel or touchpad signal over the viewer, as the viewer reads it.
struct ReelWheelSignal {
    // A wheel of a mouse (a touchpad's scrolling is not paged by the viewer).
    bool fromMouse = true;
    // Logical pixels; a positive dy moves towards later posts.
    double dx = 0;
    double dy = 0;
};

// The endless full-screen viewer of posts: a vertical pager with one WendrixReelPage per post.
// It goes on with the list it was opened with from the server as the user nears its end and,
// once the server has nothing further, appends repeats of the posts it holds, so it never ends.
// It prepares the next page's soundtrack and the neighbouring pages' artwork ahead of time, and
// pages with the mouse wheel as well as by dragging.
//
// The viewer copies the caller's list and never changes it, but shows the caller's records:
// likes, comments and reshares changed in the viewer show in the caller's lists.
class FullScreenReelsView : public AppScaffold {
    Q_OBJECT
public:
    static inline const QString kEmptyText = QStringLiteral("No reels yet.");
    static inline const QString kRetryText = QStringLiteral("Retry");
    static constexpr double kWheelThreshold = 40;
    static constexpr std::chrono::milliseconds kWheelDuration{280};
    static constexpr int kPrefetchedUrlLimit = 6;
    static constexpr int kRepeats = 3;
    static constexpr int kBottomGap = 90;

    using Options = FullScreenReelsOptions;

    FullScreenReelsView(std::shared_ptr<SocialApi> api, QList<PostRef> posts, int initialIndex, Options options = {},
                        QWidget *parent = nullptr);
    ~FullScreenReelsView() override;

    QCoro::Task<> loadMore();
    void prefetch();
    void prefetchMusic();
    void prefetchArtwork();
    // The viewer's wheel handler: true when it claims the signal (then no one else scrolls).
    bool wheel(const ReelWheelSignal &signal);
    // The pager settled on page `index`.
    void onPageChanged(int index);
    // Page `index` reports its soundtrack ready (started, failed or muted).
    void onMusicReady(int index);

    const QList<PostRef> &originals() const { return m_originals; }
    const QList<PostRef> &pages() const { return m_pages; }
    const std::optional<QString> &cursor() const { return m_cursor; }
    // What the viewer was opened with (the explorer's query and seed, the owner).
    const Options &options() const { return m_options; }
    int index() const { return m_index; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    std::optional<int> musicReadyIndex() const { return m_musicReadyIndex; }
    bool wheelAnimating() const { return m_wheelAnimating; }
    double wheelDelta() const { return m_wheelDelta; }
    // Oldest first.
    const QStringList &prefetchedUrls() const { return m_prefetchedUrls; }
    const std::shared_ptr<MusicPreloader> &preloader() const { return m_preloader; }
    ReelPager *pager() const { return m_pager; }
    // The page built for entry `index` of `pages` (null when it is not built).
    WendrixReelPage *page(int index) const;
    // The key of page `index`: the post's id, a colon and the index.
    QString pageKey(int index) const;
    QLabel *emptyLabel() const { return m_empty; }
    QWidget *errorCard() const { return m_errorCard; }
    QPushButton *retryButton() const { return m_retry; }
    QWidget *loadingView() const { return m_loadingView; }

Q_SIGNALS:
    // An artwork address went to the image cache.
    void artworkRequested(const QString &url);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildPage(int index, QWidget *parent);
    QCoro::Task<QJsonObject> request(std::optional<QString> cursor);
    bool isTopRoute() const;
    void refresh();
    void placeOverlays();
    bool handleWheelEvent(QWheelEvent *event);
    void goToPage(int target);

    std::shared_ptr<SocialApi> m_api;
    Options m_options;
    QList<PostRef> m_originals;
    QList<PostRef> m_pages;
    std::optional<QString> m_cursor;
    int m_index = 0;
    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<int> m_musicReadyIndex;
    std::shared_ptr<MusicPreloader> m_preloader;
    bool m_wheelAnimating = false;
    double m_wheelDelta = 0;
    QStringList m_prefetchedUrls;

    QWidget *m_stack = nullptr;
    ReelPager *m_pager = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_errorCard = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_retry = nullptr;
};

} // namespace nestova
