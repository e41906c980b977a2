/*
 * Formats order amounts, totals, statuses and times as English text, and unpacks JSON objects and
 * lists with a type check. The estimate line gets its amount from orderMoney, and maps converts
 * its elements through map. Unusable input gives the text functions a default to show, while map
 * and maps throw.
 */
#include "app/utils/order_texts.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLocale>

#include "app/utils/iso_time.h"
#include "app/utils/failures.h"
#include "app/utils/json_fields.h"

namespace nestova {

QString orderMoney(double amount)
{
    return QStringLiteral("USD ") + QString::number(amount, 'f', 2);
}

QString orderEstimate(const QJsonObject &totals)
{
    const double subtotal = totals.value(QStringLiteral("minimumSubtotal")).toDouble(0);
    const QString amount = orderMoney(subtotal);
    const bool quoted = isJsonTrue(totals, QStringLiteral("hasQuote"));
    const bool hourly = isJsonTrue(totals, QStringLiteral("hasHourly"));
    // requiresQuote matters only here, when nothing is quoted or hourly: a subtotal of 40 then
    // reads "Starting subtotal: USD 40.00" instead of "Subtotal: USD 40.00".
    if (!quoted && !hourly) {
        const bool starting = isJsonTrue(totals, QStringLiteral("requiresQuote"));
        return (starting ? QStringLiteral("Starting subtotal") : QStringLiteral("Subtotal")) + QStringLiteral(": ") +
               amount;
    }
    // With quoted or hourly work and no priced item there is no amount worth showing. A subtotal
    // of 120 goes on to "Priced items: USD 120.00 · additional work to quote".
    if (subtotal == 0)
        return QStringLiteral("Price to confirm with provider");
    return QStringLiteral("Priced items: ") + amount + QStringLiteral(" · additional work to quote");
}

QString orderStatus(const QString &status)
{
    static const QList<QPair<QString, QString>> labels{
        {QStringLiteral("pending"), QStringLiteral("Pending confirmation")},
        {QStringLiteral("confirmed"), QStringLiteral("Confirmed")},
        {QStringLiteral("in_progress"), QStringLiteral("In progress")},
        {QStringLiteral("ready"), QStringLiteral("Ready")},
        {QStringLiteral("completed"), QStringLiteral("Completed")},
        {QStringLiteral("cancelled"), QStringLiteral("Cancelled")},
    };
    for (const auto &[key, label] : labels) {
        if (key == status)
            return label;
    }
    return status;
}

QString orderPreferredTime(const QJsonValue &value)
{
    const QString none = QStringLiteral("No preferred time");
    if (!value.isString())
        return none;
    // A failed parse becomes an invalid QDateTime, so the one check below covers both.
    const QDateTime instant = readIsoTime(value.toString()).value_or(QDateTime());
    if (!instant.isValid())
        return none;
    const QDateTime local = instant.toLocalTime();
    // Day and month names stay English whatever the device's language; only the time zone follows
    // the device.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(local.date(), QStringLiteral("ddd, MMM d")) + QStringLiteral(" · ") +
           english.toString(local.time(), QStringLiteral("h:mm AP"));
}

QJsonObject map(const QJsonValue &value)
{
    if (!value.isObject())
        throw TypeException(QStringLiteral("Expected a map"));
    return value.toObject();
}

QList<QJsonObject> maps(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw TypeException(QStringLiteral("Expected a list of maps"));
    QList<QJsonObject> result;
    const QJsonArray list = value.toArray();
    result.reserve(list.size());
    // One element that is not an object makes the whole call throw, so no partial list is
    // returned.
    for (const QJsonValue &element : list)
        result.append(map(element));
    return result;
}

} // namespace nestova
