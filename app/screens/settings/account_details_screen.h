#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/screens/settings/settings_form_page.h"

class QLineEdit;
class QPushButton;

namespace nestova {

class AccommodationApi;
class FormField;

// "Personal details": the username and phone number the user may change, and the full name and
// e-mail that only support can change. Closes with true after a successful save.
class AccountDetailsScreen : public SettingsFormPage {
    Q_OBJECT
public:
    // Opens the support contacts over `context` (the sign-in help dialog).
    using SupportHelp = std::function<QCoro::Task<>(const QWidget *context)>;

    static inline const QString kTitle = QStringLiteral("Personal details");
    static inline const QString kUsernameRuleText = QStringLiteral("Use 3–30 characters; start with a letter");

    AccountDetailsScreen(std::shared_ptr<AccommodationApi> api, QJsonObject user, SupportHelp supportHelp = {},
                         QWidget *parent = nullptr);
    ~AccountDetailsScreen() override;

    // The username rule: none when `value` (trimmed) is a valid username.
    static std::optional<QString> validateUsername(const QString &value);

    // Validates, sends the trimmed username and phone number and closes with true on success;
    // a refusal shows the error dialog and the field messages under their fields.
    QCoro::Task<> save();

    QLineEdit *fullNameInput() const { return m_fullName; }
    QLineEdit *usernameInput() const { return m_username; }
    QLineEdit *phoneInput() const { return m_phone; }
    FormField *usernameField() const { return m_usernameField; }
    FormField *phoneField() const { return m_phoneField; }
    QPushButton *supportButton() const { return m_support; }

private:
    std::shared_ptr<AccommodationApi> m_api;
    QJsonObject m_user;
    SupportHelp m_supportHelp;
    QLineEdit *m_fullName;
    QLineEdit *m_username;
    QLineEdit *m_phone;
    FormField *m_usernameField;
    FormField *m_phoneField;
    QPushButton *m_support;
};

} // namespace nestova
