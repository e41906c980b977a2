/*
 * Reads typed values out of a JSON object and throws a TypeException naming the key when the type
 * does not fit. The required reads need no separate test for a missing field, because its
 * undefined value fails the type test as well. The optional reads let isAbsent sort out undefined
 * and null first, then test the type in the same way. textIfString and isJsonTrue do not throw for
 * a wrong type but fall back to an empty text or false.
 */
#include "app/utils/json_fields.h"

#include <QJsonValue>
#include <cmath>

#include "app/utils/failures.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

// Being noreturn, it lets callers convert the value right after their check without an else
// branch.
[[noreturn]] void fail(const QString &key, const char *type)
{
    // Both arguments go into one arg call, so a key that itself contains "%1" is not substituted
    // again.
    throw TypeException(QStringLiteral("The reply has no %1 \"%2\"").arg(QString::fromLatin1(type), key));
}

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

// One element that is not a text, a null included, fails the whole list; the key serves only the
// message.
QStringList textsOf(const QJsonArray &array, const QString &key)
{
    QStringList texts;
    texts.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (!element.isString())
            fail(key, "list of texts");
        texts.append(element.toString());
    }
    return texts;
}

} // namespace

QJsonObject requiredObject(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // Tested before converting, because toObject() would turn a wrong type into an empty object
    // and hide the mistake. The other reads check first for the same reason.
    if (!value.isObject())
        fail(key, "object");
    return value.toObject();
}

QJsonArray requiredArray(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        fail(key, "list");
    return value.toArray();
}

QList<QJsonObject> requiredObjectList(const QJsonObject &object, const QString &key)
{
    QList<QJsonObject> objects;
    // An empty list passes and gives an empty result; a single element of another type discards
    // the objects gathered so far.
    for (const QJsonValue &element : requiredArray(object, key)) {
        if (!element.isObject())
            fail(key, "list of objects");
        objects.append(element.toObject());
    }
    return objects;
}

QString requiredText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        fail(key, "text");
    return value.toString();
}

double requiredNumber(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // isDouble holds for whole numbers too, so 3 and 3.5 both pass, while the text "3" fails.
    if (!value.isDouble())
        fail(key, "number");
    return value.toDouble();
}

bool requiredBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        fail(key, "truth value");
    return value.toBool();
}

QStringList requiredTextList(const QJsonObject &object, const QString &key)
{
    return textsOf(requiredArray(object, key), key);
}

std::optional<QString> optionalText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isString())
        fail(key, "text");
    return value.toString();
}

std::optional<double> optionalNumber(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (isAbsent(value))
        return std::nullopt;
    if (!value.isDouble())
        fail(key, "number");
    return value.toDouble();
}

std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key)
{
    const std::optional<double> number = optionalNumber(object, key);
    if (!number)
        return std::nullopt;
    // Beyond 2^53 a double no longer holds every integer exactly.
    constexpr double kLargestExact = 9007199254740992.0;
    // 5.0 passes and 5.5 fails, as trunc changes it. A huge value such as 1e300 has no fraction
    // either, so the size test, for both signs, is what keeps it from the conversion to qint64.
    if (std::trunc(*number) != *number || std::fabs(*number) > kLargestExact)
        fail(key, "integer");
    return wholeNumber<qint64>(*number);
}

QStringList optionalTextList(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // Callers cannot tell an absent list from an empty one. A null inside a list that is present
    // still fails in textsOf.
    if (isAbsent(value))
        return {};
    if (!value.isArray())
        fail(key, "list");
    return textsOf(value.toArray(), key);
}

QString textIfString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // Nothing is converted: the number 42 gives an empty text, not "42".
    return value.isString() ? value.toString() : QString();
}

bool isJsonTrue(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // The number 1 and the text "true" both give false.
    return value.isBool() && value.toBool();
}

} // namespace nestova
