/*
 * Drives the browsing of marketplace listings as a grid, service rows or map pins, with search,
 * filters, saving and the way to the detail and edit pages. Filter handlers write their members,
 * draw with render() and start load(), which asks m_loader for a page; the loader calls back into
 * fetchPage(), where the current members become the request. load() merges the answer into
 * m_items, which the map pins and the save handling read too. A coroutine that touches the screen
 * after a wait checks a QPointer first, since the widget may be deleted meanwhile. The institution
 * filter and the catalogue type live on the api object, not in the screen.
 */
#include "app/screens/marketplace/marketplace_screen.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <cmath>

#include "app/screens/marketplace/market_detail_screen.h"
#include "app/screens/marketplace/product_edit_screen.h"
#include "app/screens/marketplace/service_edit_screen.h"
#include "app/screens/marketplace/market_grid_kind.h"
#include "app/screens/marketplace/store_directory.h"
#include "app/services/business/market_vocabulary.h"
#include "app/services/business/marketplace_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/number_text.h"
#include "app/utils/paged_loader.h"
#include "app/widgets/campus_error.h"
#include "app/widgets/screen_base.h"
#include "engine/async/debouncer.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

// A null api makes the screen create one and remember that it owns it. Members are initialised in
// declaration order, so m_ownApi must stay declared before m_api, whose initialiser moves `api`
// away.
MarketplaceScreen::MarketplaceScreen(std::shared_ptr<MarketplaceApi> api, bool services, QWidget *header, QWidget *parent)
    : QWidget(parent), m_ownApi(!api), m_api(api ? std::move(api) : std::make_shared<MarketplaceApi>()),
      m_services(services), m_header(header), m_section(services ? kServices : kProducts),
      m_debounce(new Debouncer(std::chrono::milliseconds(kSearchDelayMs), [this] { startDetached(load()); }, this))
{
    setObjectName(QStringLiteral("marketplaceScreen"));
    // The service screen starts with this category already set; filtered() discounts it, so the
    // screen does not open as if the buyer had filtered.
    if (services)
        m_category = kServices;
    m_api->catalogueType = services ? kServices : kProducts;
    // The order of these steps matters: QCoro tasks run at once up to their first suspension, so
    // load() needs the loader, the base view and the search box within this constructor.
    m_loader = new PagedLoader([this](QString cursor) { return fetchPage(std::move(cursor)); }, this);
    buildViews();
    render();
    startDetached(load());
}

MarketplaceScreen::MarketplaceScreen(bool services, QWidget *parent) : MarketplaceScreen(nullptr, services, nullptr, parent) {}

// A shared api is left open for its other users; only one made here is closed. The pending
// debounce is cancelled first, so no new load starts on the way out.
MarketplaceScreen::~MarketplaceScreen()
{
    m_debounce->cancel();
    if (m_ownApi)
        m_api->close();
}

QString MarketplaceScreen::orderKind() const
{
    return m_services ? QStringLiteral("service") : QStringLiteral("product");
}

// Search text and mode do not count as filters. The services category counts only outside the
// services section, and "random" is the sort that means no choice was made.
bool MarketplaceScreen::filtered() const
{
    return m_api->institutionId.has_value() || (m_category && (m_section != kServices || *m_category != kServices)) ||
           m_subcategory || m_audience || m_city || m_condition || m_minPrice || m_maxPrice || m_sort != QLatin1String("random");
}

// Snapshot handed to the filter sheet. filters() writes the same nine fields back, so a new filter
// belongs in both places, in clearFilters() and in the request built by fetchPage().
MarketFilters MarketplaceScreen::currentFilters() const
{
    MarketFilters filters;
    filters.category = m_category;
    filters.subcategory = m_subcategory;
    filters.audience = m_audience;
    filters.city = m_city;
    filters.condition = m_condition;
    filters.institutionId = m_api->institutionId;
    filters.minPrice = m_minPrice;
    filters.maxPrice = m_maxPrice;
    filters.sort = m_sort;
    return filters;
}

bool MarketplaceScreen::hasMore() const
{
    return m_loader->hasMore();
}

