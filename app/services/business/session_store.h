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
    // present value of the wrong type fails with a TypeException and nothing is written. A
    // missing or empty user id removes "userId" instead of storing an empty one.
    static QCoro::Task<> save(QJsonObject answer);
    // The signed-in user's id; nothing when none is stored or the stored one is empty (an empty
    // id names no account).
    static std::optional<QString> userId();
    // Removes the seven session values. No server call; first-run flags, theme, caches and
    // outbox stay.
    static QCoro::Task<> clear();

    // When a token that the server says lives `expiresIn` seconds expires, in milliseconds since
    // the epoch (fractions of a second dropped); nothing when `expiresIn` is not a number.
    static std::optional<qint64> expiryFrom(const QJsonValue &expiresIn);
};

} // namespace nestova
