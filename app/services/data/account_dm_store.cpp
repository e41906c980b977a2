#include "app/services/data/account_dm_store.h"

#include <QHash>
#include <QJsonArray>
#include <QUuid>

#include "app/services/security/sealed_attachment.h"
#include "app/utils/app_instances.h"
#include "app/utils/failures.h"
#include "app/utils/json_text.h"

namespace nestova {

namespace {

const QString kValues = QStringLiteral("values");
const QString kMedia = QStringLiteral("media");
const QString kOwner = QStringLiteral("owner");
const QString kBlob = QStringLiteral("blob");

// One store per user-id text, for the life of the app's root.
struct AccountStores {
    QHash<QString, std::shared_ptr<AccountDmStore>> map;
};

QHash<QString, std::shared_ptr<AccountDmStore>> &instances()
{
    return AppInstances::current().shared<AccountStores>()->map;
}

bool matches(const QString &key, const QStringList &exactKeys, const QStringList &prefixes)
{
    if (exactKeys.contains(key))
        return true;
    for (const auto &prefix : prefixes) {
        if (key.startsWith(prefix))
            return true;
    }
    return false;
}

QString familyOf(const QString &key)
{
    for (const auto &family : {QStringLiteral("outbox/"), QStringLiteral("profile/")}) {
        if (key.startsWith(family))
            return family;
    }
    return QString();
}

QString rowName(const QString &userId, const QString &key, const QUuid &id = QUuid::createUuid())
{
    return familyOf(key) + QStringLiteral("private-media/") + userId + QLatin1Char('/') +
           id.toString(QUuid::WithoutBraces);
}

// The row a migration copies an old row to: the same name on every attempt, so that a migration
// that fails and runs again overwrites its earlier copy instead of leaving one more behind.
QString migratedRowName(const QString &userId, const QString &key, const QString &oldRow)
{
    return rowName(userId, key, QUuid::createUuidV5(QUuid(), oldRow));
}

// A member object of `record`, taken out of it to be changed in place: it then has no other
// holder, as long as the record had none. Put it back with putBack.
QJsonObject takeObject(StoreRecord &record, const QString &name)
{
    return record.object.take(name).toObject();
}

void putBack(StoreRecord &record, const QString &name, const QJsonObject &object)
{
    record.object.insert(name, object);
    record.changed = true;
}

QCoro::Task<QJsonValue> readValue(StoreRecord &record, QString key)
{
    const QJsonValue value = record.object.value(kValues).toObject().value(key);
    // The text alone: a value read out of the state shares the state's data.
    co_return value.isString() ? QJsonValue(value.toString()) : value;
}

// Sets the values that differ from the stored ones. Runs on the vault's worker: a cached
// conversation of thousands of messages, or the outbox, is a text of several MiB, and comparing
// it with the stored one and copying it into the state would hold the UI thread.
void placeValues(StoreRecord &record, StoreValues &entries)
{
    // The same text again (a list or conversation reloaded unchanged) leaves the state as it
    // is, so that nothing is copied or sealed.
    entries.removeIf([&record](const std::pair<QString, QString> &entry) {
        return record.object.value(kValues).toObject().value(entry.first) == QJsonValue(entry.second);
    });
    if (entries.isEmpty())
        return;
    QJsonObject values = takeObject(record, kValues);
    for (const auto &[key, value] : std::as_const(entries))
        values.insert(key, value);
    putBack(record, kValues, values);
}

QCoro::Task<QJsonValue> writeValues(StoreRecord &record, StoreValues entries, std::shared_ptr<EncryptionVault> vault)
{
    // The record and the entries stay in this frame, which waits for the worker and touches
    // neither meanwhile; the texts are shared, so nothing is copied to hand them over.
    auto placing = vault->runAside([&record, &entries] { placeValues(record, entries); });
    co_await std::move(placing);
    co_return QJsonValue();
}

QCoro::Task<QJsonValue> readMedia(StoreRecord &record, QString key)
{
    co_return record.object.value(kMedia).toObject().value(key);
}

// Records the new blob of `key` and returns the row of the blob it replaces.
QCoro::Task<QJsonValue> recordMedia(StoreRecord &record, QString key, QJsonObject entry)
{
    QJsonObject media = takeObject(record, kMedia);
    const QJsonValue previous = media.value(key).toObject().value(kBlob);
    media.insert(key, entry);
    putBack(record, kMedia, media);
    co_return previous.isString() ? QJsonValue(previous.toString()) : previous;
}

QCoro::Task<QJsonValue> forgetMedia(StoreRecord &record, QString key, std::shared_ptr<DmStore> store)
{
    const QJsonValue blob = record.object.value(kMedia).toObject().value(key).toObject().value(kBlob);
    if (blob.isString())
        co_await store->removeBytes(blob.toString());
    if (!record.object.value(kMedia).toObject().contains(key))
        co_return QJsonValue();
    QJsonObject media = takeObject(record, kMedia);
    media.remove(key);
    putBack(record, kMedia, media);
    co_return QJsonValue();
}

QCoro::Task<QJsonValue> purgeRecord(StoreRecord &record, QStringList exactKeys, QStringList prefixes,
                                    std::shared_ptr<DmStore> store)
{
    QStringList mediaKeys;
    {
        const QJsonObject media = record.object.value(kMedia).toObject();
        for (auto it = media.begin(); it != media.end(); ++it) {
            if (matches(it.key(), exactKeys, prefixes))
                mediaKeys << it.key();
        }
    }
    for (const QString &key : std::as_const(mediaKeys)) {
        const QJsonValue blob = record.object.value(kMedia).toObject().value(key).toObject().value(kBlob);
        if (blob.isString())
            co_await store->removeBytes(blob.toString());
        QJsonObject media = takeObject(record, kMedia);
        media.remove(key);
        putBack(record, kMedia, media);
    }
    QStringList valueKeys;
    {
        const QJsonObject values = record.object.value(kValues).toObject();
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (matches(it.key(), exactKeys, prefixes))
                valueKeys << it.key();
        }
    }
    if (valueKeys.isEmpty())
        co_return QJsonValue();
    QJsonObject values = takeObject(record, kValues);
    for (const QString &key : std::as_const(valueKeys))
        values.remove(key);
    putBack(record, kValues, values);
    co_return QJsonValue();
}

QCoro::Task<QJsonValue> listKeys(StoreRecord &record)
{
    const QJsonObject values = record.object.value(kValues).toObject();
    QJsonArray keys;
    for (auto it = values.begin(); it != values.end(); ++it)
        keys.append(it.key());
    const QJsonObject media = record.object.value(kMedia).toObject();
    for (auto it = media.begin(); it != media.end(); ++it) {
        if (!values.contains(it.key()))
            keys.append(it.key());
    }
    co_return keys;
}

} // namespace

