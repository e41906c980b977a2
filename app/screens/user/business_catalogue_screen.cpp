/*
 * Shows one business's products, services, stores and stays as tabs over a single list of cards.
 * Control runs through load(): it takes a ticket, asks the service of the current segment for a
 * page, keeps the owner's entries, hands the cards to the list through showLists() and lets
 * settle() choose what the footer shows. Changing tab, typing, retrying, refreshing and scrolling
 * near the end lead back to load(), and a reply whose ticket is outdated is dropped. Three entry
 * lists are kept, but just the one of the current segment is filled.
 */
#include "app/screens/user/business_catalogue_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <variant>

#include "app/config/campus_palette.h"
#include "app/screens/accommodation/stay_detail_page.h"
#include "app/screens/marketplace/market_detail_screen.h"
#include "app/screens/marketplace/store_detail_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/market_page.h"
#include "app/services/business/market_store_page.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/business/stay_page.h"
#include "app/services/communication/social_api.h"
#include "app/utils/account_verification.h"
#include "app/utils/campus_institution.h"
#include "app/utils/failure_details.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/card_grid_view.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/market_map_panel.h"
#include "app/widgets/market_photo.h"
#include "app/widgets/row_state_store.h"
#include "app/widgets/segmented_control.h"
#include "app/widgets/segmented_scroller.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/store_discovery_card.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/verified_account_name.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/debouncer.h"
#include "engine/async/detached.h"
#include "engine/frame_callbacks.h"
#include "engine/navigator.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

using CatalogueEntry = std::variant<MarketItem, StayListing, MarketStore>;

} // namespace nestova

// Lets an entry travel to the cards inside a QVariant. The macro specialises a Qt template, so it
// has to stand outside the namespace, which is closed and reopened around it.
Q_DECLARE_METATYPE(nestova::CatalogueEntry)

