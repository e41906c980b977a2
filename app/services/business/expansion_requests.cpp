/*
 * Sends requests below the /expansion path through the REST client and picks lists of objects out
 * of decoded answers.
 */
#include "app/services/business/expansion_requests.h"

#include <QJsonArray>

#include "app/services/business/accommodation_api.h"

namespace nestova::expansion {

// The shared pointer is held by value, so the client outlives the wait. path is appended untouched
// and needs its own leading slash.
QCoro::Task<QJsonObject> call(std::shared_ptr<AccommodationApi> api, QString method, QString path,
                              std::optional<QJsonObject> body)
{
    RequestOptions options;
    if (body)
        options.withBody(*body);
    co_return co_await api->request(method, QStringLiteral("/expansion") + path, std::move(options));
}

QList<QJsonObject> itemsOf(const QJsonObject &answer, const QString &key)
{
    QList<QJsonObject> items;
    // A value that is not an array counts as an empty list too.
    const QJsonArray list = answer.value(key).toArray();
    for (const QJsonValue &item : list)
        if (item.isObject())
            items.append(item.toObject());
    return items;
}

} // namespace nestova::expansion