// True for a first page only, because load() leaves the base view alone when it fetches a next
// page; that case is isLoadingMore().
bool MarketplaceScreen::isLoading() const
{
    return m_base->state() == ScreenBase::State::loading;
}

bool MarketplaceScreen::isLoadingMore() const
{
    return m_loader->isLoadingNext();
}

// The order of the checks is the priority: loading hides an older error, and an empty list reports
// "empty" even while the map is switched on.
QString MarketplaceScreen::contentKind() const
{
    if (isLoading())
        return QStringLiteral("loading");
    if (m_base->state() == ScreenBase::State::failure)
        return QStringLiteral("error");
    if (m_items.isEmpty())
        return QStringLiteral("empty");
    if (m_mapShown)
        return QStringLiteral("map");
    return m_services ? QStringLiteral("rows") : QStringLiteral("grid");
}

// Larger text widens the cell and so lowers the column count. Width 400 at scale 1 gives 380 / 180
// = 2.1, so 2 columns; at scale 1.5 the cell is 270 and 1 column is left. The clamp keeps at least
// one column on a very narrow widget.
int MarketplaceScreen::gridColumns(int width, double textScale)
{
    const double cell = 180.0 * (textScale > 0 ? textScale : 1.0);
    return std::clamp(int(std::floor((width - 20) / cell)), 1, 4);
}

// Adds room for six lines of 14-pixel text as it grows: at scale 1.5 each line gains 7, so a 310
// tile becomes 352.
int MarketplaceScreen::tileHeight(int width, double textScale)
{
    const int base = width < 480 ? 310 : 350;
    return base + int(std::lround((14.0 * textScale - 14.0) * 6.0));
}

int MarketplaceScreen::serviceRowHeight(double textScale)
{
    return 196 + int(std::lround((14.0 * textScale - 14.0) * 6.0));
}

// One open end is enough for a chip: a missing minimum reads as 0 and a missing maximum as "Any".
// Empty text means no price filter, which summaryChips() relies on.
QString MarketplaceScreen::priceChipText(std::optional<double> minimum, std::optional<double> maximum)
{
    if (!minimum && !maximum)
        return QString();
    return QStringLiteral("USD ") + decimalText(minimum.value_or(0)) + QStringLiteral(" \u2013 ") +
           (maximum ? decimalText(*maximum) : QStringLiteral("Any"));
}

// Category, sort and institution have no chip, so the list can be empty although filtered() is
// true. A key without a known label is shown as it is.
QStringList MarketplaceScreen::summaryChips() const
{
    QStringList chips;
    if (!filtered())
        return chips;
    if (m_city)
        chips << *m_city;
    if (m_condition)
        chips << marketLabelOf(marketConditionLabels(), *m_condition).value_or(*m_condition);
    if (m_subcategory) {
        // Subcategory labels are looked up through the category; without a category, or with one
        // that has no labels, the raw key is used.
        const MarketLabels *labels = marketSubcategoriesOf(m_category.value_or(QString()));
        chips << (labels ? marketLabelOf(*labels, *m_subcategory).value_or(*m_subcategory) : *m_subcategory);
    }
    if (m_audience)
        chips << marketLabelOf(marketAudienceLabels(), *m_audience).value_or(*m_audience);
    const QString price = priceChipText(m_minPrice, m_maxPrice);
    if (!price.isEmpty())
        chips << price;
    return chips;
}

