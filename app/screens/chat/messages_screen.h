#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace nestova {

class AppLifecycle;
class BackgroundTaskService;
class ChatPreferences;
class InboxRowSource;
class PagedLoader;
class ScreenBase;
class SocialApi;
class SocialLive;
class TimelineView;
class SkeletonRefreshIndicator;


// The inbox: the signed-in user's one-to-one conversations, the device's cached list first and
// then the server's, pinned chats on top, archived chats in a view of their own, unread counts and
// the sends still waiting in the outbox. The home feed shows it as a page with its own app bar;
// the Connect tab shows it `embedded`, without one.
class MessagesScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Direct Messages");
    static inline const QString kPinLimitText = QStringLiteral("Maximum 5 chats can be pinned");
    static inline const QString kPreferenceFailedText = QStringLiteral("Could not save chat preference. Try again.");
    static inline const QString kPullToRefreshText = QStringLiteral("Pull down to refresh.");
    static constexpr int kRowHeight = 76;

    // What one row shows (MessagesScreen::chatCard).
    struct ChatCard {
        QString id;
        QJsonObject otherUser;
        QString title;         // the username, "User" without one
        bool verified = false;
        QString preview;       // the preview label
        int unread = 0;
        QString badge;         // the unread badge's text; empty: no badge
        bool pinned = false;
        bool archived = false;
        QString photoUrl;      // empty: the avatar opens nothing
    };

    MessagesScreen(std::shared_ptr<SocialApi> api, bool embedded, QWidget *parent = nullptr);
    ~MessagesScreen() override;

    // ---- Operations ----

    // Loads the list: one load at a time, with at most one more queued behind it.
    QCoro::Task<> load();
    // A live event or the app's return.
    void live();
    // The outbox changed: the rows' labels follow it.
    void outboxChanged();
    // An erasure applied on this device (ChatDeletionEvents::changes).
    void chatPurged();
    ChatCard chatCard(const QJsonObject &record) const;
    // The options sheet of one row; the chosen entry runs `preference`.
    QCoro::Task<> chatOptions(QJsonObject record);
    // "pin" or "archive": toggles the mark of the chat.
    QCoro::Task<> preference(QJsonObject record, QString action);
    QCoro::Task<> newMessage();
    // Opens the conversation and loads again when it closes.
    QCoro::Task<> openConversation(QJsonObject record);
    QCoro::Task<> openPhoto(QString photoUrl);
    void setShowArchived(bool archived);

    // ---- State ----

    const QList<QJsonObject> &conversations() const { return m_conversations; }
    // Whether the placeholder still shows: nothing (cached or loaded) has been shown yet.
    bool loading() const;
    bool loadBusy() const;
    bool reloadQueued() const;
    const std::optional<QString> &userId() const { return m_userId; }
    const std::optional<QString> &error() const { return m_error; }
    const std::shared_ptr<ChatPreferences> &preferences() const { return m_preferences; }
    const QSet<QString> &erasedIds() const { return m_erased; }
    bool showArchived() const { return m_showArchived; }
    bool embedded() const { return m_embedded; }
    // The page colour the rows are drawn on.
    QRgb pageColor() const { return m_pageColor; }

    // The rows shown now, in their order (Algorithms of the visible rows).
    QList<QJsonObject> visibleRows() const;
    QString previewLabel(const QJsonObject &record) const;
    // "" for no badge, the count up to 99, "99+" above.
    static QString unreadBadgeText(int count);
    // The unread count of a record: absent or not a number is 0, a fraction is cut.
    static int unreadCount(const QJsonObject &record);
    // The id of a record as text.
    static QString chatId(const QJsonObject &record);

    // ---- Views (tests and the bench read them) ----

    QWidget *archiveToggle() const { return m_archiveToggle; }
    QLineEdit *searchField() const { return m_search; }
    TimelineView *list() const { return m_list; }
    SkeletonRefreshIndicator *refresher() const { return m_refresher; }
    // What the body shows: "loading", "list", "empty" or "failure".
    QString bodyState() const;
    // The error and "Pull down to refresh." above the rows, or in their place.
    QString errorText() const;
    // The empty view's lines.
    QStringList emptyTexts() const;
    QWidget *newMessageButton() const { return m_newMessage; }

Q_SIGNALS:
    // The shown rows changed (a redraw).
    void redrawn();

private:
    QCoro::Task<> loadOnce();
    // The first list (cached or loaded) or the first failure replaces the placeholder.
    void leavePlaceholder();
    // The indexes of the loaded conversations shown now, in their order.
    QList<int> visibleIndexes() const;
    QCoro::Task<QString> resolveUserId();
    void redraw();
    // The conversations with what the rows and the search read of each, worked out on any thread.
    struct Indexed {
        QList<QJsonObject> conversations;
        QStringList chatIds;
        QStringList searchKeys;
    };
    static Indexed indexed(QList<QJsonObject> conversations);
    void setConversations(QList<QJsonObject> conversations);
    void setConversations(Indexed indexed);
    void showSnackBar(const QString &text);

    std::shared_ptr<SocialApi> m_api;
    std::shared_ptr<BackgroundTaskService> m_tasks;
    QPointer<SocialLive> m_live;
    QPointer<AppLifecycle> m_lifecycle;
    const bool m_embedded;

    QList<QJsonObject> m_conversations;
    QStringList m_searchKeys; // per conversation: display name, a blank, username, lower-cased
    QStringList m_chatIds;    // per conversation
    // One load at a time: a load asked while one runs is folded into one more after it.
    PagedLoader *m_loads = nullptr;
    std::optional<QString> m_userId;
    std::optional<QString> m_error;
    std::shared_ptr<ChatPreferences> m_preferences;
    QString m_preferencesUser;
    QSet<QString> m_erased;
    bool m_showArchived = false;
    QRgb m_pageColor = 0;

    QWidget *m_archiveToggle = nullptr;
    QLabel *m_archiveIcon = nullptr;
    QString m_archiveIconKey; // the glyph and colour drawn in m_archiveIcon
    QLabel *m_archiveLabel = nullptr;
    QLineEdit *m_search = nullptr;
    QAction *m_clearSearch = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_placeholderPage = nullptr;
    QWidget *m_listPage = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_pullLabel = nullptr;
    QStackedWidget *m_listOrEmpty = nullptr;
    TimelineView *m_list = nullptr;
    SkeletonRefreshIndicator *m_refresher = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyHint = nullptr;
    QWidget *m_failure = nullptr;
    QLabel *m_failureText = nullptr;
    QWidget *m_newMessage = nullptr;
    InboxRowSource *m_source = nullptr;
};

} // namespace nestova
