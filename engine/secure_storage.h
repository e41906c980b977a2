#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "engine/engine_export.h"

namespace nestova {

// Small secrets (session tokens, vault keys and counters), kept by the platform's secret store.
// Failures of the store are PlatformException.
class NESTOVA_ENGINE_EXPORT SecureStorage {
public:
    static constexpr const char *kInterfaceName = "SecureStorage";
    virtual ~SecureStorage() = default;

    // The stored value, or nothing when the key is absent.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removing an absent key is not a failure.
    virtual QCoro::Task<> remove(QString key) = 0;
};

} // namespace nestova
