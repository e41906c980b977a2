#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/services/business/campus_api.h"
#include "engine/app_lifecycle.h"
#include "engine/async/generation.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QStackedWidget;
class QTextDocument;
class QToolButton;

namespace nestova {

class AppBar;
class ChannelRowGestures;
class DeletionRecordNotifier;
class ChatSearchNavigation;
class ClockTimer;
class DmComposer;
class VoiceRecordingService;
class ChannelUpdateContent;
class ChannelUpdateSource;
struct ChannelRowData;
struct ChannelPartHeights;
class LocalCacheService;
class SocialLive;
class TimelineView;

// An attachment waiting to be posted. `id` is the uploaded file's id once the upload succeeded;
// the client id stays the same across retries, so the server never posts the file twice.
struct ChannelDraft {
    QString name;
    std::optional<QString> id;
    QString clientId;
    QByteArray bytes;
    // The last publish of this draft ended without the server's answer (a time-out, a dropped
    // connection): the server may have posted it, so its file is never deleted, only let go.
    bool outcomeUnknown = false;
};

// The screen of one campus channel: a timeline of the updates its admins post, newest at the
// bottom. It shows the cached history first, then the server's newest page, pages older
// updates in as the user scrolls up, marks the channel read, follows the live connection's
// channel events and the deletions applied on this device, and hands a private channel over to
// its group conversation.
class CampusChannelScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPagingDistance = 200;
    static constexpr int kHighlightMs = 3000;
    static constexpr int kSearchDebounceMs = 200;
    static constexpr int kRevealAttempts = 200;
    static constexpr int kSnackMs = 4000;
    static constexpr qint64 kMaxDraftBytes = 52'428'800; // 50 MiB, written "50 MB"
    static constexpr int kMaxPhotos = 10;
    static constexpr int kPhotoMaxSide = 1920;
    static constexpr int kPhotoQuality = 85;
    static constexpr int kRecordingLimitSeconds = 300;
    static constexpr int kComposerMaxLength = 4000;
    static constexpr int kMaxFollowerCount = 100'000'000;
    // Histories at least this long are cached after their rows have been shown.
    static constexpr int kLongHistory = 500;

    static inline const QString kUnavailableText =
        QStringLiteral("The original message is unavailable. Connect and try again.");
    static inline const QString kSpillBoxDeleteDetail =
        QStringLiteral("This deletes the question and its private inbox. Published replies keep their anonymous label and "
                       "original question. This cannot be undone.");
    static inline const QString kVideoTooLargeText = QStringLiteral("Videos must be 50 MB or smaller.");
    static inline const QString kNotAVideoText = QStringLiteral("Choose an MP4, MOV, WEBM or M4V video.");
    static inline const QString kFileTooLargeText = QStringLiteral("Files must be 50 MB or smaller.");
    static inline const QString kUnsupportedText = QStringLiteral("Choose a supported file up to 50 MB.");
    static inline const QString kRecordingStartText =
        QStringLiteral("Could not start recording. Check microphone permission.");
    static inline const QString kRecordingSaveText = QStringLiteral("Could not save this recording. Please try again.");

    CampusChannelScreen(CampusApi api, QJsonObject channel, bool canAdmin = false,
                        std::shared_ptr<LocalCacheService> cache = nullptr,
                        std::optional<QString> updateId = std::nullopt, QWidget *parent = nullptr);
    ~CampusChannelScreen() override;

    // ---- Operations ----
    QCoro::Task<> load(bool next = false);
    QCoro::Task<> initializeCachedHistory();
    QCoro::Task<> identity();
    QCoro::Task<> persistHistory();
    QCoro::Task<> loadSpillCount();
    void liveUpdate();
    void chatPurged();
    void didChangeAppLifecycleState(AppLifecycle::State state);

