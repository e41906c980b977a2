/*
 * Serves downloaded content from memory, then from disk, then from the network, filling the faster
 * layers on the way back. `fetch` answers from memory or joins a load already running for the same
 * key, and `load` does the disk and network work. Every key starts with a part derived from the
 * current account, which keeps accounts apart in all layers. A disk entry is an 8-byte fetch time
 * followed by the content, and the total size on disk is tracked so that old entries can be
 * trimmed.
 */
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
#include "app/utils/session_keys.h"
#include "app/utils/url_path.h"
#include "engine/clock.h"
#include "engine/log_categories.h"
#include "engine/preferences.h"
#include "engine/plugin_registry.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#endif

namespace nestova {

namespace {

// The size of the qint64 time at the head of each disk entry; reading and writing both depend on
// it.
constexpr int kStampBytes = 8;

// The hash gives 64 hex digits for any address, so the name has a fixed length and holds no
// character that is special in a path.
QString cacheKey(const QUrl &url)
{
    return QString::fromLatin1(QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha256).toHex());
}

// Makes `path` (and its parents) a folder only the user may enter; an existing one is narrowed.
bool makeOwnerOnlyFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
#ifdef Q_OS_UNIX
    // mkpath honours the umask (often 0755): narrow the cache's folder and the account's.
    for (const QString &folder : {QFileInfo(path).absolutePath(), path}) {
        const QByteArray native = QFile::encodeName(folder);
        struct stat info {};
        // lstat does not follow links, so a symbolic link standing in for the folder is refused
        // instead of having its target's mode changed.
        if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
        if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
            return false;
    }
    return true;
#else
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
#endif
}

QString signedInUser()
{
    const auto prefs = PluginRegistry::instance().find<Preferences>();
    return prefs ? prefs->text(session_keys::kUserId).value_or(QString()) : QString();
}

} // namespace

// A memory limit of 1 MiB becomes a maximum cost of 1024; one below 1 KiB is raised to a cost of
// 1.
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
        // The app's support folder stands in when the system names no cache location. With
        // neither, the folder stays empty and the cache works without its disk layer.
        QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        if (base.isEmpty())
            base = override;
        auto cache = std::make_shared<RemoteContentCache>(base.isEmpty() ? QString() : base + QStringLiteral("/content-cache"));
        cache->setAccountSource(&signedInUser);
        return cache;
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
    // Keeps the cache alive across the wait, even when the caller drops its last reference
    // meanwhile.
    auto self = shared_from_this();
    // Memory, shared fetches and disk are all keyed by the account too.
    const QString key = accountPart() + QLatin1Char('/') + cacheKey(url);
    if (const QByteArray *hit = m_memory.object(key))
        co_return *hit;
    auto flight = m_inFlight.find(key);
    // Later callers with the same key find this task and wait for its result, so one address is
    // not downloaded several times at once.
    if (flight == m_inFlight.end())
        flight = m_inFlight.insert(key, SharedTask<QByteArray>::start(load(url)));
    // A copy and not the iterator, because other fetches can change the hash during the wait and
    // invalidate the iterator.
    const SharedTask<QByteArray> task = *flight;
    try {
        QByteArray bytes = co_await task.result();
        // Each waiter gets here. An earlier one may have removed the entry already, and a new load
        // may since have started under the same key; comparing the tasks leaves that newer one in
        // place.
        if (self->m_inFlight.value(key) == task)
            self->m_inFlight.remove(key);
        co_return bytes;
    } catch (...) {
        // A failed load is removed too, so the next fetch tries again instead of receiving the old
        // failure.
        if (self->m_inFlight.value(key) == task)
            self->m_inFlight.remove(key);
        throw;
    }
}

