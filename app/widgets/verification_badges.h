#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;

namespace nestova {

class AccommodationApi;

// The verified chip beside an owner: asks the owner's badges each time it is built and shows
// one chip when the account itself is verified ("Verified owner" on a listing's or store's page,
// "Verified account" elsewhere); nothing while loading, after a failure or without such a badge.
class VerificationBadges : public QWidget {
    Q_OBJECT
public:
    static inline const QString kOwnerText = QStringLiteral("Verified owner");
    static inline const QString kAccountText = QStringLiteral("Verified account");
    static inline const QString kTooltip = QStringLiteral(
        "The owner’s account is verified with no expiry. This does not verify property ownership or guarantee safety or "
        "quality.");

    VerificationBadges(std::shared_ptr<AccommodationApi> api, QString userId, std::optional<QString> targetId = std::nullopt,
                       QWidget *parent = nullptr);

    // GET the user's badges; the chip shows when one of them is a badge of the account.
    QCoro::Task<> load();

    bool isLoading() const { return m_loading; }
    // The chip, or null while none shows.
    QWidget *chip() const { return m_chip; }

Q_SIGNALS:
    void loaded();

private:
    void showChip();

    std::shared_ptr<AccommodationApi> m_api;
    QString m_userId;
    std::optional<QString> m_targetId;
    bool m_loading = true;
    QWidget *m_chip = nullptr;
};

} // namespace nestova
