#include "app/widgets/market_orders_button.h"

#include "app/services/business/market_order_api.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"

namespace nestova {

QString MarketOrdersButton::tooltipFor(const std::optional<QString> &kind)
{
    if (!kind)
        return QStringLiteral("Orders & bookings");
    return *kind == QLatin1String("service") ? QStringLiteral("Service bookings") : QStringLiteral("Orders");
}

MarketOrdersButton::MarketOrdersButton(std::shared_ptr<MarketOrderApi> api, std::optional<QString> kind, QWidget *parent)
    : QToolButton(parent), m_api(std::move(api)), m_kind(std::move(kind))
{
    setObjectName(QStringLiteral("marketOrdersButton"));
    setToolTip(tooltipFor(m_kind));
    setProperty("materialIcon", QStringLiteral("receipt_long"));
    setAutoRaise(true);
    setIconSize(QSize(24, 24));
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        setIcon(AppFonts::icon(QStringLiteral("receipt_long"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 24));
    });
}

} // namespace nestova
