#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <openssl/evp.h>

#include "app/services/security/cipher_authentication_exception.h"
#include "app/services/security/native_encryption_vault.h"
#include "app/services/security/vault_transaction.h"
#include "app/utils/failures.h"
#include "engine/async/latch.h"
#include "engine/plugin_registry.h"
#include "tests/services/security/vault_counter.h"
#include "tests/support/run_sync.h"
#include "tests/support/storage_test.h"

namespace nestova::test {
namespace {

const QString kAccount = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kKeyName = QStringLiteral("nestova.chat.cache.v1.") + kAccount;
const QString kCounterName = kKeyName + QStringLiteral(".checkpoint");

// Opens a row with OpenSSL directly, so that the test does not trust the code under test.
std::optional<QByteArray> opensslOpen(const QByteArray &key, const QByteArray &nonce, const QByteArray &aad,
                                      const QByteArray &sealed)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    auto u = [](const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); };
    QByteArray out(sealed.size(), 0);
    int len = 0;
    int total = 0;
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx, nullptr, nullptr, u(key), u(nonce)) == 1 &&
              EVP_DecryptUpdate(ctx, nullptr, &len, u(aad), int(aad.size())) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len, u(sealed),
                                int(sealed.size() - 16)) == 1;
    total = len;
    QByteArray tag = sealed.right(16);
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
         EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + total, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return std::nullopt;
    out.resize(total + len);
    return out;
}

QByteArray opensslSeal(const QByteArray &key, const QByteArray &nonce, const QByteArray &aad, const QByteArray &plain)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    auto u = [](const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); };
    QByteArray sealed(plain.size() + 16, 0);
    int len = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, u(key), u(nonce));
    EVP_EncryptUpdate(ctx, nullptr, &len, u(aad), int(aad.size()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(sealed.data()), &len, u(plain), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(sealed.data()) + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + plain.size());
    EVP_CIPHER_CTX_free(ctx);
    return sealed;
}

QCoro::Task<QJsonObject> snapshot(VaultState &state)
{
    QJsonObject copy = state.values; // co_return moves from an lvalue operand
    co_return copy;
}

class EncryptionVaultTest : public StorageTest {
protected:
    std::shared_ptr<EncryptionVault> vault(const QString &id = kAccount) { return createEncryptionVault(id); }
    std::shared_ptr<NativeEncryptionVault> heldVault()
    {
        return std::dynamic_pointer_cast<NativeEncryptionVault>(vault());
    }
    QJsonObject readState(const QString &id = kAccount) { return readState(vault(id)); }
    static QJsonObject readState(std::shared_ptr<EncryptionVault> v)
    {
        return runSync(VaultTransaction::run<QJsonObject>(std::move(v), snapshot));
    }
    int bumpState(const QString &id = kAccount) { return bumpState(vault(id)); }
    static int bumpState(std::shared_ptr<EncryptionVault> v)
    {
        return runSync(VaultTransaction::run<int>(std::move(v), bump));
    }
    QJsonObject keyRecord() { return QJsonDocument::fromJson(secure->values.value(kKeyName).toUtf8()).object(); }
    QString failureOf(const std::function<void()> &action)
    {
        try {
            action();
        } catch (const NestovaException &e) {
            return e.kindName() + QStringLiteral(": ") + e.message();
        }
        return QStringLiteral("no failure");
    }
    static QString code(const char *c)
    {
        return QStringLiteral("StateError: ") + QLatin1String(c) +
               QStringLiteral(": protected local chat storage could not be opened. Existing queued data has been "
                              "preserved.");
    }
};

