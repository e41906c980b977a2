#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/utils/paged_loader.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace nestova {

class FailureView;
class MarketOrderApi;
class ScreenBase;
class SegmentedControl;
class SkeletonLoadingBar;

// The user's orders and bookings as buyer ("buying") or seller ("selling"), narrowed to one status
// (none: all) and one kind ("product", "service"; none: both), 20 to a page. A card opens the
// request's page; coming back reloads the first page.
class MarketOrdersScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;

    MarketOrdersScreen(std::shared_ptr<MarketOrderApi> api, QString mode, std::optional<QString> status,
                       std::optional<QString> kind, QWidget *parent = nullptr);

    // Loads the first page, or with `next` the page after the last one loaded. Only the newest
    // load applies its result, its failure and the end of busy; a next page is asked only once a
    // first page has landed and while no load is on its way.
    QCoro::Task<> load(bool next = false);
    // The card of one order.
    QWidget *requestCard(const QJsonObject &order);

    // The user's choices, as the mode switch and the chips make them.
    void chooseMode(const QString &mode);
    void chooseStatus(const std::optional<QString> &status);

    const QString &mode() const { return m_mode; }
    const std::optional<QString> &status() const { return m_status; }
    const std::optional<QString> &kind() const { return m_kind; }
    const QList<QJsonObject> &orders() const { return m_orders; }
    int page() const { return m_page; }
    // Whether a page follows the orders shown (none while a new mode or status loads).
    bool hasMore() const { return !m_orders.isEmpty() && m_loader->hasMore(); }
    // Whether the answer the list will show is still to come.
    bool isBusy() const { return m_loader->isAwaitingNewest(); }
    std::optional<QString> error() const;

private:
    QCoro::Task<> open(QString orderId);
    QCoro::Task<LoadedPage> fetchOrders(QString cursor);
    void showOrders();
    void render();
    void renderHeader();

    std::shared_ptr<MarketOrderApi> m_api;
    QString m_mode;
    std::optional<QString> m_status;
    std::optional<QString> m_kind;
    QList<QJsonObject> m_orders;
    int m_page = 1;
    PagedLoader *m_loader = nullptr;

    QLabel *m_heading = nullptr;
    QLabel *m_subheading = nullptr;
    SegmentedControl *m_modes = nullptr;
    QList<QPair<std::optional<QString>, QPushButton *>> m_chips;
    SkeletonLoadingBar *m_loadingBar = nullptr;
    // The placeholder while a first page loads with no orders shown; then the list.
    ScreenBase *m_base = nullptr;
    QWidget *m_content = nullptr;
    // A failure shows above the orders kept from before it.
    FailureView *m_failure = nullptr;
    QVBoxLayout *m_list = nullptr;
};

} // namespace nestova
