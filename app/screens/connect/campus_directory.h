#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/services/business/campus_api.h"
#include "engine/async/generation.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace nestova {

class BackgroundTaskService;
class CampusDiscoveryPicker;
class DirectoryRowSource;
class PagedLoader;
struct LoadedPage;
class SkeletonRefreshIndicator;
class TimelineView;

// The list behind two tabs of the Connect hub: the channel directory (the channels the user
// follows, or all of them, pinned ones first, narrowed to a category) or the campus events (all
// or the user's own, narrowed to a campus and a city). Each instance keeps its own list, filters
// and scroll position while its tab is hidden.
//
// The channels view shows the device's cached channel list before the server answers and writes
// every channel it has shown back into that cache. Pins go through the offline outbox: a pin
// task still waiting overrides what the server says about the channel.
class CampusDirectory : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPagingDistance = 200;
    static constexpr int kEndSpace = 96;
    static constexpr int kMaxWidth = 760;

    static inline const QString kEventsHeadline = QStringLiteral("What\u2019s happening on campus");
    static inline const QString kFollowingHeadline = QStringLiteral("Your channels, pinned favourites first");
    static inline const QString kDiscoverHeadline =
        QStringLiteral("Discover channels and read updates before you follow");
    static inline const QString kEventsEmpty = QStringLiteral("No events here yet. Create one to bring people together.");
    static inline const QString kFollowingEmpty = QStringLiteral("Follow a channel to see it here.");
    static inline const QString kChannelsEmpty = QStringLiteral("No channels yet. Start your own Hummora channel.");

    // The channel categories, in the order the chips show them.
    static const QStringList &categories();
    // A channel's category; "General" when it has none.
    static QString categoryOf(const QJsonObject &channel);

    CampusDirectory(CampusApi api, bool events, QWidget *parent = nullptr);
    ~CampusDirectory() override;

    // ---- Operations ----
    // A fresh load (the first page) or the next page; never throws.
    QCoro::Task<> load(bool next = false);
    // The channels as this view shows them: filtered, pending pins applied, pinned first.
    QList<QJsonObject> channelView(const QList<QJsonObject> &channels) const;
    // Asks for the next page when the list is near its end.
    void scroll();
    // A live event: reloads when a channel changed.
    void liveChannels();
    QCoro::Task<> pin(QJsonObject channel);
    // Attends an event (or stops), follows a channel (or stops).
    QCoro::Task<> action(QJsonObject item);
    QCoro::Task<> remove(QJsonObject item);
    QCoro::Task<> edit(std::optional<QJsonObject> item = std::nullopt);
    QCoro::Task<> open(QJsonObject item);
    QCoro::Task<> openCreator(QJsonObject event);
    // The failure row's button: clears the error, then the next page when there are items and a
    // cursor, else a fresh load.
    void retry();
    // The chips and the campus filter.
    void chooseScope(bool first);
    void chooseCategory(std::optional<QString> category);
    void chooseCampus(std::optional<QString> institutionId, std::optional<QString> city);

    // ---- State ----
    const CampusApi &api() const { return m_api; }
    bool isEvents() const { return m_events; }
    const QList<QJsonObject> &items() const { return m_items; }
    const std::optional<QString> &userId() const { return m_userId; }
    const std::optional<QString> &cursor() const { return m_cursor; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &institutionId() const { return m_institutionId; }
    const std::optional<QString> &city() const { return m_city; }
    const std::optional<QString> &category() const { return m_category; }
    bool isLoading() const;
    bool isLoadingMore() const;
    bool scope() const { return m_scope; }
    quint64 generation() const { return m_generation.current(); }
    qint64 seenChannelRevision() const { return m_seenRevision; }
    const QSet<QString> &busyIds() const { return m_busy; }
    QString headline() const;
    QString emptyText() const;
    bool mayManage(const QJsonObject &item) const;
    const std::shared_ptr<BackgroundTaskService> &background() const { return m_background; }

    // ---- Views, for tests ----
    TimelineView *list() const { return m_list; }
    DirectoryRowSource *rowSource() const { return m_source; }
    QWidget *head() const { return m_head; }
    QLabel *headlineLabel() const { return m_headline; }
    QPushButton *scopeChip(bool first) const { return first ? m_firstChip : m_secondChip; }
    // The category chip of `category` (none: "All categories"); null in the events view.
    QPushButton *categoryChip(const std::optional<QString> &category) const;
    CampusDiscoveryPicker *campusPicker() const { return m_picker; }
    QPushButton *createButton() const { return m_create; }
    SkeletonRefreshIndicator *refresher() const { return m_refresher; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<LoadedPage> fetchPage(QString cursor);
    void buildHead();
    void restyle();
    void rebuildRows();
    void placeCreateButton();
    QCoro::Task<> writeChannelsToCache(QString userId, QList<QJsonObject> shown);

    CampusApi m_api;
    const bool m_events;
    std::shared_ptr<BackgroundTaskService> m_background;
    QList<QJsonObject> m_items;
    std::optional<QString> m_userId;
    std::optional<QString> m_cursor;
    std::optional<QString> m_error;
    std::optional<QString> m_institutionId;
    std::optional<QString> m_city;
    std::optional<QString> m_category;
    PagedLoader *m_loader = nullptr;
    bool m_scope;
    // A new first page makes what older loads still bring (the cached channels) stale.
    Generation m_generation;
    qint64 m_seenRevision = 0;
    QSet<QString> m_busy;

    QPointer<QWidget> m_head; // a row of the list; the list's rows own it once shown
    QLabel *m_headline = nullptr;
    QPushButton *m_firstChip = nullptr;
    QPushButton *m_secondChip = nullptr;
    QList<QPair<std::optional<QString>, QPushButton *>> m_categoryChips;
    CampusDiscoveryPicker *m_picker = nullptr;
    TimelineView *m_list = nullptr;
    DirectoryRowSource *m_source = nullptr;
    SkeletonRefreshIndicator *m_refresher = nullptr;
    QPushButton *m_create = nullptr;
};

} // namespace nestova
