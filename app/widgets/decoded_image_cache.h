#pragma once

#include <QByteArray>
#include <QCache>
#include <QCoroTask>
#include <QImage>
#include <QSize>
#include <QString>
#include <memory>

namespace nestova {

class RemoteContentCache;

// Pictures decoded ahead of their view, so that a full-screen viewer can show the next photo at
// once: each kept at the size it was decoded for (fitted inside that size, never enlarged), by
// its source (an address, or a key of local bytes) and that size, the least used dropped first
// once the bound is reached. Used on the UI thread; decoding itself runs on a worker.
class DecodedImageCache : public std::enable_shared_from_this<DecodedImageCache> {
public:
    static constexpr qint64 kDefaultMaxBytes = 96LL * 1024 * 1024;

    explicit DecodedImageCache(qint64 maxBytes = kDefaultMaxBytes);
    ~DecodedImageCache();

    // The key of local image bytes (they have no address).
    static QString bytesKey(const QByteArray &bytes);

    // The picture of `source` decoded for `target` (device pixels), or a null image.
    QImage find(const QString &source, QSize target) const;
    bool contains(const QString &source, QSize target) const { return !find(source, target).isNull(); }
    // Decodes `bytes` for `target` on this thread and keeps the picture; null (and nothing kept)
    // when the bytes are not a picture.
    QImage store(const QString &source, const QByteArray &bytes, QSize target);
    // The same with the decoding on a worker.
    QCoro::Task<QImage> decodeInto(QString source, QByteArray bytes, QSize target);
    // Fetches `url` through `remote` (https only, no token, size-capped) and decodes it in; a
    // picture already kept is not fetched again. Failures of the fetch reach the caller.
    QCoro::Task<QImage> precache(std::shared_ptr<RemoteContentCache> remote, QString url, QSize target);

    int count() const { return m_images.count(); }

private:
    static QString key(const QString &source, QSize target);
    void keep(const QString &source, QSize target, const QImage &image);

    QCache<QString, QImage> m_images; // cost in kilobytes
};

} // namespace nestova
