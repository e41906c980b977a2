/*
 * Reduces a user object to the few fields that the stays code works with, using the shared JSON
 * readers.
 */
#include "app/services/business/stay_profile.h"

#include "app/utils/json_fields.h"

namespace nestova {

StayProfile StayProfile::fromUser(const QJsonObject &user)
{
    StayProfile profile;
    profile.id = requiredText(user, QStringLiteral("id"));
    // Either sign is enough: a "landlord" account without activities is a provider too. An
    // `accountType` of another type just compares unequal.
    profile.isProvider = optionalTextList(user, QStringLiteral("activities")).contains(QStringLiteral("accommodation")) ||
                         user.value(QStringLiteral("accountType")) == QLatin1String("landlord");
    profile.campusIds = optionalTextList(user, QStringLiteral("campusIds"));
    profile.isStudent = isJsonTrue(user, QStringLiteral("isStudent"));
    profile.phone = optionalText(user, QStringLiteral("phone"));
    return profile;
}

} // namespace nestova
