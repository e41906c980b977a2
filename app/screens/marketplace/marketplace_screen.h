#pragma once

#include "app/widgets/placeholder_page.h"

namespace nestova {

// The Market tab: products and stores, or only services when `services` is set. This build
// shows its place only.
class MarketplaceScreen : public PlaceholderPage {
    Q_OBJECT
public:
    explicit MarketplaceScreen(bool services = false, QWidget *parent = nullptr);

    bool isServices() const { return m_services; }

private:
    bool m_services;
};

} // namespace nestova
