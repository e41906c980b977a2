#include "app/services/business/session_store.h"

#include <QStringList>
#include <cmath>

#include "app/utils/failures.h"
#include "app/utils/json_fields.h"
#include "app/utils/secure_store.h"
#include "app/utils/session_keys.h"
#include "app/utils/whole_number.h"
#include "engine/clock.h"
#include "engine/plugin_registry.h"
#include "engine/preferences.h"

namespace nestova {

namespace {

// Text of an optional field: empty when absent (or null), a TypeException when of another type.
QString textOrEmpty(const QJsonObject &object, const QString &key)
{
    return optionalText(object, key).value_or(QString());
}

struct UserField {
    const char *answerKey;
    const QString &preferenceKey;
};

const UserField kUserFields[] = {
    {"email", session_keys::kUserEmail},
    {"displayName", session_keys::kDisplayName},
    {"id", session_keys::kUserId},
    {"username", session_keys::kUsername},
};

} // namespace

std::optional<qint64> SessionStore::expiryFrom(const QJsonValue &expiresIn)
{
    if (!expiresIn.isDouble())
        return std::nullopt;
    // Summed as doubles (exact for any realistic value) so that a huge lifetime saturates
    // instead of wrapping into the past.
    return wholeNumber<qint64>(double(Clock::current().nowMs()) + std::trunc(expiresIn.toDouble()) * 1000.0);
}

QCoro::Task<> SessionStore::save(QJsonObject answer)
{
    const QString accessToken = textOrEmpty(answer, QStringLiteral("accessToken"));
    const QString refreshToken = textOrEmpty(answer, QStringLiteral("refreshToken"));
    const QJsonValue userValue = answer.value(QStringLiteral("user"));
    if (!userValue.isUndefined() && !userValue.isNull() && !userValue.isObject())
        throw TypeException(QStringLiteral("The session answer's \"user\" is not an object"));
    const QJsonObject user = userValue.toObject();
    QStringList userTexts;
    for (const UserField &field : kUserFields)
        userTexts << textOrEmpty(user, QString::fromLatin1(field.answerKey));
    const std::optional<qint64> expiresAt = expiryFrom(answer.value(QStringLiteral("expiresIn")));

    co_await secureWrite(session_keys::kAccessToken, accessToken);
    co_await secureWrite(session_keys::kRefreshToken, refreshToken);
    Preferences &prefs = platform<Preferences>();
    if (expiresAt)
        prefs.setValue(session_keys::kAccessTokenExpiresAt, *expiresAt);
    else
        prefs.remove(session_keys::kAccessTokenExpiresAt);
    for (int i = 0; i < userTexts.size(); ++i) {
        // An empty user id names no account: the entry stays absent rather than "" (the caches
        // and the outbox are keyed by it).
        if (&kUserFields[i].preferenceKey == &session_keys::kUserId && userTexts[i].isEmpty())
            prefs.remove(kUserFields[i].preferenceKey);
        else
            prefs.setValue(kUserFields[i].preferenceKey, userTexts[i]);
    }
}

std::optional<QString> SessionStore::userId()
{
    const std::optional<QString> stored = platform<Preferences>().text(session_keys::kUserId);
    if (!stored || stored->isEmpty())
        return std::nullopt;
    return stored;
}

QCoro::Task<> SessionStore::clear()
{
    co_await secureRemove(session_keys::kAccessToken);
    co_await secureRemove(session_keys::kRefreshToken);
    Preferences &prefs = platform<Preferences>();
    prefs.remove(session_keys::kAccessTokenExpiresAt);
    for (const UserField &field : kUserFields)
        prefs.remove(field.preferenceKey);
}

} // namespace nestova
