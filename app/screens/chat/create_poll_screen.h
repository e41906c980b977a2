#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace nestova {

class BusyAction;
class FormField;
class FormState;
class ToggleSwitch;

// The poll editor: a question, 2 to 12 options and whether several answers are allowed. It sends
// nothing itself: `onPublish` gets the poll and the screen's client id (one per screen, so that a
// retry after a failure is the same request), and the page closes with true once it succeeded.
class CreatePollScreen : public QWidget {
    Q_OBJECT
public:
    using Publish = std::function<QCoro::Task<>(QJsonObject poll, QString clientId)>;

    static inline const QString kTitle = QStringLiteral("Create poll");
    static constexpr int kMinOptions = 2;
    static constexpr int kMaxOptions = 12;
    static constexpr int kQuestionMax = 255;
    static constexpr int kOptionMax = 100;
    static inline const QString kDuplicateText = QStringLiteral("Use different answers for each option.");

    explicit CreatePollScreen(Publish onPublish, QWidget *parent = nullptr);
    ~CreatePollScreen() override;

    // Checks the form and hands the poll to the publisher; nothing while sending.
    QCoro::Task<> send();
    void addOption();
    void removeOption(int index);

    const QString &clientId() const { return m_clientId; }
    bool sending() const;
    const std::optional<QString> &error() const { return m_error; }
    bool multipleAnswers() const;

    QLineEdit *questionInput() const { return m_question; }
    FormField *questionField() const { return m_questionField; }
    QList<QLineEdit *> optionInputs() const;
    QList<FormField *> optionFields() const;
    // The remove buttons of the option rows (none with two options).
    QList<QToolButton *> removeButtons() const;
    QPushButton *addOptionButton() const { return m_addOption; }
    ToggleSwitch *multipleSwitch() const { return m_multiple; }
    QToolButton *sendButton() const { return m_sendButton; }
    QWidget *sendingMark() const { return m_sendingMark; }
    QLabel *errorLabel() const { return m_errorLabel; }

private:
    void rebuildOptions();
    void redraw();
    QCoro::Task<> publish(QJsonObject poll);

    Publish m_onPublish;
    QString m_clientId;
    FormState *m_form = nullptr;
    QLineEdit *m_question = nullptr;
    FormField *m_questionField = nullptr;
    QList<QPointer<QLineEdit>> m_options;
    QList<QPointer<FormField>> m_optionFields;
    QList<QPointer<QToolButton>> m_removeButtons;
    QVBoxLayout *m_optionsLayout = nullptr;
    QPushButton *m_addOption = nullptr;
    ToggleSwitch *m_multiple = nullptr;
    QToolButton *m_sendButton = nullptr;
    QWidget *m_sendingMark = nullptr;
    QLabel *m_errorLabel = nullptr;
    BusyAction *m_sending;
    bool m_guarded = false;
    std::optional<QString> m_error;
};

} // namespace nestova
