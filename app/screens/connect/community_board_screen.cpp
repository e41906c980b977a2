/*
 * Runs a scrolling board of lost and found posts with search, campus and kind filters, and handles
 * what a reader does with a post. Filter changes store their value and start a reload; fetchPage()
 * turns the stored filters into a request, and the loader's signals carry the answer into m_posts.
 * rebuildRows() then derives the full row list from m_posts, the error and the loading state, so
 * these must be up to date before it runs. Scrolling near the end asks for the next page. The work
 * is done in coroutines on the GUI thread, which check a guarded pointer after waiting before they
 * touch the screen again.
 */
#include "app/screens/connect/community_board_screen.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/chat/open_direct_message.h"
#include "app/screens/connect/board_editor.h"
#include "app/screens/connect/community_board_rows.h"
#include "app/screens/shared/property_photo_screen.h"
#include "app/utils/campus_institution.h"
#include "app/utils/failure_details.h"
#include "app/utils/paged_loader.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/extended_floating_button.h"
#include "app/widgets/campus_discovery_picker.h"
#include "app/widgets/confirm_removal.h"
#include "app/widgets/market_map_panel.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "engine/url_launcher.h"

namespace nestova {

namespace {

const QString kBoardAll = QStringLiteral("all");
// The one chip that is sent as a flag of its own: fetchPage() compares m_chip with it, while
// kind() sends the general kind for it.
const QString kBoardMine = QStringLiteral("mine");
const QString kBoardEndId = QStringLiteral("board:end");

// Key and label of the filter chips, in display order. The key is what m_chip holds; "lost" and
// "found" also go to the server unchanged through kind(), so renaming one changes the request.
const QList<QPair<QString, QString>> &boardChips()
{
    static const QList<QPair<QString, QString>> chips{{QStringLiteral("all"), QStringLiteral("All")},
                                                      {QStringLiteral("lost"), QStringLiteral("Lost")},
                                                      {QStringLiteral("found"), QStringLiteral("Found")},
                                                      {QStringLiteral("mine"), QStringLiteral("My posts")}};
    return chips;
}

} // namespace

// Order matters here: the loader and the list with its source must exist before the first
// rebuildRows(), which reads both. That first call runs before load(), when nothing has landed or
// failed, so the board opens with the skeleton and not with the empty text.
CommunityBoardScreen::CommunityBoardScreen(std::shared_ptr<SocialApi> api, bool embedded, bool standalone,
                                           QWidget *parent)
    : QWidget(parent), m_api(api ? std::move(api) : std::make_shared<SocialApi>()),
      m_debounce(Clock::current().createTimer())
{
    Q_UNUSED(embedded);
    Q_UNUSED(standalone);
    setObjectName(QStringLiteral("CommunityBoardScreen"));
    // Single shot, so a pause in typing gives one reload; searchChanged() starts it afresh on
    // every edit.
    m_debounce->setSingleShot(true);
    connect(m_debounce.get(), &ClockTimer::timeout, this, [this] { startDetached(load()); });
    m_loader = new PagedLoader([this](QString cursor) { return fetchPage(std::move(cursor)); }, this);
    // A first page starting moves the generation on, so the check given to merge stages of the
    // earlier list turns false. Clearing the error before rebuilding takes the failure row away as
    // soon as a new attempt begins.
    connect(m_loader, &PagedLoader::started, this, [this](bool first) {
        if (first)
            m_generation.next();
        m_error.reset();
        rebuildRows();
    });
    connect(m_loader, &PagedLoader::landed, this, [this](bool first) {
        // A first page replaces the list and is only cleared of its own repeats; a later page
        // skips posts already listed. The posts the window shows first are merged at once, the
        // rest after the first paint.
        QJsonArray items;
        for (QJsonObject &item : m_loader->takeItems())
            items.append(std::move(item));
        if (first)
            m_posts.clear();
        // Taken when the page lands and compared before later stages: once another reload has
        // started, the ticket is no longer current and the remaining posts of this page belong to
        // a list that is being replaced.
        const quint64 ticket = m_generation.current();
        m_posts.mergeInStages(
            items, this, [this, ticket] { return m_generation.isCurrent(ticket); },
            [this] {
                rebuildRows();
                onScrolled();
            });
        // Counts landed pages and serves the failure log: with two pages landed, a failed next
        // page is logged as page 3. The number actually requested comes from the cursor.
        m_page = first ? 1 : m_page + 1;
        m_hasMore = m_loader->hasMore();
    });
    // Only records the failure. The row that shows it appears when load() resumes and calls
    // rebuildRows().
    connect(m_loader, &PagedLoader::failed, this, [this](bool first) {
        m_error = chatFailureDetails(m_loader->failure());
        qCWarning(lcUi) << "board: page" << (first ? 1 : m_page + 1) << "failed:" << *m_error;
    });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    buildHead();

    m_list = new TimelineView(TimelineView::Order::Forward);
    m_list->setFrameShape(QFrame::NoFrame);
    // Cards are measured as they come near the window; the rest keep their estimate, so that a
    // long board lands at once and pool threads do not compete with the first paint.
    m_list->setBackgroundMeasuring(false);
    // A card's height depends on the row's width only up to the list's width: the scroll bar
    // coming or going on a wide window measures nothing again.
    m_list->setRowWidthRule([](int viewport) { return std::min(viewport, kMaxWidth); });
    // Fills in what depends on the viewer and the campus names, both of which may arrive after the
    // posts. Whenever m_viewerId or m_names changes, recomplete() has to follow, or cards
    // completed earlier keep their old values.
    m_source = new BoardRowSource(this, [this](BoardRowData &row) {
        row.own = isOwn(row.post);
        row.campus = campusLine(row.post, m_names);
    });
    const BoardRowMetrics metrics = BoardRowMetrics::standard(QFont(AppFonts::textFamily()));
    const ListRowReader reader = listRowReader<BoardRowData>();
    // The closures given to the row kinds hold the screen through this guarded pointer, so a head
    // or a retry asked for after the screen has gone does nothing.
    const QPointer<CommunityBoardScreen> guard(this);
    m_list->addKind(std::make_shared<ListHeadKind>(reader, [guard]() -> QWidget * { return guard ? guard->head() : nullptr; }));
    m_list->addKind(std::make_shared<BoardRowKind>(this, metrics));
    m_list->addKind(std::make_shared<ListStatusKind>(reader, ListStatusKind::Config{kMaxWidth, kEndSpace, [guard] {
                                                         if (guard)
                                                             guard->retry();
                                                     }}));
    m_list->setSource(m_source);
    connect(m_list, &TimelineView::distanceFromEndChanged, this, [this] { onScrolled(); });
    // The indicator's refresh awaits the whole reload, so it can stay up until the first page has
    // landed or failed.
    m_refresher = new SkeletonRefreshIndicator(m_list, [self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
    outer->addWidget(m_refresher, 1);

    // The button floats on the list's viewport as its child, not above it as a sibling: a sibling
    // over the viewport would stop the list from scrolling by blitting, and every wheel step would
    // repaint every card. The viewport's scroll moves it with the rows; it is put back at once.
    m_create = new ExtendedFloatingButton(QStringLiteral("Add post"), QStringLiteral("add"), m_list->viewport());
    m_create->setObjectName(QStringLiteral("board-lost-create"));
    connect(m_create, &QPushButton::clicked, this, [this] { startDetached(create()); });
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeCreateButton(); });
    m_list->viewport()->installEventFilter(this);

    // Colours are copied into the palette and the chips' style sheets, so a theme change has to
    // set them again.
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor::fromRgba(theme.scaffoldBackground));
        setPalette(pal);
        restyleChips();
        // The head lies on its row, which paints the page.
        if (m_head && m_source)
            m_source->headChanged();
    });
    restyleChips();
    rebuildRows();
    placeCreateButton();

    // The campus names for the cards; a failure leaves them empty ("Selected campus").
    QPointer self(this);
    // The lambda captures nothing and takes the pointer as a parameter on purpose: a coroutine's
    // parameters are kept in its frame, while captures would die with the temporary lambda at the
    // end of this statement, before the institutions arrive.
    startDetached([](QPointer<CommunityBoardScreen> self) -> QCoro::Task<> {
        QList<CampusInstitution> institutions;
        try {
            institutions = co_await CampusInstitution::load();
        } catch (const std::exception &failure) {
            qCWarning(lcUi) << "board: institutions not loaded:" << failure.what();
            co_return;
        }
        if (!self)
            co_return;
        for (const CampusInstitution &institution : institutions)
            self->m_names.insert(institution.id, institution.name);
        // The names and the first page load side by side. If the posts came first, their cards
        // already say "Selected campus" and are completed again here.
        self->m_source->recomplete();
    }(self));
    startDetached(load());
}

