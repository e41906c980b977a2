/*
 * Turns JSON values into text for display or comparison, with an empty string or a dash where
 * there is nothing to show.
 */
#include "app/utils/expansion_labels.h"
#include "app/utils/iso_time.h"

#include <QDateTime>
#include <QVariant>
#include <cmath>

namespace nestova {

QString labelOf(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return QString();
    QString text = value.isString() ? value.toString() : value.toVariant().toString();
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    return text;
}

QString valueText(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The range test must come first, since converting a double too large for qint64 is
        // undefined. Below 9.0e15, which is under 2^53, whole doubles are exact. So 3.0 gives "3",
        // while 2.5 goes on to the variant's text.
        if (std::abs(number) < 9.0e15 && number == double(qint64(number)))
            return QString::number(qint64(number));
    }
    if (value.isString())
        return value.toString();
    if (value.isNull() || value.isUndefined())
        return QString();
    return value.toVariant().toString();
}

QString dateOf(const QJsonValue &value)
{
    const QString text = value.isString() ? value.toString().trimmed() : QString();
    // A value that is not a string is read as empty text; a failed read becomes an invalid time,
    // so both failures meet in the one check below.
    const QDateTime time = readIsoTime(text).value_or(QDateTime());
    if (!time.isValid())
        return QStringLiteral("—");
    const QDateTime local = time.toLocalTime();
    const QDate date = local.date();
    const QTime clock = local.time();
    return QStringLiteral("%1/%2/%3 %4:%5")
        .arg(date.day())
        .arg(date.month())
        .arg(date.year())
        .arg(clock.hour(), 2, 10, QLatin1Char('0'))
        .arg(clock.minute(), 2, 10, QLatin1Char('0'));
}

} // namespace nestova
