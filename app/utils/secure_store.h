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

// The same three as a SecureStorage, for code written against the interface.
class BoundedSecureStorage final : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override { return secureRead(std::move(key)); }
    QCoro::Task<> write(QString key, QString value) override { return secureWrite(std::move(key), std::move(value)); }
    QCoro::Task<> remove(QString key) override { return secureRemove(std::move(key)); }
};

} // namespace nestova
