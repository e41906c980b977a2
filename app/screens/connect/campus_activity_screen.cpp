/*
 * Shows campus polls a page at a time, in a list whose first row holds the search field, the
 * filters and the notification switch. A changed filter starts load(), fetchPage() asks for the
 * page with the filters as they then stand, and the loader's signals put the outcome into m_items,
 * m_hasMore and m_error. rebuildRows() turns that state into rows, and onScroll() asks for the
 * next page near the end. m_generation numbers the lists, so that late work for an older list is
 * dropped. Coroutines hold a QPointer to the screen, since it can be closed while they wait.
 */
#include "app/screens/connect/campus_activity_screen.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/connect/campus_activity_detail_screen.h"
#include "app/screens/connect/campus_activity_editor.h"
#include "app/screens/connect/campus_activity_rows.h"
#include "app/screens/user/public_user_profile_screen.h"
#include "app/utils/failure_details.h"
#include "app/utils/paged_loader.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/extended_floating_button.h"
#include "app/widgets/campus_discovery_picker.h"
#include "app/widgets/campus_error.h"
#include "app/widgets/market_map_panel.h"
#include "app/widgets/poll_audience.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/timeline_view.h"
#include "app/widgets/toggle_switch.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

// Pairs of the status key, which goes into the request and into the chip's "statusKey" property,
// and the label on the chip. The "all" key has to match the initial m_status, or no chip would
// start out selected.
const QList<QPair<QString, QString>> &pollStatusChips()
{
    static const QList<QPair<QString, QString>> chips{{QStringLiteral("all"), QStringLiteral("All")},
                                                      {QStringLiteral("open"), QStringLiteral("Open")},
                                                      {QStringLiteral("closed"), QStringLiteral("Closed")}};
    return chips;
}

} // namespace

