/*
 * Sends content reports and reads or changes the list of blocked users, all under the "/safety"
 * routes.
 */
#include "app/services/communication/social_api.h"

#include "app/utils/url_path.h"

namespace nestova {

QCoro::Task<> SocialApi::reportContent(QString type, QString id, QString reason, QString details)
{
    // All four fields are always sent, so empty details go out as an empty string.
    const QJsonObject body{{QStringLiteral("type"), type},
                           {QStringLiteral("id"), id},
                           {QStringLiteral("reason"), reason},
                           {QStringLiteral("details"), details}};
    co_await call("POST", QStringLiteral("/safety/reports"), RequestOptions().withBody(body));
}

QCoro::Task<> SocialApi::setUserBlocked(QString userId, bool blocked)
{
    const QString path = idPath(QStringLiteral("/safety/blocks"), userId);
    // One route both blocks and unblocks, because the body carries the wanted state.
    const QJsonObject body{{QStringLiteral("blocked"), blocked}};
    co_await call("PUT", path, RequestOptions().withBody(body));
}

QCoro::Task<QList<QJsonObject>> SocialApi::blockedUsers()
{
    // Reads the collection whose single entries setUserBlocked changes.
    return list(QStringLiteral("/safety/blocks"), QStringLiteral("users"));
}

} // namespace nestova