namespace nestova {

namespace {

Q_LOGGING_CATEGORY(lcCatalogue, "nestova.ui.catalogue")

constexpr int kCataloguePad = 16;
constexpr int kCardPad = 12;
constexpr int kStoreCardHeight = 160;

// Gives empty text for a missing key or a value that is not a string, so callers can fall back
// with isEmpty().
QString catalogueText(const QJsonObject &map, const QString &key)
{
    const QJsonValue value = map.value(key);
    return value.isString() ? value.toString() : QString();
}

// The key identifies a segment in the control and is also the word put into emptyText() and
// hintText(), so changing one changes what the user reads.
QString segmentKey(BusinessCatalogueScreen::Segment segment)
{
    switch (segment) {
    case BusinessCatalogueScreen::Segment::Products:
        return QStringLiteral("products");
    case BusinessCatalogueScreen::Segment::Services:
        return QStringLiteral("services");
    case BusinessCatalogueScreen::Segment::Stores:
        return QStringLiteral("stores");
    case BusinessCatalogueScreen::Segment::Stays:
        return QStringLiteral("stays");
    }
    return {};
}

// An item's or a stay's card: the photo, the title, the price and a subtitle, and a chevron;
// a store's card is the store directory's.
class CatalogueCard : public GridCard {
public:
    // Builds the plain card once; bind() fills it later. A store gets a separate child laid over
    // the same area while the plain card is hidden.
    CatalogueCard(std::function<void(const CatalogueEntry &)> open, QWidget *parent) : GridCard(parent), m_open(std::move(open))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        m_plain = new QFrame(this);
        m_plain->setObjectName(QStringLiteral("catalogueCard"));
        // Mouse events pass through the frame to the card itself, where mouseReleaseEvent() opens
        // the entry.
        m_plain->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *row = new QHBoxLayout(m_plain);
        row->setContentsMargins(kCardPad, kCardPad, kCardPad, kCardPad);
        row->setSpacing(kCardPad);
        m_photo = new MarketPhoto(QString(), m_plain);
        m_photo->setFixedSize(BusinessCatalogueScreen::kCardPhoto, BusinessCatalogueScreen::kCardPhoto);
        m_photo->setCornerRadius(12);
        row->addWidget(m_photo, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        m_title = new ElidedLabel(QString(), 2, m_plain);
        m_title->setObjectName(QStringLiteral("catalogueCardTitle"));
        QFont bold = font();
        bold.setBold(true);
        m_title->setFont(bold);
        texts->addWidget(m_title);
        m_price = new QLabel(m_plain);
        m_price->setObjectName(QStringLiteral("catalogueCardPrice"));
        // Plain text keeps characters such as "<" in a price from being read as markup.
        m_price->setTextFormat(Qt::PlainText);
        texts->addWidget(m_price);
        m_subtitle = new ElidedLabel(QString(), 2, m_plain);
        m_subtitle->setObjectName(QStringLiteral("catalogueCardSubtitle"));
        texts->addWidget(m_subtitle);
        texts->addStretch(1);
        row->addLayout(texts, 1);
        auto *chevron = new QLabel(m_plain);
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        ThemeFollower::follow(m_plain, [this, chevron](const MaterialTheme &theme) {
            const CampusPalette palette = CampusPalette::fromTheme(theme);
            m_plain->setStyleSheet(QStringLiteral("QFrame#catalogueCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                                       .arg(ThemeStyle::css(theme.scheme.surface), ThemeStyle::css(palette.border())));
            m_price->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(ThemeStyle::css(theme.scheme.primary)));
            m_subtitle->setTextColor(palette.muted());
            chevron->setPixmap(AppFonts::icon(QStringLiteral("chevron_right"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 24).pixmap(24, 24));
        });
    }

    // Can run again on the same card with another kind of entry, so it first removes the store
    // child and then shows either that child or the plain frame.
    void bind(const QString &, const QVariant &data, RowStateStore &) override
    {
        m_entry = data.value<CatalogueEntry>();
        // The QPointer turns null with the deletion, so resizeEvent() does not touch a removed
        // store card when the new entry is an item or a stay.
        delete m_store;
        if (const auto *store = std::get_if<MarketStore>(&m_entry)) {
            m_plain->hide();
            QPointer<CatalogueCard> self(this);
            // The callback reads m_entry at the moment of the click rather than keeping its own
            // copy, and opens nothing once the card is gone.
            m_store = new StoreDiscoveryCard(*store, [self] {
                if (self && self->m_open)
                    self->m_open(self->m_entry);
            }, this);
            // The child is created after the card may already have its size, so it takes the
            // geometry now instead of waiting for the next resize.
            m_store->setGeometry(rect());
            m_store->show();
            setAccessibleName(store->name);
            return;
        }
        m_plain->show();
        if (const auto *item = std::get_if<MarketItem>(&m_entry)) {
            // value(0) gives an empty value when the item has no images, where an index would run
            // past the end.
            m_photo->setUrl(item->images.value(0));
            m_title->setText(item->title);
            m_price->setText(item->priceLabel());
            m_subtitle->setText(item->categoryLabel() + QStringLiteral(" · ") + item->city);
            setAccessibleName(item->title);
        } else if (const auto *stay = std::get_if<StayListing>(&m_entry)) {
            m_photo->setUrl(stay->images.value(0));
            m_title->setText(stay->title);
            m_price->setText(stay->priceLabel());
            m_subtitle->setText(stay->address + QStringLiteral(" · ") + stay->city);
            setAccessibleName(stay->title);
        }
    }

    QString titleText() const { return m_title->text(); }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        m_plain->setGeometry(rect());
        if (m_store)
            m_store->setGeometry(rect());
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release outside the card opens nothing, so the user can drag away to cancel a click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_open)
            m_open(m_entry);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Return, the keypad's Enter and Space act like a click; other keys go on to the base
        // class.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && m_open) {
            m_open(m_entry);
            return;
        }
        GridCard::keyPressEvent(event);
    }

private:
    std::function<void(const CatalogueEntry &)> m_open;
    CatalogueEntry m_entry;
    QFrame *m_plain;
    MarketPhoto *m_photo;
    ElidedLabel *m_title;
    QLabel *m_price;
    ElidedLabel *m_subtitle;
    QPointer<StoreDiscoveryCard> m_store;
};

// Tells the grid how high a card is before one exists, and creates the cards with the shared open
// callback.
class CatalogueCardKind : public CardKind {
public:
    explicit CatalogueCardKind(std::function<void(const CatalogueEntry &)> open) : m_open(std::move(open)) {}

