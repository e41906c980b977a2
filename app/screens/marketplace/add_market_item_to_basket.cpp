/*
 * Adds one marketplace item to the basket and reports the outcome on the calling screen. For
 * products with a known stock it first reads the basket and stops if the stock is already held; a
 * failed read does not block the addition. The calling widget may disappear during any wait, so it
 * is checked again before anything is shown.
 */
#include "app/utils/whole_number.h"
#include "app/screens/marketplace/add_market_item_to_basket.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/screens/marketplace/market_basket_screen.h"
#include "app/services/business/market_order_api.h"
#include "app/services/business/marketplace_api.h"
#include "app/utils/failure_details.h"
#include "app/widgets/campus_error.h"
#include "app/widgets/show_app_error.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"

namespace nestova {

// Leaves 32 pixels beside the bar until it reaches 420. The two branches meet at 452: a width of
// 451 gives 419, and 452 gives 420.
int addedToBasketWidth(int screenWidth)
{
    return screenWidth < 452 ? screenWidth - 32 : 420;
}

QString basketHoldsAllText(qint64 stock)
{
    return stock == 1 ? QStringLiteral("Your basket already holds the only one available.")
                      : QStringLiteral("Your basket already holds all %1 available.").arg(stock);
}

// Sums matching lines over all groups. A line without a numeric quantity counts as 1, so lines of
// 2 and of no quantity give 3. Missing groups or items give 0.
qint64 basketQuantityOf(const QJsonObject &basket, const QString &listingId)
{
    qint64 held = 0;
    for (const QJsonValue &group : basket.value(QStringLiteral("groups")).toArray()) {
        for (const QJsonValue &value : group.toObject().value(QStringLiteral("items")).toArray()) {
            const QJsonObject line = value.toObject();
            if (line.value(QStringLiteral("listingId")).toString() != listingId)
                continue;
            const QJsonValue quantity = line.value(QStringLiteral("quantity"));
            held += quantity.isDouble() ? wholeNumber<qint64>(quantity.toDouble()) : 1;
        }
    }
    return held;
}

// The item is taken by value because the coroutine outlives the call expression, and a reference
// could dangle after the first wait.
QCoro::Task<> addMarketItemToBasket(const QWidget *context, std::shared_ptr<MarketplaceApi> api, MarketItem item)
{
    QPointer<const QWidget> caller(context);
    auto inner = api->api();
    auto orders = std::make_shared<MarketOrderApi>(inner);
    std::exception_ptr failure;
    // A product stops at its stock: the basket is read first, and the last one is not added twice.
    if (!item.isService() && item.stockQuantity > 0) {
        std::optional<QJsonObject> basket;
        try {
            basket = co_await orders->cart();
        } catch (...) {
            // C++ forbids `co_await` inside a catch handler, so the exception is kept and dealt
            // with after the block.
            failure = std::current_exception();
        }
        rethrowIfCancelled(failure);
        if (failure) {
            // The server still has its say on the addition itself.
            qCWarning(lcNetwork).noquote() << "the basket could not be read before adding:" << chatFailureDetails(failure);
            // Has to be cleared, or a successful addition would later be reported as this failure.
            failure = nullptr;
        } else if (basketQuantityOf(*basket, item.id) >= item.stockQuantity) {
            if (caller)
                co_await showAppError(caller, basketHoldsAllText(item.stockQuantity));
            co_return;
        }
    }
    try {
        co_await orders->add(item.id);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    // The addition has already been attempted; only the message is dropped when the screen is
    // gone.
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
    // Captures by value, since the action can run after this coroutine has ended. The navigator is
    // guarded because it may be gone by then.
    bar.action = [navigator, inner, kind] {
        if (!navigator)
            return;
        // The task is passed as a parameter so that it lives in the coroutine's own frame. A
        // capture would die with the temporary lambda.
        startDetached([](QCoro::Task<QVariant> pushing) -> QCoro::Task<> { co_await std::move(pushing); }(
            navigator->push(new MarketBasketScreen(std::make_shared<MarketOrderApi>(inner), kind),
                            QStringLiteral("MarketBasketScreen"))));
    };
    showSnackBar(caller, std::move(bar));
}

} // namespace nestova