CommunityBoardScreen::~CommunityBoardScreen()
{
    if (m_debounce)
        m_debounce->stop();
    // The list lets go of its rows before their source goes.
    m_list->setSource(nullptr);
}

void CommunityBoardScreen::buildHead()
{
    // The search, the campus filter and the chips head the list and scroll with it: the head is
    // the list's first row, lent to whichever row widget shows it.
    m_head = new QWidget(this);
    m_head->hide();
    m_head->setObjectName(QStringLiteral("boardHead"));
    // The head grows when the campus picker has its institutions: its row is measured again.
    auto *headWatch = listHeadWatch(&m_source, this);
    // The watch was given the address of m_source, not its value, because the source is only
    // created after buildHead() has returned.
    headWatch->watch(m_head);
    auto *headRow = new QHBoxLayout(m_head);
    headRow->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    content->setMaximumWidth(kMaxWidth);
    headWatch->watch(content);
    auto *headColumn = new QVBoxLayout(content);
    headColumn->setContentsMargins(16, 12, 16, 8);
    headColumn->setSpacing(8);
    m_searchEdit = new QLineEdit;
    SearchFieldDecoration decoration;
    decoration.hint = QStringLiteral("Search Lost & Found");
    m_searchField = new MarketSearchField(
        m_searchEdit, decoration, [this](const QString &text) { searchChanged(text); },
        [this](const QString &text) { searchSubmitted(text); }, kMaxSearchLength);
    headColumn->addWidget(m_searchField);
    // The picker's second value, which goes unused here, belongs to the city part that is switched
    // off; only the institution filters the board.
    CampusDiscoveryPicker::Config config;
    config.showCity = false;
    m_picker = new CampusDiscoveryPicker(std::move(config), [this](std::optional<QString> institutionId, std::optional<QString>) {
        setCampus(std::move(institutionId));
    });
    headColumn->addWidget(m_picker);
    auto *chipRow = new QHBoxLayout;
    chipRow->setSpacing(8);
    for (const auto &[key, label] : boardChips()) {
        auto *chip = new QPushButton(label);
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setObjectName(QStringLiteral("boardChip-") + key);
        connect(chip, &QPushButton::clicked, this, [this, key = key] { selectChip(key); });
        m_chips.insert(key, chip);
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    headColumn->addLayout(chipRow);
    // Stretches of 1, 100 and 1 give the content nearly the full width on a narrow window, about
    // 400 of 408 pixels. Once it reaches its maximum width, the two outer stretches share the rest
    // and keep it centred.
    headRow->addStretch(1);
    headRow->addWidget(content, 100);
    headRow->addStretch(1);
}

// The viewport can change size while the screen does not, for example when a scroll bar appears,
// so resizeEvent() alone would leave the button in the wrong place. The event is passed on, as the
// viewport still needs it.
bool CommunityBoardScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (m_list && watched == m_list->viewport() && event->type() == QEvent::Resize)
        placeCreateButton();
    return QWidget::eventFilter(watched, event);
}

