#pragma once

#include <memory>

#include "app/widgets/placeholder_page.h"

namespace nestova {

class MarketplaceApi;

// The seller's own listings ("My services" or "My products"). This build shows its place only.
class SellerListingsScreen : public PlaceholderPage {
    Q_OBJECT
public:
    SellerListingsScreen(std::shared_ptr<MarketplaceApi> api, bool services, QWidget *parent = nullptr);
    bool isServices() const { return m_services; }

private:
    std::shared_ptr<MarketplaceApi> m_api;
    bool m_services;
};

} // namespace nestova
