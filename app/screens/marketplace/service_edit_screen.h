#pragma once

#include <memory>
#include <optional>

#include "app/screens/marketplace/market_edit_screen.h"

namespace nestova {

// The item editor opened for a service: an appointment-based offer with a pricing type, a way
// of delivery and an optional duration. An edited item decides the form's mode by its own
// category.
class ServiceEditScreen : public MarketEditScreen {
    Q_OBJECT
public:
    // Without an item it makes a new listing (under `store` when given), else it edits `item`.
    explicit ServiceEditScreen(std::shared_ptr<MarketplaceApi> api, std::optional<MarketItem> item = std::nullopt,
                               std::optional<MarketStore> store = std::nullopt, QWidget *parent = nullptr);
};

} // namespace nestova