TEST_F(EncryptionVaultTest, RowAndSecureEntriesFollowTheStoredFormat)
{
    EXPECT_EQ(readState(), QJsonObject());
    EXPECT_FALSE(secure->values.contains(kCounterName)); // a pure read seals nothing
    EXPECT_EQ(bumpState(), 1);
    EXPECT_EQ(bumpState(), 2);

    const QJsonObject record = keyRecord();
    EXPECT_EQ(record.value(QStringLiteral("v")).toInt(), 1);
    const QByteArray key = QByteArray::fromBase64(record.value(QStringLiteral("key")).toString().toLatin1());
    const QByteArray prefix = QByteArray::fromBase64(record.value(QStringLiteral("prefix")).toString().toLatin1());
    ASSERT_EQ(key.size(), 32);
    ASSERT_EQ(prefix.size(), 4);
    EXPECT_EQ(secure->values.value(kCounterName), QStringLiteral("2"));

    const auto row = vaultRow(vaultPath(), kAccount);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->checkpoint, 2);
    EXPECT_EQ(row->nonce, prefix + QByteArray("\0\0\0\0\0\0\0\2", 8));
    const QByteArray aad = (kKeyName + QStringLiteral("|2")).toUtf8();
    EXPECT_EQ(opensslOpen(key, row->nonce, aad, row->ciphertext), QByteArray("{\"n\":2}"));
    EXPECT_EQ(opensslOpen(key, row->nonce, (kKeyName + QStringLiteral("|1")).toUtf8(), row->ciphertext),
              std::nullopt);
    EXPECT_EQ(rowCount(vaultPath(), QStringLiteral("PRAGMA user_version")), 1);

    // The same account in upper case opens the same row and entries.
    EXPECT_EQ(bumpState(kAccount.toUpper()), 3);
    EXPECT_EQ(rowCount(vaultPath(), QStringLiteral("SELECT count(*) FROM encryption_state")), 1);
}

TEST_F(EncryptionVaultTest, RejectsIdsThatAreNotUuids)
{
    for (const QString &id : {QString(), QStringLiteral("42"), kAccount + QLatin1Char('0'), QStringLiteral("../x")})
        EXPECT_EQ(failureOf([&] { vault(id); }), QStringLiteral("ArgumentError: A valid account ID is required"))
            << id.toStdString();
}

TEST_F(EncryptionVaultTest, DamagedEntriesAndRowsStopWithTheirCodes)
{
    bumpState();
    bumpState();
    const auto good = *vaultRow(vaultPath(), kAccount);
    const QMap<QString, QString> goodSecrets = secure->values;
    QJsonObject badVersion = keyRecord();
    badVersion.insert(QStringLiteral("v"), 2);
    QJsonObject shortKey = keyRecord();
    shortKey.insert(QStringLiteral("key"), QStringLiteral("AAAA"));
    QJsonObject otherKey = keyRecord();
    otherKey.insert(QStringLiteral("key"), QString::fromLatin1(QByteArray(32, 'k').toBase64()));
    auto json = [](const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson()); };
    const QString authError = CipherAuthenticationException().kindName();
    // A row sealed with the right key, nonce and additional data over something else than a
    // JSON object.
    const auto sealedOver = [&](const QByteArray &plain) {
        const QByteArray key = QByteArray::fromBase64(keyRecord().value(QStringLiteral("key")).toString().toLatin1());
        auto row = good;
        row.ciphertext = opensslSeal(key, row.nonce, (kKeyName + QStringLiteral("|2")).toUtf8(), plain);
        setVaultRow(vaultPath(), kAccount, row);
    };
    const QString notAnObject = QStringLiteral("FormatException: The vault state is not a JSON object");

    struct Case {
        const char *name;
        std::function<void()> damage;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"counter not a number", [&] { secure->values[kCounterName] = QStringLiteral("two"); },
         code("CACHE_INVALID_CHECKPOINT")},
        {"counter negative", [&] { secure->values[kCounterName] = QStringLiteral("-1"); },
         code("CACHE_INVALID_CHECKPOINT")},
        {"counter above the limit", [&] { secure->values[kCounterName] = QStringLiteral("1048577"); },
         code("CACHE_INVALID_CHECKPOINT")},
        {"key record gone", [&] { secure->values.remove(kKeyName); }, code("CACHE_SECURE_KEY_MISSING")},
        {"key record version", [&] { secure->values[kKeyName] = json(badVersion); },
         code("CACHE_KEY_FORMAT_UNSUPPORTED")},
        {"key too short", [&] { secure->values[kKeyName] = json(shortKey); }, code("CACHE_INVALID_SECURE_KEY")},
        {"row deleted", [&] { execSql(vaultPath(), QStringLiteral("DELETE FROM encryption_state")); },
         code("CACHE_DATABASE_RECORD_MISSING")},
        {"counter entry gone", [&] { secure->values.remove(kCounterName); }, code("CACHE_CHECKPOINT_MISMATCH")},
        {"row from the future", [&] { secure->values[kCounterName] = QStringLiteral("1"); },
         code("CACHE_CHECKPOINT_MISMATCH")},
        {"counter two ahead", [&] { secure->values[kCounterName] = QStringLiteral("4"); },
         code("CACHE_CHECKPOINT_MISMATCH")},
        {"nonce altered",
         [&] {
             auto row = good;
             row.nonce[11] = char(row.nonce[11] ^ 1);
             setVaultRow(vaultPath(), kAccount, row);
         },
         code("CACHE_NONCE_MISMATCH")},
        {"ciphertext truncated",
         [&] {
             auto row = good;
             row.ciphertext.truncate(15);
             setVaultRow(vaultPath(), kAccount, row);
         },
         code("CACHE_RECORD_TRUNCATED")},
        {"ciphertext tampered",
         [&] {
             auto row = good;
             row.ciphertext[0] = char(row.ciphertext[0] ^ 0x40);
             setVaultRow(vaultPath(), kAccount, row);
         },
         authError},
        {"wrong key", [&] { secure->values[kKeyName] = json(otherKey); }, authError},
        {"sealed list", [&] { sealedOver("[1,2]"); }, notAnObject},
        {"sealed text that is not JSON", [&] { sealedOver("{\"n\":"); }, notAnObject},
    };
    for (const auto &c : cases) {
        secure->values = goodSecrets;
        setVaultRow(vaultPath(), kAccount, good);
        c.damage();
        const QString failure = failureOf([&] { readState(); });
        EXPECT_TRUE(failure.startsWith(c.expected)) << c.name << ": " << failure.toStdString();
        // Nothing was repaired or deleted behind the caller's back.
        EXPECT_EQ(secure->values.value(kCounterName), c.name == std::string("counter entry gone")
                                                          ? QString()
                                                          : secure->values.value(kCounterName));
    }
    secure->values = goodSecrets;
    setVaultRow(vaultPath(), kAccount, good);
    EXPECT_EQ(readState().value(QStringLiteral("n")).toInt(), 2);
}

