/*
 * Builds the form for a new poll, keeps its answers and hands them to the campus API. The
 * constructor lays out the widgets once; later state changes that show on the page end in
 * rebuild(), which copies the members into the widgets, so the members hold the truth for
 * audience, deadline and error. Question, details and option texts live in their inputs and are
 * read by body(). save() validates, takes a snapshot with body() and runs the request through
 * m_publishing, whose running state locks the form. Coroutines hold a QPointer to the page and
 * test it after a wait, as the page can be destroyed meanwhile.
 */
#include "app/screens/connect/campus_activity_editor.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTimeZone>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include "app/utils/local_now.h"
#include "app/config/campus_palette.h"
#include "app/utils/failure_details.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/institution_picker.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/time_date_pickers.h"
#include "app/widgets/toggle_switch.h"
#include "app/widgets/unsaved_input.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// A switch with its title and subtitle on the left.
QWidget *editorSwitchRow(const QString &title, const QString &subtitle, ToggleSwitch *toggle)
{
    // The row starts without a parent and takes over the labels and the toggle through its layout,
    // so the caller has to put it into a layout of its own.
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *heading = new QLabel(title);
    heading->setWordWrap(true);
    heading->setObjectName(QStringLiteral("switchTitle"));
    auto *note = new QLabel(subtitle);
    note->setWordWrap(true);
    note->setObjectName(QStringLiteral("switchSubtitle"));
    texts->addWidget(heading);
    texts->addWidget(note);
    layout->addLayout(texts, 1);
    // The title is a separate label, so the switch gets the same words as its accessible name;
    // otherwise a screen reader would meet a switch without a name.
    toggle->setAccessibleName(title);
    layout->addWidget(toggle, 0, Qt::AlignVCenter);
    return row;
}

QDateTime activityEditorNow()
{
    return localNow();
}

} // namespace

