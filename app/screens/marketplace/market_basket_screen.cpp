#include "app/screens/marketplace/market_basket_screen.h"

#include "app/services/business/market_order_api.h"

namespace nestova {

MarketBasketScreen::MarketBasketScreen(std::shared_ptr<MarketOrderApi> api, QString kind, QWidget *parent)
    : PlaceholderPage(kind == QLatin1String("service") ? QStringLiteral("Service basket") : QStringLiteral("Basket"),
                      QStringLiteral("What you add to your basket will appear here."), parent),
      m_api(std::move(api)), m_kind(std::move(kind))
{
    setObjectName(QStringLiteral("marketBasketScreen"));
}

} // namespace nestova
