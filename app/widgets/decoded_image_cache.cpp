#include "app/widgets/decoded_image_cache.h"

#include <QCryptographicHash>
#include <QUrl>

#include "app/services/utility/remote_content_cache.h"
#include "app/utils/image_decoder.h"

namespace nestova {

DecodedImageCache::DecodedImageCache(qint64 maxBytes) : m_images(int(std::max<qint64>(maxBytes / 1024, 1))) {}

DecodedImageCache::~DecodedImageCache() = default;

QString DecodedImageCache::bytesKey(const QByteArray &bytes)
{
    return QStringLiteral("bytes:") +
           QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString DecodedImageCache::key(const QString &source, QSize target)
{
    return QString::number(target.width()) + QLatin1Char('x') + QString::number(target.height()) + QLatin1Char(' ') + source;
}

QImage DecodedImageCache::find(const QString &source, QSize target) const
{
    const QImage *image = m_images.object(key(source, target));
    return image ? *image : QImage();
}

void DecodedImageCache::keep(const QString &source, QSize target, const QImage &image)
{
    if (image.isNull())
        return;
    const qint64 kilobytes = std::max<qint64>(image.sizeInBytes() / 1024, 1);
    m_images.insert(key(source, target), new QImage(image), int(std::min<qint64>(kilobytes, m_images.maxCost())));
}

QImage DecodedImageCache::store(const QString &source, const QByteArray &bytes, QSize target)
{
    const QImage image = ImageDecoder::decode(bytes, target, ImageFit::Contain);
    keep(source, target, image);
    return image;
}

QCoro::Task<QImage> DecodedImageCache::decodeInto(QString source, QByteArray bytes, QSize target)
{
    auto self = shared_from_this();
    if (QImage kept = find(source, target); !kept.isNull())
        co_return kept;
    auto decoding = ImageDecoder::decodeOffThread(bytes, target, ImageFit::Contain);
    const QImage image = co_await std::move(decoding);
    self->keep(source, target, image);
    co_return image;
}

QCoro::Task<QImage> DecodedImageCache::precache(std::shared_ptr<RemoteContentCache> remote, QString url, QSize target)
{
    auto self = shared_from_this();
    if (QImage kept = find(url, target); !kept.isNull())
        co_return kept;
    auto fetching = remote->fetch(QUrl(url));
    const QByteArray bytes = co_await std::move(fetching);
    co_return co_await self->decodeInto(url, bytes, target);
}

} // namespace nestova
