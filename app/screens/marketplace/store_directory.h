#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/services/business/market_store.h"
#include "engine/async/generation.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace nestova {

class Debouncer;
class MarketplaceApi;

// The store list: with `ownStores` off the public directory "Stores near campus" (searchable,
// narrowed by the client's campus and the city and category filters, paged), with it on the
// user's own stores. Opening a store, "My stores" and "Create store" reload the first page when
// the page they push closes.
class StoreDirectory : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSearchDelayMs = 350;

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
    QCoro::Task<> openOwned();

    // The filters; each reloads the first page. The campus is the client's institutionId.
    void setCityFilter(std::optional<QString> city);
    void setCategoryFilter(std::optional<QString> category);
    void setCampusFilter(std::optional<QString> institutionId);
    // "Campus · City · Category" of the filters in force, or empty for none.
    QString filterSummary() const;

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
    QComboBox *campusBox() const { return m_campusBox; }
    QComboBox *cityBox() const { return m_cityBox; }
    QComboBox *categoryBox() const { return m_categoryBox; }

private:
    void render();
    void fillCampuses();

    std::shared_ptr<MarketplaceApi> m_api;
    bool m_own;
    QList<MarketStore> m_stores;
    bool m_loading = true;
    bool m_hasMore = false;
    std::optional<QString> m_error;
    std::optional<QString> m_city;
    std::optional<QString> m_category;
    QHash<QString, QString> m_campusNames;
    int m_page = 1;
    Generation m_requests;
    Debouncer *m_searchTimer;
    QLineEdit *m_search;
    QVBoxLayout *m_list;
    QLabel *m_status;
    QLabel *m_summary = nullptr;
    QComboBox *m_campusBox = nullptr;
    QComboBox *m_cityBox = nullptr;
    QComboBox *m_categoryBox = nullptr;
    QPushButton *m_moreButton;
};

} // namespace nestova
