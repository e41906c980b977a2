/*
 * Writes numbered states to an account store and later judges what a reader finds there. Payload
 * and blob are computed from the number alone, so another process can check them without a record
 * of what was written. commit() stores the blob first and the state second; inspect() reads both
 * back, and damage() allows for a writer stopped between the two steps.
 */
#include "tests/support/vault_write_stream.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QtEndian>

#include "app/services/data/account_dm_store.h"

namespace nestova::test {

namespace {

const QString kN = QStringLiteral("n");
const QString kPayload = QStringLiteral("payload");
const QString kBlobKey = QStringLiteral("blob");
const QString kValues = QStringLiteral("values");

// Deterministic bytes for i, of a length that varies with i (so rows grow and shrink across
// page boundaries).
QByteArray derived(qint64 i, const char *salt, int minimum, int spread)
{
    QByteArray seed = QByteArray(salt) + QByteArray::number(i);
    QByteArray out;
    // The first four hash bytes pick a length from minimum to minimum + spread - 1; a payload has
    // 1000 to 7999 bytes, twice as many characters once in hex.
    const int length = minimum + int(qFromBigEndian<quint32>(
                                         QCryptographicHash::hash(seed, QCryptographicHash::Sha256).constData()) %
                                     quint32(spread));
    // Each round adds 32 bytes: a length of 1000 takes 32 rounds (1024 bytes), and the surplus is
    // cut off below.
    while (out.size() < length) {
        seed = QCryptographicHash::hash(seed, QCryptographicHash::Sha256);
        out += seed;
    }
    out.truncate(length);
    return out;
}

// The number travels as decimal text, which keeps all 64 bits where a JSON double might not. A
// record without one counts as state 0, whose payload must be empty.
QCoro::Task<QJsonValue> look(StoreRecord &record, bool repaired)
{
    const QJsonObject values = record.object.value(kValues).toObject();
    const qint64 n = values.value(kN).toString(QStringLiteral("0")).toLongLong();
    co_return QJsonObject{{kN, QString::number(n)},
                          {QStringLiteral("payloadMatches"),
                           values.value(kPayload).toString() == (n == 0 ? QString() : VaultWriteStream::payload(n))},
                          {QStringLiteral("repaired"), repaired}};
}

QCoro::Task<QJsonValue> setState(StoreRecord &record, qint64 i)
{
    // The values are taken out, altered and put back, so entries other than these two survive.
    QJsonObject values = record.object.take(kValues).toObject();
    values.insert(kN, QString::number(i));
    values.insert(kPayload, VaultWriteStream::payload(i));
    record.object.insert(kValues, values);
    record.changed = true;
    co_return QJsonValue();
}

} // namespace

const QString VaultWriteStream::kAccount = QStringLiteral("5a1b7c3d-2e4f-4a6b-8c9d-0e1f2a3b4c5d");

QString VaultWriteStream::Snapshot::damage() const
{
    if (!payloadMatches)
        return QStringLiteral("state %1: the payload is not the one of that state").arg(n);
    // State 0 comes before any commit, so it needs no blob.
    if (!blobRecorded)
        return n == 0 ? QString() : QStringLiteral("state %1: no blob recorded").arg(n);
    if (!blob)
        return QStringLiteral("state %1: the recorded blob is missing or not one of the stream's").arg(n);
    // With n = 5, blob 5 is a finished commit and blob 6 one stopped before its state was sealed;
    // 4 or 7 can't come from that order.
    if (*blob != n && *blob != n + 1)
        return QStringLiteral("state %1: the recorded blob belongs to state %2").arg(n).arg(*blob);
    return QString();
}

VaultWriteStream::VaultWriteStream(std::shared_ptr<AccountDmStore> store) : m_store(std::move(store)) {}

QString VaultWriteStream::payload(qint64 i)
{
    return QString::fromLatin1(derived(i, "payload", 1000, 7000).toHex());
}

QByteArray VaultWriteStream::blob(qint64 i)
{
    // The number leads in big-endian form, so that inspect() can learn from the bytes alone which
    // blob to compare with.
    QByteArray number(8, Qt::Uninitialized);
    qToBigEndian(quint64(i), number.data());
    return number + derived(i, "blob", 256, 4096);
}

QCoro::Task<VaultWriteStream::Snapshot> VaultWriteStream::inspect()
{
    auto vault = m_store->vault();
    // commitRequired() is asked inside the callback, while the transaction runs, not when it is
    // requested.
    auto pending = m_store->transaction([vault](StoreRecord &r) { return look(r, vault->commitRequired()); });
    const QJsonObject seen = (co_await std::move(pending)).toObject();
    Snapshot snapshot;
    snapshot.n = seen.value(kN).toString().toLongLong();
    snapshot.payloadMatches = seen.value(QStringLiteral("payloadMatches")).toBool();
    snapshot.repaired = seen.value(QStringLiteral("repaired")).toBool();

    auto pendingKeys = m_store->cachedKeys();
    const QStringList keys = co_await std::move(pendingKeys);
    snapshot.blobRecorded = keys.contains(kBlobKey);
    if (snapshot.blobRecorded) {
        auto pendingBlob = m_store->readBytes(kBlobKey);
        const std::optional<QByteArray> bytes = co_await std::move(pendingBlob);
        if (bytes && bytes->size() >= 8) {
            const qint64 j = qint64(qFromBigEndian<quint64>(bytes->constData()));
            // The whole blob is recomputed, so a torn or altered one leaves the field empty even
            // if its first eight bytes are intact.
            if (*bytes == blob(j))
                snapshot.blob = j;
        }
    }
    co_return snapshot;
}

QCoro::Task<> VaultWriteStream::commit(qint64 i)
{
    auto pendingBlob = m_store->writeBytes(kBlobKey, blob(i));
    co_await std::move(pendingBlob);
    // setState takes i by value, so its coroutine frame holds its own copy and doesn't depend on
    // the lambda.
    auto pending = m_store->transaction([i](StoreRecord &r) { return setState(r, i); });
    co_await std::move(pending);
}

} // namespace nestova::test
