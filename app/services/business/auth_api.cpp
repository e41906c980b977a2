/*
 * Posts JSON bodies below /auth and turns time-outs, transport failures and bad replies into an
 * ApiException with text for the user. The object overload of post hands its members to the list
 * overload, which encodes them, awaits the exchange and judges the reply by status, then by shape,
 * then by status again. postSession runs on top of it and also checks that the answer holds a
 * whole session.
 */
#include "app/services/business/auth_api.h"

#include <QUrl>

#include "app/config/deployment_settings.h"
#include "app/services/business/api_exception.h"
#include "app/utils/api_errors.h"
#include "app/utils/failures.h"
#include "app/utils/json_text.h"
#include "app/utils/log_redaction.h"
#include "app/utils/url_path.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

QUrl authUrl(const QString &apiRoot, const QString &path)
{
    // Passwords travel only over TLS (plain http is for the loopback test servers).
    return requestUrl((apiRoot + QStringLiteral("/auth") + path).toUtf8());
}

// Decides both whether the body is fetched and whether it is looked at, so the two cannot
// disagree. A 404 or 499 is read for its error text; 413, 429 and anything from 500 up are not.
bool judgedByStatusAlone(int status)
{
    return status > 499 || status == 429 || status == 413;
}

} // namespace

AuthApi::AuthApi(std::shared_ptr<HttpClient> client, QString apiRoot)
    : m_client(client ? std::move(client) : std::make_shared<HttpClient>()),
      m_apiRoot(apiRoot.isEmpty() ? DeploymentSettings::current().apiRoot : std::move(apiRoot))
{
}

QByteArray AuthApi::encode(const JsonMembers &body)
{
    // Written by hand because QJsonObject sorts its keys, which would lose the order of the list.
    // Keys pass through compactJson too, so they are quoted and escaped like text values.
    QByteArray text("{");
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (i > 0)
            text += ',';
        text += compactJson(QJsonValue(body[i].first));
        text += ':';
        text += compactJson(body[i].second);
    }
    text += '}';
    return text;
}

QCoro::Task<QJsonObject> AuthApi::post(QString path, QJsonObject body)
{
    JsonMembers members;
    for (auto it = body.constBegin(); it != body.constEnd(); ++it)
        members.append({it.key(), it.value()});
    return post(std::move(path), std::move(members));
}

QCoro::Task<QJsonObject> AuthApi::post(QString path, JsonMembers body)
{
    // The client is held by the frame, so the call survives its owner.
    const std::shared_ptr<HttpClient> client = m_client;
    QNetworkRequest request(authUrl(m_apiRoot, path));
    request.setRawHeader("Content-Type", "application/json");

    // Named locals rather than temporaries inside the co_await (GCC 12 destroys those twice).
    const QByteArray method("POST");
    const std::optional<QByteArray> bytes = encode(body);
    const std::function<bool(int)> wantsBody = [](int status) { return !judgedByStatusAlone(status); };
    HttpReply reply;
    try {
        reply = co_await client->exchange(request, method, bytes, kTimeout, HttpClient::TimeoutScope::WholeExchange,
                                          wantsBody);
    } catch (const RequestTimeout &) {
        qCInfo(lcNetwork).noquote() << redactedForLog("POST /auth" + path) << "timed out";
        throw ApiException(kAuthTimeoutText);
    } catch (const HttpClientFailure &e) {
        qCInfo(lcNetwork).noquote() << redactedForLog("POST /auth" + path) << "failed:" << redactedForLog(QString::fromUtf8(e.what()));
        throw ApiException(kAuthOfflineText);
    }

    // Judged before the body is parsed, since a 502 may come with an HTML page that would
    // otherwise end as the unexpected-response text.
    if (judgedByStatusAlone(reply.status))
        throw ApiException(apiErrorMessage(QJsonValue(QJsonValue::Undefined), reply.status));

    QJsonObject object;
    // An empty body leaves `object` as {}, so a 204 succeeds.
    if (!reply.body.isEmpty()) {
        const std::optional<QJsonObject> parsed = parseObject(reply.body);
        if (!parsed) {
            qCInfo(lcNetwork).noquote() << redactedForLog("POST /auth" + path) << "answered" << reply.status << "with a body that is not a JSON object";
            throw ApiException(kAuthUnexpectedText);
        }
        object = *parsed;
    }
    if (reply.status >= 200 && reply.status <= 299)
        co_return object;
    throw ApiException(apiErrorMessage(object, reply.status));
}

QCoro::Task<QJsonObject> AuthApi::postSession(QString path, JsonMembers body)
{
    const QJsonObject answer = co_await post(path, std::move(body));
    const auto filledText = [](const QJsonValue &value) { return value.isString() && !value.toString().isEmpty(); };
    // A missing `user`, or one that is not an object, turns into an empty object and so has no id;
    // a numeric id such as 7 fails as well, because only text counts.
    if (!filledText(answer.value(QStringLiteral("accessToken"))) || !filledText(answer.value(QStringLiteral("refreshToken"))) ||
        !filledText(answer.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")))) {
        qCInfo(lcNetwork).noquote() << redactedForLog("POST /auth" + path) << "answered without a whole session";
        throw ApiException(kAuthUnexpectedText);
    }
    co_return answer;
}

} // namespace nestova