// A null api is replaced by a default one, so m_api can be used without a check. The client id is
// drawn here, once per editor, which lets a repeated publish after a failure carry the same id.
CampusActivityEditor::CampusActivityEditor(std::shared_ptr<CampusActivityApi> api, QString kind, QWidget *parent)
    : QWidget(parent), m_api(api ? std::move(api) : std::make_shared<CampusActivityApi>()), m_kind(std::move(kind)),
      m_clientId(QUuid::createUuid().toString(QUuid::WithoutBraces)), m_form(new FormState(this))
{
    // The deadline is picked in a dialog, outside the form's inputs.
    UnsavedInput::watch(this, [this] { return m_deadline ? QVariant(*m_deadline) : QVariant(); });
    setObjectName(QStringLiteral("CampusActivityEditor"));
    // Has to exist before the first addOption() and rebuild(), because both ask isSaving(), which
    // dereferences it.
    m_publishing = new BusyAction(this);
    // Start and end of a publish both pass through here: rebuild() locks the inputs when the
    // action starts and unlocks them when it ends.
    connect(m_publishing, &BusyAction::runningChanged, this, [this] { rebuild(); });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_appBar = new AppBar(QStringLiteral("New campus poll"));
    auto *scaffold = new AppScaffold;
    scaffold->setAppBar(m_appBar);
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = CentredColumn::scrolling(kMaxWidth, &column);
    scaffold->setBody(scroll);
    outer->addWidget(scaffold);

    m_question = new QLineEdit;
    // The input itself enforces the upper bound, so questionError() needs to test only the lower
    // one.
    m_question->setMaxLength(kMaxQuestion);
    m_questionField = new FormField(m_form, QStringLiteral("Question"), m_question, &CampusActivityEditor::questionError);
    column->addWidget(m_questionField);
    m_counter = new QLabel(QStringLiteral("0/%1").arg(kMaxQuestion));
    m_counter->setAlignment(Qt::AlignRight);
    // The counter uses the untrimmed length, unlike questionError(): "Library " with its trailing
    // space shows 8/120.
    connect(m_question, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kMaxQuestion)); });
    column->addWidget(m_counter);

    m_details = new QPlainTextEdit;
    const int line = m_details->fontMetrics().lineSpacing();
    // The box is between three and six text lines high, plus 16 pixels for its frame and margins.
    // With a line spacing of 17 that gives 67 to 118 pixels; longer text scrolls inside.
    m_details->setMinimumHeight(3 * line + 16);
    m_details->setMaximumHeight(6 * line + 16);
    // QPlainTextEdit has no maximum length, so the limit is applied after the change. Pasting up
    // to 2005 characters cuts the text to 2000; setPlainText() then emits textChanged again, and
    // that nested call finds 2000, which is not above the limit, and ends the recursion.
    connect(m_details, &QPlainTextEdit::textChanged, this, [this] {
        if (m_details->toPlainText().size() > kMaxDetails) {
            m_details->setPlainText(m_details->toPlainText().left(kMaxDetails));
            // setPlainText() puts the cursor back at the start, so it is moved to the end for
            // typing to go on there.
            m_details->moveCursor(QTextCursor::End);
        }
    });
    m_detailsField = new FormField(m_form, QStringLiteral("Details"), m_details, &CampusActivityEditor::detailsError);
    column->addWidget(m_detailsField);

    m_allSwitch = new ToggleSwitch(false);
    // The new value is derived from the member and not from the switch. The switch is set by
    // rebuild(), so a click that setAllCampuses() refuses leaves the stored choice as it was.
    connect(m_allSwitch, &ToggleSwitch::clicked, this, [this] { setAllCampuses(!m_allCampuses); });
    column->addWidget(editorSwitchRow(QStringLiteral("All universities & colleges"),
                                      QStringLiteral("Show this poll in every university and college feed."), m_allSwitch));
    // An empty holder that keeps the picker's place in the column, since rebuildPicker() throws
    // the picker away and makes another.
    m_pickerSlot = new QWidget;
    new QVBoxLayout(m_pickerSlot);
    m_pickerSlot->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_pickerSlot);
    m_usersSwitch = new ToggleSwitch(false);
    connect(m_usersSwitch, &ToggleSwitch::clicked, this, [this] { setCampusUsersOnly(!m_campusUsersOnly); });
    m_usersRow = editorSwitchRow(QStringLiteral("Only users at this campus"),
                                 QStringLiteral("Only people with this university or college on their profile can view and "
                                                "vote. You can still manage your poll."),
                                 m_usersSwitch);
    column->addWidget(m_usersRow);

    auto *optionHolder = new QWidget;
    m_optionColumn = new QVBoxLayout(optionHolder);
    m_optionColumn->setContentsMargins(0, 0, 0, 0);
    m_optionColumn->setSpacing(8);
    column->addWidget(optionHolder);
    m_addOption = new QPushButton(QStringLiteral("Add option"));
    m_addOption->setCursor(Qt::PointingHandCursor);
    connect(m_addOption, &QPushButton::clicked, this, [this] { addOption(); });
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(m_addOption);
    addRow->addStretch(1);
    column->addLayout(addRow);

    auto *note = new QLabel(kNote);
    note->setWordWrap(true);
    note->setObjectName(QStringLiteral("pollNote"));
    column->addWidget(note);

    m_deadlineButton = new QPushButton;
    m_deadlineButton->setObjectName(QStringLiteral("pollDeadline"));
    m_deadlineButton->setCursor(Qt::PointingHandCursor);
    m_deadlineButton->setFixedHeight(64);
    m_deadlineButton->setAccessibleName(QStringLiteral("Deadline"));
    // The button carries no text of its own; icon, title and chosen moment are labels laid out on
    // top of it, hence the fixed height and the explicit accessible name.
    auto *deadlineLayout = new QHBoxLayout(m_deadlineButton);
    deadlineLayout->setContentsMargins(12, 8, 12, 8);
    auto *clock = new QLabel;
    clock->setObjectName(QStringLiteral("deadlineIcon"));
    deadlineLayout->addWidget(clock);
    auto *deadlineTexts = new QVBoxLayout;
    deadlineTexts->setSpacing(2);
    auto *deadlineTitle = new QLabel(QStringLiteral("Deadline"));
    deadlineTitle->setObjectName(QStringLiteral("switchTitle"));
    m_deadlineText = new QLabel;
    m_deadlineText->setObjectName(QStringLiteral("switchSubtitle"));
    deadlineTexts->addWidget(deadlineTitle);
    deadlineTexts->addWidget(m_deadlineText);
    deadlineLayout->addLayout(deadlineTexts, 1);
    // The labels let mouse events through, so the button beneath gets hover and click over its
    // whole face.
    for (QLabel *label : {clock, deadlineTitle, m_deadlineText})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_deadlineButton, &QPushButton::clicked, this, [this] { startDetached(pickDeadline()); });
    column->addWidget(m_deadlineButton);

    m_errorLabel = new QLabel;
    m_errorLabel->setWordWrap(true);
    column->addWidget(m_errorLabel);
    m_publish = new QPushButton;
    m_publish->setMinimumHeight(44);
    m_publish->setCursor(Qt::PointingHandCursor);
    m_publish->setDefault(true);
    connect(m_publish, &QPushButton::clicked, this, [this] { startDetached(save()); });
    column->addWidget(m_publish);
    column->addStretch(1);

    // Runs only after the widgets above exist: addOption() ends in rebuild(), which touches the
    // switches, the deadline text, the error label and the publish button. The picker is still
    // null at this point, which rebuild() allows for.
    for (int k = 0; k < kMinOptions; ++k)
        addOption();

    ThemeFollower::follow(this, [this, clock, note](const MaterialTheme &theme) {
        const CampusPalette palette = CampusPalette::fromTheme(theme);
        // HexArgb keeps the alpha of the colour in the style sheet; plain name() would drop it.
        const QString muted = QColor::fromRgba(palette.muted()).name(QColor::HexArgb);
        const QString primary = QColor::fromRgba(theme.scheme.primary).name();
        m_errorLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(QColor::fromRgba(theme.scheme.error).name()));
        m_counter->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 12px; }").arg(muted));
        note->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(muted));
        clock->setPixmap(AppFonts::icon(QStringLiteral("schedule"), QColor::fromRgba(theme.scheme.primary), 24).pixmap(24, 24));
        // Set on the editor itself and matched by object name, so one sheet colours the titles and
        // subtitles of both switch rows and of the deadline button.
        setStyleSheet(QStringLiteral("QLabel#switchTitle { color: %1; font-weight: 600; } QLabel#switchSubtitle { color: %2; }")
                          .arg(QColor::fromRgba(theme.scheme.onSurface).name(), muted));
        m_deadlineButton->setStyleSheet(QStringLiteral("QPushButton#pollDeadline { background: %1; border: 1px solid %2; "
                                                       "border-radius: 14px; text-align: left; min-height: 64px; max-height: 64px; padding: 0; }")
                                            .arg(QColor::fromRgba(theme.scheme.surface).name(),
                                                 QColor::fromRgba(palette.border()).name(QColor::HexArgb)));
        m_addOption->setIcon(AppFonts::icon(QStringLiteral("add"), QColor::fromRgba(theme.scheme.primary), 20));
        m_addOption->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: none; "
                                                  "padding: 8px 4px; font-weight: 600; } QPushButton:disabled { color: %2; }")
                                       .arg(primary, muted));
        m_publish->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 22px; "
                                                "font-weight: 600; } QPushButton:disabled { background: %3; }")
                                     .arg(primary, QColor::fromRgba(theme.scheme.onPrimary).name(),
                                          QColor::fromRgba(theme.scheme.onSurface).name() + QStringLiteral("40")));
        // Reaches the option rows present when the theme is applied; rows added later take their
        // icon colour in addOption().
        for (const OptionRow &row : std::as_const(m_options))
            row.remove->setIcon(AppFonts::icon(QStringLiteral("remove_circle_outline"), QColor::fromRgba(palette.muted()), 22));
    });
    // The picker comes first because rebuild() then sets whether it is enabled.
    rebuildPicker();
    rebuild();

    // Back does nothing while the poll is being published.
    QPointer self(this);
    // Queued, so the lookup of the navigator happens after the constructor has returned and the
    // page can have been placed in one. If none is found then, no guard is set.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self)
                return;
            if (Navigator *navigator = Navigator::of(self))
                navigator->setPopGuard(self, std::function<bool()>([self] { return self && !self->isSaving(); }));
        },
        Qt::QueuedConnection);

    // The page is passed as a parameter and not captured: parameters are copied into the coroutine
    // frame, while the captures of this temporary lambda would be gone after the first suspension.
    startDetached([](QPointer<CampusActivityEditor> self) -> QCoro::Task<> {
        QList<CampusInstitution> institutions;
        std::exception_ptr failure;
        try {
            institutions = co_await CampusInstitution::load();
        } catch (...) {
            failure = std::current_exception();
        }
        // A cancellation leaves the coroutine here and so never appears on the page as a loading
        // error.
        rethrowIfCancelled(failure);
        if (!self)
            co_return;
        // After a failure the list stays empty, which keeps the picker disabled; a poll for all
        // campuses can still be published.
        if (failure) {
            self->m_error = chatFailureDetails(failure);
        } else {
            self->m_institutions = std::move(institutions);
            // The picker is built from the list it is given, so it is replaced once the list
            // arrives. A campus chosen before is handed on through m_campus.
            self->rebuildPicker();
        }
        self->rebuild();
    }(self));
}

