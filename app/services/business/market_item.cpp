/*
 * Reads a marketplace item from the server's JSON and words its price and category for display.
 * fromJson settles defaults and wrong kinds once, so the label methods work on plain fields and
 * need no checks for missing values. priceLabel builds on isService and amountLabel, while
 * categoryLabel looks its words up in the market vocabulary.
 */
#include "app/services/business/market_item.h"

#include <cmath>

#include "app/services/business/market_vocabulary.h"
#include "app/utils/json_fields.h"
#include "app/utils/number_text.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

// Keeps an absent number apart from 0, so each caller can choose its own default or leave the
// field unset.
std::optional<qint64> optionalWhole(const QJsonObject &json, const QString &key)
{
    const std::optional<double> number = optionalNumber(json, key);
    if (!number)
        return std::nullopt;
    return wholeNumber<qint64>(*number);
}

bool itemIsAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

} // namespace

MarketItem MarketItem::fromJson(const QJsonObject &json)
{
    MarketItem item;
    item.averageRating = optionalNumber(json, QStringLiteral("averageRating")).value_or(0.0);
    item.ratingCount = optionalWhole(json, QStringLiteral("ratingCount")).value_or(0);
    item.id = requiredText(json, QStringLiteral("id"));
    item.sellerId = requiredText(json, QStringLiteral("sellerId"));
    item.sellerUsername = optionalText(json, QStringLiteral("sellerUsername")).value_or(QStringLiteral("User"));
    item.title = requiredText(json, QStringLiteral("title"));
    item.description = requiredText(json, QStringLiteral("description"));
    item.category = requiredText(json, QStringLiteral("category"));
    item.subcategory = optionalText(json, QStringLiteral("subcategory")).value_or(QStringLiteral("other"));
    item.condition = requiredText(json, QStringLiteral("condition"));
    item.city = requiredText(json, QStringLiteral("city"));
    item.status = requiredText(json, QStringLiteral("status"));
    // Coordinates stay unset when absent, as 0 would be a real place on the map.
    item.latitude = optionalNumber(json, QStringLiteral("latitude"));
    item.longitude = optionalNumber(json, QStringLiteral("longitude"));
    item.address = optionalText(json, QStringLiteral("address"));
    item.storeId = optionalText(json, QStringLiteral("storeId"));
    item.serviceArea = optionalText(json, QStringLiteral("serviceArea"));
    // An item sent without a quantity counts as one in stock, so a share does not refuse it as
    // sold out.
    item.stockQuantity = optionalWhole(json, QStringLiteral("stockQuantity")).value_or(1);
    item.durationMinutes = optionalWhole(json, QStringLiteral("durationMinutes"));
    item.pricingType = optionalText(json, QStringLiteral("pricingType")).value_or(QStringLiteral("fixed"));
    item.serviceDelivery = optionalText(json, QStringLiteral("serviceDelivery")).value_or(QStringLiteral("visit"));
    item.sellerPhotoUrl = optionalText(json, QStringLiteral("sellerPhotoUrl"));
    item.audience = optionalText(json, QStringLiteral("audience"));
    item.contactPhone = optionalText(json, QStringLiteral("contactPhone"));
    // A list that was sent wins even when it is empty: [] together with a contactPhone leaves no
    // phones. The single number fills in only when the list is missing or null.
    if (!itemIsAbsent(json.value(QStringLiteral("contactPhones"))))
        item.contactPhones = optionalTextList(json, QStringLiteral("contactPhones"));
    else if (item.contactPhone && !item.contactPhone->isEmpty())
        item.contactPhones = QStringList{*item.contactPhone};
    item.price = requiredNumber(json, QStringLiteral("price"));
    item.saved = isJsonTrue(json, QStringLiteral("saved"));
    item.institutionId = optionalText(json, QStringLiteral("institutionId"));
    item.stale = isJsonTrue(json, QStringLiteral("stale"));
    item.images = optionalTextList(json, QStringLiteral("images"));
    item.photoIds = optionalTextList(json, QStringLiteral("photoIds"));
    return item;
}

bool MarketItem::isService() const
{
    return category == QLatin1String("services");
}

QString MarketItem::amountLabel() const
{
    if (price == 0)
        return QStringLiteral("Free");
    // True when there is no fraction: 25 gives "USD 25", while 25.5 takes the two-decimal form.
    const bool whole = std::trunc(price) == price;
    return QStringLiteral("USD ") + (whole ? QString::number(price, 'f', 0) : twoDecimalText(price));
}

QString MarketItem::priceLabel() const
{
    // pricingType is read for services only, since a product also carries one, "fixed" by default.
    // A service at 25 shows "From USD 25" for "from" and "USD 25 / hour" for "hourly"; "quote"
    // ignores the price, and any other type falls through to the bare amount.
    if (isService()) {
        if (pricingType == QLatin1String("quote"))
            return QStringLiteral("Ask for a quote");
        if (pricingType == QLatin1String("from"))
            return QStringLiteral("From ") + amountLabel();
        if (pricingType == QLatin1String("hourly"))
            return amountLabel() + QStringLiteral(" / hour");
    }
    return amountLabel();
}

QString MarketItem::categoryLabel() const
{
    // The pointer is null for a category without subcategories. That case and an unknown
    // subcategory both fall back to the category's own label.
    if (const MarketLabels *subcategories = marketSubcategoriesOf(category)) {
        if (const auto label = marketLabelOf(*subcategories, subcategory))
            return *label;
    }
    return marketLabelOf(marketCategoryLabels(), category).value_or(QStringLiteral("Other"));
}

} // namespace nestova
