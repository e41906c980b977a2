#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>
#include <vector>

namespace nestova {

// The one way the app turns JSON into text and back, and bytes into base64 and back.

// The object that `text` holds; nothing when it is not JSON or not an object at its top level,
// with the reason in `error` when one is given.
std::optional<QJsonObject> parseObject(const QByteArray &text, QString *error = nullptr);
// The same for a list.
std::optional<QJsonArray> parseArray(const QByteArray &text, QString *error = nullptr);
// The offsets of the commas between the top-level elements of an array text, or nothing when the
// text does not open an array or does not close every bracket and string it opens.
std::optional<std::vector<qsizetype>> topLevelCommas(const QByteArray &utf8);
// The UTF-8 text of a list parsed in up to `parts` runs of whole elements on threads side by
// side; nothing when the text is not a readable list.
std::optional<QJsonArray> parseArrayInParts(const QByteArray &utf8, int parts);
// parseObject for long texts (a reply of thousands of records): the object's longest list is
// parsed in up to `parts` runs side by side. The same result as parseObject in every case.
std::optional<QJsonObject> parseObjectInParts(const QByteArray &utf8, int parts);

// The compact JSON text (UTF-8) of any JSON value, a bare string or number included.
QByteArray compactJson(const QJsonValue &value);
// The same as text.
QString compactJsonText(const QJsonValue &value);
// Appends the same text as compactJson to `out`, reusing its allocation: for large values
// written again and again (a few MiB of state), where copies and fresh buffers dominate.
void appendCompactJson(QByteArray &out, const QJsonValue &value);
// Appends `text` as a JSON string, the same way.
void appendJsonString(QByteArray &out, QStringView text);
// The same without the quotes. Written piece by piece it gives the text of the whole, as long as
// no piece ends between the two halves of a surrogate pair.
void appendJsonStringContent(QByteArray &out, QStringView text);

// Base64 in the standard alphabet with padding.
QString toBase64(const QByteArray &bytes);
// Nothing unless `text` is base64 in the standard alphabet.
std::optional<QByteArray> fromBase64(const QString &text);

} // namespace nestova
