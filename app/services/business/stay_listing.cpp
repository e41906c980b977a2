/*
 * Reads a stay from the server's JSON and words it for display. fromJson fills a listing field by
 * field, and the two label methods then work from the stored price, currency and vacancy count
 * alone. withSaved gives a changed copy, so a listing already held elsewhere keeps its value. The
 * room types at the end are a fixed table, apart from any listing.
 */
#include "app/services/business/stay_listing.h"

#include <cmath>

#include "app/utils/json_fields.h"

namespace nestova {

// The first bad key throws, so a half-filled listing is never returned.
StayListing StayListing::fromJson(const QJsonObject &json)
{
    StayListing listing;
    listing.id = requiredText(json, QStringLiteral("id"));
    listing.ownerId = requiredText(json, QStringLiteral("ownerId"));
    listing.ownerName = requiredText(json, QStringLiteral("ownerName"));
    listing.title = requiredText(json, QStringLiteral("title"));
    listing.description = requiredText(json, QStringLiteral("description"));
    listing.propertyType = requiredText(json, QStringLiteral("propertyType"));
    listing.address = requiredText(json, QStringLiteral("address"));
    listing.city = requiredText(json, QStringLiteral("city"));
    listing.institutionId = requiredText(json, QStringLiteral("institutionId"));
    listing.currency = requiredText(json, QStringLiteral("currency"));
    listing.status = requiredText(json, QStringLiteral("status"));
    listing.monthlyPrice = requiredNumber(json, QStringLiteral("monthlyPrice"));
    // Stays empty when absent: vacanciesLabel words an unknown count differently from 0.
    listing.studentsNeeded = optionalInteger(json, QStringLiteral("studentsNeeded"));
    listing.latitude = optionalNumber(json, QStringLiteral("latitude"));
    listing.longitude = optionalNumber(json, QStringLiteral("longitude"));
    listing.images = requiredTextList(json, QStringLiteral("images"));
    listing.saved = isJsonTrue(json, QStringLiteral("saved"));
    listing.availableFrom = optionalText(json, QStringLiteral("availableFrom"));
    // A missing fee becomes 0, so later code cannot tell it from a fee of 0.
    listing.bookingFee = optionalNumber(json, QStringLiteral("bookingFee")).value_or(0.0);
    listing.bookingFeeIncluded = isJsonTrue(json, QStringLiteral("bookingFeeIncluded"));
    listing.amenities = optionalTextList(json, QStringLiteral("amenities"));
    listing.studentGenders = optionalTextList(json, QStringLiteral("studentGenders"));
    listing.contactPhone = optionalText(json, QStringLiteral("contactPhone"));
    listing.vacancyGender = optionalText(json, QStringLiteral("vacancyGender"));
    listing.stale = isJsonTrue(json, QStringLiteral("stale"));
    return listing;
}

QString StayListing::priceLabel() const
{
    // Decides the decimals: 120.0 equals its whole part and gives "120", while 99.5 does not and
    // gives "99.50".
    const bool whole = std::trunc(monthlyPrice) == monthlyPrice;
    const QString amount = QString::number(monthlyPrice, 'f', whole ? 0 : 2);
    return currency + QLatin1Char(' ') + amount + QStringLiteral(" / head / month");
}

QString StayListing::vacanciesLabel() const
{
    if (!studentsNeeded)
        return QStringLiteral("Vacancies not specified");
    // Tested apart from the empty case above, since an optional holding 0 still counts as set.
    if (*studentsNeeded == 0)
        return QStringLiteral("No spaces available");
    return QString::number(*studentsNeeded) + QStringLiteral(" space") +
           (*studentsNeeded == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" available");
}

StayListing StayListing::withSaved(bool value) const
{
    StayListing copy = *this;
    copy.saved = value;
    return copy;
}

const QList<QPair<QString, QString>> &selectablePropertyTypes()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<QPair<QString, QString>> types = [] {
        // The singular label is written out, so the loop starts at 2 and ends with "room_10".
        QList<QPair<QString, QString>> list{{QStringLiteral("room_1"), QStringLiteral("Room for 1 student")}};
        for (int n = 2; n <= 10; ++n)
            list.append({QStringLiteral("room_%1").arg(n), QStringLiteral("Room for %1 students").arg(n)});
        return list;
    }();
    return types;
}

} // namespace nestova
