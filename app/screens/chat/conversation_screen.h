#pragma once

#include <QByteArray>
#include <QHash>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/screens/chat/conversation_rows.h"
#include "engine/async/generation.h"

namespace nestova {

class AppLifecycle;
class BackgroundTaskService;
class ClockTimer;
class ConversationView;
class Debouncer;
class SocialApi;
class SocialLive;
class VoiceRecordingService;

// The page of one direct or group conversation. It holds the conversation's state (its rows,
// loads, outbox rows, sends, attachments and voice notes) as its own members and operations,
// and shows them through a view that only reads that state and calls its operations; `changed`
// asks the view to redraw.
//
// The conversation record is shared with whoever opened the page: the page writes "isBlocked"
// back into it, so every list that holds the record sees the change.
class ConversationScreen : public QWidget {
    Q_OBJECT
public:
    struct Options {
        // The outbox entry; the app's background sender when none is given.
        std::shared_ptr<BackgroundTaskService> tasks;
        // After the first load the page jumps to this message.
        std::optional<QString> messageId;
        // A listing marker attached to the next message until the user removes it.
        std::optional<QString> listingReference;
        // The composer's first text.
        std::optional<QString> enquiryText;
    };

    static constexpr int kMaxBodyLength = 4000;             // UTF-16 code units, after the marker
    static constexpr qint64 kMaxAttachmentBytes = 52'428'800; // 50 MiB
    static constexpr int kMaxPhotos = 10;
    static constexpr int kPhotoQuality = 85;
    static constexpr int kPhotoMaxSide = 1920;
    // Cached rows drawn in the page's first frame; the rest join right after it.
    static constexpr qsizetype kFirstCachedRows = 200;

    static inline const QString kTooLongText = QStringLiteral("Message is too long. Shorten it and try again.");
    static inline const QString kVideoTooLargeText = QStringLiteral("Videos must be 50 MB or smaller.");
    static inline const QString kFileTooLargeText = QStringLiteral("Files must be 50 MB or smaller.");
    static inline const QString kNotAVideoText = QStringLiteral("Choose an MP4, MOV, WEBM or M4V video.");
    static inline const QString kUnsupportedFileText = QStringLiteral("Choose a supported file up to 50 MB.");
    static inline const QString kRecordingStartText =
        QStringLiteral("Could not start recording. Allow microphone access and check that a microphone is available.");
    static inline const QString kRecordingSaveText = QStringLiteral("Could not save this recording. Please try again.");
    static inline const QString kAdminsOnlyText = QStringLiteral("Only admins can send messages");
    static inline const QString kEditNotSavedText = QStringLiteral("Edit not saved. The message is back as it was.");
    static inline const QString kReactionNotSavedText = QStringLiteral("Reaction not saved. It is back as it was.");
    static constexpr int kNotSavedSnackMs = 4000;
    static inline const QString kDeletedTitle = QStringLiteral("Chat unavailable");
    static inline const QString kDeletedText = QStringLiteral("This conversation was deleted.");

    ConversationScreen(std::shared_ptr<SocialApi> api, std::shared_ptr<QJsonObject> conversation, Options options = {},
                       QWidget *parent = nullptr);
    ~ConversationScreen() override;

    // ---- The conversation ----

    // The conversation record's "id" as text.
    QString id() const;
    bool isGroup() const;
    // Whether only admins may send here and the user is not one (the group record once loaded,
    // else the conversation record).
    bool adminsOnly() const;
    const std::shared_ptr<QJsonObject> &conversation() const { return m_conversation; }
    const std::shared_ptr<SocialApi> &api() const { return m_api; }
    const std::shared_ptr<BackgroundTaskService> &tasks() const { return m_tasks; }

    // ---- Loaded state ----

