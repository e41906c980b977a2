#pragma once

#include <QCoroTask>
#include <QJsonObject>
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
    // The state, decoded from its sealed JSON (empty for a fresh account); once per
    // transaction. Fails with a format error when the stored JSON is not an object.
    virtual QCoro::Task<QJsonObject> read() = 0;
    // Seals the state's JSON under the next counter value; once per transaction, after `read`.
    virtual QCoro::Task<> commit(QJsonObject state) = 0;
    // Hands back, unchanged, the state that `read` gave this transaction, instead of a commit:
    // a vault that keeps the last state it read need not copy it for the caller. Optional.
    virtual void keep(QJsonObject state) { Q_UNUSED(state); }
    // True when this transaction must seal the state again even when it did not change
    // (the stored row needs repair).
    virtual bool commitRequired() const = 0;
    // Runs `work` on a worker thread inside the running transaction and completes when it has
    // run (its failure passes to the awaiting caller): work on a large state (comparing or
    // replacing long values) then keeps the UI thread free. The transaction's frame waits for it
    // and touches nothing meanwhile, so `work` may read and change the state in place. A vault
    // with a worker of its own runs it there, in order with its reads and commits; this one on
    // the global pool.
    virtual QCoro::Task<> runAside(std::function<void()> work);
};

// Checks the account id (a UUID, either case) and makes the platform vault for it.
std::shared_ptr<EncryptionVault> createEncryptionVault(const QString &accountId);

} // namespace nestova