    // ---- Update actions ----
    // The gestures of an update's row: for admins a sideways swipe replies and a long press opens
    // the options; for everyone else only the long press.
    std::unique_ptr<ChannelRowGestures> updateInteractions(const QJsonObject &update);
    // The options sheet of an update, then the chosen action.
    QCoro::Task<> updateOptions(QJsonObject update);
    // Sets (or, with none or the viewer's own emoji again, clears) the viewer's reaction; what is
    // shown changes only once the server's copy of the update arrives. Never fails.
    QCoro::Task<> react(QJsonObject update, std::optional<QString> emoji);
    QCoro::Task<> moreReactions();
    void replyToUpdate(const QJsonObject &update);
    // Pages back until the update is held, brings it into view and highlights it for a while;
    // a snack bar when it cannot be reached.
    QCoro::Task<> openQuotedUpdate(QString updateId);

    // ---- Search ----
    void openSearch();
    void closeSearch();
    // The trimmed search text while the search is open.
    QString searchQuery() const;
    // The held updates whose body or file name holds the query, oldest first.
    QList<QJsonObject> searchMatches() const;
    int selectedSearchIndex() const;
    QCoro::Task<> moveSearchMatch(bool older = true, bool reset = false);
    bool searchBusy() const { return m_searchBusy; }
    QLineEdit *searchField() const { return m_searchField; }
    ChatSearchNavigation *searchNavigation() const { return m_searchNavigation; }
    QToolButton *searchButton() const { return m_searchButton; }

    // ---- Composer ----
    QCoro::Task<> pick(bool document, bool video = false);
    QCoro::Task<> startRecording();
    QCoro::Task<> stopRecording();
    QCoro::Task<> cancelRecording();
    // The first draft's row (or voice-note player); null without drafts.
    QWidget *preview();
    QCoro::Task<> removeDraft();
    QCoro::Task<> publish();
    QCoro::Task<> shareLocation();
    // Opens the poll editor; a published poll clears the reply target and reloads.
    QCoro::Task<> createPoll();
    // The poll editor's publisher: the poll update with the editor's client id.
    QCoro::Task<> publishPoll(QJsonObject poll, QString clientId);
    DmComposer *composer() const { return m_composer; }
    QTextDocument *composerController() const { return m_composerController; }
    bool picking() const { return m_picking; }
    bool recording() const { return m_recording; }
    int recordingSeconds() const { return m_recordingSeconds; }
    // The SpillBox prompt that a published answer replies to: a jump to its update while that is
    // in the timeline, else a sheet with the prompt (or the note that it was deleted).
    QCoro::Task<> openSpillQuestion(QJsonObject update);
    // The admins' inbox of a prompt; the timeline reloads when it is closed.
    // With `create`, the composer of a new prompt instead.
    QCoro::Task<> openSpillBox(bool questionMode, std::optional<QString> promptId, bool create = false);
    // Follows or unfollows the channel; the bar changes once the server accepted it.
    QCoro::Task<> follow();

    // ---- Channel management ----
    // The "Channel info" page; completes when the action chosen there is done.
    QCoro::Task<> channelInfo();
    // The channel editor; the channel is read again when it saved.
    QCoro::Task<> editChannel();
    // For the creator: asks, deletes the channel, erases it from this device and leaves.
    QCoro::Task<> deleteChannel();
    // The paging check: near the oldest end, an older page.
    void onScrolled();

