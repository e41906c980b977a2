#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/utils/campus_institution.h"
#include "app/screens/auth/account_type_field.h"
#include "app/screens/auth/activity_choices.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/form_state.h"
#include "app/widgets/institution_picker.h"
#include "engine/async/generation.h"

class QScrollArea;

namespace nestova {

class AccommodationApi;
class AppScaffold;

// The card at the top of the profile setup page.
class ProfileSetupHeader : public QWidget {
    Q_OBJECT
public:
    explicit ProfileSetupHeader(QWidget *parent = nullptr);
};

// Completes the account profile: student or business, the student's institution, the business
// name, what the user offers and the campuses served. Loads the user with GET /auth/me and saves
// with PUT /auth/profile. The access gate shows it with `onSaved` (its re-check) and `onSignOut`;
// settings and the stays screen push it with the API client alone, and it closes with true after
// a successful save.
class ProfileSetupPage : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<QCoro::Task<>()>;

    static inline const QString kTitle = QStringLiteral("Account & campus");
    static inline const QString kLoadFailedText =
        QStringLiteral("Could not load your profile. Check your connection and try again.");
    static inline const QString kBusinessNameRequired = QStringLiteral("Enter your business name");

    ProfileSetupPage(std::shared_ptr<AccommodationApi> api, Callback onSaved = {}, Callback onSignOut = {},
                     QWidget *parent = nullptr);
    ~ProfileSetupPage() override;

    QCoro::Task<> load();
    QCoro::Task<> save();

    // The body of PUT /auth/profile for the current state.
    QJsonObject profileBody() const;

    // Form changes, as the controls make them.
    void chooseAccountType(const QString &type);
    void setBusinessFlag(bool on);
    void setInstitution(const QStringList &ids);
    void setActivity(const QString &id, bool selected);
    void setCampuses(const QStringList &ids);

    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    const std::optional<QString> &accountType() const { return m_accountType; }
    bool businessFlag() const { return m_business; }
    const QStringList &activities() const { return m_activities; }
    const QStringList &campusIds() const { return m_campusIds; }
    const std::optional<QString> &institutionId() const { return m_institutionId; }

    AppScaffold *scaffold() const { return m_scaffold; }
    QLineEdit *businessNameEdit() const { return m_businessName; }
    QCheckBox *businessSwitch() const { return m_businessSwitch; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *retryButton() const;
    AccountTypeField *accountTypeField() const { return m_typeField; }
    InstitutionPicker *institutionPicker() const { return m_institutionPicker; }
    InstitutionPicker *campusPicker() const { return m_campusPicker; }
    ActivityChoices *activityChoices() const { return m_activityChoices; }
    QLabel *accountNote() const { return m_note; }
    QLabel *activityHint() const { return m_activityHint; }
    QLabel *intro() const { return m_intro; }
    QLabel *errorLabel() const;
    // The fields that the last "Save profile" found invalid, with their messages.
    QStringList lastValidationErrors() const { return m_validationErrors; }

protected:
    // Return saves from anywhere in the form, as the default button of a dialog would.
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool businessNameValid() const;
    void showBody();
    void buildForm();
    void updateForm();
    bool validate();

    std::shared_ptr<AccommodationApi> m_api;
    Callback m_onSaved;
    Callback m_onSignOut;

    bool m_loading = true;
    std::optional<QString> m_loadError;
    bool m_saving = false;
    QList<CampusInstitution> m_institutions;
    std::optional<QString> m_accountType;
    std::optional<QString> m_institutionId;
    bool m_business = false;
    QStringList m_activities;
    QStringList m_campusIds;
    Generation m_loads;
    QStringList m_validationErrors;

    AppScaffold *m_scaffold;
    QScrollArea *m_scroll;
    QPointer<QLineEdit> m_businessName;
    QPointer<QWidget> m_form;
    QPointer<QLabel> m_intro;
    QPointer<AccountTypeField> m_typeField;
    QPointer<QLabel> m_note;
    QPointer<InstitutionPicker> m_institutionPicker;
    QPointer<QCheckBox> m_businessSwitch;
    QPointer<FormField> m_businessField;
    QPointer<QLabel> m_activityHint;
    QPointer<ActivityChoices> m_activityChoices;
    QPointer<InstitutionPicker> m_campusPicker;
    QPointer<QPushButton> m_saveButton;
    QPointer<FailureView> m_failure;
    QPointer<FormState> m_formState;
};

} // namespace nestova
