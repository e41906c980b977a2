/*
 * Collects the text, category, budget and deadline of a new task and posts them as one JSON
 * request. The text inputs belong to a shared form that checks them, while the deadline is kept in
 * m_deadline, picked through two dialogs and checked on its own. The post button runs submit,
 * which validates and then runs post through m_posting; post sends what body returns and closes
 * the route on success. Dialogs and the request suspend their coroutines, so the code that follows
 * them checks that the editor still exists before using it.
 */
#include "app/screens/freelance/freelance_task_editor.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/utils/local_now.h"
#include "app/screens/freelance/freelance_screen.h"
#include "app/screens/freelance/freelance_text_field.h"
#include "app/services/business/accommodation_api.h"
#include "app/utils/failure_details.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/time_date_pickers.h"
#include "app/widgets/unsaved_input.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

const QString kChooseDeadline = QStringLiteral("Choose deadline");

} // namespace

// m_form and m_posting are created in the initializer list because field() hands both of them to
// the first input built below.
FreelanceTaskEditor::FreelanceTaskEditor(std::shared_ptr<AccommodationApi> api, QWidget *parent)
    : AppScaffold(nullptr, parent), m_api(std::move(api)), m_form(new FormState(this)), m_posting(new BusyAction(this))
{
    // The deadline is picked in a dialog, outside the form's inputs.
    UnsavedInput::watch(this, [this] { return m_deadline ? QVariant(*m_deadline) : QVariant(); });
    setObjectName(QStringLiteral("freelanceTaskEditor"));
    setAppBar(new AppBar(QStringLiteral("Post a task")));
    QVBoxLayout *column = nullptr;
    QScrollArea *body = CentredColumn::scrolling(kMaxWidth, &column);
    setBody(body);

    // The minimum counts trimmed text and the maximum counts the raw input, so five spaces fill 5
    // of the 120 characters and still fail the check.
    m_title = field(QStringLiteral("Task title"), 5, 120, QStringLiteral("Pick up my printed notes"));
    column->addWidget(m_title);

    auto *categoryLabel = new QLabel(QStringLiteral("Task type"));
    categoryLabel->setProperty("role", "fieldLabel");
    column->addWidget(categoryLabel);
    m_category = new QComboBox;
    m_category->setAccessibleName(QStringLiteral("Task type"));
    // The second argument is the item's data, which body sends as the category. The visible text
    // can change without changing the request.
    m_category->addItem(QStringLiteral("Errand"), QStringLiteral("errand"));
    m_category->addItem(QStringLiteral("One-off gig"), QStringLiteral("gig"));
    m_category->addItem(QStringLiteral("Project"), QStringLiteral("project"));
    categoryLabel->setBuddy(m_category);
    column->addWidget(m_category);
    m_posting->addControl(m_category);

    m_description = field(QStringLiteral("What needs to be done?"), 10, 3000, QString(), 4);
    column->addWidget(m_description);
    m_location = field(QStringLiteral("Campus or location"), 2, 160, QStringLiteral("Campus library or remote"));
    column->addWidget(m_location);

    // A maximum of 0 means no length limit; cents alone decides which amounts pass.
    m_budget = new FreelanceTextField(m_form, QStringLiteral("Budget (USD)"), QStringLiteral("5.00"), 0, 1,
                                      [](const QString &text) -> std::optional<QString> {
                                          if (!cents(text))
                                              return kAmountError;
                                          return std::nullopt;
                                      });
    m_budget->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_posting->addControl(m_budget->input());
    column->addWidget(m_budget);

    m_deadlineButton = new QPushButton(AppFonts::icon(QStringLiteral("calendar_today"), palette().color(QPalette::ButtonText), 18),
                                       kChooseDeadline);
    m_deadlineButton->setObjectName(QStringLiteral("freelanceDeadline"));
    m_deadlineButton->setProperty("variant", "outlined");
    connect(m_deadlineButton, &QPushButton::clicked, this, [this] { startDetached(pickDeadline()); });
    m_posting->addControl(m_deadlineButton);
    column->addWidget(m_deadlineButton, 0, Qt::AlignLeft);

    m_post = new QPushButton(QStringLiteral("Post task"));
    m_post->setObjectName(QStringLiteral("freelancePost"));
    m_post->setProperty("variant", "filled");
    m_post->setDefault(true);
    connect(m_post, &QPushButton::clicked, this, [this] { startDetached(submit()); });
    m_posting->addControl(m_post);
    column->addWidget(m_post);
    column->addStretch(1);

    connect(m_posting, &BusyAction::runningChanged, this, &FreelanceTaskEditor::redraw);
    // Has to come after both buttons and m_posting exist, since redraw uses them without a null
    // check.
    redraw();
}

