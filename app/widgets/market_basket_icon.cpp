#include "app/widgets/market_basket_icon.h"

#include "app/services/business/market_order_api.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"

namespace nestova {

MarketBasketIcon::MarketBasketIcon(std::shared_ptr<MarketOrderApi> api, QString kind, QWidget *parent)
    : QLabel(parent), m_api(std::move(api)), m_kind(std::move(kind))
{
    setObjectName(QStringLiteral("marketBasketIcon"));
    setFixedSize(24, 24);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        setPixmap(AppFonts::icon(QStringLiteral("shopping_bag"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 24).pixmap(24, 24));
    });
}

} // namespace nestova
