#pragma once

#include <QCoroTask>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/screens/settings/settings_form_page.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace nestova {

class AccommodationApi;
class FormField;

// "Change password": the current password and a new one typed twice. After the change the
// server signs out the account's other sessions; the page says so and closes.
class PasswordSettingsScreen : public SettingsFormPage {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Change password");
    static inline const QString kChangedText = QStringLiteral("Password changed. Other sessions have been signed out.");

    explicit PasswordSettingsScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent = nullptr);
    ~PasswordSettingsScreen() override;

    static std::optional<QString> validateCurrent(const QString &value);
    static std::optional<QString> validateNew(const QString &value);

    // Validates and sends the passwords as typed; closes the page after a change.
    QCoro::Task<> save();
    void setObscured(bool obscured);

    bool isObscured() const { return m_obscured; }
    QLineEdit *currentInput() const { return m_current; }
    QLineEdit *newInput() const { return m_new; }
    QLineEdit *confirmInput() const { return m_confirm; }
    FormField *currentField() const { return m_currentField; }
    FormField *newField() const { return m_newField; }
    FormField *confirmField() const { return m_confirmField; }
    QCheckBox *showPasswordsBox() const { return m_show; }

private:
    std::shared_ptr<AccommodationApi> m_api;
    bool m_obscured = true;
    QLineEdit *m_current;
    QLineEdit *m_new;
    QLineEdit *m_confirm;
    FormField *m_currentField;
    FormField *m_newField;
    FormField *m_confirmField;
    QCheckBox *m_show;
};

} // namespace nestova
