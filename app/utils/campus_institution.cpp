/*
 * Loads the institution list from its JSON asset and keeps the decoded rows in one process-wide
 * cache. load answers from the cache when it is filled; otherwise it reads the text, parses it and
 * stores the result. parse touches no shared state and gives up the whole list at the first bad
 * row.
 */
#include "app/utils/campus_institution.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

#include "app/utils/asset_bundle.h"
#include "app/utils/failures.h"

namespace nestova {

namespace {

// The optional tells "not loaded yet" from a loaded list that happens to be empty, which is also
// kept and not read again.
std::optional<QList<CampusInstitution>> &cache()
{
    static std::optional<QList<CampusInstitution>> list;
    return list;
}

// An empty string passes; a missing member, a null or a number throws. The index in the message
// counts from 0, so the second row is "Institution 1".
QString textMember(const QJsonObject &object, const char *name, int index)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isString())
        throw FormatException(QStringLiteral("Institution %1 has no text \"%2\".").arg(index).arg(QLatin1String(name)));
    return value.toString();
}

} // namespace

QString CampusInstitution::categoryLabel() const
{
    if (category == QLatin1String("teachers_college"))
        return QStringLiteral("Teachers college");
    if (category == QLatin1String("polytechnic"))
        return QStringLiteral("Polytechnic");
    return QStringLiteral("University");
}

QList<CampusInstitution> CampusInstitution::parse(const QString &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw FormatException(QStringLiteral("The institution list is not valid JSON: ") + error.errorString());
    if (!document.isObject() || !document.object().value(QStringLiteral("institutions")).isArray())
        throw FormatException(QStringLiteral("The institution list has no \"institutions\" list."));
    const QJsonArray rows = document.object().value(QStringLiteral("institutions")).toArray();
    QList<CampusInstitution> institutions;
    institutions.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        if (!rows.at(i).isObject())
            throw FormatException(QStringLiteral("Institution %1 is not an object.").arg(i));
        const QJsonObject row = rows.at(i).toObject();
        // Aggregate initialization goes by position, so this order must follow the fields'
        // declaration: id, name, category.
        institutions.append({textMember(row, "id", i), textMember(row, "name", i), textMember(row, "category", i)});
    }
    return institutions;
}

QCoro::Task<QList<CampusInstitution>> CampusInstitution::load()
{
    if (cache()) {
        // A copy of its own: QCoro moves from any non-const lvalue given to co_return.
        QList<CampusInstitution> copy = *cache();
        co_return copy;
    }
    const QString text = co_await AssetBundle::loadString(QString::fromLatin1(kAssetKey));
    QList<CampusInstitution> institutions = parse(text);
    // Stored only after parse has succeeded, so a failed load leaves the cache empty and the next
    // call tries again. It must also come before co_return, which moves the local list away.
    cache() = institutions;
    co_return institutions;
}

void CampusInstitution::clearCache() { cache().reset(); }

} // namespace nestova
