/*
 * Sends signed-in JSON requests and keeps their session fresh. A call goes through send(), which
 * turns transport and parsing failures into AccommodationException, to sendUntranslated(), which
 * reads the stored tokens, refreshes them when due, makes the exchange and reads the reply. Tokens
 * live in the secure store and their expiry in the preferences; both are read anew for each
 * request, so one request sees what another has stored. Refreshes started through
 * refreshSessionOn() share one running operation through a table, so that simultaneous requests do
 * not each spend the refresh token.
 */
#include "app/services/business/accommodation_api.h"

#include "app/utils/app_instances.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <algorithm>
#include <QUrl>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/account_access_events.h"
#include "app/services/business/session_store.h"
#include "app/utils/api_errors.h"
#include "app/utils/failures.h"
#include "app/utils/json_fields.h"
#include "app/utils/json_text.h"
#include "app/utils/secure_store.h"
#include "app/utils/session_keys.h"
#include "app/utils/log_redaction.h"
#include "app/utils/url_path.h"
#include "app/utils/worker_task.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/log_categories.h"
#include "engine/plugin_registry.h"
#include "engine/preferences.h"

namespace nestova {

namespace {

using namespace std::chrono_literals;

using session_keys::kAccessToken;
using session_keys::kAccessTokenExpiresAt;
using session_keys::kRefreshToken;

// The first two limits apply to each phase of an exchange, so a slow transfer may take longer in
// total; the refresh limit covers its whole exchange.
constexpr auto kRequestTimeout = 45s;
constexpr auto kFileTimeout = 300s;
constexpr auto kRefreshTimeout = 20s;
// A token with 30 s or less left counts as expired, so that it does not lapse on the way: one with
// 29 s left is refreshed first, one with 31 s left is sent.
constexpr qint64 kRefreshMarginMs = 30'000;

// A missing secret reads as an empty text, so callers test for emptiness alone.
QCoro::Task<QString> readSecret(QString key)
{
    const std::optional<QString> value = co_await secureRead(key);
    co_return value.value_or(QString());
}

// baseUrl + path, with `query` in place of the URL's own query when given.
QUrl buildUrl(const QString &baseUrl, const QString &path, const std::optional<QueryParams> &query)
{
    QByteArray text = (baseUrl + path).toUtf8();
    // A given but empty query still removes the path's own: "/a?x=1" becomes "/a", and with y=2 it
    // becomes "/a?y=2". Without a query the path stays as it is.
    if (query) {
        const qsizetype question = text.indexOf('?');
        if (question >= 0)
            text.truncate(question);
        QByteArrayList pairs;
        for (const auto &[key, value] : *query)
            pairs << queryComponent(key) + '=' + queryComponent(value);
        if (!pairs.isEmpty())
            text += '?' + pairs.join('&');
    }
    return requestUrl(text);
}

QNetworkRequest jsonRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    return request;
}

// Replies from this size on are read on a worker, their longest list in parts side by side: a
// list of thousands of records takes tens of milliseconds to parse.
constexpr qsizetype kWorkerReadFromBytes = 256 * 1024;

// The reply's encoding, by the charset its content type names (when known), UTF-8 for JSON that
// names none, Latin-1 otherwise.
QStringConverter::Encoding bodyEncoding(const QByteArray &contentTypeHeader)
{
    const QByteArray contentType = contentTypeHeader.toLower();
    QByteArray charset;
    for (const QByteArray &parameter : contentType.split(';')) {
        const QByteArray trimmed = parameter.trimmed();
        if (trimmed.startsWith("charset="))
            charset = trimmed.mid(8).trimmed().replace('"', "");
    }
    const QByteArray mediaType = contentType.split(';').value(0).trimmed();

    std::optional<QStringConverter::Encoding> encoding;
    if (!charset.isEmpty())
        encoding = QStringConverter::encodingForName(charset.constData());
    // A charset that is named but unknown gives Latin-1 even for JSON, as the UTF-8 default holds
    // only when none was named. Latin-1 has a character for every byte, so this fallback cannot
    // fail to decode.
    if (!encoding)
        encoding = (charset.isEmpty() && mediaType == "application/json") ? QStringConverter::Utf8
                                                                          : QStringConverter::Latin1;
    return *encoding;
}

// The reply's object: empty for an empty text, nothing when the text is not a JSON object;
// FormatException when the text cannot be decoded. Pure, so that it may run on a worker.
std::optional<QJsonObject> readBody(const QByteArray &body, const QByteArray &contentType)
{
    const QStringConverter::Encoding encoding = bodyEncoding(contentType);
    // Valid UTF-8 is parsed as it is; the text round trip below would give back the same bytes.
    if (encoding == QStringConverter::Utf8 && body.isValidUtf8()) {
        // A reply without a body, such as a 204, thus counts as a success with no fields rather
        // than as unreadable.
        if (body.isEmpty())
            return QJsonObject();
        const int parts = std::clamp(QThread::idealThreadCount(), 1, 8);
        if (std::optional<QJsonObject> object = parseObjectInParts(body, parts))
            return object;
        // Unreadable as it is (a byte order mark alone, say): the text decides, as for any other.
    }
    // Stateless makes a sequence cut off at the end an error at once; otherwise the decoder would
    // hold it back for a next call that never comes.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        throw FormatException(QStringLiteral("Undecodable reply text"));
    if (text.isEmpty())
        return QJsonObject();
    return parseObject(text.toUtf8());
}

// Takes the key and the task by value, because it runs detached and outlives the call that started
// it.
QCoro::Task<> removeRefreshWhenDone(QString key, SharedTask<bool> operation)
{
    try {
        co_await operation.result();
    } catch (...) {
        // Every waiter gets the failure; the table only needs to forget the operation.
    }
    auto &table = AccommodationApi::refreshes();
    // By now a newer refresh may stand under this key. Removing that one would let the next caller
    // start another beside it, so the entry goes only if it is still this operation.
    if (table.value(key) == operation)
        table.remove(key);
}

} // namespace

