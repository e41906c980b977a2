#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <memory>
#include <optional>

#include "app/services/business/accommodation_api.h"
#include "engine/value_notifier.h"

namespace nestova {

// The client of the marketplace basket, of orders and bookings, of the pending counts behind
// the order badges and of the seller dashboard. Each operation is one request through the
// AccommodationApi it was built with; it keeps no state of its own, so screens build one over
// their marketplace client's AccommodationApi whenever they need one.
//
// Two app-wide counters carry no data and only ever rise: a successful basket change raises
// `basketRevision`, a successful order change `ordersRevision`, and the badges reload their
// figures from the server on every notification. A counter rises only after the server
// accepted the call, and its listeners run at once, before the operation completes.
class MarketOrderApi {
public:
    explicit MarketOrderApi(std::shared_ptr<AccommodationApi> api = nullptr);

    AccommodationApi &api() const { return *m_api; }
    const std::shared_ptr<AccommodationApi> &client() const { return m_api; }

    static IntValueNotifier &basketRevision();
    static IntValueNotifier &ordersRevision();

    // The basket reply ("groups").
    QCoro::Task<QJsonObject> cart();
    QCoro::Task<> add(QString listingId);
    // `changes` goes unchanged: {quantity}, {note} or {note, preferredAt}.
    QCoro::Task<> update(QString listingId, QJsonObject changes);
    QCoro::Task<> remove(QString listingId);
    // Sends one seller's request; the created "order".
    QCoro::Task<QJsonObject> submit(QJsonObject request);
    // A page of orders ("orders", "hasMore"); `mode` is "buying" or "selling", pages count from 1.
    QCoro::Task<QJsonObject> orders(QString mode, int page, std::optional<QString> status = std::nullopt,
                                    std::optional<QString> kind = std::nullopt);
    QCoro::Task<QJsonObject> detail(QString orderId);
    // `changes` goes unchanged (a status with the order's version); the changed "order".
    QCoro::Task<QJsonObject> change(QString orderId, QJsonObject changes);
    // Asks the server to resend the order's chat notification; the "order".
    QCoro::Task<QJsonObject> notify(QString orderId);
    // {"buying", "selling"} of one kind ("product" or "service").
    QCoro::Task<QJsonObject> pendingCounts(QString kind);
    QCoro::Task<QJsonObject> sellerDashboard();

private:
    std::shared_ptr<AccommodationApi> m_api;
};

// The checks the order screens run on a reply before they show it, so that the texts that
// draw it (app/utils/order_texts.h) never meet a value they cannot format. Each fails with the
// pipeline's unexpected-reply AccommodationException when the reply does not fit.
//
// The basket: "groups" absent or a list of maps, each group's "items" absent or a list of maps
// with a numeric "price" when present, and "totals" absent or a map whose "minimumSubtotal" is a
// number when present.
void requireBasketReply(const QJsonObject &cart);
// An order: a text "status", "totals" and "items" as in a basket group.
void requireOrderRecord(const QJsonObject &order);

} // namespace nestova
