#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace nestova {

// The page of the root route "/": from the two first-run flags and the stored session it shows
// the intro, the terms, the sign-in page, or the signed-in app (the access gate around the
// shell), and decides again whenever one of those flows finishes. Its page is replaced, never
// pushed.
class CampusStartupGate : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kIntroDoneKey = "campusIntroDone";
    static constexpr const char *kTermsAcceptedKey = "campusTermsAccepted";

    explicit CampusStartupGate(QWidget *parent = nullptr);
    ~CampusStartupGate() override;

    // "loading" until the first decision, then "intro", "terms", "auth" or "app".
    const QString &stage() const { return m_stage; }
    const QString &displayName() const { return m_displayName; }
    const QString &userEmail() const { return m_userEmail; }
    // The page shown for the stage.
    QWidget *page() const { return m_page; }
    // While the first decision failed: the sentence shown in place of the loading page, with
    // "Retry" (the stage stays "loading").
    const std::optional<QString> &failure() const { return m_failure; }

    // Reads the flags and the session again and shows the page of the stage they give. Store
    // failures reach the caller as StoreUnavailableException, with the user's sentence; the
    // stage stays.
    QCoro::Task<> load();
    // "Retry" after a failed first decision: the loading page again, then `load`.
    QCoro::Task<> retry();
    // Stores "campusIntroDone", then decides again.
    QCoro::Task<> finishIntro();
    // Stores "campusTermsAccepted", then decides again.
    QCoro::Task<> acceptTerms();
    // Clears the session (no server call), then decides again.
    QCoro::Task<> signOut();

Q_SIGNALS:
    void stageChanged(const QString &stage);

private:
    // The first decision (and each retry of it): a failure ends in the failure page, not in a
    // loading page without end.
    QCoro::Task<> decideFirst();
    void showStage(const QString &stage);
    void showFailure(const QString &message);
    void replacePage(QWidget *page);
    QWidget *buildPage(const QString &stage);

    QString m_stage = QStringLiteral("loading");
    QString m_displayName;
    QString m_userEmail;
    std::optional<QString> m_failure;
    QPointer<QWidget> m_page;
};

} // namespace nestova
