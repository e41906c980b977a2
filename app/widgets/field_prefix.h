#pragma once

#include <QString>

class QLabel;
class QLineEdit;

namespace nestova {

// Shows `text` (such as "@" or "US$") in front of what the user types, inside the field and in
// the hint's colour. It is not part of the field's text: the user cannot edit or select it, and
// text() does not include it. The label is a child of the field named "fieldPrefix".
QLabel *addFieldPrefix(QLineEdit *field, const QString &text);

} // namespace nestova