// A null client gets a client of its own, and an empty base URL falls back to the deployment's
// root.
AccommodationApi::AccommodationApi(std::shared_ptr<HttpClient> client, QString baseUrl)
    : m_client(client ? std::move(client) : std::make_shared<HttpClient>()),
      m_baseUrl(baseUrl.isEmpty() ? DeploymentSettings::current().apiRoot : std::move(baseUrl))
{
}

AccommodationApi::~AccommodationApi() = default;

namespace {

struct RefreshTable {
    QHash<QString, SharedTask<bool>> table;
};

} // namespace

QHash<QString, SharedTask<bool>> &AccommodationApi::refreshes()
{
    // The table belongs to the current AppInstances and not to one AccommodationApi, so that
    // separate API objects find each other's running refresh.
    return AppInstances::current().shared<RefreshTable>()->table;
}

std::chrono::milliseconds AccommodationApi::timeoutFor(const QString &method, const QString &path)
{
    // Matches both a conversation's or channel's file list and a single file in it, such as
    // "/social/channels/7/files/9". Methods other than GET and POST keep the ordinary limit there.
    static const QRegularExpression filesPath(
        QStringLiteral("\\A/social/(conversations|channels)/[^/]+/files(?:/[^/]+)?\\z"));
    if ((method == QLatin1String("GET") || method == QLatin1String("POST")) && filesPath.match(path).hasMatch())
        return kFileTimeout;
    return kRequestTimeout;
}