// Fetches the first page, or with `more` the next one, and merges it into m_items. A failed first
// page replaces the content with an error, while a failed next page keeps the cards and sets only
// m_moreError.
QCoro::Task<> MarketplaceScreen::load(bool more)
{
    QPointer<MarketplaceScreen> self(this);
    if (more && (!m_loader->hasMore() || m_loader->isRunning()))
        co_return; // no page follows, or the list is on its way already
    m_error.reset();
    m_moreError.reset();
    if (!more)
        m_base->showLoading();
    // The page is requested before render() and awaited after it, so the views are redrawn before
    // the wait begins.
    auto pending = more ? m_loader->next() : m_loader->reload();
    render();
    const PagedLoader::Answer answer = co_await std::move(pending);
    // A newer load owns the list; a screen that is gone takes nothing.
    if (!self || !answer.current)
        co_return;
    if (answer.page) {
        QList<MarketItem> page = m_rows.read(answer.page->items);
        QList<MarketItem> merged = more ? m_items : QList<MarketItem>();
        merged.reserve(merged.size() + page.size());
        // Maps each id to its position in `merged`, so repeats are found without scanning the
        // list. With A, B, C listed, a page of C and D gives A, B, the newer C, D.
        QHash<QString, qsizetype> at;
        at.reserve(merged.size() + page.size());
        for (qsizetype i = 0; i < merged.size(); ++i)
            at.insert(merged[i].id, i);
        // A first page redraws the grid whole; a next page only adds its cards, unless it repeats
        // an item already listed.
        bool replaced = !more;
        QList<MarketItem> added;
        for (MarketItem &item : page) {
            const auto found = at.constFind(item.id);
            if (found != at.constEnd()) {
                merged[*found] = std::move(item); // a repeated id keeps its place and takes the newer item
                replaced = true;
            } else {
                // The size before the append is the index the item is about to take. Both this
                // insert and the copy into `added` must come before the move below, which empties
                // `item`.
                at.insert(item.id, merged.size());
                if (!replaced)
                    added.append(item);
                merged.append(std::move(item));
            }
        }
        m_items = merged;
        m_page = more ? m_page + 1 : 1;
        ++m_itemsVersion;
        // Once a repeat is found, `added` may be incomplete, so it is used only when every item of
        // the page was new.
        if (replaced)
            m_gridDirty = true;
        else
            appendToGrid(added);
        if (!more)
            m_base->showContent(nullptr); // the cards, or what render() puts in their place
    } else if (more) {
        // Besides informing the buyer, this stops scroll() from asking again at every movement;
        // the next load() clears it.
        m_moreError = chatFailureDetails(answer.failure);
    } else {
        m_error = chatFailureDetails(answer.failure);
        m_base->showFailure(*m_error);
    }
    render();
}

// The loader's page source. An empty cursor asks for page 1; if that reply has more, the next
// cursor is "2", which comes back here as page 2.
QCoro::Task<LoadedPage> MarketplaceScreen::fetchPage(QString cursor)
{
    QPointer<MarketplaceScreen> self(this);
    // The cursor of a next page is its number.
    const int page = cursor.isEmpty() ? 1 : cursor.toInt();
    MarketListOptions options;
    options.withMode(m_mode)
        .withSearch(m_searchBox->text().trimmed())
        .withCategory(m_category)
        .withSubcategory(m_subcategory)
        .withAudience(m_audience)
        .withCity(m_city)
        .withCondition(m_condition)
        .withMinPrice(m_minPrice)
        .withMaxPrice(m_maxPrice)
        .withSort(m_sort);
    // The local copy keeps the api object alive through the wait, even if the screen and its own
    // pointer go.
    auto api = m_api;
    auto listing = api->list(page, options);
    MarketPage reply = co_await std::move(listing);
    LoadedPage loaded;
    // m_rows belongs to the screen, so a reply that arrives after its deletion is dropped and an
    // empty page returned.
    if (!self)
        co_return loaded;
    loaded.items = m_rows.file(std::move(reply.items));
    if (reply.hasMore)
        loaded.nextCursor = QString::number(page + 1);
    co_return loaded;
}

// Starts the next page before the end is reached, once less than kLoadMoreDistance remains below
// the view. After a failed next page it stays quiet until another load() resets the error.
void MarketplaceScreen::scroll()
{
    if (!m_grid)
        return;
    QScrollBar *bar = m_grid->verticalScrollBar();
    if (bar->maximum() - bar->value() >= kLoadMoreDistance)
        return;
    if (hasMore() && !isLoading() && !m_loader->isRunning() && !m_moreError && m_section != kStores)
        startDetached(load(true));
}

