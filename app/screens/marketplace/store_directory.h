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
#include "engine/async/generation.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace nestova {

class Debouncer;
class ElidedLabel;
class MarketMapPanel;
class MarketplaceApi;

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

    // The first page, or the next one with `more`.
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
    bool isLoading() const { return m_loading; }
    bool hasMore() const { return m_hasMore; }
    int page() const { return m_page; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &cityFilter() const { return m_city; }
    const std::optional<QString> &categoryFilter() const { return m_category; }
    const QHash<QString, QString> &campusNames() const { return m_campusNames; }
    QLineEdit *searchField() const { return m_search; }
    QPushButton *moreButton() const { return m_moreButton; }
    QPushButton *filtersButton() const { return m_filtersButton; }
    QPushButton *viewButton() const { return m_viewButton; }
    QPushButton *actionButton() const { return m_action; }
    ElidedLabel *summaryLabel() const { return m_summary; }
    QLabel *statusLabel() const { return m_status; }
    // The map panel while the map view shows stores; null otherwise.
    MarketMapPanel *mapPanel() const;

private:
    void render();

    std::shared_ptr<MarketplaceApi> m_api;
    bool m_own;
    QList<MarketStore> m_stores;
    bool m_loading = true;
    bool m_hasMore = false;
    bool m_mapView = false;
    QColor m_iconColour;
    std::optional<QString> m_error;
    std::optional<QString> m_city;
    std::optional<QString> m_category;
    QHash<QString, QString> m_campusNames;
    int m_page = 1;
    Generation m_requests;
    Debouncer *m_searchTimer;
    QLineEdit *m_search;
    QWidget *m_searchBox = nullptr;
    QWidget *m_controls = nullptr;
    QPushButton *m_action;
    QPushButton *m_filtersButton = nullptr;
    QPushButton *m_viewButton = nullptr;
    QVBoxLayout *m_list;
    QLabel *m_status;
    ElidedLabel *m_summary = nullptr;
    QPointer<MarketMapPanel> m_map;
    QWidget *m_skeleton = nullptr;
    QPushButton *m_moreButton;
};

} // namespace nestova
