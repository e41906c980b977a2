#include "app/screens/marketplace/marketplace_screen.h"

namespace nestova {

MarketplaceScreen::MarketplaceScreen(bool services, QWidget *parent)
    : PlaceholderPage(services ? QStringLiteral("Services") : QStringLiteral("Market"),
                      services ? QStringLiteral("Services near your campus will appear here.")
                               : QStringLiteral("Products, services and stores near your campus will appear here."),
                      parent),
      m_services(services)
{
    setObjectName(QStringLiteral("marketplaceScreen"));
}

} // namespace nestova