FreelanceTaskEditor::~FreelanceTaskEditor() = default;

bool FreelanceTaskEditor::posting() const
{
    return m_posting->isRunning();
}

// Builds a text input whose check refuses fewer than minimum characters after trimming, and
// registers it with m_posting. The maximum is enforced by the input itself, not by the check.
FreelanceTextField *FreelanceTaskEditor::field(const QString &label, int minimum, int maximum, const QString &hint, int lines)
{
    auto *input = new FreelanceTextField(m_form, label, hint, maximum, lines, [minimum](const QString &text) -> std::optional<QString> {
        if (text.trimmed().size() < minimum)
            return QStringLiteral("Enter at least %1 characters.").arg(minimum);
        return std::nullopt;
    });
    m_posting->addControl(input->input());
    return input;
}

// Works on digits instead of floating point, so no amount is rounded. Forms such as "5.", ".50",
// "1,000" and "-3" do not match and give none.
std::optional<qint64> FreelanceTaskEditor::cents(const QString &text)
{
    // [0-9], not \d: \d takes every Unicode digit.
    static const QRegularExpression amount(QStringLiteral("^([0-9]{1,6})(?:\\.([0-9]{1,2}))?$"));
    const QRegularExpressionMatch match = amount.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 dollars = match.captured(1).toLongLong();
    const QString fraction = match.captured(2);
    // Appending a zero and keeping two digits makes one decimal count as tenths: "12.5" gives "50"
    // and 1250 cents, "12.34" gives "340", then "34", and 1234 cents.
    const qint64 part = fraction.isEmpty() ? 0 : (fraction + QStringLiteral("0")).left(2).toLongLong();
    const qint64 total = dollars * 100 + part;
    // The pattern alone lets through 0 and up to 999999.99, so the range of 1 cent to 100,000
    // dollars is enforced here.
    if (total < 1 || total > 10'000'000)
        return std::nullopt;
    return total;
}

// Seconds and milliseconds are written as literal zeros, which loses nothing for deadlines from
// pickDeadline, as those are whole minutes. 14:30 in a zone two hours ahead of UTC becomes
// 12:30:00.000Z.
QString FreelanceTaskEditor::dueAt(const QDateTime &local)
{
    return local.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:00.000Z"));
}

// Can be called at any time, also on an incomplete form: without a deadline the dueAt key is left
// out.
QJsonObject FreelanceTaskEditor::body() const
{
    QJsonObject body;
    body.insert(QStringLiteral("title"), m_title->text().trimmed());
    body.insert(QStringLiteral("description"), m_description->text().trimmed());
    body.insert(QStringLiteral("location"), m_location->text().trimmed());
    body.insert(QStringLiteral("category"), m_category->currentData().toString());
    // The fallback of 0 is for calls on an unchecked form; submit gets here only after the budget
    // check has passed.
    body.insert(QStringLiteral("budgetCents"), cents(m_budget->text()).value_or(0));
    if (m_deadline)
        body.insert(QStringLiteral("dueAt"), dueAt(*m_deadline));
    return body;
}

