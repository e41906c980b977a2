#pragma once

#include <QCoroTask>
#include <QJsonObject>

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
};

} // namespace nestova
