#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "engine/async/generation.h"

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;
class QComboBox;
class QVBoxLayout;

namespace nestova {

struct CommentRowCaches;
class CommentRowSource;
struct CommentRowData;
class SegmentedControl;
class SocialApi;
class TimelineView;
class WendrixCommentApi;

// The comments of one post, moment or spotlight: the view switch and order, the list of comment
// cards with their unfolded replies, and the composer. Loading, paging and the delayed second
// look are here; the cards are in comment_cards.h.
//
// Late results are dropped: every view or order change and every reload of the first page
// raises the list's generation, and a page, second look or reply page fetched under an older one
// changes nothing.
class WendrixCommentsScreen : public QWidget {
    Q_OBJECT
public:
    using CountCallback = std::function<void(int)>;

    static inline const QString kTitle = QStringLiteral("Comments");
    static constexpr int kPageSize = 15;
    // Pages from this many comments on are put in order on a worker.
    static constexpr int kSortOnWorkerFrom = 500;
    // Of such a page, the comments shown before the first paint, and those added per slice after.
    static constexpr int kFirstRows = 40;
    static constexpr int kRowSlice = 1000;
    static constexpr std::chrono::milliseconds kSecondLookDelay{2000};
    static constexpr int kNearEndPx = 200;
    static constexpr qint64 kUnanswerableIdAbove = 1'000'000'000'000;
    static inline const QString kPhotoAccessText =
        QStringLiteral("Could not open photos. Check camera or photo access and try again.");

    WendrixCommentsScreen(QString targetId, std::shared_ptr<SocialApi> api, QJsonObject currentUser,
                          CountCallback countCallback, QString resourceKind, QWidget *parent = nullptr);
    ~WendrixCommentsScreen() override;

    // ---- Loading, order and paging ----
    QCoro::Task<> loadComments();
    static void sortCommentsByEngagement(QList<QJsonObject> &records);
    static qint64 toInt(const QJsonValue &value);
    static bool hasCommentsChanged(const QList<QJsonObject> &held, const QList<QJsonObject> &fresh);
    static bool hasRepliesChanged(const QList<QJsonObject> &held, const QList<QJsonObject> &fresh);
    void onScroll();
    QCoro::Task<> loadMoreComments();
    QCoro::Task<> focusNotificationTarget() { co_return; }
    void chooseView(const QString &view);
    void chooseOrder(const QString &order);
    QCoro::Task<> toggleReplies(QString commentId);
    QCoro::Task<> loadReplies(QString commentId);
    QCoro::Task<> loadMoreReplies(QString commentId);
    QCoro::Task<> loadProfilePictures();
    // The relative time of a card ("now", "5m ago", "3h ago", "2d ago", "1w ago"); empty when the
    // value is no time.
    static QString formatTime(const QJsonValue &value, const QDateTime &now);
    // A time as the ISO reader reads it, in milliseconds since 1970 (UTC); nothing when it is no
    // time. The usual UTC form ("2026-03-01T10:05:00Z", with or without a fraction) is read
    // without the general reader.
    static std::optional<qint64> readTimeMs(const QString &text);
    QString formatTime(const QJsonValue &value) const;

    // ---- Writing, replies and actions ----
    QCoro::Task<> postComment();
    QCoro::Task<> pickImage();
    void startReply(const QJsonObject &record);
    void startReplyToReply(const QJsonObject &reply);
    void cancelReply();
    void startEditComment(const QJsonObject &record, int position);
    void startEditReply(const QJsonObject &reply, const QString &parentId, int position);
    void cancelEdit();
    void clearComposerState();
    void toggleCommentLike(const QString &commentId, int position);
    void toggleReplyLike(const QString &replyId, const QString &parentId, int position);
    bool canEdit(const QJsonObject &record) const;
    bool isCurrentUserContentOwner(const QJsonObject &record) const;
    QCoro::Task<> showCommentActions(QJsonObject record, int position);
    QCoro::Task<> showReplyActions(QJsonObject reply, QString parentId, int position);
    QCoro::Task<> confirmDeleteComment(QJsonObject record, int position);
    QCoro::Task<> confirmDeleteReply(QJsonObject reply, QString parentId, int position);
    QCoro::Task<> deleteComment(QJsonObject record, int position);
    QCoro::Task<> deleteReply(QJsonObject reply, QString parentId, int position);
    // The long press of a card: the action sheet for the author or the content's owner, the
    // report dialog for anyone else.
    QCoro::Task<> longPress(QJsonObject record, QString parentId, int position);
    // The double tap of a card: the like toggle and one heart burst.
    void doubleTap(const QJsonObject &record, const QString &parentId, int position);

