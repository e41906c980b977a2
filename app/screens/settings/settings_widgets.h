#pragma once

#include <QCoroTask>
#include <QHash>
#include <QPair>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include "app/utils/field_errors.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace nestova {

// Pieces that the settings and help pages share.

// A right-aligned "n/max" counter under a text input, kept up to date while typing.
QLabel *lengthCounter(QLineEdit *input, int max);
QLabel *lengthCounter(QPlainTextEdit *input, int max);

// Refuses the user's back action on `page` while `busy` says so; false until the page is in a
// navigator (call it again once shown).
bool guardBackWhile(QWidget *page, std::function<bool()> busy);

class FormState;
class RefusedFields;

// After a refused save of a form page: the field messages under their fields (for the values in
// `sent`) and the error dialog with the failure's text.
void reportRefusedSave(QWidget *page, FormState *form, RefusedFields &refused, std::exception_ptr failure,
                       const QHash<QString, QString> &sent);

// The field messages of a refused request, shown under their fields for as long as each field
// still holds the value that was refused.
class RefusedFields {
public:
    // Keeps the messages of `failure` (an AccommodationException with field errors) for the
    // values in `sent`, keyed by the first segment of the server's field path; clears the old ones.
    void remember(std::exception_ptr failure, const QHash<QString, QString> &sent);
    void clear() { m_refused.clear(); }
    // The message for `field` while it still holds the refused value.
    std::optional<QString> messageFor(const QString &field, const QString &value) const;
    bool isEmpty() const { return m_refused.isEmpty(); }

private:
    QHash<QString, QPair<QString, QString>> m_refused; // field → (value, message)
};

} // namespace nestova
