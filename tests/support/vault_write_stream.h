#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace nestova {
class AccountDmStore;
}

namespace nestova::test {

// Numbered states written through one account store, for tests that kill the writer: state i
// is "n" = i plus a payload derived from i, sealed in one transaction; the blob of i is
// written just before it. A reader can then tell whether the store holds exactly one state.
class VaultWriteStream {
public:
    static const QString kAccount;

    struct Snapshot {
        qint64 n = 0; // 0 before the first state
        bool payloadMatches = false;
        std::optional<qint64> blob; // the number the recorded blob was written for
        bool blobRecorded = false;
        bool repaired = false; // the vault found its row one commit behind (or a key change cut short)
        // Empty when the snapshot is one whole state; else what is wrong.
        QString damage() const;
    };

    explicit VaultWriteStream(std::shared_ptr<AccountDmStore> store);

    static QString payload(qint64 i);
    static QByteArray blob(qint64 i);

    // Reads the state and its blob (one transaction, which may repair a row left behind).
    QCoro::Task<Snapshot> inspect();
    // Writes the blob of i, then state i.
    QCoro::Task<> commit(qint64 i);

private:
    std::shared_ptr<AccountDmStore> m_store;
};

} // namespace nestova::test
