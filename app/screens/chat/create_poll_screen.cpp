/*
 * Builds a page for composing a poll and hands the finished poll to a callback as JSON. The list
 * of option inputs is the lasting state: adding or removing an option changes that list, then the
 * rows and the form are rebuilt around it, and a redraw brings the widgets in line. Sending
 * validates the form, refuses duplicate options, and runs the callback through a busy runner whose
 * running state locks the inputs. Success pops the page, while a failure leaves the input in place
 * and shows its text under the form.
 */
#include "app/screens/chat/create_poll_screen.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include "app/screens/settings/settings_widgets.h"
#include "app/utils/failure_details.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/skeleton_block.h"
#include "app/widgets/skeleton_pulse.h"
#include "app/widgets/toggle_switch.h"
#include "app/widgets/unsaved_input.h"
#include "app/widgets/validate_and_reveal.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kCreatePollMaxWidth = 640;
constexpr int kRemoveButtonTop = 32;

// Yields the error text, or nullopt when the value is acceptable. Trimming makes a question of
// spaces alone count as empty, in line with the trimmed text that send() puts into the poll.
std::optional<QString> requireQuestion(const QString &value)
{
    if (value.trimmed().isEmpty())
        return QStringLiteral("Enter a question.");
    return std::nullopt;
}

// Applied to each option row, so an option left blank stops the sending; it has to be filled in or
// removed.
std::optional<QString> requireAnswer(const QString &value)
{
    if (value.trimmed().isEmpty())
        return QStringLiteral("Enter an answer.");
    return std::nullopt;
}

QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("textStyle", "subtitle");
    return label;
}

} // namespace

