#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <memory>
#include <optional>

#include "app/screens/spotlights/spotlights_strip.h"
#include "app/screens/user/profile_social_summary.h"
#include "app/utils/post_record.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/app_scaffold.h"
#include "app/utils/paged_loader.h"
#include "app/utils/paged_rows.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace nestova {

class BusyAction;
class CardGridView;
class CardKind;
class PagedLoader;
class ScreenBase;
class SegmentedControl;
class SkeletonRefreshIndicator;
class SocialApi;

// One user's public page of posts: a profile header with counts, follow toggle, message button,
// catalogue and provider links and the user's spotlights, then a three-column grid of the
// user's own posts or of the posts the user reshared, paged by cursor; a tile opens the
// full-screen reels viewer at that post.
class UserReelsScreen : public AppScaffold {
    Q_OBJECT
public:
    static inline const QString kPostsSegment = QStringLiteral("Posts");
    static inline const QString kResharesSegment = QStringLiteral("Reshares");
    static inline const QString kNoReelsText = QStringLiteral("No reels yet.");
    static inline const QString kNoResharesText = QStringLiteral("No reshares yet.");
    static inline const QString kRetryProfileText = QStringLiteral("Retry profile");
    static inline const QString kMessageText = QStringLiteral("Message");
    static inline const QString kCatalogueText = QStringLiteral("View catalogue");
    static inline const QString kPlacesText = QStringLiteral("Places & ratings");
    // Pages are fetched while less than this much of the list lies below the view.
    static constexpr int kLoadMoreExtent = 200;
    static constexpr int kTileSpacing = 2;

    UserReelsScreen(std::shared_ptr<SocialApi> api, QString userId, QString username, QWidget *parent = nullptr);
    ~UserReelsScreen() override;

    // The first page (or, with `next`, the page after the last one).
    QCoro::Task<> load(bool next = false);
    QCoro::Task<> loadProfile();
    QCoro::Task<> loadViewer();
    QCoro::Task<> message();
    // Pull to refresh: the first page and the profile together, then the counts and spotlights.
    QCoro::Task<> refresh();
    // Switches between the user's posts and reshares.
    void setShowReshares(bool reshares);
    // Opens the reels viewer at the tile of post `index`.
    QCoro::Task<> openPost(int index);
    // Builds the header for the current profile state.
    QWidget *profileHeader();

    const QString &userId() const { return m_userId; }
    const QString &username() const { return m_username; }
    const QList<PostRef> &posts() const { return m_posts; }
    const std::optional<QString> &nextCursor() const { return m_nextCursor; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    // The first page is on its way.
    bool loading() const;
    // A next page is on its way.
    bool loadingMore() const;
    bool showReshares() const { return m_showReshares; }
    const std::optional<QJsonObject> &profile() const { return m_profile; }
    const std::optional<QString> &profileError() const { return m_profileError; }
    bool messaging() const;
    const std::optional<QString> &viewerId() const { return m_viewerId; }
    // Whether the signed-in user is the user shown (ids compared without regard to case).
    bool isOwnPage() const;
    QString titleText() const;

    CardGridView *grid() const { return m_grid; }
    SegmentedControl *segments() const { return m_segments; }
    QPushButton *messageButton() const { return m_message; }
    QPushButton *retryButton() const;
    QPushButton *retryProfileButton() const { return m_retryProfile; }
    QPushButton *placesButton() const { return m_places; }
    // The sentence under the header: the failure's while one shows, else the empty text.
    QLabel *statusText() const;
    SpotlightsStrip *spotlights() const { return m_spotlights; }
    ProfileSocialSummary *summary() const { return m_summary; }
    SafetyActions *safetyActions() const { return m_safety; }
    SkeletonRefreshIndicator *refreshIndicator() const { return m_refresh; }

private:
    void rebuildHeader();
    void renderStatus();
    void renderTitle();
    void showPosts(bool reset, const QList<PostRef> &added, const QList<PostRef> &replaced);
    void maybeLoadMore();
    QCoro::Task<LoadedPage> fetchPage(QString cursor);
    void afterPageLoad();

    std::shared_ptr<SocialApi> m_api;
    QString m_userId;
    QString m_username;

    QList<PostRef> m_posts;
    std::optional<QString> m_nextCursor;
    std::optional<QString> m_loadError;
    bool m_showReshares = false;
    PagedLoader *m_loader;
    // The posts of the pages the loader holds, by the rows it was handed.
    PagedRows<PostRef> m_pageRows;
    std::optional<QJsonObject> m_profile;
    std::optional<QString> m_profileError;
    BusyAction *m_messaging;
    std::optional<QString> m_viewerId;

    std::shared_ptr<CardKind> m_tiles;
    CardGridView *m_grid = nullptr;
    SkeletonRefreshIndicator *m_refresh = nullptr;
    QWidget *m_header = nullptr;
    QVBoxLayout *m_headerLayout = nullptr;
    QWidget *m_profileHolder = nullptr;
    QVBoxLayout *m_profileLayout = nullptr;
    QWidget *m_profileView = nullptr;
    QPointer<ProfileSocialSummary> m_summary;
    QPointer<SpotlightsStrip> m_spotlights;
    QPointer<QPushButton> m_message;
    QPointer<QPushButton> m_retryProfile;
    QPointer<QPushButton> m_places;
    QPointer<SafetyActions> m_safety;
    SegmentedControl *m_segments = nullptr;
    QWidget *m_status = nullptr;
    ScreenBase *m_statusBase = nullptr;
    // The placeholder of a next page, under the grid.
    ScreenBase *m_footer = nullptr;
};

} // namespace nestova
