/*
 * Loads one task, shows it with the actions its viewer may take, and sends those actions to the
 * server. Replies are kept in m_reply, and redraw builds the page from it; nothing on the page is
 * edited in place. Status changes, offers and ratings run through change, which sends one request
 * and then reloads, so the next reply decides which buttons appear. Tickets number the loads:
 * m_settledTicket, m_replyTicket and m_contentTicket tell which load has answered, which one gave
 * the reply and which one the page was built from.
 */
#include "app/screens/freelance/task_detail.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/chat/conversation_screen.h"
#include "app/screens/freelance/freelance_profile_screen.h"
#include "app/screens/freelance/freelance_screen.h"
#include "app/screens/freelance/freelance_text_field.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/utils/iso_time.h"
#include "app/utils/url_path.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/choice_dialog.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/form_state.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/page_text.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

// taskButtons decides which of these a viewer gets, and the switch in buildContent gives each its
// handler. A new value needs both.
enum class TaskAction { offer, messagePoster, messageWorker, deliver, complete, rate, posterProfile, cancel };

struct TaskButton {
    QString text;
    const char *variant;
    // True for buttons that are disabled while a change or a load is running; false for plain
    // profile links, which stay usable.
    bool followsEnabled;
    TaskAction action;
};

// Makes ids comparable whether the server sends them as strings or numbers: the number 42 becomes
// "42". Other types, including a missing value, give an empty string.
QString detailText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(wholeNumber<qint64>(value.toDouble()));
    return {};
}

// A missing or non-array "offers" gives an empty list, and entries that are not objects are
// skipped.
QList<QJsonObject> offersOf(const QJsonObject &reply)
{
    QList<QJsonObject> offers;
    for (const QJsonValue &offer : reply.value(QStringLiteral("offers")).toArray())
        if (offer.isObject())
            offers.append(offer.toObject());
    return offers;
}

// A task counts as open only while its status is "open" and its due time lies ahead. A missing or
// unreadable due time counts as not open, and so does one equal to the current time.
bool openInTime(const QJsonObject &task)
{
    if (task.value(QStringLiteral("status")).toString() != QLatin1String("open"))
        return false;
    const std::optional<QDateTime> due = readIsoTime(task.value(QStringLiteral("dueAt")).toString());
    return due && due->toMSecsSinceEpoch() > Clock::current().nowMs();
}

// The action buttons of a reply for a viewer, in screen order.
QList<TaskButton> taskButtons(const QJsonObject &reply, const QString &viewerId)
{
    const QJsonObject task = reply.value(QStringLiteral("task")).toObject();
    const QString status = task.value(QStringLiteral("status")).toString();
    // The check for an empty viewer id matters: a task without an owner or worker gives an empty
    // text too, and two empty ids would otherwise match.
    const bool poster = !viewerId.isEmpty() && detailText(task.value(QStringLiteral("ownerId"))) == viewerId;
    const bool worker = !viewerId.isEmpty() && detailText(task.value(QStringLiteral("workerId"))) == viewerId;
    const bool open = openInTime(task);
    // A viewer who is not the poster gets "Edit your offer" when the reply holds an offer, as
    // buildContent shows that list as the viewer's own.
    const bool noOffers = offersOf(reply).isEmpty();
    // The order of the checks is the order on screen. For an assigned task its worker gets
    // "Message poster", "Mark delivered" and "View poster profile"; its poster gets "Message
    // worker" and "Cancel task". A rating button comes before the last one if the reply allows
    // rating.
    QList<TaskButton> buttons;
    if (!poster && open)
        buttons.append({noOffers ? QStringLiteral("Send an offer") : QStringLiteral("Edit your offer"), "filled", true, TaskAction::offer});
    // The chosen worker can still write to the poster after the task has stopped being open; other
    // viewers cannot.
    if (!poster && (open || worker))
        buttons.append({QStringLiteral("Message poster"), "outlined", true, TaskAction::messagePoster});
    if (poster && task.value(QStringLiteral("workerId")).isString())
        buttons.append({QStringLiteral("Message worker"), "outlined", true, TaskAction::messageWorker});
    if (worker && status == QLatin1String("assigned"))
        buttons.append({QStringLiteral("Mark delivered"), "filled", true, TaskAction::deliver});
    if (poster && status == QLatin1String("delivered"))
        buttons.append({QStringLiteral("Confirm completion"), "filled", true, TaskAction::complete});
    // Only the JSON value true counts; a missing key or the text "true" gives no button.
    if (reply.value(QStringLiteral("canRate")) == QJsonValue(true)) {
        const QString text = reply.value(QStringLiteral("myRating")).isObject() ? QStringLiteral("Edit rating")
                             : poster ? QStringLiteral("Rate worker")
                                      : QStringLiteral("Rate task poster");
        buttons.append({text, "tonal", true, TaskAction::rate});
    }
    if (worker && !open)
        buttons.append({QStringLiteral("View poster profile"), "text", false, TaskAction::posterProfile});
    // Uses the status and not open, so a poster can still cancel an open task whose due time has
    // passed.
    if (poster && (status == QLatin1String("open") || status == QLatin1String("assigned")))
        buttons.append({QStringLiteral("Cancel task"), "text", true, TaskAction::cancel});
    return buttons;
}

