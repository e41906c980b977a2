/*
 * Keeps the state of one poll being written and offers it through operations, field rules and
 * read-only accessors. The optional members use an empty value for "not chosen" or "nothing to
 * report". Operations on options, switches and the deadline dialogs are ignored during a publish,
 * while setCampus() and setDeadline() apply at once. Widgets are plain pointers, since Qt's parent
 * tree owns them; the API is a shared pointer, so that a request can outlive the page.
 */
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/services/business/campus_activity_api.h"
#include "app/utils/campus_institution.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace nestova {

class BusyAction;
class AppBar;
class FormField;
class FormState;
class InstitutionPicker;
class ToggleSwitch;

// The page on which a user creates a campus poll: question, details, the audience (every
// university and college, or one campus and optionally only its users), two to eight options and
// the closing moment. Fields are checked only on "Publish"; on success the page closes with the
// new poll's id. Every attempt from one editor sends the same client id.
class CampusActivityEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 680;
    static constexpr int kMaxQuestion = 120;
    // Counted on the untrimmed text and enforced by cutting it after a change, as the details
    // input has no limit of its own.
    static constexpr int kMaxDetails = 2000;
    static constexpr int kMaxOption = 120;
    // The constructor starts with this many empty options, and removeOption() never goes below it.
    static constexpr int kMinOptions = 2;
    static constexpr int kMaxOptions = 8;
    // The span from now to the last date on offer, 89 × 86,400 seconds. It limits the date dialog
    // only; save() checks just that the deadline lies ahead.
    static constexpr qint64 kLastDaySeconds = 7'689'600; // 89 days
    static inline const QString kChooseCampus = QStringLiteral("Choose a campus.");
    static inline const QString kChooseDeadline = QStringLiteral("Choose a closing date and time.");
    static inline const QString kFutureDeadline = QStringLiteral("Choose a future deadline.");
    static inline const QString kDistinctOptions = QStringLiteral("Poll options must be different.");
    static inline const QString kNote = QStringLiteral(
        "One vote per person. Votes can change until the poll closes. Results show counts, not voter identities.");

    // The kind is sent unchanged in the body. A null api is allowed and gives a default one.
    CampusActivityEditor(std::shared_ptr<CampusActivityApi> api, QString kind = QStringLiteral("poll"),
                         QWidget *parent = nullptr);
    ~CampusActivityEditor() override;

    // ---- Operations ----
    QCoro::Task<> save();
    // Returns without a change if either dialog is cancelled.
    QCoro::Task<> pickDeadline();
    void addOption();
    void removeOption(int index);
    void setAllCampuses(bool on);
    void setCampusUsersOnly(bool on);
    // Pass nullopt to clear the choice. The id is not checked against institutions().
    void setCampus(std::optional<QString> institutionId);

    // ---- Field rules ----
    static std::optional<QString> questionError(const QString &text);
    static std::optional<QString> detailsError(const QString &text);
    static std::optional<QString> optionError(const QString &text);
    // The create body of the form as it stands.
    QJsonObject body() const;

    // ---- State ----
    const QString &clientId() const { return m_clientId; }
    const std::optional<QDateTime> &deadline() const { return m_deadline; }
    // Takes the moment as it is, without a range check; save() refuses one that is not in the
    // future.
    void setDeadline(std::optional<QDateTime> deadline);
    // Keeps its value while the poll is for all campuses, so read it together with
    // isAllCampuses().
    const std::optional<QString> &campus() const { return m_campus; }
    const std::optional<QString> &errorText() const { return m_error; }
    bool isSaving() const;
    bool isAllCampuses() const { return m_allCampuses; }
    bool isCampusUsersOnly() const { return m_campusUsersOnly; }
    // Empty until loading has finished, and also after it has failed.
    const QList<CampusInstitution> &institutions() const { return m_institutions; }
    int optionCount() const { return int(m_options.size()); }

    // ---- Views, for tests ----
    AppBar *appBar() const { return m_appBar; }
    QLineEdit *questionEdit() const { return m_question; }
    QLabel *questionCounter() const { return m_counter; }
    QPlainTextEdit *detailsEdit() const { return m_details; }
    ToggleSwitch *allCampusesSwitch() const { return m_allSwitch; }
    ToggleSwitch *campusUsersSwitch() const { return m_usersSwitch; }
    QWidget *campusUsersRow() const { return m_usersRow; }
    // Null while the poll is for all campuses. Loading the institutions and setAllCampuses()
    // replace the picker, so the pointer should be fetched anew and not kept.
    InstitutionPicker *campusPicker() const { return m_picker; }
    QLineEdit *optionEdit(int index) const;
    QToolButton *removeOptionButton(int index) const;
    FormField *optionField(int index) const;
    FormField *questionField() const { return m_questionField; }
    FormField *detailsField() const { return m_detailsField; }
    QPushButton *addOptionButton() const { return m_addOption; }
    QPushButton *deadlineButton() const { return m_deadlineButton; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QPushButton *publishButton() const { return m_publish; }
    FormState *form() const { return m_form; }

private:
    // The widgets of one option. Field, edit and remove button sit inside the row widget, so
    // deleting the row deletes them too; an entry must leave m_options before that happens.
    struct OptionRow {
        QWidget *row = nullptr;
        FormField *field = nullptr;
        QLineEdit *edit = nullptr;
        QToolButton *remove = nullptr;
    };

    void rebuild();
    void rebuildPicker();
    void renumberOptions();

    std::shared_ptr<CampusActivityApi> m_api;
    QString m_kind;
    // Fixed for the life of the editor.
    QString m_clientId;
    QList<CampusInstitution> m_institutions;
    std::optional<QDateTime> m_deadline;
    std::optional<QString> m_campus;
    // One message shared by a failed load, a refusal in save() and a failed publish; the latest
    // replaces the one before, and save() clears it before sending.
    std::optional<QString> m_error;
    BusyAction *m_publishing = nullptr;
    bool m_allCampuses = false;
    bool m_campusUsersOnly = false;

    AppBar *m_appBar = nullptr;
    FormState *m_form = nullptr;
    QLineEdit *m_question = nullptr;
    QLabel *m_counter = nullptr;
    FormField *m_questionField = nullptr;
    QPlainTextEdit *m_details = nullptr;
    FormField *m_detailsField = nullptr;
    ToggleSwitch *m_allSwitch = nullptr;
    QWidget *m_pickerSlot = nullptr;
    InstitutionPicker *m_picker = nullptr;
    QWidget *m_usersRow = nullptr;
    ToggleSwitch *m_usersSwitch = nullptr;
    QVBoxLayout *m_optionColumn = nullptr;
    // The order here is the order on the page, in the numbering and in the body.
    QList<OptionRow> m_options;
    QPushButton *m_addOption = nullptr;
    QPushButton *m_deadlineButton = nullptr;
    QLabel *m_deadlineText = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_publish = nullptr;
};

} // namespace nestova
