/*
 * Runs two counting transactions through a vault backed by the session's real keychain, then reads
 * the keychain and the vault's row directly. The key record has to be in the keychain, and the
 * counter stored there has to match the checkpoint in the row.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include "app/services/security/native_encryption_vault.h"
#include "app/services/security/vault_transaction.h"
#include "engine/plugin_registry.h"
#include "plugins/secure_storage/keychain_secure_storage.h"
#include "tests/services/security/vault_counter.h"
#include "tests/support/run_sync.h"
#include "tests/support/storage_test.h"

namespace nestova::test {
namespace {

// The vault against the real secret service (scripts/test starts one on a private bus).
TEST_F(StorageTest, VaultKeepsItsKeyAndCounterInTheSystemKeychain)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no D-Bus session bus: run through scripts/test for a Secret Service";
    // The random suffix, like the random account below, keeps this run apart from entries that
    // other runs put in the same keychain.
    auto keychain = std::make_shared<KeychainSecureStorage>(QStringLiteral("nestova-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    PluginRegistry::instance().provide<SecureStorage>(keychain);

    const QString account = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto vault = std::dynamic_pointer_cast<NativeEncryptionVault>(createEncryptionVault(account));
    EXPECT_EQ(runSync(VaultTransaction::run<int>(vault, bump)), 1);
    EXPECT_EQ(runSync(VaultTransaction::run<int>(vault, bump)), 2);

    const auto counter = runSync(keychain->read(vault->keyName() + QStringLiteral(".checkpoint")));
    EXPECT_EQ(counter, QStringLiteral("2"));
    const auto record = runSync(keychain->read(vault->keyName()));
    // Stops on a missing record, because the next check dereferences it.
    ASSERT_TRUE(record);
    EXPECT_EQ(QJsonDocument::fromJson(record->toUtf8()).object().value(QStringLiteral("v")).toInt(), 1);
    EXPECT_EQ(vaultRow(vaultPath(), account)->checkpoint, 2);

    // The keychain outlives the test process, so both entries are removed by name.
    runSync(keychain->remove(vault->keyName()));
    runSync(keychain->remove(vault->keyName() + QStringLiteral(".checkpoint")));
}

} // namespace
} // namespace nestova::test
