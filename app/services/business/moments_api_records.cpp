#include "app/services/business/moments_api.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/utils/whole_number.h"

// What the moment screens read from a moment record; apart from the endpoints so that it can be
// checked on its own (it runs over whatever the server sends).

namespace nestova {

namespace {

// A whole number read from a JSON number (exactly) or a text holding one.
std::optional<qint64> momentIntegerOf(const QJsonValue &value, bool truncate)
{
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || (!truncate && std::trunc(number) != number))
            return std::nullopt;
        return wholeNumber<qint64>(number);
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return parsed;
    }
    return std::nullopt;
}

} // namespace

bool MomentsApi::isTrue(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() == 1.0;
    if (value.isString())
        return value.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    return false;
}

std::optional<qint64> MomentsApi::momentId(const QJsonObject &moment)
{
    return momentIntegerOf(moment.value(QStringLiteral("id")), false);
}

bool MomentsApi::isQueuedMoment(const QJsonObject &moment)
{
    if (isTrue(moment.value(QStringLiteral("is_queued"))))
        return true;
    const std::optional<qint64> id = momentId(moment);
    return id && *id < 0;
}

int MomentsApi::imageCount(const QJsonObject &moment)
{
    const std::optional<qint64> count = momentIntegerOf(moment.value(QStringLiteral("image_count")), true);
    if (!count || *count < 1)
        return 1;
    // A larger count is no moment's: held as it came, it would make the viewer draw millions
    // of progress segments.
    return int(std::min<qint64>(*count, kMaxPhotos));
}

} // namespace nestova
