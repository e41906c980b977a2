#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace nestova {

// The signed-in user as a stays actor.
struct StayProfile {
    QString id;
    bool isProvider = false;
    bool isStudent = false;
    std::optional<QString> phone;
    QStringList campusIds;

    // From the "user" object of GET /auth/me: a provider offers the "accommodation" activity or
    // is a landlord account. Fails with a TypeException when "id" is not text or a field holds
    // another type.
    static StayProfile fromUser(const QJsonObject &user);

    bool operator==(const StayProfile &other) const = default;
};

} // namespace nestova