qint64 AccommodationApi::replyCapFor(const QString &method, const QString &path)
{
    // Unlike the timeout's pattern this one requires a file id, so lists and uploads keep the
    // default cap. The query is cut off first, since it is no part of the id.
    static const QRegularExpression fileDownload(
        QStringLiteral("\\A/social/(conversations|channels)/[^/]+/files/[^/]+\\z"));
    if (method == QLatin1String("GET") && fileDownload.match(path.section(QLatin1Char('?'), 0, 0)).hasMatch()) {
        // Base64 makes 4 bytes of 3; the rest is room for the reply's other fields and for
        // slashes that the server escapes in the base64 text.
        constexpr qint64 kBase64Bytes = (kMaxFileBytes + 2) / 3 * 4;
        // Adding 2 before the division rounds up to whole base64 groups: 10 bytes make 4 groups,
        // 16 characters. The spare room is a thirty-second of that plus 1 MiB.
        return kBase64Bytes + kBase64Bytes / 32 + 1024 * 1024;
    }
    return HttpClient::kDefaultMaxBodyBytes;
}

QCoro::Task<QJsonObject> AccommodationApi::request(QString method, QString path, RequestOptions options)
{
    // The client and base URL travel in the target, passed by value; the coroutines below use that
    // copy and not the members.
    return send(target(), std::move(method), std::move(path), std::move(options), true);
}

// Without `retry` the stored access token is sent as it is: there is no refresh ahead of time and
// none after a 401.
QCoro::Task<QJsonObject> AccommodationApi::sendRequest(QString method, QString path, RequestOptions options, bool retry)
{
    return send(target(), std::move(method), std::move(path), std::move(options), retry);
}

QCoro::Task<bool> AccommodationApi::refreshSession()
{
    return refreshSessionOn(target());
}

QCoro::Task<bool> AccommodationApi::refresh()
{
    // Sends a refresh of its own without a look at the table; refreshSession() is the call that
    // joins one under way.
    return refreshOn(target());
}

QCoro::Task<QJsonObject> AccommodationApi::currentUser()
{
    const QJsonObject reply = co_await send(target(), QStringLiteral("GET"), QStringLiteral("/auth/me"), {}, true);
    co_return requiredObject(reply, QStringLiteral("user"));
}

QCoro::Task<QJsonObject> AccommodationApi::send(Target target, QString method, QString path, RequestOptions options,
                                               bool retry)
{
    try {
        // The co_await has to stay inside the try: if the task were handed on instead, its
        // failures would surface in the caller, past these handlers. An AccommodationException
        // from within matches none of them and passes unchanged.
        co_return co_await sendUntranslated(std::move(target), std::move(method), std::move(path), std::move(options),
                                            retry);
    } catch (const RequestTimeout &) {
        throw AccommodationException(kOfflineText);
    } catch (const ReplyTooLarge &) {
        // The connection worked; what came back is no reply of ours.
        throw AccommodationException(kUnexpectedResponseText);
    } catch (const HttpClientFailure &) {
        throw AccommodationException(kOfflineText);
    } catch (const FormatException &) {
        throw AccommodationException(kUnexpectedResponseText);
    }
}

