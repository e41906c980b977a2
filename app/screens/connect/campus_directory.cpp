/*
 * Shows a paged list of campus channels or of campus events, with one class serving both and
 * m_events choosing the branch. load() drives a PagedLoader that calls fetchPage(); its landed
 * signal merges the page into m_items, and rebuildRows() turns items and loading state into rows
 * for the list. Channels also have a local cache, shown while the server answers, and an outbox of
 * pins that channelView() lays over the data. m_generation moves on with every load from the
 * start, so slower work can tell that its list is outdated. The coroutines may outlive the widget,
 * so they copy what they need before waiting and check a QPointer before touching members again.
 */
#include "app/screens/connect/campus_directory.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/connect/campus_channel_screen.h"
#include "app/screens/connect/campus_directory_rows.h"
#include "app/screens/connect/campus_editor.h"
#include "app/screens/connect/campus_event_screen.h"
#include "app/screens/user/public_user_profile_screen.h"
#include "app/services/business/session_store.h"
#include "app/services/communication/social_live.h"
#include "app/services/data/background_task_service.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/data/offline_queue_service.h"
#include "app/services/data/unified_sync_service.h"
#include "app/utils/failure_details.h"
#include "app/utils/paged_loader.h"
#include "app/widgets/extended_floating_button.h"
#include "app/widgets/campus_discovery_picker.h"
#include "app/widgets/campus_error.h"
#include "app/widgets/confirm_removal.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

const QString kDirectoryHeadId = QStringLiteral("directory:head");
constexpr int kDirectoryChipHeight = 34;

// A missing, null, non-string or empty value all mean that there is no further page.
std::optional<QString> directoryCursor(const QJsonValue &value)
{
    if (value.isString() && !value.toString().isEmpty())
        return value.toString();
    return std::nullopt;
}

// Gives an empty string when the id is missing or is not a string.
QString directoryItemId(const QJsonObject &item)
{
    return item.value(QStringLiteral("id")).toString();
}

// An ordered map from id to item: a known id is replaced in place, a new one appended.
class OrderedById {
public:
    // With [a, b] stored, putting a newer a gives [a, b] with the new a still first, so merging a
    // page does not make rows jump.
    void put(const QJsonObject &item)
    {
        const QString id = directoryItemId(item);
        const auto found = m_index.constFind(id);
        if (found != m_index.constEnd()) {
            m_items[*found] = item;
            return;
        }
        // The stored position stays right because items are never removed or moved.
        m_index.insert(id, int(m_items.size()));
        m_items << item;
    }
    const QList<QJsonObject> &values() const { return m_items; }

private:
    QHash<QString, int> m_index;
    QList<QJsonObject> m_items;
};

// A checkable button flips its own check on a click, so the click handlers end in restyle(), which
// sets the check from the directory's state again.
QPushButton *directoryChip(const QString &label, const QString &name)
{
    auto *chip = new QPushButton(label);
    chip->setObjectName(name);
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setFocusPolicy(Qt::StrongFocus);
    chip->setFixedHeight(kDirectoryChipHeight);
    return chip;
}

} // namespace

// These strings are both the chip labels and the values used to filter, in the request as well as
// in channelView(), so changing one changes what is matched.
const QStringList &CampusDirectory::categories()
{
    static const QStringList list{QStringLiteral("General"),   QStringLiteral("Campus life"),   QStringLiteral("Education"),
                                  QStringLiteral("News"),      QStringLiteral("Sports"),        QStringLiteral("Entertainment"),
                                  QStringLiteral("Business"),  QStringLiteral("Technology"),    QStringLiteral("Lifestyle")};
    return list;
}

// A channel without a usable category counts as General, so it still turns up under that chip.
QString CampusDirectory::categoryOf(const QJsonObject &channel)
{
    const QJsonValue category = channel.value(QStringLiteral("category"));
    if (!category.isString() || category.toString().isEmpty())
        return QStringLiteral("General");
    return category.toString();
}

