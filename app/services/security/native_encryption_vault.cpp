#include "app/services/security/native_encryption_vault.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtEndian>
#include <openssl/evp.h>

#include "app/storage/sqlite_database.h"
#include "app/storage/sqlite_statement.h"
#include "app/storage/storage_location.h"
#include "app/utils/secure_store.h"
#include "app/services/security/aes_gcm.h"
#include "engine/log_categories.h"
#include "engine/plugin_registry.h"
#include "engine/secure_storage.h"

namespace nestova {

namespace {

constexpr int kVaultSchemaVersion = 1;
constexpr int kPrefixSize = 4;
quint64 g_rotationPoint = NativeEncryptionVault::kWriteLimit - 1;

// One connection per vault file, shared by the vaults of all accounts, so that their
// transactions run one after another.
QHash<QString, std::weak_ptr<SqliteDatabase>> &openFiles()
{
    static QHash<QString, std::weak_ptr<SqliteDatabase>> files;
    return files;
}

// Each row is one sealed state of up to several MiB: large pages make it a chain of tens of
// pages instead of over a thousand, and so far fewer page writes and log frames per commit.
constexpr int kVaultPageSize = 65536;
constexpr int kCheckpointPages = 512;
constexpr int kCacheKiB = 16384;

qint64 pragmaValue(SqliteConnection &c, const QString &pragma)
{
    SqliteStatement statement(c.handle(), QStringLiteral("PRAGMA ") + pragma);
    return statement.next() ? statement.integer(0) : 0;
}

// Sets the page size of a new file (the pragma only counts before the first table). A file made
// with smaller pages is rewritten once with the large ones, which needs the rollback journal for
// the time of the rewrite; when that cannot be done now (another connection holds the file),
// the file keeps its pages and works as before.
void usePageSize(SqliteConnection &c)
{
    c.exec(QStringLiteral("PRAGMA page_size=%1").arg(kVaultPageSize));
    if (c.userVersion() == 0 || pragmaValue(c, QStringLiteral("page_size")) >= kVaultPageSize)
        return;
    try {
        QString mode;
        {
            SqliteStatement leaving(c.handle(), QStringLiteral("PRAGMA journal_mode=DELETE"));
            if (leaving.next())
                mode = leaving.text(0);
        }
        if (mode != QLatin1String("delete"))
            return;
        c.exec(QStringLiteral("VACUUM"));
    } catch (const DatabaseException &e) {
        qCWarning(lcVault) << "the vault file keeps its page size:" << e.message();
    }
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
        kVaultSchemaVersion,
        [](SqliteConnection &c) {
            c.exec(QStringLiteral("PRAGMA busy_timeout=10000"));
            c.exec(QStringLiteral("PRAGMA synchronous=FULL"));
            usePageSize(c);
            // With synchronous FULL a commit is on disk (in the log) before it returns, as with
            // the rollback journal, at one sync per commit instead of several.
            c.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            // The log takes a few whole states before it is copied back into the file, and is
            // cut back to that size afterwards.
            c.exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(kCheckpointPages));
            c.exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(qint64(kCheckpointPages) * kVaultPageSize));
            // Room for a state's old and new pages: replacing a row then frees the old chain
            // and fills the new one without reading pages back from the file.
            c.exec(QStringLiteral("PRAGMA cache_size=-%1").arg(kCacheKiB));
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

// The platform's store with every wait bounded, as in force when the vault is made: a vault's late
// write (a checkpoint that outlived its caller) lands in the store the vault was made against,
// never in one put in force after it. With no store in force yet, each call looks one up.
std::shared_ptr<SecureStorage> secureStoreAtCreation()
{
    if (PluginRegistry::instance().find<SecureStorage>())
        return boundSecureStoreInForce();
    return std::make_shared<BoundedSecureStorage>();
}

// The key record. "committed" says that a row was committed under this key; records of earlier
// versions lack it, and versions that do not know it ignore it.
QJsonObject keyRecordOf(const QByteArray &key, const QByteArray &prefix, bool committed)
{
    return QJsonObject{{QStringLiteral("v"), 1},
                       {QStringLiteral("key"), base64(key)},
                       {QStringLiteral("prefix"), base64(prefix)},
                       {QStringLiteral("committed"), committed}};
}

QString compact(const QJsonObject &record)
{
    return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

// A one-way check value of a key and its prefix: tells whether a transaction holds the key that
// sealed a kept state, without keeping the key itself beyond its transaction.
QByteArray keyCheck(const QByteArray &key, const QByteArray &prefix)
{
    static const QByteArray label("nestova.chat.cache.key-check.v1");
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int size = 0;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), label.constData(), size_t(label.size())) != 1 ||
        EVP_DigestUpdate(ctx.get(), key.constData(), size_t(key.size())) != 1 ||
        EVP_DigestUpdate(ctx.get(), prefix.constData(), size_t(prefix.size())) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(digest.data()), &size) != 1 || size != 32)
        throw StateException(QStringLiteral("The key check could not be computed"));
    return digest;
}