QLabel *selectableText(const QString &text, const char *style = nullptr)
{
    QLabel *label = plainText(text, style);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Without a value the route returns an invalid QVariant. The callers that await a dialog take that
// as cancelled, because they test the type of the answer.
void closeRoute(QWidget *route, const QVariant &value = {})
{
    if (Navigator *navigator = Navigator::of(route))
        navigator->popRoute(route, value);
}

// The offer dialog: one text of at least 5 characters after trimming.
class TaskOfferDialog : public QWidget {
public:
    // Only collects the text: the trimmed note is the route's result, and sendOffer makes the
    // request. A non-empty note means an earlier offer is being edited.
    explicit TaskOfferDialog(const QString &note) : m_form(new FormState(this))
    {
        setObjectName(QStringLiteral("taskOfferDialog"));
        setMinimumWidth(420);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 20);
        column->setSpacing(12);
        auto *title = new QLabel(note.isEmpty() ? QStringLiteral("Send an offer") : QStringLiteral("Edit your offer"));
        title->setProperty("role", "dialogTitle");
        column->addWidget(title);
        // The check trims first, so "  abc  " counts as 3 characters and is refused.
        m_note = new FreelanceTextField(m_form, QStringLiteral("How can you help?"), QString(), TaskDetail::kMaxOffer, 4,
                                        [](const QString &text) -> std::optional<QString> {
                                            if (text.trimmed().size() < 5)
                                                return TaskDetail::kShortOffer;
                                            return std::nullopt;
                                        });
        m_note->setText(note);
        column->addWidget(m_note);
        // Focus given to the dialog goes to the text input.
        setFocusProxy(m_note->input());
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new QPushButton(QStringLiteral("Cancel"));
        cancel->setProperty("variant", "text");
        auto *send = new QPushButton(QStringLiteral("Send offer"));
        send->setProperty("variant", "filled");
        send->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(send);
        column->addLayout(buttons);
        connect(cancel, &QPushButton::clicked, this, [this] { closeRoute(this); });
        connect(send, &QPushButton::clicked, this, [this] {
            // An invalid note keeps the dialog open, with the form showing why.
            if (m_form->validate())
                closeRoute(this, m_note->text().trimmed());
        });
    }

private:
    FormState *m_form;
    FreelanceTextField *m_note;
};

