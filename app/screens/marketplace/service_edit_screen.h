#pragma once

#include <memory>

#include "app/widgets/placeholder_page.h"

namespace nestova {

class MarketplaceApi;

// The editor of a new service. This build shows its place only.
class ServiceEditScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit ServiceEditScreen(std::shared_ptr<MarketplaceApi> api, QWidget *parent = nullptr);

private:
    std::shared_ptr<MarketplaceApi> m_api;
};

} // namespace nestova