// The text argument is unused because fetchPage() reads the search box itself. Cancelling before
// triggering restarts the delay, so a load follows a pause in typing rather than each key.
void MarketplaceScreen::searchChanged(const QString &)
{
    if (m_loader->isRunning())
        m_loader->clear(); // the page on its way is dropped
    render();
    m_debounce->cancel();
    m_debounce->trigger();
}

void MarketplaceScreen::submitSearch()
{
    // Without this, the pending delayed search would load the same text a second time.
    m_debounce->cancel();
    startDetached(load());
}

void MarketplaceScreen::clearSearch()
{
    m_debounce->cancel();
    m_searchBox->clear();
    startDetached(load());
}

void MarketplaceScreen::changeMode(const QString &mode)
{
    m_debounce->cancel();
    m_mode = mode;
    render();
    startDetached(load());
}

// No load is needed: the map draws its pins from the items already listed.
void MarketplaceScreen::toggleMap()
{
    m_mapShown = !m_mapShown;
    render();
}

// City, price range, sort and institution survive the change; category, subcategory, audience and
// condition do not. The stores section starts no item load.
void MarketplaceScreen::changeSection(const QString &key)
{
    m_debounce->cancel();
    m_section = key;
    m_category.reset();
    m_subcategory.reset();
    m_audience.reset();
    m_condition.reset();
    m_api->catalogueType = kProducts;
    render();
    if (key != kStores)
        startDetached(load());
}

void MarketplaceScreen::chooseAllItems()
{
    m_category.reset();
    m_subcategory.reset();
    m_audience.reset();
    render();
    startDetached(load());
}

// Choosing the active category again switches it off. The narrower choices are dropped as well,
// since a subcategory has meaning only within its category.
void MarketplaceScreen::chooseCategory(const QString &key)
{
    m_category = m_category == key ? std::nullopt : std::optional<QString>(key);
    m_subcategory.reset();
    m_audience.reset();
    m_condition.reset();
    render();
    startDetached(load());
}

void MarketplaceScreen::chooseAllSubcategories()
{
    m_subcategory.reset();
    render();
    startDetached(load());
}

void MarketplaceScreen::chooseSubcategory(const QString &key)
{
    m_subcategory = m_subcategory == key ? std::nullopt : std::optional<QString>(key);
    render();
    startDetached(load());
}

void MarketplaceScreen::chooseAudience(const QString &key)
{
    m_audience = m_audience == key ? std::nullopt : std::optional<QString>(key);
    render();
    startDetached(load());
}

// Leaves the search text, mode and section as they are. The sort returns to "random", the value
// filtered() treats as unset.
void MarketplaceScreen::clearFilters()
{
    m_category.reset();
    m_city.reset();
    m_api->institutionId.reset();
    m_condition.reset();
    m_subcategory.reset();
    m_audience.reset();
    m_minPrice.reset();
    m_maxPrice.reset();
    m_sort = QStringLiteral("random");
    render();
    startDetached(load());
}

QCoro::Task<> MarketplaceScreen::filters()
{
    QPointer<MarketplaceScreen> self(this);
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    auto showing = MarketFilterSheet::show(this, m_section == kServices, currentFilters());
    const std::optional<MarketFilters> chosen = co_await std::move(showing);
    // Closing the sheet without a choice leaves the filters and the list untouched.
    if (!self || !chosen)
        co_return;
    m_category = chosen->category;
    m_subcategory = chosen->subcategory;
    m_audience = chosen->audience;
    m_city = chosen->city;
    m_condition = chosen->condition;
    m_api->institutionId = chosen->institutionId;
    m_minPrice = chosen->minPrice;
    m_maxPrice = chosen->maxPrice;
    m_sort = chosen->sort;
    render();
    co_await load();
}