std::shared_ptr<AccountDmStore> AccountDmStore::forUser(const QString &userId)
{
    const QString id = userId.toLower();
    if (auto existing = instances().value(id))
        return existing;
    auto vault = createEncryptionVault(userId);
    auto store = std::make_shared<AccountDmStore>(vault->accountId(), vault, DmStore::shared());
    instances().insert(id, store);
    return store;
}

void AccountDmStore::resetInstances()
{
    if (AppInstances::exists())
        AppInstances::current().reset<AccountStores>();
}

void AccountDmStore::useForTesting(std::shared_ptr<AccountDmStore> store)
{
    instances().insert(store->userId(), std::move(store));
}

AccountDmStore::AccountDmStore(QString userId, std::shared_ptr<EncryptionVault> vault,
                               std::shared_ptr<DmStore> mediaStore)
    : m_userId(userId.toLower()), m_vault(std::move(vault)), m_mediaStore(std::move(mediaStore))
{
}

QString AccountDmStore::newRowName(const QString &key) const
{
    return rowName(m_userId, key);
}

QCoro::Task<QJsonValue> AccountDmStore::transaction(RecordCallback callback)
{
    return transactionOn(m_vault, m_userId, m_mediaStore, std::move(callback));
}

QCoro::Task<QJsonValue> AccountDmStore::transactionOn(std::shared_ptr<EncryptionVault> vault, QString userId,
                                                      std::shared_ptr<DmStore> media, RecordCallback callback)
{
    return VaultTransaction::run<QJsonValue>(
        vault, [userId, media, callback](VaultState &state) { return step(state, userId, media, callback); });
}

