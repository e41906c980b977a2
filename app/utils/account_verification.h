#pragma once

#include <QJsonValue>

namespace nestova {

// Whether a user object, as the server sends it, belongs to an account that an administrator
// verified: "isVerified" is true or the number 1, or "accountVerificationStatus" is
// "approved". Anything that is not an object (no user at all) is not verified.
bool accountIsVerified(const QJsonValue &user);

} // namespace nestova
