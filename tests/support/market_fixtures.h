#pragma once

#include <QJsonObject>
#include <QString>

namespace nestova::test {

// A product with every key of an item map set (a phone case from a store, with photos).
QJsonObject sampleMarketItem(const QString &id);
// A store with every key of a store map set.
QJsonObject sampleMarketStore(const QString &id);
// `json` without `key` when `value` is undefined, else with `key` set to `value`.
QJsonObject withKey(QJsonObject json, const QString &key, const QJsonValue &value);

} // namespace nestova::test
