#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace nestova {

class FormField;
class FormState;

// A text field of the freelance forms: a label, a hint, one line or several, an input limit with
// a character counter under it, and the form's check with its message.
class FreelanceTextField : public QWidget {
    Q_OBJECT
public:
    using Check = std::function<std::optional<QString>(const QString &text)>;

    FreelanceTextField(FormState *form, const QString &label, const QString &hint, int maxLength, int lines, Check check,
                       QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    bool validate();
    std::optional<QString> errorText() const;
    void setInputEnabled(bool enabled);
    QWidget *input() const;
    QLineEdit *lineEdit() const { return m_line; }
    QPlainTextEdit *textEdit() const { return m_plain; }
    QLabel *counter() const { return m_counter; }
    int maxLength() const { return m_maxLength; }

Q_SIGNALS:
    void textChanged(const QString &text);

private:
    void limit();

    int m_maxLength;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_plain = nullptr;
    QLabel *m_counter;
    FormField *m_field;
};

} // namespace nestova