// The rating dialog: one to five stars and an optional review.
class TaskRatingDialog : public QWidget {
public:
    // Stars outside 0 to 5 are clamped; 0 means none chosen yet and keeps the save button
    // disabled. The result is an object with "stars" and "review", which rate sends unchanged.
    TaskRatingDialog(int stars, const QString &review, bool editing) : m_stars(std::clamp(stars, 0, 5)), m_form(new FormState(this))
    {
        setObjectName(QStringLiteral("taskRatingDialog"));
        setMinimumWidth(420);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 20);
        column->setSpacing(12);
        auto *title = new QLabel(editing ? QStringLiteral("Edit your rating") : QStringLiteral("Rate this experience"));
        title->setProperty("role", "dialogTitle");
        column->addWidget(title);
        auto *starRow = new QHBoxLayout;
        starRow->addStretch(1);
        for (int n = 1; n <= 5; ++n) {
            auto *star = new QToolButton;
            star->setObjectName(QStringLiteral("taskStar%1").arg(n));
            const QString tip = n == 1 ? QStringLiteral("1 star") : QStringLiteral("%1 stars").arg(n);
            star->setToolTip(tip);
            star->setAccessibleName(tip);
            star->setIconSize(QSize(32, 32));
            star->setAutoRaise(true);
            // n is captured by value, so each button keeps its own number after the loop has moved
            // on.
            connect(star, &QToolButton::clicked, this, [this, n] {
                m_stars = n;
                redraw();
            });
            m_starButtons.append(star);
            starRow->addWidget(star);
        }
        starRow->addStretch(1);
        column->addLayout(starRow);
        // The check accepts any text, since the review is optional; the stars alone decide whether
        // the rating can be saved.
        m_review = new FreelanceTextField(m_form, QStringLiteral("Review (optional)"), QString(), TaskDetail::kMaxReview, 3,
                                          [](const QString &) { return std::optional<QString>(); });
        m_review->setText(review);
        column->addWidget(m_review);
        auto *buttons = new QHBoxLayout;
        buttons->addStretch(1);
        auto *cancel = new QPushButton(QStringLiteral("Cancel"));
        cancel->setProperty("variant", "text");
        m_save = new QPushButton(QStringLiteral("Save rating"));
        m_save->setProperty("variant", "filled");
        m_save->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(m_save);
        column->addLayout(buttons);
        connect(cancel, &QPushButton::clicked, this, [this] { closeRoute(this); });
        connect(m_save, &QPushButton::clicked, this, [this] {
            if (m_stars > 0)
                closeRoute(this, QJsonObject{{QStringLiteral("stars"), m_stars},
                                             {QStringLiteral("review"), m_review->text().trimmed()}});
        });
        // Registered last because redraw needs the star buttons and m_save. The icons are drawn in
        // theme colours, so a theme change has to draw them again.
        ThemeFollower::follow(this, [this](const MaterialTheme &) { redraw(); });
    }

private:
    void redraw()
    {
        const MaterialTheme theme = ThemeScope::of(this);
        const QColor filled = QColor::fromRgba(CampusPalette::fromTheme(theme).ratingStar());
        const QColor empty = QColor::fromRgba(theme.scheme.onSurfaceVariant);
        for (int n = 1; n <= m_starButtons.size(); ++n) {
            // With m_stars at 3, stars 1 to 3 are filled and stars 4 and 5 are outlines.
            const bool on = m_stars >= n;
            m_starButtons[n - 1]->setIcon(AppFonts::icon(on ? QStringLiteral("star") : QStringLiteral("star_border"), on ? filled : empty, 32));
        }
        m_save->setEnabled(m_stars > 0);
    }

    int m_stars;
    FormState *m_form;
    QList<QToolButton *> m_starButtons;
    FreelanceTextField *m_review;
    QPushButton *m_save = nullptr;
};

} // namespace

TaskDetail::TaskDetail(std::shared_ptr<AccommodationApi> api, std::shared_ptr<SocialApi> social, QString taskId, QString viewerId,
                       QWidget *parent)
    : AppScaffold(nullptr, parent), m_api(std::move(api)), m_social(std::move(social)), m_taskId(std::move(taskId)),
      m_viewerId(std::move(viewerId)), m_busy(new BusyAction(this))
{
    setObjectName(QStringLiteral("taskDetail"));
    auto *bar = new AppBar(QStringLiteral("Task details"));
    m_refresh = bar->addAction(QStringLiteral("refresh"), QStringLiteral("Refresh task"), [this] { refresh(); });
    setAppBar(bar);
    m_base = new ScreenBase;
    m_base->setSkeleton(SkeletonLayout::list, 5);
    // A refresh keeps the task shown; its failure takes the page.
    m_base->setKeepContentWhileReloading(true, false);
    FailureView *failure = m_base->failureView();
    failure->setIconShown(false);
    failure->messageLabel()->setObjectName(QStringLiteral("taskDetailFailure"));
    failure->messageLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The app bar's refresh is the way to try again.
    failure->retryButton()->hide();
    setBody(m_base);
    connect(m_busy, &BusyAction::runningChanged, this, &TaskDetail::redraw);
    // Has to be the last step: runFetch calls redraw before its first wait, and redraw uses
    // m_refresh and m_base.
    refresh();
}

TaskDetail::~TaskDetail() = default;

// The task's own address. fetch uses it as it is, and change appends a segment such as "/status".
QString TaskDetail::path() const
{
    return idPath(QStringLiteral("/freelance/tasks"), m_taskId);
}

bool TaskDetail::busy() const
{
    return m_busy->isRunning();
}

