#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace nestova {

// A stay as the server sends it. A value: change it only through copies (`withSaved`).
struct StayListing {
    QString id;
    QString ownerId;
    QString ownerName;
    QString title;
    QString description;
    QString propertyType;
    QString address;
    QString city;
    QString institutionId;
    QString currency;
    QString status;
    double monthlyPrice = 0;
    std::optional<qint64> studentsNeeded;
    std::optional<double> latitude;
    std::optional<double> longitude;
    QStringList images;
    bool saved = false;
    std::optional<QString> availableFrom;
    double bookingFee = 0;
    bool bookingFeeIncluded = false;
    QStringList amenities;
    QStringList studentGenders;
    std::optional<QString> contactPhone;
    std::optional<QString> vacancyGender;
    bool stale = false;

    // Fails with a TypeException when a required key is missing or any key holds another type.
    static StayListing fromJson(const QJsonObject &json);

    // "USD 120 / head / month"; a price with a fraction shows two decimals.
    QString priceLabel() const;
    // "Vacancies not specified", "No spaces available", "1 space available", "3 spaces available".
    QString vacanciesLabel() const;
    StayListing withSaved(bool value) const;

    bool operator==(const StayListing &other) const = default;
};

// The room types that the listing and filter forms offer, in order: (key, label).
const QList<QPair<QString, QString>> &selectablePropertyTypes();

} // namespace nestova
