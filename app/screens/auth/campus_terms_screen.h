#pragma once

#include <QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/widgets/failure_view.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace nestova {

class BusyAction;
class ButtonLoadingIndicator;

// The first-run welcome page on which the user agrees to the terms of use and the privacy
// policy; "Continue" reports the agreement through `onAccept`.
class CampusTermsScreen : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>()>;
    struct Feature {
        const char *icon;
        QString title;
        QString text;
    };
    static const QList<Feature> &features();

    explicit CampusTermsScreen(Callback onAccept, QWidget *parent = nullptr);

    bool agreed() const { return m_agreed; }
    bool busy() const;
    void setAgreed(bool agreed);

    // "Continue": runs `onAccept` once the box is ticked; nothing while it runs. (The action's
    // name in speech, `continue`, is a C++ keyword.) When `onAccept` fails, the page says why
    // and what to do, with "Retry", which runs it again.
    QCoro::Task<> proceed();
    // The sentence shown after the last acceptance failed; nothing once it succeeded or while
    // it runs again.
    const std::optional<QString> &failure() const { return m_failure; }
    // Opens the site's terms ("/terms/") or privacy page ("/privacy/") in the system browser; when
    // none opens it, a snack bar says so.
    QCoro::Task<> openTerms();
    QCoro::Task<> openPrivacy();

    QCheckBox *agreeBox() const { return m_agreeBox; }
    QPushButton *continueButton() const { return m_continue; }
    QPushButton *termsButton() const { return m_terms; }
    QPushButton *privacyButton() const { return m_privacy; }
    ButtonLoadingIndicator *busyMark() const { return m_busyMark; }
    QWidget *failureBox() const { return m_failureBox; }
    QLabel *failureLabel() const { return m_failureLabel; }
    QPushButton *retryButton() const { return m_retry; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refreshButton();
    void setFailure(std::optional<QString> failure);
    QCoro::Task<> accept();
    QCoro::Task<> openSitePath(QString path);

    Callback m_onAccept;
    bool m_agreed = false;
    BusyAction *m_accepting;
    std::optional<QString> m_failure;
    QCheckBox *m_agreeBox;
    QPushButton *m_continue;
    QPushButton *m_terms;
    QPushButton *m_privacy;
    ButtonLoadingIndicator *m_busyMark;
    FailureView *m_failureBox;
    QLabel *m_failureLabel;
    QPushButton *m_retry;
};

} // namespace nestova
