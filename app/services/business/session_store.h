#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <optional>

namespace nestova {

// Writes and erases the signed-in session: the two tokens in the secure store, the access
// token's expiry and the user's fields in the preferences.
class SessionStore {
public:
    // Stores a successful sign-in or registration answer. The whole answer is checked first: a
    // present value of the wrong type fails with a TypeException and nothing is written.
    static QCoro::Task<> save(QJsonObject answer);
    // Removes the seven session values. No server call; first-run flags, theme, caches and
    // outbox stay.
    static QCoro::Task<> clear();

    // When a token that the server says lives `expiresIn` seconds expires, in milliseconds since
    // the epoch (fractions of a second dropped); nothing when `expiresIn` is not a number.
    static std::optional<qint64> expiryFrom(const QJsonValue &expiresIn);
};

} // namespace nestova
