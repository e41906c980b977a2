/*
 * Sends basket and order requests through an AccommodationApi and tells the rest of the app when
 * one changed something. A changing call awaits the server, then raises the matching counter in
 * the shared OrderRevisions; since a failed request throws at the await, it never reaches the
 * raise. Reads and notify leave the counters alone. The free functions requireBasketReply and
 * requireOrderRecord are separate: no operation here runs them, so a caller that wants a reply's
 * shape checked must call them itself.
 */
#include "app/services/business/market_order_api.h"

#include <QJsonArray>

#include "app/services/business/accommodation_exception.h"
#include "app/utils/app_instances.h"
#include "app/utils/json_fields.h"
#include "app/utils/url_path.h"

namespace nestova {

namespace {

const QString kCart = QStringLiteral("/marketplace/cart");
const QString kOrders = QStringLiteral("/marketplace/orders");
const QString kOrderKey = QStringLiteral("order");

// Kept in AppInstances rather than in a MarketOrderApi, so short-lived clients all raise and
// expose the same two counters.
struct OrderRevisions {
    IntValueNotifier basket{0};
    IntValueNotifier orders{0};
};

OrderRevisions &revisions()
{
    return *AppInstances::current().shared<OrderRevisions>();
}

void raise(IntValueNotifier &counter)
{
    // Adding one gives a value that differs from the last, which is what makes the notifier report
    // a change; the number itself means nothing.
    counter.setValue(counter.value() + 1);
}

// A request that ends after the app's root did has no badge left to tell.
void raiseBasket()
{
    if (AppInstances::exists())
        raise(revisions().basket);
}

void raiseOrders()
{
    if (AppInstances::exists())
        raise(revisions().orders);
}

RequestOptions orderBody(QJsonObject body)
{
    return RequestOptions().withBody(std::move(body));
}

// Marked noreturn so that a check can end with this call and the code after it may rely on the
// shape just tested.
[[noreturn]] void unexpected()
{
    throw AccommodationException(kUnexpectedResponseText);
}

// An explicit JSON null counts the same as a missing key in all the checks below.
bool absent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

// Absent, or a list whose every element is a map; the maps.
QList<QJsonObject> mapList(const QJsonValue &value)
{
    if (absent(value))
        return {};
    if (!value.isArray())
        unexpected();
    QList<QJsonObject> result;
    for (const QJsonValue &element : value.toArray()) {
        // One element of the wrong kind fails the whole list; nothing is skipped, so the result
        // matches the reply position by position.
        if (!element.isObject())
            unexpected();
        result.append(element.toObject());
    }
    return result;
}

// Accepts JSON numbers only: 12.5 passes, the text "12.5" fails.
void requireNumberIfPresent(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!absent(value) && !value.isDouble())
        unexpected();
}

// "items" and "totals" as a basket group and an order carry them.
void requireItemsAndTotals(const QJsonObject &holder)
{
    for (const QJsonObject &item : mapList(holder.value(QStringLiteral("items"))))
        requireNumberIfPresent(item, QStringLiteral("price"));
    const QJsonValue totals = holder.value(QStringLiteral("totals"));
    if (absent(totals))
        return;
    if (!totals.isObject())
        unexpected();
    requireNumberIfPresent(totals.toObject(), QStringLiteral("minimumSubtotal"));
}

} // namespace

// An empty object passes, because a missing "groups" reads as an empty list.
void requireBasketReply(const QJsonObject &cart)
{
    for (const QJsonObject &group : mapList(cart.value(QStringLiteral("groups"))))
        requireItemsAndTotals(group);
}

void requireOrderRecord(const QJsonObject &order)
{
    // Unlike the optional parts, a missing or null status fails, since neither is a string.
    if (!order.value(QStringLiteral("status")).isString())
        unexpected();
    requireItemsAndTotals(order);
}

MarketOrderApi::MarketOrderApi(std::shared_ptr<AccommodationApi> api)
    : m_api(api ? std::move(api) : std::make_shared<AccommodationApi>())
{
}

IntValueNotifier &MarketOrderApi::basketRevision()
{
    return revisions().basket;
}

IntValueNotifier &MarketOrderApi::ordersRevision()
{
    return revisions().orders;
}

