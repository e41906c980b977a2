#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace nestova {

// A seller's store as the server sends it. Immutable once read.
struct MarketStore {
    double averageRating = 0;
    qint64 ratingCount = 0;
    QString id;
    QString category = QStringLiteral("other"); // a key of storeCategoryLabels
    QString ownerId;
    QString name;
    QString description;
    QString city;
    QString address;
    QString openingHours; // the weekly hours text, or empty
    std::optional<QString> institutionId;
    double latitude = 0; // a store always has a map point
    double longitude = 0;
    QStringList images;
    QStringList photoIds;
    QStringList phones; // up to three, in the editor's order

    // Fails with a TypeException when a required key is missing or a value has the wrong kind.
    // `phones` is taken only when it is a list (of texts); otherwise the list holds a non-empty
    // `phone` alone, which must be a text when sent.
    static MarketStore fromJson(const QJsonObject &json);

    bool operator==(const MarketStore &other) const = default;
};

} // namespace nestova
