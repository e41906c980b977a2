#pragma once

#include <functional>

#include "app/widgets/form_field.h"

class QComboBox;

namespace nestova {

// The "Account type" drop-down of registration and profile setup: "Student" (value "student")
// or "Business" (value "business"). It shows the value only when it is one of the two, else it
// is empty, and then its validator asks for a choice.
class AccountTypeField : public FormField {
    Q_OBJECT
public:
    using OnChanged = std::function<void(const QString &value)>;

    AccountTypeField(const QString &value, OnChanged onChanged, FormState *form = nullptr, QWidget *parent = nullptr);

    QComboBox *comboBox() const { return m_combo; }
    // The value shown ("student", "business"), or empty.
    QString currentValue() const;
    void setValue(const QString &value);

private:
    QComboBox *m_combo;
    OnChanged m_onChanged;
};

} // namespace nestova
