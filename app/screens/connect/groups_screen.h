#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace nestova {

class LocalCacheService;
class PagedLoader;
class ScreenBase;
class SkeletonRefreshIndicator;
class SocialApi;
struct LoadedPage;

// The "Groups" tab of the Connect hub: the groups the user belongs to, shown from the device's
// cache while the list is empty, then from the server. It reloads on every live event, collapsing
// requests that come while a load runs into one more load, and drops a group as soon as a
// deletion of it is applied on this device (even when a later server list still names it).
class GroupsScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kEmptyText = QStringLiteral("No groups yet. Create one or open an invitation sent to you.");
    static inline const QString kPollText = QStringLiteral("Poll");
    static inline const QString kNoMessageText = QStringLiteral("Open group");

    explicit GroupsScreen(std::shared_ptr<SocialApi> api, QWidget *parent = nullptr);
    ~GroupsScreen() override;

    // ---- Operations ----
    QCoro::Task<> load();
    // The live-event listener.
    void refresh();
    // The deletion listener.
    void deleted();
    QCoro::Task<> open(QJsonObject group);
    QCoro::Task<> create();
    std::shared_ptr<LocalCacheService> cache() const;

    // What a row's second line reads.
    static QString subtitle(const QJsonObject &group);
    // The unread badge's text; empty for none.
    static QString badgeText(const QJsonValue &unreadCount);

    // ---- State ----
    const QList<QJsonObject> &groups() const { return m_groups; }
    const QSet<QString> &deletedIds() const { return m_deleted; }
    // The placeholder shows: nothing, neither cached nor from the server, has come yet.
    bool isLoading() const;
    bool isInFlight() const;
    bool isReloadPending() const;
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &userId() const { return m_userId; }

    // ---- Views, for tests ----
    QPushButton *createButton() const { return m_create; }
    QPushButton *errorButton() const { return m_errorButton; }
    QLabel *emptyLabel() const { return m_empty; }
    QWidget *skeleton() const;
    // The row cards in order (object name "group-" + id).
    QList<QWidget *> rows() const;
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    QCoro::Task<LoadedPage> fetchGroups();
    void rebuild();
    QWidget *row(const QJsonObject &group);

    std::shared_ptr<SocialApi> m_api;
    std::shared_ptr<LocalCacheService> m_cache;
    QList<QJsonObject> m_groups;
    QSet<QString> m_deleted;
    // Live events that come while a load runs give one more load after it.
    PagedLoader *m_loader = nullptr;
    std::optional<QString> m_error;
    std::optional<QString> m_userId;

    QScrollArea *m_scroll = nullptr;
    SkeletonRefreshIndicator *m_refresher = nullptr;
    QWidget *m_content = nullptr;
    ScreenBase *m_base = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QPushButton *m_create = nullptr;
    QPushButton *m_errorButton = nullptr;
    QLabel *m_empty = nullptr;
};

} // namespace nestova
