#include "app/services/business/http_client.h"

#include <QNetworkReply>
#include <QPointer>

#include "app/utils/delete_later.h"
#include "engine/async/wait_for.h"
#include "engine/clock.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

// Errors of the transport (connection, proxy, protocol) as opposed to HTTP error statuses.
bool isTransportError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code >= 1 && code < 200) || (code >= 300 && code < 400);
}

// Qt also turns some HTTP error statuses into errors of those ranges (400 and 418 into
// ProtocolInvalidOperationError, 407 into ProxyAuthenticationRequiredError). They are the
// server's answer, not a failed connection.
bool isDerivedFromStatus(QNetworkReply::NetworkError error, int status)
{
    return status >= 400
        && (error == QNetworkReply::ProtocolInvalidOperationError
            || error == QNetworkReply::ProxyAuthenticationRequiredError);
}

// What a log line may say of the request: its method and path, never the query (it may carry
// search terms) nor any header.
QString described(const QNetworkRequest &request, const QByteArray &method)
{
    return QString::fromLatin1(method) + QLatin1Char(' ') + request.url().toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

} // namespace

HttpClient::HttpClient() = default;
HttpClient::~HttpClient() = default;

void HttpClient::close()
{
    m_closed = true;
    m_manager.clearConnectionCache();
}

QCoro::Task<HttpReply> HttpClient::exchange(QNetworkRequest request, QByteArray method, std::optional<QByteArray> body,
                                            std::chrono::milliseconds timeout, TimeoutScope scope,
                                            std::function<bool(int)> wantsBody, qint64 maxBodyBytes)
{
    if (m_closed)
        throw HttpClientFailure(QStringLiteral("the HTTP client is closed"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (maxBodyBytes <= 0)
        maxBodyBytes = kDefaultMaxBodyBytes; // every reply has a cap

    const qint64 startedMs = Clock::current().monotonicMs();
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        body ? m_manager.sendCustomRequest(request, method, *body) : m_manager.sendCustomRequest(request, method));

    // Sending the body, bounded by its progress rather than its size: a photo post on a slow
    // link takes longer than the wait for an answer, and fails only when it stops moving. The
    // wait for the answer starts once the body is out (or the server answered early).
    if (scope == TimeoutScope::PerPhase && body && !body->isEmpty()) {
        auto sent = std::make_shared<bool>(false);
        QObject::connect(reply.get(), &QNetworkReply::uploadProgress, reply.get(), [sent](qint64 done, qint64 total) {
            if (total > 0 && done >= total)
                *sent = true;
        });
        while (!*sent && !reply->isFinished()
               && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            Latch progress;
            QObject::connect(reply.get(), &QNetworkReply::uploadProgress, &progress, &Latch::set);
            QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &progress, &Latch::set);
            QObject::connect(reply.get(), &QNetworkReply::finished, &progress, &Latch::set);
            if (co_await waitFor(progress, timeout) == WaitResult::TimedOut) {
                qCInfo(lcNetwork).noquote() << described(request, method) << "timed out: the body made no progress for"
                                            << timeout.count() << "ms";
                reply->abort();
                throw RequestTimeout();
            }
        }
    }

    // The headers (or the end), within the bound.
    if (!reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        Latch headers;
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &headers, &Latch::set);
        QObject::connect(reply.get(), &QNetworkReply::finished, &headers, &Latch::set);
        if (co_await waitFor(headers, timeout) == WaitResult::TimedOut) {
            qCInfo(lcNetwork).noquote() << described(request, method) << "timed out waiting for the reply after"
                                        << timeout.count() << "ms";
            reply->abort();
            throw RequestTimeout();
        }
    }

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        // Nothing was answered: the connection itself failed.
        qCInfo(lcNetwork).noquote() << described(request, method) << "failed before a reply:" << reply->error();
        throw HttpClientFailure(reply->errorString());
    }
    HttpReply result;
    result.status = statusAttribute.toInt();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (!wantsBody(result.status)) {
        reply->abort();
        co_return result;
    }

    bool tooLarge = false;
    if (!reply->isFinished()) {
        std::chrono::milliseconds bound = timeout;
        if (scope == TimeoutScope::WholeExchange)
            bound = std::max(std::chrono::milliseconds(0),
                             timeout - std::chrono::milliseconds(Clock::current().monotonicMs() - startedMs));
        Latch finished;
        QObject::connect(reply.get(), &QNetworkReply::finished, &finished, &Latch::set);
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &finished,
                         [&tooLarge, &finished, maxBodyBytes](qint64 received, qint64 total) {
                             if (received > maxBodyBytes || total > maxBodyBytes) {
                                 tooLarge = true;
                                 finished.set();
                             }
                         });
        if (co_await waitFor(finished, bound) == WaitResult::TimedOut) {
            qCInfo(lcNetwork).noquote() << described(request, method) << "timed out reading the body of a"
                                        << result.status << "reply";
            reply->abort();
            throw RequestTimeout();
        }
    }
    if (tooLarge || reply->bytesAvailable() > maxBodyBytes) {
        qCWarning(lcNetwork).noquote() << described(request, method) << "refused a body larger than" << maxBodyBytes
                                       << "bytes";
        reply->abort();
        throw ReplyTooLarge(maxBodyBytes);
    }
    // Judged by the status from here on: only a failure while reading the body is the
    // connection's. Qt does not always report a body cut short (it may report the status's own
    // error instead), so a body shorter than its announced length counts as one too.
    result.body = reply->readAll();
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool cutShort = announced.isValid() && result.body.size() < announced.toLongLong();
    if (cutShort || (isTransportError(reply->error()) && !isDerivedFromStatus(reply->error(), result.status))) {
        qCInfo(lcNetwork).noquote() << described(request, method) << "failed reading the body of a" << result.status
                                    << "reply:" << reply->error() << (cutShort ? "(cut short)" : "");
        throw HttpClientFailure(reply->errorString());
    }
    result.bodyRead = true;
    co_return result;
}

} // namespace nestova
