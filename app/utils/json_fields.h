#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace nestova {

// Typed reads of the fields of a server reply. A required field that is missing, or any field
// that holds a value of another type, fails with a TypeException; "optional" reads take an
// absent field and a JSON null alike as none.

QJsonObject requiredObject(const QJsonObject &object, const QString &key);
QJsonArray requiredArray(const QJsonObject &object, const QString &key);
QList<QJsonObject> requiredObjectList(const QJsonObject &object, const QString &key);
QString requiredText(const QJsonObject &object, const QString &key);
double requiredNumber(const QJsonObject &object, const QString &key);
bool requiredBool(const QJsonObject &object, const QString &key);
QStringList requiredTextList(const QJsonObject &object, const QString &key);

std::optional<QString> optionalText(const QJsonObject &object, const QString &key);
std::optional<double> optionalNumber(const QJsonObject &object, const QString &key);
// A number without a fractional part.
std::optional<qint64> optionalInteger(const QJsonObject &object, const QString &key);
// Empty when absent or null.
QStringList optionalTextList(const QJsonObject &object, const QString &key);

// The field's text when it holds a string; empty for any other value, a null or none.
QString textIfString(const QJsonObject &object, const QString &key);

// True only for the JSON value true; any other value, or none, is false.
bool isJsonTrue(const QJsonObject &object, const QString &key);

} // namespace nestova