TEST_F(EncryptionVaultTest, AnOlderCopyOfTheFileIsRefused)
{
    bumpState();
    const auto first = *vaultRow(vaultPath(), kAccount);
    bumpState();
    bumpState();
    setVaultRow(vaultPath(), kAccount, first);
    EXPECT_TRUE(failureOf([&] { readState(); }).startsWith(code("CACHE_CHECKPOINT_MISMATCH")));
}

TEST_F(EncryptionVaultTest, FailedRowWritesDoNotLockTheAccountOut)
{
    // Each commit writes the counter, then its row write fails inside the transaction: what a
    // commit killed between the two writes leaves.
    const auto refuseRows = [&] {
        execSql(vaultPath(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON encryption_state "
                                            "BEGIN SELECT RAISE(ABORT, 'disk refused'); END"));
    };
    const auto allowRows = [&] { execSql(vaultPath(), QStringLiteral("DROP TRIGGER refuse")); };
    const auto key = [&] { return keyRecord().value(QStringLiteral("key")).toString(); };

    // The first commit of an account: the counter is at 1 and there is no row.
    readState();
    refuseRows();
    EXPECT_TRUE(failureOf([&] { bumpState(); }).contains(QStringLiteral("disk refused")));
    EXPECT_EQ(secure->values.value(kCounterName), QStringLiteral("1"));
    EXPECT_FALSE(vaultRow(vaultPath(), kAccount));
    allowRows();
    const QString firstKey = key();
    EXPECT_EQ(bumpState(), 1);
    EXPECT_NE(key(), firstKey); // nonce 1 of the first key may have sealed something

    // A row left one behind is read and sealed again under a fresh key.
    bumpState();
    refuseRows();
    EXPECT_TRUE(failureOf([&] { bumpState(); }).contains(QStringLiteral("disk refused")));
    allowRows();
    const QString keyBefore = key();
    EXPECT_EQ(readState().value(QStringLiteral("n")).toInt(), 2);
    EXPECT_NE(key(), keyBefore);
    EXPECT_EQ(secure->values.value(kCounterName), QStringLiteral("1"));
    EXPECT_EQ(vaultRow(vaultPath(), kAccount)->checkpoint, 1);
    EXPECT_EQ(bumpState(), 3);

    // Several failed commits in a row, the repairing ones included, leave the row readable.
    refuseRows();
    for (int attempt = 0; attempt < 4; ++attempt)
        EXPECT_TRUE(failureOf([&] { bumpState(); }).contains(QStringLiteral("disk refused"))) << attempt;
    allowRows();
    EXPECT_EQ(readState().value(QStringLiteral("n")).toInt(), 3);
    EXPECT_EQ(bumpState(), 4);
    EXPECT_EQ(readState().value(QStringLiteral("n")).toInt(), 4);
    EXPECT_FALSE(keyRecord().contains(QStringLiteral("previous")));
}

