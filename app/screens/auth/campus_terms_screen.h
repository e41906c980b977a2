#pragma once

#include <QCoroTask>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace nestova {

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
    bool busy() const { return m_busy; }
    void setAgreed(bool agreed);

    // "Continue": runs `onAccept` once the box is ticked; nothing while it runs. (The action's
    // name in speech, `continue`, is a C++ keyword.)
    QCoro::Task<> proceed();
    // Opens the site's terms ("/terms/") or privacy page ("/privacy/") in the system browser.
    QCoro::Task<> openTerms();
    QCoro::Task<> openPrivacy();

    QCheckBox *agreeBox() const { return m_agreeBox; }
    QPushButton *continueButton() const { return m_continue; }
    QPushButton *termsButton() const { return m_terms; }
    QPushButton *privacyButton() const { return m_privacy; }
    ButtonLoadingIndicator *busyMark() const { return m_busyMark; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refreshButton();
    static QCoro::Task<> openSitePath(QString path);

    Callback m_onAccept;
    bool m_agreed = false;
    bool m_busy = false;
    QCheckBox *m_agreeBox;
    QPushButton *m_continue;
    QPushButton *m_terms;
    QPushButton *m_privacy;
    ButtonLoadingIndicator *m_busyMark;
};

} // namespace nestova
