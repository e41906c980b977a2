#include "app/services/communication/social_api.h"

#include "app/services/utility/backend_core.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/utils/json_fields.h"
#include "app/utils/url_path.h"
#include "app/utils/whole_number.h"
#include "engine/log_categories.h"

namespace nestova {

SocialApi::SocialApi(std::shared_ptr<AccommodationApi> api)
    : m_api(api ? std::move(api) : std::make_shared<AccommodationApi>())
{
}

SocialApi::~SocialApi() = default;

QJsonObject SocialApi::objectField(const QJsonObject &reply, const QString &key)
{
    return requiredObject(reply, key);
}

QList<QJsonObject> SocialApi::objectListField(const QJsonObject &reply, const QString &key)
{
    return requiredObjectList(reply, key);
}

qint64 SocialApi::countField(const QJsonObject &reply, const QString &key)
{
    return wholeNumber<qint64>(requiredNumber(reply, key));
}

QCoro::Task<QJsonObject> SocialApi::call(const char *method, QString path, RequestOptions options) const
{
    return m_api->request(QString::fromLatin1(method), std::move(path), std::move(options));
}

QCoro::Task<QList<QJsonObject>> SocialApi::list(QString path, QString key, std::optional<QueryParams> query)
{
    RequestOptions options;
    options.query = std::move(query);
    const QJsonObject reply = co_await call("GET", std::move(path), std::move(options));
    co_return objectListField(reply, key);
}

QCoro::Task<> SocialApi::delivered(QString conversationId, QString messageId)
{
    const QString path = idPath(QStringLiteral("/social/conversations"), conversationId, QStringLiteral("/delivered"));
    const QJsonObject body{{QStringLiteral("messageId"), messageId}};
    co_await call("PUT", path, RequestOptions().withBody(body));
}

QCoro::Task<> campusPushBackground(QMap<QString, QString> data)
{
    co_await BackendCore::initialize();
    const QString type = data.value(QStringLiteral("type"));
    if (type == QLatin1String("encrypted_message"))
        co_return;
    if (type != QLatin1String("message") && type != QLatin1String("application"))
        co_return;
    if (!data.contains(QStringLiteral("messageId")) || !data.contains(QStringLiteral("conversationId")))
        co_return;

    SocialApi social;
    try {
        co_await social.delivered(data.value(QStringLiteral("conversationId")), data.value(QStringLiteral("messageId")));
    } catch (...) {
        // A missed delivered mark is repaired by the next sync; the handler must not fail for it.
        qCInfo(lcNetwork).noquote() << "a delivered mark failed (the next sync repairs it):"
                                    << chatFailureDetails(std::current_exception());
    }
    social.api().close();
}

} // namespace nestova