TEST_F(EncryptionVaultTest, RotatesKeyAndPrefixBeforeTheCounterRunsOut)
{
    NativeEncryptionVault::setRotationPoint(3);
    bumpState();
    bumpState();
    bumpState();
    const QJsonObject before = keyRecord();
    EXPECT_EQ(bumpState(), 4); // counter 3 → rotate
    EXPECT_EQ(secure->values.value(kCounterName), QStringLiteral("1"));
    const QJsonObject rotated = keyRecord();
    EXPECT_NE(rotated.value(QStringLiteral("key")), before.value(QStringLiteral("key")));
    EXPECT_NE(rotated.value(QStringLiteral("prefix")), before.value(QStringLiteral("prefix")));
    // The row under the new key is committed: the replaced key is no longer needed.
    EXPECT_FALSE(rotated.contains(QStringLiteral("previous")));
    EXPECT_TRUE(rotated.value(QStringLiteral("committed")) == QJsonValue(true));
    EXPECT_EQ(readState().value(QStringLiteral("n")).toInt(), 4);

    // A rotation whose row write fails leaves the old row readable under the old key.
    bumpState();
    bumpState();
    execSql(vaultPath(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON encryption_state "
                                        "BEGIN SELECT RAISE(ABORT, 'disk refused'); END"));
    EXPECT_NE(failureOf([&] { bumpState(); }), QStringLiteral("no failure"));
    execSql(vaultPath(), QStringLiteral("DROP TRIGGER refuse"));
    EXPECT_EQ(readState().value(QStringLiteral("n")).toInt(), 6);
    EXPECT_EQ(bumpState(), 7);
    EXPECT_EQ(readState().value(QStringLiteral("n")).toInt(), 7);

    // A counter entry at the old hard limit is read and rotated instead of failing forever.
    NativeEncryptionVault::setRotationPoint(NativeEncryptionVault::kWriteLimit - 1);
    auto v = std::dynamic_pointer_cast<NativeEncryptionVault>(vault());
    const auto row = *vaultRow(vaultPath(), kAccount);
    const QByteArray key = QByteArray::fromBase64(keyRecord().value(QStringLiteral("key")).toString().toLatin1());
    const QByteArray prefix = QByteArray::fromBase64(keyRecord().value(QStringLiteral("prefix")).toString().toLatin1());
    const quint64 limit = NativeEncryptionVault::kWriteLimit;
    const QByteArray plain = *opensslOpen(key, row.nonce, v->aad(quint64(row.checkpoint)), row.ciphertext);
    // Reseal the same state by hand at the limit.
    const QByteArray nonce = NativeEncryptionVault::nonce(prefix, limit);
    setVaultRow(vaultPath(), kAccount, {nonce, opensslSeal(key, nonce, v->aad(limit), plain), qint64(limit)});
    secure->values[kCounterName] = QString::number(limit);
    EXPECT_EQ(bumpState(), 8);
    EXPECT_EQ(secure->values.value(kCounterName), QStringLiteral("1"));
}

TEST_F(EncryptionVaultTest, ARotationThatDiesTwiceKeepsTheReplacedKey)
{
    NativeEncryptionVault::setRotationPoint(3);
    bumpState();
    bumpState();
    bumpState();
    // A rotation died after writing the new key record and before the counter: the row is
    // still the one sealed under the replaced key at checkpoint 3.
    const QJsonObject old = keyRecord();
    QJsonObject record{{"v", 1},
                       {"key", QString::fromLatin1(QByteArray(32, '\x11').toBase64())},
                       {"prefix", QString::fromLatin1(QByteArray(4, '\x22').toBase64())},
                       {"previous", QJsonObject{{"key", old.value("key")}, {"prefix", old.value("prefix")}, {"checkpoint", 3}}}};
    secure->values[kKeyName] = QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));

    // The next commit rotates again and its row write fails too.
    execSql(vaultPath(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON encryption_state "
                                        "BEGIN SELECT RAISE(ABORT, 'disk refused'); END"));
    EXPECT_NE(failureOf([&] { bumpState(); }), QStringLiteral("no failure"));
    execSql(vaultPath(), QStringLiteral("DROP TRIGGER refuse"));
    EXPECT_EQ(keyRecord().value("previous").toObject().value("key"), old.value("key"));
    EXPECT_EQ(readState().value(QStringLiteral("n")).toInt(), 3);
    EXPECT_EQ(bumpState(), 4);
}

