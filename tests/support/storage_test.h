#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <optional>

#include "tests/support/app_test.h"

namespace nestova::test {

// AppTest with the application-support folder in a fresh temporary folder and no store or
// vault instance left over from another test.
class StorageTest : public AppTest {
protected:
    void SetUp() override;
    void TearDown() override;

    QString folder() const { return m_dir.path(); }
    QString vaultPath() const { return folder() + QStringLiteral("/protected/chat-cache-v1.db"); }
    QString plainPath() const { return folder() + QStringLiteral("/nestova_dm.db"); }

    // Direct access to a database file, beside the app's own connection.
    static void execSql(const QString &path, const QString &sql);
    struct VaultRow {
        QByteArray nonce;
        QByteArray ciphertext;
        qint64 checkpoint = 0;
    };
    static std::optional<VaultRow> vaultRow(const QString &path, const QString &account);
    static void setVaultRow(const QString &path, const QString &account, const VaultRow &row);
    static int rowCount(const QString &path, const QString &sql);

private:
    QTemporaryDir m_dir;
};

} // namespace nestova::test
