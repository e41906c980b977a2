// SocialApi: users, follows and provider ratings.

#include "app/services/communication/social_api.h"

#include "app/utils/url_path.h"

namespace nestova {

namespace {

// Root of each path built below; search reads it directly, the rest hang a user id and a suffix on
// it.
const QString kUsers = QStringLiteral("/social/users");

RequestOptions queryOptions(QueryParams query)
{
    return RequestOptions().withQuery(std::move(query));
}

} // namespace

QCoro::Task<QList<QJsonObject>> SocialApi::search(QString query)
{
    // The text is sent as given, so an empty search still goes out with an empty "q".
    return list(kUsers, QStringLiteral("users"), QueryParams{{QStringLiteral("q"), query}});
}

QCoro::Task<QJsonObject> SocialApi::publicProfile(QString userId)
{
    const QString path = idPath(kUsers, userId, QStringLiteral("/profile"));
    const QJsonObject reply = co_await call("GET", path);
    // Only the inner "profile" object is handed on, whereas userStats and userConnections return
    // the whole reply.
    co_return objectField(reply, QStringLiteral("profile"));
}

QCoro::Task<QJsonObject> SocialApi::userStats(QString userId)
{
    const QString path = idPath(kUsers, userId, QStringLiteral("/stats"));
    co_return co_await call("GET", path);
}

QCoro::Task<QJsonObject> SocialApi::userConnections(QString userId, QString kind, std::optional<QString> before)
{
    const QString path = idPath(kUsers, userId, QStringLiteral("/connections"));
    QueryParams query{{QStringLiteral("kind"), kind}};
    // Without a cursor the key is left out altogether rather than sent empty.
    if (before)
        query.append({QStringLiteral("before"), *before});
    co_return co_await call("GET", path, queryOptions(query));
}

QCoro::Task<> SocialApi::followUser(QString userId, bool following)
{
    const QString path = idPath(kUsers, userId, QStringLiteral("/follow"));
    // The body states the wanted end state, not a toggle, so one route serves both following
    // (true) and unfollowing (false).
    const QJsonObject body{{QStringLiteral("following"), following}};
    co_await call("PUT", path, RequestOptions().withBody(body));
}

QCoro::Task<QJsonObject> SocialApi::providerRatings(QString providerId, std::optional<QString> before)
{
    const QString path = idPath(kUsers, providerId, QStringLiteral("/ratings"));
    QueryParams query;
    if (before)
        query.append({QStringLiteral("before"), *before});
    co_return co_await call("GET", path, queryOptions(query));
}

QCoro::Task<> SocialApi::rateProvider(QString providerId, int stars, QString review)
{
    // Singular "/rating" is the caller's own rating, written here and deleted by
    // removeProviderRating; the plural "/ratings" is the list that providerRatings reads.
    const QString path = idPath(kUsers, providerId, QStringLiteral("/rating"));
    const QJsonObject body{{QStringLiteral("stars"), stars}, {QStringLiteral("review"), review}};
    co_await call("PUT", path, RequestOptions().withBody(body));
}

QCoro::Task<> SocialApi::removeProviderRating(QString providerId)
{
    const QString path = idPath(kUsers, providerId, QStringLiteral("/rating"));
    // No rating id is needed: the provider's id in the path is all that is sent to name the
    // rating.
    co_await call("DELETE", path);
}

} // namespace nestova
