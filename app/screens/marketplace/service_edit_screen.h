#pragma once

#include <memory>

#include <optional>

#include "app/services/business/market_item.h"
#include "app/widgets/placeholder_page.h"

namespace nestova {

class MarketplaceApi;

// The editor of a new service. This build shows its place only.
class ServiceEditScreen : public PlaceholderPage {
    Q_OBJECT
public:
    // Without an item it makes a new listing, else it edits `item`.
    explicit ServiceEditScreen(std::shared_ptr<MarketplaceApi> api, std::optional<MarketItem> item = std::nullopt,
                               QWidget *parent = nullptr);
    const std::optional<MarketItem> &item() const { return m_item; }

private:
    std::shared_ptr<MarketplaceApi> m_api;
    std::optional<MarketItem> m_item;
};

} // namespace nestova
