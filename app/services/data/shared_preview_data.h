#pragma once

#include <QJsonObject>
#include <QString>
#include <variant>

#include "app/services/business/market_item.h"
#include "app/services/business/market_store.h"
#include "app/services/business/stay_listing.h"

namespace nestova {

// What a shared listing in a chat refers to, once loaded: an item, a store, a stay, or the
// plain record of an order, a campus event or a board post.
using SharedPreviewValue = std::variant<MarketItem, MarketStore, StayListing, QJsonObject>;

// The small record of a shared listing that a chat keeps on the device: {"kind", "data"}, where
// data holds only the few fields the card draws (descriptions and a stay's address are left
// empty, an order's items keep their title, quantity and images).
QJsonObject encodeSharedPreview(const SharedPreviewValue &value, const QString &kind);

// The value of a kept record ({"kind", "data", ...}): an item for "market", a store for "store",
// a stay for "stay", the data map itself for every other kind. A TypeException when `data` is
// not a map.
SharedPreviewValue decodeSharedPreview(const QJsonObject &entry);

} // namespace nestova
