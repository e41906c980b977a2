#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>


class QLabel;
class QLineEdit;
class QTabBar;
class QToolButton;
class QVBoxLayout;

namespace nestova {

class BackgroundTaskService;
class BusyAction;
class ChannelAttachmentApi;
class ClockTimer;
class FailureView;
class LocalCacheService;
class ScreenBase;
class SocialApi;

// The options of ReelShareSheet.
struct ReelShareSheetOptions {
    // The outbox entry; BackgroundTaskService::shared() when none (taken on first use).
    std::shared_ptr<BackgroundTaskService> tasks;
    // A group-invite or channel link, or a listing marker: sent instead of a reel marker.
    std::optional<QString> link;
    // Header of a link share ("Share group invite" when none).
    std::optional<QString> title;
    // Snack bar after a link was queued ("Invite queued for sharing." when none).
    std::optional<QString> successMessage;
    // A chat message or channel update to forward (`body`, `attachmentId`, `fileName`).
    std::optional<QJsonObject> forwardMessage;
    // The conversation or channel of the forwarded message.
    std::optional<QString> conversationId;
    // Fetches a forwarded channel file; conversation files go through the api without it.
    std::shared_ptr<ChannelAttachmentApi> attachmentApi;
    // Where a forwarded attachment may already be; the outbox service's cache when none.
    std::shared_ptr<LocalCacheService> cache;
    bool channelsTab = false;
    bool groupsTab = false;
    std::optional<QString> groupName;
    std::optional<QString> channelName;
};

// The bottom sheet through which the app sends something into other people's chats: a reel, a
// forwarded chat message or channel update, a group-invite or channel link, or a listing
// marker. It lists people (and groups or the user's channels) and sends one item to one
// destination per tap, through the outbox; a link sent to a channel becomes a channel update.
// For invites, channel links and stay, market and store markers it also offers to compose a
// post or a moment that carries the link.
class ReelShareSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr double kHeightFraction = 0.72;
    static constexpr std::chrono::milliseconds kSearchDebounce{300};

    using Options = ReelShareSheetOptions;

    ReelShareSheet(std::shared_ptr<SocialApi> api, QString reelPostId, Options options = {}, QWidget *parent = nullptr);
    ~ReelShareSheet() override;

    // Opens the sheet over `context` (72 % of the view's height) and waits until it closes.
    static QCoro::Task<> open(const QWidget *context, std::shared_ptr<SocialApi> api, QString reelPostId,
                              Options options = {});

    QCoro::Task<> load();
    bool matchesTab(const QJsonObject &destination) const;
    QCoro::Task<> share(QJsonObject destination);
    QCoro::Task<> composeInvite(bool moment);
    QWidget *destinationPhoto(const QJsonObject &destination);

    // What the sheet shows.
    QString titleText() const;
    QString searchHint() const;
    QStringList tabLabels() const;
    bool offersCompose() const;
    const QList<QJsonObject> &items() const { return m_items; }
    QList<QJsonObject> shownItems() const;
    QStringList shownTitles() const;
    QString emptyText() const;
    bool loading() const;
    bool sending() const;
    const std::optional<QString> &error() const { return m_error; }
    // The ticket of the newest load (a keystroke takes one too, so that older answers drop).
    quint64 generation() const;
    bool groupsTabSelected() const { return m_groupsSelected; }
    bool channelsTabSelected() const { return m_channelsSelected; }

    QLineEdit *searchField() const { return m_search; }
    QTabBar *tabBar() const { return m_tabs; }
    QPushButton *postButton() const { return m_post; }
    QPushButton *momentButton() const { return m_moment; }
    QPushButton *retryButton() const;
    // The send buttons of the listed rows, in order.
    QList<QToolButton *> sendButtons() const { return m_sendButtons; }
    void selectTab(int index);

    // The row title of a destination.
    static QString destinationTitle(const QJsonObject &destination);
    // The row subtitle (groups only).
    static QString destinationSubtitle(const QJsonObject &destination);
    // A group where only admins may write and the viewer is not an admin.
    static bool blockedDestination(const QJsonObject &destination);

private:
    bool isOpen() const;
    std::shared_ptr<BackgroundTaskService> tasks();
    void searchChanged();
    void rebuild();
    void rebuildList();
    void refreshSending();
    void close();
    QCoro::Task<> send(QJsonObject destination);
    QCoro::Task<> compose(bool moment);

    std::shared_ptr<SocialApi> m_api;
    QString m_reelPostId;
    Options m_options;
    std::shared_ptr<BackgroundTaskService> m_tasks;
    std::unique_ptr<ClockTimer> m_debounce;
    QList<QJsonObject> m_items;
    BusyAction *m_sending;
    // Sent: the sheet is on its way out and its controls stay off meanwhile.
    bool m_closed = false;
    bool m_groupsSelected = false;
    bool m_channelsSelected = false;
    std::optional<QString> m_error;

    QLabel *m_title = nullptr;
    QPushButton *m_post = nullptr;
    QPushButton *m_moment = nullptr;
    QLineEdit *m_search = nullptr;
    QTabBar *m_tabs = nullptr;
    // A failed load or send, with "Retry" (which loads the list again), above the list kept.
    FailureView *m_errorRow = nullptr;
    // The list's placeholder while it loads, then the list.
    ScreenBase *m_base = nullptr;
    QWidget *m_scroll = nullptr;
    QWidget *m_listHolder = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QToolButton *> m_sendButtons;
};

} // namespace nestova