    // Server rows and local outbox rows together, oldest first.
    const MessageRows &messages() const { return m_messages; }
    // Ids known to be deleted; they never enter `messages` again.
    const QSet<QString> &deletedIds() const { return m_deletedIds; }
    const std::optional<QString> &userId() const { return m_userId; }
    bool initialLoading() const { return m_initialLoading; }
    bool loadInFlight() const { return m_loadInFlight; }
    bool loadingOlder() const { return m_loadingOlder; }
    bool reloadPending() const { return m_reloadPending; }
    bool hasMore() const { return m_hasMore; }
    const std::optional<QString> &nextCursor() const { return m_nextCursor; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    bool chatDeleted() const { return m_chatDeleted; }
    const std::optional<QJsonObject> &group() const { return m_group; }
    bool blockedByMe() const { return m_blockedByMe; }
    const std::optional<QString> &pendingListing() const { return m_pendingListing; }
    quint64 outboxGeneration() const { return m_outboxGeneration.current(); }
    const std::optional<QString> &messageId() const { return m_messageId; }

    // ---- Composer, reply, edit and actions (the view sets them) ----

    const QString &composerText() const { return m_composerText; }
    void setComposerText(const QString &text);
    const MessageRow &replyTarget() const { return m_replyTarget; }
    void setReplyTarget(MessageRow row);
    const MessageRow &editTarget() const { return m_editTarget; }
    void setEditTarget(MessageRow row);
    const MessageRow &actionTarget() const { return m_actionTarget; }
    void setActionTarget(MessageRow row);
    // "Remove" on the "Asking about" card.
    void removePendingListing();
    // "Remove attachment": drops the pending item and the further picked files; the composer's
    // field takes the focus again.
    void removeAttachment();

    // ---- Search, jumps and scrolling ----

    static constexpr int kSearchDelayMs = 200;
    static constexpr int kJumpWaitMs = 30;
    static constexpr int kJumpMaxSteps = 200;
    static constexpr double kJumpStep = 0.8;   // of the viewport's height
    static constexpr int kHighlightMs = 3000;
    static inline const QString kMessageDeletedText = QStringLiteral("This message was deleted.");
    static inline const QString kMessageUnavailableText =
        QStringLiteral("The original message is unavailable. Connect and try again.");

    bool searchOpen() const { return m_searchOpen; }
    // Opens the search field (closing goes through `closeChatSearch`).
    void openChatSearch();
    quint64 searchTicket() const { return m_searchTicket.current(); }
    const QString &searchText() const { return m_searchText; }
    // The search field's keystroke handler: the match is cleared, running moves stop, and a
    // reset runs 200 ms after the last change.
    void setSearchText(const QString &text);
    // The search text trimmed while the search is open, else empty.
    QString searchQuery() const;
    const std::optional<QString> &searchMatchId() const { return m_searchMatchId; }
    bool searchBusy() const { return m_searchBusy; }
    const std::optional<QString> &highlightedMessageId() const { return m_highlightedMessageId; }
    // Whether `message` matches the query (in lower case): by body, file name, sender label or
    // kind word (never the word "text").
    bool matchesSearch(const ChatMessage &message, const QString &query) const;
    // The matches of the query among `messages`, oldest first; all of them without a query.
    MessageRows visibleMessages() const;
    // Selects the next older (or newer) match, or with `reset` the newest one, loading older
    // pages while the wanted match lies beyond the oldest loaded message.
    QCoro::Task<> moveSearchMatch(bool older = true, bool reset = false);
    // Loads older pages until the message is there, then steps the list to it, centres it and,
    // unless `keepSearch`, highlights it for 3 seconds.
    QCoro::Task<> scrollToMessage(QString messageId, bool keepSearch = false,
                                  std::optional<quint64> ticket = std::nullopt);
    void closeChatSearch();
    QCoro::Task<> scrollToBottom();
    // "Delete for everyone" for the action target (asks first).
    QCoro::Task<> deleteSelected();

    // ---- Message actions and reactions ----

    // A long press on a message: its actions open and the composer's field gives up the focus.
    void messageActions(MessageRow message);
    // The next send answers `message` (nothing while only admins may post here).
    void replyTo(MessageRow message);
    // Sets the user's one reaction on `message` (none removes it) at once, then queues it;
    // when it cannot be queued, every loaded copy gets its reactions back.
    QCoro::Task<> reactTo(MessageRow message, std::optional<QString> emoji);
    // Edits and reactions of this page that the server refused for good (their outbox task
    // failed): the message takes back what it showed before, if nothing changed it since, and
    // a snack bar says so.
    void revertRefused();
    // The emoji picker for the action target; the chosen emoji becomes the user's reaction.
    QCoro::Task<> moreReactions();
    // "Copy message": the action target's text to the clipboard.
    void copySelected();
    // "Edit message": the action target's text into the composer (nothing while a file is
    // pending, a voice note records or a send runs).
    void editSelected();

    // ---- Sending and recording ----

    bool sending() const { return m_sending; }
    bool preparing() const { return m_preparing; }
    bool recording() const { return m_recording; }
    int recordingSeconds() const { return m_recordingSeconds; }
    std::optional<qint64> recordingStartedAt() const { return m_recordingStartedAt; }
    const std::optional<QByteArray> &pendingBytes() const { return m_pendingBytes; }
    const std::optional<QString> &pendingName() const { return m_pendingName; }
    bool voicePending() const { return m_voicePending; }
    const QList<QPair<QString, QByteArray>> &morePhotos() const { return m_morePhotos; }
    // The attachment of a local outbox row (its "localBytes"), by task id; bytes are not JSON,
    // so they are kept beside the rows while the row is shown.
    std::optional<QByteArray> localBytes(const QString &taskId) const
    {
        const auto found = m_localBytes.constFind(taskId);
        return found == m_localBytes.constEnd() ? std::nullopt : std::optional<QByteArray>(*found);
    }

    // The page as the user sees it (built once; it redraws on `changed`).
    ConversationView *view() const { return m_view; }

    // ---- Operations ----

    // Loads the newest page (or with `older` the page before `nextCursor`) and merges it. A call
    // while a load runs, or after the conversation was erased, does nothing.
    QCoro::Task<> load(bool older = false);
    // Rebuilds the local rows from the outbox; only the newest of overlapping merges applies.
    QCoro::Task<> mergeOutbox();
    // A live event or the app's return: a newest load now, or once after the running one.
    void live();
    // An applied deletion (ChatDeletionEvents::changes).
    void chatPurged();

    // Sends the composer's content, or with `voiceOnly` the pending voice note alone.
    QCoro::Task<> send(bool voiceOnly = false);
    // "camera", "photo" (the gallery), "video" or "file".
    QCoro::Task<> pickAttachment(QString source);
    QCoro::Task<> startRecording();
    QCoro::Task<> stopRecording();
    QCoro::Task<> cancelRecording();
    void discardVoice();
    QCoro::Task<> shareLocation();
    QCoro::Task<> unblockContact();
    // Takes "isBlocked" again from the conversation record (another page may have changed it).
    void readBlocked();

Q_SIGNALS:
    // The state changed: the view redraws.
    void changed();
    // The composer's text was set by the page (cleared after a send, restored...).
    void composerTextChanged(const QString &text);
    // The list should show the newest message.
    void scrollToNewestRequested();
    // Only the search, its match or the jump's highlight changed (the rows did not): the view
    // redraws the search bar and repaints the rows it shows.
    void searchChanged();
    // The composer's field should take the focus (after a reply or an edit starts).
    void composerFocusRequested();

private:
    void build();
    QCoro::Task<> localStart();
    MessageRows cachedRows(const QJsonArray &cached, qsizetype from, qsizetype to) const;
    QCoro::Task<QString> resolveUserId();
    QCoro::Task<> loadOnce(bool older);
    QCoro::Task<> sendReceipt(QJsonObject page);
    QCoro::Task<> purgeDeleted(QString userId, QStringList ids);
    QCoro::Task<> markDeletedResults(QString userId);
    QCoro::Task<> sendBatch(QString text, bool voiceOnly);
    QCoro::Task<> sendEdit(QString text);
    QCoro::Task<QList<QPair<QString, QByteArray>>> pickFiles(QString source);
    void setLoadError(std::optional<QString> text);
    void cacheRows();
    bool isTopRoute() const;
    // Static: it is asked after a wait, when the screen may be gone, so it must not be called
    // through a pointer to it.
    static bool current(const QPointer<ConversationScreen> &self, quint64 ticket);
    static QCoro::Task<> waitForLoad(QPointer<ConversationScreen> self);
    void highlight(const QString &messageId);
    void stopTicker();
    void clearComposerIfStill(const QString &sent);
    void redraw()
    {
        m_rowsGeneration.next(); // the rows may have changed: the matches are found again
        Q_EMIT changed();
    }
    void redrawSearch() { Q_EMIT searchChanged(); }

    std::shared_ptr<SocialApi> m_api;
    std::shared_ptr<QJsonObject> m_conversation;
    std::shared_ptr<BackgroundTaskService> m_tasks;
    std::shared_ptr<VoiceRecordingService> m_recorder;
    QPointer<SocialLive> m_live;
    QPointer<AppLifecycle> m_lifecycle;
    std::optional<QString> m_messageId;

    MessageRows m_messages;
    QSet<QString> m_deletedIds;
    std::optional<QString> m_userId;
    bool m_initialLoading = true;
    bool m_loadInFlight = false;
    bool m_loadingOlder = false;
    bool m_reloadPending = false;
    bool m_hasMore = false;
    std::optional<QString> m_nextCursor;
    std::optional<QString> m_loadError;
    bool m_chatDeleted = false;
    std::optional<QJsonObject> m_group;
    bool m_blockedByMe = false;
    std::optional<QString> m_pendingListing;
    Generation m_outboxGeneration;

    QString m_composerText;
    MessageRow m_replyTarget;
    MessageRow m_editTarget;
    MessageRow m_actionTarget;
    Generation m_searchTicket;
    QString m_searchText;
    bool m_searchOpen = false;
    std::optional<QString> m_searchMatchId;
    bool m_searchBusy = false;
    Debouncer *m_searchDebounce = nullptr;
    std::optional<QString> m_highlightedMessageId;
    std::unique_ptr<ClockTimer> m_highlightTimer;
    // The last matches, kept while neither the query nor the rows changed (the bar and a move
    // ask for them several times per keystroke).
    struct MatchCache {
        QString query;
        quint64 rowsGeneration = 0;
        const void *rows = nullptr;
        qsizetype count = -1;
        MessageRows matches;
    };
    mutable MatchCache m_matchCache;
    Generation m_rowsGeneration;

    bool m_sending = false;
    bool m_preparing = false;
    bool m_recording = false;
    int m_recordingSeconds = 0;
    std::optional<qint64> m_recordingStartedAt;
    std::unique_ptr<ClockTimer> m_recordingTicker;
    std::optional<QByteArray> m_pendingBytes;
    std::optional<QString> m_pendingName;
    bool m_voicePending = false;
    QList<QPair<QString, QByteArray>> m_morePhotos;
    QHash<QString, QByteArray> m_localBytes;
    // An edit or reaction shown before the server took it, by its outbox task id.
    struct UnconfirmedChange {
        QString messageId;
        QString field; // "body" or "reactions"
        QJsonValue before;
        QJsonValue after;
    };
    QHash<QString, UnconfirmedChange> m_unconfirmed;

    ConversationView *m_view = nullptr;
};

} // namespace nestova
