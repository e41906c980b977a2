/*
 * Wraps a single-line or a multi-line Qt input in a form field with a character counter. The
 * constructor creates one of the two inputs, and the other pointer stays null for the object's
 * life. Edits go through limit, which enforces the maximum, updates the counter, tells the form
 * field and emits textChanged.
 */
#include "app/screens/freelance/freelance_text_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/widgets/form_field.h"

namespace nestova {

FreelanceTextField::FreelanceTextField(FormState *form, const QString &label, const QString &hint, int maxLength, int lines,
                                       Check check, QWidget *parent)
    : QWidget(parent), m_maxLength(maxLength), m_counter(new QLabel)
{
    auto *box = new QWidget;
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    boxColumn->setSpacing(2);
    if (lines <= 1) {
        m_line = new QLineEdit;
        m_line->setPlaceholderText(hint);
        // QLineEdit enforces a maximum itself; QPlainTextEdit has no such setting, so limit cuts
        // its text.
        if (maxLength > 0)
            m_line->setMaxLength(maxLength);
        m_line->setAccessibleName(label);
        connect(m_line, &QLineEdit::textChanged, this, &FreelanceTextField::limit);
        boxColumn->addWidget(m_line);
    } else {
        m_plain = new QPlainTextEdit;
        m_plain->setPlaceholderText(hint);
        m_plain->setTabChangesFocus(true);
        m_plain->setAccessibleName(label);
        const int lineHeight = m_plain->fontMetrics().lineSpacing();
        m_plain->setFixedHeight(lineHeight * lines + 16);
        connect(m_plain, &QPlainTextEdit::textChanged, this, &FreelanceTextField::limit);
        boxColumn->addWidget(m_plain);
    }
    m_counter->setProperty("textStyle", "caption");
    m_counter->setAlignment(Qt::AlignRight);
    m_counter->setVisible(maxLength > 0);
    boxColumn->addWidget(m_counter);

    m_field = new FormField(form, label, box, std::move(check));
    m_field->setValueReader([this] { return text(); });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_field);
    // Writes the first counter text, such as "0/120", before anything is typed.
    limit();
}

QString FreelanceTextField::text() const
{
    return m_line ? m_line->text() : m_plain->toPlainText();
}

void FreelanceTextField::setText(const QString &text)
{
    if (m_line)
        m_line->setText(text);
    else
        m_plain->setPlainText(text);
    // Setting the text a line edit already holds emits no signal, so limit is called directly. A
    // real change therefore runs it twice.
    limit();
}

bool FreelanceTextField::validate()
{
    return m_field->validate();
}

std::optional<QString> FreelanceTextField::errorText() const
{
    return m_field->errorText();
}

void FreelanceTextField::setInputEnabled(bool enabled)
{
    input()->setEnabled(enabled);
}

QWidget *FreelanceTextField::input() const
{
    return m_line ? static_cast<QWidget *>(m_line) : m_plain;
}

void FreelanceTextField::limit()
{
    QString current = text();
    if (m_plain && m_maxLength > 0 && current.size() > m_maxLength) {
        current.truncate(m_maxLength);
        // Lengths are UTF-16 units, so a cut can split a surrogate pair. With a limit of 3000 and
        // an emoji in units 3000 and 3001, the lone half is dropped and 2999 remain.
        if (current.back().isHighSurrogate())
            current.chop(1);
        // Without the blocker, setPlainText would call limit again from inside itself.
        const QSignalBlocker blocker(m_plain);
        m_plain->setPlainText(current);
        // setPlainText puts the cursor at the start, which would make further typing land there.
        m_plain->moveCursor(QTextCursor::End);
    }
    if (m_maxLength > 0)
        m_counter->setText(QStringLiteral("%1/%2").arg(current.size()).arg(m_maxLength));
    m_field->noteValueChanged();
    emit textChanged(current);
}

} // namespace nestova