    // The width is ignored because both heights are fixed. A plain card is the photo plus 12 above
    // and 12 below, which has to match the margins set in the CatalogueCard constructor.
    int measure(const QVariant &data, int) const override
    {
        return std::holds_alternative<MarketStore>(data.value<CatalogueEntry>()) ? kStoreCardHeight
                                                                                 : BusinessCatalogueScreen::kCardPhoto + 2 * kCardPad;
    }
    GridCard *create(QWidget *parent) const override { return new CatalogueCard(m_open, parent); }

private:
    std::function<void(const CatalogueEntry &)> m_open;
};

} // namespace

// Builds the header, the segments, the search holder, the list and its footer, then starts the
// first load. A null service is replaced by a new one, so m_api can be used without a test.
BusinessCatalogueScreen::BusinessCatalogueScreen(std::shared_ptr<SocialApi> api, QJsonObject profile, QWidget *parent)
    : AppScaffold(nullptr, parent), m_api(api ? std::move(api) : std::make_shared<SocialApi>()), m_business(std::move(profile))
{
    setObjectName(QStringLiteral("businessCatalogueScreen"));
    auto *bar = new AppBar(kTitle);
    bar->setCenterTitle(true);
    setAppBar(bar);

    auto *frame = new CentredColumn(kMaxWidth, QMargins());
    QVBoxLayout *column = frame->columnLayout();
    column->setSpacing(8);

    m_header = new QWidget;
    m_header->setObjectName(QStringLiteral("catalogueHeader"));
    m_headerLayout = new QVBoxLayout(m_header);
    m_headerLayout->setContentsMargins(kCataloguePad, kCataloguePad, kCataloguePad, 0);
    column->addWidget(m_header);

    m_segments = new SegmentedControl;
    m_segments->setObjectName(QStringLiteral("catalogueSegments"));
    m_segments->setSegments({{segmentKey(Segment::Products), segmentLabel(Segment::Products)},
                             {segmentKey(Segment::Services), segmentLabel(Segment::Services)},
                             {segmentKey(Segment::Stores), segmentLabel(Segment::Stores)},
                             {segmentKey(Segment::Stays), segmentLabel(Segment::Stays)}});
    // Selected before the signal is connected, since changeTab() uses the search layout, the list
    // and the debouncer, none of which exist yet.
    m_segments->setSelected(segmentKey(Segment::Products));
    connect(m_segments, &SegmentedControl::selectionChanged, this, [this](const QString &key) {
        // Maps the key back to its segment. The test against m_segment stops a second change when
        // changeTab() itself sets the selection.
        for (Segment segment : {Segment::Products, Segment::Services, Segment::Stores, Segment::Stays})
            if (segmentKey(segment) == key && segment != m_segment)
                changeTab(segment);
    });
    auto *segmentRow = new QHBoxLayout;
    segmentRow->setContentsMargins(kCataloguePad, 0, kCataloguePad, 0);
    // Narrow windows scroll the four segments sideways.
    segmentRow->addWidget(new SegmentedScroller(m_segments));
    segmentRow->addStretch(1);
    column->addLayout(segmentRow);

    m_searchHolder = new QWidget;
    m_searchLayout = new QVBoxLayout(m_searchHolder);
    m_searchLayout->setContentsMargins(kCataloguePad, 0, kCataloguePad, 0);
    column->addWidget(m_searchHolder);

    QPointer<BusinessCatalogueScreen> self(this);
    // The cards reach the screen through a guarded pointer, and the type held by the entry picks
    // the page to open.
    m_cards = std::make_shared<CatalogueCardKind>([self](const CatalogueEntry &entry) {
        if (!self)
            return;
        if (const auto *item = std::get_if<MarketItem>(&entry))
            startDetached(self->openMarket(*item));
        else if (const auto *stay = std::get_if<StayListing>(&entry))
            startDetached(self->openPlace(*stay));
        else if (const auto *store = std::get_if<MarketStore>(&entry))
            startDetached(self->openStore(*store));
    });
    m_list = new CardGridView(m_cards);
    m_list->setObjectName(QStringLiteral("catalogueList"));
    m_list->setBackgroundMeasuring(false);
    m_list->setSpacing(8);
    m_list->setSideMargin(kCataloguePad);
    m_list->setColumnRule([](int) { return 1; });

    // The status area sits in the list's footer, so the placeholder, an error or the empty text
    // shows below the cards already loaded, or alone when there are none.
    m_footer = new QWidget;
    m_footer->setObjectName(QStringLiteral("catalogueFooter"));
    auto *footer = new QVBoxLayout(m_footer);
    footer->setContentsMargins(kCataloguePad, 8, kCataloguePad, 16);
    m_status = new ScreenBase(m_footer);
    m_status->setObjectName(QStringLiteral("catalogueStatusArea"));
    m_status->setSkeleton(SkeletonLayout::grid, 2);
    FailureView *failure = m_status->failureView();
    failure->setObjectName(QStringLiteral("catalogueFailure"));
    failure->setIconShown(false);
    failure->layout()->setContentsMargins(0, 0, 0, 0);
    failure->retryButton()->setObjectName(QStringLiteral("catalogueRetry"));
    failure->retryButton()->setProperty("variant", "text");
    m_status->emptyView()->setObjectName(QStringLiteral("catalogueStatus"));
    // No loader: trying again picks the page itself.
    connect(m_status, &ScreenBase::retryRequested, this, [this] { retry(); });
    // An empty widget of no height, given to the status area as its content by settle(), so the
    // footer shows nothing more once cards are listed.
    m_end = new QWidget;
    m_end->setFixedHeight(0);
    footer->addWidget(m_status);
    m_list->setFooter(m_footer);

    // Awaits the whole load, so the indicator's task ends when the new first page has been handled
    // or dropped.
    m_refresh = new SkeletonRefreshIndicator(m_list, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
    column->addWidget(m_refresh, 1);
    setBody(frame);

    // Created before rebuildSearch() and load(), because typing and changing tab use it without a
    // null test.
    m_debounce = new Debouncer(std::chrono::milliseconds(kSearchDelayMs), [this] { startDetached(load()); }, this);
    connect(m_list, &CardGridView::distanceFromEndChanged, this, [this](int) { scrolled(); });

    rebuildHeader();
    rebuildSearch();
    startDetached(load());
    // A profile with neither key is filled in from the server. The test is for the key, not its
    // text: a displayName that is present but empty starts no request.
    if (!m_business.contains(QStringLiteral("displayName")) && !m_business.contains(QStringLiteral("businessName")))
        startDetached(loadBusiness());
}

BusinessCatalogueScreen::~BusinessCatalogueScreen()
{
    // Every reply still on its way is dropped.
    m_requests.next();
    // A search still waiting out its delay must not start a load on a screen being destroyed.
    m_debounce->cancel();
}

QString BusinessCatalogueScreen::owner() const
{
    return catalogueText(m_business, QStringLiteral("id"));
}

// Created on first use and then kept, on the connection shared with m_api. Viewing stays alone
// does not create it.
std::shared_ptr<MarketplaceApi> BusinessCatalogueScreen::market()
{
    if (!m_market)
        m_market = std::make_shared<MarketplaceApi>(m_api->sharedApi());
    return m_market;
}

// Stays have no search, so their text is empty. Trimming makes a field of spaces count as no
// search, both in the request and in the choice of empty text.
QString BusinessCatalogueScreen::searchText() const
{
    return m_segment == Segment::Stays || !m_searchEdit ? QString() : m_searchEdit->text().trimmed();
}

QString BusinessCatalogueScreen::segmentLabel(Segment segment)
{
    switch (segment) {
    case Segment::Products:
        return QStringLiteral("Products");
    case Segment::Services:
        return QStringLiteral("Services");
    case Segment::Stores:
        return QStringLiteral("Stores");
    case Segment::Stays:
        return QStringLiteral("Stays");
    }
    return {};
}

QString BusinessCatalogueScreen::emptyText(Segment segment)
{
    return QStringLiteral("No %1 listed yet.").arg(segmentKey(segment));
}

QString BusinessCatalogueScreen::hintText(Segment segment)
{
    return QStringLiteral("Search %1").arg(segmentKey(segment));
}

// Keeps the owner's active items of the wanted kind. The last test compares two booleans: an item
// of category "services" passes for Services, and one of another category passes for Products.
QList<MarketItem> BusinessCatalogueScreen::keepItems(const QList<MarketItem> &items, const QString &owner, Segment segment)
{
    QList<MarketItem> kept;
    const bool services = segment == Segment::Services;
    for (const MarketItem &item : items)
        if (item.sellerId == owner && item.status == QLatin1String("active") && (item.category == QLatin1String("services")) == services)
            kept.append(item);
    return kept;
}

QList<StayListing> BusinessCatalogueScreen::keepStays(const QList<StayListing> &stays, const QString &owner)
{
    QList<StayListing> kept;
    for (const StayListing &stay : stays)
        if (stay.ownerId == owner && stay.status == QLatin1String("active"))
            kept.append(stay);
    return kept;
}

// Stores are kept by owner alone; unlike items and stays, their status is not examined here.
QList<MarketStore> BusinessCatalogueScreen::keepStores(const QList<MarketStore> &stores, const QString &owner)
{
    QList<MarketStore> kept;
    for (const MarketStore &store : stores)
        if (store.ownerId == owner)
            kept.append(store);
    return kept;
}

// The status area's state is the one record of a running load. load(true) relies on it to refuse a
// second following page.
bool BusinessCatalogueScreen::loading() const
{
    return m_status->state() == ScreenBase::State::loading;
}

// Returns the label in use for the current state: the failure message after an error, otherwise
// the empty view.
QLabel *BusinessCatalogueScreen::statusText() const
{
    return m_status->state() == ScreenBase::State::failure ? m_status->failureView()->messageLabel() : m_status->emptyView();
}

QPushButton *BusinessCatalogueScreen::retryButton() const
{
    return m_status->failureView()->retryButton();
}

QWidget *BusinessCatalogueScreen::placeholder() const
{
    return loading() ? m_status->skeleton() : nullptr;
}

// Loads the first page, or the following one when `next` is set. A first page replaces the entries
// and overtakes a running request, while a following page gives way to one and is refused after an
// error until retry() clears it.
QCoro::Task<> BusinessCatalogueScreen::load(bool next)
{
    if (next && (loading() || !m_hasMore || m_error))
        co_return;
    // Taken after the guard, so a refused call does not outdate the request that is still running.
    const quint64 ticket = m_requests.next();
    const Segment segment = m_segment;
    // m_page moves on after success only. With page 2 shown, page 3 is asked for, and if that
    // fails the next try asks for page 3 again.
    const int page = next ? m_page + 1 : 1;
    const QString search = searchText();
    // The owner, segment and search are fixed before the wait, so the reply is filtered by what
    // was asked for even if the members have changed since.
    const QString ownerId = owner();
    m_error.reset();
    if (!next) {
        m_items.clear();
        m_stays.clear();
        m_stores.clear();
        showLists();
    }
    // Set before the first wait, so scroll signals arriving meanwhile find loading() true and
    // start nothing.
    m_status->showLoading();
    QPointer<BusinessCatalogueScreen> self(this);
    // The local shared pointers keep the services alive in the coroutine's frame, even when the
    // screen is closed during the request.
    std::shared_ptr<MarketplaceApi> market = segment == Segment::Stays ? nullptr : this->market();
    std::shared_ptr<SocialApi> api = m_api;
    std::optional<MarketPage> items;
    std::optional<MarketStorePage> stores;
    std::optional<StayPage> stays;
    std::exception_ptr failure;
    try {
        switch (segment) {
        case Segment::Products:
        case Segment::Services:
            items = co_await market->catalogue(ownerId, page, search, segment == Segment::Services ? QStringLiteral("services") : QStringLiteral("products"));
            break;
        case Segment::Stores:
            stores = co_await market->storeCatalogue(ownerId, page, search);
            break;
        case Segment::Stays:
            stays = co_await api->providerStays(ownerId, page);
            break;
        }
    } catch (...) {
        // Kept rather than shown at once, so the ticket is checked first and an outdated request
        // cannot put its error over newer content.
        failure = std::current_exception();
    }
    // The pointer is tested first, because the ticket counter belongs to the screen and is gone
    // with it.
    if (!self || !m_requests.isCurrent(ticket))
        co_return;
    if (failure) {
        m_error = chatFailureDetails(failure);
        qCDebug(lcCatalogue) << "catalogue page failed:" << *m_error;
    } else {
        if (items) {
            m_items = mergeById(next ? m_items : QList<MarketItem>(), keepItems(items->items, ownerId, segment));
            // Taken from the reply, not from how many entries were kept: a page whose entries were
            // all filtered out can still be followed by another.
            m_hasMore = items->hasMore;
        } else if (stores) {
            m_stores = mergeById(next ? m_stores : QList<MarketStore>(), keepStores(stores->stores, ownerId));
            m_hasMore = stores->hasMore;
        } else if (stays) {
            m_stays = mergeById(next ? m_stays : QList<StayListing>(), keepStays(stays->listings, ownerId));
            m_hasMore = stays->hasMore;
        }
        m_page = page;
        showLists();
    }
    // Ends the loading state. Without this the following load(true) would return at its guard.
    settle();
    fillAfterFrame(ticket);
}

// Waits a frame so the list has laid out its new cards before the distance to its end is read. The
// ticket is checked again because a tab change or a search may have come in between.
void BusinessCatalogueScreen::fillAfterFrame(quint64 ticket)
{
    QPointer<BusinessCatalogueScreen> self(this);
    afterNextFrame(this, [self, ticket] {
        if (!self || !self->m_requests.isCurrent(ticket) || !self->m_hasMore || self->m_error)
            return;
        // Pages follow until the list fills the window or the pages end.
        if (self->m_list->distanceFromEnd() < kLoadMoreExtent)
            startDetached(self->load(true));
    });
}

// May run many times during one scroll; the guard in load() lets one following page through at a
// time.
void BusinessCatalogueScreen::scrolled()
{
    if (m_list->distanceFromEnd() < kLoadMoreExtent)
        startDetached(load(true));
}

// With cards listed and more pages to come, the failed following page is tried again and the cards
// stay. Otherwise the first page is loaded anew.
void BusinessCatalogueScreen::retry()
{
    const bool listed = !m_items.isEmpty() || !m_stays.isEmpty() || !m_stores.isEmpty();
    if (listed && m_hasMore && !loading()) {
        // The failed following page again, the shown error notwithstanding.
        m_error.reset();
        startDetached(load(true));
        return;
    }
    startDetached(load());
}

// Runs on a change of the text, before any request. It outdates the running one, empties the list
// and shows the placeholder at once, while the debouncer holds back the request until typing
// pauses. Stays need no clearing, as that segment has no search field.
void BusinessCatalogueScreen::searchChanged(const QString &)
{
    m_debounce->cancel();
    m_requests.next();
    m_error.reset();
    // No following page may be asked for until the new search has answered, since the old page
    // count belongs to the old text.
    m_hasMore = false;
    m_items.clear();
    m_stores.clear();
    showLists();
    m_status->showLoading();
    m_debounce->trigger();
}

void BusinessCatalogueScreen::searchSubmitted()
{
    // Submitting searches at once; the pending delay is cancelled or the same search would be sent
    // twice.
    m_debounce->cancel();
    startDetached(load());
}

// m_segment is set first, because the selection handler, rebuildSearch() and load() read it.
// load() takes a new ticket before it first waits, so a reply for the old segment is dropped.
void BusinessCatalogueScreen::changeTab(Segment segment)
{
    m_debounce->cancel();
    m_segment = segment;
    m_segments->setSelected(segmentKey(segment));
    m_items.clear();
    m_stays.clear();
    m_stores.clear();
    m_hasMore = false;
    rebuildSearch(); // the text goes with the old field
    showLists();     // also back to the top
    startDetached(load());
}

// Fetches the full profile for the header. A reply with another id is ignored, and a failure is
// just logged, leaving the header made from the profile passed in.
QCoro::Task<> BusinessCatalogueScreen::loadBusiness()
{
    QPointer<BusinessCatalogueScreen> self(this);
    std::shared_ptr<SocialApi> api = m_api;
    const QString ownerId = owner();
    try {
        QJsonObject profile = co_await api->publicProfile(ownerId);
        if (!self || catalogueText(profile, QStringLiteral("id")) != ownerId)
            co_return;
        m_business = std::move(profile);
        rebuildHeader();
    } catch (const std::exception &failure) {
        qCDebug(lcCatalogue) << "owner profile not read:" << failure.what();
    }
}

// Waits for the pushed page to finish, then loads the first page again so that changes made there
// show in the list.
QCoro::Task<> BusinessCatalogueScreen::openMarket(MarketItem item)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer<BusinessCatalogueScreen> self(this);
    co_await navigator->push(new MarketDetailScreen(market(), std::move(item)), QStringLiteral("MarketDetailScreen"));
    if (self)
        co_await load();
}

