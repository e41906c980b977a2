#include "app/services/media/photo_fetch.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <memory>

#include "app/utils/failures.h"
#include "engine/async/latch.h"
#include "engine/clock.h"

namespace nestova {

namespace {

Q_LOGGING_CATEGORY(lcMedia, "nestova.media")

struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

QNetworkAccessManager &network()
{
    // One manager for every picture; no cookie jar, so no session travels with a picture.
    static QNetworkAccessManager *manager = [] {
        auto *m = new QNetworkAccessManager(QCoreApplication::instance());
        m->setCookieJar(nullptr);
        m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return m;
    }();
    return *manager;
}

[[noreturn]] void unavailable() { throw StateException(QStringLiteral("Photo unavailable")); }

} // namespace

bool PhotoFetch::isAllowed(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QHostAddress host(url.host());
    return url.host() == QLatin1String("localhost") || host.isLoopback();
}

QCoro::Task<QByteArray> PhotoFetch::get(QUrl url, qint64 maxBytes, std::chrono::milliseconds timeout)
{
    if (!isAllowed(url)) {
        qCWarning(lcMedia) << "refused a picture address that is not https";
        unavailable();
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    std::unique_ptr<QNetworkReply, DeleteLater> reply(network().get(request));
    std::unique_ptr<ClockTimer, DeleteLater> timer(Clock::current().createTimer().release());
    timer->setSingleShot(true);

    bool timedOut = false;
    bool tooLarge = false;
    Latch done;
    QObject::connect(reply.get(), &QNetworkReply::finished, &done, &Latch::set);
    QObject::connect(timer.get(), &ClockTimer::timeout, &done, [&timedOut, &done] {
        timedOut = true;
        done.set();
    });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &done, [&, raw = reply.get()] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes) {
            tooLarge = true;
            done.set();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &done, [&](qint64 received, qint64) {
        if (received > maxBytes) {
            tooLarge = true;
            done.set();
        }
    });
    timer->start(timeout);
    if (!reply->isFinished())
        co_await waitFor(done);
    timer->stop();
    if (timedOut || tooLarge) {
        qCWarning(lcMedia) << "picture download stopped:" << (timedOut ? "time limit" : "over the size cap");
        reply->abort();
        unavailable();
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        qCWarning(lcMedia) << "picture download failed with status" << status << reply->error();
        unavailable();
    }
    const QByteArray body = reply->readAll();
    if (body.isEmpty() || body.size() > maxBytes)
        unavailable();
    co_return body;
}

} // namespace nestova
