#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/services/business/campus_api.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace nestova {

class BusyAction;
class ButtonLoadingIndicator;

// The page on which a channel admin creates a SpillBox prompt (no `promptId`) or a member
// answers one. It sends one request and closes with true once the server took the text; the
// page below shows the confirmation. While the request runs the page cannot be left.
class SpillBoxComposeScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 680;
    static constexpr int kQuestionLimit = 500;
    static constexpr int kAnswerLimit = 2000;

    SpillBoxComposeScreen(CampusApi api, QString channelId, std::optional<QString> promptId,
                          std::optional<QString> question, bool questionMode, QWidget *parent = nullptr);
    ~SpillBoxComposeScreen() override;

    bool creating() const { return !m_promptId.has_value(); }
    bool questionMode() const { return m_questionMode; }
    int limit() const { return creating() ? kQuestionLimit : kAnswerLimit; }
    const QString &clientId() const { return m_clientId; }
    bool isBusy() const;
    const std::optional<QString> &errorText() const { return m_error; }

    QString titleText() const;
    QString fieldLabelText() const;
    QString hintText() const;
    QString buttonText() const;
    // The confirmation shown on the page below after a send.
    QString sentText() const;

    QPlainTextEdit *field() const { return m_field; }
    QPushButton *sendButton() const { return m_send; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QLabel *leadText() const { return m_lead; }
    QLabel *questionText() const { return m_question; }
    QLabel *counterText() const { return m_counter; }

    // The send button's action.
    QCoro::Task<> send();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> post(QString text);
    void onTextChanged();
    void refresh();

    CampusApi m_api;
    QString m_channelId;
    std::optional<QString> m_promptId;
    std::optional<QString> m_questionTextValue;
    bool m_questionMode;
    QString m_clientId;
    BusyAction *m_sending = nullptr;
    std::optional<QString> m_error;
    bool m_guardSet = false;
    bool m_trimming = false;

    QPlainTextEdit *m_field = nullptr;
    QPushButton *m_send = nullptr;
    ButtonLoadingIndicator *m_busyMark = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_lead = nullptr;
    QLabel *m_question = nullptr;
    QLabel *m_counter = nullptr;
};

} // namespace nestova
