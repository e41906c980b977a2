#include "engine/preferences.h"

#include <cmath>

namespace nestova {

std::optional<QString> Preferences::text(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<bool> Preferences::boolean(const QString &key) const
{
    const QVariant v = value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> Preferences::integer(const QString &key) const
{
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Double: {
        // Stores that keep numbers as JSON hand integers back as doubles.
        // Only a whole number inside qint64's range converts (a cast from beyond it is undefined).
        const double d = v.toDouble();
        if (!(d >= -0x1p63 && d < 0x1p63) || d != std::trunc(d))
            return std::nullopt;
        return static_cast<qint64>(d);
    }
    default:
        return std::nullopt;
    }
}

} // namespace nestova
