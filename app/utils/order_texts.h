#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace nestova {

// The texts of the basket and order screens, the order cards and the seller dashboard. None of
// them fails: the screens check a reply's shape when it arrives (MarketOrderApi's
// requireBasketReply / requireOrderRecord), so drawing never meets a value it cannot format.

// "USD " and the amount with exactly two decimals.
QString orderMoney(double amount);

// The subtotal line of a basket group or an order from its totals ("minimumSubtotal",
// "hasQuote", "hasHourly", "requiresQuote"; a flag counts only when it is exactly true, a
// missing or non-numeric subtotal counts as 0).
QString orderEstimate(const QJsonObject &totals);

// The label of an order status; a status the client does not know is shown as it is.
QString orderStatus(const QString &status);

// When the buyer would like a service: "Tue, Dec 15 · 3:05 PM" in the device's time zone, or
// "No preferred time" when `value` is not an ISO-8601 instant.
QString orderPreferredTime(const QJsonValue &value);

// A copy of a JSON object; a TypeException when `value` is not one.
QJsonObject map(const QJsonValue &value);
// Copies of the objects of a JSON list (absent or null: none); a TypeException when the value is
// not a list or an element is not an object.
QList<QJsonObject> maps(const QJsonValue &value);

} // namespace nestova
