/*
 * Shows one store as a page that is drawn at once from the store it was given and redrawn as newer
 * answers land. The path is initialize(), which reads the store and the viewer, then load(), which
 * fills the catalogue, then settle(), which picks rows, empty text or failure. ScreenBase's
 * guard() gives each such read a ticket, and an answer that is no longer current is dropped after
 * the wait. The render methods rebuild their widgets from the members, so members are set first
 * and drawn afterwards.
 */
#include "app/screens/marketplace/store_detail_screen.h"

#include <QFrame>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/screens/chat/open_direct_message.h"
#include "app/screens/chat/share_listing_to_dm.h"
#include "app/screens/marketplace/market_basket_screen.h"
#include "app/screens/marketplace/market_detail_screen.h"
#include "app/screens/marketplace/market_ratings_panel.h"
#include "app/screens/marketplace/product_edit_screen.h"
#include "app/screens/marketplace/service_edit_screen.h"
#include "app/screens/marketplace/store_edit_screen.h"
#include "app/screens/shared/property_photo_screen.h"
#include "app/services/business/market_order_api.h"
#include "app/services/business/market_vocabulary.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/config/campus_palette.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/market_basket_icon.h"
#include "app/widgets/market_listing_row.h"
#include "app/widgets/market_orders_button.h"
#include "app/widgets/market_rating_label.h"
#include "app/widgets/page_text.h"
#include "app/widgets/property_location_actions.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/store_hours_summary.h"
#include "app/widgets/store_info_panel.h"
#include "app/widgets/store_photo_gallery.h"
#include "app/widgets/theme_follower.h"
#include "app/widgets/verification_badges.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/log_categories.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/theme/theme_style.h"
#include "engine/url_launcher.h"