// Flips the saved state, then reads the item afresh and puts that answer in the list, instead of
// assuming the flip. A failure in either call leaves the list unchanged and shows an error.
QCoro::Task<> MarketplaceScreen::toggleSave(MarketItem item)
{
    const QString id = item.id;
    // A second press while the first is under way is ignored; the id stays in the set until the
    // outcome is known.
    if (m_savingIds.contains(id))
        co_return;
    QPointer<MarketplaceScreen> self(this);
    m_savingIds.insert(id);
    renderItem(id);
    auto api = m_api;
    std::optional<MarketItem> fresh;
    std::exception_ptr failure;
    try {
        auto saving = api->save(id, !item.saved);
        co_await std::move(saving);
        if (!self)
            co_return; // nobody to show the fresh item to
        auto reading = api->detail(id);
        fresh = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (fresh) {
        QList<MarketItem> kept;
        // Works on m_items as it is now, not as it was at the press, because a load may have
        // replaced the list during the waits.
        for (const MarketItem &row : std::as_const(m_items)) {
            const MarketItem &now = row.id == id ? *fresh : row;
            if (m_mode == kSaved && !now.saved)
                continue; // an unsaved item leaves the Saved list
            kept.append(now);
        }
        m_items = kept;
        ++m_itemsVersion;
        m_gridDirty = true;
    } else {
        startDetached(campusError(this, failure));
    }
    // Must come before the two redraws, or the item would still be drawn as being saved.
    m_savingIds.remove(id);
    render();
    renderItem(id);
}

// Takes over `page`: without a navigator it is deleted here, so callers must not use the pointer
// afterwards.
QCoro::Task<> MarketplaceScreen::openPage(QWidget *page, QString name)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        delete page;
        co_return;
    }
    auto pushing = navigator->push(page, name);
    co_await std::move(pushing);
}

// Reloads from page 1 on return, whatever happened on the detail page, so changes made there show
// up in the list.
QCoro::Task<> MarketplaceScreen::open(MarketItem item)
{
    QPointer<MarketplaceScreen> self(this);
    auto opening = openPage(new MarketDetailScreen(m_api, std::move(item)), QStringLiteral("MarketDetailScreen"));
    co_await std::move(opening);
    if (self)
        co_await load();
}

QCoro::Task<> MarketplaceScreen::sell()
{
    QPointer<MarketplaceScreen> self(this);
    // The section decides the editor, not the screen's m_services flag. The casts give both
    // branches one type, which the conditional operator requires.
    QWidget *editor = m_section == kServices ? static_cast<QWidget *>(new ServiceEditScreen(m_api))
                                             : static_cast<QWidget *>(new ProductEditScreen(m_api));
    auto opening = openPage(editor, m_section == kServices ? QStringLiteral("ServiceEditScreen") : QStringLiteral("ProductEditScreen"));
    co_await std::move(opening);
    if (self)
        co_await load();
}

void MarketplaceScreen::selectPin(const ListingMapPin &pin)
{
    for (const MarketItem &item : std::as_const(m_items))
        if (item.id == pin.id) {
            // open() takes its own copy of the item, so the reload that later replaces m_items
            // cannot pull it away. A pin whose id is no longer listed does nothing.
            startDetached(open(item));
            return;
        }
}

// Items lacking either coordinate get no pin, so there can be fewer pins than items. The pin
// carries the item's id, by which selectPin() finds it again.
QList<ListingMapPin> MarketplaceScreen::mapPins() const
{
    QList<ListingMapPin> pins;
    for (const MarketItem &item : m_items) {
        if (!item.latitude || !item.longitude)
            continue;
        QString subtitle = item.city;
        if (item.isService()) {
            // Any delivery value other than "online" or "mobile", an empty one included, reads as
            // "Visit the provider".
            const QString phrase = item.serviceDelivery == QLatin1String("online")   ? QStringLiteral("Online service")
                                   : item.serviceDelivery == QLatin1String("mobile") ? QStringLiteral("Comes to you")
                                                                                     : QStringLiteral("Visit the provider");
            subtitle = phrase + QStringLiteral(" · ") + item.city;
        }
        ListingMapPin pin;
        pin.id = item.id;
        pin.label = item.priceLabel();
        pin.title = item.title;
        pin.subtitle = subtitle;
        pin.latitude = *item.latitude;
        pin.longitude = *item.longitude;
        pins.append(pin);
    }
    return pins;
}

} // namespace nestova

namespace nestova {

StoreDirectory *MarketplaceScreen::storeDirectory() const
{
    return m_directory;
}

} // namespace nestova
