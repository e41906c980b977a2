/*
 * Loads one poll as JSON and draws it as a column that is built anew on each change instead of
 * being patched. load() runs fetchPoll() through the screen base, stores the answer in m_poll or
 * m_error, and rebuild() derives the widgets from those two plus the loading and busy states.
 * Votes and status changes pass through act(), which reloads after the call; deletion has a path
 * of its own because there is nothing left to reload. Live events and the timer end in the same
 * quiet load. The page can be destroyed during a co_await, so the coroutines hold a QPointer to it
 * and test it before they touch members again.
 */
#include "app/screens/connect/campus_activity_detail_screen.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/config/campus_palette.h"
#include "app/screens/user/public_user_profile_screen.h"
#include "app/services/communication/social_live.h"
#include "app/utils/failure_details.h"
#include "app/utils/failures.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/campus_error.h"
#include "app/widgets/campus_poll_option.h"
#include "app/widgets/campus_poll_summary.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/confirm_dialog.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/app_lifecycle.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "app/utils/whole_number.h"

namespace nestova {

namespace {

// Reads a count or index from JSON. Anything that is not a number, a missing key included, gives
// 0, and large values stop at one billion either way: 5000000000 becomes 1000000000, while the
// string "3" becomes 0.
int detailWhole(const QJsonValue &value)
{
    return value.isDouble() ? std::clamp(wholeNumber<int>(value.toDouble()), -1'000'000'000, 1'000'000'000) : 0;
}

} // namespace

// A null api is replaced by a new client, so m_api can be used without a check. The order in the
// body matters: rebuild() reads m_scroll, m_column, m_base and m_acting, so they must exist before
// it is first called, and the first load starts last because it rebuilds too.
CampusActivityDetailScreen::CampusActivityDetailScreen(std::shared_ptr<CampusActivityApi> api, QString id, QWidget *parent)
    : QWidget(parent), m_api(api ? std::move(api) : std::make_shared<CampusActivityApi>()), m_id(std::move(id)),
      m_timer(Clock::current().createTimer())
{
    setObjectName(QStringLiteral("CampusActivityDetailScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new AppScaffold;
    m_appBar = new AppBar(QStringLiteral("Campus poll"));
    // The owner's bin, shown once the poll is known to be the viewer's; the safety menu of
    // everybody else goes in the slot.
    m_delete = m_appBar->addAction(QStringLiteral("delete_outline"), QStringLiteral("Delete poll"),
                                   [this] { startDetached(deletePoll()); });
    m_delete->setAccessibleName(QStringLiteral("Delete poll"));
    m_delete->hide();
    m_actionSlot = new QWidget;
    auto *slotRow = new QHBoxLayout(m_actionSlot);
    slotRow->setContentsMargins(0, 0, 0, 0);
    m_appBar->addActionWidget(m_actionSlot);
    scaffold->setAppBar(m_appBar);

    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto *holder = new QWidget;
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(16, 16, 16, 24);
    auto *content = new QWidget;
    content->setMaximumWidth(kMaxWidth);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    m_base = new ScreenBase;
    m_base->setObjectName(QStringLiteral("pollDetailBody"));
    m_base->setSkeleton(SkeletonLayout::cards, 3);
    m_base->setFailureForm(FailureView::Form::box);
    m_base->setKeepContentWhileReloading(true);
    m_base->setLoader([this] { return load(); });
    contentLayout->addWidget(m_base);
    contentLayout->addStretch(1);
    m_pollView = new QWidget;
    m_column = new QVBoxLayout(m_pollView);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);
    m_acting = new BusyAction(this);
    // Fires when an action starts and when it ends, so the buttons, the options and the busy bar
    // follow isBusy() without any call from the actions themselves.
    connect(m_acting, &BusyAction::runningChanged, this, [this] { rebuild(); });
    centre->addStretch(1);
    // The 100 to 1 stretch gives the content nearly the whole width until it reaches kMaxWidth;
    // from there the two side stretches share the rest. With 1000 px available it takes 760 and
    // leaves about 120 on each side.
    centre->addWidget(content, 100);
    centre->addStretch(1);
    m_scroll->setWidget(holder);
    m_refresher = new SkeletonRefreshIndicator(m_scroll, [self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
    scaffold->setBody(m_refresher);
    outer->addWidget(scaffold);

    // Colours are written into the style sheets as the widgets are built, so a new theme needs a
    // full rebuild.
    ThemeFollower::follow(this, [this](const MaterialTheme &) { rebuild(); });
    rebuild();

    m_live = connect(&SocialLive::shared(), &SocialLive::changed, this, [this] { onLive(); });
    connect(m_timer.get(), &ClockTimer::timeout, this, [this] { onTick(); });
    m_timer->start(std::chrono::seconds(kRefreshSeconds));
    startDetached(load());
}

CampusActivityDetailScreen::~CampusActivityDetailScreen()
{
    // Both sources of reloads are cut here, before the members are destroyed. QObject would drop
    // the connections by itself, but only in its own destructor, when m_poll and the other members
    // are already gone.
    if (m_timer)
        m_timer->stop();
    disconnect(m_live);
}

// False until both the poll and the viewer's id have been loaded, so the owner's controls cannot
// appear early.
bool CampusActivityDetailScreen::isOwner() const
{
    return m_poll && m_userId && m_poll->value(QStringLiteral("userId")).toString() == *m_userId;
}

bool CampusActivityDetailScreen::isOpen() const
{
    return m_poll && activityOpen(*m_poll);
}

// Only an explicit false forbids voting. A missing, null or non-boolean value counts as
// permission.
bool CampusActivityDetailScreen::canVote(const QJsonObject &poll)
{
    const QJsonValue value = poll.value(QStringLiteral("canVote"));
    return !(value.isBool() && !value.toBool());
}

QString CampusActivityDetailScreen::headingText(int totalVotes)
{
    return QString::number(totalVotes) + (totalVotes == 1 ? QStringLiteral(" vote") : QStringLiteral(" votes")) +
           QStringLiteral(" \u2022 One vote per person");
}

// The order of the checks decides which sentence wins: a viewer who may not vote reads the campus
// line even if the poll is cancelled, and the status is looked at only once the poll is known not
// to be open.
QString CampusActivityDetailScreen::closingLine(const QJsonObject &poll, bool open)
{
    if (!canVote(poll))
        return QStringLiteral("Only users at this campus can vote.");
    if (open)
        return QStringLiteral("Tap an option to vote or change your vote.");
    if (poll.value(QStringLiteral("status")).toString() == QLatin1String("cancelled"))
        return QStringLiteral("This poll was cancelled. Voting is unavailable.");
    return QStringLiteral("Voting has closed. These are the final results.");
}

// Without a navigator the answer is false, which also turns off the quiet reloads.
bool CampusActivityDetailScreen::isTopRoute() const
{
    const Navigator *navigator = Navigator::of(this);
    return navigator && navigator->topRoute() == this;
}

void CampusActivityDetailScreen::onLive()
{
    // An event that arrives at a bad moment is dropped, not queued; a later event or timer tick
    // brings the page up to date.
    if (!isLoading() && !isBusy() && isTopRoute())
        startDetached(load(true));
}

void CampusActivityDetailScreen::onTick()
{
    // The timer keeps running while the app is paused and its ticks are ignored, so refreshing
    // resumes with the first tick after the return.
    if (!AppLifecycle::shared().isResumed())
        return;
    onLive();
}

bool CampusActivityDetailScreen::isLoading() const
{
    // A m_shownLoad of 0 means that no visible load has started. With ticket 4 shown and not yet
    // answered this is true; it turns false when 4 is answered, or when a newer ticket such as the
    // one deletePoll() takes makes 4 outdated, even though 4 never gets recorded as answered.
    return m_shownLoad != 0 && m_base->isCurrent(m_shownLoad) && m_answeredLoad != m_shownLoad;
}

bool CampusActivityDetailScreen::isBusy() const
{
    return m_acting->isRunning();
}

quint64 CampusActivityDetailScreen::generation() const
{
    return m_base->latestLoad();
}

// The base shows a failure either in its box or as its whole state, so both places are checked,
// the box first. errorLabel() follows the same order.
QPushButton *CampusActivityDetailScreen::retryButton() const
{
    if (m_base->isFailureBoxShown())
        return m_base->failureBox()->retryButton();
    return m_base->state() == ScreenBase::State::failure ? m_base->failureView()->retryButton() : nullptr;
}

QLabel *CampusActivityDetailScreen::errorLabel() const
{
    if (m_base->isFailureBoxShown())
        return m_base->failureBox()->messageLabel();
    return m_base->state() == ScreenBase::State::failure ? m_base->failureView()->messageLabel() : nullptr;
}

// A visible load clears the old error, shows its progress and reports a failure on the page. A
// quiet one changes nothing on screen unless it succeeds.
QCoro::Task<> CampusActivityDetailScreen::load(bool quiet)
{
    // Starting a quiet load now would take a newer ticket, and the answer of the visible load
    // under way would then be thrown away.
    if (quiet && (isLoading() || isBusy()))
        co_return;
    QPointer self(this);
    if (!quiet) {
        m_error.reset();
        if (m_base->failureBox())
            m_base->failureBox()->hide();
    }
    auto pending = m_base->guard(fetchPoll());
    // Read before the await, since a load started in the meantime moves latestLoad() on.
    const quint64 ticket = m_base->latestLoad();
    if (!quiet) {
        // Must be set before rebuild(), which asks isLoading() whether to show the skeleton.
        m_shownLoad = ticket;
        rebuild();
    }
    LoadAnswer<QJsonObject> answer = co_await std::move(pending);
    rethrowIfCancelled(answer.failure);
    // An outdated answer is dropped whole, success or failure, so a slow old reply cannot
    // overwrite a newer one.
    if (!self || !answer.current)
        co_return;
    // Recorded before the rebuild below, or that rebuild would still see the page as loading.
    if (!quiet)
        m_answeredLoad = ticket;
    if (!answer.failure) {
        m_poll = std::move(*answer.value);
        // A quiet success also clears the error left by an earlier visible load.
        m_error.reset();
    } else if (quiet) {
        // The poll on screen stays as it was; a failed background refresh is only logged.
        qCDebug(lcUi) << "poll: quiet reload failed:" << chatFailureDetails(answer.failure);
    } else {
        m_error = chatFailureDetails(answer.failure);
    }
    if (!answer.failure || !quiet)
        rebuild();
}

// Fetches the viewer's id ahead of the poll, so whenever m_poll is set m_userId is set as well,
// and isOwner() and the safety menu can rely on it.
QCoro::Task<QJsonObject> CampusActivityDetailScreen::fetchPoll()
{
    QPointer self(this);
    // The client and the id are copied so that the calls after a suspension do not read them
    // through a page that may be gone.
    std::shared_ptr<CampusActivityApi> api = m_api;
    const QString id = m_id;
    // Asked for once and then kept for the life of the page; a failed request leaves it empty, so
    // the next load tries again.
    if (!m_userId) {
        const QJsonObject user = co_await api->social().api().currentUser();
        // The empty object is never shown, because load() gives up as well when the page is gone.
        if (!self)
            co_return QJsonObject();
        m_userId = user.value(QStringLiteral("id")).toString();
    }
    QJsonObject loaded = co_await api->detail(id);
    // An activity of another kind is treated as a failed load, so its data does not reach m_poll.
    if (loaded.value(QStringLiteral("kind")).toString() != QLatin1String("poll"))
        throw StateException(kUnavailable);
    co_return loaded;
}

// Runs one change and then a visible reload as a single busy period, so voting stays disabled
// until the new counts have been fetched. If the action throws, the reload is skipped and the
// error is shown by campusError(). A failed reload does not come back here as an exception: load()
// puts it in m_error.
QCoro::Task<> CampusActivityDetailScreen::act(std::function<QCoro::Task<>()> action)
{
    if (isBusy())
        co_return;
    QPointer self(this);
    std::exception_ptr failure;
    try {
        auto running = m_acting->run([self, action]() -> QCoro::Task<> {
            co_await action();
            if (self)
                co_await self->load();
        });
        co_await std::move(running);
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the failure is kept and shown
        // after the block.
        failure = std::current_exception();
    }
    // A cancellation is passed on to the caller and not shown to the user as an error.
    rethrowIfCancelled(failure);
    if (self && failure)
        co_await campusError(this, failure);
}

QCoro::Task<> CampusActivityDetailScreen::vote(int choice)
{
    std::shared_ptr<CampusActivityApi> api = m_api;
    const QString id = m_id;
    // A plain lambda that hands back the client's task: the client outlives it in the screen.
    std::function<QCoro::Task<>()> action = [api, id, choice] { return api->vote(id, choice); };
    co_await act(std::move(action));
}

QCoro::Task<> CampusActivityDetailScreen::changeStatus(QString status)
{
    QPointer self(this);
    // Any status other than "closed" gets the cancel question, so a further status would need a
    // title of its own.
    const QString title = status == QLatin1String("closed") ? QStringLiteral("Close this poll?")
                                                            : QStringLiteral("Cancel this poll?");
    const bool confirmed = co_await confirm(title, kConfirmMessage);
    if (!self || !confirmed)
        co_return;
    std::shared_ptr<CampusActivityApi> api = m_api;
    const QString id = m_id;
    std::function<QCoro::Task<>()> action = [api, id, status] { return api->status(id, status); };
    co_await act(std::move(action));
}

QCoro::Task<bool> CampusActivityDetailScreen::confirm(QString title, QString message)
{
    auto asking = askToConfirm(this, {QStringLiteral("pollConfirm"), title, message});
    co_return co_await std::move(asking);
}

// Does not use act(), whose reload would ask for the poll that was just removed. On success the
// route is popped with true; on failure the page stays and shows the error.
QCoro::Task<> CampusActivityDetailScreen::deletePoll()
{
    if (isBusy())
        co_return;
    QPointer self(this);
    const bool confirmed = co_await confirm(kDeleteTitle, kDeleteMessage);
    if (!self || !confirmed)
        co_return;
    std::shared_ptr<CampusActivityApi> api = m_api;
    const QString id = m_id;
    std::exception_ptr failure;
    try {
        auto running = m_acting->run([self, api, id]() -> QCoro::Task<> {
            // Whatever load runs now lands on a poll that is gone.
            if (self)
                self->m_base->nextLoad();
            co_await api->remove(id);
        });
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (!failure) {
        if (Navigator *navigator = Navigator::of(this))
            navigator->popRoute(this, true);
        co_return;
    }
    co_await campusError(this, failure);
}

void CampusActivityDetailScreen::rebuildActions()
{
    const bool owner = isOwner();
    m_delete->setVisible(m_poll && owner);
    // Disabled while an action runs, in line with the early return in deletePoll().
    m_delete->setEnabled(!isBusy());
    if (m_poll && owner) {
        delete m_safety;
        m_safety = nullptr;
    } else if (m_poll) {
        const QString ownerId = m_poll->value(QStringLiteral("userId")).toString();
        // The menu is kept across rebuilds while the poll's owner stays the same, so the regular
        // refreshes do not replace it under the user's hand.
        if (!m_safety || m_safety->inputs().ownerUserId != ownerId) {
            delete m_safety;
            SafetyActions::Inputs inputs;
            inputs.api = m_api->sharedSocial();
            inputs.targetType = QStringLiteral("campus_activity");
            inputs.targetId = m_id;
            inputs.ownerUserId = ownerId;
            inputs.currentUserId = m_userId;
            inputs.blocked = false;
            m_safety = new SafetyActions(std::move(inputs));
            m_actionSlot->layout()->addWidget(m_safety);
        }
    }
}

// Empties the column and fills it from the current state. It may be called at any time after
// construction, and with no poll it leaves just the stretch and lets the base show loading or
// failure. Widgets from an earlier call must not be held on to.
void CampusActivityDetailScreen::rebuild()
{
    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    rebuildActions();
    // Taken before the column is emptied, because that can shrink the scroll range and lose the
    // position.
    const int scroll = m_scroll->verticalScrollBar()->value();
    clearLayout(m_column);
    // The accessors hand these pointers out, so they are reset along with the widgets; a part that
    // is not built this time then reads as null.
    m_summary = nullptr;
    m_options.clear();
    m_closeNow = nullptr;
    m_cancelPoll = nullptr;
    m_heading = nullptr;
    m_closing = nullptr;
    m_busyBar = nullptr;

    if (m_poll) {
        const QJsonObject &poll = *m_poll;
        const bool open = activityOpen(poll);
        const QString status = poll.value(QStringLiteral("status")).toString();
        m_summary = new CampusPollSummary(poll, open, activityDate(poll.value(QStringLiteral("endsAt")), open), [this] {
            Navigator *navigator = Navigator::of(this);
            if (!navigator || !m_poll)
                return;
            // The navigator and the page are passed as parameters, not captured: parameters are
            // copied into the coroutine's frame, while the captures of this temporary lambda would
            // be gone once it suspends.
            startDetached([](Navigator *navigator, QWidget *page) -> QCoro::Task<> {
                auto pushing = navigator->push(page, QStringLiteral("PublicUserProfileScreen"));
                co_await std::move(pushing);
            }(navigator, new PublicUserProfileScreen(m_api->sharedSocial(), m_poll->value(QStringLiteral("userId")).toString())));
        });
        m_column->addWidget(m_summary);
        if (isOwner()) {
            auto *ownerRow = new QWidget;
            auto *row = new QHBoxLayout(ownerRow);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            const QString buttonStyle = QStringLiteral("QPushButton { color: %1; border: none; background: transparent; "
                                                       "padding: 6px 8px; font-weight: 600; } QPushButton:disabled { color: %2; }")
                                            .arg(QColor::fromRgba(theme.scheme.primary).name(),
                                                 QColor::fromRgba(palette.muted()).name(QColor::HexArgb));
            // "Close now" follows the server's status: a poll past its deadline can still be closed.
            if (status == QLatin1String("open")) {
                m_closeNow = new QPushButton(QStringLiteral("Close now"));
                // Queued so that the button finishes handling its click before work starts that
                // can rebuild the column and remove it.
                connect(m_closeNow, &QPushButton::clicked, this, [this] { startDetached(changeStatus(QStringLiteral("closed"))); },
                        Qt::QueuedConnection);
            }
            // An "open" poll gets both buttons, a "closed" one can still be cancelled, and a
            // "cancelled" or "completed" one gets neither.
            if (status != QLatin1String("cancelled") && status != QLatin1String("completed")) {
                m_cancelPoll = new QPushButton(QStringLiteral("Cancel poll"));
                connect(m_cancelPoll, &QPushButton::clicked, this,
                        [this] { startDetached(changeStatus(QStringLiteral("cancelled"))); }, Qt::QueuedConnection);
            }
            for (QPushButton *button : {m_closeNow, m_cancelPoll}) {
                if (!button)
                    continue;
                button->setEnabled(!isBusy());
                button->setCursor(Qt::PointingHandCursor);
                button->setStyleSheet(buttonStyle);
                row->addWidget(button);
            }
            row->addStretch(1);
            // The row has no parent until it is added to the column, so an empty one has to be
            // deleted by hand.
            if (m_closeNow || m_cancelPoll)
                m_column->addWidget(ownerRow);
            else
                delete ownerRow;
        }
        // The server's total, not a sum over the options, serves both the heading and the options.
        const int total = detailWhole(poll.value(QStringLiteral("totalVotes")));
        m_heading = new QLabel(headingText(total));
        m_heading->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: 700; font-size: 15px; padding-top: 6px; }")
                                     .arg(QColor::fromRgba(theme.scheme.onSurface).name()));
        m_column->addWidget(m_heading);
        const QJsonValue mine = poll.value(QStringLiteral("myChoice"));
        const bool votable = open && !isBusy() && canVote(poll);
        for (const QJsonValue &value : poll.value(QStringLiteral("choices")).toArray()) {
            const QJsonObject choice = value.toObject();
            const QJsonValue index = choice.value(QStringLiteral("index"));
            const int choiceIndex = detailWhole(index);
            const bool selected = mine.isDouble() && index.isDouble() && mine.toDouble() == index.toDouble();
            // Stays empty when voting is not possible, so the option is then given no tap handler.
            std::function<void()> onTap;
            if (votable)
                onTap = [self = QPointer(this), choiceIndex] {
                    // The vote's first rebuild replaces the option: start it after the click has ended.
                    QMetaObject::invokeMethod(
                        self, [self, choiceIndex] {
                            if (self)
                                startDetached(self->vote(choiceIndex));
                        },
                        Qt::QueuedConnection);
                };
            auto *option = new CampusPollOption(choice.value(QStringLiteral("label")).toString(),
                                                detailWhole(choice.value(QStringLiteral("votes"))), total, selected,
                                                std::move(onTap));
            m_options << option;
            m_column->addWidget(option);
        }
        m_closing = new QLabel(closingLine(poll, open));
        m_closing->setWordWrap(true);
        m_closing->setStyleSheet(
            QStringLiteral("QLabel { color: %1; }").arg(QColor::fromRgba(palette.muted()).name(QColor::HexArgb)));
        m_column->addWidget(m_closing);
        if (isBusy()) {
            m_busyBar = new SkeletonLoadingBar(8);
            m_column->addWidget(m_busyBar);
        }
    }
    m_column->addStretch(1);
    // A poll that is already loaded stays visible during a reload; the skeleton is only for a page
    // with nothing to show yet.
    if (m_poll)
        m_base->showContent(m_pollView);
    else if (isLoading())
        m_base->showLoading();
    // Comes after the content is chosen. A failed load leaves m_poll alone, so the base is given
    // the last known poll first and the message second.
    if (m_error)
        m_base->showFailure(*m_error);
    // Restored through the event loop, since the new widgets have not been laid out yet and the
    // scroll bar would clamp the value to an outdated range. If the new content is shorter, the
    // bar limits it: a saved 400 with a maximum of 250 ends at 250.
    if (scroll > 0)
        QMetaObject::invokeMethod(
            this, [self = QPointer(this), scroll] {
                if (self)
                    self->m_scroll->verticalScrollBar()->setValue(scroll);
            },
            Qt::QueuedConnection);
}

} // namespace nestova
