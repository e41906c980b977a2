#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace nestova {

class FormState;

// An input of a form with its validator: a label above, the input, and the error line below
// that shows the validator's message while the value is invalid. The input is a QLineEdit,
// QTextEdit, QPlainTextEdit, QComboBox or any widget whose value `valueReader` reads.
class FormField : public QWidget {
    Q_OBJECT
public:
    // The error text for a value, or none when the value is valid.
    using Validator = std::function<std::optional<QString>(const QString &value)>;

    FormField(FormState *form, const QString &label, QWidget *input, Validator validator, QWidget *parent = nullptr);

    QWidget *input() const { return m_input; }
    QString value() const;
    void setValueReader(std::function<QString()> reader) { m_valueReader = std::move(reader); }
    // Runs the validator and shows or clears the error; true when valid.
    bool validate();
    std::optional<QString> errorText() const { return m_error; }

private:
    void showError(const std::optional<QString> &error);

    QPointer<QWidget> m_input;
    Validator m_validator;
    std::function<QString()> m_valueReader;
    QLabel *m_errorLabel;
    std::optional<QString> m_error;
};

} // namespace nestova
