/*
 * Wraps a failed store's exception in one that carries a sentence for the user and keeps the
 * technical text as the cause. Only the secure store has two sentences, chosen by the failure's
 * code.
 */
#include "app/utils/store_failures.h"

#include "app/utils/failure_details.h"
#include "engine/platform_exception.h"

namespace nestova {

namespace {

// The bounded secure store's own code for a call that outlived its bound (app/utils/secure_store).
constexpr auto kNoAnswerCode = "secure-storage-timeout";

} // namespace

QString StoreUnavailableException::details() const
{
    return kindName() + QStringLiteral(" (") + m_cause + QLatin1Char(')');
}

StoreUnavailableException secureStoreUnavailable(const std::exception &cause)
{
    // Null for any other exception type, which then counts as an unreachable keyring.
    const auto *platform = dynamic_cast<const PlatformException *>(&cause);
    // Must equal the code that the bounded calls throw; if the two differ, a timeout is reported
    // as unreachable.
    const bool noAnswer = platform && platform->code() == QLatin1String(kNoAnswerCode);
    return StoreUnavailableException(StoreUnavailableException::Store::secure,
                                     noAnswer ? kKeyringNoAnswerText : kKeyringUnreachableText, chatFailureDetails(cause));
}

StoreUnavailableException preferencesUnavailable(const std::exception &cause)
{
    return StoreUnavailableException(StoreUnavailableException::Store::preferences, kPreferencesUnavailableText,
                                     chatFailureDetails(cause));
}

} // namespace nestova