    // ---- Cards ----
    // The card of the reply at `position` in comment `parentId`'s held replies: its likes,
    // picture, name, author, text (`comment`) and the name of the held reply it answers.
    CommentRowData buildReplyCard(const QJsonObject &reply, const QString &parentId, int position);
    static std::optional<QString> extractImageUrl(const QJsonValue &value);
    QCoro::Task<> showFullScreenImage(QString address);
    void showLikeAnimation();

    // ---- State, for the cards and for tests ----
    WendrixCommentApi &forum();
    std::shared_ptr<WendrixCommentApi> client();
    const QString &targetId() const { return m_targetId; }
    const QString &resourceKind() const { return m_kind; }
    const QList<QJsonObject> &comments() const { return m_comments; }
    const QHash<QString, QList<QJsonObject>> &repliesCache() const { return m_repliesCache; }
    bool moreReplies(const QString &id) const { return m_moreReplies.value(id, false); }
    bool repliesLoading(const QString &id) const { return m_repliesLoading.contains(id); }
    bool showReplies(const QString &id) const { return m_showReplies.value(id, false); }
    const QHash<QString, QByteArray> &pictures() const { return m_pictures; }
    QImage avatarImage(const QString &userId) const;
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    bool moreAvailable() const { return m_moreAvailable; }
    int page() const { return m_page; }
    const QString &view() const { return m_view; }
    const QString &order() const { return m_order; }

    // Composer state.
    QString text() const;
    void setText(const QString &text);
    const std::optional<QByteArray> &picture() const { return m_picture; }
    void setPicture(std::optional<QByteArray> picture);
    const std::optional<QJsonObject> &replyTarget() const { return m_replyTarget; }
    bool replyingToReply() const { return m_replyingToReply; }
    const std::optional<QString> &editedCommentId() const { return m_editedCommentId; }
    const std::optional<QString> &editedReplyId() const { return m_editedReplyId; }
    bool posting() const { return m_posting; }

