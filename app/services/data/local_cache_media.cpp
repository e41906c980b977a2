// Profile photos and shared previews of the local cache.
#include <QCryptographicHash>
#include <QDateTime>
#include <QLoggingCategory>
#include <QTimeZone>
#include <algorithm>

#include "app/services/data/account_dm_store.h"
#include "app/services/data/cache_records.h"
#include "app/services/data/chat_erasure_registry.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/data/photo_download.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/utils/iso_time.h"
#include "engine/log_categories.h"
#include "engine/async/detached.h"
#include "engine/clock.h"

namespace nestova {

using namespace cache_records;

namespace {

// Texts carried by the exceptions of the photo methods: the first for an erased profile picture,
// the second for a preview whose message or chat is erased or that was removed during the
// download, the third when a download gives nothing usable.
const QString kPictureDeleted = QStringLiteral("This picture was deleted");
const QString kMessageDeleted = QStringLiteral("Message deleted");
const QString kPhotoUnavailable = QStringLiteral("Photo unavailable");

// The digest is 64 hex digits whatever the length of the text, so a URL with slashes and query
// parts becomes one plain segment of a store key.
QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The registry's set holds store keys as profileKey makes them, so pass the key here and not the
// URL.
bool pictureErased(ChatErasureRegistry &erasures, const QString &key)
{
    return erasures.erasedProfiles().contains(key);
}

// Answers in the order of the keys asked for. A key the store lacks still takes its place, as a
// null, so storePreview can match texts to records by index.
QCoro::Task<QJsonValue> readValueList(StoreRecord &record, QStringList keys)
{
    const QJsonObject values = record.object.value(QStringLiteral("values")).toObject();
    QJsonArray texts;
    for (const auto &key : keys)
        texts.append(values.value(key));
    co_return texts;
}

// UTC with a fixed number of digits, so that comparing two of these texts as strings also compares
// their times. The sort in storePreview depends on that.
QString nowText()
{
    return QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs(), Qt::UTC).toString(Qt::ISODateWithMs);
}

// Stores a downloaded preview photo, as a step of the account's chain: only when no erasure and
// no removal of the preview ran since the download started.
QCoro::Task<> storePreviewPhoto(std::shared_ptr<LocalCacheService> cache, QString userId, QString conversationId,
                                QString messageId, QString photoKey, qint64 revision, qint64 version,
                                QByteArray bytes)
{
    auto store = LocalCacheService::accountStore(userId);
    const QString prefix = LocalCacheService::previewKey(userId, conversationId, messageId);
    // The tombstones are awaited first. The version and the revision are then read with no wait
    // before the check, so they are current when compared with the values taken before the
    // download.
    const QJsonObject tombstones = co_await cache->deleted(userId);
    const qint64 versionNow = cache->erasures().previewVersionsFor(store).value(prefix, 0);
    if (cache->erasures().revision(userId) != revision || versionNow != version ||
        !LocalCacheService::previewAllowed(tombstones, conversationId, messageId))
        throw StateException(kMessageDeleted);
    // A photo over the cap is not stored, but this is no failure: sharedPreviewPhoto still hands
    // the bytes to its caller.
    if (bytes.size() > LocalCacheService::kPreviewPhotoStoreCap)
        co_return;
    // Without its data record the preview has been pruned or was not cached. storePreview counts
    // and prunes by data records, so a photo stored alone would escape that limit.
    if (!(co_await store->read(prefix + QStringLiteral("data"))))
        co_return;
    try {
        // Keeps at most one photo per preview. The purge has to come before the write, since the
        // new key lies under the same prefix and would be removed with the old ones.
        const QStringList olderPhotos{prefix + QStringLiteral("photo/")};
        co_await store->purgeKeys(QStringList(), olderPhotos);
        co_await store->writeBytes(photoKey, bytes);
    } catch (const std::exception &failure) {
        // A failing store costs just the cached copy. The StateException above is thrown outside
        // this try, so an erased preview still reaches the caller as a failure.
        qCWarning(lcStorage) << "preview photo not stored:" << chatFailureDetails(failure);
    }
}

} // namespace

// --- profile photos ----------------------------------------------------------------------

