#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/utils/post_record.h"

class QLabel;
class QScrollArea;
class QToolButton;

namespace nestova {

class LikeFeedback;
class MusicClipController;
class MusicPreloader;
class NetworkImage;
class PostImageCarousel;
class PostSharingSettings;
class PostSoundtrack;
class PostViewTracker;
class ReshareIconWidget;
class SafetyActions;
class SocialApi;

// One full-screen page of the reels viewer: the author's header, the caption and photos, and the
// actions on the post (like, comments, share, reshare, the owner's sharing settings and likes,
// report and block). Its counts are read from the shared record once, when the page is made;
// confirmed changes are written back into the record, so every page and list holding it shows
// them. While the page is the viewer's current one its soundtrack plays and its view counts.
class WendrixReelPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kSponsoredText = QStringLiteral("Sponsored");
    static inline const QString kCloseTooltip = QStringLiteral("Close");
    static inline const QString kLikeTooltip = QStringLiteral("Like post");
    static inline const QString kUnlikeTooltip = QStringLiteral("Unlike post");
    static inline const QString kCommentsTooltip = QStringLiteral("Comments");
    static inline const QString kShareTooltip = QStringLiteral("Share reel to DM");
    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 5.0;
    static constexpr int kActionBarBottomGap = 80;
    static constexpr int kSoundtrackBottom = 92;

    struct Options {
        // The page is the viewer's current one.
        bool active = false;
        // The viewer's preloader, handed to the soundtrack bar.
        std::weak_ptr<MusicPreloader> preloader;
        // Told when the page's clip has started, has failed or was muted.
        std::function<void()> onMusicReady;
        // Makes the soundtrack bar's player (libmpv when empty; tests hand in fakes).
        std::function<std::unique_ptr<MusicClipController>()> makeController;
    };

    WendrixReelPage(PostRef post, std::shared_ptr<SocialApi> api, Options options, QWidget *parent = nullptr);
    ~WendrixReelPage() override;

    // The viewer's rebuild when its current page changes.
    void setActive(bool active);
    bool active() const { return m_options.active; }

    QCoro::Task<> handleLike();
    QCoro::Task<> openComments();
    QCoro::Task<> share();
    void openAuthorPosts();
    // The post's photo addresses: `imageUrls` when it is a list, else `imageUrl` alone, else none.
    QStringList imageUrls() const;
    // The one zoomable photo of `imageUrl`, or the broken-image view without one.
    QWidget *buildSingleImageView();

    const PostRef &post() const { return m_post; }
    int likesCount() const { return m_likesCount; }
    int commentsCount() const { return m_commentsCount; }
    bool hasLiked() const { return m_hasLiked; }
    bool liking() const { return m_liking; }
    int feedbackTrigger() const { return m_feedbackTrigger; }
    bool feedbackLiked() const { return m_feedbackLiked; }
    // The photo list the carousel waits for, once it has arrived (none before, or for fewer than
    // two photos).
    const std::optional<QStringList> &pendingImageUrls() const { return m_pendingImageUrls; }
    bool waitingForImages() const { return m_waitingForImages; }

    QWidget *header() const { return m_header; }
    QWidget *avatar() const { return m_avatar; }
    QWidget *nameBlock() const { return m_nameBlock; }
    QToolButton *closeButton() const { return m_close; }
    QWidget *imageArea() const { return m_imageArea; }
    QWidget *captionView() const { return m_caption; }
    PostImageCarousel *carousel() const { return m_carousel; }
    QWidget *actionBar() const { return m_actions; }
    PostSharingSettings *sharingSettings() const { return m_sharing; }
    SafetyActions *safetyActions() const { return m_safety; }
    QToolButton *likeButton() const { return m_likeButton; }
    QToolButton *likeCountButton() const { return m_likeCount; }
    QToolButton *commentsButton() const { return m_commentsButton; }
    QToolButton *shareButton() const { return m_shareButton; }
    ReshareIconWidget *reshareButton() const { return m_reshare; }
    LikeFeedback *feedback() const { return m_feedback; }
    PostSoundtrack *soundtrack() const { return m_soundtrack; }
    PostViewTracker *tracker() const { return m_tracker; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void buildHeader(QWidget *parent);
    void buildContent(QWidget *parent);
    void buildActions(QWidget *parent);
    void rebuildImageArea();
    void refreshActions();
    void placeOverlays();
    QCoro::Task<> openLikes();

    PostRef m_post;
    std::shared_ptr<SocialApi> m_api;
    Options m_options;

    int m_likesCount = 0;
    int m_commentsCount = 0;
    bool m_hasLiked = false;
    bool m_liking = false;
    int m_feedbackTrigger = 0;
    bool m_feedbackLiked = false;
    std::optional<QStringList> m_pendingImageUrls;
    bool m_waitingForImages = false;
    QStringList m_imageUrlsAtCreation;

    PostViewTracker *m_tracker = nullptr;
    QWidget *m_inner = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_avatar = nullptr;
    QWidget *m_nameBlock = nullptr;
    QToolButton *m_close = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_imageArea = nullptr;
    QWidget *m_imageHolder = nullptr;
    QWidget *m_caption = nullptr;
    QScrollArea *m_captionScroll = nullptr;
    PostImageCarousel *m_carousel = nullptr;
    QWidget *m_actions = nullptr;
    PostSharingSettings *m_sharing = nullptr;
    SafetyActions *m_safety = nullptr;
    QToolButton *m_likeButton = nullptr;
    QToolButton *m_likeCount = nullptr;
    QToolButton *m_commentsButton = nullptr;
    QToolButton *m_shareButton = nullptr;
    ReshareIconWidget *m_reshare = nullptr;
    LikeFeedback *m_feedback = nullptr;
    PostSoundtrack *m_soundtrack = nullptr;
};

} // namespace nestova