    // Views, for tests and the walk.
    TimelineView *list() const { return m_list; }
    SegmentedControl *viewSwitch() const { return m_viewSwitch; }
    QComboBox *orderBox() const { return m_orderBox; }
    QPlainTextEdit *input() const { return m_input; }
    QToolButton *sendButton() const { return m_send; }
    QToolButton *pictureButton() const { return m_pictureButton; }
    QWidget *sendBusy() const { return m_sendBusy; }
    QLabel *emptyTitle() const { return m_emptyTitle; }
    QLabel *emptyText() const { return m_emptyText; }
    QStringList bannerTexts() const;
    QStackedWidget *listArea() const { return m_listArea; }
    CommentRowSource *rows() const { return m_rows; }
    // Settled state of a card picture by address, which decides its height.
    enum class PictureState { Loading, Shown, Failed };
    PictureState pictureState(const QString &address) const { return m_pictureStates.value(address, PictureState::Loading); }
    void pictureSettled(const QString &address, PictureState state);

Q_SIGNALS:
    // The state changed (tests wait on it).
    void stateChanged();
    // A delayed second look of the comments (`commentId` empty) or of one comment's replies
    // ended; `redrawn` when it found a change.
    void secondLookSettled(const QString &commentId, bool redrawn);

private:
    void build();
    QWidget *buildCommentControls();
    QWidget *buildCommentInput();
    // Shows the state: the placeholder, the empty state or the list; the rows; the composer.
    void redraw();
    void refreshComposer();
    void rebuildRows();
    // The rows of the comment at `position`: its card, and its replies and "Load more replies"
    // when unfolded.
    void appendCommentRows(std::vector<CommentRowData> &rows, int position, qint64 nowMs);
    // The same with the time and the held replies' names read once for the whole thread.
    CommentRowData buildReplyCard(const QJsonObject &reply, const QString &parentId, int position, qint64 nowMs,
                                  const QHash<QString, QString> &names);
    // The user name of each held reply by its id.
    static QHash<QString, QString> heldReplyNames(const QList<QJsonObject> &replies);
    // The rows of the first `count` comments made again, when only those records changed and
    // the rest keep their places.
    void redrawHead(int count);
    // The rows of the comment with `commentId` made again (its card, and its thread while
    // unfolded), the others left as they are; everything when it is not shown.
    void redrawThread(const QString &commentId);
    // formatTime of a held row's time, read once per row and written once per second.
    template<class Held>
    QString heldTime(Held &held, qint64 nowMs);
    // The pictures of the authors of `records` not held yet (the records just added).
    QCoro::Task<> loadProfilePicturesOf(QList<QJsonObject> records);
    QCoro::Task<> loadPicturesOf(QStringList userIds);
    QCoro::Task<QList<QJsonObject>> fetchFirstPage();
    QCoro::Task<> secondLook(quint64 ticket);
    // The rows of the comments after the first ones shown, made on a worker and added in slices.
    QCoro::Task<> showRemainingRows(quint64 ticket);
    void appendRowSlice(quint64 ticket);
    QCoro::Task<> secondLookOfReplies(QString commentId, quint64 ticket);
    QCoro::Task<> postNewComment(QString text, std::optional<QByteArray> picture);
    QCoro::Task<> sendLike(QString id, QString parentId, int position, QJsonObject kept);
    void rollBackLike(const QString &id, const QString &parentId, int position, const QJsonObject &kept);
    // The position of the record with `id`: `position` while it holds that id, else the first
    // record with the id, else -1.
    static int positionOf(const QList<QJsonObject> &records, const QString &id, std::optional<int> position);
    QString currentUserId() const;
    void showFailure(std::exception_ptr failure);

    QString m_targetId;
    std::shared_ptr<SocialApi> m_api;
    QJsonObject m_user;
    CountCallback m_countCallback;
    QString m_kind;
    std::shared_ptr<WendrixCommentApi> m_forum;

    QList<QJsonObject> m_comments;
    QHash<QString, QList<QJsonObject>> m_repliesCache;
    QHash<QString, bool> m_moreReplies;
    QSet<QString> m_repliesLoading;
    QHash<QString, bool> m_showReplies;
    QHash<QString, QByteArray> m_pictures;
    mutable QHash<QString, QImage> m_avatarImages;
    QHash<QString, PictureState> m_pictureStates;
    QHash<QString, qint64> m_readTimes;
    bool m_loading = true;
    bool m_loadingMore = false;
    bool m_moreAvailable = true;
    int m_page = 0;
    QString m_view = QStringLiteral("all");
    QString m_order = QStringLiteral("default");
    Generation m_generation;
    std::unique_ptr<CommentRowCaches> m_held;
    // The comments with rows in the list while a long page is added in slices; -1: all of them.
    int m_rowLimit = -1;

    std::optional<QByteArray> m_picture;
    std::optional<QJsonObject> m_replyTarget;
    bool m_replyingToReply = false;
    std::optional<QString> m_editedCommentId;
    std::optional<int> m_editedCommentPosition;
    std::optional<QString> m_editedReplyId;
    std::optional<QString> m_editedReplyParent;
    std::optional<int> m_editedReplyPosition;
    bool m_posting = false;
    QHash<QString, int> m_likesInFlight;

    SegmentedControl *m_viewSwitch = nullptr;
    QComboBox *m_orderBox = nullptr;
    QStackedWidget *m_listArea = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_emptyView = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
    TimelineView *m_list = nullptr;
    CommentRowSource *m_rows = nullptr;
    QVBoxLayout *m_banners = nullptr;
    QPlainTextEdit *m_input = nullptr;
    QToolButton *m_pictureButton = nullptr;
    QToolButton *m_send = nullptr;
    QWidget *m_sendBusy = nullptr;
};

} // namespace nestova
