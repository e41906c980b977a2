#include "app/screens/marketplace/add_market_item_to_basket.h"

#include <QPointer>
#include <QWidget>

#include "app/screens/marketplace/market_basket_screen.h"
#include "app/services/business/market_order_api.h"
#include "app/services/business/marketplace_api.h"
#include "app/widgets/campus_error.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"

namespace nestova {

int addedToBasketWidth(int screenWidth)
{
    return screenWidth < 452 ? screenWidth - 32 : 420;
}

QCoro::Task<> addMarketItemToBasket(const QWidget *context, std::shared_ptr<MarketplaceApi> api, MarketItem item)
{
    QPointer<const QWidget> caller(context);
    auto inner = api->api();
    auto orders = std::make_shared<MarketOrderApi>(inner);
    std::exception_ptr failure;
    try {
        co_await orders->add(item.id);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!caller)
        co_return;
    if (failure) {
        co_await campusError(caller, failure);
        co_return;
    }
    QPointer<Navigator> navigator = Navigator::of(caller);
    if (navigator && navigator->snackBars())
        navigator->snackBars()->clear();
    const QString kind = item.category == QLatin1String("services") ? QStringLiteral("service") : QStringLiteral("product");
    SnackBar bar;
    bar.text = QStringLiteral("Added to basket");
    bar.icon = QStringLiteral("check_circle_outline");
    bar.singleLine = true;
    bar.cornerRadius = 10;
    bar.width = &addedToBasketWidth;
    bar.duration = std::chrono::milliseconds(2000);
    bar.actionLabel = QStringLiteral("Basket");
    bar.action = [navigator, inner, kind] {
        if (!navigator)
            return;
        startDetached([](QCoro::Task<QVariant> pushing) -> QCoro::Task<> { co_await std::move(pushing); }(
            navigator->push(new MarketBasketScreen(std::make_shared<MarketOrderApi>(inner), kind),
                            QStringLiteral("MarketBasketScreen"))));
    };
    showSnackBar(caller, std::move(bar));
}

} // namespace nestova
