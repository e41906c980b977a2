#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QUrl>
#include <chrono>
#include <memory>

namespace nestova {

struct PhotoDownload {
    int status = 0;       // 0 when no HTTP answer arrived (transport failure, refused redirect)
    QByteArray body;      // what was read, at most cap + one chunk
    bool overCap = false; // the body (or its announced length) passed the cap; reading stopped
};

// True for the addresses a picture taken from server data may be fetched from: https, and
// plain http only to the configured local test server (isSecureFetchAddress).
bool isFetchablePhotoAddress(const QUrl &url);

// GETs a picture whose address came from other users' content: never with the bearer token,
// cookies or cached credentials; redirects only within the same scheme and to fetchable
// addresses; reading stops as soon as the body passes `cap` bytes, whatever the announced
// length. Fails with FormatException for an address that is not fetchable and RequestTimeout
// after `bound`.
QCoro::Task<PhotoDownload> downloadPhoto(std::shared_ptr<QNetworkAccessManager> manager, QString address, qint64 cap,
                                         std::chrono::milliseconds bound);

} // namespace nestova
