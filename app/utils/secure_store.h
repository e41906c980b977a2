#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>

namespace nestova {

// The secure store with every wait bounded: a store that does not answer within
// `kSecureStoreBound` (a keyring stuck behind a prompt nobody sees) fails with the
// PlatformException "secure-storage-timeout" instead of holding its caller forever. The call
// itself runs on, and its late outcome is dropped.
inline constexpr std::chrono::seconds kSecureStoreBound{30};

QCoro::Task<std::optional<QString>> secureRead(QString key);
QCoro::Task<> secureWrite(QString key, QString value);
QCoro::Task<> secureRemove(QString key);

} // namespace nestova
