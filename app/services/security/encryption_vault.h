#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>

namespace nestova {

// One account's sealed state. `read` and `commit` are reachable only inside `exclusively`.
class EncryptionVault {
public:
    virtual ~EncryptionVault() = default;

    // The account id in lower case.
    virtual const QString &accountId() const = 0;
    // Runs `body` inside one exclusive transaction on the vault database.
    virtual QCoro::Task<> exclusively(std::function<QCoro::Task<>()> body) = 0;
    // The state as JSON text ("{}" for a fresh account); once per transaction.
    virtual QCoro::Task<QString> read() = 0;
    // Seals the state under the next counter value; once per transaction, after `read`.
    virtual QCoro::Task<> commit(QString state) = 0;
    // True when this transaction must seal the state again even when it did not change
    // (the stored row needs repair).
    virtual bool commitRequired() const = 0;
};

// Checks the account id (a UUID, either case) and makes the platform vault for it.
std::shared_ptr<EncryptionVault> createEncryptionVault(const QString &accountId);

} // namespace nestova
