#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/services/business/campus_activity_api.h"
#include "app/utils/campus_institution.h"
#include "app/widgets/keyed_row_source.h"
#include "engine/async/generation.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace nestova {

class BusyAction;
class CampusDiscoveryPicker;
class ClockTimer;
class MarketSearchField;
class PagedLoader;
struct LoadedPage;
struct PollRowData;
using PollRowSource = KeyedRowSource<PollRowData>;
class SkeletonRefreshIndicator;
class TimelineView;
class ToggleSwitch;

// The "Campus polls" tab of the Connect hub: campus polls, searchable, narrowed to a campus, to
// open or closed polls and to the user's own, a page at a time, with the switch for
// notifications about new polls on the chosen campus and "Create poll".
//
// Its pages come through a paged loader: only the newest first page (and a next page started
// after it) lands; a superseded reply changes nothing.
class CampusActivityScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 760;
    static constexpr int kPagingDistance = 240;
    static constexpr int kSearchDelayMs = 300;
    static constexpr int kEndSpace = 96;
    static inline const QString kHeading = QStringLiteral("Have your say on campus");
    static inline const QString kEmptyText = QStringLiteral("Nothing here yet. Start something for your campus.");
    static inline const QString kNotifyTitle = QStringLiteral("Notify me about new posts on this campus");
    static inline const QString kNotifySubtitle = QStringLiteral("Inbox and mobile push notifications");

    // `kind` only names the create button's transition; requests always ask for polls.
    CampusActivityScreen(std::shared_ptr<SocialApi> api, QString kind = QStringLiteral("poll"), QWidget *parent = nullptr);
    ~CampusActivityScreen() override;

    // ---- Operations ----
    QCoro::Task<> load(bool next = false);
    void onScroll();
    QCoro::Task<> open(QString id);
    QCoro::Task<> create();
    QCoro::Task<> subscribe(bool enabled);
    void searchChanged(const QString &text);
    void setCampus(std::optional<QString> institutionId);
    void setMine(bool mine);
    void setStatus(const QString &status);
    void retry();
    void openOwner(const QString &userId);

    // ---- State ----
    const std::shared_ptr<CampusActivityApi> &activities();
    const QString &kind() const { return m_kind; }
    const QList<QJsonObject> &items() const { return m_items.items(); }
    const std::optional<QString> &campus() const { return m_campus; }
    const std::optional<QString> &errorText() const { return m_error; }
    const QString &status() const { return m_status; }
    bool isMine() const { return m_mine; }
    bool isLoading() const;
    bool isLoadingMore() const;
    bool hasMore() const { return m_hasMore; }
    int page() const { return m_page; }
    quint64 generation() const { return m_generation.current(); }
    const QList<QJsonObject> &subscriptions() const { return m_subscriptions; }
    bool isSubscribing() const;
    bool isSearchPending() const;
    // The switch's position: a subscription of kind "poll" for the chosen campus.
    bool isSubscribed() const;

    // ---- Views, for tests ----
    QLineEdit *searchController() const { return m_searchEdit; }
    CampusDiscoveryPicker *campusPicker() const { return m_picker; }
    QWidget *notifyRow() const { return m_notifyRow; }
    ToggleSwitch *notifySwitch() const { return m_notify; }
    QPushButton *mineChip() const { return m_mineChip; }
    QPushButton *statusChip(const QString &status) const;
    TimelineView *list() const { return m_list; }
    PollRowSource *rowSource() const { return m_source; }
    QPushButton *createButton() const { return m_create; }
    // The heading, the search, the campus filter, the switch and the chips: the list's first row.
    QWidget *head() const { return m_head; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<LoadedPage> fetchPage(QString cursor);
    void rebuildRows();
    void restyle();
    void placeCreateButton();

    std::shared_ptr<SocialApi> m_social;
    QString m_kind;
    std::shared_ptr<CampusActivityApi> m_api;
    std::unique_ptr<ClockTimer> m_debounce;
    KeyedItems m_items{QStringLiteral("poll:"), KeyedItems::Repeats::Replace};
    std::optional<QString> m_campus;
    std::optional<QString> m_error;
    QString m_status = QStringLiteral("all");
    bool m_mine = false;
    // A page's cursor is its number.
    PagedLoader *m_loader = nullptr;
    bool m_hasMore = false;
    int m_page = 1;
    // A new first page makes the merging of older pages' late stages stale.
    Generation m_generation;
    QList<QJsonObject> m_subscriptions;
    // The subscriptions a first page brought, with the list it was asked for.
    std::optional<std::pair<quint64, QList<QJsonObject>>> m_fetchedSubscriptions;
    BusyAction *m_subscribing = nullptr;
    std::optional<QHash<QString, QString>> m_names; // institution names by id, once loaded

    QPointer<QWidget> m_head; // a row of the list; the list's rows own it once shown
    QLabel *m_headingLabel = nullptr;
    QLineEdit *m_searchEdit = nullptr;
    MarketSearchField *m_searchField = nullptr;
    CampusDiscoveryPicker *m_picker = nullptr;
    QWidget *m_notifyRow = nullptr;
    QLabel *m_notifyTitle = nullptr;
    QLabel *m_notifySubtitle = nullptr;
    ToggleSwitch *m_notify = nullptr;
    QPushButton *m_mineChip = nullptr;
    QList<QPushButton *> m_statusChips;
    TimelineView *m_list = nullptr;
    PollRowSource *m_source = nullptr;
    SkeletonRefreshIndicator *m_refresher = nullptr;
    QPushButton *m_create = nullptr;
};

} // namespace nestova