// Asks for a date, then a time. Leaving either dialog without a value keeps the earlier deadline,
// and so does choosing a moment that is not in the future.
QCoro::Task<> FreelanceTaskEditor::pickDeadline()
{
    const QDateTime now = localNow();
    const QDate today = now.date();
    // The same month and day three years on; a day the month lacks rolls into the next month.
    const QDate last = QDate(today.year() + 3, today.month(), 1).addDays(today.day() - 1);
    // A deadline that has passed meanwhile may lie before the first selectable date, so the dialog
    // then starts at today. As for the last date, 29 February 2028 gives 1 February 2031 plus 28
    // days, which is 1 March 2031.
    const QDate initial = m_deadline && *m_deadline > now ? m_deadline->date() : today;
    QPointer self(this);
    auto pickers = TimeDatePickers::shared();
    auto pickingDate = pickers->pickDate(this, today, last, initial, QString());
    const std::optional<QDate> date = co_await std::move(pickingDate);
    if (!date || !self)
        co_return;
    const QTime start = m_deadline ? m_deadline->time() : now.addSecs(3600).time();
    auto pickingTime = pickers->pickTime(this, QTime(start.hour(), start.minute()), QString(), false);
    const std::optional<QTime> time = co_await std::move(pickingTime);
    if (!time || !self)
        co_return;
    const QDateTime chosen(*date, QTime(time->hour(), time->minute()), Qt::LocalTime);
    // The clock is read again because the dialogs may have been open for a while. The chosen time
    // has no seconds, so picking 14:05 at 14:05:20 is refused.
    if (chosen > localNow()) {
        m_deadline = chosen;
        redraw();
        co_return;
    }
    startDetached(showAppError(this, kFutureError));
}

// The checks run in order and stop at the first failure, so the deadline message appears only once
// the text inputs are valid.
QCoro::Task<> FreelanceTaskEditor::submit()
{
    if (m_posting->isRunning())
        co_return;
    if (!m_form->validate())
        co_return;
    // The deadline is not a form field, so validate does not cover it. It was in the future when
    // picked but may have passed since.
    if (!m_deadline || !(*m_deadline > localNow())) {
        startDetached(showAppError(this, kFutureError));
        co_return;
    }
    QPointer self(this);
    BusyAction *posting = m_posting;
    // Bound to a name first: GCC 12 mishandles a lambda temporary inside co_await.
    BusyAction::Action action = [self]() -> QCoro::Task<> {
        if (self)
            co_await self->post();
    };
    co_await posting->run(std::move(action));
}

// Called by submit inside m_posting's action, after validation; it checks nothing itself.
QCoro::Task<> FreelanceTaskEditor::post()
{
    QPointer self(this);
    // The local copy keeps the service alive during the request even if the editor is destroyed.
    auto api = m_api;
    const QJsonObject request = body();
    RequestOptions options = RequestOptions().withBody(request);
    std::exception_ptr failure;
    try {
        co_await api->request(QStringLiteral("POST"), QStringLiteral("/freelance/tasks"), options);
    } catch (...) {
        // Kept until the check below, because the request can also fail after the editor is gone,
        // and then there is nowhere to show it.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The route stays open after a failure, so the input is still there for another try.
        startDetached(showAppError(self, chatFailureDetails(failure)));
        co_return;
    }
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this, true);
}

// Sets only the two button texts, from m_posting and m_deadline. Code that changes m_deadline has
// to call it, as no signal reports that change.
void FreelanceTaskEditor::redraw()
{
    const bool busy = m_posting->isRunning();
    m_post->setText(busy ? QStringLiteral("Posting…") : QStringLiteral("Post task"));
    if (m_deadline) {
        // The medium date and the time of day, worded as the task list's deadline.
        m_deadlineButton->setText(FreelanceScreen::deadlineText(*m_deadline));
    } else {
        m_deadlineButton->setText(kChooseDeadline);
    }
}

} // namespace nestova
