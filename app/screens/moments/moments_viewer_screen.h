#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/business/moments_api.h"
#include "app/widgets/moment_action_button.h"
#include "app/widgets/post_soundtrack.h"
#include "engine/async/shared_task.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

namespace nestova {

class ClockAnimation;
class DecodedImageCache;
class MomentFrameGate;
class MomentActionButton;
class MomentGestureRecognizer;
class MomentInviteCover;
class MusicClipController;
class MusicPreloader;
class PostSoundtrack;
class RemoteContentCache;

// Moments full screen, one poster after another: the moments grouped by poster (oldest first
// within a poster), each moment a row of 15-second frames (one per photo, one for a moment
// without photos) with a progress bar per frame of the current poster. A frame's timer starts
// once its image is in the image cache and the soundtrack is ready (or 8 s passed); taps go back
// (left 32 %) or forward, a long press holds, a swipe changes the poster; every moment that
// becomes current is recorded as viewed; the page closes after the last frame.
class MomentsViewerScreen : public QWidget {
    Q_OBJECT
public:
    using MomentCallback = std::function<void(qint64 momentId)>;
    using ImageList = QList<QJsonObject>;

    struct Options {
        // Makes the soundtrack's clip controllers (libmpv ones when empty; tests hand in fakes).
        std::function<std::unique_ptr<MusicClipController>()> makeMusicController;
        // Where server pictures come from and where decoded ones are kept (the app's when empty).
        std::shared_ptr<RemoteContentCache> remoteContent;
        std::shared_ptr<DecodedImageCache> decodedImages;
    };

    // What the media area shows.
    enum class ContentKind { Loading, InviteCover, Text, Image };

    // An invitation in a moment's text: the invite token of a group, or a channel's id.
    struct InviteLink {
        bool channel = false;
        QString code;
        bool operator==(const InviteLink &) const = default;
    };

    static inline const QString kSendingText = QStringLiteral("Sending Moment...");
    static inline const QString kPauseText = QStringLiteral("Pause Moment");
    static inline const QString kPlayText = QStringLiteral("Play Moment");
    static inline const QString kCloseText = QStringLiteral("Close");

    // `moments` must not be empty; the viewer shows these records (not copies) and writes into
    // them. `onViewed` hears of every moment that becomes current, `onDeleted` of a deletion.
    MomentsViewerScreen(QJsonObject currentUser, QList<MomentRef> moments, int initialIndex,
                        MomentCallback onViewed = {}, MomentCallback onDeleted = {}, Options options = {},
                        QWidget *parent = nullptr);
    ~MomentsViewerScreen() override;

    // ---- Rules ----

    // The poster key of a moment: its `user_id` as text, empty when missing.
    static QString posterOf(const QJsonObject &moment);
    // Posters in the order of their first appearance, each poster's moments by `created_at`
    // (stable; an unreadable time compares equal to any other).
    static QList<MomentRef> groupMomentsByPoster(const QList<MomentRef> &moments);
    // The first unviewed moment of `poster`, else its first moment, else 0.
    static int startIndex(const QList<MomentRef> &grouped, const QString &poster);
    // The invitation a text carries: after an optional "Join this group on Nestova." or "Follow
    // this channel on Nestova." and whitespace, exactly one group-invite or channel link.
    static std::optional<InviteLink> inviteLink(const QString &text);
    // The frames of a moment: the loaded image count when above 0, else its `image_count`.
    static int frameCount(const QJsonObject &moment, std::optional<int> loadedCount);
    // The bytes of a local image record (`image_bytes`, kept as base64 text in the record).
    static QByteArray imageBytes(const QJsonObject &image);

    // ---- State ----

    const QList<MomentRef> &moments() const { return m_moments; }
    int index() const { return m_index; }
    QString userId() const;
    bool musicReady() const;
    int currentImageIndex(qint64 momentId, int imageCount) const;
    int momentFrameCount(int position, std::optional<int> loadedCount) const;
    // The header's height: 58 px, or its two text lines and 12 px when larger.
    int posterHeaderHeight() const;

