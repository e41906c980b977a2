/*
 * Loads the user and the institutions, lets the user edit the account in one form and sends the
 * result. The controls report to setters, which change members such as m_accountType and
 * m_activities and then call updateForm() to write that state back to the controls. showBody()
 * replaces the whole body with a skeleton, an error view or the form, while the business name
 * input survives each replacement and itself holds the typed name. save() checks the fields that
 * apply, sends profileBody() and then awaits m_onSaved or closes the route. After a wait, load()
 * and save() confirm that the page still exists before they touch it.
 */
#include "app/screens/settings/profile_setup_page.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/config/brand_colors.h"
#include "app/config/campus_palette.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/account_access_events.h"
#include "app/utils/failure_details.h"
#include "app/screens/auth/account_type_field.h"
#include "app/screens/auth/activity_choices.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/institution_picker.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/async/cancelled.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/frame_callbacks.h"
#include "engine/navigator.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

constexpr int kMaxFormWidth = 640;

const QString kStudentIntro = QStringLiteral(
    "Select your institution to continue. Next, upload the front and back of your student ID in Oskavi.");
const QString kOtherIntro = QStringLiteral(
    "Complete your account details to continue. Choose Student or Business and fill in the required fields.");
const QString kStudentNote =
    QStringLiteral("Upload clear photos of the front and back of your student ID card. Both sides are required.");
const QString kBusinessNote = QStringLiteral(
    "Upload a registration certificate, trading licence, invoice or receipt showing your business or provider name "
    "and activity. Accommodation providers can upload residence and property-management documents.");
const QString kActivityHint = QString::fromUtf8(
    "To offer accommodation, items or services, turn on \u201cI operate a business\u201d and enter your business name.");

// Plain text keeps a label from reading markup into its string, which QLabel would otherwise try
// to detect. The style name travels as the "textStyle" property.
QLabel *profileTextLabel(const QString &text, const char *style, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("textStyle", style);
    return label;
}

// A missing or non-array value gives an empty list, and entries that are not strings are dropped:
// ["a", 3, "b"] becomes "a", "b".
QStringList textList(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &entry : value.toArray())
        if (entry.isString())
            list.append(entry.toString());
    return list;
}

} // namespace

ProfileSetupHeader::ProfileSetupHeader(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("profileSetupHeader"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("profileSetupCard"));
    // The brand's gradient, the same in every theme.
    const CampusPalette palette = CampusPalette::of(this);
    // The selector names the card because QLabel is itself a QFrame: a plain QFrame rule would
    // paint the gradient behind each label too.
    card->setStyleSheet(QStringLiteral("QFrame#profileSetupCard { border-radius: 16px; background: qlineargradient("
                                       "x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); } QLabel { color: %3; }")
                            .arg(ThemeStyle::css(palette.accent()), ThemeStyle::css(brand::kDarkBlue), ThemeStyle::css(palette.onAccent())));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(8);
    auto *top = new QHBoxLayout;
    auto *icon = new QLabel(AppFonts::iconGlyph(QStringLiteral("school")), card);
    // The glyph is a character of the icon font, so the label needs that font to draw it as an
    // icon.
    icon->setFont(AppFonts::iconFont(28));
    top->addWidget(icon);
    auto *kicker = profileTextLabel(QStringLiteral("YOUR CAMPUS CONNECTION"), "overline", card);
    top->addWidget(kicker, 1);
    layout->addLayout(top);
    layout->addWidget(profileTextLabel(QStringLiteral("Make campus yours."), "headline", card));
    layout->addWidget(profileTextLabel(
        QStringLiteral("Choose what describes you, what you offer, and the campuses you serve."), "body", card));
    auto *bottom = new QHBoxLayout;
    auto *tune = new QLabel(AppFonts::iconGlyph(QStringLiteral("tune")), card);
    tune->setFont(AppFonts::iconFont(18));
    bottom->addWidget(tune);
    bottom->addWidget(profileTextLabel(QStringLiteral("You can change these details any time."), "caption", card), 1);
    layout->addLayout(bottom);
    outer->addWidget(card);
}

