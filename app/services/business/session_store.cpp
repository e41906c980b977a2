#include "app/services/business/session_store.h"

#include <QStringList>
#include <cmath>

#include "app/utils/failures.h"
#include "app/utils/json_fields.h"
#include "engine/clock.h"
#include "engine/plugin_registry.h"
#include "engine/preferences.h"
#include "engine/secure_storage.h"

namespace nestova {

namespace {

// Text of an optional field: empty when absent (or null), a TypeException when of another type.
QString textOrEmpty(const QJsonObject &object, const QString &key)
{
    return optionalText(object, key).value_or(QString());
}

struct UserField {
    const char *answerKey;
    const char *preferenceKey;
};

constexpr UserField kUserFields[] = {
    {"email", "userEmail"},
    {"displayName", "displayName"},
    {"id", "userId"},
    {"username", "username"},
};

} // namespace

std::optional<qint64> SessionStore::expiryFrom(const QJsonValue &expiresIn)
{
    if (!expiresIn.isDouble())
        return std::nullopt;
    return Clock::current().nowMs() + static_cast<qint64>(std::trunc(expiresIn.toDouble())) * 1000;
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

    co_await platform<SecureStorage>().write(QStringLiteral("accessToken"), accessToken);
    co_await platform<SecureStorage>().write(QStringLiteral("refreshToken"), refreshToken);
    Preferences &prefs = platform<Preferences>();
    const QString expiresKey = QStringLiteral("accessTokenExpiresAt");
    if (expiresAt)
        prefs.setValue(expiresKey, *expiresAt);
    else
        prefs.remove(expiresKey);
    for (int i = 0; i < userTexts.size(); ++i)
        prefs.setValue(QString::fromLatin1(kUserFields[i].preferenceKey), userTexts[i]);
}

QCoro::Task<> SessionStore::clear()
{
    co_await platform<SecureStorage>().remove(QStringLiteral("accessToken"));
    co_await platform<SecureStorage>().remove(QStringLiteral("refreshToken"));
    Preferences &prefs = platform<Preferences>();
    for (const char *key : {"accessTokenExpiresAt", "userEmail", "displayName", "userId", "username"})
        prefs.remove(QString::fromLatin1(key));
}

} // namespace nestova
