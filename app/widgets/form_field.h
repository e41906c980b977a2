#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace nestova {

class FormState;

// An input of a form with its validator: a label above, the input, and the error line below
// that shows the validator's message. The input is a QLineEdit, QTextEdit, QPlainTextEdit,
// QComboBox, a checkable button (its value is "true" while checked, else empty) or any widget
// whose value `valueReader` reads.
//
// An error describes the value it was found for: once the value changes the error goes, and only
// the next validation shows it again. The inputs above report their changes themselves; a field
// whose value lives elsewhere calls `noteValueChanged` when it changes.
class FormField : public QWidget {
    Q_OBJECT
public:
    // The error text for a value, or none when the value is valid.
    using Validator = std::function<std::optional<QString>(const QString &value)>;

    FormField(FormState *form, const QString &label, QWidget *input, Validator validator, QWidget *parent = nullptr);
    ~FormField() override;

    QWidget *input() const { return m_input; }
    QString value() const;
    void setValueReader(std::function<QString()> reader) { m_valueReader = std::move(reader); }
    // Runs the validator and shows or clears the error; true when valid.
    bool validate();
    std::optional<QString> errorText() const { return m_error; }
    // The value may have changed: a shown error goes when the value differs from the one it was
    // found for.
    void noteValueChanged();

private:
    void showError(const std::optional<QString> &error);

    QPointer<QWidget> m_input;
    Validator m_validator;
    std::function<QString()> m_valueReader;
    QLabel *m_errorLabel;
    std::optional<QString> m_error;
    // The value that the shown error was found for.
    QString m_errorValue;
};

} // namespace nestova