namespace nestova {

namespace {

// Handed to CentredColumn as the width of the page's column. It is larger than the stacking limit
// below, which is compared with the screen's own width and not with this column's.
constexpr int kStorePageWidth = 760;
// The page width under which the location buttons stand one above the other.
constexpr int kStackActionsBelow = 600;

// Makes a button whose look comes from its "variant" property. With an icon name it also follows
// the theme, so the icon is redrawn in the new scheme's colour; with an empty name, as for "More
// listings", no follower is set up.
QPushButton *storePageButton(const QString &text, const QString &name, const char *variant, const QString &icon)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setProperty("variant", variant);
    if (!icon.isEmpty()) {
        // QByteArray compares the characters; comparing the two const char pointers would only
        // compare addresses. A "filled" button has the primary colour behind its icon, so the icon
        // takes onPrimary, and the other variants take primary.
        const bool onPrimary = QByteArray(variant) == "filled";
        ThemeFollower::follow(button, [button, icon, onPrimary](const MaterialTheme &theme) {
            const QRgb colour = onPrimary ? theme.scheme.onPrimary : theme.scheme.primary;
            button->setIcon(AppFonts::icon(icon, QColor::fromRgba(colour), 18));
        });
    }
    return button;
}

// Takes the colour as an argument because it is called from two places: on a theme change, with
// the state unchanged, and on a fold or unfold, with the colour unchanged.
void drawChevron(QLabel *chevron, bool open, const QColor &colour)
{
    chevron->setPixmap(AppFonts::icon(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"), colour, 24).pixmap(24, 24));
}

// The folding box's header: as tall as the icon, title and subtitle it lays out.
class StoreInfoToggle : public QPushButton {
public:
    // A QPushButton measures its own text and icon and not a layout placed inside it. This toggle
    // has neither text nor icon of its own, so without the layout's hint its rows would be
    // squeezed.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    // The same value as the hint, so that a tight layout cannot shrink the header below its
    // contents.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// The store and the signed-in user, both asked at once.
struct StoreAndViewer {
    MarketStore store;
    std::optional<QString> userId;
};

// Takes the client and the id by value, so both live in the coroutine's frame while it waits and
// do not depend on the screen that asked.
QCoro::Task<StoreAndViewer> readStoreAndViewer(std::shared_ptr<MarketplaceApi> api, QString storeId)
{
    // Both requests leave at once; each is awaited in turn, and the first failure is the read's.
    auto storeReading = api->store(storeId);
    auto userReading = api->currentUserId();
    StoreAndViewer read;
    // Holds a failure until the second request has also ended. If the store fails and the user
    // succeeds, the store's failure is thrown after both waits and the user's answer is dropped
    // with it.
    std::exception_ptr failure;
    try {
        read.store = co_await std::move(storeReading);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        read.userId = co_await std::move(userReading);
    } catch (...) {
        // A failure of the store read is already held and is not overwritten, so when both fail
        // the caller sees the store's.
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return read;
}

// Runs a pushed page to its end without awaiting it where it is started.
QCoro::Task<> awaitRoute(QCoro::Task<QVariant> pushing)
{
    // The page's QVariant result is discarded here, which turns the task into one without a value.
    co_await std::move(pushing);
}

} // namespace

// Builds the fixed frame of the page once; the changing parts are slots that the render methods
// fill later. All slots, m_base and m_messaging must exist before render() at the end, because
// drawing reads isLoading() and isMessaging(), which go through those two.
StoreDetailScreen::StoreDetailScreen(std::shared_ptr<MarketplaceApi> api, MarketStore store, bool services, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_store(std::move(store)), m_services(services)
{
    setObjectName(QStringLiteral("storeDetailScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QScrollArea *body = CentredColumn::scrolling(kStorePageWidth, &column);
    body->setObjectName(QStringLiteral("storeDetailScroll"));
    column->setSpacing(12);
    // Pulling to refresh takes the same way as the first opening: the store and the viewer are
    // read again, then the first catalogue page.
    auto *refresh = new SkeletonRefreshIndicator(body, [this] { return initialize(); });
    m_scaffold = new AppScaffold(refresh, this);
    outer->addWidget(m_scaffold);

    // 1. The owner's verification chip, asked for again only when the owner changes.
    m_badgeSlot = new QVBoxLayout;
    m_badgeSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_badgeSlot);
    // 2–3. Photos and the lines about the store.
    m_header = new QVBoxLayout;
    m_header->setSpacing(8);
    column->addLayout(m_header);

    // 4. The folding "Store information" box.
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("storeInfoBox"));
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(4, 4, 4, 4);
    boxColumn->setSpacing(0);
    m_infoToggle = new StoreInfoToggle;
    m_infoToggle->setObjectName(QStringLiteral("storeInfoToggle"));
    m_infoToggle->setFlat(true);
    m_infoToggle->setCursor(Qt::PointingHandCursor);
    m_infoToggle->setAccessibleName(QStringLiteral("Store information"));
    m_infoToggle->setMinimumHeight(64);
    auto *toggleRow = new QHBoxLayout(m_infoToggle);
    toggleRow->setContentsMargins(12, 8, 12, 8);
    toggleRow->setSpacing(12);
    auto *storefront = new QLabel;
    toggleRow->addWidget(storefront);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *infoTitle = plainText(QStringLiteral("Store information"), "subtitle");
    infoTitle->setWordWrap(false);
    // The titles lie on top of the toggle. Letting the mouse pass through them makes a press on
    // the text reach the button beneath.
    infoTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    titles->addWidget(infoTitle);
    auto *infoSubtitle = plainText(QStringLiteral("Location, hours and contact details"), "muted");
    infoSubtitle->setWordWrap(false);
    infoSubtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    titles->addWidget(infoSubtitle);
    toggleRow->addLayout(titles, 1);
    auto *chevron = new QLabel;
    m_chevron = chevron;
    toggleRow->addWidget(chevron);
    connect(m_infoToggle, &QPushButton::clicked, this, [this] { setInfoOpen(!m_infoOpen); });
    boxColumn->addWidget(m_infoToggle);
    m_infoBody = new QWidget;
    m_infoBody->setObjectName(QStringLiteral("storeInfoBody"));
    m_infoColumn = new QVBoxLayout(m_infoBody);
    m_infoColumn->setContentsMargins(12, 4, 12, 12);
    m_infoColumn->setSpacing(12);
    boxColumn->addWidget(m_infoBody);
    // Matches m_infoOpen, which starts false. The body's panels are built when the box is opened.
    m_infoBody->setVisible(false);
    ThemeFollower::follow(box, [this, box, storefront, chevron](const MaterialTheme &theme) {
        const CampusPalette palette = CampusPalette::fromTheme(theme);
        box->setStyleSheet(QStringLiteral("QFrame#storeInfoBox { border: 1px solid %1; border-radius: 16px; }"
                                          "QPushButton#storeInfoToggle { border: none; background: transparent; text-align: left; padding: 0; "
                                          "min-height: 0; max-height: 200px; }")
                               .arg(ThemeStyle::css(palette.border())));
        storefront->setPixmap(AppFonts::icon(QStringLiteral("storefront"), QColor::fromRgba(theme.scheme.primary), 24).pixmap(24, 24));
        // Kept in a member so that setInfoOpen() can redraw the chevron without having the theme
        // at hand.
        m_chevronColour = QColor::fromRgba(theme.scheme.onSurfaceVariant);
        drawChevron(chevron, m_infoOpen, m_chevronColour);
    });
    chevron->setObjectName(QStringLiteral("storeInfoChevron"));
    column->addWidget(box);

    // 5–8. The catalogue's heading and its rows; while the first page loads two placeholder
    // cards, then the rows, the empty text or the failure (above the rows when some are shown).
    m_catalogueTitle = plainText(QString(), "title");
    m_catalogueTitle->setObjectName(QStringLiteral("storeCatalogueTitle"));
    column->addWidget(m_catalogueTitle);
    m_base = new ScreenBase;
    m_base->setObjectName(QStringLiteral("storeDetailCatalogue"));
    m_base->setSkeleton(SkeletonLayout::cards, 2);
    // Rows already shown stay in place during a refresh, so m_items is also left alone until a new
    // first page has arrived.
    m_base->setKeepContentWhileReloading(true);
    m_base->setFailureForm(FailureView::Form::box);
    m_base->failureView()->setObjectName(QStringLiteral("storeDetailFailure"));
    m_base->setEmptyText(kNoListingsText);
    QLabel *empty = m_base->emptyView();
    empty->setObjectName(QStringLiteral("storeDetailStatus"));
    empty->setProperty("textStyle", "muted");
    empty->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Trying again reads the store again, then the catalogue.
    m_base->setLoader([this] { return initialize(); });
    m_catalogueRows = new QWidget(m_base);
    m_catalogueRows->setObjectName(QStringLiteral("storeCatalogueRows"));
    m_catalogueRows->hide(); // until the first rows land
    m_catalogueList = new QVBoxLayout(m_catalogueRows);
    m_catalogueList->setContentsMargins(0, 0, 0, 0);
    m_catalogueList->setSpacing(8);
    column->addWidget(m_base);
    // 9. More.
    m_moreButton = storePageButton(QStringLiteral("More listings"), QStringLiteral("storeMoreButton"), "text", QString());
    connect(m_moreButton, &QPushButton::clicked, this, [this] { startDetached(load(true)); });
    column->addWidget(m_moreButton, 0, Qt::AlignHCenter);
    // 10. The owner's add button.
    m_addButton = storePageButton(m_services ? QStringLiteral("Add a service") : QStringLiteral("Add a product"),
                                  QStringLiteral("storeAddListing"), "outlined", QStringLiteral("add"));
    connect(m_addButton, &QPushButton::clicked, this, [this] { startDetached(addListing()); });
    column->addWidget(m_addButton, 0, Qt::AlignLeft);
    // One BusyAction serves both message buttons, the one in the bottom bar and the one in the
    // contact panel, so a conversation being opened from one also holds back the other.
    m_messaging = new BusyAction(this);
    connect(m_messaging, &BusyAction::runningChanged, this, [this] {
        // Both message buttons choose their label from isMessaging() when they are built, so a
        // change of the running state has to rebuild them. renderHeader() reaches the one in the
        // contact panel through renderInfo().
        renderHeader();
        renderBottomBar();
    });
    // 11. Ratings.
    if (!m_store.id.isEmpty()) {
        m_ratings = new MarketRatingsPanel(m_api, m_store.id, QStringLiteral("store"), true,
                                           [this] { return refreshRatingSummary(); });
        column->addWidget(m_ratings);
    }
    column->addStretch(1);
    // Draws the store passed in before anything is read, so the name and photos already known do
    // not wait for the network.
    render();
    startDetached(initialize());
}

StoreDetailScreen::~StoreDetailScreen() = default;

QString StoreDetailScreen::orderKind() const
{
    return m_services ? QStringLiteral("service") : QStringLiteral("product");
}

// Looks the stored key up among the known store categories; a key with no label there falls back
// to "Other".
QString StoreDetailScreen::categoryText(const MarketStore &store)
{
    return marketLabelOf(storeCategories(), store.category).value_or(QStringLiteral("Other"));
}

// Not the opposite of isVisitor(): while m_currentUserId is empty both are false. The page then
// shows neither the owner's tools nor the visitor's message buttons and safety actions.
bool StoreDetailScreen::isOwner() const
{
    return m_currentUserId && *m_currentUserId == m_store.ownerId;
}

bool StoreDetailScreen::isVisitor() const
{
    return m_currentUserId && *m_currentUserId != m_store.ownerId;
}

// The flag is set first because renderInfo() reads it to decide whether to build the panels or
// just clear them.
void StoreDetailScreen::setInfoOpen(bool open)
{
    m_infoOpen = open;
    renderInfo();
    drawChevron(m_chevron, m_infoOpen, m_chevronColour);
}

// The plural form, used as the catalogue client's catalogueType. The basket and orders widgets
// take the singular form from orderKind(); the two are not interchangeable.
QString StoreDetailScreen::type() const
{
    return m_services ? QStringLiteral("services") : QStringLiteral("products");
}

// Compares tickets and keeps no flag. When a newer load replaces an older one, the older one never
// settles, and the page counts as loading until the newest ticket is recorded by settle().
bool StoreDetailScreen::isLoading() const
{
    return m_base->latestLoad() != m_settledLoad;
}

bool StoreDetailScreen::isMessaging() const
{
    return m_messaging->isRunning();
}

// To be called only after the answer was found to be current, since it marks the newest ticket as
// ended whichever load calls it.
void StoreDetailScreen::settle()
{
    // Recorded before render(), because renderCatalogue() asks isLoading() to enable "More
    // listings"; in the other order the button would stay disabled after the load.
    m_settledLoad = m_base->latestLoad();
    // A failure comes before the rows and the empty text. m_items is not cleared by a failure, so
    // rows from an earlier load survive it.
    if (m_error)
        m_base->showFailure(*m_error);
    else if (m_items.isEmpty())
        m_base->showEmpty();
    else
        m_base->showContent(m_catalogueRows);
    render();
}

QCoro::Task<> StoreDetailScreen::initialize()
{
    // The screen can be closed during any wait below. The QPointer turns null then, and it is
    // tested before a member is touched again.
    QPointer<StoreDetailScreen> self(this);
    m_error.reset();
    m_base->showLoading();
    // guard() is called before render() so that the new ticket is already the latest one when the
    // buttons are drawn; the answer itself is awaited further down.
    auto reading = m_base->guard(readStoreAndViewer(m_api, m_store.id));
    m_firstPageLoad = m_base->latestLoad();
    render();
    LoadAnswer<StoreAndViewer> answer = co_await std::move(reading);
    // Not current means a later load has started. That load will settle the page, so this one
    // leaves without changing anything.
    if (!self || !answer.current)
        co_return;
    if (answer.failure) {
        m_error = chatFailureDetails(answer.failure);
        // The store could not be read, so the catalogue is not asked for, and this read has to
        // settle the page itself.
        settle();
        co_return;
    }
    m_store = std::move(answer.value->store);
    m_currentUserId = std::move(answer.value->userId);
    // Ownership is known from here on, so the edit action or the message button appears before the
    // catalogue arrives.
    render();
    // No settle() on this path: load() takes a newer ticket and settles that one, so the page
    // stays in its loading state across both reads.
    co_await load();
}

QCoro::Task<> StoreDetailScreen::load(bool more)
{
    QPointer<StoreDetailScreen> self(this);
    // Refuses a next page only while the newest load is a store read or a first page. If a next
    // page is already under way, a second call goes through, asks for the same page and replaces
    // the first, so the rows are not appended twice.
    if (more && isLoading() && m_base->latestLoad() == m_firstPageLoad)
        co_return;
    // m_page moves only when an answer is taken. With m_page at 1 the next page asked is 2, and if
    // that fails m_page is still 1 and a further call with more asks for 2 again.
    const int page = more ? m_page + 1 : 1;
    m_error.reset();
    if (!more)
        m_base->showLoading();
    // storeId and catalogueType are set on the client object itself. Setting them on m_api would
    // also narrow the listing of everyone else who holds that shared client.
    if (!m_catalogue) {
        m_catalogue = std::make_shared<MarketplaceApi>(m_api->api());
        m_catalogue->storeId = m_store.id;
    }
    // The copy in the coroutine's frame keeps the client alive through the wait, even if the
    // screen and its m_catalogue are gone by then.
    auto catalogue = m_catalogue;
    catalogue->catalogueType = type();
    auto listing = m_base->guard(catalogue->list(page));
    // Next pages are left out on purpose of the check above: their ticket differs from
    // m_firstPageLoad, which is how load() tells the two kinds apart.
    if (!more)
        m_firstPageLoad = m_base->latestLoad();
    render();
    LoadAnswer<MarketPage> answer = co_await std::move(listing);
    if (!self || !answer.current)
        co_return;
    if (answer.value) {
        if (more) {
            QList<MarketItem> items = m_items;
            items.append(answer.value->items);
            m_items = std::move(items);
        } else {
            // A first page replaces the whole list, so after a refresh from page 3 the list is
            // back to one page and m_page to 1.
            m_items = std::move(answer.value->items);
        }
        m_hasMore = answer.value->hasMore;
        m_page = page;
    } else {
        m_error = chatFailureDetails(answer.failure);
    }
    settle();
}

// Runs beside the ticketed loads: it takes no ticket, shows no placeholder and leaves the
// catalogue as it is. Only the header and the app bar are redrawn, and a throw from the read
// passes through before m_store is changed.
QCoro::Task<> StoreDetailScreen::refreshRatingSummary()
{
    QPointer<StoreDetailScreen> self(this);
    auto api = m_api;
    MarketStore fresh = co_await api->store(m_store.id);
    if (!self)
        co_return;
    m_store = std::move(fresh);
    renderHeader();
    renderAppBar();
}

QCoro::Task<> StoreDetailScreen::messageStore()
{
    // Checked here as well as by the buttons' visibility, since the method is public. An unknown
    // viewer and the owner both leave without a conversation.
    if (!m_currentUserId || *m_currentUserId == m_store.ownerId)
        co_return;
    auto social = std::make_shared<SocialApi>(m_api->api());
    QPointer<StoreDetailScreen> self(this);
    // Copied before the wait, because a refresh may replace m_store while the conversation is
    // being opened.
    const QString ownerId = m_store.ownerId;
    const QString storeId = m_store.id;
    const QString storeName = m_store.name;
    // A press while the conversation opens does nothing; a failure reaches the caller.
    auto messaging = m_messaging->run([self, social, ownerId, storeId, storeName]() -> QCoro::Task<> {
        const std::optional<QString> reference = listingMarker(QStringLiteral("store"), storeId);
        const QString text = listingEnquiryText(QStringLiteral("store"), storeName);
        if (self)
            co_await openDirectMessage(self, social, ownerId, reference, text);
    });
    co_await std::move(messaging);
}

QCoro::Task<> StoreDetailScreen::editStore()
{
    QPointer<StoreDetailScreen> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // The wait lasts until the editor is closed. The store is then read again whether or not
    // anything was saved, as the editor's result is not looked at.
    co_await navigator->push(new StoreEditScreen(m_api, m_store), QStringLiteral("StoreEditScreen"));
    if (self)
        co_await initialize();
}

QCoro::Task<> StoreDetailScreen::addListing()
{
    QPointer<StoreDetailScreen> self(this);
    Navigator *navigator = Navigator::of(this);
    // The button is merely hidden from others, so ownership is tested again here before a form is
    // made.
    if (!navigator || !isOwner())
        co_return;
    // The two forms are unrelated types to the conditional operator, so both are cast to QWidget
    // to give it one common type.
    QWidget *form = m_services ? static_cast<QWidget *>(new ServiceEditScreen(m_api, std::nullopt, m_store))
                               : static_cast<QWidget *>(new ProductEditScreen(m_api, std::nullopt, m_store));
    co_await navigator->push(form, m_services ? QStringLiteral("ServiceEditScreen") : QStringLiteral("ProductEditScreen"));
    if (self)
        co_await load();
}

QCoro::Task<> StoreDetailScreen::call(QString phone)
{
    QPointer<StoreDetailScreen> self(this);
    QUrl link;
    link.setScheme(QStringLiteral("tel"));
    // The number goes in as the URL's path, so a phone of "12345" gives tel:12345.
    link.setPath(phone);
    bool opened = false;
    try {
        // Two kinds of failure end alike: a false answer and an exception both leave opened false.
        // The message is shown after the handler because C++ does not allow co_await inside a
        // catch block.
        opened = co_await platform<UrlLauncher>().openUrl(link);
    } catch (...) {
        qCInfo(lcUi).noquote() << "the phone app could not be opened:" << chatFailureDetails(std::current_exception());
        opened = false;
    }
    if (self && !opened)
        co_await showAppError(this, kCallFailedText);
}

// Takes the item by value so that the coroutine owns it; the row that was tapped may be rebuilt by
// renderCatalogue() in the meantime.
QCoro::Task<> StoreDetailScreen::openItem(MarketItem item)
{
    if (Navigator *navigator = Navigator::of(this))
        co_await navigator->push(new MarketDetailScreen(m_api, std::move(item)), QStringLiteral("MarketDetailScreen"));
}

// The index comes from the gallery drawn from m_store.images. Each replacement of m_store is
// followed by renderHeader(), which rebuilds the gallery, so index and list belong together.
QCoro::Task<> StoreDetailScreen::openPhotos(int index)
{
    if (Navigator *navigator = Navigator::of(this))
        co_await navigator->push(new PropertyPhotoScreen(m_store.images, index), QStringLiteral("PropertyPhotoScreen"));
}

// renderInfo() is not listed here because renderHeader() ends with it.
void StoreDetailScreen::render()
{
    renderAppBar();
    renderHeader();
    renderCatalogue();
    renderBottomBar();
}

// Builds a whole new bar each time, as its actions depend on the store's name and on who is
// looking. It must run again whenever m_store or m_currentUserId changes.
void StoreDetailScreen::renderAppBar()
{
    auto *bar = new AppBar(m_store.name);
    // The lambda holds its own reference to the client and makes a SocialApi at the moment one is
    // needed, for a share or for the safety actions.
    const auto social = [api = m_api] { return std::make_shared<SocialApi>(api->api()); };
    bar->addAction(QStringLiteral("share"), QStringLiteral("Share store"), [this, social] {
        startDetached(shareListingToDM(this, social(), QStringLiteral("store"), m_store.id));
    })->setObjectName(QStringLiteral("storeShareAction"));
    auto orders = std::make_shared<MarketOrderApi>(m_api->api());
    QToolButton *basket = bar->addAction(QString(), QStringLiteral("Basket"), [this, orders] {
        if (Navigator *navigator = Navigator::of(this))
            startDetached(awaitRoute(navigator->push(new MarketBasketScreen(orders, orderKind()), QStringLiteral("MarketBasketScreen"))));
    });
    basket->setObjectName(QStringLiteral("storeBasketAction"));
    // The shopping bag with its count sits over the action's own place.
    auto *bag = new QHBoxLayout(basket);
    bag->setContentsMargins(0, 0, 0, 0);
    auto *icon = new MarketBasketIcon(orders, orderKind());
    // The icon covers the basket action, so it lets the mouse through; otherwise a press on the
    // bag would not reach the button.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    bag->addWidget(icon, 0, Qt::AlignCenter);
    bar->addActionWidget(new MarketOrdersButton(orders, orderKind()));
    if (isOwner()) {
        bar->addAction(QStringLiteral("edit"), QStringLiteral("Edit store"), [this] { startDetached(editStore()); })
            ->setObjectName(QStringLiteral("storeEditAction"));
    } else if (isVisitor()) {
        SafetyActions::Inputs inputs;
        inputs.api = social();
        inputs.targetType = QStringLiteral("market_store");
        inputs.targetId = m_store.id;
        inputs.ownerUserId = m_store.ownerId;
        inputs.currentUserId = m_currentUserId;
        auto *safety = new SafetyActions(inputs);
        safety->setObjectName(QStringLiteral("storeSafetyActions"));
        bar->addActionWidget(safety);
    }
    m_scaffold->setAppBar(bar);
}

void StoreDetailScreen::renderHeader()
{
    // Redrawing happens often, for example on each change of isMessaging(), so the chip is kept
    // until the owner's id differs from the one it was made for. An empty owner id makes no chip.
    if (!m_store.ownerId.isEmpty() && m_store.ownerId != m_badgesOwner) {
        m_badgesOwner = m_store.ownerId;
        if (m_badges)
            m_badges->deleteLater();
        m_badges = new VerificationBadges(m_api->api(), m_store.ownerId, m_store.id);
        m_badgeSlot->addWidget(m_badges, 0, Qt::AlignLeft);
    }
    clearLayout(m_header);
    if (!m_store.images.isEmpty())
        m_header->addWidget(new StorePhotoGallery(m_store.images, [this](int index) { startDetached(openPhotos(index)); }));
    auto *category = plainText(categoryText(m_store), nullptr);
    category->setObjectName(QStringLiteral("storeCategory"));
    ThemeFollower::follow(category, [category](const MaterialTheme &theme) {
        category->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 700;").arg(ThemeStyle::css(theme.scheme.primary)));
    });
    m_header->addWidget(category);
    auto *name = plainText(m_store.name, "headline");
    name->setObjectName(QStringLiteral("storeName"));
    name->setStyleSheet(QStringLiteral("font-weight: 600;"));
    m_header->addWidget(name);
    if (m_store.ratingCount > 0)
        m_header->addWidget(new MarketRatingLabel(m_store.averageRating, m_store.ratingCount), 0, Qt::AlignLeft);
    if (!m_store.description.isEmpty()) {
        auto *description = plainText(m_store.description, "body");
        description->setObjectName(QStringLiteral("storeDescription"));
        m_header->addWidget(description);
    }
    renderInfo();
}

void StoreDetailScreen::renderInfo()
{
    clearLayout(m_infoColumn);
    // clearLayout() has just discarded the widgets these plain pointers named, so they are reset
    // before the early return below. m_locationActions is a QPointer and clears itself on
    // deletion.
    m_inAppButton = nullptr;
    m_phoneHeading = nullptr;
    m_infoBody->setVisible(m_infoOpen);
    if (!m_infoOpen)
        return;
    // Where the store is.
    auto *visit = new QWidget;
    auto *visitColumn = new QVBoxLayout(visit);
    visitColumn->setContentsMargins(0, 0, 0, 0);
    visitColumn->setSpacing(4);
    visitColumn->addWidget(plainText(m_store.address, "body"));
    visitColumn->addWidget(plainText(m_store.city, "muted"));
    m_locationActions = new PropertyLocationActions(LatLng{m_store.latitude, m_store.longitude}, true, true);
    visitColumn->addWidget(m_locationActions, 0, Qt::AlignLeft);
    // New buttons start with their own direction, and no resize need follow the opening of the
    // box, so they are fitted right away.
    fitLocationActions();
    m_infoColumn->addWidget(new StoreInfoPanel(QStringLiteral("location_on"), QStringLiteral("Visit the store"), visit));
    // When it opens.
    if (!m_store.openingHours.isEmpty())
        m_infoColumn->addWidget(new StoreInfoPanel(QStringLiteral("schedule"), QStringLiteral("Opening hours"),
                                                   new StoreHoursSummary(m_store.openingHours)));
    // How to reach it.
    if (!m_store.phones.isEmpty() || isVisitor()) {
        auto *contact = new QWidget;
        auto *contactColumn = new QVBoxLayout(contact);
        contactColumn->setContentsMargins(0, 0, 0, 0);
        contactColumn->setSpacing(8);
        if (isVisitor()) {
            m_inAppButton = storePageButton(isMessaging() ? QStringLiteral("Opening chat…") : QStringLiteral("Message in app"),
                                            QStringLiteral("storeInAppMessage"), "filled", QStringLiteral("chat"));
            m_messaging->addControl(m_inAppButton);
            connect(m_inAppButton, &QPushButton::clicked, this, [this] { startDetached(messageStore()); });
            contactColumn->addWidget(m_inAppButton, 0, Qt::AlignLeft);
            contactColumn->addWidget(plainText(QStringLiteral("Chat with the store in Nestova."), "muted"));
        }
        if (!m_store.phones.isEmpty()) {
            m_phoneHeading = plainText(isVisitor() ? QStringLiteral("Or call the store") : QStringLiteral("Store phone numbers"), "subtitle");
            m_phoneHeading->setObjectName(QStringLiteral("storePhoneHeading"));
            contactColumn->addWidget(m_phoneHeading);
            for (const QString &phone : std::as_const(m_store.phones)) {
                auto *button = storePageButton(phone, QStringLiteral("storePhoneButton"), "outlined", QStringLiteral("call"));
                // The number is captured by value, so the button keeps its own copy when m_store
                // is replaced.
                connect(button, &QPushButton::clicked, this, [this, phone] { startDetached(call(phone)); });
                contactColumn->addWidget(button, 0, Qt::AlignLeft);
            }
        }
        m_infoColumn->addWidget(new StoreInfoPanel(QStringLiteral("chat"), QStringLiteral("Contact the store"), contact));
    }
}

// The panels in the box's layout: those of an earlier drawing may still await their deletion.
QList<StoreInfoPanel *> StoreDetailScreen::infoPanels() const
{
    QList<StoreInfoPanel *> panels;
    // Walks the layout and not the child widgets, because a panel removed from the layout can
    // still be a child of the body until it is deleted.
    for (int i = 0; i < m_infoColumn->count(); ++i)
        if (auto *panel = qobject_cast<StoreInfoPanel *>(m_infoColumn->itemAt(i)->widget()))
            panels.append(panel);
    return panels;
}

void StoreDetailScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitLocationActions();
}

// Called on every resize and after each rebuild of the information box. The limit itself counts as
// wide: at 599 the buttons are stacked, at 600 they stand side by side.
void StoreDetailScreen::fitLocationActions()
{
    // Side by side the two location buttons need more room than a narrow window leaves.
    if (!m_locationActions)
        return;
    if (auto *row = qobject_cast<QBoxLayout *>(m_locationActions->layout()))
        row->setDirection(width() < kStackActionsBelow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

// Searches inside the current panels only, so buttons of an earlier drawing are not returned. With
// the box folded there are no panels and the list is empty.
QList<QPushButton *> StoreDetailScreen::phoneButtons() const
{
    QList<QPushButton *> buttons;
    for (StoreInfoPanel *panel : infoPanels())
        buttons += panel->findChildren<QPushButton *>(QStringLiteral("storePhoneButton"));
    return buttons;
}

QStringList StoreDetailScreen::infoPanelTitles() const
{
    QStringList titles;
    for (StoreInfoPanel *panel : infoPanels())
        titles << panel->title();
    return titles;
}

QString StoreDetailScreen::phoneHeading() const
{
    return m_phoneHeading ? m_phoneHeading->text() : QString();
}

// Rebuilds all rows from m_items but does not decide whether they are seen; settle() does that
// through m_base.
void StoreDetailScreen::renderCatalogue()
{
    m_catalogueTitle->setText(m_services ? QStringLiteral("Services from this store") : QStringLiteral("Products from this store"));
    clearLayout(m_catalogueList);
    for (const MarketItem &item : std::as_const(m_items))
        m_catalogueList->addWidget(new MarketListingRow(item, [this](const MarketItem &tapped) { startDetached(openItem(tapped)); }));
    m_moreButton->setVisible(m_hasMore);
    // The enabled state is a snapshot of isLoading(), which is why initialize() and load() render
    // right after taking a ticket and settle() renders again at the end.
    m_moreButton->setEnabled(!isLoading());
    // The button exists for every viewer and is only shown or hidden, so a test of addButton() for
    // null says nothing about ownership.
    m_addButton->setVisible(isOwner());
}

void StoreDetailScreen::renderBottomBar()
{
    // Cleared first so that messageButton() gives null on the path without a bar, and no pointer
    // to the previous bar's button remains.
    m_messageButton = nullptr;
    if (!isVisitor()) {
        m_scaffold->setBottomNavigationBar(nullptr);
        return;
    }
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("storeBottomBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 12);
    m_messageButton = storePageButton(isMessaging() ? QStringLiteral("Opening chat…") : QStringLiteral("Message store"),
                                      QStringLiteral("storeMessageButton"), "filled", QStringLiteral("chat"));
    // The button is new on each drawing, so it has to be registered with the BusyAction again
    // every time.
    m_messaging->addControl(m_messageButton);
    m_messageButton->setMinimumHeight(48);
    connect(m_messageButton, &QPushButton::clicked, this, [this] { startDetached(messageStore()); });
    row->addWidget(m_messageButton, 1);
    m_scaffold->setBottomNavigationBar(bar);
}

} // namespace nestova