QCoro::Task<> BusinessCatalogueScreen::openStore(MarketStore store)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer<BusinessCatalogueScreen> self(this);
    co_await navigator->push(new StoreDetailScreen(market(), std::move(store), false), QStringLiteral("StoreDetailScreen"));
    if (self)
        co_await load();
}

// Fetches the user's stay profile and the institutions before it opens the page. The flag makes
// further taps do nothing until the page has finished or the attempt has failed; the list is not
// reloaded afterwards.
QCoro::Task<> BusinessCatalogueScreen::openPlace(StayListing stay)
{
    if (m_openingPlace)
        co_return;
    m_openingPlace = true;
    QPointer<BusinessCatalogueScreen> self(this);
    std::shared_ptr<AccommodationApi> rest = m_api->sharedApi();
    try {
        const StayProfile profile = co_await rest->profile();
        if (!self)
            co_return;
        const QList<CampusInstitution> institutions = co_await CampusInstitution::load();
        if (!self)
            co_return;
        Navigator *navigator = Navigator::of(this);
        if (navigator)
            co_await navigator->push(new StayDetailPage(rest, std::move(stay), profile, institutions, false), QStringLiteral("StayDetailPage"));
    } catch (...) {
        // The text is made inside the handler, where the exception is current. The message is
        // started detached because C++ does not allow co_await in a catch block.
        const QString text = chatFailureDetails(std::current_exception());
        if (self)
            startDetached(showAppError(this, text));
    }
    // Reached after success and failure alike; the early returns above leave the flag set, but
    // they happen when the screen no longer exists.
    if (self)
        m_openingPlace = false;
}

