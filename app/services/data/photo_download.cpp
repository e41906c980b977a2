/*
 * Downloads one picture with limits on size, time and redirects. Handlers on the reply collect the
 * body in a shared Transfer and abort the reply when a limit is broken, while the coroutine waits
 * for the end. It then reads the flags to tell such an abort from a network failure and builds the
 * result.
 */
#include "app/services/data/photo_download.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include "app/services/business/http_client.h"
#include "app/utils/delete_later.h"
#include "app/utils/failures.h"
#include "app/utils/url_path.h"
#include "engine/async/wait_for.h"

namespace nestova {

namespace {

constexpr int kMaxRedirects = 5;

// Held by the handlers and the coroutine together, so either side can use it whichever ends first.
struct Transfer {
    QByteArray body;
    bool overCap = false;
    bool redirectRefused = false;
};

} // namespace

bool isFetchablePhotoAddress(const QUrl &url)
{
    return isSecureFetchAddress(url);
}

QCoro::Task<PhotoDownload> downloadPhoto(std::shared_ptr<QNetworkAccessManager> manager, QString address, qint64 cap,
                                         std::chrono::milliseconds bound)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!isFetchablePhotoAddress(url))
        throw FormatException(QStringLiteral("Refused an insecure photo address"));

    QNetworkRequest request(url);
    // Under this policy Qt follows a redirect only after redirectAllowed is emitted, which gives
    // the handler below its say on every hop.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    // Nothing of the user's sessions travels to a host that other users chose.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);

    auto transfer = std::make_shared<Transfer>();
    std::unique_ptr<QNetworkReply, DeleteLater> reply(manager->get(request));
    QNetworkReply *r = reply.get();
    const QString scheme = url.scheme().toLower();

    QObject::connect(r, &QNetworkReply::redirected, r, [r, transfer, scheme](const QUrl &next) {
        // The scheme must equal that of the first address, so a step from http up to https is
        // refused as well.
        if (isFetchablePhotoAddress(next) && next.scheme().toLower() == scheme) {
            Q_EMIT r->redirectAllowed();
        } else {
            transfer->redirectRefused = true;
            r->abort();
        }
    });
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, transfer, cap] {
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        // Only an early exit: a reply may announce no length or a wrong one, so the bytes are
        // counted as they arrive too.
        if (length.isValid() && length.toLongLong() > cap) {
            transfer->overCap = true;
            r->abort();
        }
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, [r, transfer, cap] {
        if (transfer->overCap)
            return;
        transfer->body += r->readAll();
        // A body of exactly `cap` bytes passes. With a cap of 100, 90 bytes followed by a chunk of
        // 20 make 110 and stop the transfer.
        if (transfer->body.size() > cap) {
            transfer->overCap = true;
            r->abort();
        }
    });

    // A reply that has already finished will not signal again, and waiting for it would run into
    // the time limit.
    if (!r->isFinished()) {
        QCoro::Task<WaitResult> finishing = waitFor(r, &QNetworkReply::finished, bound);
        if (co_await std::move(finishing) == WaitResult::TimedOut) {
            r->abort();
            throw RequestTimeout();
        }
    }

    PhotoDownload result;
    result.overCap = transfer->overCap;
    if (!transfer->overCap && !transfer->redirectRefused) {
        // Picks up what arrived after the last readyRead, so the cap has to be tested once more.
        transfer->body += r->readAll();
        result.overCap = transfer->body.size() > cap;
        const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A 200 whose connection broke midway has a status but also a transport error, which Qt
        // numbers below 200, so status stays 0. A 404 is reported as error 203 and keeps its
        // status.
        if (status.isValid() && r->error() == QNetworkReply::NoError)
            result.status = status.toInt();
        else if (status.isValid() && int(r->error()) >= 200)
            result.status = status.toInt(); // an HTTP error status: an answer, not a transport failure
    }
    if (!result.overCap)
        result.body = std::move(transfer->body);
    co_return result;
}

} // namespace nestova
