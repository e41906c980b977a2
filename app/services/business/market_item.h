#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace nestova {

// One marketplace listing, a product or a service, as the server sends it. Immutable once read:
// a changed item is read again and replaces the old one.
struct MarketItem {
    double averageRating = 0;
    qint64 ratingCount = 0;
    QString id;
    QString sellerId;
    QString sellerUsername = QStringLiteral("User");
    QString title;
    QString description;
    QString category; // "services" marks a service
    QString subcategory = QStringLiteral("other");
    QString condition; // "not_applicable" for categories without one
    QString city;
    QString status; // "active" or "sold" (a paused service is "sold")
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<QString> address;
    std::optional<QString> storeId;
    std::optional<QString> serviceArea;
    qint64 stockQuantity = 1;
    std::optional<qint64> durationMinutes;
    QString pricingType = QStringLiteral("fixed");   // "fixed", "from", "hourly" or "quote"
    QString serviceDelivery = QStringLiteral("visit"); // "visit", "mobile" or "online"
    std::optional<QString> sellerPhotoUrl;
    std::optional<QString> audience;
    std::optional<QString> contactPhone;
    QStringList contactPhones;
    double price = 0; // 0 is free
    bool saved = false;
    std::optional<QString> institutionId;
    bool stale = false; // the seller has not confirmed availability recently
    QStringList images;
    QStringList photoIds; // position by position with `images`

    // Fails with a TypeException when a required key is missing or any value has the wrong
    // kind; a missing or null optional value takes its default. Whole numbers take the whole
    // part of a real. `contactPhones`, when sent, must be a list of texts; without it the list
    // holds a non-empty `contactPhone` alone.
    static MarketItem fromJson(const QJsonObject &json);

    bool isService() const;
    // "Free" for 0, else "USD " and the price, whole or with two decimals.
    QString amountLabel() const;
    // The price as cards and pages show it: a service's pricing type shapes it, a product
    // always shows its amount.
    QString priceLabel() const;
    // The subcategory's label within the category, else the category's label, else "Other".
    QString categoryLabel() const;

    bool operator==(const MarketItem &other) const = default;
};

} // namespace nestova