TEST_F(EncryptionVaultTest, AMissingRowOfAUsedAccountIsNeverReadAsFresh)
{
    const auto dropRow = [&] { execSql(vaultPath(), QStringLiteral("DELETE FROM encryption_state")); };
    const auto withoutMark = [&] {
        QJsonObject record = keyRecord();
        record.remove(QStringLiteral("committed"));
        secure->values[kKeyName] = QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
    };
    struct Case {
        const char *name;
        std::function<void()> use; // leaves an account that has committed rows
    };
    const std::vector<Case> cases = {
        // A rotation restarts the counter at 1: without a mark the lost row looked like a
        // first commit that died.
        {"right after a rotation",
         [&] {
             NativeEncryptionVault::setRotationPoint(3);
             for (int i = 0; i < 4; ++i)
                 bumpState();
         }},
        {"after the rotation was read back",
         [&] {
             NativeEncryptionVault::setRotationPoint(3);
             for (int i = 0; i < 4; ++i)
                 bumpState();
             readState();
         }},
        // The first commit marks its key once its row is in the file, before any read.
        {"after one commit, never read back", [&] { bumpState(); }},
        {"after the first commit was read back",
         [&] {
             bumpState();
             readState();
         }},
        // A first commit died before its row; the repair that sealed the empty state marks the
        // key it sealed under.
        {"after the repair of a first commit that died",
         [&] {
             readState();
             execSql(vaultPath(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON encryption_state "
                                                 "BEGIN SELECT RAISE(ABORT, 'disk refused'); END"));
             EXPECT_NE(failureOf([&] { bumpState(); }), QStringLiteral("no failure"));
             execSql(vaultPath(), QStringLiteral("DROP TRIGGER refuse"));
             EXPECT_EQ(readState(), QJsonObject());
         }},
        {"with the counter entry gone too",
         [&] {
             bumpState();
             bumpState();
             secure->values.remove(kCounterName);
         }},
        // A key record written before the mark existed cannot tell a first commit that died
        // from a lost row: the row is reported missing rather than replaced by an empty state.
        {"under a key record of an earlier version",
         [&] {
             bumpState();
             withoutMark();
         }},
    };
    for (const auto &c : cases) {
        secure->values.clear();
        if (QFile::exists(vaultPath()))
            dropRow();
        NativeEncryptionVault::setRotationPoint(NativeEncryptionVault::kWriteLimit - 1);
        c.use();
        dropRow();
        const QMap<QString, QString> before = secure->values;
        EXPECT_TRUE(failureOf([&] { readState(); }).startsWith(code("CACHE_DATABASE_RECORD_MISSING")))
            << c.name << ": " << failureOf([&] { readState(); }).toStdString();
        EXPECT_TRUE(failureOf([&] { bumpState(); }).startsWith(code("CACHE_DATABASE_RECORD_MISSING"))) << c.name;
        // Nothing was sealed in its place and the key that may open a restored row is kept.
        EXPECT_FALSE(vaultRow(vaultPath(), kAccount)) << c.name;
        EXPECT_EQ(secure->values, before) << c.name;
    }
}

TEST_F(EncryptionVaultTest, OnlyAVaultThatNeverCommittedReadsAsEmpty)
{
    // The first commit died after the counter: nothing was ever sealed, so the account starts
    // afresh.
    readState();
    EXPECT_TRUE(keyRecord().value(QStringLiteral("committed")) == QJsonValue(false));
    execSql(vaultPath(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON encryption_state "
                                        "BEGIN SELECT RAISE(ABORT, 'disk refused'); END"));
    EXPECT_NE(failureOf([&] { bumpState(); }), QStringLiteral("no failure"));
    execSql(vaultPath(), QStringLiteral("DROP TRIGGER refuse"));
    EXPECT_EQ(readState(), QJsonObject()); // seals the empty state under a fresh key
    // That row is committed, so its key is marked: from then on a lost row is missing data.
    EXPECT_TRUE(keyRecord().value(QStringLiteral("committed")) == QJsonValue(true));
    EXPECT_EQ(bumpState(), 1);
    EXPECT_TRUE(keyRecord().value(QStringLiteral("committed")) == QJsonValue(true));

    // A key record of an earlier version (no mark) still opens its row, and is marked.
    QJsonObject old = keyRecord();
    old.remove(QStringLiteral("committed"));
    secure->values[kKeyName] = QString::fromUtf8(QJsonDocument(old).toJson(QJsonDocument::Compact));
    EXPECT_EQ(bumpState(), 2);
    EXPECT_TRUE(keyRecord().value(QStringLiteral("committed")) == QJsonValue(true));
    EXPECT_EQ(keyRecord().value(QStringLiteral("key")).toString(), old.value(QStringLiteral("key")).toString());
}

