/*
 * Reads one store object of a reply into a MarketStore, key by key, with defaults for keys such as
 * the rating and the opening hours that the server may leave out. The first value that fails ends
 * the read, so a caller gets either a whole store or a failure, not a half-filled record.
 */
#include "app/services/business/market_store.h"

#include "app/utils/json_fields.h"
#include "app/utils/whole_number.h"

namespace nestova {

MarketStore MarketStore::fromJson(const QJsonObject &json)
{
    MarketStore store;
    store.averageRating = optionalNumber(json, QStringLiteral("averageRating")).value_or(0.0);
    // Without a count the field keeps its initial 0. JSON numbers are read as doubles, hence the
    // step to a qint64.
    if (const std::optional<double> count = optionalNumber(json, QStringLiteral("ratingCount")))
        store.ratingCount = wholeNumber<qint64>(*count);
    store.id = requiredText(json, QStringLiteral("id"));
    store.category = optionalText(json, QStringLiteral("category")).value_or(QStringLiteral("other"));
    store.ownerId = requiredText(json, QStringLiteral("ownerId"));
    store.name = requiredText(json, QStringLiteral("name"));
    store.description = requiredText(json, QStringLiteral("description"));
    store.city = requiredText(json, QStringLiteral("city"));
    store.address = requiredText(json, QStringLiteral("address"));
    store.openingHours = optionalText(json, QStringLiteral("openingHours")).value_or(QString());
    store.institutionId = optionalText(json, QStringLiteral("institutionId"));
    store.latitude = requiredNumber(json, QStringLiteral("latitude"));
    store.longitude = requiredNumber(json, QStringLiteral("longitude"));
    store.images = optionalTextList(json, QStringLiteral("images"));
    store.photoIds = optionalTextList(json, QStringLiteral("photoIds"));
    // Read ahead of the check on `phones`, so a `phone` of the wrong kind fails the store even
    // when a list makes it unneeded.
    const std::optional<QString> phone = optionalText(json, QStringLiteral("phone"));
    // Older stores sent one `phone`, or `phones` of another shape: fall back to `phone` then.
    if (json.value(QStringLiteral("phones")).isArray())
        store.phones = requiredTextList(json, QStringLiteral("phones"));
    else if (phone && !phone->isEmpty())
        store.phones = QStringList{*phone};
    return store;
}

} // namespace nestova
