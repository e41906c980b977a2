/*
 * Turns the JSON update manifest into a checked record for one platform. The platform's entry is
 * laid over the top-level keys, each needed value is brought to text form whatever its JSON type,
 * and the checks then run on that text. A bad required value throws, while a bad optional one
 * falls back to a default.
 */
#include "app/services/utility/app_update_info.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include "app/utils/failures.h"

namespace nestova {

namespace {

// The text form of a manifest value: texts as they are, numbers as written, objects and lists
// as compact JSON; nothing for an absent value or null.
std::optional<QString> textForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // A number written without a fraction reads back as a whole number; "42.0" does not.
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return QString::number(number.toLongLong());
        // Seventeen significant digits identify any double exactly; 0.1 comes out as
        // "0.10000000000000001", which `wholeNumber` then refuses.
        return QString::number(value.toDouble(), 'g', 17);
    }
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default:
        return std::nullopt;
    }
}

// Surrounding spaces and a sign are accepted, so " +42 " gives 42; "4.2", an empty text and digits
// beyond the range of qint64 give nothing.
std::optional<qint64> wholeNumber(const std::optional<QString> &text)
{
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (!digits.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 number = trimmed.toLongLong(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

bool isHttpsWithHost(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

} // namespace

std::optional<AppUpdateInfo> AppUpdateInfo::parse(const QJsonObject &manifest)
{
    const QJsonValue entry = manifest.value(QLatin1String(kPlatform));
    if (!entry.isObject())
        return std::nullopt;
    QJsonObject merged = manifest;
    const QJsonObject platformEntry = entry.toObject();
    // With a top-level version of "1" and a platform entry saying "2", the result is "2"; a key
    // that the entry leaves out keeps its top-level value.
    for (auto it = platformEntry.begin(); it != platformEntry.end(); ++it)
        merged.insert(it.key(), it.value());

    const std::optional<qint64> versionCode = wholeNumber(textForm(merged.value(QLatin1String("versionCode"))));
    const QString downloadUrl = textForm(merged.value(QLatin1String("downloadUrl"))).value_or(QString());
    const std::optional<QString> version = textForm(merged.value(QLatin1String("version")));
    if (!versionCode || *versionCode <= 0 || !isHttpsWithHost(downloadUrl) || !version || version->isEmpty())
        throw FormatException(QStringLiteral("Invalid update information"));

    AppUpdateInfo info;
    info.version = *version;
    info.versionCode = *versionCode;
    info.downloadUrl = downloadUrl;
    info.storeUrl = textForm(merged.value(QLatin1String("storeUrl")));
    if (info.storeUrl && !isHttpsWithHost(*info.storeUrl))
        info.storeUrl.reset();
    info.releaseNotes = textForm(merged.value(QLatin1String("releaseNotes"))).value_or(QString());
    // Only the JSON value true forces the update; the text "true" or the number 1 leaves it
    // optional.
    info.forceUpdate = merged.value(QLatin1String("forceUpdate")) == QJsonValue(true);
    return info;
}

} // namespace nestova