QString LocalCacheService::profileKey(const QString &url)
{
    return QStringLiteral("profile/") + sha256Hex(url);
}

// Callers asking for the same URL share one load. A load that succeeded stays in m_photoFetches
// until it is trimmed, so the table also serves as a memory cache of recent pictures.
QCoro::Task<QByteArray> LocalCacheService::profilePhoto(QString url)
{
    auto self = shared_from_this();
    const QString key = profileKey(url);
    // Checked before the table is asked, because a remembered load would otherwise go on answering
    // with the bytes of an erased picture.
    if (pictureErased(erasures(), key))
        throw StateException(kPictureDeleted);
    const SharedTask<QByteArray> known = m_photoFetches.value(key);
    if (known.isValid())
        co_return co_await known.result();
    const auto load = SharedTask<QByteArray>::start(loadPhoto(key, url));
    // The table entry must exist before forgetFailedPhotoLoad starts, which compares it with its
    // own load. Taking the key out of m_photoOrder before appending it keeps each key there once,
    // placed by when its load started and not by its last use.
    m_photoFetches.insert(key, load);
    m_photoOrder.removeAll(key);
    m_photoOrder << key;
    startDetached(forgetFailedPhotoLoad(key, load));
    co_return co_await load.result();
}

QCoro::Task<> LocalCacheService::forgetFailedPhotoLoad(QString key, SharedTask<QByteArray> load)
{
    // The shared pointer in the coroutine frame keeps the service alive across the waits. This
    // task is detached, so no caller would do it.
    auto self = shared_from_this();
    bool failed = false;
    try {
        co_await load.result();
    } catch (...) {
        failed = true; // the callers get the failure; the next call tries again
    }
    // The key may by now belong to a newer load, which must stay. Comparing the loads drops the
    // entry only when it is still the failed one.
    if (failed && m_photoFetches.value(key) == load)
        dropPhotoLoad(key);
}

// Tries the store, then the network, and looks at the erasures again after each of these waits,
// since a picture can be erased while this coroutine is suspended.
QCoro::Task<QByteArray> LocalCacheService::loadPhoto(QString key, QString url)
{
    auto self = shared_from_this();
    auto photos = store();
    std::optional<QByteArray> cached;
    try {
        cached = co_await photos->readBytes(key);
    } catch (const std::exception &failure) {
        qCWarning(lcStorage) << "cached photo unreadable, downloading it again:" << chatFailureDetails(failure);
    }
    if (pictureErased(erasures(), key))
        throw StateException(kPictureDeleted);
    // An empty stored value counts as missing and leads to a new download.
    if (cached && !cached->isEmpty())
        co_return *cached;

    const PhotoDownload download = co_await downloadPhoto(network(), url, kPhotoDownloadCap, kPhotoBound);
    // Only a 200 answer with a body within the cap is accepted, so an error page or a cut-off
    // picture is not cached.
    if (download.status != 200 || download.overCap || download.body.isEmpty())
        throw NestovaException(QStringLiteral("Exception"), kPhotoUnavailable);
    try {
        co_await photos->writeBytes(key, download.body);
    } catch (const std::exception &failure) {
        qCWarning(lcStorage) << "downloaded photo not stored:" << chatFailureDetails(failure);
    }
    // An erasure that overtook the download: the stored copy goes again.
    if (pictureErased(erasures(), key)) {
        co_await photos->removeBytes(key);
        throw StateException(kPictureDeleted);
    }
    // Trims the oldest loads first. The loop ends only because dropPhotoLoad takes the key out of
    // m_photoOrder, so that must stay part of it.
    while (m_photoOrder.size() > kRememberedPhotoLoads)
        dropPhotoLoad(m_photoOrder.first());
    co_return download.body;
}

// --- shared previews ---------------------------------------------------------------------

QString LocalCacheService::previewKey(const QString &userId, const QString &conversationId, const QString &messageId)
{
    // The closing slash matters because this is also used as a purge prefix: a prefix ending in
    // "c1/m1" would match the keys of "c1/m10" too, while "c1/m1/" does not.
    return previewPrefix(userId) + conversationId + QLatin1Char('/') + messageId + QLatin1Char('/');
}

