#pragma once

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/services/business/market_item.h"
#include "engine/async/generation.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace nestova {

class MarketplaceApi;

// The seller's own listings, newest first: "My services" with `services`, else "My products".
// A listing's availability can be confirmed from here.
class SellerListingsScreen : public QWidget {
    Q_OBJECT
public:
    SellerListingsScreen(std::shared_ptr<MarketplaceApi> api, bool services, QWidget *parent = nullptr);
    ~SellerListingsScreen() override;

    // The first page, or the next one with `next`.
    QCoro::Task<> load(bool next = false);
    // Confirms that a listing is still available, then reloads the first page.
    QCoro::Task<> confirm(MarketItem item);
    // Opens the editor for a new listing; reloads when it closes.
    QCoro::Task<> add();

    bool isServices() const { return m_services; }
    const std::shared_ptr<MarketplaceApi> &api() const { return m_api; }
    const QList<MarketItem> &items() const { return m_items; }
    bool isLoading() const { return m_loading; }
    bool hasMore() const { return m_hasMore; }
    const std::optional<QString> &error() const { return m_error; }
    const QSet<QString> &busyIds() const { return m_busy; }
    int page() const { return m_page; }

private:
    void render();

    std::shared_ptr<MarketplaceApi> m_api;
    bool m_services;
    QList<MarketItem> m_items;
    bool m_loading = true;
    bool m_hasMore = false;
    std::optional<QString> m_error;
    QSet<QString> m_busy;
    int m_page = 0;
    Generation m_requests;
    QVBoxLayout *m_list = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_moreButton = nullptr;
};

} // namespace nestova