QCoro::Task<QJsonValue> AccountDmStore::step(VaultState &state, QString userId, std::shared_ptr<DmStore> media,
                                             RecordCallback callback)
{
    if (state.values.value(QLatin1String(kStorageModeKey)) != QJsonValue(QLatin1String(kStorageMode))) {
        co_await migrate(state.values, userId, media);
        state.changed = true;
    }
    const QString recordKey = QLatin1String(kRecordKey);
    if (!state.values.contains(recordKey)) {
        state.values.insert(recordKey,
                            QJsonObject{{kOwner, userId}, {kValues, QJsonObject()}, {kMedia, QJsonObject()}});
        state.changed = true;
    }
    // Ids are compared in lower case: the same account in another letter case is the same owner.
    if (state.values.value(recordKey).toObject().value(kOwner).toString().toLower() != userId)
        throw StateException(QStringLiteral("Chat cache account mismatch"));
    // Taken out and put back whether or not the callback changes it: the callback holds the
    // record's one copy, and the state the same contents when it does not.
    StoreRecord record{state.values.take(recordKey).toObject()};
    std::exception_ptr failure;
    QJsonValue result;
    try {
        result = co_await callback(record);
    } catch (...) {
        failure = std::current_exception();
    }
    state.values.insert(recordKey, record.object);
    record.object = QJsonObject();
    state.changed = state.changed || record.changed;
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<> AccountDmStore::migrate(QJsonObject &state, QString userId, std::shared_ptr<DmStore> media)
{
    const QJsonObject legacy = state.take(QLatin1String(kLegacyKey)).toObject();
    const QJsonObject legacyValues = legacy.value(kValues).toObject();

    QJsonArray keptTasks;
    QStringList keptBlobKeys;
    const QJsonValue taskText = legacyValues.value(QStringLiteral("offline_tasks"));
    if (taskText.isString()) {
        const QJsonArray tasks = parseArray(taskText.toString().toUtf8()).value_or(QJsonArray());
        for (const auto &task : tasks) {
            const QJsonObject object = task.toObject();
            if (object.value(QStringLiteral("type")).toString() != QLatin1String("forumMoment"))
                continue;
            keptTasks.append(object);
            keptBlobKeys << QStringLiteral("outbox/") + userId + QLatin1Char('/') +
                                object.value(QStringLiteral("id")).toVariant().toString();
        }
    }

    QJsonObject carried;
    const QJsonObject legacyMedia = legacy.value(kMedia).toObject();
    for (auto it = legacyMedia.begin(); it != legacyMedia.end(); ++it) {
        const QString key = it.key();
        QJsonObject entry = it.value().toObject();
        const QJsonValue blob = entry.value(kBlob);
        if (keptBlobKeys.contains(key) || key.startsWith(QLatin1String("profile/"))) {
            // Rows of the earlier layout were all general rows; give the kept ones the row
            // class of their key so that eviction leaves queued blobs alone. The old row is
            // left to eviction, so that a failed migration loses nothing.
            if (blob.isString() && !blob.toString().startsWith(familyOf(key) + QStringLiteral("private-media/"))) {
                if (const auto bytes = co_await media->readBytes(blob.toString())) {
                    const QString row = migratedRowName(userId, key, blob.toString());
                    co_await media->writeBytes(row, *bytes);
                    entry.insert(kBlob, row);
                }
            }
            carried.insert(key, entry);
        } else if (blob.isString()) {
            co_await media->removeBytes(blob.toString());
        }
    }

    QJsonObject values;
    if (!keptTasks.isEmpty())
        values.insert(QStringLiteral("offline_tasks"),
                      compactJsonText(keptTasks));
    state.insert(QLatin1String(kRecordKey), QJsonObject{{kOwner, userId}, {kValues, values}, {kMedia, carried}});
    state.insert(QLatin1String(kStorageModeKey), QLatin1String(kStorageMode));
}

QCoro::Task<std::optional<QString>> AccountDmStore::read(QString key)
{
    auto pending = transaction([key](StoreRecord &r) { return readValue(r, key); });
    const QJsonValue value = co_await std::move(pending);
    if (!value.isString())
        co_return std::nullopt;
    co_return value.toString();
}

QCoro::Task<> AccountDmStore::write(QString key, QString value)
{
    return writeAll(StoreValues{{key, value}});
}

QCoro::Task<> AccountDmStore::writeAll(StoreValues values)
{
    auto pending = transaction([values, vault = m_vault](StoreRecord &r) { return writeValues(r, values, vault); });
    co_await std::move(pending);
}

QCoro::Task<std::optional<QByteArray>> AccountDmStore::readBytes(QString key)
{
    // Nothing of `this` is used after the first wait: the store may be dropped meanwhile.
    auto media = m_mediaStore;
    const QString attachmentContext = context(key);
    auto pending = transaction([key](StoreRecord &r) { return readMedia(r, key); });
    const QJsonObject entry = (co_await std::move(pending)).toObject();
    const QJsonValue blob = entry.value(kBlob);
    if (!blob.isString())
        co_return std::nullopt;
    const std::optional<QByteArray> sealed = co_await media->readBytes(blob.toString());
    if (!sealed)
        co_return std::nullopt;
    SealedAttachment attachment{*sealed,
                                QByteArray::fromBase64(entry.value(QStringLiteral("key")).toString().toLatin1()),
                                QByteArray::fromBase64(entry.value(QStringLiteral("nonce")).toString().toLatin1())};
    std::exception_ptr failure;
    QByteArray bytes;
    try {
        bytes = attachment.open(attachmentContext);
    } catch (...) {
        failure = std::current_exception();
    }
    attachment.wipeKey();
    if (failure)
        std::rethrow_exception(failure);
    co_return bytes;
}

QCoro::Task<bool> AccountDmStore::hasBytes(QString key)
{
    auto pending = transaction([key](StoreRecord &r) { return readMedia(r, key); });
    const QJsonObject entry = (co_await std::move(pending)).toObject();
    co_return entry.value(kBlob).isString();
}

QCoro::Task<> AccountDmStore::writeBytes(QString key, QByteArray bytes)
{
    // Nothing of `this` is used after the first wait: the store may be dropped meanwhile.
    SealedAttachment sealed = SealedAttachment::seal(bytes, context(key));
    const QString row = newRowName(key);
    auto media = m_mediaStore;
    auto vault = m_vault;
    const QString userId = m_userId;
    try {
        co_await media->writeBytes(row, sealed.sealedBytes);
    } catch (...) {
        sealed.wipeKey();
        throw;
    }
    const QJsonObject entry{{kBlob, row},
                            {QStringLiteral("key"), toBase64(sealed.keyBytes)},
                            {QStringLiteral("nonce"), toBase64(sealed.nonceBytes)}};
    sealed.wipeKey();
    std::exception_ptr failure;
    QJsonValue previous;
    try {
        auto pending = transactionOn(vault, userId, media,
                                     [key, entry](StoreRecord &r) { return recordMedia(r, key, entry); });
        previous = co_await std::move(pending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await media->removeBytes(row);
        std::rethrow_exception(failure);
    }
    if (previous.isString() && previous.toString() != row)
        co_await media->removeBytes(previous.toString());
}

QCoro::Task<> AccountDmStore::removeBytes(QString key)
{
    auto media = m_mediaStore;
    auto pending = transaction([key, media](StoreRecord &r) { return forgetMedia(r, key, media); });
    co_await std::move(pending);
}

QCoro::Task<> AccountDmStore::purgeKeys(QStringList exactKeys, QStringList prefixes)
{
    auto media = m_mediaStore;
    auto pending = transaction(
        [exactKeys, prefixes, media](StoreRecord &r) { return purgeRecord(r, exactKeys, prefixes, media); });
    co_await std::move(pending);
}

QCoro::Task<QStringList> AccountDmStore::cachedKeys()
{
    auto pending = transaction([](StoreRecord &r) { return listKeys(r); });
    const QJsonArray keys = (co_await std::move(pending)).toArray();
    QStringList out;
    for (const auto &key : keys)
        out << key.toString();
    co_return out;
}

} // namespace nestova