// The id may name a conversation or a channel, so both pairs of lists are asked. Single messages
// and updates are listed as "chat/message", for example "c1/m7".
bool LocalCacheService::previewAllowed(const QJsonObject &tombstones, const QString &conversationId,
                                       const QString &messageId)
{
    const QString message = conversationId + QLatin1Char('/') + messageId;
    return !listHolds(tombstones, QStringLiteral("conversations"), conversationId) &&
        !listHolds(tombstones, QStringLiteral("channels"), conversationId) &&
        !listHolds(tombstones, QStringLiteral("messages"), message) &&
        !listHolds(tombstones, QStringLiteral("updates"), message);
}

QCoro::Task<> LocalCacheService::cacheSharedPreview(QString userId, QString conversationId, QString messageId,
                                                    QJsonObject preview)
{
    auto self = shared_from_this();
    auto store = accountStore(userId);
    // The step may run after this line, once earlier steps of the chain are done, so it captures
    // copies and the service itself, and no references.
    std::function<QCoro::Task<>()> step = [self, userId, conversationId, messageId, preview] {
        return self->storePreview(userId, conversationId, messageId, preview);
    };
    co_await runOnErasureChain<void>(store, std::move(step));
}

QCoro::Task<> LocalCacheService::storePreview(QString userId, QString conversationId, QString messageId,
                                              QJsonObject preview)
{
    auto self = shared_from_this();
    auto store = accountStore(userId);
    const QJsonObject tombstones = co_await deleted(userId);
    if (!previewAllowed(tombstones, conversationId, messageId))
        co_return;
    // The time sits beside the preview and not in it. Both the pruning below and the expiry in
    // sharedPreview read it from here.
    const QJsonObject record{{QStringLiteral("saved"), nowText()}, {QStringLiteral("data"), preview}};
    const QString recordKey = previewKey(userId, conversationId, messageId) + QStringLiteral("data");
    co_await store->write(recordKey, jsonText(record));

    const QString prefix = previewPrefix(userId);
    QStringList records;
    const QStringList keys = co_await store->cachedKeys();
    for (const auto &key : keys) {
        // The prefix covers all chats of the account, so the limit is per account. Photo keys end
        // in a hash and are not counted.
        if (key.startsWith(prefix) && key.endsWith(QStringLiteral("/data")))
            records << key;
    }
    if (records.size() <= kPreviewsPerAccount)
        co_return;
    // One transaction reads every record's time.
    auto pending = store->transaction([records](StoreRecord &r) { return readValueList(r, records); });
    const QJsonArray texts = (co_await std::move(pending)).toArray();
    QList<QPair<QString, QString>> byAge; // saved, key
    // Element i of the texts belongs to element i of the records, as readValueList keeps the
    // order.
    for (qsizetype i = 0; i < records.size(); ++i) {
        QString saved;
        const QJsonValue text = texts.at(i);
        if (text.isString()) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(text.toString().toUtf8(), &error);
            saved = doc.object().value(QStringLiteral("saved")).toString(); // damaged: oldest
        }
        byAge.append({saved, records.at(i)});
    }
    // Equal times: by key, so the order does not depend on the store's.
    std::sort(byAge.begin(), byAge.end());
    QStringList stale;
    // Removes the excess from the old end: with a limit of 50, 53 records would give the first
    // three. Cutting "data" off "c1/m1/data" leaves "c1/m1/", so the preview's photo goes along
    // with its record.
    for (qsizetype i = 0; i < byAge.size() - kPreviewsPerAccount; ++i)
        stale << byAge.at(i).second.chopped(4); // the preview prefix, without "data"
    co_await store->purgeKeys(QStringList(), stale);
}

