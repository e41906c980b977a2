#include "app/widgets/form_field.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/widgets/form_state.h"

namespace nestova {

FormField::FormField(FormState *form, const QString &label, QWidget *input, Validator validator, QWidget *parent)
    : QWidget(parent), m_input(input), m_validator(std::move(validator))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!label.isEmpty()) {
        auto *labelWidget = new QLabel(label, this);
        labelWidget->setProperty("role", "fieldLabel");
        labelWidget->setBuddy(input);
        layout->addWidget(labelWidget);
    }
    layout->addWidget(input);
    m_errorLabel = new QLabel(this);
    m_errorLabel->setProperty("role", "fieldError");
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);
    if (form)
        form->addField(this);
}

QString FormField::value() const
{
    if (m_valueReader)
        return m_valueReader();
    if (auto *line = qobject_cast<QLineEdit *>(m_input.data()))
        return line->text();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(m_input.data()))
        return plain->toPlainText();
    if (auto *rich = qobject_cast<QTextEdit *>(m_input.data()))
        return rich->toPlainText();
    if (auto *combo = qobject_cast<QComboBox *>(m_input.data()))
        return combo->currentText();
    return {};
}

bool FormField::validate()
{
    showError(m_validator ? m_validator(value()) : std::nullopt);
    return !m_error;
}

void FormField::showError(const std::optional<QString> &error)
{
    m_error = error;
    m_errorLabel->setText(error.value_or(QString()));
    m_errorLabel->setVisible(error.has_value());
    if (m_input) {
        m_input->setProperty("invalid", error.has_value());
        m_input->style()->unpolish(m_input);
        m_input->style()->polish(m_input);
    }
}

} // namespace nestova