    const QHash<qint64, SharedTask<ImageList>> &imageLoads() const { return m_imageLoads; }
    const QHash<qint64, ImageList> &momentImages() const { return m_momentImages; }
    const QHash<qint64, int> &imageIndexes() const { return m_imageIndexes; }
    const QSet<QString> &prefetchedFrameKeys() const { return m_prefetchedFrameKeys; }
    const QSet<QString> &readyInviteCovers() const { return m_readyInviteCovers; }
    MomentFrameGate *gate() const { return m_gate; }
    ClockAnimation *progressController() const;
    MomentGestureRecognizer *gestures() const { return m_gestures; }
    bool paused() const;
    bool pausedByUser() const;
    bool appActive() const;
    bool isClosed() const { return m_closed; }

    // ---- Operations ----

    void markViewed(int position);
    SharedTask<ImageList> loadImages(qint64 momentId);
    void prepareProgress(int frame, const ImageList &images, qint64 momentId, int position);
    void continueProgress();
    void pauseProgress();
    void resumeProgress();
    void togglePlayback();
    void onMusicReady(qint64 momentId);
    void prefetchMusic();
    void prefetchFollowingFrame(int frame, const ImageList &images, qint64 momentId, int position);
    void advanceAutomatically();
    void showNext(int position, qint64 momentId, int imageCount);
    void showPrevious(int position, qint64 momentId, int imageCount);
    void moveToMoment(int position);
    void invalidateProgress();
    void showNextPoster();
    void showPreviousPoster();
    std::optional<int> firstMomentForPoster(const QString &posterId) const;
    // A tap at `x` (logical pixels from the left edge).
    void tapAt(double x);
    // Closes the viewer's page.
    void closeViewer();
    // Open the landing page of a site link over the viewer, holding the timer meanwhile (it goes
    // on afterwards unless it was held before); each completes when that page closes.
    QCoro::Task<> openGroupInvite(QString token);
    QCoro::Task<> openListingLink(QString kind, QString listingId);
    QCoro::Task<> openChannelLink(QString channelId);

    // ---- Actions on a moment ----

    static inline const QString kReplySentText = QStringLiteral("Reply sent in Messages");
    static inline const QString kReplyFailedText = QStringLiteral("Could not send reply: ");
    static inline const QString kNoConversationText = QStringLiteral("Could not open the conversation");
    static inline const QString kDeleteFailedText =
        QStringLiteral("Could not delete this Moment. Check your connection and try again.");
    static inline const QString kImageDeletedText = QStringLiteral("Moment image deleted");
    static inline const QString kImageDeleteFailedText = QStringLiteral("Could not delete image: ");

    // How long ago `createdAt` (ISO 8601; without a zone it is local time) was, on the app's
    // clock: whole hours ("30h"), else minutes 0..59 ("0m" also for the future); empty when
    // missing or unreadable.
    static QString timeAgo(const QJsonValue &createdAt);
    // The reply field's hint: "Reply to @name...".
    static QString replyHint(const QJsonObject &moment);
    // The text of the dialog that deletes image `position` (from 0) of `count`.
    static QString imageDeleteText(int position, int count);

    // Queues the field's trimmed text as a reply to `moment` in the direct conversation with its
    // poster; completes when it was queued or failed.
    QCoro::Task<> sendMomentReply(MomentRef moment);
    // The heart of the moment at `position`: optimistic, then the server's state; a failure
    // rolls back without a message.
    QCoro::Task<> toggleReaction(int position);
    QCoro::Task<> openComments(MomentRef moment);
    // The owner's sheet of viewers and likes (opened on Likes with `likes`).
    QCoro::Task<> showMomentViewers(MomentRef moment, bool likes = false);
    QCoro::Task<> showFullCaption(MomentRef moment, QString text);
    QCoro::Task<> openPosterProfile(MomentRef moment);
    // Deletes the current moment, or only its current image (see deleteCurrentImage).
    QCoro::Task<> deleteCurrent();
    QCoro::Task<> deleteCurrentImage(qint64 imageId, int position, ImageList images, MomentRef moment, qint64 momentId);

    const QSet<qint64> &reactingMomentIds() const { return m_reactingMomentIds; }
    bool sendingReply() const { return m_sendingReply; }
    bool openingProfile() const;
    QLineEdit *replyField() const { return m_replyField; }
    QAbstractButton *sendButton() const;
    MomentActionButton *heartButton() const { return m_heartButton; }
    MomentActionButton *commentButton() const { return m_commentButton; }
    QAbstractButton *deleteButton() const;
    QAbstractButton *profileButton() const;
    // The caption's "More" button (null when the caption fits in four lines or there is none).
    QPushButton *captionMoreButton() const { return m_captionMore; }
    QString headerSubtitle() const;