QCoro::Task<int> failAfterChange(VaultState &state)
{
    state.values.insert(QStringLiteral("n"), 99);
    state.changed = true;
    throw StateException(QStringLiteral("callback failed"));
    co_return 0;
}

// Seals a changed state under the next counter, then fails: the row write rolls back, while the
// secure store keeps what the commit wrote there.
QCoro::Task<> commitThenFail(std::shared_ptr<EncryptionVault> v)
{
    auto reading = v->read();
    QJsonObject state = co_await std::move(reading);
    state.insert(QStringLiteral("n"), 99);
    auto committing = v->commit(state);
    co_await std::move(committing);
    throw StateException(QStringLiteral("callback failed"));
}

TEST_F(EncryptionVaultTest, TheMarkOfAFirstCommitLeavesAKeyThatReplacedItAlone)
{
    // The first commit's mark comes after a transaction that was already waiting for the file:
    // that one replaces the key and rolls back, so its key record must keep the replaced key,
    // which sealed the row.
    NativeEncryptionVault::setRotationPoint(1);
    auto other = vault();
    Pending<int> first(VaultTransaction::run<int>(vault(), bump));
    Pending<void> replacing(other->exclusively([other]() { return commitThenFail(other); }));
    EXPECT_EQ(first.get(), 1);
    EXPECT_EQ(failureOf([&] { replacing.get(); }), QStringLiteral("StateError: callback failed"));
    EXPECT_TRUE(keyRecord().contains(QStringLiteral("previous")));
    EXPECT_TRUE(keyRecord().value(QStringLiteral("committed")) == QJsonValue(false));

    NativeEncryptionVault::setRotationPoint(NativeEncryptionVault::kWriteLimit - 1);
    EXPECT_EQ(readState().value(QStringLiteral("n")).toInt(), 1);
    EXPECT_EQ(bumpState(), 2);
    EXPECT_FALSE(keyRecord().contains(QStringLiteral("previous")));
}

TEST_F(EncryptionVaultTest, AVaultTakesTheStateOfTheRowItSealedOrOpenedAgain)
{
    auto v = heldVault();
    EXPECT_EQ(bumpState(v), 1);
    // The commit marked its key, so the row it sealed is taken as kept.
    EXPECT_EQ(readState(v).value(QStringLiteral("n")).toInt(), 1);
    EXPECT_EQ(v->rowsOpened(), 0);
    const int opened = v->rowsOpened();
    EXPECT_EQ(bumpState(v), 2);
    EXPECT_EQ(readState(v).value(QStringLiteral("n")).toInt(), 2);
    EXPECT_EQ(bumpState(v), 3);
    EXPECT_EQ(v->rowsOpened(), opened);
    // What is on disk is what the vault kept.
    EXPECT_EQ(readState().value(QStringLiteral("n")).toInt(), 3);
}

// A kept state is carried through a bounded number of commits, then decoded from its row
// again: a JSON object keeps the bytes of every string it replaced, so a state kept forever
// would make each write slower than the last.
TEST_F(EncryptionVaultTest, AKeptStateIsDecodedAnewAfterSoManyCommits)
{
    auto v = heldVault();
    EXPECT_EQ(bumpState(v), 1); // the first commit carries its state once
    EXPECT_EQ(readState(v).value(QStringLiteral("n")).toInt(), 1);
    const int opened = v->rowsOpened();
    int n = 1;
    for (int i = 1; i < NativeEncryptionVault::kMaxCarriedCommits; ++i)
        n = bumpState(v);
    EXPECT_EQ(v->rowsOpened(), opened);
    n = bumpState(v); // the commit past the bound keeps nothing
    EXPECT_EQ(v->rowsOpened(), opened);
    EXPECT_EQ(readState(v).value(QStringLiteral("n")).toInt(), n);
    EXPECT_EQ(v->rowsOpened(), opened + 1);
    EXPECT_EQ(n, NativeEncryptionVault::kMaxCarriedCommits + 1);
    // Decoded anew, it is kept again.
    EXPECT_EQ(bumpState(v), n + 1);
    EXPECT_EQ(readState(v).value(QStringLiteral("n")).toInt(), n + 1);
    EXPECT_EQ(v->rowsOpened(), opened + 1);
}

