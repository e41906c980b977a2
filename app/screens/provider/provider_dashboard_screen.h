#pragma once

#include <memory>

#include "app/widgets/placeholder_page.h"

namespace nestova {

class SocialApi;

// The provider's dashboard of stays or of the marketplace. This build has no dashboard yet:
// the page says so.
class ProviderDashboardScreen : public PlaceholderPage {
    Q_OBJECT
public:
    enum class Kind { Stays, Marketplace };

    ProviderDashboardScreen(std::shared_ptr<SocialApi> api, Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }

private:
    std::shared_ptr<SocialApi> m_api;
    Kind m_kind;
};

} // namespace nestova
