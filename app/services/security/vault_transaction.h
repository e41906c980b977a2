#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "app/services/security/encryption_vault.h"
#include "app/services/security/vault_state.h"
#include "app/utils/failures.h"

namespace nestova {

// One read-modify-write of a vault: read and decode the state, run the callback on it, and
// seal it again when the callback changed it (or the stored row needs repair). An unchanged
// state goes back to the vault, which keeps it for the next transaction.
class VaultTransaction {
public:
    // The state lives in the transaction's frame, which awaits the callback's task at once: the
    // callback may use the reference until that task ends, and must not keep it beyond.
    template<class T>
    using Callback = std::function<QCoro::Task<T>(VaultState &)>;

    template<class T>
    static QCoro::Task<T> run(std::shared_ptr<EncryptionVault> vault, Callback<T> callback)
    {
        auto result = std::make_shared<Result<T>>();
        auto pending = vault->exclusively([vault, callback, result]() { return body<T>(vault, callback, result); });
        co_await std::move(pending);
        if constexpr (!std::is_void_v<T>)
            co_return std::move(*result->value);
    }

private:
    template<class T>
    struct Result {
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    };

    template<class T>
    static QCoro::Task<> body(std::shared_ptr<EncryptionVault> vault, Callback<T> callback,
                              std::shared_ptr<Result<T>> result)
    {
        auto reading = vault->read();
        QJsonObject decoded = co_await std::move(reading);
        VaultState state{std::move(decoded)};
#ifndef QT_NO_DEBUG
        // A copy shares the state's data, so that each change copies what it changes: checking
        // only, release builds leave the callback the one copy.
        const QJsonObject before = state.values;
#endif
        if constexpr (std::is_void_v<T>)
            co_await callback(state);
        else
            result->value.emplace(co_await callback(state));
#ifndef QT_NO_DEBUG
        if (!state.changed && state.values != before)
            throw StateException(QStringLiteral("A vault transaction changed its state without marking it"));
#endif
        if (!state.changed && !vault->commitRequired()) {
            vault->keep(std::move(state.values));
            co_return;
        }
        auto pending = vault->commit(std::move(state.values));
        co_await std::move(pending);
    }
};

} // namespace nestova