TEST_F(EncryptionVaultTest, AKeptStateGivesWayToAnyChangeOfTheRowOrItsEntries)
{
    const QString authError = CipherAuthenticationException().kindName();
    const auto refuseRows = [&] {
        execSql(vaultPath(), QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON encryption_state "
                                            "BEGIN SELECT RAISE(ABORT, 'disk refused'); END"));
    };
    const auto allowRows = [&] { execSql(vaultPath(), QStringLiteral("DROP TRIGGER refuse")); };
    auto json = [](const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson()); };
    struct Case {
        const char *name;
        std::function<void(const std::shared_ptr<NativeEncryptionVault> &)> change;
        int expected; // the "n" read next, or 0 when the read must fail with `failure`
        QString failure;
    };
    const std::vector<Case> cases = {
        {"another vault of the account commits", [&](const auto &) { bumpState(); }, 3, {}},
        {"another connection writes the same row again",
         [&](const auto &) { setVaultRow(vaultPath(), kAccount, *vaultRow(vaultPath(), kAccount)); }, 2, {}},
        {"another connection alters the ciphertext, keeping checkpoint and nonce",
         [&](const auto &) {
             auto row = *vaultRow(vaultPath(), kAccount);
             row.ciphertext[5] = char(row.ciphertext[5] ^ 0x01);
             setVaultRow(vaultPath(), kAccount, row);
         },
         0, authError},
        {"the key is replaced, keeping its prefix",
         [&](const auto &) {
             QJsonObject record = keyRecord();
             record.insert(QStringLiteral("key"), QString::fromLatin1(QByteArray(32, 'k').toBase64()));
             secure->values[kKeyName] = json(record);
         },
         0, authError},
        {"a commit died between its counter and its row",
         [&](const auto &) { secure->values[kCounterName] = QStringLiteral("3"); }, 2, {}},
        {"a commit of this vault failed at its row",
         [&](const auto &v) {
             refuseRows();
             EXPECT_NE(failureOf([&] { bumpState(v); }), QStringLiteral("no failure"));
             allowRows();
         },
         2, {}},
        {"a transaction of this vault failed after changing its copy",
         [&](const auto &v) {
             EXPECT_EQ(failureOf([&] { runSync(VaultTransaction::run<int>(v, failAfterChange)); }),
                       QStringLiteral("StateError: callback failed"));
         },
         2, {}},
    };
    for (const auto &c : cases) {
        secure->values.clear();
        if (QFile::exists(vaultPath()))
            execSql(vaultPath(), QStringLiteral("DELETE FROM encryption_state"));
        // State 2, sealed by this vault and kept by it.
        auto v = heldVault();
        bumpState(v);
        readState(v);
        bumpState(v);
        const int kept = v->rowsOpened();
        ASSERT_EQ(readState(v).value(QStringLiteral("n")).toInt(), 2) << c.name;
        ASSERT_EQ(v->rowsOpened(), kept) << c.name;

        c.change(v);
        const int before = v->rowsOpened();
        if (c.expected) {
            EXPECT_EQ(readState(v).value(QStringLiteral("n")).toInt(), c.expected) << c.name;
            EXPECT_EQ(v->rowsOpened(), before + 1) << c.name;
        } else {
            const QString failure = failureOf([&] { readState(v); });
            EXPECT_TRUE(failure.startsWith(c.failure)) << c.name << ": " << failure.toStdString();
        }
    }
}

TEST_F(EncryptionVaultTest, AFileOfSmallPagesIsRewrittenWithLargeOnes)
{
    EXPECT_EQ(bumpState(), 1);
    EXPECT_EQ(rowCount(vaultPath(), QStringLiteral("PRAGMA page_size")), 65536);
    // The file as an earlier version made it.
    execSql(vaultPath(), QStringLiteral("PRAGMA journal_mode=DELETE; PRAGMA page_size=4096; VACUUM; "
                                        "PRAGMA journal_mode=WAL"));
    ASSERT_EQ(rowCount(vaultPath(), QStringLiteral("PRAGMA page_size")), 4096);
    EXPECT_EQ(bumpState(), 2);
    EXPECT_EQ(rowCount(vaultPath(), QStringLiteral("PRAGMA page_size")), 65536);
    EXPECT_EQ(readState().value(QStringLiteral("n")).toInt(), 2);
}

