#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

namespace nestova {

class FormField;

// The fields of one form, in the order in which they were added (the order of the form).
class FormState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void addField(FormField *field);
    QList<FormField *> fields() const;
    // Validates every field (each shows its error); true when all are valid.
    bool validate();
    // The fields that are invalid now, in the order of the form; validates each.
    QList<FormField *> invalidFields();

private:
    QList<QPointer<FormField>> m_fields;
};

} // namespace nestova