// Buttons need both conditions: no change may be running, and the page must not be waiting for a
// newer reply that could remove them.
bool TaskDetail::enabled() const
{
    return !busy() && detailDone();
}

// Ticket 0 means no load has begun. If load 4 has settled and a refresh starts load 5, this is
// false until load 5 has answered.
bool TaskDetail::detailDone() const
{
    return m_base->latestLoad() != 0 && m_settledTicket == m_base->latestLoad();
}

// Copies what it needs before the request and touches no member afterwards, so it can finish even
// if the page is gone.
QCoro::Task<QJsonObject> TaskDetail::fetch()
{
    auto api = m_api;
    const QString target = path();
    QJsonObject reply = co_await api->request(QStringLiteral("GET"), target);
    // A reply without a task object is treated as a failed load, so buildContent can count on
    // having one.
    if (!reply.value(QStringLiteral("task")).isObject())
        throw FormatException(QStringLiteral("The task reply has no task."));
    co_return reply;
}

void TaskDetail::refresh()
{
    startDetached(runFetch());
}

// Loads the task and records the outcome. Several loads can overlap, as a refresh does not wait
// for the one before; only the current one may change the page.
QCoro::Task<> TaskDetail::runFetch()
{
    QPointer self(this);
    auto pending = m_base->guard(fetch());
    // Read right after guard has started the load and before any wait, so that it is this load's
    // number and not a later one's.
    const quint64 ticket = m_base->latestLoad();
    // The new load is not settled yet, so this disables the buttons that follow enabled().
    redraw();
    const LoadAnswer<QJsonObject> answer = co_await std::move(pending);
    // An answer that is no longer current belongs to a load that a newer one has replaced; using
    // it could put older data on the page.
    if (!self || !answer.current)
        co_return;
    // Set on success and on failure, and before redraw, because enabled() compares it with the
    // latest load.
    m_settledTicket = ticket;
    if (answer.failure) {
        m_failure = chatFailureDetails(answer.failure);
        // Dropping the reply is what makes redraw show the failure; while m_reply is set, redraw
        // prefers it.
        m_reply.reset();
    } else {
        m_failure.reset();
        m_reply = *answer.value;
        // The new ticket differs from m_contentTicket, which tells redraw to build the page again.
        m_replyTicket = ticket;
    }
    redraw();
}

// The common path of status changes, offers and ratings. Confirming a delivery, for example, sends
// PATCH to the task's path plus "/status" with {"action": "deliver"}. A call made while another
// change is running does nothing.
QCoro::Task<> TaskDetail::change(QString method, QString segment, QJsonObject body)
{
    if (m_busy->isRunning())
        co_return;
    QPointer self(this);
    BusyAction *busy = m_busy;
    // Bound to a name first: GCC 12 mishandles a lambda temporary inside co_await.
    BusyAction::Action action = [self, method, segment, body]() -> QCoro::Task<> {
        // The page can be destroyed before the action starts or during the request, so self is
        // checked again after the wait.
        if (!self)
            co_return;
        auto api = self->m_api;
        const QString target = self->path() + QStringLiteral("/") + segment;
        RequestOptions options = RequestOptions().withBody(body);
        std::exception_ptr failure;
        try {
            co_await api->request(method, target, options);
        } catch (...) {
            failure = std::current_exception();
        }
        if (self && failure)
            startDetached(showAppError(self, chatFailureDetails(failure)));
    };
    co_await busy->run(std::move(action));
    // Reloads after a failure too, since a refused change can mean that the task on screen is out
    // of date.
    if (self)
        refresh();
}

// Asks first, then sends a status change. workerId is passed only when a worker is chosen, and the
// key is left out otherwise.
QCoro::Task<> TaskDetail::confirm(QString question, QString action, std::optional<QString> workerId)
{
    QPointer self(this);
    QList<DialogChoice> choices{{QStringLiteral("Go back"), false, false}, {QStringLiteral("Confirm"), true, true}};
    auto asking = showChoiceDialog(this, question, QString(), choices);
    const QVariant answer = co_await std::move(asking);
    // Anything but a bool true ends here, which covers "Go back" and a dialog closed without a
    // choice.
    if (!self || answer.typeId() != QMetaType::Bool || !answer.toBool())
        co_return;
    QJsonObject body{{QStringLiteral("action"), action}};
    if (workerId)
        body.insert(QStringLiteral("workerId"), *workerId);
    co_await change(QStringLiteral("PATCH"), QStringLiteral("status"), body);
}