QCoro::Task<QByteArray> RemoteContentCache::load(QUrl url)
{
    auto self = shared_from_this();
    // Computed before the wait, so a reply that arrives after an account change is still stored
    // under the account for which the load began.
    const QString key = accountPart() + QLatin1Char('/') + cacheKey(url);
    if (std::optional<QByteArray> stored = readDisk(key)) {
        // QCache takes ownership and may delete the object at once if it costs more than the
        // maximum, so the result is returned from `stored` and not from the cache. The cost is in
        // kibibytes with a minimum of 1: 300 bytes cost 1 and 5000 bytes cost 4.
        m_memory.insert(key, new QByteArray(*stored), int(std::max<qint64>(1, stored->size() / 1024)));
        co_return *stored;
    }
    QNetworkRequest request(url);
    // Never the user's token: these addresses are not ours.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    HttpReply reply;
    // Timeouts and client failures both become ContentFetchError, the type this class also uses
    // for refused addresses and bad statuses.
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

QString RemoteContentCache::accountPart() const
{
    const QString account = m_account ? m_account() : QString();
    if (account.isEmpty())
        return QStringLiteral("signed-out");
    // Lowercasing gives "USER1" and "user1" the same folder. The 32 hex digits cannot equal
    // "signed-out", which has letters outside that alphabet.
    return QString::fromLatin1(
        QCryptographicHash::hash(account.toLower().toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

QString RemoteContentCache::folder() const
{
    return m_folder.isEmpty() ? QString() : m_folder + QLatin1Char('/') + accountPart();
}

QString RemoteContentCache::diskPath(const QString &key) const
{
    // The key is the account's part, a slash, and the address's hash.
    return m_folder + QLatin1Char('/') + key;
}

std::optional<QByteArray> RemoteContentCache::readDisk(const QString &key) const
{
    if (m_folder.isEmpty())
        return std::nullopt;
    QFile file(diskPath(key));
    if (!file.exists())
        return std::nullopt;
    // Allows for the stamp on top of the limit set for replies, so content of exactly the maximum
    // size can be read back.
    if (!file.open(QIODevice::ReadOnly) || file.size() > m_limits.maxReplyBytes + kStampBytes)
        return std::nullopt;
    const QByteArray stamp = file.read(kStampBytes);
    if (stamp.size() != kStampBytes)
        return std::nullopt;
    // The fetch time is kept in the entry itself so that age follows the app's clock.
    const qint64 fetchedAt = qFromBigEndian<qint64>(stamp.constData());
    const qint64 ageMs = Clock::current().nowMs() - fetchedAt;
    // A negative age means the clock was set back since the fetch; such an entry counts as
    // missing, like one that is too old. The file stays until it is overwritten or trimmed.
    if (ageMs < 0 || ageMs > std::chrono::duration_cast<std::chrono::milliseconds>(m_limits.maxAge).count())
        return std::nullopt;
    // Reading goes on after the stamp, so only the content is returned.
    return file.readAll();
}

void RemoteContentCache::writeDisk(const QString &key, const QByteArray &bytes)
{
    if (m_folder.isEmpty() || bytes.size() > m_limits.maxDiskBytes)
        return;
    const QString path = diskPath(key);
    if (!makeOwnerOnlyFolder(QFileInfo(path).absolutePath())) {
        qCWarning(lcStorage, "Content cache folder could not be made private");
        return;
    }
    const qint64 previous = QFileInfo(path).exists() ? QFileInfo(path).size() : 0;
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves the earlier entry whole.
    QSaveFile file(path);
    char stamp[kStampBytes];
    qToBigEndian<qint64>(Clock::current().nowMs(), stamp);
    // The new copy is the user's alone before it holds a byte (QSaveFile would follow the umask).
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(stamp, kStampBytes) != kStampBytes ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcStorage, "Content cache entry could not be written");
        return;
    }
    diskBytes(); // counts the account's folder when it changed since the last count
    if (m_diskBytes >= 0)
        m_diskBytes += kStampBytes + bytes.size() - previous;
    if (diskBytes() > m_limits.maxDiskBytes)
        trimDisk();
}

// The folder is listed only when the total is unknown, marked by -1; a change of account sets that
// mark, because each account has its own folder.
qint64 RemoteContentCache::diskBytes()
{
    const QString account = accountPart();
    if (account != m_diskAccount) {
        m_diskAccount = account;
        m_diskBytes = -1;
    }
    if (m_diskBytes < 0) {
        m_diskBytes = 0;
        const QFileInfoList entries = QDir(folder()).entryInfoList(QDir::Files);
        for (const QFileInfo &info : entries)
            m_diskBytes += info.size();
    }
    return m_diskBytes;
}

// Needs a cache folder: an empty path would make QDir mean the working directory, whose files
// would then be deleted. `writeDisk` returns early when no folder is set.
void RemoteContentCache::trimDisk()
{
    // Oldest first, down to three quarters of the bound, so that trimming is not needed on
    // every write.
    QFileInfoList entries = QDir(folder()).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo &info : entries)
        total += info.size();
    // With a bound of 100 MiB, trimming stops once 75 MiB or less remain.
    const qint64 target = m_limits.maxDiskBytes * 3 / 4;
    for (const QFileInfo &info : entries) {
        if (total <= target)
            break;
        // A file that cannot be removed stays in the total, and the loop goes on to the next
        // oldest.
        if (QFile::remove(info.absoluteFilePath()))
            total -= info.size();
    }
    // The fresh count replaces the running total.
    m_diskBytes = total;
}

} // namespace nestova
