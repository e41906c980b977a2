#include "app/screens/marketplace/market_orders_screen.h"

#include "app/services/business/market_order_api.h"

namespace nestova {

MarketOrdersScreen::MarketOrdersScreen(std::shared_ptr<MarketOrderApi> api, QString mode, std::optional<QString> status,
                                       std::optional<QString> kind, QWidget *parent)
    : PlaceholderPage(mode == QLatin1String("selling") ? QStringLiteral("Incoming") : QStringLiteral("My requests"),
                      QStringLiteral("Your orders and bookings will appear here."), parent),
      m_api(std::move(api)), m_mode(std::move(mode)), m_status(std::move(status)), m_kind(std::move(kind))
{
    setObjectName(QStringLiteral("marketOrdersScreen"));
}

} // namespace nestova
