#include "app/screens/provider/provider_dashboard_screen.h"

#include "app/services/communication/social_api.h"

namespace nestova {

ProviderDashboardScreen::ProviderDashboardScreen(std::shared_ptr<SocialApi> api, Kind kind, QWidget *parent)
    : PlaceholderPage(kind == Kind::Stays ? QStringLiteral("Stays dashboard") : QStringLiteral("Marketplace dashboard"),
                      QStringLiteral("Your dashboard will appear here."), parent),
      m_api(std::move(api)), m_kind(kind)
{
    setObjectName(QStringLiteral("providerDashboardScreen"));
}

} // namespace nestova