// Holds every read until the gate opens, so that a test can act while a vault waits on it.
class GatedSecureStorage final : public SecureStorage {
public:
    explicit GatedSecureStorage(std::shared_ptr<SecureStorage> inner) : m_inner(std::move(inner)) {}
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        ++waiting;
        co_await waitFor(gate);
        auto pending = m_inner->read(key);
        co_return co_await std::move(pending);
    }
    QCoro::Task<> write(QString key, QString value) override { return m_inner->write(key, value); }
    QCoro::Task<> remove(QString key) override { return m_inner->remove(key); }

    Latch gate;
    int waiting = 0;

private:
    std::shared_ptr<SecureStorage> m_inner;
};

// A transaction body that holds no reference of its own to the vault it runs in.
QCoro::Task<> sealOne(EncryptionVault *vault)
{
    auto reading = vault->read();
    co_await std::move(reading);
    auto committing = vault->commit(QJsonObject{{"n", 1}});
    co_await std::move(committing);
}

TEST_F(EncryptionVaultTest, ATransactionKeepsItsVaultWhenTheCallerLetsGo)
{
    auto gated = std::make_shared<GatedSecureStorage>(secure);
    PluginRegistry::instance().provide<SecureStorage>(gated);
    std::shared_ptr<EncryptionVault> v = vault();
    EncryptionVault *raw = v.get();
    Pending<void> transaction(v->exclusively([raw]() { return sealOne(raw); }));
    ASSERT_TRUE(waitUntil([&] { return gated->waiting > 0; })); // inside the transaction, at the key
    std::weak_ptr<EncryptionVault> watch = v;
    v.reset(); // the caller's last reference, while the vault waits for its key
    EXPECT_FALSE(watch.expired());

    gated->gate.set();
    transaction.get();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(readState().value(QStringLiteral("n")).toInt(), 1);
}

// A vault's write that outlives the store it was made against (a test's fake, an app root that
// ended) lands in that store, never in the store put in force after it.
TEST_F(EncryptionVaultTest, AVaultKeepsWritingToTheStoreItWasMadeWith)
{
    auto gated = std::make_shared<GatedSecureStorage>(secure);
    PluginRegistry::instance().provide<SecureStorage>(gated);
    std::shared_ptr<EncryptionVault> v = vault();
    EncryptionVault *raw = v.get();
    Pending<void> transaction(v->exclusively([raw]() { return sealOne(raw); }));
    ASSERT_TRUE(waitUntil([&] { return gated->waiting > 0; }));

    auto next = std::make_shared<FakeSecureStorage>();
    PluginRegistry::instance().provide<SecureStorage>(next);
    gated->gate.set();
    transaction.get();

    EXPECT_TRUE(secure->values.contains(kKeyName));
    EXPECT_TRUE(secure->values.contains(kCounterName));
    EXPECT_TRUE(next->log.isEmpty()) << next->log.join(u", ").toStdString();
}

TEST_F(EncryptionVaultTest, TransactionsOfOneFileRunOneAfterAnother)
{
    Pending<int> first(VaultTransaction::run<int>(vault(), bump));
    Pending<int> second(VaultTransaction::run<int>(vault(), bump));
    EXPECT_EQ(first.get(), 1);
    EXPECT_EQ(second.get(), 2);
}

QCoro::Task<> peekKey(std::shared_ptr<NativeEncryptionVault> v, QByteArray *seen, bool fail)
{
    co_await v->read();
    *seen = v->keyBytes(); // shares the buffer that the vault wipes
    if (fail)
        throw StateException(QStringLiteral("callback failed"));
    const QJsonObject state{{"x", 1}};
    co_await v->commit(state);
}

QCoro::Task<QByteArray> keyDuringTransaction(std::shared_ptr<NativeEncryptionVault> v, bool fail)
{
    QByteArray seen;
    auto pending = v->exclusively([v, &seen, fail]() { return peekKey(v, &seen, fail); });
    co_await std::move(pending);
    co_return seen;
}

TEST_F(EncryptionVaultTest, KeyIsWipedAndCallingOrderEnforced)
{
    auto v = std::dynamic_pointer_cast<NativeEncryptionVault>(vault());
    EXPECT_EQ(runSync(keyDuringTransaction(v, false)), QByteArray(32, '\0'));
    EXPECT_EQ(failureOf([&] { runSync(keyDuringTransaction(v, true)); }), QStringLiteral("StateError: callback failed"));
    EXPECT_EQ(failureOf([&] { runSync(v->read()); }),
              QStringLiteral("StateError: An exclusive vault transaction is required"));
    EXPECT_EQ(failureOf([&] { runSync(v->commit(QJsonObject())); }),
              QStringLiteral("StateError: An exclusive vault transaction is required"));
}

} // namespace
} // namespace nestova::test