// Without an api the screen makes its own SocialApi, so m_social is set whichever way it is built.
// The timer comes from Clock::current(), so the search delay runs on whatever clock is installed
// there.
CampusActivityScreen::CampusActivityScreen(std::shared_ptr<SocialApi> api, QString kind, QWidget *parent)
    : QWidget(parent), m_social(api ? std::move(api) : std::make_shared<SocialApi>()), m_kind(std::move(kind)),
      m_debounce(Clock::current().createTimer())
{
    setObjectName(QStringLiteral("CampusActivityScreen"));
    m_debounce->setSingleShot(true);
    // The timer carries no text: fetchPage() reads the search field when the load runs, so the
    // request has the latest wording.
    connect(m_debounce.get(), &ClockTimer::timeout, this, [this] { startDetached(load()); });
    m_subscribing = new BusyAction(this);
    // The switch is disabled while a subscription request runs, so the rows and the switch are
    // brought up to date at its start and at its end.
    connect(m_subscribing, &BusyAction::runningChanged, this, [this] { rebuildRows(); });
    m_loader = new PagedLoader([this](QString cursor) { return fetchPage(std::move(cursor)); }, this);
    connect(m_loader, &PagedLoader::started, this, [this](bool first) {
        // A new first page makes a new list number. Merge stages still due for the previous list
        // compare their ticket with it and stop.
        if (first)
            m_generation.next();
        // Cleared for next pages too: onScroll() loads nothing while an error stands, so a retry
        // has to lift it.
        m_error.reset();
        rebuildRows();
    });
    connect(m_loader, &PagedLoader::landed, this, [this](bool first) {
        // A poll already listed is replaced in its place; new ones are appended in reply order.
        // The polls the window shows first are merged at once, the rest after the first paint.
        QJsonArray items;
        for (QJsonObject &item : m_loader->takeItems())
            items.append(std::move(item));
        // The old polls stay on show until the new first page has landed, so a refresh that fails
        // leaves them in place.
        if (first)
            m_items.clear();
        // Held by value in the merge's test: if list 5 is being merged when list 6 starts,
        // isCurrent(5) turns false and the remaining stages are dropped.
        const quint64 ticket = m_generation.current();
        m_items.mergeInStages(
            items, this, [this, ticket] { return m_generation.isCurrent(ticket); },
            [this] {
                // Rows are rebuilt once the merge reports back, and the end is looked at again
                // because onScroll() ignores calls made during a merge.
                rebuildRows();
                onScroll();
            });
        // Subscriptions are taken over only if they were fetched for this very list. A slower
        // answer for an earlier list carries another number and would put the switch in an
        // outdated position.
        if (first && m_fetchedSubscriptions && m_fetchedSubscriptions->first == ticket)
            m_subscriptions = std::move(m_fetchedSubscriptions->second);
        m_fetchedSubscriptions.reset();
        // Counts the pages landed in this list, so it moves here and not when a request is sent.
        m_page = first ? 1 : m_page + 1;
        m_hasMore = m_loader->hasMore();
    });
    // m_items and m_page are left as they were. After two landed pages a failing next page is
    // therefore logged as page 3, and the polls stay readable beside the failure row.
    connect(m_loader, &PagedLoader::failed, this, [this](bool first) {
        m_error = chatFailureDetails(m_loader->failure());
        qCWarning(lcUi) << "polls: page" << (first ? 1 : m_page + 1) << "failed:" << *m_error;
    });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The heading, the search, the campus filter, the switch and the chips head the list and
    // scroll with it: the head is the list's first row, lent to whichever row widget shows it.
    m_head = new QWidget(this);
    // The head has no place in the outer layout, so if it were visible before a row takes it, it
    // would lie over the screen's corner.
    m_head->hide();
    m_head->setObjectName(QStringLiteral("pollsHead"));
    // The head grows with the campus picker's institutions and the notification switch: its row
    // is measured again.
    auto *headWatch = listHeadWatch(&m_source, this);
    headWatch->watch(m_head);
    auto *head = new QWidget;
    head->setMaximumWidth(kMaxWidth);
    headWatch->watch(head);
    auto *column = new QVBoxLayout(head);
    column->setContentsMargins(16, 12, 16, 8);
    column->setSpacing(8);
    m_headingLabel = new QLabel(kHeading);
    QFont headline = m_headingLabel->font();
    headline.setPixelSize(22);
    headline.setBold(true);
    m_headingLabel->setFont(headline);
    column->addWidget(m_headingLabel);
    m_searchEdit = new QLineEdit;
    SearchFieldDecoration decoration;
    decoration.hint = QStringLiteral("Search");
    m_searchField = new MarketSearchField(
        m_searchEdit, decoration, [this](const QString &text) { searchChanged(text); }, [](const QString &) {}, 100);
    column->addWidget(m_searchField);
    // With the city hidden, the institution is the one value used: the callback ignores its second
    // argument, and setCampus() passes nullopt for it.
    CampusDiscoveryPicker::Config config;
    config.showCity = false;
    m_picker = new CampusDiscoveryPicker(std::move(config), [this](std::optional<QString> institutionId, std::optional<QString>) {
        setCampus(std::move(institutionId));
    });
    column->addWidget(m_picker);

    m_notifyRow = new QWidget;
    auto *notifyLayout = new QHBoxLayout(m_notifyRow);
    notifyLayout->setContentsMargins(0, 0, 0, 0);
    auto *notifyTexts = new QVBoxLayout;
    notifyTexts->setSpacing(2);
    m_notifyTitle = new QLabel(kNotifyTitle);
    m_notifyTitle->setWordWrap(true);
    m_notifySubtitle = new QLabel(kNotifySubtitle);
    m_notifySubtitle->setWordWrap(true);
    notifyTexts->addWidget(m_notifyTitle);
    notifyTexts->addWidget(m_notifySubtitle);
    notifyLayout->addLayout(notifyTexts, 1);
    m_notify = new ToggleSwitch(false);
    m_notify->setAccessibleName(kNotifyTitle);
    // Asks for the opposite of the position shown at the click. rebuildRows() then sets the
    // position from m_subscriptions, so the switch follows the server's list.
    connect(m_notify, &ToggleSwitch::clicked, this, [this] { startDetached(subscribe(!m_notify->isOn())); });
    notifyLayout->addWidget(m_notify);
    // Notifications belong to one campus, so the row stays hidden until rebuildRows() finds one
    // chosen.
    m_notifyRow->hide();
    column->addWidget(m_notifyRow);

    auto *chipRow = new QHBoxLayout;
    chipRow->setSpacing(8);
    m_mineChip = new QPushButton(QStringLiteral("Created by me"));
    m_mineChip->setCheckable(true);
    m_mineChip->setFixedHeight(36);
    m_mineChip->setCursor(Qt::PointingHandCursor);
    // m_mine is the state that counts, not the button's own checked flag, which Qt flips on a
    // click; restyle() sets the flag again from m_mine.
    connect(m_mineChip, &QPushButton::clicked, this, [this] { setMine(!m_mine); });
    chipRow->addWidget(m_mineChip);
    for (const auto &[key, label] : pollStatusChips()) {
        auto *chip = new QPushButton(label);
        chip->setCheckable(true);
        chip->setFixedHeight(36);
        chip->setCursor(Qt::PointingHandCursor);
        // Lets restyle() and statusChip() find the chip by its key, independent of the label and
        // of the order in the row.
        chip->setProperty("statusKey", key);
        connect(chip, &QPushButton::clicked, this, [this, key = key] { setStatus(key); });
        m_statusChips << chip;
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    column->addLayout(chipRow);
    // Up to kMaxWidth the head takes nearly the whole row. In a row 1000 wide it stops at 760, and
    // the two stretches share the other 240, 120 on each side, which centres it.
    auto *headRow = new QHBoxLayout(m_head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->addStretch(1);
    headRow->addWidget(head, 100);
    headRow->addStretch(1);

    m_list = new TimelineView(TimelineView::Order::Forward);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setBackgroundMeasuring(false);
    // A card's height depends on the row's width only up to the list's width: the scroll bar
    // coming or going on a wide window measures nothing again.
    m_list->setRowWidthRule([](int viewport) { return std::min(viewport, kMaxWidth); });
    m_source = new PollRowSource(this, [this](PollRowData &row) {
        // As PollAudience names it, from the names loaded once.
        const QJsonValue institution = row.poll.value(QLatin1StringView("institutionId"));
        // "all" is tested first because it is a key and not an institution's id. Until m_names is
        // loaded, and for an id it does not hold, the row gets the unknown text.
        if (institution.toString() == QLatin1String("all"))
            row.audience = PollAudience::kAllText;
        else if (m_names && institution.isString())
            row.audience = m_names->value(institution.toString(), PollAudience::kUnknownText);
        else
            row.audience = PollAudience::kUnknownText;
    });
    const ListRowReader reader = listRowReader<PollRowData>();
    // The list's row kinds keep these callbacks, so they test a guarded pointer before they use
    // the screen.
    const QPointer<CampusActivityScreen> guard(this);
    m_list->addKind(std::make_shared<ListHeadKind>(reader, [guard]() -> QWidget * { return guard ? guard->head() : nullptr; }));
    m_list->addKind(std::make_shared<PollRowKind>(this));
    m_list->addKind(std::make_shared<ListStatusKind>(reader, ListStatusKind::Config{kMaxWidth, kEndSpace, [guard] {
                                                         if (guard)
                                                             guard->retry();
                                                     }}));
    m_list->setSource(m_source);
    connect(m_list, &TimelineView::distanceFromEndChanged, this, [this] { onScroll(); });
    // onScroll() does nothing while rows are being handed over, so without this second look a
    // short list would wait for a scroll that cannot happen.
    m_source->onHandedOver([this] { onScroll(); });
    // The refresh waits for the whole first-page load, so the indicator's task ends when load()
    // does.
    m_refresher = new SkeletonRefreshIndicator(m_list, [self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
    outer->addWidget(m_refresher, 1);

    // The button floats on the list's viewport as its child, not above it as a sibling: a sibling
    // over the viewport would stop the list from scrolling by blitting, and every wheel step would
    // repaint every card. The viewport's scroll moves it with the rows; it is put back at once.
    m_create = new ExtendedFloatingButton(QStringLiteral("Create poll"), QStringLiteral("add"), m_list->viewport());
    m_create->setObjectName(QStringLiteral("create-campus-") + m_kind);
    connect(m_create, &QPushButton::clicked, this, [this] { startDetached(create()); });
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeCreateButton(); });
    // The viewport can change size while the screen does not, for instance when the scroll bar
    // appears, so resizeEvent() alone would leave the button misplaced.
    m_list->viewport()->installEventFilter(this);

    ThemeFollower::follow(this, [this](const MaterialTheme &) { restyle(); });
    rebuildRows();
    placeCreateButton();

    // The campus names the cards make room for; a failure leaves "Selected university / college".
    startDetached([](QPointer<CampusActivityScreen> self) -> QCoro::Task<> {
        // The screen comes in as a parameter and not as a capture: parameters are copied into the
        // coroutine's frame, while captures would go with the temporary lambda at its first wait.
        QList<CampusInstitution> institutions;
        try {
            institutions = co_await CampusInstitution::load();
        } catch (const std::exception &failure) {
            qCWarning(lcUi) << "polls: institutions not loaded:" << failure.what();
            co_return;
        }
        if (!self)
            co_return;
        QHash<QString, QString> names;
        for (const CampusInstitution &institution : std::as_const(institutions))
            names.insert(institution.id, institution.name);
        self->m_names = std::move(names);
        // Polls may have landed before the names did, so the source is told to complete its rows
        // again with m_names now filled.
        self->m_source->recomplete();
    }(QPointer(this)));
    startDetached(load());
}

// The list and the source are child widgets and objects, which QWidget's destructor deletes after
// this class's own members are gone. The source is detached first, because its callback reads
// m_names and rebuilding reads m_items.
CampusActivityScreen::~CampusActivityScreen()
{
    if (m_debounce)
        m_debounce->stop();
    m_list->setSource(nullptr);
}

// Made on first use and then shared: the detail screen and the editor are given the same object.
const std::shared_ptr<CampusActivityApi> &CampusActivityScreen::activities()
{
    if (!m_api)
        m_api = std::make_shared<CampusActivityApi>(m_social);
    return m_api;
}

// True from a keystroke until the delay has run out, while the list still shows the result of the
// earlier text.
bool CampusActivityScreen::isSearchPending() const
{
    return m_debounce && m_debounce->isActive();
}

// Both the campus and the kind must match, so a subscription to something else on the same campus
// leaves the switch off. It reads the subscriptions last taken over and sends no request.
bool CampusActivityScreen::isSubscribed() const
{
    if (!m_campus)
        return false;
    for (const QJsonObject &item : m_subscriptions)
        if (item.value(QStringLiteral("institutionId")).toString() == *m_campus &&
            item.value(QStringLiteral("kind")).toString() == QLatin1String("poll"))
            return true;
    return false;
}

// Returns null for a key that no chip carries.
QPushButton *CampusActivityScreen::statusChip(const QString &status) const
{
    for (QPushButton *chip : m_statusChips)
        if (chip->property("statusKey").toString() == status)
            return chip;
    return nullptr;
}

// A refresh counts as loading even with polls on show. If the very first load fails, m_error ends
// the loading state, so the failure row can take the skeleton's place.
bool CampusActivityScreen::isLoading() const
{
    // Loading from the start: nothing has landed or failed yet.
    return m_loader->isReloading() || (!m_loader->hasLanded() && !m_error);
}

bool CampusActivityScreen::isLoadingMore() const
{
    return m_loader->isLoadingNext();
}

bool CampusActivityScreen::isSubscribing() const
{
    return m_subscribing->isRunning();
}

// Loads a new first page, or the next one with `next`. A first page is accepted at any time and
// supersedes what is under way, while a next page is refused unless the list is settled and has
// more.
QCoro::Task<> CampusActivityScreen::load(bool next)
{
    // Merging counts as busy as well: the list does not yet show its real end, so a further page
    // would be asked for too early.
    if (next && (isLoading() || isLoadingMore() || m_items.isMerging() || !m_hasMore))
        co_return;
    QPointer self(this);
    auto pending = next ? m_loader->next() : m_loader->reload();
    const PagedLoader::Answer answer = co_await std::move(pending);
    // A superseded answer leaves the rows alone; the newer load rebuilds them when it comes back.
    if (!self || !answer.current)
        co_return;
    rebuildRows();
    // A page that does not fill the window cannot be scrolled: look at the end now as well.
    if (!answer.failure)
        onScroll();
}

// The cursor is the page number as text: empty means page 1, and "3" means page 3. An exception
// from either request fails the whole page.
QCoro::Task<LoadedPage> CampusActivityScreen::fetchPage(QString cursor)
{
    const bool first = cursor.isEmpty();
    const int page = first ? 1 : cursor.toInt();
    // Noted before the first wait. Read afterwards, it could already be the number of a newer
    // list, and these subscriptions would be taken for that list's.
    const quint64 list = m_generation.current();
    QPointer self(this);
    std::shared_ptr<CampusActivityApi> api = activities();
    // The filters are copied before the request is sent, so that a change made during the wait
    // cannot alter it.
    const std::optional<QString> campus = m_campus;
    const bool mine = m_mine;
    const QString search = m_searchEdit->text().trimmed();
    const QString status = m_status;
    const QJsonObject reply = co_await api->list(campus, mine, page, search, status);
    // Subscriptions come with first pages only, so a reload also refreshes the switch. The page
    // lands after both replies are in.
    if (first && self) {
        QList<QJsonObject> subscriptions = co_await api->subscriptions();
        if (self)
            m_fetchedSubscriptions = std::make_pair(list, std::move(subscriptions));
    }
    LoadedPage loaded;
    for (const QJsonValue &item : reply.value(QLatin1StringView("items")).toArray())
        loaded.items.append(item.toObject());
    const QJsonValue more = reply.value(QStringLiteral("hasMore"));
    // Anything but a JSON true ends the list, a missing field included. With true, page 2 hands on
    // the cursor "3".
    if (more.isBool() && more.toBool())
        loaded.nextCursor = QString::number(page + 1);
    co_return loaded;
}

// Asks for the next page once less than kPagingDistance is left below the window: 239 loads, 240
// does not. An error stops this, or each scroll step would repeat the failing request; retry()
// goes on from there.
void CampusActivityScreen::onScroll()
{
    // Polls still being merged, or rows still being handed to the list, lie beyond its end.
    if (m_items.isMerging() || m_source->isHanding())
        return;
    const int remaining = std::max(0, m_list->distanceFromEnd());
    if (remaining < kPagingDistance && !m_error)
        startDetached(load(true));
}

// With polls on show and more to come it continues with the next page and keeps the list;
// otherwise it starts again from page 1.
void CampusActivityScreen::retry()
{
    startDetached(load(!m_items.isEmpty() && m_hasMore));
}

// Each change restarts the delay, so three letters typed 100 ms apart lead to one load, 300 ms
// after the last. The text itself is not used here.
void CampusActivityScreen::searchChanged(const QString &)
{
    m_debounce->stop();
    m_debounce->start(std::chrono::milliseconds(kSearchDelayMs));
}

// An empty id means no campus, the same as nullopt, so m_campus never holds an empty string and
// has_value() is enough to test for a choice.
void CampusActivityScreen::setCampus(std::optional<QString> institutionId)
{
    if (institutionId && institutionId->isEmpty())
        institutionId.reset();
    m_campus = std::move(institutionId);
    m_picker->setValues(m_campus, std::nullopt);
    // Shows or hides the notification row at once, and places its switch from the subscriptions
    // already held, without waiting for the reply.
    rebuildRows();
    startDetached(load());
}

// The value must be stored before load(), since fetchPage() takes it from the member.
void CampusActivityScreen::setMine(bool mine)
{
    m_mine = mine;
    restyle();
    startDetached(load());
}

// Choosing the selected status again also reloads; restyle() then checks the chip that the click
// had unchecked.
void CampusActivityScreen::setStatus(const QString &status)
{
    m_status = status;
    restyle();
    startDetached(load());
}

// The page is made only after a navigator has been found, so none is left behind without an owner.
void CampusActivityScreen::openOwner(const QString &userId)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        return;
    startDetached([](Navigator *navigator, QWidget *page) -> QCoro::Task<> {
        auto pushing = navigator->push(page, QStringLiteral("PublicUserProfileScreen"));
        co_await std::move(pushing);
    }(navigator, new PublicUserProfileScreen(m_social, userId)));
}

QCoro::Task<> CampusActivityScreen::open(QString id)
{
    QPointer self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto pushing = navigator->push(new CampusActivityDetailScreen(activities(), id), QStringLiteral("CampusActivityDetailScreen"));
    co_await std::move(pushing);
    // The poll may have changed while its page was open, so the list starts afresh on return.
    if (self)
        co_await load();
}

QCoro::Task<> CampusActivityScreen::create()
{
    QPointer self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto pushing = navigator->push(new CampusActivityEditor(activities(), QStringLiteral("poll")), QStringLiteral("CampusActivityEditor"));
    const QVariant created = co_await std::move(pushing);
    // The editor hands back the new poll's id as a string. Any other result, such as an empty one
    // after leaving it, opens nothing and leaves the list as it is.
    if (!self || created.typeId() != QMetaType::QString || created.toString().isEmpty())
        co_return;
    co_await open(created.toString());
    if (self)
        co_await load();
}

// Does nothing without a campus or while an earlier request runs. The campus is copied, so
// choosing another one meanwhile does not redirect the request.
QCoro::Task<> CampusActivityScreen::subscribe(bool enabled)
{
    if (!m_campus || isSubscribing())
        co_return;
    QPointer self(this);
    std::shared_ptr<CampusActivityApi> api = activities();
    const QString campus = *m_campus;
    std::exception_ptr failure;
    try {
        auto running = m_subscribing->run([self, api, campus, enabled]() -> QCoro::Task<> {
            co_await api->subscribe(campus, enabled);
            // The reload is part of the busy action, so the switch stays disabled until the
            // subscriptions have been asked for again.
            if (self)
                co_await self->load();
        });
        co_await std::move(running);
    } catch (...) {
        // A coroutine cannot wait inside a catch block, so the failure is kept and shown after it.
        // Cancellation is passed on to the caller and not shown as an error.
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (self && failure)
        co_await campusError(this, failure);
}

// Derives the notification row and the complete row list from the present state, so it can be
// called after any change. The order is head, one status row if needed, polls, a loading row for a
// next page, and the end row.
void CampusActivityScreen::rebuildRows()
{
    m_notifyRow->setVisible(m_campus.has_value());
    m_notify->setOn(isSubscribed());
    const bool loading = isLoading();
    m_notify->setEnabled(!isSubscribing() && !loading);

    KeyedRows<PollRowData> rows(m_items.size());
    rows.status(QStringLiteral("polls:head"), PollRowData::Type::Head);
    // The skeleton appears only while there is nothing to show; a refresh with polls listed keeps
    // them.
    if (loading && m_items.isEmpty())
        rows.status(QStringLiteral("polls:skeleton"), PollRowData::Type::Skeleton);
    if (m_error)
        rows.status(QStringLiteral("polls:failure"), PollRowData::Type::Failure, *m_error);
    // The empty text needs a settled, error-free list, or it would flash up before the first
    // reply.
    if (!loading && !isLoadingMore() && !m_error && m_items.isEmpty())
        rows.status(QStringLiteral("polls:empty"), PollRowData::Type::Empty, kEmptyText);
    const QList<QJsonObject> &polls = m_items.items();
    // keys() and items() run in parallel, so position k gives a poll and its key. The key
    // identifies the row from one rebuild to the next.
    for (qsizetype k = 0; k < polls.size(); ++k) {
        PollRowData row;
        row.poll = polls.at(k);
        rows.add(m_items.keys().at(k), std::move(row));
    }
    if (isLoadingMore())
        rows.status(QStringLiteral("polls:more"), PollRowData::Type::LoadingMore);
    rows.status(QStringLiteral("polls:end"), PollRowData::Type::End);
    m_source->setRows(std::move(rows));
    // The button shares the viewport with the rows, so it is put on top again after they change.
    if (m_create)
        m_create->raise();
}

void CampusActivityScreen::restyle()
{
    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    setAutoFillBackground(true);
    QPalette pal = QWidget::palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(theme.scaffoldBackground));
    setPalette(pal);
    m_headingLabel->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(QColor::fromRgba(theme.scheme.onSurface).name()));
    m_notifyTitle->setStyleSheet(QStringLiteral("QLabel { color: %1; font-weight: 600; }").arg(QColor::fromRgba(theme.scheme.onSurface).name()));
    m_notifySubtitle->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 12px; }").arg(QColor::fromRgba(palette.muted()).name(QColor::HexArgb)));
    const auto chipStyle = [&](QPushButton *chip, bool selected) {
        // A click has already flipped the chip's checked flag, so the flag is set from the
        // screen's state each time.
        chip->setChecked(selected);
        chip->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; padding: 6px 14px; background: %2; "
                           "color: %3; }")
                .arg(QColor::fromRgba(palette.border()).name(QColor::HexArgb),
                     QColor::fromRgba(selected ? palette.selected() : theme.scheme.surface).name(QColor::HexArgb),
                     QColor::fromRgba(selected ? theme.scheme.primary : theme.scheme.onSurface).name()));
    };
    chipStyle(m_mineChip, m_mine);
    for (QPushButton *chip : std::as_const(m_statusChips))
        chipStyle(chip, chip->property("statusKey").toString() == m_status);
    // The head lies on its row, which paints the page.
    if (m_head && m_source)
        m_source->headChanged();
}

void CampusActivityScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCreateButton();
}

// Only watches: the event goes on to the viewport as usual.
bool CampusActivityScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (m_list && watched == m_list->viewport() && event->type() == QEvent::Resize)
        placeCreateButton();
    return QWidget::eventFilter(watched, event);
}

void CampusActivityScreen::placeCreateButton()
{
    placeListButton(m_create, m_list->viewport(), 140, 24);
}

} // namespace nestova
