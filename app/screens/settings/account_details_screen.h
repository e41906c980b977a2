#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/screens/settings/settings_widgets.h"

class QLineEdit;
class QPushButton;

namespace nestova {

class AccommodationApi;
class AppScaffold;
class FormField;
class FormState;

// "Personal details": the username and phone number the user may change, and the full name and
// e-mail that only support can change. Closes with true after a successful save.
class AccountDetailsScreen : public QWidget {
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

    bool isSaving() const { return m_saving; }
    AppScaffold *scaffold() const { return m_scaffold; }
    FormState *form() const { return m_form; }
    QLineEdit *fullNameInput() const { return m_fullName; }
    QLineEdit *usernameInput() const { return m_username; }
    QLineEdit *phoneInput() const { return m_phone; }
    FormField *usernameField() const { return m_usernameField; }
    FormField *phoneField() const { return m_phoneField; }
    QPushButton *supportButton() const { return m_support; }
    QPushButton *saveButton() const { return m_save; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setSaving(bool saving);

    std::shared_ptr<AccommodationApi> m_api;
    QJsonObject m_user;
    SupportHelp m_supportHelp;
    RefusedFields m_refused;
    bool m_saving = false;
    bool m_guarded = false;
    AppScaffold *m_scaffold;
    FormState *m_form;
    QLineEdit *m_fullName;
    QLineEdit *m_username;
    QLineEdit *m_phone;
    FormField *m_usernameField;
    FormField *m_phoneField;
    QPushButton *m_support;
    QPushButton *m_save;
};

} // namespace nestova