// Created on first use and kept for the screen's life; it shares m_api with the chat and user
// requests.
CommunityBoardApi *CommunityBoardScreen::board()
{
    if (!m_board)
        m_board = std::make_unique<CommunityBoardApi>(m_api);
    return m_board.get();
}

// The "all" and "mine" chips both give "lost_found"; for "mine", fetchPage() narrows the result
// with a separate flag.
QString CommunityBoardScreen::kind() const
{
    if (m_chip == QLatin1String("lost") || m_chip == QLatin1String("found"))
        return m_chip;
    return QStringLiteral("lost_found");
}

bool CommunityBoardScreen::isSearchPending() const
{
    return m_debounce && m_debounce->isActive();
}

// Without the check for an empty viewer id, a post lacking a userId would compare equal to a
// viewer not yet known and be shown as the viewer's own.
bool CommunityBoardScreen::isOwn(const QJsonObject &post) const
{
    return !m_viewerId.isEmpty() && post.value(QLatin1StringView("userId")).toString() == m_viewerId;
}

// Also true before the first request has begun, which keeps the empty text away until there is an
// answer. An error ends that state, so a failed first load shows its failure and no skeleton.
bool CommunityBoardScreen::isLoading() const
{
    // Loading from the start: nothing has landed or failed yet.
    return m_loader->isReloading() || (!m_loader->hasLanded() && !m_error);
}

