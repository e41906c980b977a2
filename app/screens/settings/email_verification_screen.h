#pragma once

#include <QCoroTask>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace nestova {

class AccommodationApi;
class AppScaffold;
class BusyAction;
class ScreenBase;

// "Email verification": asks the server to mail a six-digit code to the account's address and
// confirms the code the user types. Verification is optional; the page says so.
class EmailVerificationScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Email verification");
    static inline const QString kCodeSentAgain = QStringLiteral("A new code has been sent.");
    static inline const QString kEnterCode = QStringLiteral("Enter the 6-digit code from your email.");
    static inline const QString kLoadFailed = QStringLiteral("Could not load verification status. Please try again.");
    static inline const QString kNoAccount = QStringLiteral("Could not load your account. Please try again.");
    static inline const QString kOtherFailure =
        QStringLiteral("Could not complete verification. You can keep using the app and try later.");

    explicit EmailVerificationScreen(std::shared_ptr<AccommodationApi> api, QWidget *parent = nullptr);
    ~EmailVerificationScreen() override;

    // Reads the account's address and whether it is verified (GET /auth/me).
    QCoro::Task<> load();
    // Confirms the typed code when `confirm` is set, else asks for a (new) code.
    QCoro::Task<> run(bool confirm);

    // Until the first load answers.
    bool isLoading() const;
    // While a code is asked for or confirmed.
    bool isBusy() const;
    bool isVerified() const { return m_verified; }
    bool isCodeSent() const { return m_codeSent; }
    const QString &email() const { return m_email; }
    const QString &message() const { return m_message; }

    AppScaffold *scaffold() const { return m_scaffold; }
    // The parts of the current view; null when the view has none.
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *textLabel() const { return m_textLabel; }
    QLabel *messageLabel() const { return m_messageLabel; }
    QLineEdit *codeInput() const { return m_code; }
    QPushButton *mainButton() const { return m_main; }
    QPushButton *resendButton() const { return m_resend; }

private:
    // Draws the page anew from its state, unless it still loads.
    void rebuild();
    void showView();
    void setMessage(const QString &message);
    QCoro::Task<> runOnce(bool confirm, QString code);

    std::shared_ptr<AccommodationApi> m_api;
    // Asks for a code or confirms one, one at a time.
    BusyAction *m_sending;
    bool m_verified = false;
    bool m_codeSent = false;
    QString m_email;
    QString m_message;
    QString m_typedCode; // kept across redraws

    AppScaffold *m_scaffold;
    ScreenBase *m_base;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_textLabel = nullptr;
    QLabel *m_messageLabel = nullptr;
    QLineEdit *m_code = nullptr;
    QPushButton *m_main = nullptr;
    QPushButton *m_resend = nullptr;
};

} // namespace nestova
