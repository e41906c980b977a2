#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <functional>
#include <memory>

#include "app/utils/post_record.h"
#include "app/widgets/post_image_carousel.h"
#include "app/widgets/row_kind.h"
#include "app/widgets/timeline_row.h"
#include "app/widgets/timeline_source.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace nestova {

class ClockTimer;
class LikeFeedback;
class PostSharingSettings;
class PostViewTracker;
class ReshareIconWidget;
class SocialApi;

// What a post card shows that must outlive its row widget while the feed recycles rows: the
// counts and toggles (a like in flight keeps its busy flag), the burst counter and the
// carousel's page and zoom. Kept by post id in the feed's RowStateStore.
class PostCardState : public QObject {
    Q_OBJECT
public:
    bool read = false; // the counts were read from the record
    bool liked = false;
    int likes = 0;
    int comments = 0;
    bool saved = false;
    bool busy = false;
    bool feedbackState = false;
    int feedbackCounter = 0;
    std::shared_ptr<PostImageCarousel::State> carousel = std::make_shared<PostImageCarousel::State>();

Q_SIGNALS:
    void changed();
};

// The row data of a post in a feed: the shared record and what measuring reads of it (measuring
// runs on worker threads, which must not read the record while the UI thread writes it).
struct PostRowData {
    PostRef post;
    QString caption;
    bool hasMedia = false;
    bool hasStrip = false;
    bool hasPhoto = false;
    static PostRowData of(const PostRef &post);
};

// The feed card of one post: the author's header, the caption, the photo or photo carousel with
// the soundtrack over it, and the like, comments, share and reshare actions. It reads the record
// on every build and writes confirmed changes back into it. As a row of a TimelineView it is
// bound to one post after another; alone (a single-post page) it is made for one post.
class PostCard : public TimelineRow {
    Q_OBJECT
public:
    static inline const QString kLikeTooltip = QStringLiteral("Like post");
    static inline const QString kUnlikeTooltip = QStringLiteral("Unlike post");
    static inline const QString kCommentsTooltip = QStringLiteral("Comments");
    static inline const QString kShareTooltip = QStringLiteral("Share reel to DM");
    static constexpr int kMargin = 4;
    static constexpr int kHeaderHeight = 64;
    static constexpr int kMediaHeight = 400;
    static constexpr int kStripHeight = 48;
    static constexpr int kActionRowHeight = 56;
    static constexpr int kBottomGap = 12;
    static constexpr int kCaptionPadding = 12;

    using OpenCallback = std::function<void()>;

    // A row of a feed; `open` is told which post was tapped.
    PostCard(std::shared_ptr<SocialApi> api, std::function<void(const PostRef &)> open, QWidget *parent = nullptr);
    // One card for one post.
    PostCard(PostRef post, std::shared_ptr<SocialApi> api, OpenCallback open, QWidget *parent = nullptr);
    ~PostCard() override;

    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;
    // Shows `post` with `state` (a fresh state when none).
    void setPost(PostRef post, std::shared_ptr<PostCardState> state = nullptr);

    QCoro::Task<> like();
    void doubleTap();
    void open();
    QCoro::Task<> openComments();

    // The card's whole height at `width` for a post (what the row kind measures).
    static int measure(const PostRowData &data, int width);
    static int captionHeight(const QString &caption, int width);

    const PostRef &post() const { return m_post; }
    const std::shared_ptr<PostCardState> &state() const { return m_state; }
    QToolButton *likeButton() const { return m_likeButton; }
    QToolButton *likeCountButton() const { return m_likeCount; }
    QToolButton *commentsButton() const { return m_commentsButton; }
    QToolButton *shareButton() const { return m_shareButton; }
    ReshareIconWidget *reshareButton() const { return m_reshare; }
    PostSharingSettings *sharingSettings() const { return m_sharing; }
    PostImageCarousel *carousel() const { return m_carousel; }
    LikeFeedback *feedback() const { return m_feedback; }
    PostViewTracker *tracker() const { return m_tracker; }
    QWidget *header() const { return m_header; }
    QWidget *mediaArea() const { return m_media; }
    QWidget *soundtrack() const { return m_soundtrack; }
    QWidget *captionView() const { return m_caption; }
    QString dateText() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void rebuildContent();
    void readRecord(bool force);
    void refreshActions();
    // Gives the action row's icons the colours of the theme in force.
    void colourActions();
    void openAuthor();
    // What the card's layout and controls are built from (everything but the counts).
    static QJsonObject shapeOf(const PostRef &post);
    QCoro::Task<> openLikes();

    std::shared_ptr<SocialApi> m_api;
    std::function<void(const PostRef &)> m_open;
    PostRef m_post;
    std::shared_ptr<PostCardState> m_state;
    QMetaObject::Connection m_recordConnection;
    QMetaObject::Connection m_stateConnection;
    QJsonObject m_shape;

    PostViewTracker *m_tracker = nullptr;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QWidget *m_header = nullptr;
    QLabel *m_date = nullptr;
    PostSharingSettings *m_sharing = nullptr;
    QWidget *m_caption = nullptr;
    QWidget *m_media = nullptr;
    PostImageCarousel *m_carousel = nullptr;
    QWidget *m_soundtrack = nullptr;
    QToolButton *m_likeButton = nullptr;
    QToolButton *m_likeCount = nullptr;
    QToolButton *m_commentsButton = nullptr;
    QToolButton *m_shareButton = nullptr;
    ReshareIconWidget *m_reshare = nullptr;
    QWidget *m_firstGap = nullptr;
    QWidget *m_secondGap = nullptr;
    LikeFeedback *m_feedback = nullptr;
    std::unique_ptr<ClockTimer> m_openTimer;
};

// The post cards' row kind of a TimelineView.
class PostCardKind : public RowKind {
public:
    PostCardKind(std::shared_ptr<SocialApi> api, std::function<void(const PostRef &)> open)
        : m_api(std::move(api)), m_open(std::move(open))
    {
    }
    bool handles(const QVariant &data) const override;
    int measure(const QVariant &data, int width) const override;
    int estimate(const QVariant &data, int width) const override;
    QString accessibleName(const QVariant &data) const override;
    TimelineRow *create(QWidget *parent) const override;

private:
    std::shared_ptr<SocialApi> m_api;
    std::function<void(const PostRef &)> m_open;
};

// A list of post records as the rows of a TimelineView, first post at the top.
class PostListSource : public TimelineSource {
    Q_OBJECT
public:
    using TimelineSource::TimelineSource;
    void setPosts(QList<PostRef> posts);
    void append(const QList<PostRef> &posts);
    const QList<PostRef> &posts() const { return m_posts; }
    int count() const override { return int(m_posts.size()); }
    QString idAt(int row) const override { return m_posts.value(row) ? m_posts[row]->id() : QString(); }
    int rowOf(const QString &id) const override { return m_rows.value(id, -1); }
    QVariant rowData(int row) const override;

private:
    QList<PostRef> m_posts;
    QHash<QString, int> m_rows;
};

} // namespace nestova

Q_DECLARE_METATYPE(nestova::PostRowData)