// Looked up by object name because rebuildHeader() replaces the whole header, so a stored pointer
// would go stale.
VerifiedAccountName *BusinessCatalogueScreen::nameView() const
{
    return m_headerView ? m_headerView->findChild<VerifiedAccountName *>(QStringLiteral("catalogueName")) : nullptr;
}

void BusinessCatalogueScreen::rebuildHeader()
{
    // Deleting the old header also takes it out of the layout, so the new one added below stands
    // alone.
    delete m_headerView;
    m_headerView = new QWidget(m_header);
    auto *row = new QHBoxLayout(m_headerView);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kCataloguePad);
    QString photo = catalogueText(m_business, QStringLiteral("photoUrl"));
    if (photo.isEmpty())
        photo = catalogueText(m_business, QStringLiteral("profileImageUrl"));
    auto *storefront = new QLabel;
    storefront->setAlignment(Qt::AlignCenter);
    ThemeFollower::follow(storefront, [storefront](const MaterialTheme &theme) {
        storefront->setPixmap(AppFonts::icon(QStringLiteral("storefront"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 28).pixmap(28, 28));
    });
    auto *avatar = new CachedProfilePhoto(photo, CachedProfilePhoto::Fit::Cover, storefront, nullptr, m_headerView);
    avatar->setObjectName(QStringLiteral("catalogueOwnerPhoto"));
    avatar->setCircular(true);
    avatar->setFixedSize(kPhotoSize, kPhotoSize);
    row->addWidget(avatar, 0, Qt::AlignTop);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    // The first name that is not empty wins: with an empty businessName and the displayName
    // "Corner Shop", the header shows "Corner Shop".
    QString shown = catalogueText(m_business, QStringLiteral("businessName"));
    if (shown.isEmpty())
        shown = catalogueText(m_business, QStringLiteral("displayName"));
    if (shown.isEmpty())
        shown = catalogueText(m_business, QStringLiteral("username"));
    QFont bold = font();
    bold.setPixelSize(18);
    bold.setBold(true);
    auto *name = new VerifiedAccountName(shown, accountIsVerified(m_business), bold, std::nullopt, 2, m_headerView);
    name->setObjectName(QStringLiteral("catalogueName"));
    names->addWidget(name);
    auto *handle = new QLabel(QStringLiteral("@") + catalogueText(m_business, QStringLiteral("username")), m_headerView);
    handle->setObjectName(QStringLiteral("catalogueHandle"));
    handle->setTextFormat(Qt::PlainText);
    handle->setProperty("textStyle", "muted");
    names->addWidget(handle);
    row->addLayout(names, 1);
    m_headerLayout->addWidget(m_headerView);
}

