/*
 * Turns a loaded listing into the small JSON record a chat keeps, and turns such a record back
 * into a value. On the way out the type held by the variant picks a helper that copies a fixed set
 * of fields, and the result is wrapped together with its kind. On the way back only the stored
 * kind decides which parser gets the data map. The two directions therefore meet in two places:
 * the kind text and the key names written by the helpers. There is no shared state; each function
 * works on its arguments alone.
 */
#include "app/services/data/shared_preview_data.h"

#include <QJsonArray>

#include "app/utils/failures.h"

namespace nestova {

namespace {

QJsonArray previewTextList(const QStringList &texts)
{
    return QJsonArray::fromStringList(texts);
}

// These keys are what MarketItem::fromJson receives when the record is read back, so a key renamed
// here has to be one that parser reads. The description is written as an empty text rather than
// left out, so the key is still there.
QJsonObject previewItemData(const MarketItem &item)
{
    return QJsonObject{
        {QStringLiteral("id"), item.id},
        {QStringLiteral("sellerId"), item.sellerId},
        {QStringLiteral("title"), item.title},
        {QStringLiteral("description"), QString()},
        {QStringLiteral("category"), item.category},
        {QStringLiteral("subcategory"), item.subcategory},
        {QStringLiteral("condition"), item.condition},
        {QStringLiteral("city"), item.city},
        {QStringLiteral("status"), item.status},
        {QStringLiteral("price"), item.price},
        {QStringLiteral("pricingType"), item.pricingType},
        {QStringLiteral("serviceDelivery"), item.serviceDelivery},
        {QStringLiteral("images"), previewTextList(item.images)},
    };
}

QJsonObject previewStoreData(const MarketStore &store)
{
    return QJsonObject{
        {QStringLiteral("id"), store.id},
        {QStringLiteral("ownerId"), store.ownerId},
        {QStringLiteral("name"), store.name},
        {QStringLiteral("description"), QString()},
        {QStringLiteral("category"), store.category},
        {QStringLiteral("city"), store.city},
        {QStringLiteral("address"), store.address},
        {QStringLiteral("latitude"), store.latitude},
        {QStringLiteral("longitude"), store.longitude},
        {QStringLiteral("images"), previewTextList(store.images)},
    };
}

QJsonObject previewStayData(const StayListing &stay)
{
    // The number of students is optional. A set value of 3 is written as the number 3, an unset
    // one as JSON null, so "not given" stays distinct from 0.
    return QJsonObject{
        {QStringLiteral("id"), stay.id},
        {QStringLiteral("ownerId"), stay.ownerId},
        {QStringLiteral("ownerName"), stay.ownerName},
        {QStringLiteral("title"), stay.title},
        {QStringLiteral("description"), QString()},
        {QStringLiteral("propertyType"), stay.propertyType},
        {QStringLiteral("city"), stay.city},
        {QStringLiteral("address"), QString()},
        {QStringLiteral("institutionId"), stay.institutionId},
        {QStringLiteral("monthlyPrice"), stay.monthlyPrice},
        {QStringLiteral("currency"), stay.currency},
        {QStringLiteral("studentsNeeded"), stay.studentsNeeded ? QJsonValue(double(*stay.studentsNeeded)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("status"), stay.status},
        {QStringLiteral("images"), previewTextList(stay.images)},
    };
}

// Copies only the keys that the source has. With the keys "title" and "budget", a source of
// {"title": "Desk"} gives {"title": "Desk"}, with no null budget added; a key that is present with
// a null value is copied as null.
QJsonObject previewCopied(const QJsonObject &source, std::initializer_list<const char *> keys)
{
    QJsonObject data;
    for (const char *key : keys) {
        const QString name = QLatin1String(key);
        if (source.contains(name))
            data.insert(name, source.value(name));
    }
    return data;
}

QJsonObject previewOrderData(const QJsonObject &order)
{
    // This copies the full item list as well; the insert below replaces it with the trimmed one.
    QJsonObject data = previewCopied(order, {"kind", "status", "items", "totals", "finalAmount"});
    QJsonArray items;
    // A missing or non-array "items" reads as an empty array, so the result has an "items" array
    // in every case. An element that is not an object becomes an empty object, which keeps the
    // count of items unchanged.
    for (const QJsonValue &value : order.value(QStringLiteral("items")).toArray())
        items.append(previewCopied(value.toObject(), {"title", "quantity", "images"}));
    data.insert(QStringLiteral("items"), items);
    return data;
}

} // namespace

// For the three listing types `kind` is only stored, not checked against the type. Since decoding
// goes by kind alone, a MarketItem must be passed with "market", a store with "store" and a stay
// with "stay"; under another kind it would come back as a plain map or through the wrong parser.
QJsonObject encodeSharedPreview(const SharedPreviewValue &value, const QString &kind)
{
    QJsonObject data;
    if (const auto *item = std::get_if<MarketItem>(&value))
        data = previewItemData(*item);
    else if (const auto *store = std::get_if<MarketStore>(&value))
        data = previewStoreData(*store);
    else if (const auto *stay = std::get_if<StayListing>(&value))
        data = previewStayData(*stay);
    else if (kind == QLatin1String("order"))
        data = previewOrderData(std::get<QJsonObject>(value));
    else
        data = previewCopied(std::get<QJsonObject>(value),
                      {"title", "kind", "description", "budget", "images", "coverUrl", "startsAt", "venue"});
    return QJsonObject{{QStringLiteral("kind"), kind}, {QStringLiteral("data"), data}};
}

SharedPreviewValue decodeSharedPreview(const QJsonObject &entry)
{
    const QJsonValue data = entry.value(QStringLiteral("data"));
    // A missing "data" key reads as undefined, which is not an object either, so it ends in the
    // same exception.
    if (!data.isObject())
        throw TypeException(QStringLiteral("A kept preview has no data"));
    const QJsonObject map = data.toObject();
    const QString kind = entry.value(QStringLiteral("kind")).toString();
    if (kind == QLatin1String("market"))
        return MarketItem::fromJson(map);
    if (kind == QLatin1String("store"))
        return MarketStore::fromJson(map);
    if (kind == QLatin1String("stay"))
        return StayListing::fromJson(map);
    // Orders and the other plain records need no parser. A record whose kind is missing or is not
    // text lands here too.
    return map;
}

} // namespace nestova