// A first offer and an edited one use the same PUT request; the note passed in only fills the
// dialog and picks its title.
QCoro::Task<> TaskDetail::sendOffer(QString note)
{
    QPointer self(this);
    auto showing = showDialog(this, new TaskOfferDialog(note));
    const QVariant answer = co_await std::move(showing);
    // Cancelling gives an invalid QVariant, so only an answer that is a string is sent.
    if (!self || answer.typeId() != QMetaType::QString)
        co_return;
    QJsonObject body;
    body.insert(QStringLiteral("note"), answer.toString());
    co_await change(QStringLiteral("PUT"), QStringLiteral("offer"), body);
}

QCoro::Task<> TaskDetail::rate(std::optional<QJsonObject> rating)
{
    QPointer self(this);
    // Without an earlier rating the dialog starts at 0 stars, so one has to be picked before
    // saving.
    const int stars = rating ? rating->value(QStringLiteral("stars")).toInt() : 0;
    const QString review = rating ? rating->value(QStringLiteral("review")).toString() : QString();
    auto showing = showDialog(this, new TaskRatingDialog(stars, review, rating.has_value()));
    const QVariant answer = co_await std::move(showing);
    if (!self || answer.typeId() != QMetaType::QJsonObject)
        co_return;
    co_await change(QStringLiteral("PUT"), QStringLiteral("rating"), answer.toJsonObject());
}