// Replaces the field for the current segment, so its hint fits and its text starts empty. Both
// pointers are cleared first because the text control goes with the field; searchText() tests
// m_searchEdit for null.
void BusinessCatalogueScreen::rebuildSearch()
{
    delete m_searchField;
    m_searchField = nullptr;
    m_searchEdit = nullptr;
    if (m_segment == Segment::Stays) {
        m_searchHolder->hide();
        return;
    }
    SearchFieldDecoration decoration;
    decoration.hint = hintText(m_segment);
    QPointer<BusinessCatalogueScreen> self(this);
    m_searchField = new MarketSearchField(
        nullptr, decoration, [self](const QString &text) { if (self) self->searchChanged(text); },
        [self](const QString &) { if (self) self->searchSubmitted(); }, kMaxSearchLength, m_searchHolder);
    m_searchField->setObjectName(QStringLiteral("catalogueSearch"));
    m_searchEdit = m_searchField->controller();
    m_searchLayout->addWidget(m_searchField);
    m_searchHolder->show();
}

// Turns the entries into cards and hands them to the list, either added to the end or as a new
// set.
void BusinessCatalogueScreen::showLists()
{
    QList<GridItem> cards;
    for (const MarketStore &store : std::as_const(m_stores))
        cards.append(GridItem{store.id, QVariant::fromValue(CatalogueEntry(store))});
    for (const MarketItem &item : std::as_const(m_items))
        cards.append(GridItem{item.id, QVariant::fromValue(CatalogueEntry(item))});
    for (const StayListing &stay : std::as_const(m_stays))
        cards.append(GridItem{stay.id, QVariant::fromValue(CatalogueEntry(stay))});
    const QList<GridItem> &shown = m_list->items();
    // True when the list grew and its old cards still lead in the same order. Shown a, b with new
    // a, b, c updates a and b and adds c; new a, c, b, or an empty list, goes to setItems()
    // instead.
    bool appended = !shown.isEmpty() && cards.size() > shown.size();
    for (int i = 0; appended && i < shown.size(); ++i)
        appended = shown[i].id == cards[i].id;
    if (appended) {
        // A following page keeps what the user sees in place; replaced entries take their new data.
        for (int i = 0; i < shown.size(); ++i)
            m_list->updateItem(cards[i].id, cards[i].data);
        m_list->appendItems(cards.mid(shown.size()));
        return;
    }
    m_list->setItems(cards);
}

// Picks the footer after a load. An error comes first, even with cards listed; the empty text then
// depends on whether a search was active.
void BusinessCatalogueScreen::settle()
{
    if (m_error) {
        m_status->showFailure(*m_error);
    } else if (m_items.isEmpty() && m_stays.isEmpty() && m_stores.isEmpty()) {
        m_status->setEmptyText(searchText().isEmpty() ? emptyText(m_segment) : kNoMatchesText);
        m_status->showEmpty();
    } else {
        m_status->showContent(m_end);
    }
}

} // namespace nestova