// The client id is made once per screen, so a second attempt after a failure passes the same id to
// the callback as the first. The option inputs are only created here; rebuildOptions() gives them
// their rows, and redraw() comes last because it touches nearly every widget made before it.
CreatePollScreen::CreatePollScreen(Publish onPublish, QWidget *parent)
    : QWidget(parent), m_onPublish(std::move(onPublish)), m_clientId(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_sending(new BusyAction(this))
{
    // Start and end of a sending both arrive here, so send() needs no redraw of its own around the
    // run. The redraw at the end is also what brings up an error set by publish().
    connect(m_sending, &BusyAction::runningChanged, this, &CreatePollScreen::redraw);
    UnsavedInput::watch(this);
    setObjectName(QStringLiteral("createPollScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = CentredColumn::scrolling(kCreatePollMaxWidth, &column);
    QWidget *content = column->parentWidget();
    auto *scaffold = new AppScaffold(scroll, this);
    auto *bar = new AppBar(kTitle);
    m_sendButton = bar->addAction(QStringLiteral("send"), QStringLiteral("Send poll"), [this] { startDetached(send()); });
    m_sendButton->setObjectName(QStringLiteral("sendPoll"));
    // Takes the send button's place in the bar while a poll is being sent; redraw() shows exactly
    // one of the two.
    m_sendingMark = new SkeletonPulse(new SkeletonBlock(20, 20));
    m_sendingMark->setObjectName(QStringLiteral("sendingPoll"));
    m_sendingMark->setFixedSize(20, 20);
    m_sendingMark->hide();
    bar->addActionWidget(m_sendingMark);
    scaffold->setAppBar(bar);
    outer->addWidget(scaffold);

    // Needed before the question field, which takes the form in its constructor. rebuildOptions()
    // replaces this form at the end of the constructor and again on each change of the options.
    m_form = new FormState(this);
    column->addWidget(sectionLabel(QStringLiteral("Question"), content));
    m_question = new QLineEdit(content);
    m_question->setObjectName(QStringLiteral("pollQuestionInput"));
    m_question->setPlaceholderText(QStringLiteral("Ask a question"));
    m_question->setMaxLength(kQuestionMax);
    m_questionField = new FormField(m_form, QString(), m_question, &requireQuestion, content);
    column->addWidget(m_questionField);
    column->addWidget(lengthCounter(m_question, kQuestionMax));

    column->addWidget(sectionLabel(QStringLiteral("Options"), content));
    auto *options = new QWidget(content);
    m_optionsLayout = new QVBoxLayout(options);
    m_optionsLayout->setContentsMargins(0, 0, 0, 0);
    m_optionsLayout->setSpacing(8);
    column->addWidget(options);
    // These inputs start without a parent and get one when rebuildOptions() puts them into rows.
    for (int i = 0; i < kMinOptions; ++i) {
        auto *input = new QLineEdit;
        input->setMaxLength(kOptionMax);
        m_options << input;
    }

    m_addOption = new QPushButton(QStringLiteral("Add option"), content);
    m_addOption->setObjectName(QStringLiteral("addPollOption"));
    m_addOption->setProperty("variant", "text");
    m_addOption->setCursor(Qt::PointingHandCursor);
    m_addOption->setIcon(AppFonts::icon(QStringLiteral("add"), QColor::fromRgba(ThemeScope::of(this).scheme.primary), 18));
    connect(m_addOption, &QPushButton::clicked, this, &CreatePollScreen::addOption);
    column->addWidget(m_addOption, 0, Qt::AlignLeft);

    auto *switchRow = new QHBoxLayout;
    auto *switchLabel = new QLabel(QStringLiteral("Allow multiple answers"), content);
    switchLabel->setProperty("textStyle", "body");
    switchRow->addWidget(switchLabel, 1);
    m_multiple = new ToggleSwitch(true, content);
    m_multiple->setObjectName(QStringLiteral("pollMultipleAnswers"));
    m_multiple->setAccessibleName(QStringLiteral("Allow multiple answers"));
    connect(m_multiple, &ToggleSwitch::clicked, this, [this] {
        if (!sending())
            m_multiple->setOn(!m_multiple->isOn());
    });
    switchRow->addWidget(m_multiple);
    column->addLayout(switchRow);

    auto *note = new QLabel(
        QStringLiteral("Votes can be changed after the poll is sent. The question and options cannot be edited."), content);
    note->setProperty("textStyle", "muted");
    note->setWordWrap(true);
    column->addWidget(note);
    m_errorLabel = new QLabel(content);
    m_errorLabel->setObjectName(QStringLiteral("createPollError"));
    m_errorLabel->setProperty("textStyle", "error");
    // An error text may contain characters that look like markup; plain text shows them literally.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->hide();
    column->addWidget(m_errorLabel);
    column->addStretch(1);
    rebuildOptions();
    redraw();
}

CreatePollScreen::~CreatePollScreen()
{
    // The option inputs that no row holds at the moment belong to the screen.
    for (const QPointer<QLineEdit> &input : std::as_const(m_options))
        if (input && !input->parent())
            delete input.data();
}

bool CreatePollScreen::multipleAnswers() const
{
    return m_multiple->isOn();
}

// Keeps one entry per option, null included, so positions match the option indexes. The lists of
// fields and buttons below leave out destroyed widgets instead.
QList<QLineEdit *> CreatePollScreen::optionInputs() const
{
    QList<QLineEdit *> inputs;
    for (const QPointer<QLineEdit> &input : m_options)
        inputs << input.data();
    return inputs;
}

QList<FormField *> CreatePollScreen::optionFields() const
{
    QList<FormField *> fields;
    for (const QPointer<FormField> &field : m_optionFields)
        if (field)
            fields << field.data();
    return fields;
}

QList<QToolButton *> CreatePollScreen::removeButtons() const
{
    QList<QToolButton *> buttons;
    for (const QPointer<QToolButton> &button : m_removeButtons)
        if (button)
            buttons << button.data();
    return buttons;
}

// Does nothing during a sending or at kMaxOptions. The focus is set last because the new input
// belongs to the page only once rebuildOptions() has placed it in a row.
void CreatePollScreen::addOption()
{
    if (sending() || m_options.size() >= kMaxOptions)
        return;
    auto *input = new QLineEdit;
    input->setMaxLength(kOptionMax);
    m_options << input;
    rebuildOptions();
    redraw();
    input->setFocus();
}

// The index counts from zero, and the call is ignored if it would leave fewer than kMinOptions.
// Later options move up: removing index 1 of three makes the former "Option 3" the new "Option 2",
// with its text kept.
void CreatePollScreen::removeOption(int index)
{
    if (sending() || m_options.size() <= kMinOptions || index < 0 || index >= m_options.size())
        return;
    // Taken out of the list first, so that rebuildOptions() does not give it a row again.
    QPointer<QLineEdit> input = m_options.takeAt(index);
    if (input) {
        input->hide();
        input->setParent(nullptr);
        input->deleteLater(); // its row's button may be the sender
    }
    rebuildOptions();
    redraw();
}

void CreatePollScreen::rebuildOptions()
{
    // The inputs (and what was typed) stay; the rows around them are made anew, numbered again.
    for (const QPointer<QLineEdit> &input : std::as_const(m_options))
        if (input) {
            // Detaching must come before the layout is cleared: an input still parented to its row
            // would be destroyed along with it, and the typed text lost.
            input->hide();
            input->setParent(nullptr);
        }
    clearLayout(m_optionsLayout);
    m_optionFields.clear();
    m_removeButtons.clear();
    // A fresh form, so that the fields of removed rows (gone only later) no longer count.
    delete m_form;
    // The question field is built once and outlives the old form, so it has to be added to each
    // new one, or the question would go unchecked.
    m_form = new FormState(this);
    m_form->addField(m_questionField);
    // At the minimum no row gets a remove button, which matches the check in removeOption().
    const bool removable = m_options.size() > kMinOptions;
    for (int i = 0; i < m_options.size(); ++i) {
        QLineEdit *input = m_options[i];
        // Labels and object names count from one: index 0 becomes "Option 1" and "pollOption1".
        const QString number = QString::number(i + 1);
        input->setObjectName(QStringLiteral("pollOption") + number);
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto *field = new FormField(m_form, QStringLiteral("Option ") + number, input, &requireAnswer, row);
        // Undoes the explicit hide() from the detaching above, which a new parent alone does not
        // lift.
        input->show();
        line->addWidget(field, 1);
        m_optionFields << field;
        if (removable) {
            auto *remove = new QToolButton(row);
            remove->setObjectName(QStringLiteral("removePollOption") + number);
            remove->setCursor(Qt::PointingHandCursor);
            remove->setToolTip(QStringLiteral("Remove option ") + number);
            remove->setAccessibleName(remove->toolTip());
            remove->setIconSize(QSize(20, 20));
            remove->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(ThemeScope::of(this).scheme.onSurfaceVariant), 20));
            // The captured index stays right because every change of the list rebuilds all rows
            // and their connections.
            connect(remove, &QToolButton::clicked, this, [this, i] { removeOption(i); });
            // Level with the input, below the field's label.
            auto *holder = new QVBoxLayout;
            holder->setContentsMargins(0, kRemoveButtonTop, 0, 0);
            holder->addWidget(remove);
            holder->addStretch(1);
            line->addLayout(holder);
            m_removeButtons << remove;
        }
        m_optionsLayout->addWidget(row);
    }
}

bool CreatePollScreen::sending() const
{
    return m_sending->isRunning();
}

// Derives the widgets' state from three things: whether a sending runs, how many options there
// are, and m_error. It makes no rows, so after a change of the options rebuildOptions() has to run
// first.
void CreatePollScreen::redraw()
{
    const bool sending = this->sending();
    m_question->setEnabled(!sending);
    for (const QPointer<QLineEdit> &input : std::as_const(m_options))
        if (input)
            input->setEnabled(!sending);
    for (const QPointer<QToolButton> &button : std::as_const(m_removeButtons))
        if (button)
            button->setEnabled(!sending);
    m_addOption->setVisible(m_options.size() < kMaxOptions);
    m_addOption->setEnabled(!sending);
    m_multiple->setEnabled(!sending);
    m_sendButton->setVisible(!sending);
    m_sendButton->setEnabled(!sending);
    m_sendingMark->setVisible(sending);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

// Each early return leaves the runner untouched, so the page stays editable.
QCoro::Task<> CreatePollScreen::send()
{
    if (sending())
        co_return;
    if (!validateAndReveal(m_form))
        co_return;
    QStringList options;
    QSet<QString> distinct;
    // Options are compared trimmed and without regard to case, but stored with their case kept.
    // "Yes" and " yes " give two options and one distinct entry, and 1 < 2 rejects the poll.
    for (const QPointer<QLineEdit> &input : std::as_const(m_options)) {
        const QString text = input ? input->text().trimmed() : QString();
        options << text;
        distinct.insert(text.toLower());
    }
    if (distinct.size() < options.size()) {
        m_error = kDuplicateText;
        redraw();
        co_return;
    }
    // Set up on the first real sending and not repeated once it has succeeded. The condition is
    // read anew through sending(), so one guard serves later attempts too.
    if (!m_guarded)
        m_guarded = guardBackWhile(this, [this] { return sending(); });
    const QJsonObject poll{{QStringLiteral("question"), m_question->text().trimmed()},
                           {QStringLiteral("options"), QJsonArray::fromStringList(options)},
                           {QStringLiteral("multipleAnswers"), m_multiple->isOn()}};
    // Cleared before the run, so that the redraw at its start removes the message of the previous
    // attempt.
    m_error.reset();
    auto action = [this, poll] { return publish(poll); };
    auto running = m_sending->run(action);
    co_await std::move(running);
}

// Runs inside the busy runner. The poll is taken by value, so the coroutine holds its own copy
// while suspended.
QCoro::Task<> CreatePollScreen::publish(QJsonObject poll)
{
    // The screen can be destroyed during the wait. The callback and the id are therefore copied
    // into locals, and this pointer turns null to tell.
    QPointer self(this);
    const Publish publish = m_onPublish;
    const QString clientId = m_clientId;
    std::exception_ptr failure;
    try {
        co_await publish(poll, clientId);
    } catch (...) {
        // Kept for later, so that success and failure both pass the check below before any member
        // is used.
        failure = std::current_exception();
    }
    // The null test has to come first, since the second test uses this. When the page is gone or
    // no longer shown, the outcome is dropped: nothing is popped and no error is set.
    if (!self || !Navigator::isShown(this))
        co_return;
    if (!failure) {
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this, true);
        co_return;
    }
    // Shown inline under the form once the runner has cleared.
    m_error = chatFailureDetails(failure);
}

} // namespace nestova
