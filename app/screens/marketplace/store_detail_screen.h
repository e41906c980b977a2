#pragma once

#include <memory>

#include "app/services/business/market_store.h"
#include "app/widgets/placeholder_page.h"

namespace nestova {

class MarketplaceApi;

// The page of one store; `services` opens it on its services. This build shows its place only.
class StoreDetailScreen : public PlaceholderPage {
    Q_OBJECT
public:
    StoreDetailScreen(std::shared_ptr<MarketplaceApi> api, MarketStore store, bool services = false,
                      QWidget *parent = nullptr);
    const MarketStore &store() const { return m_store; }
    bool services() const { return m_services; }

private:
    std::shared_ptr<MarketplaceApi> m_api;
    MarketStore m_store;
    bool m_services;
};

} // namespace nestova
