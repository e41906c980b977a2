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
// seal it again when the callback changed it (or the stored row needs repair).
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
        // Shares the state's data: only what the callback changes is copied.
        const QJsonObject before = state.values;
        if constexpr (std::is_void_v<T>)
            co_await callback(state);
        else
            result->value.emplace(co_await callback(state));
        if (state.values == before && !vault->commitRequired())
            co_return;
        auto pending = vault->commit(state.values);
        co_await std::move(pending);
    }
};

} // namespace nestova