    // ---- State ----
    const CampusApi &api() const { return m_api; }
    const QJsonObject &channel() const { return m_channel; }
    QString channelId() const;
    const QJsonArray &updates() const { return m_updates; }
    QStringList updateIds() const;
    const std::optional<QString> &nextCursor() const { return m_nextCursor; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    const std::optional<QString> &userId() const { return m_userId; }
    bool loading() const { return m_loading; }
    bool loadingOlder() const { return m_loadingOlder; }
    bool busy() const { return m_busy; }
    bool searchOpen() const { return m_searchOpen; }
    quint64 loadGeneration() const { return m_loadGeneration.current(); }
    quint64 spillCountGeneration() const { return m_spillCountGeneration.current(); }
    qint64 seenLiveRevision() const { return m_seenLiveRevision; }
    bool reloadPending() const { return m_reloadPending; }
    bool jumpedToUpdate() const { return m_jumpedToUpdate; }
    int pendingQuestions() const { return m_pendingQuestions; }
    int pendingSpills() const { return m_pendingSpills; }
    const QSet<QString> &deletedUpdateIds() const { return m_deletedUpdateIds; }
    bool channelDeleted() const { return m_channelDeleted; }
    const QSet<QString> &reactingIds() const { return m_reactingIds; }
    const std::optional<QJsonObject> &menuUpdate() const { return m_menuUpdate; }
    const std::optional<QJsonObject> &replyTarget() const { return m_replyTarget; }
    const std::optional<QString> &highlightedUpdateId() const { return m_highlightedUpdateId; }
    const std::optional<QString> &selectedMatchId() const { return m_selectedMatchId; }
    quint64 searchGeneration() const { return m_searchGeneration.current(); }
    QList<ChannelDraft> &drafts() { return m_drafts; }
    const std::shared_ptr<LocalCacheService> &cache() const { return m_cache; }
    std::shared_ptr<ChannelAttachmentApi> attachmentApi();
    // Whether the viewer administers the channel: the channel's own `isAdmin` when it has one.
    bool canAdmin() const;
    bool isCreator() const;

    // Setters for the parts of the screen that other pieces drive (posting, searching,
    // the options sheet).
    void setBusy(bool busy);
    void setSearchOpen(bool open);
    void setMenuUpdate(std::optional<QJsonObject> update);
    void setReplyTarget(std::optional<QJsonObject> update);
    void setSelectedMatchId(std::optional<QString> id);

    // ---- The view ----
    TimelineView *timeline() const { return m_timeline; }
    ChannelUpdateSource *source() const { return m_source; }
    QLabel *titleName() const { return m_titleName; }
    QLabel *titleFollowers() const { return m_titleFollowers; }
    QLabel *errorLabel() const { return m_errorText; }
    QPushButton *retryButton() const { return m_retry; }
    QLabel *emptyLabel() const { return m_empty; }
    QWidget *skeleton() const { return m_skeleton; }
    QPushButton *followButton() const { return m_followButton; }
    QWidget *followBar() const { return m_followBar; }
    QWidget *composerBar() const { return m_composerBar; }
    QWidget *deletedPage() const { return m_deletedPage; }

    // ---- Row services ----
    // The kept content of an update row, rebuilt only when what it shows changed; a new one is
    // made inside `host` (the row that shows it), so that it is not moved between parents.
    ChannelUpdateContent *contentFor(const ChannelRowData &data, QWidget *host = nullptr);
    void park(QWidget *widget);
    QWidget *replyPartFor(ChannelUpdateContent *content);
    QWidget *attachmentPartFor(ChannelUpdateContent *content);
    QWidget *bodyPartFor(ChannelUpdateContent *content);
    // What a text body shows above its text (SpillBox labels, a response); null when nothing.
    QWidget *extrasPartFor(ChannelUpdateContent *content);
    // The heights an update's part widgets ask for now: its row is measured again.
    void setPartHeights(const QString &updateId, const ChannelPartHeights &heights);
    QWidget *reactionsPartFor(ChannelUpdateContent *content);

Q_SIGNALS:
    // After each change of the state that the view shows.
    void changed();
    void quotedUpdateOpened(const QString &updateId);
    // A search step or a quote jump has ended (for tests and the walk).
    void searchStepEnded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyPage(const QJsonObject &reply, const std::optional<QString> &cursor);
    // The updates after a page: merged into `shown`, without the deleted ones, replies to them
    // marked.
    static QJsonArray mergedUpdates(const QJsonArray &shown, const QJsonObject &reply, const std::optional<QString> &cursor,
                                    const QSet<QString> &deletedIds);
    void applyMerged(QJsonArray updates, std::optional<QString> nextCursor);
    void redraw();
    QWidget *buildContent();
    void handOver(const QJsonObject &reply);
    QWidget *buildSearchBar();
    void updateComposer();
    // The parts that follow the search alone (the header, the match bar, the marks), without
    // going through the timeline's rows.
    void redrawSearch(bool alone = true);
    void keepSearchTexts() const;
    void searchTextChanged();
    // Puts the update's row in view centred; false when it is not held.
    bool revealUpdate(const QString &updateId);
    QCoro::Task<QList<ChannelDraft>> chooseDrafts(bool document, bool video);
    void stopRecordingTimer();
    void showSnack(const QString &text);

    CampusApi m_api;
    QJsonObject m_channel;
    bool m_canAdminParameter;
    std::shared_ptr<LocalCacheService> m_cache;
    std::optional<QString> m_updateId;

    std::shared_ptr<ChannelAttachmentApi> m_attachmentApi;
    bool m_searchOpen = false;
    bool m_searchBusy = false;
    Generation m_searchGeneration; // a newer search step, or a change of the search, drops the older
    std::optional<QString> m_selectedMatchId;
    std::optional<QString> m_highlightedUpdateId;
    std::unique_ptr<ClockTimer> m_highlightTimer;
    QList<ChannelDraft> m_drafts;
    QJsonArray m_updates;
    std::optional<QJsonObject> m_menuUpdate;
    std::optional<QJsonObject> m_replyTarget;
    std::optional<QString> m_nextCursor;
    std::optional<QString> m_loadError;
    std::optional<QString> m_userId;
    bool m_loading = true;
    bool m_loadingOlder = false;
    bool m_busy = false;
    bool m_picking = false;
    bool m_recording = false;
    Generation m_loadGeneration;
    qint64 m_seenLiveRevision = 0;
    Generation m_spillCountGeneration;
    bool m_reloadPending = false;
    bool m_jumpedToUpdate = false;
    int m_pendingQuestions = 0;
    int m_pendingSpills = 0;
    QSet<QString> m_deletedUpdateIds;
    bool m_channelDeleted = false;
    QSet<QString> m_reactingIds;
    int m_recordingSeconds = 0;
    std::unique_ptr<ClockTimer> m_recordingTimer;
    std::unique_ptr<ClockTimer> m_searchDebounce;
    std::shared_ptr<VoiceRecordingService> m_recorder;
    QTextDocument *m_composerController = nullptr;
    DmComposer *m_composer = nullptr;
    QPointer<QWidget> m_preview;
    QString m_previewKey;
    QStackedWidget *m_titleStack = nullptr;
    QLineEdit *m_searchField = nullptr;
    QToolButton *m_searchButton = nullptr;
    ChatSearchNavigation *m_searchNavigation = nullptr;
    QString m_shownQuery;
    // Raised by every redraw: the lower-cased search texts below belong to one revision.
    quint64 m_updatesRevision = 0;
    mutable quint64 m_searchTextsRevision = ~quint64(0);
    mutable std::vector<QString> m_searchTexts; // oldest first

    // Kept from construction: the destructor reaches nothing through the root.
    QPointer<AppLifecycle> m_lifecycle;
    QPointer<SocialLive> m_live;
    QPointer<DeletionRecordNotifier> m_deletions;
    int m_lastOffset = 0; // the last position, from the newest end
    bool m_guardSet = false;

    QStackedLayout *m_pages = nullptr;
    AppBar *m_appBar = nullptr;
    QLabel *m_titleName = nullptr;
    QLabel *m_titleFollowers = nullptr;
    QWidget *m_titlePicture = nullptr;
    QString m_titlePictureUrl;
    QWidget *m_errorBox = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_retry = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_skeleton = nullptr;
    TimelineView *m_timeline = nullptr;
    ChannelUpdateSource *m_source = nullptr;
    QWidget *m_followBar = nullptr;
    QPushButton *m_followButton = nullptr;
    QWidget *m_composerBar = nullptr;
    QWidget *m_deletedPage = nullptr;
    QWidget *m_parking = nullptr;
};

} // namespace nestova