QCoro::Task<QJsonObject> AccommodationApi::sendUntranslated(Target target, QString method, QString path,
                                                           RequestOptions options, bool retry)
{
    QString accessToken = co_await readSecret(kAccessToken);
    const std::optional<qint64> expiresAt = platform<Preferences>().integer(kAccessTokenExpiresAt);
    const QString refreshToken = co_await readSecret(kRefreshToken);

    // Without a refresh token there is nothing to renew with, so even an expired access token is
    // sent and the server decides.
    if (retry && !refreshToken.isEmpty()) {
        // An unknown expiry does not make a token due; such a token is used until a 401 comes
        // back.
        const bool due = accessToken.isEmpty() ||
                         (expiresAt && Clock::current().nowMs() + kRefreshMarginMs >= *expiresAt);
        if (due) {
            if (!co_await refreshSessionOn(target))
                throw AccommodationException(kSignInText);
            // The refresh only reports success and leaves the new token in the store, so it has to
            // be read again.
            accessToken = co_await readSecret(kAccessToken);
        }
    }
    // Reached with no token when nobody is signed in, or when `retry` is off and so nothing could
    // be renewed.
    if (accessToken.isEmpty())
        throw AccommodationException(kSignInText);

    QNetworkRequest request = jsonRequest(buildUrl(target.baseUrl, path, options.query));
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    std::optional<QByteArray> body;
    // Ready-made JSON text wins over an object when both are given; with neither, the request has
    // no body.
    if (options.jsonText)
        body = options.jsonText;
    else if (options.body)
        body = compactJson(*options.body);

    const bool mayRefreshAfter401 = retry;
    // The statuses the callback turns down are those whose body is not used below: server errors,
    // 429, 413, and a 401 that leads to a refresh. A final 401 is accepted, because its body
    // supplies the error's message and code.
    const HttpReply reply = co_await target.client->exchange(
        request, method.toLatin1(), body, timeoutFor(method, path), HttpClient::TimeoutScope::PerPhase,
        [mayRefreshAfter401](int status) {
            return !(status >= 500 || status == 429 || status == 413 || (status == 401 && mayRefreshAfter401));
        },
        replyCapFor(method, path));

    if (reply.status == 401 && retry) {
        const QString where = method + QLatin1Char(' ') + redactedForLog(path);
        const QString current = co_await readSecret(kAccessToken);
        // Two requests may go out with the same old token. If the first has already refreshed when
        // the second's 401 arrives, the stored token differs from the one sent, and a resend is
        // enough. Both resends pass false for `retry`, so a second 401 ends as an ordinary error
        // instead of a loop.
        if (current != accessToken) {
            qCInfo(lcNetwork).noquote() << where << "answered 401; resending with the token another request stored";
            co_return co_await send(target, method, path, options, false);
        }
        // Only a refused refresh, or a missing refresh token, ends up here as an expired session.
        // A refresh that fails for another reason throws, and that failure reaches the caller
        // instead.
        if (!co_await refreshSessionOn(target)) {
            qCInfo(lcNetwork).noquote() << where << "answered 401 and the session could not be refreshed";
            throw AccommodationException(kSessionExpiredText, QStringLiteral("INVALID_TOKEN"), {}, 401);
        }
        qCInfo(lcNetwork).noquote() << where << "answered 401; resending after a refresh";
        co_return co_await send(target, method, path, options, false);
    }
    // The message comes from the status alone, as the bodies of these replies are not read.
    if (reply.status >= 500 || reply.status == 429 || reply.status == 413)
        throw AccommodationException(apiErrorMessage(QJsonValue(QJsonValue::Undefined), reply.status), std::nullopt,
                                     {}, reply.status);

    const bool success = reply.status >= 200 && reply.status <= 299;
    std::optional<QJsonObject> parsed;
    if (reply.body.size() >= kWorkerReadFromBytes) {
        // The lambda holds its own copies of the body and type, so the worker does not depend on
        // this coroutine's variables.
        auto reading = runOnWorker([body = reply.body, type = reply.contentType] { return readBody(body, type); });
        parsed = co_await std::move(reading);
    } else {
        parsed = readBody(reply.body, reply.contentType);
    }
    if (!parsed) {
        // The status stays known even when the body is unreadable, so that callers can tell a
        // refusal from a failed connection.
        throw AccommodationException(kRequestNotCompletedText, std::nullopt, {},
                                     success ? std::nullopt : std::optional<int>(reply.status));
    }
    const QJsonObject object = *std::move(parsed);

    if (!success) {
        const QJsonValue code = object.value(QStringLiteral("error")).toObject().value(QStringLiteral("code"));
        // The recheck comes in addition to the failure: the caller still gets the exception below.
        if (code == QLatin1String("ACCOUNT_SETUP_REQUIRED") || code == QLatin1String("ACCOUNT_VERIFICATION_REQUIRED"))
            AccountAccessEvents::recheck();
        throw AccommodationException(apiErrorMessage(object, reply.status),
                                     code.isString() ? std::optional<QString>(code.toString()) : std::nullopt,
                                     apiFieldErrors(object), reply.status);
    }
    co_return object;
}