QCoro::Task<std::optional<QJsonObject>> LocalCacheService::sharedPreview(QString userId, QString conversationId,
                                                                          QString messageId)
{
    auto self = shared_from_this();
    // Purges already queued are waited for first, so that a preview about to be removed is not
    // read.
    co_await drainedPurges(m_erasures, userId);
    auto store = accountStore(userId);
    const QJsonObject before = co_await deleted(userId);
    if (!previewAllowed(before, conversationId, messageId))
        co_return std::nullopt;
    const std::optional<QString> text =
        co_await store->read(previewKey(userId, conversationId, messageId) + QStringLiteral("data"));
    if (!text)
        co_return std::nullopt;
    // The tombstones are read a second time because an erasure may have come in while the text was
    // being read.
    const QJsonObject after = co_await deleted(userId);
    if (!previewAllowed(after, conversationId, messageId))
        co_return std::nullopt;
    QJsonParseError error{};
    const QJsonObject record = QJsonDocument::fromJson(text->toUtf8(), &error).object();
    const std::optional<QDateTime> saved = readIsoTime(record.value(QStringLiteral("saved")).toString());
    // A record that is damaged, lacks a readable time or is older than the lifetime falls through
    // to removal. An age of exactly the lifetime still passes.
    if (error.error == QJsonParseError::NoError && saved &&
        Clock::current().nowMs() - saved->toMSecsSinceEpoch() <= kPreviewLifetimeMs)
        co_return record.value(QStringLiteral("data")).toObject();
    co_await removeSharedPreview(userId, conversationId, messageId);
    co_return std::nullopt;
}

QCoro::Task<> LocalCacheService::removeSharedPreview(QString userId, QString conversationId, QString messageId)
{
    auto self = shared_from_this();
    auto store = accountStore(userId);
    const QString prefix = previewKey(userId, conversationId, messageId);
    // At once, before any wait: a photo download of this preview that is under way must not
    // store its bytes.
    ++erasures().previewVersionsFor(store)[prefix];
    std::function<QCoro::Task<>()> step = [store, prefix]() -> QCoro::Task<> {
        return store->purgeKeys(QStringList(), QStringList{prefix});
    };
    co_await runOnErasureChain<void>(store, std::move(step));
}

// Erasures are checked before the cache is read, after it, and once more in storePreviewPhoto
// after the download. The last check runs as a chain step and throws, so a preview removed
// meanwhile yields no bytes.
QCoro::Task<QByteArray> LocalCacheService::sharedPreviewPhoto(QString userId, QString conversationId,
                                                              QString messageId, QString url)
{
    auto self = shared_from_this();
    co_await drainedPurges(m_erasures, userId);
    auto store = accountStore(userId);
    const QJsonObject before = co_await deleted(userId);
    if (!previewAllowed(before, conversationId, messageId))
        throw StateException(kMessageDeleted);
    const QString prefix = previewKey(userId, conversationId, messageId);
    const QString photoKey = prefix + QStringLiteral("photo/") + sha256Hex(url);
    const qint64 revision = erasures().revision(userId);
    // A preview without removals counts as version 0. A removal during the download makes it 1,
    // and storePreviewPhoto then finds 1 where it was given 0 and refuses.
    const qint64 version = erasures().previewVersionsFor(store).value(prefix, 0);

    std::optional<QByteArray> cached;
    try {
        cached = co_await store->readBytes(photoKey);
    } catch (const std::exception &failure) {
        qCWarning(lcStorage) << "cached preview photo unreadable, downloading it again:" << chatFailureDetails(failure);
    }
    // An erasure may have been queued during the read above, so its purge is awaited before the
    // tombstones are asked again.
    co_await drainedPurges(m_erasures, userId);
    const QJsonObject after = co_await deleted(userId);
    if (erasures().revision(userId) != revision || !previewAllowed(after, conversationId, messageId))
        throw StateException(kMessageDeleted);
    if (cached)
        co_return *cached;

    const PhotoDownload download = co_await downloadPhoto(network(), url, kPhotoDownloadCap, kPhotoBound);
    if (download.status != 200 || download.overCap || download.body.isEmpty())
        throw StateException(kPhotoUnavailable);
    const QByteArray bytes = download.body;
    std::function<QCoro::Task<>()> step = [self, userId, conversationId, messageId, photoKey, revision, version,
                                           bytes] {
        return storePreviewPhoto(self, userId, conversationId, messageId, photoKey, revision, version, bytes);
    };
    // Awaited before the bytes are returned, because the step's exception is what tells the caller
    // that the preview is gone.
    co_await runOnErasureChain<void>(store, std::move(step));
    co_return bytes;
}

} // namespace nestova
