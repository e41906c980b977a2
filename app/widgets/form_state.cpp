/*
 * Holds weak pointers to the form's fields, so destroyed ones drop out, and validates those left
 * in order.
 */
#include "app/widgets/form_state.h"

#include "app/widgets/form_field.h"

namespace nestova {

void FormState::addField(FormField *field) { m_fields.append(field); }

QList<FormField *> FormState::fields() const
{
    QList<FormField *> alive;
    for (const auto &field : m_fields) {
        if (field)
            alive.append(field);
    }
    return alive;
}

bool FormState::validate() { return invalidFields().isEmpty(); }

QList<FormField *> FormState::invalidFields()
{
    QList<FormField *> invalid;
    for (FormField *field : fields()) {
        // No early exit, so every invalid field shows its error at once.
        if (!field->validate())
            invalid.append(field);
    }
    return invalid;
}

} // namespace nestova