CampusActivityEditor::~CampusActivityEditor() = default;

// The rules return the message to show, or nullopt when the text passes. Surrounding blanks do not
// count: " ab " has two characters and is refused, "abc" passes.
std::optional<QString> CampusActivityEditor::questionError(const QString &text)
{
    if (text.trimmed().size() < 3)
        return QStringLiteral("Use at least 3 characters");
    return std::nullopt;
}

std::optional<QString> CampusActivityEditor::detailsError(const QString &text)
{
    if (text.trimmed().size() < 5)
        return QStringLiteral("Add a short description");
    return std::nullopt;
}

std::optional<QString> CampusActivityEditor::optionError(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("Add an option");
    return std::nullopt;
}

// An index outside the current options gives null, here and in the two accessors below.
QLineEdit *CampusActivityEditor::optionEdit(int index) const
{
    return index >= 0 && index < m_options.size() ? m_options.at(index).edit : nullptr;
}

QToolButton *CampusActivityEditor::removeOptionButton(int index) const
{
    return index >= 0 && index < m_options.size() ? m_options.at(index).remove : nullptr;
}

FormField *CampusActivityEditor::optionField(int index) const
{
    return index >= 0 && index < m_options.size() ? m_options.at(index).field : nullptr;
}

// Does nothing while publishing or with eight options present. The row is filled completely before
// it joins m_options, because renumberOptions() and rebuild() dereference its field, edit and
// remove pointers.
void CampusActivityEditor::addOption()
{
    if (isSaving() || m_options.size() >= kMaxOptions)
        return;
    OptionRow option;
    option.row = new QWidget;
    auto *layout = new QHBoxLayout(option.row);
    layout->setContentsMargins(0, 0, 0, 0);
    option.edit = new QLineEdit;
    option.edit->setMaxLength(kMaxOption);
    // The option is not in the list yet, so its number is the size plus one: with two options
    // present the new one is "Option 3".
    option.field = new FormField(m_form, QStringLiteral("Option ") + QString::number(m_options.size() + 1), option.edit, &CampusActivityEditor::optionError);
    layout->addWidget(option.field, 1);
    option.remove = new QToolButton;
    option.remove->setAutoRaise(true);
    option.remove->setToolTip(QStringLiteral("Remove option"));
    option.remove->setAccessibleName(QStringLiteral("Remove option"));
    option.remove->setIcon(AppFonts::icon(QStringLiteral("remove_circle_outline"), QColor::fromRgba(CampusPalette::of(this).muted()), 22));
    option.remove->setCursor(Qt::PointingHandCursor);
    // The click handler remembers the row widget and looks up its index when clicked. An index
    // stored now would go stale: after the second of three options is removed, the third has index
    // 1 instead of 2.
    QWidget *row = option.row;
    connect(option.remove, &QToolButton::clicked, this, [this, row] {
        for (int k = 0; k < m_options.size(); ++k)
            if (m_options.at(k).row == row) {
                removeOption(k);
                return;
            }
    });
    layout->addWidget(option.remove, 0, Qt::AlignTop);
    m_optionColumn->addWidget(option.row);
    m_options << option;
    renumberOptions();
    rebuild();
}

