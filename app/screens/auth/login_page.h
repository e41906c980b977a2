#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/services/business/auth_api.h"
#include "app/utils/campus_institution.h"
#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/form_state.h"
#include "engine/async/generation.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace nestova {

class AuthApi;
class AuthBrandPanel;
class BusyAction;
class ClockTimer;
class FormState;

// The page's modes, in this order. (`registration` is the register mode: `register` is a C++
// keyword.)
enum class AuthMode { login, registration, forgotPassword, resetPassword, signedIn };

// The one page through which a user gets a session: sign-in with an e-mail address or username,
// registration in four steps, the password reset by e-mailed code, and a short signed-in view.
// On success it stores the session, awaits `onSignedIn` (none for the "/login" route) and, if
// still shown, switches to the signed-in view.
class LoginPage : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>()>;
    using Action = QCoro::Task<> (LoginPage::*)();

    static constexpr int kFormMaxWidth = 500;
    static constexpr int kAvailabilityDelayMs = 500;

    // The availability-checked fields of registration.
    static const QStringList &checkedFields(); // "username", "email", "phone"

    explicit LoginPage(Callback onSignedIn = {}, QWidget *parent = nullptr);
    ~LoginPage() override;

    bool hasSignedInCallback() const { return bool(m_onSignedIn); }

    // ---- State ----
    AuthMode mode() const { return m_mode; }
    int registrationStep() const { return m_step; }
    bool busy() const;
    bool remember() const { return m_remember; }
    bool passwordsHidden() const { return m_hidePasswords; }
    bool confirmationsHidden() const { return m_hideConfirmations; }
    const QString &displayName() const { return m_displayName; }
    // The section key of the mode ("login", "register-<step>", "forgot", "reset", "signedIn").
    QString sectionKey() const;
    bool isTwoColumn() const;

    // The nine text fields, by name: "identifier", "email", "password", "confirmation", "otp",
    // "fullName", "businessName", "username", "phone". They live as long as the page; a mode
    // shows those it needs.
    QLineEdit *field(const QString &name) const;
    QString text(const QString &name) const;

    // Registration choices.
    const QString &accountType() const { return m_accountType; }
    bool isStudent() const { return m_isStudent; }
    bool operatesBusiness() const { return m_isBusiness; }
    const QStringList &activities() const { return m_activities; }
    const std::optional<QString> &institutionId() const { return m_institutionId; }
    const QStringList &campusIds() const { return m_campusIds; }
    const QList<CampusInstitution> &institutions() const { return m_institutions; }

    // Availability bookkeeping of one checked field.
    int availabilityGeneration(const QString &field) const;
    std::optional<QString> availabilityMessage(const QString &field) const;
    std::optional<QString> confirmedValue(const QString &field) const;
    bool isChecking(const QString &field) const { return m_checking.contains(field); }
    bool hasPendingCheck(const QString &field) const;

    // ---- Operations ----
    // The frame of every server action: validates the form (the first invalid field is scrolled
    // into view and nothing else happens), sets busy, awaits `action`, shows a failure in the
    // error dialog, and clears busy.
    QCoro::Task<> run(Action action);
    void switchMode(AuthMode mode);
    // A floating snack bar for 4 seconds.
    void showMessage(const QString &text);
    QCoro::Task<> submitLogin();
    QCoro::Task<> submitForgotPassword();
    QCoro::Task<> submitResetPassword();
    // Opens the help dialog with the support contacts.
    QCoro::Task<> openHelp();
    // "Continue to app": replaces the page's route with "/".
    void continueToApp();
    // "Sign out" of the signed-in view.
    QCoro::Task<> signOut();

    // Registration.
    QCoro::Task<> nextRegistrationStep();
    void changeRegistrationStep(int step);
    QCoro::Task<> submitRegister();
    void scheduleAvailability(const QString &field);
    QCoro::Task<bool> checkAvailability(QString field);
    void chooseAccountType(const QString &type);
    void setOperatesBusiness(bool on);
    void toggleActivity(const QString &id, bool checked);
    void setInstitutionId(const QString &id);
    void setCampusIds(const QStringList &ids);
    void setRemember(bool remember);
    // The value an availability check sends for a field: its text trimmed and lower-cased.
    QString availabilityValue(const QString &field) const;
    // The lines of the review, as "<label>\t<value>" in order (for the view and for tests).
    QStringList reviewLines() const;
    // The register body, its members in the order the server documents.
    JsonMembers registerBody() const;

    // ---- Views (of the section shown) ----
    QWidget *section() const { return m_section; }
    QPushButton *primaryButton() const { return m_primary; }
    ButtonLoadingIndicator *busyMark() const { return m_busyMark; }
    // A text link or button of the section by its text; null when none shows.
    QAbstractButton *link(const QString &text) const;
    // The status row under a checked field; null while it shows nothing.
    QWidget *availabilityStatus(const QString &field) const;
    AuthBrandPanel *brandPanel() const { return m_brandPanel; }
    QScrollArea *scrollArea() const { return m_scroll; }
    FormState *form() const { return m_form; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Availability {
        std::unique_ptr<ClockTimer> timer;
        Generation generation;
        std::optional<QString> message;
        std::optional<QString> confirmed;
    };

    void createFields();
    QLineEdit *makeField(const QString &name, const QString &icon, bool password = false, bool confirmation = false);
    void setMode(AuthMode mode);
    void rebuildSection();
    void refreshState();
    void refreshAvailabilityRows();
    void refreshRegistrationState();
    QCoro::Task<> runCheck(QString field);
    void applyLayout();
    void orderFocus();
    void cancelAvailability();
    QCoro::Task<> startAction(Action action);
    std::shared_ptr<AuthApi> authApi();
    QCoro::Task<> loadInstitutions();

    // Section builders (login_page_sections.cpp, login_page_registration.cpp).
    QWidget *buildLogin();
    QWidget *buildForgot();
    QWidget *buildReset();
    QWidget *buildSignedIn();
    QWidget *buildRegister();
    QWidget *buildRegisterDetails();
    QWidget *buildRegisterCampus();
    QWidget *buildRegisterSecurity();
    QWidget *buildAccountReview();
    QWidget *buildStepBar();
    QWidget *buildCard(const QString &icon, const QString &title, const QString &subtitle, QWidget *body);
    // A field of the section's form around one of the nine edits.
    QWidget *formField(const QString &label, const QString &name, std::function<std::optional<QString>(const QString &)> validator);
    QPushButton *makePrimary(const QString &label, const QString &icon, const QString &key, Action action);
    QPushButton *makeLink(const QString &text, std::function<void()> onClick, QWidget *parent);
    QWidget *statusRow(const QString &field);

    Callback m_onSignedIn;
    std::shared_ptr<AuthApi> m_api;

    AuthMode m_mode = AuthMode::login;
    int m_step = 0;
    // The server action under way (sign-in, registration, the reset, the availability checks of
    // step one): the primary button shows its spinner and the links wait meanwhile.
    BusyAction *m_acting = nullptr;
    bool m_remember = true;
    bool m_hidePasswords = true;
    bool m_hideConfirmations = true;
    QString m_displayName;

    QString m_accountType = QStringLiteral("student");
    bool m_isStudent = true;
    bool m_isBusiness = false;
    QStringList m_activities;
    std::optional<QString> m_institutionId;
    QStringList m_campusIds;
    QList<CampusInstitution> m_institutions;

    std::map<QString, Availability> m_availability;
    QSet<QString> m_checking;

    QHash<QString, QLineEdit *> m_fields;
    QWidget *m_fieldHome = nullptr; // keeps the edits that the section does not show

    AuthBrandPanel *m_brandPanel = nullptr;
    QWidget *m_formArea = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    QWidget *m_narrowHeader = nullptr;
    QPointer<QWidget> m_section;
    QPointer<FormState> m_form;
    QPointer<QPushButton> m_primary;
    QPointer<ButtonLoadingIndicator> m_busyMark;
    QString m_primaryLabel;
    QString m_focusedSection; // the section that last put the keyboard on its first input
    QList<QPointer<QAbstractButton>> m_links;       // disabled while busy
    QHash<QString, QPointer<QWidget>> m_statusRows; // availability rows of the section
    // Step 1's pieces that follow the business name as it is typed.
    QPointer<QWidget> m_activityChoices;
    QPointer<QWidget> m_businessHint;
};

} // namespace nestova
