#pragma once

#include <QString>
#include <exception>

#include "app/utils/failures.h"

namespace nestova {

// What the user reads when a store of this device cannot be used, with what to do about it.
inline const QString kKeyringUnreachableText = QStringLiteral(
    "Nestova keeps your sign-in in the system keyring (Secret Service), and the keyring could not be reached. "
    "Start or unlock your desktop’s keyring, then press Retry.");
inline const QString kKeyringNoAnswerText = QStringLiteral(
    "The system keyring (Secret Service) did not answer. If your desktop is asking for the keyring’s password, "
    "unlock it, then press Retry.");
inline const QString kPreferencesUnavailableText = QStringLiteral(
    "Nestova could not read its settings on this device. Check that your home folder is available, then press Retry.");
inline const QString kAgreementNotSavedText =
    QStringLiteral("Your agreement could not be saved. Please press Retry.");

// A store of the device (the system keyring behind the secure store, or the preference file)
// failed; the message is the user's sentence, the cause stays for the log.
class StoreUnavailableException : public NestovaException {
public:
    enum class Store { secure, preferences };

    StoreUnavailableException(Store store, QString message, QString cause)
        : NestovaException(QStringLiteral("StoreUnavailable"), std::move(message)), m_store(store),
          m_cause(std::move(cause))
    {
    }

    Store store() const { return m_store; }
    // The one-line technical detail of the store's own failure.
    const QString &cause() const { return m_cause; }
    QString details() const override;

private:
    Store m_store;
    QString m_cause;
};

// The failure of the secure store as the user sees it: a store that did not answer within its
// bound (a keyring waiting behind a password prompt) or one that failed (no Secret Service).
StoreUnavailableException secureStoreUnavailable(const std::exception &cause);
StoreUnavailableException preferencesUnavailable(const std::exception &cause);

} // namespace nestova
