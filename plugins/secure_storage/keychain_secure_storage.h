/*
 * Declares the keychain-backed store and the function that registers it with the plugin registrar.
 */
#pragma once

#include "engine/plugin_registry.h"
#include "engine/secure_storage.h"

namespace nestova {

// Secure storage over the system's secret service (QtKeychain).
class KeychainSecureStorage final : public SecureStorage {
public:
    explicit KeychainSecureStorage(QString service = QStringLiteral("nestova"));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    // Passed to each keychain job; entries are kept per service, so another name does not find
    // them.
    QString m_service;
};

void registerSecureStoragePlugin(PluginRegistrar &registrar);

} // namespace nestova