QCoro::Task<bool> AccommodationApi::refreshSessionOn(Target target)
{
    // The key is the deployment's root and not the target's base URL, so API objects share one
    // refresh just as they share the stored tokens.
    const QString key = DeploymentSettings::current().apiRoot;
    auto &table = refreshes();
    SharedTask<bool> operation = table.value(key);
    // No co_await may come between this lookup and the insert below. A pause there would let a
    // second caller find no entry and start a refresh with the same token.
    if (!operation.isValid() || operation.isDone()) {
        operation = SharedTask<bool>::start(refreshOn(std::move(target)));
        // A refresh that finished while starting has no one left to share it with, so it never
        // enters the table and needs no removal.
        if (!operation.isDone()) {
            table.insert(key, operation);
            startDetached(removeRefreshWhenDone(key, operation));
        }
    }
    co_return co_await operation.result();
}

QCoro::Task<bool> AccommodationApi::refreshOn(Target target)
{
    // Kept for the comparison after the exchange, which shows whether the session is still the one
    // this refresh began with.
    const QString sentRefreshToken = co_await readSecret(kRefreshToken);
    if (sentRefreshToken.isEmpty())
        co_return false;

    const QJsonObject payload{{QStringLiteral("refreshToken"), sentRefreshToken}};
    const HttpReply reply = co_await target.client->exchange(
        jsonRequest(buildUrl(target.baseUrl, QStringLiteral("/auth/refresh"), std::nullopt)), "POST",
        compactJson(payload), kRefreshTimeout,
        HttpClient::TimeoutScope::WholeExchange, [](int status) { return status == 200; });

    // False means that the session itself was refused and a new sign-in is needed. Other failures
    // throw, so that a server in trouble does not look like a lost session.
    if (reply.status == 401 || reply.status == 403) {
        qCInfo(lcNetwork) << "the refresh was refused with" << reply.status;
        co_return false;
    }
    if (reply.status != 200) {
        qCInfo(lcNetwork) << "the refresh failed with" << reply.status;
        throw AccommodationException(kReconnectText);
    }

    const std::optional<QJsonObject> parsed = parseObject(reply.body);
    if (!parsed)
        throw FormatException(QStringLiteral("Refresh reply is not a JSON object"));
    const QJsonObject object = *parsed;
    const QJsonValue access = object.value(QStringLiteral("accessToken"));
    const QJsonValue refresh = object.value(QStringLiteral("refreshToken"));
    // Both tokens are checked before anything is written, so an incomplete reply leaves the stored
    // session as it was.
    if (!access.isString() || access.toString().isEmpty() || !refresh.isString() || refresh.toString().isEmpty())
        throw FormatException(QStringLiteral("Missing session tokens"));

    // The session was cleared or replaced while the refresh was under way: keep what is stored.
    if (co_await readSecret(kRefreshToken) != sentRefreshToken)
        co_return !(co_await readSecret(kAccessToken)).isEmpty();

    // The refresh token goes first and the access token last. If the writes stop midway, the new
    // refresh token is already stored and can renew the old access token. Other requests watch the
    // access token for a change, and by the time it changes the rest is in place.
    co_await secureWrite(kRefreshToken, refresh.toString());
    // Without a usable lifetime the old expiry must go, or it would mark the new token as due and
    // cause a refresh before each request.
    if (const auto expiresAt = SessionStore::expiryFrom(object.value(QStringLiteral("expiresIn"))))
        platform<Preferences>().setValue(kAccessTokenExpiresAt, *expiresAt);
    else
        platform<Preferences>().remove(kAccessTokenExpiresAt);
    co_await secureWrite(kAccessToken, access.toString());
    co_return true;
}

} // namespace nestova