// Refuses to go below two options, whoever calls it; the hidden buttons in rebuild() are only the
// visible side of that rule.
void CampusActivityEditor::removeOption(int index)
{
    if (isSaving() || m_options.size() <= kMinOptions || index < 0 || index >= m_options.size())
        return;
    const OptionRow option = m_options.takeAt(index);
    // Hidden at once, because the deletion waits for the event loop and the row would otherwise
    // stay in view until then.
    option.row->hide();
    // The call can come from the click of this row's own remove button, so deleting the row
    // directly would destroy the sender while its signal is still being delivered.
    option.row->deleteLater();
    renumberOptions();
    rebuild();
}

// Labels follow the position in the list, so removing "Option 2" of three turns "Option 3" into
// "Option 2". The field's label is found by its "role" property, which leaves its other labels
// alone.
void CampusActivityEditor::renumberOptions()
{
    for (int k = 0; k < m_options.size(); ++k) {
        const QString label = QStringLiteral("Option ") + QString::number(k + 1);
        for (QLabel *title : m_options.at(k).field->findChildren<QLabel *>())
            if (title->property("role").toString() == QLatin1String("fieldLabel"))
                title->setText(label);
        m_options.at(k).edit->setAccessibleName(label);
    }
}

// The campus chosen earlier stays in m_campus, so switching back to one campus shows it again in
// the new picker.
void CampusActivityEditor::setAllCampuses(bool on)
{
    if (isSaving())
        return;
    m_allCampuses = on;
    rebuildPicker();
    rebuild();
}