// Gets the conversation with the user from the server and opens it. It does not go through change,
// as the task itself stays the same and needs no reload.
QCoro::Task<> TaskDetail::contact(QString userId, QString title)
{
    Q_UNUSED(title); // the conversation opens with an empty composer
    QPointer self(this);
    auto social = m_social;
    std::exception_ptr failure;
    QJsonObject conversation;
    try {
        conversation = co_await social->start(userId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Reported only after the check of self, since the error is shown on this page.
    if (failure) {
        co_await showAppError(this, chatFailureDetails(failure));
        co_return;
    }
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto *screen = new ConversationScreen(social, std::make_shared<QJsonObject>(conversation));
    auto pushing = navigator->push(screen, QStringLiteral("ConversationScreen"));
    co_await std::move(pushing);
}

void TaskDetail::openProfile(const QString &userId)
{
    // The small coroutine turns the push's Task<QVariant> into the Task<> passed to startDetached.
    // The task is a parameter and not a capture, so it is moved into the coroutine's frame and
    // lives until the push has finished.
    if (Navigator *navigator = Navigator::of(this))
        startDetached([](QCoro::Task<QVariant> pushed) -> QCoro::Task<> { co_await std::move(pushed); }(
            navigator->push(new FreelanceProfileScreen(m_api, userId), QStringLiteral("FreelanceProfileScreen"))));
}

// Uses the same rules as the page but creates no widgets, so the buttons of a reply can be read
// without showing it.
QStringList TaskDetail::buttonTexts(const QJsonObject &reply, const QString &viewerId)
{
    QStringList texts;
    for (const TaskButton &button : taskButtons(reply, viewerId))
        texts << button.text;
    return texts;
}

// Returns the first match, which matters for texts that repeat, such as "View profile" on every
// offer card the poster sees. Gives null while no task is shown.
QPushButton *TaskDetail::button(const QString &text) const
{
    if (!m_content)
        return nullptr;
    for (QPushButton *candidate : m_content->findChildren<QPushButton *>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

// Buttons that follow the enabled state get it at once and join m_following, where redraw updates
// them later.
QPushButton *TaskDetail::addButton(QLayout *row, const QString &text, const char *variant, bool followsEnabled,
                                   std::function<void()> action)
{
    auto *button = new QPushButton(text);
    button->setProperty("variant", variant);
    // Compared as strings, because == on two const char pointers would compare addresses. Here
    // "tonal" is used by the rating button alone, hence the star.
    if (QLatin1String(variant) == QLatin1String("tonal"))
        button->setIcon(AppFonts::icon(QStringLiteral("star"), palette().color(QPalette::ButtonText), 18));
    connect(button, &QPushButton::clicked, this, std::move(action));
    if (followsEnabled) {
        button->setEnabled(enabled());
        m_following.append(button);
    }
    row->addWidget(button);
    return button;
}

// Shows the reply, the failure or the loading state, in that order of preference. It runs on every
// change of m_busy and around every load, so it builds the page again only when a new reply has
// come.
void TaskDetail::redraw()
{
    // Stays usable while a load runs and is off only during a change, which ends with a reload of
    // its own.
    m_refresh->setEnabled(!busy());
    // The reply on screen stays while a refresh runs; only the enabled state follows.
    if (m_content && m_reply && m_contentTicket == m_replyTicket) {
        // While load 5 runs, the page and m_reply both still carry ticket 4, so only these buttons
        // change. Once reply 5 is stored the tickets differ and the page is rebuilt.
        for (const QPointer<QPushButton> &button : std::as_const(m_following))
            if (button)
                button->setEnabled(enabled());
        return;
    }
    // Cleared before buildContent, which fills it again through addButton; clearing it afterwards
    // would lose the new buttons.
    m_following.clear();
    m_contentTicket = 0;
    if (m_reply) {
        m_content = buildContent(*m_reply);
        m_contentTicket = m_replyTicket;
        m_base->showContent(m_content); // the content shown before goes
    } else if (m_failure) {
        // Makes button() return null while the failure is shown, and keeps a later redraw from
        // treating the old page as current.
        m_content = nullptr;
        m_base->showFailure(*m_failure);
    } else {
        m_base->showLoading();
    }
}

// Builds a whole new page from one reply. Beyond returning the widget it adds to m_following, so
// redraw has to clear that list first.
QWidget *TaskDetail::buildContent(const QJsonObject &reply)
{
    const QJsonObject task = reply.value(QStringLiteral("task")).toObject();
    const QString ownerId = detailText(task.value(QStringLiteral("ownerId")));
    const QString title = task.value(QStringLiteral("title")).toString();
    const bool poster = !m_viewerId.isEmpty() && ownerId == m_viewerId;
    // Worked out once per build, so the offer cards keep this state until the next reply.
    const bool open = openInTime(task);
    const QList<QJsonObject> offers = offersOf(reply);

    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = CentredColumn::scrolling(760, &column);
    scroll->setObjectName(QStringLiteral("taskDetailContent"));

    auto *titleRow = new QHBoxLayout;
    auto *heading = selectableText(title, "headline");
    heading->setObjectName(QStringLiteral("taskTitle"));
    titleRow->addWidget(heading, 1);
    if (!poster) {
        QPointer self(this);
        SafetyActions::Inputs inputs;
        inputs.api = m_social;
        inputs.targetType = QStringLiteral("freelance_task");
        inputs.targetId = m_taskId;
        inputs.ownerUserId = ownerId;
        inputs.currentUserId = m_viewerId;
        // The callback holds a guarded pointer, as it may run after the page is gone. It reloads
        // because the block can change what the server returns.
        inputs.onBlockChanged = [self](bool) {
            if (self)
                self->refresh();
        };
        auto *safety = new SafetyActions(inputs);
        safety->setObjectName(QStringLiteral("taskSafety"));
        titleRow->addWidget(safety, 0, Qt::AlignTop);
    }
    column->addLayout(titleRow);
    auto *summary = selectableText(FreelanceScreen::budget(task) + QStringLiteral(" · ") + FreelanceScreen::status(task, m_viewerId), "subtitle");
    summary->setObjectName(QStringLiteral("taskSummary"));
    column->addWidget(summary);
    auto *where = selectableText(task.value(QStringLiteral("location")).toString() + QStringLiteral("\nDue ") + FreelanceScreen::deadline(task)
                                 + QStringLiteral("\nPosted by ") + task.value(QStringLiteral("ownerName")).toString(),
                             "muted");
    where->setObjectName(QStringLiteral("taskFacts"));
    column->addWidget(where);
    auto *description = selectableText(task.value(QStringLiteral("description")).toString(), "body");
    description->setObjectName(QStringLiteral("taskDescription"));
    column->addWidget(description);

    auto *actionsBox = new QWidget;
    auto *actions = new FlowLayout(8, 8, false, actionsBox);
    actions->setContentsMargins(0, 0, 0, 0);
    QPointer self(this);
    const QString workerId = detailText(task.value(QStringLiteral("workerId")));
    // For a viewer who is not the poster this is the text of their own offer, which the dialog
    // opens with. An empty text makes the dialog a new offer.
    const QString firstNote = offers.isEmpty() ? QString() : offers.first().value(QStringLiteral("note")).toString();
    const QJsonValue myRating = reply.value(QStringLiteral("myRating"));
    for (const TaskButton &spec : taskButtons(reply, m_viewerId)) {
        std::function<void()> run;
        // There is no default case, so a compiler can warn about an action without a handler. Its
        // run would stay empty, and calling an empty std::function throws.
        switch (spec.action) {
        case TaskAction::offer:
            run = [self, firstNote] { if (self) startDetached(self->sendOffer(firstNote)); };
            break;
        case TaskAction::messagePoster:
            run = [self, ownerId, title] { if (self) startDetached(self->contact(ownerId, title)); };
            break;
        case TaskAction::messageWorker:
            run = [self, workerId, title] { if (self) startDetached(self->contact(workerId, title)); };
            break;
        case TaskAction::deliver:
            run = [self] { if (self) startDetached(self->confirm(QStringLiteral("Mark this work as delivered?"), QStringLiteral("deliver"))); };
            break;
        case TaskAction::complete:
            run = [self] { if (self) startDetached(self->confirm(QStringLiteral("Confirm the work is complete?"), QStringLiteral("complete"))); };
            break;
        case TaskAction::rate:
            // Captures the rating of this reply by value, so the dialog opens with what the page
            // shows. Anything but an object counts as not rated yet.
            run = [self, myRating] {
                if (self)
                    startDetached(self->rate(myRating.isObject() ? std::optional<QJsonObject>(myRating.toObject()) : std::nullopt));
            };
            break;
        case TaskAction::posterProfile:
            run = [self, ownerId] { if (self) self->openProfile(ownerId); };
            break;
        case TaskAction::cancel:
            run = [self] { if (self) startDetached(self->confirm(QStringLiteral("Cancel this task?"), QStringLiteral("cancel"))); };
            break;
        }
        addButton(actions, spec.text, spec.variant, spec.followsEnabled, run);
    }
    column->addWidget(actionsBox);

    // The poster sees the section even without offers, with a line saying so. Other viewers see it
    // only when the reply holds an offer of theirs.
    if (poster || !offers.isEmpty()) {
        auto *heading2 = selectableText(poster ? QStringLiteral("Offers") : QStringLiteral("Your offer"), "title");
        heading2->setObjectName(QStringLiteral("offersHeading"));
        column->addWidget(heading2);
        if (offers.isEmpty())
            column->addWidget(selectableText(QStringLiteral("No offers yet."), "muted"));
        for (const QJsonObject &offer : offers) {
            auto *card = new QFrame;
            card->setProperty("role", "card");
            card->setObjectName(QStringLiteral("offerCard"));
            auto *cardColumn = new QVBoxLayout(card);
            cardColumn->setContentsMargins(16, 12, 16, 12);
            const QString note = offer.value(QStringLiteral("note")).toString();
            // Viewers other than the poster get the bare note: the name, the headline and the
            // buttons are for choosing between offers.
            if (!poster) {
                cardColumn->addWidget(selectableText(note, "body"));
                column->addWidget(card);
                continue;
            }
            const QString userId = detailText(offer.value(QStringLiteral("userId")));
            const QString name = offer.value(QStringLiteral("name")).toString();
            cardColumn->addWidget(selectableText(name, "subtitle"));
            if (offer.value(QStringLiteral("headline")).isString())
                cardColumn->addWidget(selectableText(offer.value(QStringLiteral("headline")).toString(), "muted"));
            cardColumn->addWidget(selectableText(note, "body"));
            auto *row = new QHBoxLayout;
            // Passed false, so a profile can be opened while the task is reloading.
            addButton(row, QStringLiteral("View profile"), "text", false, [self, userId] { if (self) self->openProfile(userId); });
            // A worker can be messaged from the card or chosen only while the task is open and its
            // due time has not passed.
            if (open) {
                addButton(row, QStringLiteral("Message"), "outlined", true,
                          [self, userId, title] { if (self) startDetached(self->contact(userId, title)); });
                // Ends in a status change with "assign" as the action and this offer's user as
                // workerId. The reload that follows normally brings a task that is no longer open,
                // and these buttons go.
                addButton(row, QStringLiteral("Choose worker"), "filled", true, [self, userId, name] {
                    if (self)
                        startDetached(self->confirm(QStringLiteral("Choose ") + name + QStringLiteral(" for this task?"),
                                                    QStringLiteral("assign"), userId));
                });
            }
            row->addStretch(1);
            cardColumn->addLayout(row);
            column->addWidget(card);
        }
    }
    column->addStretch(1);
    return scroll;
}

} // namespace nestova
