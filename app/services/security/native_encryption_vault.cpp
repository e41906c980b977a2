#include "app/services/security/native_encryption_vault.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtEndian>

#include "app/storage/sqlite_database.h"
#include "app/storage/sqlite_statement.h"
#include "app/storage/storage_location.h"
#include "app/services/security/aes_gcm.h"
#include "engine/plugin_registry.h"
#include "engine/secure_storage.h"

namespace nestova {

namespace {

constexpr int kSchemaVersion = 1;
constexpr int kPrefixSize = 4;
quint64 g_rotationPoint = NativeEncryptionVault::kWriteLimit - 1;

// One connection per vault file, shared by the vaults of all accounts, so that their
// transactions run one after another.
QHash<QString, std::weak_ptr<SqliteDatabase>> &openFiles()
{
    static QHash<QString, std::weak_ptr<SqliteDatabase>> files;
    return files;
}

// Keeps the opened database apart from the shared open: an awaited result moves out of the
// task's storage (QCoro's co_return takes its operand by forwarding reference).
using DatabaseSlot = std::shared_ptr<std::shared_ptr<SqliteDatabase>>;

QCoro::Task<bool> openVaultDatabase(DatabaseSlot slot)
{
    const QString folder = StorageLocation::appSupportFolder();
    if (folder.isEmpty())
        throw DatabaseException(DatabaseException::Reason::OpenFailed, QStringLiteral("no application-support folder"));
    const QString protectedFolder = folder + QStringLiteral("/protected");
    if (!QDir().mkpath(protectedFolder))
        throw DatabaseException(DatabaseException::Reason::OpenFailed,
                                QStringLiteral("could not make %1").arg(protectedFolder));
    const QString path = protectedFolder + QStringLiteral("/chat-cache-v1.db");
    auto db = openFiles().value(path).lock();
    if (!db) {
        db = std::make_shared<SqliteDatabase>(path);
        openFiles().insert(path, db);
    }
    auto pending = db->open(
        kSchemaVersion,
        [](SqliteConnection &c) {
            c.exec(QStringLiteral("PRAGMA busy_timeout=10000"));
            c.exec(QStringLiteral("PRAGMA synchronous=FULL"));
        },
        [](SqliteConnection &c) {
            c.exec(QStringLiteral("CREATE TABLE encryption_state(account TEXT PRIMARY KEY,nonce BLOB NOT NULL,"
                                  "ciphertext BLOB NOT NULL,checkpoint INTEGER NOT NULL)"));
        });
    co_await std::move(pending);
    *slot = db;
    co_return true;
}

std::optional<qint64> parseCounter(const std::optional<QString> &entry)
{
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]{1,19}$"));
    if (!entry)
        return qint64(0);
    if (!digits.match(*entry).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = entry->toLongLong(&ok);
    if (!ok || value < 0 || quint64(value) > NativeEncryptionVault::kWriteLimit)
        return std::nullopt;
    return value;
}

QString base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> fromBase64(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

SecureStorage &secureStore()
{
    return platform<SecureStorage>();
}

} // namespace

std::shared_ptr<EncryptionVault> createEncryptionVault(const QString &accountId)
{
    static const QRegularExpression uuid(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    if (!uuid.match(accountId).hasMatch())
        throw ArgumentException(QStringLiteral("A valid account ID is required"));
    return std::make_shared<NativeEncryptionVault>(accountId.toLower());
}

NativeEncryptionVault::NativeEncryptionVault(QString accountId) : m_accountId(std::move(accountId)) {}

NativeEncryptionVault::~NativeEncryptionVault()
{
    endTransaction();
}

quint64 NativeEncryptionVault::rotationPoint()
{
    return g_rotationPoint;
}

void NativeEncryptionVault::setRotationPoint(quint64 counter)
{
    g_rotationPoint = counter;
}

QString NativeEncryptionVault::keyName() const
{
    return QStringLiteral("nestova.chat.cache.v1.") + m_accountId;
}

QByteArray NativeEncryptionVault::nonce(const QByteArray &prefix, quint64 counter)
{
    QByteArray out = prefix;
    QByteArray tail(8, Qt::Uninitialized);
    qToBigEndian(counter, tail.data());
    return out + tail;
}

QByteArray NativeEncryptionVault::aad(quint64 counter) const
{
    return (keyName() + QLatin1Char('|') + QString::number(counter)).toUtf8();
}

void NativeEncryptionVault::recovery(const char *code)
{
    throw StateException(QLatin1String(code) +
                         QStringLiteral(": protected local chat storage could not be opened. Existing queued data "
                                        "has been preserved."));
}

QCoro::Task<std::shared_ptr<SqliteDatabase>> NativeEncryptionVault::database()
{
    if (!m_pendingOpen.isValid()) {
        m_openedDatabase = std::make_shared<std::shared_ptr<SqliteDatabase>>();
        m_pendingOpen = SharedTask<bool>::start(openVaultDatabase(m_openedDatabase));
    }
    auto pending = m_pendingOpen;
    auto slot = m_openedDatabase;
    std::exception_ptr failure;
    try {
        co_await pending.result();
        std::shared_ptr<SqliteDatabase> db = *slot;
        co_return db;
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed open is forgotten, so that the next transaction opens again.
    if (m_pendingOpen == pending)
        m_pendingOpen = {};
    std::rethrow_exception(failure);
}

QCoro::Task<> NativeEncryptionVault::exclusively(std::function<QCoro::Task<>()> body)
{
    auto db = co_await database();
    auto pending = db->exclusive([this, db, body]() { return runTransaction(this, db, body); });
    co_await std::move(pending);
}

QCoro::Task<> NativeEncryptionVault::runTransaction(NativeEncryptionVault *vault, std::shared_ptr<SqliteDatabase> db,
                                                    std::function<QCoro::Task<>()> body)
{
    vault->endTransaction();
    vault->m_currentTransaction = db;
    std::exception_ptr failure;
    try {
        co_await body();
    } catch (...) {
        failure = std::current_exception();
    }
    vault->endTransaction();
    if (failure)
        std::rethrow_exception(failure);
}

void NativeEncryptionVault::endTransaction()
{
    m_currentTransaction.reset();
    AesGcm::wipe(m_keyBytes);
    AesGcm::wipe(m_rowKey);
    m_noncePrefix.clear();
    m_rowPrefix.clear();
    m_writeCounter.reset();
    m_rowCheckpoint = 0;
    m_readDone = false;
    m_committed = false;
    m_repair = false;
    m_rowBehind = false;
}

QCoro::Task<QString> NativeEncryptionVault::read()
{
    if (m_readDone)
        throw StateException(QStringLiteral("Read the vault once per transaction"));
    if (!m_currentTransaction)
        throw StateException(QStringLiteral("An exclusive vault transaction is required"));
    auto db = m_currentTransaction;
    const QString account = m_accountId;
    auto pending = db->run([account](SqliteConnection &c) -> std::optional<StoredRow> {
        SqliteStatement s(c.handle(), QStringLiteral("SELECT * FROM encryption_state WHERE account=?"));
        s.bind(account);
        if (!s.next())
            return std::nullopt;
        return StoredRow{s.bytes(s.columnIndex("nonce")), s.bytes(s.columnIndex("ciphertext")),
                         s.integer(s.columnIndex("checkpoint"))};
    });
    const std::optional<StoredRow> row = co_await std::move(pending);
    auto &secure = secureStore();
    const QString name = keyName();
    const std::optional<QString> keyRecord = co_await secure.read(name);
    const std::optional<QString> counterEntry = co_await secure.read(name + QStringLiteral(".checkpoint"));

    const std::optional<qint64> counter = parseCounter(counterEntry);
    if (!counter)
        recovery("CACHE_INVALID_CHECKPOINT");

    QByteArray previousKey;
    QByteArray previousPrefix;
    qint64 previousCheckpoint = -1;
    if (!keyRecord) {
        if (row || counterEntry)
            recovery("CACHE_SECURE_KEY_MISSING");
        m_keyBytes = AesGcm::randomBytes(AesGcm::kKeySize);
        m_noncePrefix = AesGcm::randomBytes(kPrefixSize);
        const QJsonObject record{{QStringLiteral("v"), 1},
                                 {QStringLiteral("key"), base64(m_keyBytes)},
                                 {QStringLiteral("prefix"), base64(m_noncePrefix)}};
        co_await secure.write(name, QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    } else {
        const QJsonObject record = QJsonDocument::fromJson(keyRecord->toUtf8()).object();
        if (record.value(QStringLiteral("v")) != QJsonValue(1))
            recovery("CACHE_KEY_FORMAT_UNSUPPORTED");
        const auto key = fromBase64(record.value(QStringLiteral("key")));
        const auto prefix = fromBase64(record.value(QStringLiteral("prefix")));
        if (!key || !prefix || key->size() != AesGcm::kKeySize || prefix->size() != kPrefixSize)
            recovery("CACHE_INVALID_SECURE_KEY");
        m_keyBytes = *key;
        m_noncePrefix = *prefix;
        const QJsonObject previous = record.value(QStringLiteral("previous")).toObject();
        const auto oldKey = fromBase64(previous.value(QStringLiteral("key")));
        const auto oldPrefix = fromBase64(previous.value(QStringLiteral("prefix")));
        if (oldKey && oldPrefix && oldKey->size() == AesGcm::kKeySize && oldPrefix->size() == kPrefixSize) {
            previousKey = *oldKey;
            previousPrefix = *oldPrefix;
            previousCheckpoint = previous.value(QStringLiteral("checkpoint")).toInteger(-1);
        }
    }
    m_writeCounter = quint64(*counter);

    if (!row) {
        // Counter 1 without a row: the first commit died after writing the counter.
        if (*counter > 1)
            recovery("CACHE_DATABASE_RECORD_MISSING");
        m_rowBehind = *counter == 1;
        m_repair = m_rowBehind;
        m_readDone = true;
        co_return QStringLiteral("{}");
    }
    if (!counterEntry)
        recovery("CACHE_CHECKPOINT_MISMATCH");

    // Which key sealed the row: the current one under the counter, or one behind it when a
    // commit wrote the counter but not the row; or the key that a rotation replaced, when the
    // rotation did not reach the row.
    const bool rotationInterrupted = !previousKey.isEmpty() && row->checkpoint == previousCheckpoint &&
                                     row->nonce == nonce(previousPrefix, quint64(previousCheckpoint));
    if (rotationInterrupted) {
        m_rowKey = previousKey;
        m_rowPrefix = previousPrefix;
        m_repair = true;
    } else {
        if (row->checkpoint != *counter && !(row->checkpoint >= 1 && row->checkpoint == *counter - 1))
            recovery("CACHE_CHECKPOINT_MISMATCH");
        if (base64(row->nonce) != base64(nonce(m_noncePrefix, quint64(row->checkpoint))))
            recovery("CACHE_NONCE_MISMATCH");
        m_rowKey = m_keyBytes;
        m_rowPrefix = m_noncePrefix;
        m_rowBehind = row->checkpoint != *counter;
        m_repair = m_rowBehind;
    }
    if (row->ciphertext.size() < AesGcm::kTagSize)
        recovery("CACHE_RECORD_TRUNCATED");
    m_rowCheckpoint = row->checkpoint;

    const QByteArray plaintext = AesGcm::open(m_rowKey, row->nonce, aad(quint64(row->checkpoint)), row->ciphertext);
    const bool rotationDone = !previousKey.isEmpty() && !rotationInterrupted;
    // When the replaced key opened the row, m_rowKey shares its bytes and a commit that rotates
    // again must still record it; endTransaction wipes it then.
    if (!rotationInterrupted)
        AesGcm::wipe(previousKey);
    if (rotationDone) {
        // The rotation reached the row: the replaced key is no longer needed.
        const QJsonObject record{{QStringLiteral("v"), 1},
                                 {QStringLiteral("key"), base64(m_keyBytes)},
                                 {QStringLiteral("prefix"), base64(m_noncePrefix)}};
        co_await secure.write(name, QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    }
    m_readDone = true;
    co_return QString::fromUtf8(plaintext);
}

QCoro::Task<> NativeEncryptionVault::commit(QString state)
{
    if (!m_currentTransaction)
        throw StateException(QStringLiteral("An exclusive vault transaction is required"));
    if (!m_readDone || m_committed || !m_writeCounter || m_keyBytes.isEmpty())
        throw StateException(QStringLiteral("Read once and save once in each vault transaction"));
    auto db = m_currentTransaction;
    auto &secure = secureStore();
    const QString name = keyName();

    quint64 next = *m_writeCounter + 1;
    // A row behind the counter means that a commit died between the counter and the row: the
    // nonce of the counter may have sealed bytes that reached the disk, and a counter moved on
    // once more by a commit that dies the same way would leave the row two behind, which reads
    // as an older copy of the file. A fresh key keeps the row readable, as the replaced key's
    // row, however many commits die before one reaches the row.
    if (*m_writeCounter >= rotationPoint() || m_rowBehind) {
        // A fresh key and prefix restart the counter; the record keeps the key of the stored
        // row until a later read finds the row sealed under the new key.
        QByteArray freshKey = AesGcm::randomBytes(AesGcm::kKeySize);
        QByteArray freshPrefix = AesGcm::randomBytes(kPrefixSize);
        QJsonObject record{{QStringLiteral("v"), 1},
                           {QStringLiteral("key"), base64(freshKey)},
                           {QStringLiteral("prefix"), base64(freshPrefix)}};
        if (!m_rowKey.isEmpty()) {
            record.insert(QStringLiteral("previous"), QJsonObject{{QStringLiteral("key"), base64(m_rowKey)},
                                                                  {QStringLiteral("prefix"), base64(m_rowPrefix)},
                                                                  {QStringLiteral("checkpoint"), m_rowCheckpoint}});
        }
        co_await secure.write(name, QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        AesGcm::wipe(m_keyBytes);
        m_keyBytes = freshKey;
        m_noncePrefix = freshPrefix;
        next = 1;
    }
    // The counter goes first: a row is never committed under a counter the store has not seen.
    co_await secure.write(name + QStringLiteral(".checkpoint"), QString::number(next));
    m_committed = true;
    m_writeCounter = next;

    const QByteArray rowNonce = nonce(m_noncePrefix, next);
    const QByteArray sealed = AesGcm::seal(m_keyBytes, rowNonce, aad(next), state.toUtf8());
    const QString account = m_accountId;
    auto pending = db->run([account, rowNonce, sealed, next](SqliteConnection &c) {
        SqliteStatement(c.handle(), QStringLiteral("INSERT OR REPLACE INTO encryption_state (account, nonce, "
                                                   "ciphertext, checkpoint) VALUES (?, ?, ?, ?)"))
            .bind(account)
            .bind(rowNonce)
            .bind(sealed)
            .bind(qint64(next))
            .exec();
    });
    co_await std::move(pending);
}

} // namespace nestova
