#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

#include "engine/secure_storage.h"

namespace nestova {

// The secure store with every wait bounded: a store that does not answer within
// `kSecureStoreBound` (a keyring stuck behind a prompt nobody sees) fails with the
// PlatformException "secure-storage-timeout" instead of holding its caller forever. The call
// itself runs on, and its late outcome is dropped.
inline constexpr std::chrono::seconds kSecureStoreBound{30};

QCoro::Task<std::optional<QString>> secureRead(QString key);
QCoro::Task<> secureWrite(QString key, QString value);
QCoro::Task<> secureRemove(QString key);

// The same three as a SecureStorage, for code written against the interface. Made without a
// store, each call reaches the store in force at that call; made with one, every call reaches
// that store, even after another was put in force (a late write of an owner that was made
// against one store never lands in the next).
class BoundedSecureStorage final : public SecureStorage {
public:
    BoundedSecureStorage() = default;
    explicit BoundedSecureStorage(std::shared_ptr<SecureStorage> store) : m_store(std::move(store)) {}

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    std::shared_ptr<SecureStorage> m_store;
};

// The store in force now, bounded and held by the result: what an owner keeps at its creation.
// Fails with MissingPluginException when no store is in force.
std::shared_ptr<SecureStorage> boundSecureStoreInForce();

} // namespace nestova