    // ---- Views (tests read them) ----

    ContentKind contentKind() const { return m_contentKind; }
    MomentInviteCover *inviteCover() const;
    QAbstractButton *playButton() const;
    QAbstractButton *closeButton() const;
    QPushButton *linkButton() const { return m_linkButton; }
    QLabel *sendingPill() const { return m_sendingPill; }
    QPushButton *viewersButton() const { return m_viewersButton; }
    PostSoundtrack *soundtrack() const { return m_soundtrack; }
    QString shownText() const;
    // The previous frame is still fading out.
    bool fading() const { return m_fade && m_fade->isVisible(); }
    // The caption over a photo moment (empty without one).
    QString captionText() const;
    QString shownImageUrl() const;
    // The fill of every progress segment of the current poster, 0 to 1.
    QList<double> progressFills() const;
    MusicPreloader *musicPreloader() const { return m_musicPreloader.get(); }

Q_SIGNALS:
    // The viewer asked its page to close.
    void closed();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class ProgressRow;
    class PosterHeader;
    class FrameImage;

    bool stillOpen() const;
    MomentRef current() const;
    std::optional<qint64> currentId() const;
    bool imagesAvailable(const QJsonObject &moment) const;
    QSize mediaTarget() const;
    QRect mediaRect() const;
    void buildViews();
    void requestRebuild();
    PostSoundtrack::Options soundtrackOptions();
    QCoro::Task<> openPage(QWidget *page, QString name);
    QCoro::Task<> runImageLoad(qint64 momentId, SharedTask<ImageList> load);
    QCoro::Task<> prepareFrame(QString key, qint64 momentId, int position, QJsonObject image);
    QCoro::Task<> prefetch(QStringList urls);
    void rebuild();
    void rebuildContent(const QJsonObject &moment, std::optional<qint64> id, bool available, const ImageList &images,
                        int frame);
    void rebuildOverlays(const QJsonObject &moment, std::optional<qint64> id, bool available, const ImageList &images);
    void layoutChildren();
    void setContent(QWidget *content, ContentKind kind);
    void buildReplyBar();
    void rebuildActions(const QJsonObject &moment);
    void refreshActions();
    void showSnack(const QString &text);
    QCoro::Task<std::optional<bool>> confirmDelete(QString title, QString text);

    QJsonObject m_currentUser;
    QList<MomentRef> m_moments;
    int m_index = 0;
    MomentCallback m_onViewed;
    MomentCallback m_onDeleted;
    Options m_options;

    QHash<qint64, SharedTask<ImageList>> m_imageLoads;
    QHash<qint64, ImageList> m_momentImages;
    QHash<qint64, int> m_imageIndexes;
    QSet<QString> m_prefetchedFrameKeys;
    QSet<QString> m_readyInviteCovers;
    std::shared_ptr<MusicPreloader> m_musicPreloader;
    MomentFrameGate *m_gate;
    MomentGestureRecognizer *m_gestures;
    bool m_closed = false;

    // What the media area shows now: for which moment, frame and availability.
    QString m_contentKey;
    ContentKind m_contentKind = ContentKind::Loading;
    QPointer<QWidget> m_content;
    QPointer<FrameImage> m_frameImage;
    QWidget *m_shade = nullptr;
    QWidget *m_fade = nullptr; // the previous frame fading out
    ProgressRow *m_progressRow = nullptr;
    PosterHeader *m_header = nullptr;
    QPushButton *m_linkButton = nullptr;
    QWidget *m_caption = nullptr;
    QPushButton *m_viewersButton = nullptr;
    QLabel *m_sendingPill = nullptr; // the text inside the pill
    QWidget *m_sendingBar = nullptr;
    QPointer<PostSoundtrack> m_soundtrack;
    QString m_soundtrackKey;
    QString m_overlayKey;
    bool m_rebuilding = false;
    bool m_rebuildAgain = false;

    // The moment actions.
    QWidget *m_replyBar = nullptr;
    QLineEdit *m_replyField = nullptr;
    QAbstractButton *m_sendButton = nullptr;
    QWidget *m_replyBusy = nullptr;
    QPointer<MomentActionButton> m_heartButton;
    QPointer<MomentActionButton> m_commentButton;
    QPushButton *m_captionMore = nullptr;
    bool m_sendingReply = false;
    QSet<qint64> m_reactingMomentIds;
};

} // namespace nestova
