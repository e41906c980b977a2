#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

namespace nestova {

// One higher-education institution of the built-in list, as the server refers to it.
struct CampusInstitution {
    static constexpr const char *kAssetKey = "shared/institutions.json";

    QString id;
    QString name;
    QString category; // "university", "polytechnic" or "teachers_college"

    // "Teachers college", "Polytechnic", or "University" for every other category.
    QString categoryLabel() const;

    // Every institution of the built-in list, in its order, as a list of the caller's own. The
    // first call reads the asset and keeps it for the life of the app; a missing or malformed
    // asset fails the call (FormatException or StateException) and keeps nothing.
    static QCoro::Task<QList<CampusInstitution>> load();
    // Decodes the asset's text; throws FormatException when it does not have the list's shape.
    static QList<CampusInstitution> parse(const QString &json);
    // Forgets the loaded list, so that the next load reads the asset again.
    static void clearCache();

    bool operator==(const CampusInstitution &) const = default;
};

} // namespace nestova