QCoro::Task<QJsonObject> MarketOrderApi::cart()
{
    auto sending = m_api->request(QStringLiteral("GET"), kCart);
    co_return co_await std::move(sending);
}

QCoro::Task<> MarketOrderApi::add(QString listingId)
{
    const QString path = idPath(kCart, listingId);
    // Sends an empty JSON object as the body, whereas remove and notify send no body.
    auto sending = m_api->request(QStringLiteral("POST"), path, orderBody(QJsonObject()));
    co_await std::move(sending);
    raiseBasket();
}

QCoro::Task<> MarketOrderApi::update(QString listingId, QJsonObject changes)
{
    const QString path = idPath(kCart, listingId);
    auto sending = m_api->request(QStringLiteral("PUT"), path, orderBody(std::move(changes)));
    co_await std::move(sending);
    raiseBasket();
}

QCoro::Task<> MarketOrderApi::remove(QString listingId)
{
    const QString path = idPath(kCart, listingId);
    auto sending = m_api->request(QStringLiteral("DELETE"), path);
    co_await std::move(sending);
    raiseBasket();
}

QCoro::Task<QJsonObject> MarketOrderApi::submit(QJsonObject request)
{
    auto sending = m_api->request(QStringLiteral("POST"), kOrders, orderBody(std::move(request)));
    const QJsonObject reply = co_await std::move(sending);
    // The basket lost the group and a new order exists, whatever the reply holds.
    raiseBasket();
    // Both counters rise before the order is read from the reply. If that reading throws, the
    // order still exists on the server and the badges have already been told.
    raiseOrders();
    co_return requiredObject(reply, kOrderKey);
}

QCoro::Task<QJsonObject> MarketOrderApi::orders(QString mode, int page, std::optional<QString> status,
                                                std::optional<QString> kind)
{
    // The page size is fixed at 20, so page 3 covers the 41st to the 60th order.
    QueryParams query{{QStringLiteral("mode"), mode},
                      {QStringLiteral("page"), QString::number(page)},
                      {QStringLiteral("limit"), QStringLiteral("20")}};
    // A filter that is not given is left out of the query altogether, not sent as empty text.
    if (status)
        query.append({QStringLiteral("status"), *status});
    if (kind)
        query.append({QStringLiteral("kind"), *kind});
    auto sending = m_api->request(QStringLiteral("GET"), kOrders, RequestOptions().withQuery(std::move(query)));
    co_return co_await std::move(sending);
}

QCoro::Task<QJsonObject> MarketOrderApi::detail(QString orderId)
{
    const QString path = idPath(kOrders, orderId);
    auto sending = m_api->request(QStringLiteral("GET"), path);
    const QJsonObject reply = co_await std::move(sending);
    co_return requiredObject(reply, kOrderKey);
}

QCoro::Task<QJsonObject> MarketOrderApi::change(QString orderId, QJsonObject changes)
{
    const QString path = idPath(kOrders, orderId);
    auto sending = m_api->request(QStringLiteral("PATCH"), path, orderBody(std::move(changes)));
    const QJsonObject reply = co_await std::move(sending);
    // Raised before the reply is unpacked, for the same reason as in submit: the change stands
    // even if "order" is missing. The basket is not touched by it.
    raiseOrders();
    co_return requiredObject(reply, kOrderKey);
}

QCoro::Task<QJsonObject> MarketOrderApi::notify(QString orderId)
{
    const QString path = idPath(kOrders, orderId, QStringLiteral("/notify"));
    auto sending = m_api->request(QStringLiteral("POST"), path);
    const QJsonObject reply = co_await std::move(sending);
    // Returns the order without raising ordersRevision, so listeners do not reload after a resend.
    co_return requiredObject(reply, kOrderKey);
}

QCoro::Task<QJsonObject> MarketOrderApi::pendingCounts(QString kind)
{
    QueryParams query{{QStringLiteral("kind"), kind}};
    auto sending = m_api->request(QStringLiteral("GET"), QStringLiteral("/marketplace/orders/pending-counts"),
                                  RequestOptions().withQuery(std::move(query)));
    co_return co_await std::move(sending);
}

QCoro::Task<QJsonObject> MarketOrderApi::sellerDashboard()
{
    auto sending = m_api->request(QStringLiteral("GET"), QStringLiteral("/marketplace/seller/dashboard"));
    co_return co_await std::move(sending);
}

} // namespace nestova