void CampusActivityEditor::setCampusUsersOnly(bool on)
{
    if (isSaving())
        return;
    m_campusUsersOnly = on;
    rebuild();
}

void CampusActivityEditor::setCampus(std::optional<QString> institutionId)
{
    m_campus = std::move(institutionId);
    const QStringList ids = m_campus ? QStringList{*m_campus} : QStringList{};
    // The picker is written to only when it shows something else, so a choice it already holds is
    // not pushed back into it. No rebuild() follows, since nothing there depends on the campus.
    if (m_picker && m_picker->ids() != ids)
        m_picker->setInitialIds(ids);
}

void CampusActivityEditor::setDeadline(std::optional<QDateTime> deadline)
{
    m_deadline = std::move(deadline);
    rebuild();
}

// Asks for the date, then for the time, and stores both together at the end. Cancelling either
// dialog leaves the former deadline untouched.
QCoro::Task<> CampusActivityEditor::pickDeadline()
{
    if (isSaving())
        co_return;
    QPointer self(this);
    const QDateTime now = activityEditorNow();
    const QDateTime last = now.addSecs(kLastDaySeconds);
    // A deadline that has passed meanwhile lies before the first date on offer, so the dialog then
    // opens on today.
    const QDateTime initial = m_deadline && *m_deadline > now ? *m_deadline : now;
    // The local shared pointer keeps the pickers alive across both waits, even if the page goes
    // away.
    std::shared_ptr<TimeDatePickers> pickers = TimeDatePickers::shared();
    const std::optional<QDate> date =
        co_await pickers->pickDate(this, now.date(), last.date(), initial.date(), QStringLiteral("Closing date"));
    if (!self || !date)
        co_return;
    const std::optional<QTime> startTime =
        m_deadline ? std::optional<QTime>(QTime(m_deadline->time().hour(), m_deadline->time().minute())) : std::nullopt;
    const std::optional<QTime> time = co_await pickers->pickTime(this, startTime, QStringLiteral("Closing time"), true);
    if (!self || !time)
        co_return;
    // Seconds are set to zero. Picking the current minute, say 14:30 at 14:30:20, therefore gives
    // a moment already past, which the dialogs accept and save() refuses.
    m_deadline = QDateTime(*date, QTime(time->hour(), time->minute(), 0), Qt::LocalTime);
    rebuild();
}

// Reads the texts from the inputs at the moment of the call and trims them. It checks nothing;
// save() calls it only after its own checks.
QJsonObject CampusActivityEditor::body() const
{
    QJsonArray options;
    for (const OptionRow &option : m_options)
        options.append(option.edit->text().trimmed());
    QJsonObject body;
    body.insert(QStringLiteral("clientId"), m_clientId);
    body.insert(QStringLiteral("kind"), m_kind);
    body.insert(QStringLiteral("title"), m_question->text().trimmed());
    body.insert(QStringLiteral("description"), m_details->toPlainText().trimmed());
    // "all" stands in for an id when the poll goes to every campus. Without a campus the value is
    // empty, a case that save() turns away beforehand.
    body.insert(QStringLiteral("institutionId"), m_allCampuses ? QStringLiteral("all") : m_campus.value_or(QString()));
    // The users-only choice survives in its member while the poll is for all campuses, but is sent
    // as false.
    body.insert(QStringLiteral("restrictToCampus"), m_allCampuses ? false : m_campusUsersOnly);
    // The format has no zone, so the moment is converted to UTC first and the Z added by hand:
    // 18:00 at UTC+2 is sent as 16:00:00.000Z.
    if (m_deadline)
        body.insert(QStringLiteral("endsAt"), m_deadline->toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
                                                  QLatin1Char('Z'));
    body.insert(QStringLiteral("options"), options);
    return body;
}

