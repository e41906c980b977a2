#pragma once

#include <QColor>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/screens/marketplace/store_filter_sheet.h"
#include "app/services/business/market_store.h"
#include "app/utils/listing_map_clusters.h"
#include "app/utils/paged_loader.h"
#include "app/utils/paged_rows.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace nestova {

class Debouncer;
class ElidedLabel;
class MarketMapPanel;
class MarketplaceApi;
class ScreenBase;

// The store list: with `ownStores` off the public directory "Stores near campus" (searchable,
// narrowed by the client's campus and the city and category filters, paged, as cards or on a
// map), with it on the user's own stores. Opening a store, "My stores" and "Create store" reload
// the first page when the page they push closes.
class StoreDirectory : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSearchDelayMs = 350;
    static constexpr int kMaxSearch = 180;
    static inline const QString kEmptyText = QStringLiteral("No stores found. Try another campus or city.");
    static inline const QString kOwnEmptyText = QStringLiteral("You have no stores yet. Create your first store above.");

    StoreDirectory(std::shared_ptr<MarketplaceApi> api, bool ownStores, QWidget *parent = nullptr);
    ~StoreDirectory() override;

    // The first page, or the next one with `more`. The newest first page wins; a next page is
    // asked only once a first page has landed and while none is on its way.
    QCoro::Task<> load(bool more = false);
    // The names of the institutions, for the filter summary; a failure leaves the map empty.
    QCoro::Task<> loadCampusNames();
    // Opens the editor for a new store; reloads the first page when it closes.
    QCoro::Task<> create();
    // Opens a store's page; reloads the first page when it closes.
    QCoro::Task<> open(MarketStore store);
    // Opens the page of the user's own stores; reloads the first page when it closes.
    QCoro::Task<> manage();
    // Opens the filter sheet; a choice made there is applied with applyFilters.
    QCoro::Task<> filters();
    // Cancels a pending search, takes the campus (into the client), city and category, and
    // loads the first page.
    void applyFilters(const StoreFilterSelection &selection);
    // The filters set among campus, city and category (0 to 3).
    int filterCount() const;
    // "Campus · City" and, with a category filter, " · Category".
    QString summaryText() const;
    // One pin per loaded store.
    QList<ListingMapPin> pins() const;
    // The map's choice: opens the loaded store of that pin.
    void choosePin(const ListingMapPin &pin);
    void setMapView(bool map);
    bool isMapView() const { return m_mapView; }

    const std::shared_ptr<MarketplaceApi> &api() const { return m_api; }
    bool ownStores() const { return m_own; }
    const QList<MarketStore> &stores() const { return m_stores; }
    bool isLoading() const { return m_loader->isRunning(); }
    bool hasMore() const { return m_loader->hasMore(); }
    int page() const { return m_page; }
    // The failure shown in place of the stores; none otherwise.
    std::optional<QString> error() const;
    const std::optional<QString> &cityFilter() const { return m_city; }
    const std::optional<QString> &categoryFilter() const { return m_category; }
    const QHash<QString, QString> &campusNames() const { return m_campusNames; }
    QLineEdit *searchField() const { return m_search; }
    QPushButton *moreButton() const { return m_moreButton; }
    QPushButton *filtersButton() const { return m_filtersButton; }
    QPushButton *viewButton() const { return m_viewButton; }
    QPushButton *actionButton() const { return m_action; }
    ElidedLabel *summaryLabel() const { return m_summary; }
    // The line that says the list is empty.
    QLabel *statusLabel() const;
    // The map panel while the map view shows stores; null otherwise.
    MarketMapPanel *mapPanel() const;

private:
    QCoro::Task<LoadedPage> fetchStores(QString cursor);
    void render();
    void renderMore();

    std::shared_ptr<MarketplaceApi> m_api;
    bool m_own;
    QList<MarketStore> m_stores;
    PagedRows<MarketStore> m_rows;
    bool m_mapView = false;
    QColor m_iconColour;
    std::optional<QString> m_city;
    std::optional<QString> m_category;
    QHash<QString, QString> m_campusNames;
    int m_page = 1;
    PagedLoader *m_loader;
    ScreenBase *m_base;
    Debouncer *m_searchTimer;
    QLineEdit *m_search;
    QWidget *m_searchBox = nullptr;
    QWidget *m_controls = nullptr;
    QPushButton *m_action;
    QPushButton *m_filtersButton = nullptr;
    QPushButton *m_viewButton = nullptr;
    QVBoxLayout *m_list;
    ElidedLabel *m_summary = nullptr;
    QPointer<MarketMapPanel> m_map;
    QPushButton *m_moreButton;
};

} // namespace nestova