bool CommunityBoardScreen::isLoadingMore() const
{
    return m_loader->isLoadingNext();
}

// Reloads from the first page, or with `next` appends one more. The next page is refused while
// other loading or merging is under way, and while a search is pending: m_search already holds the
// new text then, so page 2 of the new search would be added to the posts of the old one. Reloads
// have no such guard and may overlap; only the current answer goes on to rebuild the rows.
QCoro::Task<> CommunityBoardScreen::load(bool next)
{
    if (next && (isLoading() || isLoadingMore() || m_posts.isMerging() || !m_hasMore || isSearchPending()))
        co_return;
    QPointer self(this);
    auto pending = next ? m_loader->next() : m_loader->reload();
    const PagedLoader::Answer answer = co_await std::move(pending);
    if (!self || !answer.current)
        co_return;
    // Needed even though landing rebuilds the rows too: the failure handler only stores the error,
    // and the loading row has to go.
    rebuildRows();
    // A page may leave the list shorter than the window, so the distance is checked again. Not
    // after a failure, as the same request would then repeat at once without end.
    if (!answer.failure)
        onScrolled();
}

// Fetches one page for the loader. The cursor is simply the page number as text: empty means page
// 1, and a reply to page 1 with more to come returns "2".
QCoro::Task<LoadedPage> CommunityBoardScreen::fetchPage(QString cursor)
{
    const int page = cursor.isEmpty() ? 1 : cursor.toInt();
    QPointer self(this);
    const std::shared_ptr<SocialApi> api = m_api;
    // The filters are copied before the first wait, so a chip or campus chosen while the viewer is
    // being looked up cannot mix into this request; that choice starts its own reload.
    CommunityBoardApi *client = board();
    const QString kindSent = kind();
    const QString search = m_search;
    const bool mine = m_chip == kBoardMine;
    const std::optional<QString> campus = m_campus;
    // The viewer is looked up until an id is known, then kept for later pages. Cards completed
    // before that could not be recognised as the viewer's own, hence recomplete().
    if (m_viewerId.isEmpty()) {
        const QJsonObject user = co_await api->api().currentUser();
        if (!self)
            co_return LoadedPage{};
        m_viewerId = user.value(QStringLiteral("id")).toString();
        m_source->recomplete();
    }
    const QJsonObject reply = co_await client->list(kindSent, search, mine, page, campus, std::nullopt);
    LoadedPage loaded;
    const QJsonArray items = reply.value(QLatin1StringView("items")).toArray();
    loaded.items.reserve(items.size());
    for (const QJsonValue &item : items)
        loaded.items.append(item.toObject());
    const QJsonValue more = reply.value(QStringLiteral("hasMore"));
    // A missing or non-boolean "hasMore" counts as the last page: the cursor stays empty.
    if (more.isBool() && more.toBool())
        loaded.nextCursor = QString::number(page + 1);
    co_return loaded;
}

void CommunityBoardScreen::selectChip(const QString &chip)
{
    m_chip = chip;
    restyleChips();
    startDetached(load());
}

void CommunityBoardScreen::setCampus(std::optional<QString> institutionId)
{
    // An empty id means the same as no choice, so it is stored as nullopt and the request carries
    // no campus.
    if (institutionId && institutionId->isEmpty())
        institutionId.reset();
    m_campus = std::move(institutionId);
    m_picker->setValues(m_campus, std::nullopt);
    startDetached(load());
}

// The text is stored at once but loaded only after the delay. Until then isSearchPending() is
// true, which holds back next pages.
void CommunityBoardScreen::searchChanged(const QString &text)
{
    m_debounce->stop();
    m_search = text.trimmed();
    m_debounce->start(std::chrono::milliseconds(kSearchDelayMs));
}

void CommunityBoardScreen::searchSubmitted(const QString &text)
{
    // Without stopping the timer, the same search would be loaded a second time when the delay
    // runs out.
    m_debounce->stop();
    m_search = text.trimmed();
    startDetached(load());
}

// With posts listed and more to come, the next page is asked for and the list stays; otherwise the
// board loads from the start.
void CommunityBoardScreen::retry()
{
    startDetached(load(!m_posts.isEmpty() && m_hasMore));
}

