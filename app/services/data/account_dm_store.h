#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <utility>

#include "app/services/data/dm_cleanup_store.h"
#include "app/services/security/encryption_vault.h"
#include "app/services/security/vault_state.h"
#include "app/services/security/vault_transaction.h"

namespace nestova {

// Text values by key, in the order they are set.
using StoreValues = QList<std::pair<QString, QString>>;

// The account's store record as a transaction's callback sees it: the only copy while the
// callback runs, so that a change edits it in place (a callback keeps no copy of it, or of the
// objects inside it, alive across a change). A callback that changes `object` sets `changed`;
// only then is the state sealed again.
struct StoreRecord {
    QJsonObject object;
    bool changed = false;
};

// The encrypted store of one account: text values inside the account's vault state, blobs
// sealed one by one into rows of the plain store, their keys in the vault. Every operation
// is one vault transaction.
class AccountDmStore final : public DmCleanupStore {
public:
    static constexpr const char *kStorageModeKey = "chat.storage-mode.v1";
    static constexpr const char *kStorageMode = "server-20261101";
    static constexpr const char *kRecordKey = "chat.cache.server.v1";
    static constexpr const char *kLegacyKey = "chat.cache.v1";

    // `record` lives in the transaction's frame, which awaits the callback's task at once: the
    // callback may use it until that task ends, and must not keep it beyond.
    using RecordCallback = std::function<QCoro::Task<QJsonValue>(StoreRecord &record)>;

    // The one store of this account (ids in any letter case name the same account). Fails with
    // an argument error when the id is not a UUID.
    static std::shared_ptr<AccountDmStore> forUser(const QString &userId);
    // Forgets every instance, so that the next use opens the folder in force (tests).
    static void resetInstances();
    // Makes `store` the instance of its account (tests that watch or hold its vault).
    static void useForTesting(std::shared_ptr<AccountDmStore> store);

    AccountDmStore(QString userId, std::shared_ptr<EncryptionVault> vault, std::shared_ptr<DmStore> mediaStore);

    // The account id in lower case.
    const QString &userId() const { return m_userId; }
    const std::shared_ptr<EncryptionVault> &vault() const { return m_vault; }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    // Sets several values, in order, in one transaction: all of them are sealed together or none.
    QCoro::Task<> writeAll(StoreValues values);
    QCoro::Task<std::optional<QByteArray>> readBytes(QString key) override;
    // Whether a blob is recorded under `key`, without reading it.
    QCoro::Task<bool> hasBytes(QString key);
    QCoro::Task<> writeBytes(QString key, QByteArray bytes) override;
    QCoro::Task<> removeBytes(QString key) override;
    QCoro::Task<> purgeKeys(QStringList exactKeys, QStringList prefixes) override;
    QCoro::Task<QStringList> cachedKeys() override;

    // Runs `callback` on the account's store record inside one vault transaction; the changes
    // it makes to the record are sealed with the state.
    QCoro::Task<QJsonValue> transaction(RecordCallback callback);
    static QCoro::Task<QJsonValue> transactionOn(std::shared_ptr<EncryptionVault> vault, QString userId,
                                                 std::shared_ptr<DmStore> media, RecordCallback callback);

    // The plain-store row for a new blob of `key`: rows of outbox and profile keys carry their
    // family first, so that the plain store's eviction classes them like their keys.
    QString newRowName(const QString &key) const;

private:
    // `state` belongs to the awaiting transaction, which awaits these at once.
    static QCoro::Task<QJsonValue> step(VaultState &state, QString userId, std::shared_ptr<DmStore> media,
                                        RecordCallback callback);
    static QCoro::Task<> migrate(QJsonObject &state, QString userId, std::shared_ptr<DmStore> media);
    QString context(const QString &key) const { return m_userId + QLatin1Char('|') + key; }

    QString m_userId;
    std::shared_ptr<EncryptionVault> m_vault;
    std::shared_ptr<DmStore> m_mediaStore;
};

} // namespace nestova
