#include "app/services/business/http_client.h"

#include <QNetworkReply>
#include <QPointer>

#include "engine/async/latch.h"
#include "engine/clock.h"

namespace nestova {

namespace {

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Errors of the transport (connection, proxy, protocol) as opposed to HTTP error statuses.
bool isTransportError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return (code >= 1 && code < 200) || (code >= 300 && code < 400);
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

    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        body ? m_manager.sendCustomRequest(request, method, *body) : m_manager.sendCustomRequest(request, method));
    std::unique_ptr<ClockTimer, DeleteLater> timer(Clock::current().createTimer().release());
    timer->setSingleShot(true);
    bool timedOut = false;

    // The headers (or the end, or the bound), whichever comes first.
    {
        Latch headers;
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &headers, &Latch::set);
        QObject::connect(reply.get(), &QNetworkReply::finished, &headers, &Latch::set);
        QObject::connect(timer.get(), &ClockTimer::timeout, &headers, [&timedOut, &headers] {
            timedOut = true;
            headers.set();
        });
        timer->start(timeout);
        if (!reply->isFinished())
            co_await waitFor(headers);
    }
    if (timedOut) {
        reply->abort();
        throw RequestTimeout();
    }

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        timer->stop();
        throw HttpClientFailure(reply->errorString());
    }
    HttpReply result;
    result.status = statusAttribute.toInt();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (!wantsBody(result.status)) {
        timer->stop();
        reply->abort();
        co_return result;
    }

    bool tooLarge = false;
    {
        Latch finished;
        QObject::connect(reply.get(), &QNetworkReply::finished, &finished, &Latch::set);
        if (maxBodyBytes > 0) {
            QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &finished,
                             [&tooLarge, &finished, maxBodyBytes](qint64 received, qint64 total) {
                                 if (received > maxBodyBytes || total > maxBodyBytes) {
                                     tooLarge = true;
                                     finished.set();
                                 }
                             });
        }
        QObject::connect(timer.get(), &ClockTimer::timeout, &finished, [&timedOut, &finished] {
            timedOut = true;
            finished.set();
        });
        if (scope == TimeoutScope::PerPhase)
            timer->start(timeout);
        if (!reply->isFinished())
            co_await waitFor(finished);
    }
    timer->stop();
    if (timedOut) {
        reply->abort();
        throw RequestTimeout();
    }
    if (tooLarge || (maxBodyBytes > 0 && reply->bytesAvailable() > maxBodyBytes)) {
        reply->abort();
        throw HttpClientFailure(QStringLiteral("the reply is larger than allowed"));
    }
    if (isTransportError(reply->error()))
        throw HttpClientFailure(reply->errorString());
    result.body = reply->readAll();
    result.bodyRead = true;
    co_return result;
}

} // namespace nestova
