/*
 * Couples an input with a validator and keeps the error on show in step with the value. validate
 * reads the value, remembers it and hands the verdict to showError, which updates the error line
 * and the input's invalid property together. The input's change signals lead to noteValueChanged,
 * which can only clear an error, so a new one appears only through validate.
 */
#include "app/widgets/form_field.h"

#include <QAbstractButton>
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
    // The layout makes the input a child of this field, so it is deleted along with it unless it
    // has been given another parent.
    layout->addWidget(input);
    m_errorLabel = new QLabel(this);
    m_errorLabel->setProperty("role", "fieldError");
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    layout->addWidget(m_errorLabel);
    if (form)
        form->addField(this);

    // A change of the input's value takes its error away (the connections end with this field,
    // so an input that outlives it, as the sign-in page's do, no longer reaches it).
    if (auto *line = qobject_cast<QLineEdit *>(input))
        connect(line, &QLineEdit::textChanged, this, &FormField::noteValueChanged);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(input))
        connect(plain, &QPlainTextEdit::textChanged, this, &FormField::noteValueChanged);
    else if (auto *rich = qobject_cast<QTextEdit *>(input))
        connect(rich, &QTextEdit::textChanged, this, &FormField::noteValueChanged);
    else if (auto *combo = qobject_cast<QComboBox *>(input)) {
        // The index for a list, the text for an editable box: either may change alone.
        connect(combo, &QComboBox::currentIndexChanged, this, &FormField::noteValueChanged);
        connect(combo, &QComboBox::currentTextChanged, this, &FormField::noteValueChanged);
    } else if (auto *button = qobject_cast<QAbstractButton *>(input))
        connect(button, &QAbstractButton::toggled, this, &FormField::noteValueChanged);
}

FormField::~FormField()
{
    // The input, a child, goes after this field's own members: no change of it may reach them.
    if (m_input)
        disconnect(m_input, nullptr, this, nullptr);
}

// A reader, when set, wins over the input's own type. An input of another kind, or one already
// destroyed, gives an empty string.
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
    if (auto *button = qobject_cast<QAbstractButton *>(m_input.data()); button && button->isCheckable())
        return button->isChecked() ? QStringLiteral("true") : QString();
    return {};
}

bool FormField::validate()
{
    const QString current = value();
    // Kept so that noteValueChanged can tell a real change from a signal that leaves the value as
    // it was.
    m_errorValue = current;
    // Without a validator every value passes.
    showError(m_validator ? m_validator(current) : std::nullopt);
    return !m_error;
}

void FormField::noteValueChanged()
{
    // After "ab" fails, a signal with the value still "ab" keeps the error and "abc" clears it;
    // going back to "ab" does not bring it back.
    if (m_error && value() != m_errorValue)
        showError(std::nullopt);
}

void FormField::showError(const std::optional<QString> &error)
{
    m_error = error;
    m_errorLabel->setText(error.value_or(QString()));
    m_errorLabel->setVisible(error.has_value());
    if (m_input) {
        m_input->setProperty("invalid", error.has_value());
        // Qt does not reapply style sheet rules that select on a property when that property
        // changes, so the input is unpolished and polished again.
        m_input->style()->unpolish(m_input);
        m_input->style()->polish(m_input);
    }
}

} // namespace nestova
