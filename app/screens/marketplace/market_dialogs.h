#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLineEdit;
class QPushButton;

namespace nestova {

class FormField;
class FormState;

// A yes-or-no question over `context`: "Cancel" answers false, "Confirm" true; a dismissal (a tap
// outside, the back or Escape key) gives no answer, which callers take as no.
QCoro::Task<std::optional<bool>> confirm(const QWidget *context, QString title, QString message);

// Asks the seller of a sold product how many units are in stock before it is offered again.
// The field starts with the current stock when it is above 0, else empty; the entry is checked
// only when the seller confirms.
class RestockDialog : public QWidget {
    Q_OBJECT
public:
    static inline const QString kInvalidText = QStringLiteral("Enter a whole number from 1 to 1,000,000");

    explicit RestockDialog(qint64 currentStock, QWidget *parent = nullptr);

    // Shows the dialog over `context`: the number entered, or none when it was cancelled or
    // dismissed.
    static QCoro::Task<std::optional<qint64>> ask(const QWidget *context, qint64 currentStock);

    // The trimmed whole number from 1 to 1,000,000 that `text` holds, else none.
    static std::optional<qint64> parseQuantity(const QString &text);

    // Validates the entry and, when it is valid, closes the dialog with the number.
    void confirm();

    QLineEdit *quantity() const { return m_quantity; }
    FormField *field() const { return m_field; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    FormState *m_form;
    QLineEdit *m_quantity;
    FormField *m_field;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
};

} // namespace nestova
