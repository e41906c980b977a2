#pragma once

#include <memory>

#include "app/services/business/market_item.h"
#include "app/widgets/placeholder_page.h"

namespace nestova {

class MarketplaceApi;

// The page of one product or service. This build shows its place only.
class MarketDetailScreen : public PlaceholderPage {
    Q_OBJECT
public:
    MarketDetailScreen(std::shared_ptr<MarketplaceApi> api, MarketItem item, QWidget *parent = nullptr);
    const MarketItem &item() const { return m_item; }

private:
    std::shared_ptr<MarketplaceApi> m_api;
    MarketItem m_item;
};

} // namespace nestova
