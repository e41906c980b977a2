#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <memory>
#include <optional>

#include "app/screens/spotlights/spotlights_strip.h"
#include "app/screens/user/profile_social_summary.h"
#include "app/utils/post_record.h"
#include "app/widgets/app_scaffold.h"
#include "engine/async/generation.h"

class QPushButton;
class QVBoxLayout;

namespace nestova {

class AccommodationApi;
class CardGridView;
class CardKind;
class FailureView;
class ScreenBase;
class SegmentedControl;
class SkeletonRefreshIndicator;
class SocialApi;

// The Profile tab: the signed-in user's own account. The app bar carries the handle, "Create
// post", Explore and Settings (where signing out happens); the header the follow counts, the
// photo, the name and the user's spotlights; below them the user's posts (as Posts and as Reels)
// and reshares in grids of square thumbnails, paged on demand, pulled down to refresh.
//
// Each list (own posts, reshares) has its own request number: a first-page load supersedes the
// loads of that list still running, whose replies are dropped, so that a late "Load more" never
// appends to a refreshed list and a page asked before a deletion never brings the post back.
class ProfileScreen : public AppScaffold {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>()>;
    enum Segment { Posts = 0, Reels = 1, Reshares = 2 };

    static constexpr int kMaxWidth = 680;
    static constexpr int kAvatarDiameter = 84;
    static constexpr int kPostMaxWidth = 620;
    static inline const QString kLoadFailedText = QStringLiteral("Could not load your profile. Please try again.");
    static inline const QString kLoadMoreText = QStringLiteral("Load more");
    static inline const QString kRetryPostsText = QStringLiteral("Retry posts");
    static inline const QString kCreateFirstText = QStringLiteral("Create your first post");

    // `userEmail` is the second text the shell holds for the user; it goes on to Settings as it is.
    ProfileScreen(QString displayName, QString userEmail, Callback onSignOut, QWidget *parent = nullptr);
    ~ProfileScreen() override;

    // The signed-in user's record; only the newest load's answer is taken.
    QCoro::Task<> load();
    // The first page of own posts (or reshares), or with `next` the page after the list's cursor.
    QCoro::Task<> loadPosts(bool next = false, bool reshared = false);
    // The page of one post, with its delete for the owner.
    QCoro::Task<> openPost(PostRef post);
    // Pushes the settings page; the profile is loaded again when it closes.
    void openSettings();
    QCoro::Task<> settings();
    // "Your dashboard": the insights.
    void openDashboard();
    // Pushes the post composer, empty; a published post brings back Posts with its first page.
    void openComposer();
    QCoro::Task<> createPost();
    // What the settings page runs to sign out: back to the navigator's first page, then the
    // shell's sign-out.
    QCoro::Task<> signOut();
    // Pull to refresh: the profile, the current list's first page, the spotlights.
    QCoro::Task<> refresh();
    void selectSegment(int segment);
    // A thumbnail of the current list was tapped.
    QCoro::Task<> openThumbnail(int index);
    // Asks, then deletes `post` while this tab and `page` are shown.
    QCoro::Task<> deletePost(PostRef post, QPointer<QWidget> page);

    // "@" and the username, or "Profile" while none is known.
    QString titleText() const;
    // What a post record of the own list must say to be listed: `isOwn` the boolean true.
    static QList<PostRef> ownOnly(const QList<PostRef> &posts);

    const QString &displayName() const { return m_displayName; }
    const QString &userEmail() const { return m_userEmail; }
    const std::optional<QJsonObject> &profile() const { return m_profile; }
    const std::optional<QString> &profileError() const { return m_profileError; }
    // No answer yet to a load of the user's record.
    bool profileLoading() const { return !m_profile && !m_profileError; }
    int segment() const { return m_segment; }
    const QList<PostRef> &ownPosts() const { return m_own.posts; }
    const QList<PostRef> &reshares() const { return m_reshared.posts; }
    const std::optional<QString> &ownCursor() const { return m_own.cursor; }
    const std::optional<QString> &resharesCursor() const { return m_reshared.cursor; }
    const std::optional<QString> &ownError() const { return m_own.error; }
    const std::optional<QString> &resharesError() const { return m_reshared.error; }
    bool ownLoading() const { return m_own.loading; }
    bool resharesLoading() const { return m_reshared.loading; }

    QWidget *settingsButton() const { return m_settings; }
    QWidget *exploreEntry() const { return m_explore; }
    QToolButton *newPostButton() const { return m_newPost; }
    // The user's editable spotlights strip, once the user's id is known (null before).
    SpotlightsStrip *spotlightsStrip() const { return m_spotlights; }
    ProfileSocialSummary *summary() const { return m_summary; }
    SegmentedControl *segments() const { return m_segments; }
    CardGridView *grid() const { return m_grid; }
    QWidget *avatar() const { return m_avatar; }
    QPushButton *loadMoreButton() const { return m_loadMore; }
    QPushButton *retryPostsButton() const;
    QLabel *postsErrorLabel() const;
    QWidget *emptyState() const { return m_empty; }
    QLabel *emptyTitle() const { return m_emptyTitle; }
    QPushButton *createFirstButton() const { return m_createFirst; }
    QLabel *profileErrorLabel() const;
    QPushButton *dashboardButton() const { return m_dashboard; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct PostList {
        QList<PostRef> posts;
        std::optional<QString> cursor;
        std::optional<QString> error;
        bool loading = false;
        int request = 0;
    };

    PostList &listOf(bool reshared) { return reshared ? m_reshared : m_own; }
    const PostList &shownList() const { return m_segment == Reshares ? m_reshared : m_own; }
    void rebuildHeader();
    void renderTitle();
    void renderList();
    void renderFooter();
    QCoro::Task<> reloadCounts();
    QCoro::Task<> openViewer(QList<PostRef> posts, int index, bool reshared);

    QString m_displayName;
    QString m_userEmail;
    Callback m_onSignOut;
    std::shared_ptr<AccommodationApi> m_api;
    std::shared_ptr<SocialApi> m_social;

    std::optional<QJsonObject> m_profile;
    std::optional<QString> m_profileError;
    Generation m_profileLoads;
    int m_segment = Posts;
    PostList m_own;
    PostList m_reshared;

    QToolButton *m_newPost;
    QWidget *m_explore;
    QWidget *m_settings;
    std::shared_ptr<CardKind> m_tiles;
    CardGridView *m_grid;
    SkeletonRefreshIndicator *m_refresh;
    QWidget *m_header;
    QVBoxLayout *m_headerLayout;
    QWidget *m_headerView = nullptr;
    QPointer<ProfileSocialSummary> m_summary;
    QPointer<SpotlightsStrip> m_spotlights;
    QPointer<QWidget> m_avatar;
    QPointer<FailureView> m_profileFailure;
    QPointer<QPushButton> m_dashboard;
    SegmentedControl *m_segments;
    QWidget *m_footer;
    ScreenBase *m_postsPlaceholder; // the placeholder while the shown list loads
    QPushButton *m_loadMore;
    FailureView *m_postsFailure;
    QWidget *m_empty;
    QLabel *m_emptyIcon;
    QLabel *m_emptyTitle;
    QLabel *m_emptyText;
    QPushButton *m_createFirst;
};

} // namespace nestova
