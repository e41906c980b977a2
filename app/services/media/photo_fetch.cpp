/*
 * Downloads one picture and turns refused addresses, failed requests and unusable answers into the
 * same StateException. get checks the address, awaits downloadPhoto on a network manager shared
 * per app root, then checks the size flag, the status and the body. The log tells several of these
 * causes apart, while the caller sees one message.
 */
#include "app/services/media/photo_fetch.h"

#include <QNetworkAccessManager>
#include <memory>

#include "app/services/business/http_client.h"
#include "app/services/data/photo_download.h"
#include "app/utils/app_instances.h"
#include "app/utils/failures.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

// The manager of pictures fetched outside the chat cache: one per app root, so that it ends
// before the application does.
struct PictureNetwork {
    QNetworkAccessManager manager;
};

std::shared_ptr<QNetworkAccessManager> network()
{
    const std::shared_ptr<PictureNetwork> holder = AppInstances::current().shared<PictureNetwork>();
    // The result points at manager but shares ownership of holder, so the manager lives as long as
    // a caller keeps the pointer.
    return std::shared_ptr<QNetworkAccessManager>(holder, &holder->manager);
}

[[noreturn]] void unavailable() { throw StateException(QStringLiteral("Photo unavailable")); }

} // namespace

bool PhotoFetch::isAllowed(const QUrl &url) { return isFetchablePhotoAddress(url); }

QCoro::Task<QByteArray> PhotoFetch::get(QUrl url, qint64 maxBytes, std::chrono::milliseconds timeout)
{
    if (!isAllowed(url)) {
        qCWarning(lcMedia) << "refused a picture address that is not https";
        unavailable();
    }
    PhotoDownload download;
    try {
        QCoro::Task<PhotoDownload> downloading = downloadPhoto(network(), url.toString(QUrl::FullyEncoded), maxBytes, timeout);
        download = co_await std::move(downloading);
    } catch (const RequestTimeout &) {
        qCWarning(lcMedia) << "picture download stopped: time limit";
        unavailable();
    } catch (const NestovaException &) {
        unavailable();
    }
    if (download.overCap) {
        qCWarning(lcMedia) << "picture download stopped: over the size cap";
        unavailable();
    }
    // A 200 with an empty body fails too, so a returned array has at least one byte.
    if (download.status != 200 || download.body.isEmpty()) {
        qCWarning(lcMedia) << "picture download failed with status" << download.status;
        unavailable();
    }
    // body is a member of a local, which co_return would copy without the explicit move.
    co_return std::move(download.body);
}

} // namespace nestova
