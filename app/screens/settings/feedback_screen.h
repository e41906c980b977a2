#pragma once

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QWidget>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace nestova {

class AccommodationApi;
class AppScaffold;
class BusyAction;
class FormField;
class FormState;

// "Feedback": a suggestion, a bug report or general feedback for the admin team. The page sends
// one record; every attempt from it carries the same `clientId`, so that a retry after a lost
// answer cannot file it twice. Once accepted, the page thanks the user and sends nothing more.
class FeedbackScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Feedback");
    static constexpr int kSubjectMax = 120;
    static constexpr int kMessageMax = 3000;

    // The categories in the order of the dropdown: label and the key sent.
    static const QList<QPair<QString, QString>> &categories();
    static std::optional<QString> validateSubject(const QString &value);
    static std::optional<QString> validateMessage(const QString &value);

    explicit FeedbackScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent = nullptr);
    ~FeedbackScreen() override;

    // Validates and sends the feedback (POST /feedback).
    QCoro::Task<> send();

    const QString &clientId() const { return m_clientId; }
    QString category() const;
    bool isSending() const;
    bool isSent() const { return m_sent; }
    const std::optional<QString> &errorText() const { return m_error; }

    AppScaffold *scaffold() const { return m_scaffold; }
    FormState *form() const { return m_form; }
    // The form's parts; null once the thank-you view shows.
    QComboBox *categoryInput() const { return m_category; }
    QLineEdit *subjectInput() const { return m_subject; }
    QPlainTextEdit *messageInput() const { return m_message; }
    FormField *subjectField() const { return m_subjectField; }
    FormField *messageField() const { return m_messageField; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QPushButton *sendButton() const { return m_send; }
    // The thank-you view's "Done"; null while the form shows.
    QPushButton *doneButton() const { return m_done; }

private:
    void buildForm();
    void showThanks();
    void refresh();

    std::shared_ptr<AccommodationApi> m_api;
    const QString m_clientId;
    std::optional<QString> m_error;
    BusyAction *m_sending;
    bool m_sent = false;

    AppScaffold *m_scaffold;
    QWidget *m_body;
    FormState *m_form;
    QComboBox *m_category = nullptr;
    QLineEdit *m_subject = nullptr;
    QPlainTextEdit *m_message = nullptr;
    FormField *m_subjectField = nullptr;
    FormField *m_messageField = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_done = nullptr;
};

} // namespace nestova
