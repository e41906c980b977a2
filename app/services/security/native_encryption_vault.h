#pragma once

#include <QByteArray>
#include <memory>
#include <optional>

#include "app/services/security/encryption_vault.h"
#include "app/services/security/state_writer.h"
#include "engine/async/shared_task.h"
#include "engine/secure_storage.h"

namespace nestova {

class SqliteDatabase;

// The vault in "protected/chat-cache-v1.db": one AES-256-GCM sealed row per account, its key,
// nonce prefix and write counter in the platform's secure store. The counter is written before
// the row, so the secure store is never behind a committed row; a row sealed under another
// counter (an older copy of the file) is refused, except one commit behind, which is what a
// commit that died between the two writes leaves. Before the counter runs out, and when the
// row is found behind, the key and the prefix are replaced and the state is sealed anew.
//
// The key record says whether a row was ever committed under it ("committed"), so that a
// missing row of an account in use is reported instead of being read as a fresh vault. The mark
// is written once the first row under a key is committed to the file: a commit that died before
// its row leaves the key unmarked (the account starts afresh), while a row lost after any
// commit that returned is reported missing. A commit that dies between the SQLite commit and
// the mark leaves a row, whose next read marks its key.
//
// The vault keeps the decoded state of the last row it sealed or opened, with what names that
// row: its checkpoint, nonce and length, the connection's data version (which moves whenever
// another connection commits to the file) and a one-way check value of the key and prefix.
// A transaction reads those columns first; when the secure store's entries are in their
// plain state (counter equal to the row's checkpoint, no rotation pending, key marked used)
// and all of them match, it takes the kept state instead of reading, opening and parsing the
// ciphertext. Each nonce seals once under its key, so a row with the same checkpoint and nonce
// under the same key is the row that was sealed or opened; a commit through this connection
// moves checkpoint and nonce, and any write through another connection (another process, a
// restored or altered row) moves the data version. Any failed transaction forgets the kept
// state.
//
// The kept state is lent to the transaction that takes it, not copied: while the transaction
// runs, the vault holds nothing of it, so that the callback's changes edit the state in place.
// It comes back with the commit that seals it or, unchanged, through `keep`; a transaction
// that gives back neither (one that failed, or left it changed and unsealed) leaves nothing kept.
//
// Always held by a shared_ptr (createEncryptionVault): each operation keeps the vault alive
// until it ends, whoever else lets go of it meanwhile.
class NativeEncryptionVault final : public EncryptionVault,
                                    public std::enable_shared_from_this<NativeEncryptionVault> {
public:
    static constexpr quint64 kWriteLimit = quint64(1) << 20;
    // How many commits a kept state is carried through before it is decoded from its row again.
    static constexpr int kMaxCarriedCommits = 16;

    explicit NativeEncryptionVault(QString accountId);
    ~NativeEncryptionVault() override;

    const QString &accountId() const override { return m_accountId; }
    QCoro::Task<> exclusively(std::function<QCoro::Task<>()> body) override;
    QCoro::Task<QJsonObject> read() override;
    QCoro::Task<> commit(QJsonObject state) override;
    void keep(QJsonObject state) override;
    bool commitRequired() const override;
    // On the database's worker, where the state is read and sealed.
    QCoro::Task<> runAside(std::function<void()> work) override;

    // The secure-store entry of the key record; the counter entry adds ".checkpoint".
    QString keyName() const;
    static QByteArray nonce(const QByteArray &prefix, quint64 counter);
    QByteArray aad(quint64 counter) const;
    // The key held by the running transaction (a shallow copy; wiped when it ends).
    QByteArray keyBytes() const;

    // How many times this vault read and opened a row's ciphertext instead of taking its kept
    // state (tests).
    int rowsOpened() const { return m_rowsOpened; }

    // The counter value from which the next commit replaces key and prefix (tests lower it).
    static quint64 rotationPoint();
    static void setRotationPoint(quint64 counter);

private:
    // The columns that name a stored row, read before (and often instead of) its ciphertext.
    struct StoredRow {
        QByteArray nonce;
        qint64 checkpoint = 0;
        qint64 length = 0;
    };
    // A row this vault sealed or opened, and its decoded state.
    struct KnownRow {
        qint64 checkpoint = 0;
        QByteArray nonce;
        qint64 length = 0;
        qint64 dataVersion = 0;
        QByteArray keyCheck;
        QJsonObject state;
        // Commits this state went through since it was decoded from a row. Qt's JSON objects
        // never reclaim the bytes of a replaced string, so a state carried through commit after
        // commit grows and every write copies more; past kMaxCarriedCommits it is decoded anew.
        int carriedCommits = 0;
    };
    // What one transaction knows: made by `exclusively`, owned by its frame and by the `read`
    // and `commit` running in it; the keys are wiped when the transaction ends.
    struct Transaction {
        std::shared_ptr<SqliteDatabase> db;
        QByteArray keyBytes;
        QByteArray noncePrefix;
        std::optional<quint64> writeCounter;
        bool readDone = false;
        bool committed = false;
        // The key, prefix and checkpoint that sealed the stored row (kept across a rotation so
        // that an interrupted rotation can still be read).
        QByteArray rowKey;
        QByteArray rowPrefix;
        qint64 rowCheckpoint = 0;
        bool repair = false;
        // The stored row is one commit behind the counter (or missing with the counter at 1
        // under a key that never committed a row).
        bool rowBehind = false;
        // The connection's data version, read with the row.
        qint64 dataVersion = 0;
        // The key record names the current key and marks it committed, with no replaced key.
        bool keyMarked = false;
        // The check value of the key under which this transaction committed a row while its
        // record was not marked yet (not a secret: wipe() leaves it).
        QByteArray keyToMark;
        // The row this transaction opened or sealed, kept by the vault once the transaction
        // has committed (not a secret: wipe() leaves it).
        std::optional<KnownRow> known;
        // The state of `known` is with the caller (read gave it out; keep or commit bring it
        // back): kept only if it comes back.
        bool stateLent = false;

        ~Transaction() { wipe(); }
        void wipe();
    };

    QCoro::Task<std::shared_ptr<SqliteDatabase>> database();
    static QCoro::Task<> runTransaction(std::shared_ptr<NativeEncryptionVault> vault,
                                        std::shared_ptr<Transaction> transaction,
                                        std::function<QCoro::Task<>()> body);
    [[noreturn]] static void recovery(const char *code);

    QString m_accountId;
    // The secure store the key and counter live in, fixed when the vault is made.
    std::shared_ptr<SecureStorage> m_secure;
    SharedTask<bool> m_pendingOpen;
    std::shared_ptr<std::shared_ptr<SqliteDatabase>> m_openedDatabase;
    std::shared_ptr<Transaction> m_current;
    std::optional<KnownRow> m_known;
    // The writer of the state's JSON and the sealed row of the last commit: kept for their
    // allocations, which the next commit fills again. Used on the database's worker, one
    // transaction at a time.
    struct Buffers {
        StateWriter writer;
        QByteArray sealed;
    };
    std::shared_ptr<Buffers> m_buffers = std::make_shared<Buffers>();
    int m_rowsOpened = 0;
};

} // namespace nestova
