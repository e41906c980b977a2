/*
 * Shows a paged, searchable list of stores as cards or map pins, or the plain list of the user's
 * own stores, and leads to the pages that open or create one. Requests for stores go through
 * load() to the paged loader, which calls fetchStores(); when a page lands, the rows are read back
 * into m_stores and render() rebuilds the body. City and category are held here, while the campus
 * sits in the API client shared with other screens. Work that waits on a page or a reply checks a
 * QPointer to the widget before touching it again.
 */
#include "app/screens/marketplace/store_directory.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/screens/marketplace/owned_stores.h"
#include "app/screens/marketplace/store_detail_screen.h"
#include "app/screens/marketplace/store_edit_screen.h"
#include "app/services/business/marketplace_api.h"
#include "app/utils/campus_institution.h"
#include "app/utils/failure_details.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/market_map_panel.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/store_discovery_card.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/debouncer.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

constexpr int kDirectoryWidth = 760;

} // namespace

StoreDirectory::StoreDirectory(std::shared_ptr<MarketplaceApi> api, bool ownStores, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_own(ownStores)
{
    setObjectName(QStringLiteral("storeDirectory"));
    // Typing only triggers this timer, so a burst of keystrokes ends in one load instead of one
    // per letter. Submitting the field and applying filters both cancel it, because they load at
    // once.
    m_searchTimer = new Debouncer(std::chrono::milliseconds(kSearchDelayMs), [this] { startDetached(load()); }, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QScrollArea *scroll = CentredColumn::scrolling(kDirectoryWidth, &column);
    scroll->setObjectName(QStringLiteral("storeDirectoryScroll"));
    column->setSpacing(12);
    column->setContentsMargins(16, 16, 16, 100);
    // The layout's parent is the widget inside the scroll area; the parts of the page are created
    // as its children so that they scroll together.
    QWidget *content = column->parentWidget();

    // 1. The title and its action.
    auto *heading = new QHBoxLayout;
    auto *title = new QLabel(m_own ? QStringLiteral("Your stores") : QStringLiteral("Stores near campus"), content);
    title->setObjectName(QStringLiteral("storeDirectoryTitle"));
    title->setProperty("textStyle", "title");
    heading->addWidget(title, 1);
    m_action = new QPushButton(m_own ? QStringLiteral("Create store") : QStringLiteral("My stores"), content);
    m_action->setObjectName(m_own ? QStringLiteral("storeCreateButton") : QStringLiteral("storeMineButton"));
    m_action->setProperty("variant", "text");
    connect(m_action, &QPushButton::clicked, this, [this] { startDetached(m_own ? create() : manage()); });
    heading->addWidget(m_action);
    column->addLayout(heading);

    // 2. Search, filters, the view switch and the summary (not for the user's own stores).
    SearchFieldDecoration decoration;
    decoration.label = QStringLiteral("Search stores");
    // The search field keeps these callbacks, so they hold a guarded pointer and do nothing once
    // the directory is gone.
    QPointer<StoreDirectory> self(this);
    auto *search = new MarketSearchField(
        nullptr, decoration, [self](const QString &) { if (self) self->m_searchTimer->trigger(); },
        [self](const QString &) {
            if (!self)
                return;
            self->m_searchTimer->cancel();
            startDetached(self->load());
        },
        kMaxSearch, content);
    search->setObjectName(QStringLiteral("storeSearch"));
    m_search = search->controller();
    m_search->setObjectName(QStringLiteral("storeSearchField"));
    m_searchBox = search;
    column->addWidget(search);

    m_controls = new QWidget(content);
    m_controls->setObjectName(QStringLiteral("storeDirectoryControls"));
    auto *controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    m_filtersButton = new QPushButton(QStringLiteral("Filters"), m_controls);
    m_filtersButton->setObjectName(QStringLiteral("storeFiltersButton"));
    m_filtersButton->setProperty("variant", "outlined");
    // If the theme callback runs straight away, the view button has not been created yet, hence
    // the null test. The colour is remembered so that render() can give that button its icon
    // later.
    ThemeFollower::follow(m_filtersButton, [this](const MaterialTheme &theme) {
        m_iconColour = QColor::fromRgba(theme.scheme.primary);
        m_filtersButton->setIcon(AppFonts::icon(QStringLiteral("tune"), m_iconColour, 18));
        if (m_viewButton)
            m_viewButton->setIcon(AppFonts::icon(m_mapView ? QStringLiteral("list") : QStringLiteral("map"), m_iconColour, 18));
    });
    connect(m_filtersButton, &QPushButton::clicked, this, [this] { startDetached(filters()); });
    controls->addWidget(m_filtersButton);
    controls->addStretch(1);
    m_viewButton = new QPushButton(m_controls);
    m_viewButton->setObjectName(QStringLiteral("storeViewButton"));
    m_viewButton->setProperty("variant", "text");
    connect(m_viewButton, &QPushButton::clicked, this, [this] { setMapView(!m_mapView); });
    controls->addWidget(m_viewButton);
    column->addWidget(m_controls);
    m_summary = new ElidedLabel(QString(), 2, content);
    m_summary->setObjectName(QStringLiteral("storeFilterSummary"));
    ThemeFollower::follow(m_summary, [this](const MaterialTheme &theme) {
        m_summary->setTextColor(CampusPalette::fromTheme(theme).muted());
    });
    column->addWidget(m_summary);
    // For the user's own stores these parts are built but hidden, so render() can set their texts
    // without asking which of the two lists it serves.
    m_searchBox->setVisible(!m_own);
    m_controls->setVisible(!m_own);
    m_summary->setVisible(!m_own);

    // 3–5. The stores (or, while the first page loads, their placeholder; the empty text; the
    // failure) and "More stores".
    m_loader = new PagedLoader([this](QString cursor) { return fetchStores(std::move(cursor)); }, this);
    m_base = new ScreenBase(content);
    m_base->setObjectName(QStringLiteral("storeDirectoryBody"));
    m_base->setSkeleton(SkeletonLayout::listings, 2);
    // A search or a filter reloads under the stores shown; a failure stands in place of them.
    m_base->setKeepContentWhileReloading(true, false);
    m_base->setFailureForm(FailureView::Form::box);
    m_base->failureView()->setObjectName(QStringLiteral("storeDirectoryFailure"));
    m_base->setEmptyText(m_own ? kOwnEmptyText : kEmptyText);
    QLabel *empty = m_base->emptyView();
    empty->setObjectName(QStringLiteral("storeDirectoryStatus"));
    empty->setProperty("textStyle", "muted");
    empty->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_base->setLoader([this] { return load(); });
    auto *stores = new QWidget;
    stores->setObjectName(QStringLiteral("storeDirectoryList"));
    m_list = new QVBoxLayout(stores);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(12);
    m_base->bind(m_loader, stores, [](std::exception_ptr failure) { return chatFailureDetails(failure); });
    // A first page restarts the count and a next page advances it: a first page followed by two
    // more gives 1, 2, 3. The stores are read again from the loader's whole item list, not
    // appended here.
    connect(m_loader, &PagedLoader::landed, this, [this](bool first) {
        m_page = first ? 1 : m_page + 1;
        m_stores = m_rows.read(m_loader->items());
        render();
    });
    // The page number and m_stores stay as they were after a failure. render() then sees the
    // failure state and takes the cards or the map out of the list.
    connect(m_loader, &PagedLoader::failed, this, [this](bool first) {
        // A next page's failure stands in place of the stores too; "More stores" stays.
        if (!first)
            m_base->showFailure(chatFailureDetails(m_loader->failure()));
        render();
    });
    // Only the "More stores" button depends on whether a load is running, so the cards are not
    // rebuilt when one starts or ends.
    connect(m_loader, &PagedLoader::runningChanged, this, [this] { renderMore(); });
    column->addWidget(m_base);
    m_moreButton = new QPushButton(QStringLiteral("More stores"), content);
    m_moreButton->setObjectName(QStringLiteral("storeDirectoryMore"));
    m_moreButton->setProperty("variant", "text");
    connect(m_moreButton, &QPushButton::clicked, this, [this] { startDetached(load(true)); });
    column->addWidget(m_moreButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
    outer->addWidget(new SkeletonRefreshIndicator(scroll, [this] { return load(); }, this));
    // Drawn only now because render() uses the summary, the body, the list, the loader and the
    // button without null tests. The two requests below run independently, so the stores do not
    // wait for the campus names.
    render();
    startDetached(load());
    startDetached(loadCampusNames());
}

StoreDirectory::~StoreDirectory()
{
    // The debouncer is a child object and is destroyed only by the base class, after this class's
    // members are gone. Cancelling here keeps its callback from starting a load in between.
    m_searchTimer->cancel();
}

QCoro::Task<> StoreDirectory::load(bool more)
{
    auto pending = more ? m_loader->next() : m_loader->reload();
    co_await std::move(pending);
}

QCoro::Task<LoadedPage> StoreDirectory::fetchStores(QString cursor)
{
    // After the request is awaited the widget may no longer exist, so members are read before it
    // and touched again only behind this pointer.
    QPointer<StoreDirectory> self(this);
    // The cursor of a next page is its number.
    const int page = cursor.isEmpty() ? 1 : cursor.toInt();
    // This copy of the shared pointer keeps the client alive until the reply is in, even if the
    // directory is closed meanwhile.
    auto api = m_api;
    auto loading = m_own ? api->myStores(page) : api->stores(m_category, m_city, page, m_search->text().trimmed());
    MarketStorePage reply = co_await std::move(loading);
    LoadedPage loaded;
    if (!self)
        co_return loaded;
    // The loader carries generic items, so the typed stores are filed in m_rows here and read back
    // from it when the page lands.
    loaded.items = m_rows.file(std::move(reply.stores));
    // With page 2 loaded and more to come, the cursor becomes "3", which the next call turns back
    // into a number. Without more pages it stays unset.
    if (reply.hasMore)
        loaded.nextCursor = QString::number(page + 1);
    co_return loaded;
}

std::optional<QString> StoreDirectory::error() const
{
    if (m_base->state() != ScreenBase::State::failure)
        return std::nullopt;
    return m_base->failureView()->message();
}

QLabel *StoreDirectory::statusLabel() const
{
    return m_base->emptyView();
}

QCoro::Task<> StoreDirectory::loadCampusNames()
{
    // The names only improve the summary, so a failed read is logged and goes no further; the
    // summary then says "Selected campus" for a chosen one.
    QPointer<StoreDirectory> self(this);
    QList<CampusInstitution> institutions;
    try {
        institutions = co_await CampusInstitution::load();
    } catch (...) {
        qCInfo(lcUi).noquote() << "the institution list could not be read:" << chatFailureDetails(std::current_exception());
        co_return;
    }
    if (!self)
        co_return;
    QHash<QString, QString> names;
    for (const CampusInstitution &institution : std::as_const(institutions))
        names.insert(institution.id, institution.name);
    // The finished table replaces the old one in a single step, and the redraw puts the campus
    // name in the summary if one is already chosen.
    m_campusNames = std::move(names);
    render();
}

QCoro::Task<> StoreDirectory::create()
{
    QPointer<StoreDirectory> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // The push is awaited until the new page closes, and the list is then reloaded to pick up a
    // store created there. The directory itself may have gone in the meantime, so it is checked
    // first.
    co_await navigator->push(new StoreEditScreen(m_api), QStringLiteral("StoreEditScreen"));
    if (self)
        co_await load();
}

// The store is taken by value: it lives in the coroutine, so a reload that replaces m_stores
// cannot pull it away.
QCoro::Task<> StoreDirectory::open(MarketStore store)
{
    QPointer<StoreDirectory> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->push(new StoreDetailScreen(m_api, std::move(store), false), QStringLiteral("StoreDetailScreen"));
    if (self)
        co_await load();
}

QCoro::Task<> StoreDirectory::manage()
{
    QPointer<StoreDirectory> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->push(new OwnedStores(m_api), QStringLiteral("OwnedStores"));
    if (self)
        co_await load();
}

QCoro::Task<> StoreDirectory::filters()
{
    QPointer<StoreDirectory> self(this);
    auto showing = StoreFilterSheet::show(this, StoreFilterSelection{m_api->institutionId, m_city, m_category});
    // Without a value nothing was chosen, and the present filters and list stay untouched.
    const std::optional<StoreFilterSelection> chosen = co_await std::move(showing);
    if (self && chosen)
        applyFilters(*chosen);
}

void StoreDirectory::applyFilters(const StoreFilterSelection &selection)
{
    // The load below reads the current search text anyway, so a search still waiting on the timer
    // would only ask for the same stores a second time.
    m_searchTimer->cancel();
    // The campus lives in the shared client: it narrows its other lists too.
    m_api->institutionId = selection.campus;
    m_city = selection.city;
    m_category = selection.category;
    // Drawn before the load so that the button count and the summary show the new filters at once,
    // while the old stores stay until the reply lands.
    render();
    startDetached(load());
}

MarketMapPanel *StoreDirectory::mapPanel() const
{
    return m_map;
}

int StoreDirectory::filterCount() const
{
    // Each filter that is set adds one: a campus and a category without a city give 2, and the
    // button reads "Filters (2)".
    return int(m_api->institutionId.has_value()) + int(m_city.has_value()) + int(m_category.has_value());
}

QString StoreDirectory::summaryText() const
{
    // Campus and city always have a part, the category only when set. With no filters the text is
    // "All campuses · Any city"; a category key missing from the vocabulary reads "Other".
    QStringList parts;
    if (!m_api->institutionId)
        parts << QStringLiteral("All campuses");
    else
        parts << m_campusNames.value(*m_api->institutionId, QStringLiteral("Selected campus"));
    parts << m_city.value_or(QStringLiteral("Any city"));
    if (m_category)
        parts << marketLabelOf(storeCategories(), *m_category).value_or(QStringLiteral("Other"));
    return parts.join(QStringLiteral(" · "));
}

QList<ListingMapPin> StoreDirectory::pins() const
{
    QList<ListingMapPin> pins;
    for (const MarketStore &store : m_stores) {
        const QString subtitle = StoreDiscoveryCard::categoryText(store) + QStringLiteral(" · ") + store.city;
        // The store's id travels with the pin; choosePin() needs it to find the store again.
        pins.append(ListingMapPin{store.id, store.name, store.name, subtitle, store.latitude, store.longitude});
    }
    return pins;
}

void StoreDirectory::choosePin(const ListingMapPin &pin)
{
    // Only loaded stores are searched, and a pin whose store is no longer among them does nothing.
    for (const MarketStore &store : std::as_const(m_stores))
        if (store.id == pin.id) {
            startDetached(open(store));
            return;
        }
}

void StoreDirectory::setMapView(bool map)
{
    // Switching the view redraws the stores already loaded and sends no request.
    m_mapView = map;
    render();
}

void StoreDirectory::render()
{
    const int count = filterCount();
    m_filtersButton->setText(count > 0 ? QStringLiteral("Filters (%1)").arg(count) : QStringLiteral("Filters"));
    m_viewButton->setText(m_mapView ? QStringLiteral("List") : QStringLiteral("Map"));
    // The colour is invalid until the theme callback has run once; that callback then sets the
    // icon itself.
    if (m_iconColour.isValid())
        m_viewButton->setIcon(AppFonts::icon(m_mapView ? QStringLiteral("list") : QStringLiteral("map"), m_iconColour, 18));
    m_summary->setText(summaryText());

    // A map already shown takes the new pins in place: its style load and zoom stay.
    QPointer<MarketMapPanel> shown = m_map;
    // Taken out of the layout first, so that clearLayout() below does not dispose of the panel
    // that may be used again.
    if (shown)
        m_list->removeWidget(shown);
    clearLayout(m_list);
    m_map = nullptr;
    if (m_base->state() == ScreenBase::State::failure || m_stores.isEmpty()) {
        // The base shows the failure, the placeholder or the empty text in place of the stores.
    } else if (m_mapView && !m_own) {
        if (shown) {
            // Clearing `shown` marks the panel as kept. In the other branches it stays set, and
            // the old panel is deleted at the end.
            m_map = shown;
            shown = nullptr;
            m_map->setPins(pins(), int(m_stores.size()), hasMore());
        } else {
            m_map = new MarketMapPanel(pins(), [this](const ListingMapPin &pin) { choosePin(pin); }, int(m_stores.size()), hasMore());
            m_map->setObjectName(QStringLiteral("storeDirectoryMap"));
        }
        m_list->addWidget(m_map);
    } else {
        for (const MarketStore &store : std::as_const(m_stores))
            m_list->addWidget(new StoreDiscoveryCard(store, [this, store] { startDetached(open(store)); }));
    }
    if (shown)
        shown->deleteLater();
    renderMore();
}

void StoreDirectory::renderMore()
{
    // The button is disabled while any load runs, since a next page may not be asked for then.
    m_moreButton->setVisible(hasMore());
    m_moreButton->setEnabled(!m_loader->isRunning());
}

} // namespace nestova