// Field rules run first; then campus, deadline and distinct options are checked in that order, and
// the first that fails gives the one message shown. A call during a running publish returns at
// once.
QCoro::Task<> CampusActivityEditor::save()
{
    if (isSaving())
        co_return;
    if (!validateAndReveal(m_form))
        co_return;
    std::optional<QString> refusal;
    if (!m_allCampuses && !m_campus) {
        refusal = kChooseCampus;
    } else if (!m_deadline) {
        refusal = kChooseDeadline;
    } else if (m_deadline->toMSecsSinceEpoch() <= Clock::current().nowMs()) {
        refusal = kFutureDeadline;
    } else {
        QSet<QString> seen;
        for (const OptionRow &option : std::as_const(m_options)) {
            // Options are compared trimmed and in lower case, so "Yes" and " yes " count as the
            // same answer, although body() sends them with their case kept.
            const QString key = option.edit->text().trimmed().toLower();
            if (seen.contains(key)) {
                refusal = kDistinctOptions;
                break;
            }
            seen.insert(key);
        }
    }
    if (refusal) {
        m_error = refusal;
        rebuild();
        co_return;
    }
    m_error.reset();
    QPointer self(this);
    // The request holds its own reference to the API and its own copy of the body, so it does not
    // depend on the page staying alive.
    std::shared_ptr<CampusActivityApi> api = m_api;
    const QJsonObject sent = body();
    std::exception_ptr failure;
    try {
        auto running = m_publishing->run([self, api, sent]() -> QCoro::Task<> {
            const QString id = co_await api->create(sent);
            // If the page has gone by now, there is nothing left to close and the new id is
            // dropped.
            if (self)
                if (Navigator *navigator = Navigator::of(self))
                    navigator->popRoute(self, id);
        });
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    // After success the page has been asked to close, so only a failure on a page still alive goes
    // on to show its message. The inputs keep their content for another attempt.
    if (!self || !failure)
        co_return;
    m_error = chatFailureDetails(failure);
    rebuild();
}

bool CampusActivityEditor::isSaving() const
{
    return m_publishing->isRunning();
}

// Replaces the picker but leaves visibility and enabling to rebuild(), which the callers run
// afterwards.
void CampusActivityEditor::rebuildPicker()
{
    clearLayout(m_pickerSlot->layout());
    // Cleared together with the layout, so that setCampus() and rebuild() cannot reach the picker
    // that was just removed.
    m_picker = nullptr;
    // While the poll is for every campus the campus field is gone, and so is its check.
    if (m_allCampuses)
        return;
    InstitutionPicker::Options options;
    options.compact = true;
    options.label = QStringLiteral("Campus");
    // The callback turns an empty selection into "no campus" and otherwise takes the first id.
    m_picker = new InstitutionPicker(
        m_institutions, false,
        [this](const QStringList &ids) { setCampus(ids.isEmpty() ? std::nullopt : std::optional<QString>(ids.first())); },
        m_campus ? QStringList{*m_campus} : QStringList{}, options, m_form);
    m_pickerSlot->layout()->addWidget(m_picker);
}

// Brings the widgets in line with the members. It creates and deletes nothing, so it can be called
// after any change and as often as needed.
void CampusActivityEditor::rebuild()
{
    const bool enabled = !isSaving();
    m_question->setEnabled(enabled);
    m_details->setEnabled(enabled);
    m_allSwitch->setOn(m_allCampuses);
    m_allSwitch->setEnabled(enabled);
    // Without institutions there is nothing to choose, so the picker stays disabled until they are
    // loaded.
    if (m_picker)
        m_picker->setEnabled(enabled && !m_institutions.isEmpty());
    m_pickerSlot->setVisible(!m_allCampuses);
    m_usersRow->setVisible(!m_allCampuses);
    m_usersSwitch->setOn(m_campusUsersOnly);
    m_usersSwitch->setEnabled(enabled);
    // With exactly two options none may go, so the remove buttons vanish together; a third option
    // brings them all back.
    const bool removable = m_options.size() > kMinOptions;
    for (const OptionRow &option : std::as_const(m_options)) {
        option.edit->setEnabled(enabled);
        option.remove->setVisible(removable);
        option.remove->setEnabled(enabled);
    }
    m_addOption->setVisible(m_options.size() < kMaxOptions);
    m_addOption->setEnabled(enabled);
    // The text passes through activityDate(), which also formats the deadlines on the poll cards;
    // it takes a JSON value, hence the detour through an ISO string in UTC.
    m_deadlineText->setText(m_deadline ? activityDate(QJsonValue(m_deadline->toUTC().toString(Qt::ISODateWithMs)), true)
                                       : QStringLiteral("Choose closing date and time"));
    m_deadlineButton->setEnabled(enabled);
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_publish->setText(isSaving() ? QStringLiteral("Publishing\u2026") : QStringLiteral("Publish"));
    m_publish->setEnabled(enabled);
}

} // namespace nestova