// The business name input has to exist before the first showBody(), which reparents it. That first
// call shows the skeleton, as m_loading starts out true.
ProfileSetupPage::ProfileSetupPage(std::shared_ptr<AccommodationApi> api, Callback onSaved, Callback onSignOut,
                                   QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_onSaved(std::move(onSaved)), m_onSignOut(std::move(onSignOut))
{
    setObjectName(QStringLiteral("profileSetupPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scaffold = new AppScaffold(m_scroll, this);
    auto *bar = new AppBar(kTitle);
    // Shown by the gate, the page is the app's only way on: no way back.
    bar->setAutomaticallyImplyLeading(!m_onSaved);
    if (m_onSignOut) {
        // The action holds its own copy of the callback and does not reach through the page for
        // it.
        bar->addAction(QStringLiteral("logout"), QStringLiteral("Sign out"), [signOut = m_onSignOut] {
            startDetached(signOut());
        });
    }
    m_scaffold->setAppBar(bar);
    layout->addWidget(m_scaffold);
    // Owned by the page for its whole life: the form is built around it.
    m_businessName = new QLineEdit(this);
    m_businessName->setObjectName(QStringLiteral("businessName"));
    m_businessName->hide();
    // Runs for typing and for the setText() in load() alike; updateForm() returns at once while no
    // form is built.
    connect(m_businessName, &QLineEdit::textChanged, this, [this] { updateForm(); });
    showBody();
    startDetached(load());
}

ProfileSetupPage::~ProfileSetupPage() = default;

// Null unless an error view exists: m_failure is a QPointer and clears itself when the body
// holding the view is deleted.
QPushButton *ProfileSetupPage::retryButton() const
{
    return m_failure ? m_failure->retryButton() : nullptr;
}

QLabel *ProfileSetupPage::errorLabel() const
{
    return m_failure ? m_failure->messageLabel() : nullptr;
}

// Fetches both parts, then fills the form state or sets m_loadError, and shows the matching body.
// It may be called again while an earlier call is waiting; the newest call wins.
QCoro::Task<> ProfileSetupPage::load()
{
    QPointer<ProfileSetupPage> self(this);
    // A later load takes a newer ticket, so this one finds itself out of date after its waits and
    // drops its result.
    const quint64 ticket = m_loads.next();
    m_loading = true;
    m_loadError.reset();
    showBody();
    // The copy keeps the client alive in the coroutine if the page goes away during a request.
    auto api = m_api;
    // Both at once, then both awaited.
    auto institutionsTask = CampusInstitution::load();
    auto userTask = api->currentUser();
    QList<CampusInstitution> institutions;
    QJsonObject user;
    std::exception_ptr failure;
    // Each task has its own try block, so a failure of the first still lets the second be awaited.
    // If both fail, the failure of the institutions is the one reported.
    try {
        institutions = co_await std::move(institutionsTask);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        user = co_await std::move(userTask);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    // The page is tested first because m_loads is one of its members. An outdated load leaves
    // m_loading alone, as the newer one is still using it.
    if (!self || !m_loads.isCurrent(ticket))
        co_return;
    m_loading = false;
    if (failure) {
        qCInfo(lcUi).noquote() << "loading the profile setup failed:" << chatFailureDetails(failure);
        m_loadError = failureText<AccommodationException>(failure, kLoadFailedText);
        showBody();
        co_return;
    }
    m_institutions = institutions;
    const QJsonValue type = user.value(QStringLiteral("accountType"));
    // Just the two known types are taken over; with another value, or none, the type stays unset
    // and the user has to choose.
    m_accountType.reset();
    if (type == QLatin1String("student") || type == QLatin1String("business"))
        m_accountType = type.toString();
    const QJsonValue institution = user.value(QStringLiteral("institutionId"));
    m_institutionId = institution.isString() ? std::optional<QString>(institution.toString()) : std::nullopt;
    const QJsonValue businessName = user.value(QStringLiteral("businessName"));
    m_businessName->setText(businessName.isString() ? businessName.toString() : QString());
    // A stored business name is enough to turn the flag on, so a student with the name "Kiosk"
    // starts with the switch on. This reads the input, so it has to follow setText().
    m_business = m_accountType == QStringLiteral("business") || !m_businessName->text().isEmpty();
    // An id that the server repeats is taken once, at its first position.
    for (const QString &id : textList(user.value(QStringLiteral("activities"))))
        if (!m_activities.contains(id))
            m_activities.append(id);
    m_campusIds = textList(user.value(QStringLiteral("campusIds")));
    m_loadError.reset();
    showBody();
}

// Blanks at the ends do not count: " A " has one character left and fails, "Jo" passes.
bool ProfileSetupPage::businessNameValid() const
{
    return m_businessName->text().trimmed().size() >= 2;
}

// Leaves out what the form is not showing. For a student with the switch off and no activities,
// businessName is null and activities and campusIds are empty arrays, even if a name is still in
// the hidden input.
QJsonObject ProfileSetupPage::profileBody() const
{
    const bool student = m_accountType == QStringLiteral("student");
    QJsonObject body;
    body.insert(QStringLiteral("accountType"), m_accountType.value_or(QString()));
    body.insert(QStringLiteral("isStudent"), student);
    // The key is present for students alone. A default QJsonValue is null, so the key stays in the
    // object when no institution is chosen; an undefined value would remove it.
    if (student)
        body.insert(QStringLiteral("institutionId"), m_institutionId ? QJsonValue(*m_institutionId) : QJsonValue());
    body.insert(QStringLiteral("businessName"),
                m_business ? QJsonValue(m_businessName->text().trimmed()) : QJsonValue(QJsonValue::Null));
    body.insert(QStringLiteral("activities"), QJsonArray::fromStringList(m_activities));
    body.insert(QStringLiteral("campusIds"), QJsonArray::fromStringList(!m_activities.isEmpty() || m_business
                                                                            ? m_campusIds
                                                                            : QStringList()));
    return body;
}

// A new type starts the offer afresh: the flag follows the type, and activities and campuses are
// cleared. The institution and the typed business name stay. Choosing the current type again
// returns early, so it wipes nothing.
void ProfileSetupPage::chooseAccountType(const QString &type)
{
    if (m_accountType == type)
        return;
    m_accountType = type;
    m_business = type == QLatin1String("business");
    m_activities.clear();
    m_campusIds.clear();
    updateForm();
}

void ProfileSetupPage::setBusinessFlag(bool on)
{
    // A business is always one.
    if (m_accountType == QStringLiteral("business"))
        on = true;
    // The form is refreshed even without a change, because a click has already flipped the check
    // box. When the business type forces the flag back on, updateForm() restores the tick.
    if (on == m_business) {
        updateForm();
        return;
    }
    m_business = on;
    // Activities and campuses depend on the business, so they go with it. The typed name stays in
    // its input and is there again when the switch is turned back on.
    if (!on) {
        m_activities.clear();
        m_campusIds.clear();
    }
    updateForm();
}

// The picker reports a list, of which the first id is used; an empty list clears the choice.
void ProfileSetupPage::setInstitution(const QStringList &ids)
{
    m_institutionId = ids.isEmpty() ? std::nullopt : std::optional<QString>(ids.first());
    updateForm();
}

// Keeps the ids in the order they were chosen. Selecting one twice has no further effect, and
// neither does clearing one that is absent.
void ProfileSetupPage::setActivity(const QString &id, bool selected)
{
    if (selected && !m_activities.contains(id))
        m_activities.append(id);
    else if (!selected)
        m_activities.removeAll(id);
    updateForm();
}

void ProfileSetupPage::setCampuses(const QStringList &ids)
{
    m_campusIds = ids;
    updateForm();
}

// Rebuilds the body from m_loading and m_loadError, in that order, so a running load hides an
// earlier error.
void ProfileSetupPage::showBody()
{
    // The input leaves the old form first. It would otherwise be deleted with that form, and its
    // text lost.
    m_businessName->setParent(this);
    m_businessName->hide();
    if (m_form)
        m_form->deleteLater();
    auto *content = new CentredColumn(kMaxFormWidth);
    m_form = content->column();
    QVBoxLayout *column = content->columnLayout();
    column->setSpacing(14);
    if (m_loading) {
        column->addWidget(new LoadingSkeleton(SkeletonLayout::form, 1, m_form));
    } else if (m_loadError) {
        m_failure = new FailureView(FailureView::Form::page, *m_loadError, m_form);
        m_failure->setIconShown(false);
        m_failure->messageLabel()->setObjectName(QStringLiteral("profileSetupError"));
        m_failure->retryButton()->setObjectName(QStringLiteral("profileSetupRetry"));
        column->addWidget(m_failure, 1);
        connect(m_failure, &FailureView::retryRequested, this, [this] { startDetached(load()); });
    } else {
        buildForm();
    }
    // The scroll area takes ownership of the new body and deletes the one it held, which clears
    // the QPointers to the old controls.
    m_scroll->setWidget(content);
}

// Makes the controls from the current state and connects them to the setters. What is visible or
// enabled is left to updateForm() at the end, so those rules are not repeated here.
void ProfileSetupPage::buildForm()
{
    // The cast is unchecked: it relies on showBody() having set m_form to a widget whose layout is
    // a QVBoxLayout.
    auto *column = static_cast<QVBoxLayout *>(m_form->layout());
    // Without onSaved there is no intro, so m_intro stays null and updateForm() tests for that.
    if (m_onSaved) {
        m_intro = profileTextLabel(QString(), "body", m_form);
        m_intro->setObjectName(QStringLiteral("profileSetupIntro"));
        m_intro->setAccessibleDescription(QStringLiteral("live"));
        column->addWidget(m_intro);
    }
    column->addWidget(new ProfileSetupHeader(m_form));

    m_typeField = new AccountTypeField(m_accountType.value_or(QString()),
                                       [this](const QString &type) { chooseAccountType(type); }, nullptr, m_form);
    column->addWidget(m_typeField);
    m_note = profileTextLabel(QString(), "caption", m_form);
    m_note->setObjectName(QStringLiteral("accountTypeNote"));
    column->addWidget(m_note);

    InstitutionPickerOptions single;
    // Made for each account type and merely hidden for those who are not students, so changing the
    // type needs no rebuild.
    m_institutionPicker = new InstitutionPicker(
        m_institutions, false, [this](const QStringList &ids) { setInstitution(ids); },
        m_institutionId ? QStringList{*m_institutionId} : QStringList(), single, nullptr, m_form);
    m_institutionPicker->setObjectName(QStringLiteral("profile-institution"));
    column->addWidget(m_institutionPicker);

    m_businessSwitch = new QCheckBox(QStringLiteral("I operate a business"), m_form);
    m_businessSwitch->setObjectName(QStringLiteral("businessSwitch"));
    column->addWidget(m_businessSwitch);
    // Listens to clicked(), which setChecked() does not emit, so updateForm() can write the state
    // back without calling the setter again.
    connect(m_businessSwitch, &QCheckBox::clicked, this, [this](bool on) { setBusinessFlag(on); });

    // The rule passes while the flag is off. No form state is given here; validate() adds the
    // field when it applies.
    m_businessField = new FormField(nullptr, QStringLiteral("Business name"), m_businessName,
                                    [this](const QString &) -> std::optional<QString> {
                                        if (m_business && !businessNameValid())
                                            return kBusinessNameRequired;
                                        return std::nullopt;
                                    },
                                    m_form);
    // showBody() hid the input explicitly, and a child hidden that way stays hidden when its
    // parent is shown.
    m_businessName->show();
    column->addWidget(m_businessField);

    auto *heading = profileTextLabel(QStringLiteral("What would you like to do?"), "title", m_form);
    column->addWidget(heading);
    m_activityHint = profileTextLabel(kActivityHint, "caption", m_form);
    m_activityHint->setObjectName(QStringLiteral("activityHint"));
    column->addWidget(m_activityHint);
    m_activityChoices = new ActivityChoices(m_activities, false,
                                            [this](const QString &id, bool checked) { setActivity(id, checked); }, m_form);
    column->addWidget(m_activityChoices);

    InstitutionPickerOptions multiple;
    m_campusPicker = new InstitutionPicker(
        m_institutions, true, [this](const QStringList &ids) { setCampuses(ids); }, m_campusIds, multiple, nullptr,
        m_form);
    m_campusPicker->setObjectName(QStringLiteral("profile-campuses"));
    column->addWidget(m_campusPicker);

    m_saveButton = new QPushButton(QStringLiteral("Save profile"), m_form);
    m_saveButton->setObjectName(QStringLiteral("profileSetupSave"));
    // Qt lets a default button answer Return inside a dialog; on this page keyPressEvent() does
    // that work.
    m_saveButton->setDefault(true);
    column->addWidget(m_saveButton);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { startDetached(save()); });
    column->addStretch();
    // Has to come after the last control is made, since updateForm() uses them with no null checks
    // beyond those on m_typeField and m_intro.
    updateForm();
    // The keyboard starts at the first field, once the form is on screen.
    QPointer<AccountTypeField> field = m_typeField;
    // The form may be replaced before the next frame, so the callback holds a QPointer and tests
    // it.
    afterNextFrame(this, [field] {
        if (field)
            field->comboBox()->setFocus();
    });
}

// The one place that turns the state into what the controls show; setters call it after a change.
// It can run repeatedly with the same result. m_typeField stands for the whole form and is null
// while the skeleton or an error is on show.
void ProfileSetupPage::updateForm()
{
    if (!m_typeField)
        return;
    const bool student = m_accountType == QStringLiteral("student");
    const bool business = m_accountType == QStringLiteral("business");
    if (m_intro)
        m_intro->setText(student ? kStudentIntro : kOtherIntro);
    m_typeField->setValue(m_accountType.value_or(QString()));
    m_note->setText(student ? kStudentNote : business ? kBusinessNote : QString());
    m_note->setVisible(student || business);
    m_institutionPicker->setVisible(student);
    m_institutionPicker->setInitialIds(m_institutionId ? QStringList{*m_institutionId} : QStringList());
    m_businessSwitch->setChecked(m_business);
    // For a business account the switch is ticked and locked, in line with setBusinessFlag().
    m_businessSwitch->setEnabled(!business);
    m_businessField->setVisible(m_business);
    // The flag alone is not enough: with the name "A" the hint stays and the activities are
    // disabled, with "Jo" they open up. Activities already chosen stay selected if the name
    // becomes too short.
    const bool canOffer = m_business && businessNameValid();
    m_activityHint->setVisible(!canOffer);
    m_activityChoices->setSelected(m_activities);
    m_activityChoices->setChoicesEnabled(canOffer);
    // The same condition decides whether campuses are validated in validate() and sent in
    // profileBody(); change all three together.
    m_campusPicker->setVisible(!m_activities.isEmpty() || m_business);
    m_campusPicker->setInitialIds(m_campusIds);
    m_saveButton->setText(m_saving ? QString::fromUtf8("Saving\u2026") : QStringLiteral("Save profile"));
    m_saveButton->setEnabled(!m_saving);
}

// Qt passes a key up to the page when the focused child ignores it. m_saveButton is null while
// there is no form, and then Return goes on to the base class, as it does during a save.
void ProfileSetupPage::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_saveButton && !m_saving) {
        startDetached(save());
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ProfileSetupPage::validate()
{
    // Only the fields on show take part, in the order of the form.
    if (m_formState)
        m_formState->deleteLater();
    // A new state is made for each attempt because the fields that apply can change between two. A
    // student with the switch off and no activities is checked for type and institution alone.
    m_formState = new FormState(this);
    m_formState->addField(m_typeField);
    if (m_accountType == QStringLiteral("student"))
        m_formState->addField(m_institutionPicker);
    if (m_business)
        m_formState->addField(m_businessField);
    if (!m_activities.isEmpty() || m_business)
        m_formState->addField(m_campusPicker);
    m_validationErrors.clear();
    // Runs through the whole list instead of stopping at the first error, so m_validationErrors is
    // complete and in form order.
    for (FormField *field : m_formState->fields()) {
        field->validate();
        if (field->errorText())
            m_validationErrors.append(*field->errorText());
    }
    return validateAndReveal(m_formState);
}

// Sends the profile once at a time. On failure the form is unlocked again with the user's input
// still in it.
QCoro::Task<> ProfileSetupPage::save()
{
    // The order matters: a second Return or click during a save stops at m_saving, and validate()
    // needs the fields that exist once the form is built.
    if (m_saving || !m_typeField || !validate())
        co_return;
    QPointer<ProfileSetupPage> self(this);
    m_saving = true;
    updateForm();
    // Taken before the first wait, so edits made during the request do not change what is sent.
    const QJsonObject body = profileBody();
    auto api = m_api;
    // The callback may remove the page and with it m_onSaved. The copy keeps the function alive
    // until its coroutine has finished.
    auto onSaved = m_onSaved;
    std::exception_ptr failure;
    try {
        co_await api->updateCampusProfile(body);
        if (!self)
            co_return;
        if (onSaved) {
            co_await onSaved();
        } else {
            // Without a callback the page closes with true as the route's result. m_saving stays
            // set, so no second save can start while the page goes away.
            AccountAccessEvents::recheck();
            if (Navigator *navigator = Navigator::of(self))
                navigator->popRoute(self, true);
            co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure); // a route that onSaved awaited went with its navigator
    if (!self)
        co_return;
    if (failure) {
        qCInfo(lcUi).noquote() << "saving the profile failed:" << chatFailureDetails(failure);
        // Not awaited, so the button comes back at once instead of waiting for the error display
        // to finish.
        startDetached(showAppError(self, failureText(failure)));
    }
    // Also reached when onSaved() succeeds but the page is still there, which leaves the form
    // usable again.
    m_saving = false;
    updateForm();
}

} // namespace nestova