// m_scope means "following only" for channels and "my own" for events. Starting it at !events
// opens channels on Following and events on Upcoming, the first chip in both cases.
CampusDirectory::CampusDirectory(CampusApi api, bool events, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_events(events), m_background(BackgroundTaskService::shared()),
      m_scope(!events)
{
    setObjectName(events ? QStringLiteral("campusDirectory-events") : QStringLiteral("campusDirectory-channels"));
    m_loader = new PagedLoader([this](QString cursor) { return fetchPage(std::move(cursor)); }, this);
    connect(m_loader, &PagedLoader::started, this, [this](bool first) {
        // Only a load from the start opens a new generation; a further page belongs to the list
        // already shown.
        if (first)
            m_generation.next();
        m_error.reset();
        rebuildRows();
    });
    // A first page replaces the list, while a later one is merged into it: [a, b] followed by a
    // page [b, c] gives [a, b, c] with the newer b. The rows are not rebuilt here but in load(),
    // once the loader has answered.
    connect(m_loader, &PagedLoader::landed, this, [this](bool first) {
        OrderedById merged;
        if (!first)
            for (const QJsonObject &item : std::as_const(m_items))
                merged.put(item);
        for (const QJsonObject &item : m_loader->takeItems())
            merged.put(item);
        // Events keep the order of the server. Channels are filtered again and their pins moved to
        // the top over the whole merged list, not just the new page.
        m_items = m_events ? merged.values() : channelView(merged.values());
        // An empty optional marks the last page and makes load(true) return at once.
        m_cursor = m_loader->hasMore() ? std::optional<QString>(m_loader->cursor()) : std::nullopt;
    });
    // The items stay as they are, so a failed page or refresh shows its message without emptying
    // the list.
    connect(m_loader, &PagedLoader::failed, this, [this] {
        m_error = chatFailureDetails(m_loader->failure());
        qCWarning(lcUi) << "directory: load failed:" << *m_error;
    });
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    buildHead();

    m_list = new TimelineView(TimelineView::Order::Forward);
    // The two tabs never share a scroll position: each list has its own identity.
    m_list->setObjectName(events ? QStringLiteral("events-list") : QStringLiteral("hummora-list"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setBackgroundMeasuring(false);
    m_list->setRowWidthRule([](int viewport) { return viewport; });
    m_source = new DirectoryRowSource(this);
    // The head is looked up through a guarded pointer each time, so a row kind that outlives the
    // directory gets null.
    const QPointer<CampusDirectory> guard(this);
    m_list->addKind(std::make_shared<ListHeadKind>(listRowReader<DirectoryRowData>(),
                                                   [guard]() -> QWidget * { return guard ? guard->head() : nullptr; }));
    m_list->addKind(std::make_shared<DirectoryRowKind>(DirectoryRowKind::Family::Card, this));
    m_list->addKind(std::make_shared<DirectoryRowKind>(DirectoryRowKind::Family::Status, this));
    m_list->addKind(directoryPlaceholderKind());
    m_list->setSource(m_source);
    connect(m_list, &TimelineView::distanceFromEndChanged, this, [this] { scroll(); });
    // scroll() does nothing while rows are being handed over, so the check is made again when the
    // source has finished.
    m_source->onHandedOver([this] { scroll(); });
    // The refresher waits for the whole load, so its task ends only when the load has landed,
    // failed or been overtaken.
    m_refresher = new SkeletonRefreshIndicator(m_list, [self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
    outer->addWidget(m_refresher, 1);

    // The button floats on the list's viewport as its child, not above it as a sibling: a sibling
    // over the viewport would stop the list from scrolling by blitting, and every wheel step would
    // repaint every card. The viewport's scroll moves it with the rows; it is put back at once.
    m_create = new ExtendedFloatingButton(events ? QStringLiteral("Create event") : QStringLiteral("Create channel"),
                                          QStringLiteral("add"), m_list->viewport());
    m_create->setObjectName(events ? QStringLiteral("create-event") : QStringLiteral("create-channel"));
    connect(m_create, &QPushButton::clicked, this, [this] { startDetached(edit()); });
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeCreateButton(); });
    // The viewport can change size while the directory does not, so its own resizes are watched in
    // eventFilter().
    m_list->viewport()->installEventFilter(this);

    ThemeFollower::follow(this, [this](const MaterialTheme &) { restyle(); });
    restyle();

    // Noted before the first load, so that a signal without a newer channel revision does not
    // start a second one.
    m_seenRevision = SocialLive::shared().channelRevision();
    connect(&SocialLive::shared(), &SocialLive::changed, this, [this] { liveChannels(); });
    // Nothing has landed yet, so isLoading() is true and these first rows already hold the
    // skeleton.
    rebuildRows();
    placeCreateButton();
    startDetached(load());
}

CampusDirectory::~CampusDirectory()
{
    // The list lets go of its rows before their source goes.
    m_list->setSource(nullptr);
}

// Builds the headline, the two scope chips and either the campus picker or the category chips. The
// widget is made once and lent to the list's head row, so the chips are not rebuilt with the rows.
void CampusDirectory::buildHead()
{
    m_head = new QWidget(this);
    // Stays hidden as a child of the directory until the list asks for it through head().
    m_head->hide();
    m_head->installEventFilter(this);
    m_head->setObjectName(QStringLiteral("directoryHead"));
    auto *column = new QVBoxLayout(m_head);
    column->setContentsMargins(16, 16, 16, 8);
    column->setSpacing(10);
    m_headline = new QLabel(headline());
    m_headline->setObjectName(QStringLiteral("directoryHeadline"));
    m_headline->setWordWrap(true);
    m_headline->setStyleSheet(QStringLiteral("QLabel { font-size: 18px; font-weight: 700; }"));
    column->addWidget(m_headline);

    auto *scopeRow = new QHBoxLayout;
    scopeRow->setSpacing(8);
    m_firstChip = directoryChip(m_events ? QStringLiteral("Upcoming") : QStringLiteral("Following"),
                                QStringLiteral("scopeChip-first"));
    m_secondChip = directoryChip(m_events ? QStringLiteral("My events") : QStringLiteral("Discover"),
                                 QStringLiteral("scopeChip-second"));
    connect(m_firstChip, &QPushButton::clicked, this, [this] { chooseScope(true); });
    connect(m_secondChip, &QPushButton::clicked, this, [this] { chooseScope(false); });
    scopeRow->addWidget(m_firstChip);
    scopeRow->addWidget(m_secondChip);
    scopeRow->addStretch(1);
    column->addLayout(scopeRow);

    if (m_events) {
        const auto choose = [this](std::optional<QString> institutionId, std::optional<QString> city) {
            chooseCampus(std::move(institutionId), std::move(city));
        };
        m_picker = new CampusDiscoveryPicker(CampusDiscoveryPicker::Config(), choose);
        m_picker->setObjectName(QStringLiteral("eventsCampusFilter"));
        column->addWidget(m_picker);
    } else {
        // The categories scroll sideways on their own row.
        auto *strip = new QScrollArea;
        strip->setObjectName(QStringLiteral("categoryChips"));
        strip->setFrameShape(QFrame::NoFrame);
        strip->setWidgetResizable(true);
        strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *chips = new QWidget;
        auto *row = new QHBoxLayout(chips);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        // The leading empty value is the "All categories" chip; it sends no category and is found
        // by categoryChip(std::nullopt).
        QList<std::optional<QString>> values{std::nullopt};
        for (const QString &category : categories())
            values << category;
        for (const std::optional<QString> &value : values) {
            auto *chip = directoryChip(value.value_or(QStringLiteral("All categories")),
                                       QStringLiteral("categoryChip-") + value.value_or(QStringLiteral("all")));
            connect(chip, &QPushButton::clicked, this, [this, value] { chooseCategory(value); });
            m_categoryChips.append({value, chip});
            row->addWidget(chip);
        }
        row->addStretch(1);
        strip->setWidget(chips);
        // Neither the viewport nor the chip holder fills itself, so the colour painted behind the
        // head shows through.
        strip->viewport()->setAutoFillBackground(false);
        chips->setAutoFillBackground(false);
        strip->setFixedHeight(kDirectoryChipHeight + 2);
        column->addWidget(strip);
    }
}

// Gives null for a category without a chip, and for every value in the events directory, which has
// no category chips.
QPushButton *CampusDirectory::categoryChip(const std::optional<QString> &category) const
{
    for (const auto &[value, chip] : m_categoryChips)
        if (value == category)
            return chip;
    return nullptr;
}

// Events use one headline for both chips, while channels have one for each scope.
QString CampusDirectory::headline() const
{
    if (m_events)
        return kEventsHeadline;
    return m_scope ? kFollowingHeadline : kDiscoverHeadline;
}

QString CampusDirectory::emptyText() const
{
    if (m_events)
        return kEventsEmpty;
    return m_scope ? kFollowingEmpty : kChannelsEmpty;
}

// Nobody counts as owner until the user id is known. The isAdmin flag opens management for
// channels only; events need the owner.
bool CampusDirectory::mayManage(const QJsonObject &item) const
{
    const bool owner = m_userId && item.value(QStringLiteral("ownerId")).toString() == *m_userId;
    if (m_events)
        return owner;
    return owner || item.value(QStringLiteral("isAdmin")).toBool();
}

// ---- Loading ----

bool CampusDirectory::isLoading() const
{
    // Loading from the start: nothing has landed or failed yet.
    return m_loader->isReloading() || (!m_loader->hasLanded() && !m_error);
}

bool CampusDirectory::isLoadingMore() const
{
    return m_loader->isLoadingNext();
}

// Loads the first page, or the one after m_cursor when next is true, then rebuilds the rows. The
// landed and failed handlers have already updated m_items or m_error by the time the answer is
// read here.
QCoro::Task<> CampusDirectory::load(bool next)
{
    // A further page needs a landed list, a cursor and no error. The error test keeps scrolling
    // from repeating a failed request; retry() clears it first.
    if (next && (isLoading() || isLoadingMore() || !m_cursor || m_error))
        co_return;
    QPointer self(this);
    auto pending = next ? m_loader->next() : m_loader->reload();
    const PagedLoader::Answer answer = co_await std::move(pending);
    // An answer that is no longer current leaves the rows alone, as does one that finds the
    // directory gone.
    if (!self || !answer.current)
        co_return;
    rebuildRows();
    if (answer.failure)
        co_return;
    if (!m_events && m_userId) {
        // The cache write takes time. If a new load from the start begins meanwhile, this one
        // stops here and leaves the paging check to the newer load.
        const quint64 list = m_generation.current();
        co_await writeChannelsToCache(*m_userId, m_items);
        if (!self || !m_generation.isCurrent(list))
            co_return;
    }
    // A page may be too short to fill the view, above all after channelView() has dropped some of
    // it. Checking again fetches page after page until the list is long enough or the cursor runs
    // out.
    scroll();
}

// Fetches one page for the loader. An empty cursor text stands for the first page, both here and
// in the page it returns, where it means that nothing follows.
QCoro::Task<LoadedPage> CampusDirectory::fetchPage(QString cursorText)
{
    const std::optional<QString> cursor = cursorText.isEmpty() ? std::nullopt : std::optional<QString>(cursorText);
    // Marks the list this request belongs to; it is compared before cached channels are shown.
    const quint64 ticket = m_generation.current();
    QPointer self(this);
    CampusApi api = m_api;
    // The parts of the outbox service that the load uses, never the service itself: a load that
    // outlives its list must not keep the service alive past the app's end.
    const std::shared_ptr<OfflineQueueService> queue = m_background->queue();
    const std::shared_ptr<LocalCacheService> cache = m_background->cache();
    // The filters are copied before any wait, so the request uses those chosen when it began even
    // if a chip is clicked meanwhile.
    const bool scope = m_scope;
    const std::optional<QString> category = m_category;
    const std::optional<QString> institutionId = m_institutionId;
    const std::optional<QString> city = m_city;
    // The stored session is asked first and the server only when that has no id. The result is
    // kept, so later pages skip this step.
    if (!m_userId) {
        std::optional<QString> stored = SessionStore::userId();
        if (!stored || stored->isEmpty())
            stored = co_await api.currentUserId();
        // The directory has gone, so an empty page simply ends the request.
        if (!self)
            co_return LoadedPage{};
        m_userId = stored;
    }
    const QString userId = *m_userId;
    if (!m_events) {
        try {
            // The outbox is opened for this user before any list is built, since channelView()
            // reads the queued pins from it.
            co_await queue->initialize(userId);
        } catch (...) {
            // Cancellation must carry on unwinding; any other failure is only logged and the
            // server is still asked.
            rethrowIfCancelled(std::current_exception());
            qCWarning(lcUi) << "directory: the outbox could not be opened";
        }
        if (!self)
            co_return LoadedPage{};
        // The cache only fills an empty list; rows already on screen are not replaced by older
        // data.
        if (m_items.isEmpty()) {
            try {
                const QJsonArray cached = co_await cache->getCachedChannels(userId);
                // The ticket is compared because a reload may have begun during the read, and this
                // older request must not fill the newer list.
                if (self && m_generation.isCurrent(ticket) && !cached.isEmpty()) {
                    QList<QJsonObject> channels;
                    channels.reserve(cached.size());
                    for (const QJsonValue &value : cached)
                        channels << value.toObject();
                    m_items = channelView(channels);
                    // Replaces the skeleton with the cached channels while the server request
                    // below is still to come.
                    rebuildRows();
                }
            } catch (...) {
                rethrowIfCancelled(std::current_exception());
                qCWarning(lcUi) << "directory: the cached channels could not be read";
            }
            if (!self)
                co_return LoadedPage{};
        }
    }
    QJsonObject reply;
    if (!m_events) {
        reply = co_await api.channels(cursor, scope, false, category);
    } else if (!institutionId && !city) {
        reply = co_await api.events(cursor, scope);
    } else {
        // A campus filter is sent as a hand-built query. On My events with cursor c1 and only a
        // city chosen, it holds before=c1, mine=true and the city.
        QueryParams query;
        if (cursor)
            query.append({QStringLiteral("before"), *cursor});
        if (scope)
            query.append({QStringLiteral("mine"), QStringLiteral("true")});
        if (institutionId)
            query.append({QStringLiteral("institutionId"), *institutionId});
        if (city)
            query.append({QStringLiteral("city"), *city});
        reply = co_await api.api().request(QStringLiteral("GET"), QStringLiteral("/social/events"),
                                           RequestOptions().withQuery(query));
    }
    LoadedPage page;
    // A reply without an items array gives an empty page, not an error.
    for (const QJsonValue &value : reply.value(QStringLiteral("items")).toArray())
        page.items.append(value.toObject());
    std::optional<QString> nextCursor = directoryCursor(reply.value(QStringLiteral("nextCursor")));
    // A server that answers with the cursor it was sent would page forever.
    if (nextCursor && nextCursor == cursor)
        nextCursor.reset();
    page.nextCursor = nextCursor.value_or(QString());
    co_return page;
}

// Adds the shown channels to the cached ones instead of overwriting them, because the shown list
// is filtered by scope and category. With a and b cached and b and c shown, the cache becomes a,
// b, c with the newer b. Nothing is ever dropped here, so remove() has to take a deleted channel
// out by itself.
QCoro::Task<> CampusDirectory::writeChannelsToCache(QString userId, QList<QJsonObject> shown)
{
    const std::shared_ptr<LocalCacheService> cache = m_background->cache();
    try {
        const QJsonArray cached = co_await cache->getCachedChannels(userId);
        OrderedById merged;
        for (const QJsonValue &value : cached)
            merged.put(value.toObject());
        for (const QJsonObject &item : shown)
            merged.put(item);
        QJsonArray written;
        for (const QJsonObject &item : merged.values())
            written.append(item);
        co_await cache->cacheChannels(userId, written);
    } catch (...) {
        // Apart from cancellation, a failure costs only the stored copy; the list on screen is
        // unaffected.
        rethrowIfCancelled(std::current_exception());
        qCWarning(lcUi) << "directory: the channel cache could not be written";
    }
}

QList<QJsonObject> CampusDirectory::channelView(const QList<QJsonObject> &channels) const
{
    // Pins still in the outbox win over what the server or the cache says; a later task wins.
    QHash<QString, bool> pins;
    // Queued tasks are JSON objects, so type and status are compared by their written names.
    const QString pinType = taskTypeName(TaskType::channelPin);
    const QString pending = taskStatusName(TaskStatus::pending);
    const QString running = taskStatusName(TaskStatus::inProgress);
    for (const QueuedTask &task : m_background->queue()->tasksFor(m_userId.value_or(QString()))) {
        if (task.value(QStringLiteral("type")).toString() != pinType)
            continue;
        const QString status = task.value(kTaskStatusField).toString();
        // Only tasks still waiting or running override the data; with any other status the
        // channel's own value stands.
        if (status != pending && status != running)
            continue;
        pins.insert(task.value(QStringLiteral("conversationId")).toString(),
                    task.value(QStringLiteral("pinned")) == QJsonValue(true));
    }
    QList<QJsonObject> pinned;
    QList<QJsonObject> rest;
    for (const QJsonObject &channel : channels) {
        // The request already carries the scope, but cached channels and items changed on the spot
        // do not pass through it, so they are filtered here. Only a literal true counts as
        // following.
        if (m_scope && channel.value(QStringLiteral("following")) != QJsonValue(true))
            continue;
        if (m_category && categoryOf(channel) != *m_category)
            continue;
        QJsonObject copy = channel;
        // The pin is written into a copy, so the list returned carries the queued value and the
        // caller's list stays untouched.
        const auto pin = pins.constFind(directoryItemId(channel));
        if (pin != pins.constEnd())
            copy.insert(QStringLiteral("pinned"), *pin);
        if (copy.value(QStringLiteral("pinned")) == QJsonValue(true))
            pinned << copy;
        else
            rest << copy;
    }
    // Both groups keep their incoming order. From [a, b pinned, c], with queued tasks that unpin b
    // and pin c, the result is [c, a, b].
    pinned << rest;
    return pinned;
}

// Asks for the next page when the end of the list is near. It can be called freely, because
// load(true) returns at once when there is nothing to fetch or a load is running.
void CampusDirectory::scroll()
{
    // Rows still being handed to the list lie beyond its end.
    if (m_source->isHanding())
        return;
    // The clamp treats a position past the end as distance 0.
    if (std::max(0, m_list->distanceFromEnd()) < kPagingDistance)
        startDetached(load(true));
}

void CampusDirectory::liveChannels()
{
    // The revision counts channel changes only, so events do not follow it.
    if (m_events)
        return;
    const qint64 revision = SocialLive::shared().channelRevision();
    // The signal also comes without a channel change; only a new revision is worth a reload.
    if (revision == m_seenRevision)
        return;
    m_seenRevision = revision;
    if (!isLoading())
        startDetached(load());
}

void CampusDirectory::retry()
{
    // Must come first, because load(true) refuses to run while an error is set. With items and a
    // cursor the next page is asked for again, otherwise the list starts over.
    m_error.reset();
    startDetached(load(!m_items.isEmpty() && m_cursor.has_value()));
}

void CampusDirectory::chooseScope(bool first)
{
    // The first chip means following only for channels and all events for events.
    const bool scope = m_events ? !first : first;
    // The click on the selected chip has already unchecked it; restyle() checks it again, and no
    // load is needed.
    if (scope == m_scope) {
        restyle();
        return;
    }
    m_scope = scope;
    m_headline->setText(headline());
    restyle();
    rebuildRows();
    startDetached(load());
}

// An empty value means all categories. The old items stay on screen until the new first page
// lands.
void CampusDirectory::chooseCategory(std::optional<QString> category)
{
    m_category = std::move(category);
    restyle();
    startDetached(load());
}

// Empty strings are turned into empty optionals, because fetchPage() tests only whether a value is
// present and would otherwise send a blank filter.
void CampusDirectory::chooseCampus(std::optional<QString> institutionId, std::optional<QString> city)
{
    if (institutionId && institutionId->isEmpty())
        institutionId.reset();
    if (city && city->isEmpty())
        city.reset();
    m_institutionId = std::move(institutionId);
    m_city = std::move(city);
    // The picker is given the values as they were kept, so it shows the filter that the request
    // uses.
    if (m_picker)
        m_picker->setValues(m_institutionId, m_city);
    startDetached(load());
}

// ---- Actions ----

QCoro::Task<> CampusDirectory::pin(QJsonObject channel)
{
    const QString id = directoryItemId(channel);
    // The id stays busy until the work below is done, so a second click meanwhile does not queue
    // an opposite pin.
    if (m_busy.contains(id))
        co_return;
    m_busy.insert(id);
    rebuildRows();
    QPointer self(this);
    // The three services are held by the coroutine itself, so the pin can still be stored and
    // synced after the directory has closed.
    const std::shared_ptr<OfflineQueueService> queue = m_background->queue();
    const std::shared_ptr<LocalCacheService> cache = m_background->cache();
    const std::shared_ptr<UnifiedSyncService> sync = m_background->sync();
    // Flips the state; a missing value counts as unpinned, so the first click pins.
    const bool pinned = channel.value(QStringLiteral("pinned")) != QJsonValue(true);
    std::exception_ptr failure;
    try {
        const QString userId = m_userId.value_or(QString());
        QJsonObject payload;
        payload.insert(QStringLiteral("pinned"), pinned);
        // Queued before anything else changes: if this throws, the list and the cache still show
        // the old state.
        auto enqueuing = queue->enqueue(id, payload, TaskType::channelPin, userId);
        co_await std::move(enqueuing);
        channel.insert(QStringLiteral("pinned"), pinned);
        if (self)
            for (QJsonObject &item : m_items)
                if (directoryItemId(item) == id)
                    item.insert(QStringLiteral("pinned"), pinned);
        QJsonArray cached = co_await cache->getCachedChannels(userId);
        bool replaced = false;
        // The cached channel is replaced in its place, or appended when the cache does not hold it
        // yet.
        for (qsizetype k = 0; k < cached.size(); ++k) {
            if (directoryItemId(cached.at(k).toObject()) == id) {
                cached[k] = channel;
                replaced = true;
            }
        }
        if (!replaced)
            cached.append(channel);
        co_await cache->cacheChannels(userId, cached);
        if (self) {
            // Runs the view again so that a newly pinned channel moves up and an unpinned one goes
            // back among the rest.
            m_items = channelView(m_items);
            rebuildRows();
        }
        sync->triggerSyncAfterQueue();
    } catch (...) {
        // A catch block cannot contain co_await, so the failure is kept and the error shown
        // further down.
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (self) {
        m_busy.remove(id);
        rebuildRows();
    }
    if (self && failure)
        co_await campusError(this, failure);
}

// Toggles attendance of an event or the following of a channel. Unlike pin() it speaks to the
// server directly, and the list and the cache change only after the call has succeeded.
QCoro::Task<> CampusDirectory::action(QJsonObject item)
{
    const QString id = directoryItemId(item);
    if (m_busy.contains(id))
        co_return;
    m_busy.insert(id);
    rebuildRows();
    QPointer self(this);
    CampusApi api = m_api;
    const std::shared_ptr<LocalCacheService> cache = m_background->cache();
    std::exception_ptr failure;
    try {
        if (m_events) {
            // A missing flag counts as not attending, so the first click joins.
            co_await api.attend(id, item.value(QStringLiteral("attending")) != QJsonValue(true));
        } else {
            const bool following = item.value(QStringLiteral("following")) != QJsonValue(true);
            co_await api.follow(id, following);
            item.insert(QStringLiteral("following"), following);
            // Leaving a channel also clears its pin in the local copy, so that it no longer sorts
            // to the top.
            if (!following)
                item.insert(QStringLiteral("pinned"), false);
            // Changes the item in memory at once, so that rows rebuilt during the reload below
            // already show it.
            if (self)
                for (QJsonObject &shown : m_items)
                    if (directoryItemId(shown) == id)
                        shown = item;
            if (self && m_userId) {
                const QString userId = *m_userId;
                QJsonArray cached = co_await cache->getCachedChannels(userId);
                // The cached order is kept: a known channel is replaced where it stands and a new
                // one goes to the end.
                OrderedById merged;
                for (const QJsonValue &value : cached)
                    merged.put(value.toObject());
                merged.put(item);
                QJsonArray written;
                for (const QJsonObject &channel : merged.values())
                    written.append(channel);
                co_await cache->cacheChannels(userId, written);
            }
        }
        // The reload is awaited before the id is released, so the row stays busy until the list is
        // fresh. A failed page is shown by load() as a row of the list.
        if (self)
            co_await load();
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (self) {
        m_busy.remove(id);
        rebuildRows();
    }
    if (self && failure)
        co_await campusError(this, failure);
}

QCoro::Task<> CampusDirectory::remove(QJsonObject item)
{
    QPointer self(this);
    // The question is awaited first, and both a refusal and a directory closed meanwhile end here
    // without a request.
    const bool yes = co_await confirmRemoval(this, m_events ? QStringLiteral("event") : QStringLiteral("channel"));
    if (!self || !yes)
        co_return;
    const QString id = directoryItemId(item);
    CampusApi api = m_api;
    const std::shared_ptr<LocalCacheService> cache = m_background->cache();
    // Copied now: the directory may close while the deletion is on its way.
    const std::optional<QString> userId = m_userId;
    std::exception_ptr failure;
    try {
        if (m_events) {
            co_await api.deleteEvent(id);
        } else {
            co_await api.deleteChannel(id);
            // The server deletes first, so a refused deletion leaves the cache as it was. The id
            // is then filtered out, or the channel would come back from the cache on the next
            // start.
            if (userId) {
                const QJsonArray cached = co_await cache->getCachedChannels(*userId);
                QJsonArray kept;
                for (const QJsonValue &value : cached)
                    if (directoryItemId(value.toObject()) != id)
                        kept.append(value);
                co_await cache->cacheChannels(*userId, kept);
            }
        }
        if (self)
            co_await load();
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (self && failure)
        co_await campusError(this, failure);
}

// Without an item the editor creates a new entry, which is how the floating button calls it; with
// one it edits that entry.
QCoro::Task<> CampusDirectory::edit(std::optional<QJsonObject> item)
{
    QPointer self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto *editor = new CampusEditor(m_api, m_events, std::move(item));
    const QVariant saved = co_await navigator->push(editor, QStringLiteral("CampusEditor"));
    // Only a true result reloads the list, so leaving the editor without saving costs no request.
    if (self && saved.toBool())
        co_await load();
}

QCoro::Task<> CampusDirectory::open(QJsonObject item)
{
    QPointer self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // False until the user id is known, so an item opened that early is shown as somebody else's.
    const bool owner = m_userId && item.value(QStringLiteral("ownerId")).toString() == *m_userId;
    QWidget *page = nullptr;
    QString name;
    if (m_events) {
        page = new CampusEventScreen(m_api, item, owner);
        name = QStringLiteral("CampusEventScreen");
    } else {
        // Owner or admin, the same test that mayManage() makes for channels.
        page = new CampusChannelScreen(m_api, item, item.value(QStringLiteral("isAdmin")).toBool() || owner,
                                       m_background->cache());
        name = QStringLiteral("CampusChannelScreen");
    }
    co_await navigator->push(page, name);
    // Reloads whatever the page returned, since following, attendance or the item itself may have
    // changed there.
    if (self)
        co_await load();
}

// Nothing of the directory is used after the wait, so no guard is needed, and visiting a profile
// does not reload the list.
QCoro::Task<> CampusDirectory::openCreator(QJsonObject event)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto *page = new PublicUserProfileScreen(m_api.sharedSocial(), event.value(QStringLiteral("ownerId")).toString());
    co_await navigator->push(page, QStringLiteral("PublicUserProfileScreen"));
}

// ---- View ----

void CampusDirectory::rebuildRows()
{
    // Builds the whole list anew from the current state: the head, then a skeleton, failure or
    // empty row where one applies, the items, the loading row and the end. Anything that changes
    // the items, the error or the busy set has to call it for the change to show.
    DirectoryRowData base;
    base.events = m_events;
    KeyedRows<DirectoryRowData> rows(m_items.size(), base);
    rows.status(kDirectoryHeadId, DirectoryRowData::Type::Head);
    const bool loading = isLoading();
    // The skeleton appears only without items, so a refresh keeps the present rows in view.
    if (loading && m_items.isEmpty())
        rows.status(QStringLiteral("directory:skeleton"), DirectoryRowData::Type::Skeleton);
    // Stands above the items, which remain visible below it.
    if (m_error)
        rows.status(QStringLiteral("directory:failure"), DirectoryRowData::Type::Failure, *m_error);
    // Only a finished load without an error may call the list empty.
    if (!loading && !m_error && m_items.isEmpty())
        rows.status(QStringLiteral("directory:empty"), DirectoryRowData::Type::Empty, emptyText());
    for (const QJsonObject &item : std::as_const(m_items)) {
        DirectoryRowData row;
        row.item = item;
        row.events = m_events;
        row.manage = mayManage(item);
        row.busy = m_busy.contains(directoryItemId(item));
        // The prefix keeps item ids apart from the "directory:" keys of the status rows.
        rows.add(QStringLiteral("item:") + directoryItemId(item), std::move(row));
    }
    if (isLoadingMore())
        rows.status(QStringLiteral("directory:more"), DirectoryRowData::Type::LoadingMore);
    rows.status(QStringLiteral("directory:end"), DirectoryRowData::Type::End);
    // Raising the button afterwards keeps it above what the list places on the same viewport.
    m_source->setRows(std::move(rows));
    if (m_create)
        m_create->raise();
}

void CampusDirectory::restyle()
{
    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette campus = CampusPalette::fromTheme(theme);
    // The check is set from the state passed in, which undoes any flip the click itself has made.
    const auto style = [&](QPushButton *chip, bool selected) {
        chip->setChecked(selected);
        chip->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; padding: 0 14px; background: %2; "
                           "color: %3; min-height: 32px; max-height: 32px; }")
                .arg(QColor::fromRgba(campus.border()).name(QColor::HexArgb),
                     QColor::fromRgba(selected ? campus.selected() : theme.scheme.surface).name(QColor::HexArgb),
                     QColor::fromRgba(selected ? theme.scheme.primary : theme.scheme.onSurface).name()));
    };
    if (m_firstChip) {
        // The reverse of the mapping in chooseScope(): for events the first chip is selected while
        // m_scope is false.
        const bool firstSelected = m_events ? !m_scope : m_scope;
        style(m_firstChip, firstSelected);
        style(m_secondChip, !firstSelected);
    }
    for (const auto &[value, chip] : std::as_const(m_categoryChips))
        style(chip, value == m_category);
    // The head lies on its row, which paints the page.
    if (m_head && m_source)
        m_source->headChanged();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgba(theme.scaffoldBackground));
    setPalette(pal);
}

void CampusDirectory::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCreateButton();
}

// Only listens: the events go on to their widgets, since the base class filters nothing out.
bool CampusDirectory::eventFilter(QObject *watched, QEvent *event)
{
    if (m_list && watched == m_list->viewport() && event->type() == QEvent::Resize)
        placeCreateButton();
    // The head grows when the campus picker has its institutions: its row is measured again.
    if (watched == m_head && event->type() == QEvent::LayoutRequest && m_source)
        m_source->headChanged();
    return QWidget::eventFilter(watched, event);
}

void CampusDirectory::placeCreateButton()
{
    placeListButton(m_create, m_list->viewport(), 150, 16);
}

} // namespace nestova
