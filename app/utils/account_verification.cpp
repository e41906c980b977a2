#include "app/utils/account_verification.h"

#include <QJsonObject>

namespace nestova {

bool accountIsVerified(const QJsonValue &user)
{
    if (!user.isObject())
        return false;
    const QJsonObject object = user.toObject();
    const QJsonValue flag = object.value(QLatin1String("isVerified"));
    if (flag.isBool() && flag.toBool())
        return true;
    if (flag.isDouble() && flag.toDouble() == 1.0)
        return true;
    return object.value(QLatin1String("accountVerificationStatus")).toString() == QLatin1String("approved");
}

} // namespace nestova
