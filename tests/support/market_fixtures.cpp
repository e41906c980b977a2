/*
 * Builds JSON maps of a market item and a store with fixed values, in which the caller chooses
 * just the id. withKey then changes or drops one key, and can be applied repeatedly for variants.
 * Both samples name the same seller and institution, so they fit together when the store is given
 * the id store-1.
 */
#include "tests/support/market_fixtures.h"

#include <QJsonArray>

namespace nestova::test {

// The rating, price and coordinates are fractional, the counts whole. contactPhone repeats the
// first entry of contactPhones, and images and photoIds hold two entries each in matching order,
// so a change to one list belongs in the other too.
QJsonObject sampleMarketItem(const QString &id)
{
    return QJsonObject{{"averageRating", 4.5},
                       {"ratingCount", 12},
                       {"id", id},
                       {"sellerId", "seller-1"},
                       {"sellerUsername", "tendai"},
                       {"title", "Phone case"},
                       {"description", "Hard shell, fits most phones."},
                       {"category", "electronics"},
                       {"subcategory", "phone_accessories"},
                       {"condition", "new"},
                       {"city", "Harare"},
                       {"status", "active"},
                       {"latitude", -17.78},
                       {"longitude", 31.05},
                       {"address", "Stand 4, Mount Pleasant"},
                       {"storeId", "store-1"},
                       {"serviceArea", "Campus"},
                       {"stockQuantity", 3},
                       {"durationMinutes", 30},
                       {"pricingType", "fixed"},
                       {"serviceDelivery", "mobile"},
                       {"sellerPhotoUrl", "https://cdn.example/seller.jpg"},
                       {"audience", "unisex"},
                       {"contactPhone", "+263771000001"},
                       {"contactPhones", QJsonArray{"+263771000001", "+263771000002"}},
                       {"price", 12.5},
                       {"saved", true},
                       {"institutionId", "inst-1"},
                       {"stale", true},
                       {"images", QJsonArray{"https://cdn.example/a.jpg", "https://cdn.example/b.jpg"}},
                       {"photoIds", QJsonArray{"ph-a", "ph-b"}}};
}

// Belongs to seller-1, the sellerId of the sample item, but has its own rating, address and phone
// numbers, so a value taken from the wrong map shows up.
QJsonObject sampleMarketStore(const QString &id)
{
    return QJsonObject{{"averageRating", 3.5},
                       {"ratingCount", 4},
                       {"id", id},
                       {"category", "electronics"},
                       {"ownerId", "seller-1"},
                       {"name", "Gadget Corner"},
                       {"description", "Phones and repairs."},
                       {"city", "Harare"},
                       {"address", "Shop 2, Avondale"},
                       {"openingHours", "Mon 08:00-17:00"},
                       {"institutionId", "inst-1"},
                       {"latitude", -17.8},
                       {"longitude", 31.04},
                       {"images", QJsonArray{"https://cdn.example/s.jpg"}},
                       {"photoIds", QJsonArray{"ph-s"}},
                       {"phone", "+263771000009"},
                       {"phones", QJsonArray{"+263771000009", "+263771000010"}}};
}

QJsonObject withKey(QJsonObject json, const QString &key, const QJsonValue &value)
{
    // The object is a copy, so the caller's sample stays whole. A JSON null is not undefined:
    // passing null for price keeps the key with a null value, while an undefined value drops it.
    if (value.isUndefined())
        json.remove(key);
    else
        json.insert(key, value);
    return json;
}

} // namespace nestova::test
