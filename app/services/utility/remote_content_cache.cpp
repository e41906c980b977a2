#include "app/services/utility/remote_content_cache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <QStandardPaths>
#include <algorithm>

#include "app/services/business/http_client.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "app/utils/url_path.h"
#include "engine/clock.h"
#include "engine/log_categories.h"

namespace nestova {

namespace {

constexpr int kStampBytes = 8;

QString cacheKey(const QUrl &url)
{
    return QString::fromLatin1(QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex());
}

} // namespace

RemoteContentCache::RemoteContentCache(QString folder, Limits limits)
    : m_folder(std::move(folder)), m_limits(limits), m_http(std::make_unique<HttpClient>())
{
    // QCache counts cost in kibibytes so that large limits fit an int.
    m_memory.setMaxCost(int(std::max<qint64>(1, m_limits.maxMemoryBytes / 1024)));
}

RemoteContentCache::~RemoteContentCache() = default;

std::shared_ptr<RemoteContentCache> RemoteContentCache::shared()
{
    return AppInstances::current().shared<RemoteContentCache>([] {
        const QString override = StorageLocation::appSupportFolder();
        QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        if (base.isEmpty())
            base = override;
        return std::make_shared<RemoteContentCache>(base.isEmpty() ? QString() : base + QStringLiteral("/content-cache"));
    });
}

void RemoteContentCache::resetShared()
{
    if (AppInstances::exists())
        AppInstances::current().reset<RemoteContentCache>();
}

void RemoteContentCache::setShared(std::shared_ptr<RemoteContentCache> cache)
{
    AppInstances::current().set<RemoteContentCache>(std::move(cache));
}

bool RemoteContentCache::isAllowed(const QUrl &url)
{
    return isSecureFetchAddress(url);
}

QCoro::Task<QByteArray> RemoteContentCache::fetch(QUrl url)
{
    if (!isAllowed(url))
        throw ContentFetchError(QStringLiteral("address refused: only https addresses are fetched"));
    auto self = shared_from_this();
    const QString key = cacheKey(url);
    if (const QByteArray *hit = m_memory.object(key))
        co_return *hit;
    auto flight = m_inFlight.find(key);
    if (flight == m_inFlight.end())
        flight = m_inFlight.insert(key, SharedTask<QByteArray>::start(load(url)));
    const SharedTask<QByteArray> task = *flight;
    try {
        QByteArray bytes = co_await task.result();
        if (self->m_inFlight.value(key) == task)
            self->m_inFlight.remove(key);
        co_return bytes;
    } catch (...) {
        if (self->m_inFlight.value(key) == task)
            self->m_inFlight.remove(key);
        throw;
    }
}

QCoro::Task<QByteArray> RemoteContentCache::load(QUrl url)
{
    auto self = shared_from_this();
    const QString key = cacheKey(url);
    if (std::optional<QByteArray> stored = readDisk(key)) {
        m_memory.insert(key, new QByteArray(*stored), int(std::max<qint64>(1, stored->size() / 1024)));
        co_return *stored;
    }
    QNetworkRequest request(url);
    // Never the user's token: these addresses are not ours.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    HttpReply reply;
    try {
        reply = co_await m_http->exchange(request, QByteArrayLiteral("GET"), std::nullopt, m_limits.timeout,
                                          HttpClient::TimeoutScope::WholeExchange,
                                          [](int status) { return status == 200; }, m_limits.maxReplyBytes);
    } catch (const RequestTimeout &) {
        throw ContentFetchError(QStringLiteral("timed out"));
    } catch (const HttpClientFailure &e) {
        throw ContentFetchError(QString::fromUtf8(e.what()));
    }
    if (reply.status != 200)
        throw ContentFetchError(QStringLiteral("status %1").arg(reply.status));
    self->m_memory.insert(key, new QByteArray(reply.body), int(std::max<qint64>(1, reply.body.size() / 1024)));
    self->writeDisk(key, reply.body);
    co_return reply.body;
}

QString RemoteContentCache::diskPath(const QString &key) const
{
    return m_folder + QLatin1Char('/') + key;
}

std::optional<QByteArray> RemoteContentCache::readDisk(const QString &key) const
{
    if (m_folder.isEmpty())
        return std::nullopt;
    QFile file(diskPath(key));
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly) || file.size() > m_limits.maxReplyBytes + kStampBytes)
        return std::nullopt;
    const QByteArray stamp = file.read(kStampBytes);
    if (stamp.size() != kStampBytes)
        return std::nullopt;
    // The fetch time is kept in the entry itself so that age follows the app's clock.
    const qint64 fetchedAt = qFromBigEndian<qint64>(stamp.constData());
    const qint64 ageMs = Clock::current().nowMs() - fetchedAt;
    if (ageMs < 0 || ageMs > std::chrono::duration_cast<std::chrono::milliseconds>(m_limits.maxAge).count())
        return std::nullopt;
    return file.readAll();
}

void RemoteContentCache::writeDisk(const QString &key, const QByteArray &bytes)
{
    if (m_folder.isEmpty() || bytes.size() > m_limits.maxDiskBytes)
        return;
    if (!QDir().mkpath(m_folder)) {
        qCWarning(lcStorage, "Content cache folder could not be made");
        return;
    }
    const QString path = diskPath(key);
    const qint64 previous = QFileInfo(path).exists() ? QFileInfo(path).size() : 0;
    QSaveFile file(path);
    char stamp[kStampBytes];
    qToBigEndian<qint64>(Clock::current().nowMs(), stamp);
    if (!file.open(QIODevice::WriteOnly) || file.write(stamp, kStampBytes) != kStampBytes ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcStorage, "Content cache entry could not be written");
        return;
    }
    if (m_diskBytes >= 0)
        m_diskBytes += kStampBytes + bytes.size() - previous;
    if (diskBytes() > m_limits.maxDiskBytes)
        trimDisk();
}

qint64 RemoteContentCache::diskBytes()
{
    if (m_diskBytes < 0) {
        m_diskBytes = 0;
        const QFileInfoList entries = QDir(m_folder).entryInfoList(QDir::Files);
        for (const QFileInfo &info : entries)
            m_diskBytes += info.size();
    }
    return m_diskBytes;
}

void RemoteContentCache::trimDisk()
{
    // Oldest first, down to three quarters of the bound, so that trimming is not needed on
    // every write.
    QFileInfoList entries = QDir(m_folder).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo &info : entries)
        total += info.size();
    const qint64 target = m_limits.maxDiskBytes * 3 / 4;
    for (const QFileInfo &info : entries) {
        if (total <= target)
            break;
        if (QFile::remove(info.absoluteFilePath()))
            total -= info.size();
    }
    m_diskBytes = total;
}

} // namespace nestova