// The state as the sealed bytes hold it: a JSON object, parsed from the UTF-8 bytes themselves.
QJsonObject decodeState(const QByteArray &plaintext)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(plaintext, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw FormatException(QStringLiteral("The vault state is not a JSON object"));
    return doc.object();
}

// Marks the key record committed, once the first row sealed under its key is committed, when the
// record still names that key (`check`, see keyCheck); a record that names another key, or none,
// is left alone. Any replaced key goes: the row is no longer sealed under it. Fields the record
// may carry besides stay as they are.
QCoro::Task<> markKeyRecord(std::shared_ptr<SecureStorage> secure, QString name, QByteArray check)
{
    auto reading = secure->read(name);
    const std::optional<QString> text = co_await std::move(reading);
    if (!text)
        co_return;
    QJsonObject record = QJsonDocument::fromJson(text->toUtf8()).object();
    if (record.value(QStringLiteral("v")) != QJsonValue(1))
        co_return;
    auto key = fromBase64(record.value(QStringLiteral("key")));
    const auto prefix = fromBase64(record.value(QStringLiteral("prefix")));
    bool same = false;
    if (key && prefix && key->size() == AesGcm::kKeySize && prefix->size() == kPrefixSize)
        same = keyCheck(*key, *prefix) == check;
    if (key)
        AesGcm::wipe(*key);
    if (!same || (record.value(QStringLiteral("committed")) == QJsonValue(true) &&
                  !record.contains(QStringLiteral("previous"))))
        co_return;
    record.insert(QStringLiteral("committed"), true);
    record.remove(QStringLiteral("previous"));
    auto writing = secure->write(name, compact(record));
    co_await std::move(writing);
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

NativeEncryptionVault::NativeEncryptionVault(QString accountId)
    : m_accountId(std::move(accountId)), m_secure(secureStoreAtCreation())
{
}

NativeEncryptionVault::~NativeEncryptionVault()
{
    if (m_current)
        m_current->wipe();
}

bool NativeEncryptionVault::commitRequired() const
{
    return m_current && m_current->repair;
}

QCoro::Task<> NativeEncryptionVault::runAside(std::function<void()> work)
{
    const std::shared_ptr<Transaction> tx = m_current;
    if (!tx || !tx->db)
        throw StateException(QStringLiteral("An exclusive vault transaction is required"));
    auto pending = tx->db->run([work = std::move(work)](SqliteConnection &) { work(); });
    co_await std::move(pending);
}

QByteArray NativeEncryptionVault::keyBytes() const
{
    return m_current ? m_current->keyBytes : QByteArray();
}

void NativeEncryptionVault::Transaction::wipe()
{
    AesGcm::wipe(keyBytes);
    AesGcm::wipe(rowKey);
    noncePrefix.clear();
    rowPrefix.clear();
    writeCounter.reset();
    rowCheckpoint = 0;
    readDone = false;
    committed = false;
    repair = false;
    rowBehind = false;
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
    auto self = shared_from_this();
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
    if (self->m_pendingOpen == pending)
        self->m_pendingOpen = {};
    std::rethrow_exception(failure);
}

QCoro::Task<> NativeEncryptionVault::exclusively(std::function<QCoro::Task<>()> body)
{
    auto self = shared_from_this();
    auto opening = self->database();
    std::exception_ptr failure;
    auto transaction = std::make_shared<Transaction>();
    try {
        auto db = co_await std::move(opening);
        transaction->db = db;
        auto pending = db->exclusive([self, transaction, body]() { return runTransaction(self, transaction, body); });
        co_await std::move(pending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The row may no longer be the one the kept state came from (a commit that failed
        // after its counter or at the SQLite commit, a rollback): read it whole next time.
        self->m_known.reset();
        std::rethrow_exception(failure);
    }
    // Kept only now that the SQLite transaction has committed; a transaction that keeps nothing
    // (or did not give its state back) leaves nothing older behind either.
    if (transaction->known && !transaction->stateLent)
        self->m_known = std::move(transaction->known);
    else
        self->m_known.reset();
    if (transaction->keyToMark.isEmpty())
        co_return;
    // The first row under this key is in the file: from now on a missing row is lost data, not
    // a first commit that died. The mark runs as a transaction of the file of its own, so that no
    // other transaction (of this process or another) replaces the key record meanwhile. When it
    // fails, the row is committed all the same and the next read marks its key.
    try {
        auto marking = transaction->db->exclusive(
            [secure = self->m_secure, name = self->keyName(), check = transaction->keyToMark]() {
                return markKeyRecord(secure, name, check);
            });
        co_await std::move(marking);
    } catch (const std::exception &e) {
        qCWarning(lcVault) << "the key record could not be marked as committed:" << e.what();
    }
}

QCoro::Task<> NativeEncryptionVault::runTransaction(std::shared_ptr<NativeEncryptionVault> vault,
                                                    std::shared_ptr<Transaction> transaction,
                                                    std::function<QCoro::Task<>()> body)
{
    vault->m_current = transaction;
    std::exception_ptr failure;
    try {
        auto running = body();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    transaction->wipe();
    if (vault->m_current == transaction)
        vault->m_current.reset();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<QJsonObject> NativeEncryptionVault::read()
{
    auto self = shared_from_this();
    const std::shared_ptr<Transaction> tx = m_current;
    if (tx && tx->readDone)
        throw StateException(QStringLiteral("Read the vault once per transaction"));
    if (!tx)
        throw StateException(QStringLiteral("An exclusive vault transaction is required"));
    auto db = tx->db;
    const QString account = m_accountId;
    // The columns that name the row first: the ciphertext is read only when no kept state
    // matches them.
    struct Header {
        std::optional<StoredRow> row;
        qint64 dataVersion = 0;
    };
    auto pending = db->run([account](SqliteConnection &c) -> Header {
        Header header;
        SqliteStatement version(c.handle(), QStringLiteral("PRAGMA data_version"));
        if (version.next())
            header.dataVersion = version.integer(0);
        SqliteStatement s(c.handle(), QStringLiteral("SELECT nonce, checkpoint, length(ciphertext) FROM "
                                                     "encryption_state WHERE account=?"));
        s.bind(account);
        if (s.next())
            header.row = StoredRow{s.bytes(0), s.integer(1), s.integer(2)};
        return header;
    });
    const Header header = co_await std::move(pending);
    const std::optional<StoredRow> &row = header.row;
    tx->dataVersion = header.dataVersion;
    const std::shared_ptr<SecureStorage> secure = m_secure;
    const QString name = self->keyName();
    auto pendingKey = secure->read(name);
    const std::optional<QString> keyRecord = co_await std::move(pendingKey);
    auto pendingCounter = secure->read(name + QStringLiteral(".checkpoint"));
    const std::optional<QString> counterEntry = co_await std::move(pendingCounter);

    const std::optional<qint64> counter = parseCounter(counterEntry);
    if (!counter)
        recovery("CACHE_INVALID_CHECKPOINT");

    QByteArray previousKey;
    QByteArray previousPrefix;
    qint64 previousCheckpoint = -1;
    // Whether a row was committed under the key; unknown in records of earlier versions.
    std::optional<bool> keyUsed;
    if (!keyRecord) {
        if (row || counterEntry)
            recovery("CACHE_SECURE_KEY_MISSING");
        tx->keyBytes = AesGcm::randomBytes(AesGcm::kKeySize);
        tx->noncePrefix = AesGcm::randomBytes(kPrefixSize);
        keyUsed = false;
        tx->keyMarked = false;
        auto writing = secure->write(name, compact(keyRecordOf(tx->keyBytes, tx->noncePrefix, false)));
        co_await std::move(writing);
    } else {
        const QJsonObject record = QJsonDocument::fromJson(keyRecord->toUtf8()).object();
        if (record.value(QStringLiteral("v")) != QJsonValue(1))
            recovery("CACHE_KEY_FORMAT_UNSUPPORTED");
        const auto key = fromBase64(record.value(QStringLiteral("key")));
        const auto prefix = fromBase64(record.value(QStringLiteral("prefix")));
        if (!key || !prefix || key->size() != AesGcm::kKeySize || prefix->size() != kPrefixSize)
            recovery("CACHE_INVALID_SECURE_KEY");
        tx->keyBytes = *key;
        tx->noncePrefix = *prefix;
        const QJsonValue mark = record.value(QStringLiteral("committed"));
        if (mark.isBool())
            keyUsed = mark.toBool();
        const QJsonObject previous = record.value(QStringLiteral("previous")).toObject();
        const auto oldKey = fromBase64(previous.value(QStringLiteral("key")));
        const auto oldPrefix = fromBase64(previous.value(QStringLiteral("prefix")));
        if (oldKey && oldPrefix && oldKey->size() == AesGcm::kKeySize && oldPrefix->size() == kPrefixSize) {
            previousKey = *oldKey;
            previousPrefix = *oldPrefix;
            previousCheckpoint = previous.value(QStringLiteral("checkpoint")).toInteger(-1);
        }
        tx->keyMarked = keyUsed == true && previousKey.isEmpty();
    }
    tx->writeCounter = quint64(*counter);

    if (!row) {
        // A missing row is a fresh vault only under a key that never committed one and that no
        // rotation made (a rotation replaces the key of a row that existed): with the counter
        // at 1, the first commit died after writing the counter. A key record of an earlier
        // version cannot tell that apart from a lost row, so the row counts as missing: nothing
        // is sealed over a row that a restored file may bring back.
        const bool neverCommitted = keyUsed == false && previousKey.isEmpty();
        const bool knownUsed = keyUsed == true || !previousKey.isEmpty();
        if (*counter > 1 || (*counter == 1 && !neverCommitted) || (*counter == 0 && knownUsed)) {
            AesGcm::wipe(previousKey);
            recovery("CACHE_DATABASE_RECORD_MISSING");
        }
        tx->rowBehind = *counter == 1;
        tx->repair = tx->rowBehind;
        tx->readDone = true;
        co_return QJsonObject();
    }
    if (!counterEntry)
        recovery("CACHE_CHECKPOINT_MISMATCH");

    // Which key sealed the row: the current one under the counter, or one behind it when a
    // commit wrote the counter but not the row; or the key that a rotation replaced, when the
    // rotation did not reach the row.
    const bool rotationInterrupted = !previousKey.isEmpty() && row->checkpoint == previousCheckpoint &&
                                     row->nonce == nonce(previousPrefix, quint64(previousCheckpoint));
    if (rotationInterrupted) {
        tx->rowKey = previousKey;
        tx->rowPrefix = previousPrefix;
        tx->repair = true;
    } else {
        if (row->checkpoint != *counter && !(row->checkpoint >= 1 && row->checkpoint == *counter - 1))
            recovery("CACHE_CHECKPOINT_MISMATCH");
        if (base64(row->nonce) != base64(nonce(tx->noncePrefix, quint64(row->checkpoint))))
            recovery("CACHE_NONCE_MISMATCH");
        tx->rowKey = tx->keyBytes;
        tx->rowPrefix = tx->noncePrefix;
        tx->rowBehind = row->checkpoint != *counter;
        tx->repair = tx->rowBehind;
    }
    if (row->length < AesGcm::kTagSize)
        recovery("CACHE_RECORD_TRUNCATED");
    tx->rowCheckpoint = row->checkpoint;

    // The row this vault sealed or opened last, unchanged since: its state is kept. Only in the
    // plain state of the entries; a repair, a rotation or an unmarked key reads the row whole.
    const bool plain = !rotationInterrupted && previousKey.isEmpty() && keyUsed == true && !tx->rowBehind;
    const QByteArray check = keyCheck(tx->rowKey, tx->rowPrefix);
    const std::optional<KnownRow> &known = self->m_known;
    if (plain && known && known->checkpoint == row->checkpoint && known->nonce == row->nonce &&
        known->length == row->length && known->dataVersion == header.dataVersion && known->keyCheck == check) {
        // Lent, not copied: the caller holds the one copy while it changes it.
        tx->known = std::move(self->m_known);
        self->m_known.reset();
        QJsonObject state = std::move(tx->known->state);
        tx->known->state = QJsonObject();
        tx->stateLent = true;
        tx->readDone = true;
        co_return state;
    }

    // Opened, checked and parsed on the database's worker, straight from SQLite's buffer.
    auto opening = db->run([account, key = tx->rowKey, rowNonce = row->nonce,
                            aad = self->aad(quint64(row->checkpoint))](SqliteConnection &c) -> QJsonObject {
        SqliteStatement s(c.handle(), QStringLiteral("SELECT ciphertext FROM encryption_state WHERE account=?"));
        s.bind(account);
        if (!s.next())
            throw StateException(QStringLiteral("The vault row went away inside its transaction"));
        const QByteArray plaintext = AesGcm::open(key, rowNonce, aad, s.bytesView(0));
        return decodeState(plaintext);
    });
    QJsonObject state = co_await std::move(opening);
    ++self->m_rowsOpened;
    const bool rotationDone = !previousKey.isEmpty() && !rotationInterrupted;
    // When the replaced key opened the row, rowKey shares its bytes and a commit that rotates
    // again must still record it; the end of the transaction wipes it then.
    if (!rotationInterrupted)
        AesGcm::wipe(previousKey);
    // The current key opened its row: mark it, and drop the key a finished rotation replaced.
    if (!rotationInterrupted && (rotationDone || keyUsed != true)) {
        auto marking = secure->write(name, compact(keyRecordOf(tx->keyBytes, tx->noncePrefix, true)));
        co_await std::move(marking);
        tx->keyMarked = true;
    }
    if (!tx->repair) {
        tx->known = KnownRow{row->checkpoint, row->nonce, row->length, header.dataVersion, check, QJsonObject()};
        tx->stateLent = true;
    }
    tx->readDone = true;
    co_return state;
}

void NativeEncryptionVault::keep(QJsonObject state)
{
    const std::shared_ptr<Transaction> tx = m_current;
    if (!tx || !tx->readDone || tx->committed || !tx->known || !tx->stateLent)
        return;
    tx->known->state = std::move(state);
    tx->stateLent = false;
}

QCoro::Task<> NativeEncryptionVault::commit(QJsonObject state)
{
    auto self = shared_from_this();
    const std::shared_ptr<Transaction> tx = m_current;
    if (!tx)
        throw StateException(QStringLiteral("An exclusive vault transaction is required"));
    if (!tx->readDone || tx->committed || !tx->writeCounter || tx->keyBytes.isEmpty())
        throw StateException(QStringLiteral("Read once and save once in each vault transaction"));
    auto db = tx->db;
    const std::shared_ptr<SecureStorage> secure = m_secure;
    const QString name = self->keyName();

    quint64 next = *tx->writeCounter + 1;
    // A row behind the counter means that a commit died between the counter and the row: the
    // nonce of the counter may have sealed bytes that reached the disk, and a counter moved on
    // once more by a commit that dies the same way would leave the row two behind, which reads
    // as an older copy of the file. A fresh key keeps the row readable, as the replaced key's
    // row, however many commits die before one reaches the row.
    if (*tx->writeCounter >= rotationPoint() || tx->rowBehind) {
        // A fresh key and prefix restart the counter; the record keeps the key of the stored
        // row until the row sealed under the new key is committed (which marks the new key).
        QByteArray freshKey = AesGcm::randomBytes(AesGcm::kKeySize);
        QByteArray freshPrefix = AesGcm::randomBytes(kPrefixSize);
        QJsonObject record = keyRecordOf(freshKey, freshPrefix, false);
        if (!tx->rowKey.isEmpty()) {
            record.insert(QStringLiteral("previous"), QJsonObject{{QStringLiteral("key"), base64(tx->rowKey)},
                                                                  {QStringLiteral("prefix"), base64(tx->rowPrefix)},
                                                                  {QStringLiteral("checkpoint"), tx->rowCheckpoint}});
        }
        auto writing = secure->write(name, compact(record));
        co_await std::move(writing);
        AesGcm::wipe(tx->keyBytes);
        tx->keyBytes = freshKey;
        tx->noncePrefix = freshPrefix;
        tx->keyMarked = false;
        next = 1;
    }
    // The counter goes first: a row is never committed under a counter the store has not seen.
    auto counting = secure->write(name + QStringLiteral(".checkpoint"), QString::number(next));
    co_await std::move(counting);
    tx->committed = true;
    tx->writeCounter = next;

    const QByteArray rowNonce = nonce(tx->noncePrefix, next);
    const QString account = self->m_accountId;
    // The state goes to its JSON bytes, the sealed row and the file on the database's worker,
    // through the vault's own buffers: no text copy, no fresh buffers of the state's size, and
    // the long strings the last commit wrote unchanged are copied from its text.
    // The state is read in place (this frame awaits the worker): a copy held by the worker's task
    // past this commit would make the next transaction's change copy the state.
    const QJsonObject *sealing = &state;
    auto pending = db->run([account, rowNonce, next, key = tx->keyBytes, aad = self->aad(next), sealing,
                            buffers = self->m_buffers](SqliteConnection &c) -> qint64 {
        AesGcm::seal(buffers->sealed, key, rowNonce, aad, buffers->writer.write(*sealing));
        SqliteStatement(c.handle(), QStringLiteral("INSERT OR REPLACE INTO encryption_state (account, nonce, "
                                                   "ciphertext, checkpoint) VALUES (?, ?, ?, ?)"))
            .bind(account)
            .bind(rowNonce)
            .bindUnowned(buffers->sealed)
            .bind(qint64(next))
            .exec();
        return buffers->sealed.size();
    });
    const qint64 length = co_await std::move(pending);
    const QByteArray check = keyCheck(tx->keyBytes, tx->noncePrefix);
    // Marked by `exclusively` once the SQLite transaction has committed, not before: a commit
    // that dies before then leaves the key looking unused, as its row never reached the file.
    if (!tx->keyMarked)
        tx->keyToMark = check;
    const int carried = (tx->known ? tx->known->carriedCommits : 0) + 1;
    tx->stateLent = false;
    if (carried > kMaxCarriedCommits) {
        tx->known.reset();
        co_return;
    }
    tx->known = KnownRow{qint64(next), rowNonce, length, tx->dataVersion, check, std::move(state), carried};
}

} // namespace nestova