// Asks for the next page when the end is near. A board too short to scroll has a distance of 0, so
// pages follow one another until the window is filled beyond the paging distance or no more are
// left.
void CommunityBoardScreen::onScrolled()
{
    // While the rows are replaced, or rows still wait to be handed to the list, its end is not
    // the end of the board.
    if (m_rebuilding || m_posts.isMerging() || m_source->isHanding())
        return;
    const int remaining = std::max(0, m_list->distanceFromEnd());
    if (remaining < kPagingDistance && m_hasMore && !isLoading() && !isLoadingMore())
        startDetached(load(true));
}

// A post without an institution is meant for all campuses; an id whose name is unknown, or not
// loaded yet, gets the neutral "Selected campus".
QString CommunityBoardScreen::campusLine(const QJsonObject &post, const QHash<QString, QString> &names)
{
    const QString id = post.value(QLatin1StringView("institutionId")).toString();
    if (id.isEmpty())
        return QStringLiteral("All campuses");
    return names.value(id, QStringLiteral("Selected campus"));
}

// Keeps plus signs and the digits 0 to 9 and drops the rest, so "+1 (555) 010-0199" becomes
// "tel:+15550100199". The explicit range leaves out digits of other scripts, which
// QChar::isDigit() would accept.
QUrl CommunityBoardScreen::telLink(const QString &contactPhone)
{
    QString digits;
    for (const QChar c : contactPhone)
        if (c == QLatin1Char('+') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            digits += c;
    QUrl url;
    url.setScheme(QStringLiteral("tel"));
    url.setPath(digits);
    return url;
}

// Writes six decimals, then trims. 12.5 goes from "12.500000" to "12.5"; 40 goes from "40.000000"
// to "40." and then "40", where the loop stops because the point is gone, so the zero of 40
// survives.
QString CommunityBoardScreen::plainNumber(double value)
{
    QString text = QString::number(value, 'f', 6);
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    return text;
}

// Empty when the budget is missing or not a JSON number, which leaves the card without a budget; a
// budget of 0 still gives "Budget: US$0".
QString CommunityBoardScreen::budgetText(const QJsonObject &post)
{
    const QJsonValue budget = post.value(QStringLiteral("budget"));
    if (!budget.isDouble())
        return {};
    return QStringLiteral("Budget: US$") + plainNumber(budget.toDouble());
}

// Builds the complete row list afresh from the current state, in display order: head, skeleton or
// failure or empty text, cards, loading row, end. The keys stay the same between calls, so the
// source can match new rows with old ones.
void CommunityBoardScreen::rebuildRows()
{
    KeyedRows<BoardRowData> rows(m_posts.size());
    rows.status(QStringLiteral("board:head"), BoardRowData::Type::Head);
    const bool loading = isLoading();
    // Only with no posts at hand: during a reload the cards already listed stay up until the new
    // first page lands.
    if (loading && m_posts.isEmpty())
        rows.status(QStringLiteral("board:skeleton"), BoardRowData::Type::Skeleton);
    if (m_error)
        rows.status(QStringLiteral("board:failure"), BoardRowData::Type::Failure, *m_error);
    if (!loading && m_posts.isEmpty() && !m_error)
        rows.status(QStringLiteral("board:empty"), BoardRowData::Type::Empty, kEmptyText);
    const QList<QJsonObject> &posts = m_posts.items();
    for (qsizetype k = 0; k < posts.size(); ++k) {
        BoardRowData row;
        row.post = posts.at(k);
        // The keys and items of m_posts run in parallel, so index k names the same post in both.
        // The viewer's mark and the campus line are left unset for the source to complete.
        rows.add(m_posts.keys().at(k), std::move(row));
    }
    if (isLoadingMore())
        rows.status(QStringLiteral("board:more"), BoardRowData::Type::LoadingMore);
    rows.status(kBoardEndId, BoardRowData::Type::End);
    // While the rows change the list passes through shorter states (an error row above the
    // cards replaces them all at once); those are no scrolling and page nothing.
    m_rebuilding = true;
    m_source->setRows(std::move(rows));
    m_rebuilding = false;
    // The button shares the viewport with the rows, so it is lifted above whatever the change has
    // put there.
    if (m_create)
        m_create->raise();
}

void CommunityBoardScreen::restyleChips()
{
    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it) {
        const bool selected = it.key() == m_chip;
        // A click on a checkable button toggles it by itself, so tapping the selected chip would
        // leave it unchecked; this sets it back from m_chip. setChecked() does not emit clicked(),
        // so selectChip() is not entered again.
        it.value()->setChecked(selected);
        it.value()->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; padding: 6px 14px; background: %2; "
                           "color: %3; }")
                .arg(QColor::fromRgba(palette.border()).name(QColor::HexArgb),
                     QColor::fromRgba(selected ? palette.selected() : theme.scheme.surface).name(QColor::HexArgb),
                     QColor::fromRgba(selected ? theme.scheme.primary : theme.scheme.onSurface).name()));
    }
}

void CommunityBoardScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCreateButton();
}

void CommunityBoardScreen::placeCreateButton()
{
    placeListButton(m_create, m_list->viewport(), 132, 24);
}

QCoro::Task<> CommunityBoardScreen::contact(QJsonObject post)
{
    const QString id = post.value(QStringLiteral("id")).toString();
    co_await openDirectMessage(this, m_api, post.value(QStringLiteral("userId")).toString(),
                               listingMarker(QStringLiteral("board"), id),
                               listingEnquiryText(QStringLiteral("board"), post.value(QStringLiteral("title")).toString(),
                                                  false, post.value(QStringLiteral("kind")).toString()));
}

// Carries out an entry of the owner's menu. The post is taken by value because the coroutine waits
// for dialogs and replies, during which the row it came from may be bound to another post.
QCoro::Task<> CommunityBoardScreen::change(QJsonObject post, QString action)
{
    if (action == QLatin1String("edit")) {
        co_await editPost(std::move(post));
        co_return;
    }
    QPointer self(this);
    const QString id = post.value(QStringLiteral("id")).toString();
    if (action == QLatin1String("delete")) {
        const bool yes = co_await confirmRemoval(this, QStringLiteral("this post"));
        if (!self || !yes)
            co_return;
    }
    CommunityBoardApi *client = board();
    auto changing = [self, client, post, action, id]() -> QCoro::Task<> {
        if (action == QLatin1String("status")) {
            // Switches between two states: an open post becomes resolved, and one with any other
            // status becomes open.
            const bool open = post.value(QStringLiteral("status")).toString() == QLatin1String("open");
            co_await client->status(id, open ? QStringLiteral("resolved") : QStringLiteral("open"));
        } else {
            co_await client->remove(id);
        }
        // The reload is part of the action, so the post's runner stays occupied until the board
        // has been fetched again.
        if (self)
            co_await self->load();
    };
    auto running = changingOf(id)->run(std::move(changing));
    co_await std::move(running);
}

BusyAction *CommunityBoardScreen::changingOf(const QString &id)
{
    // A reference into the hash: a new id starts as a null pointer, and the assignment below
    // stores the runner in the map. One runner per post keeps a change on one card from blocking
    // another.
    BusyAction *&runner = m_changing[id];
    if (!runner) {
        runner = new BusyAction(this);
        runner->reportFailures(this, [](std::exception_ptr failure) { return chatFailureDetails(failure); });
    }
    return runner;
}

QCoro::Task<> CommunityBoardScreen::editPost(QJsonObject post)
{
    QPointer self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    auto *editor = new BoardEditor(*board(), std::move(post));
    const QVariant saved = co_await navigator->push(editor, QStringLiteral("BoardEditor"));
    // Closing the editor without a result gives an invalid QVariant, which converts to false, so
    // the list and its scroll position are left alone.
    if (self && saved.toBool())
        co_await load();
}

QCoro::Task<> CommunityBoardScreen::create()
{
    QPointer self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // No post is handed over, which sets this apart from editPost(): the editor starts a new one.
    auto *editor = new BoardEditor(*board(), std::nullopt);
    const QVariant saved = co_await navigator->push(editor, QStringLiteral("BoardEditor"));
    if (self && saved.toBool())
        co_await load();
}

QCoro::Task<> CommunityBoardScreen::call(QString contactPhone)
{
    QPointer self(this);
    const QUrl link = telLink(contactPhone.trimmed());
    // Starts as false so that an exception and a refusal from the launcher end in the same message
    // to the user.
    bool opened = false;
    try {
        opened = co_await platform<UrlLauncher>().openUrl(link);
    } catch (const std::exception &failure) {
        qCWarning(lcUi) << "board: phone link not opened:" << failure.what();
    }
    if (self && !opened)
        showSnackBar(this, SnackBar{kCallFailedText, std::chrono::milliseconds(4000)});
}

QCoro::Task<> CommunityBoardScreen::openPhotos(QStringList images, int index)
{
    co_await PropertyPhotoScreen::open(this, std::move(images), index);
}

} // namespace nestova
