// The views of the marketplace screen: the app bar, the head block above the list, the grid
// of cards or rows, the content below the head and the floating button, drawn from the state.

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/marketplace/market_alerts_screen.h"
#include "app/screens/marketplace/market_basket_screen.h"
#include "app/screens/marketplace/market_grid_kind.h"
#include "app/screens/marketplace/marketplace_screen.h"
#include "app/screens/marketplace/seller_listings_screen.h"
#include "app/screens/marketplace/service_availability_screen.h"
#include "app/screens/marketplace/store_directory.h"
#include "app/screens/provider/provider_dashboard_screen.h"
#include "app/screens/marketplace/market_orders_screen.h"
#include "app/services/business/market_order_api.h"
#include "app/services/business/market_vocabulary.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/card_grid_view.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/market_empty.h"
#include "app/widgets/market_map_panel.h"
#include "app/widgets/market_basket_icon.h"
#include "app/widgets/market_orders_button.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/segmented_control.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// Builds the marketplace screen's widgets once and then keeps them in step with the screen's
// state. buildViews() must run first: it puts the head block and the footer inside the card grid,
// so both scroll with the cards, and builds the app bar, whose filters button render() uses
// without a null check. From then on render() is the way in: it picks the store directory or the
// list, then has renderChips() and renderContent() redraw what changed. Both compare a stored
// signature with the present one, so a repeated render leaves chips, panels and the map in place.
// The grid has its own pair of flags, shown and dirty, which decide whether cards are refilled,
// appended to or patched singly.
constexpr int kMarketSide = 16;
// The space between product cards; service rows are set to 0 instead.
constexpr int kMarketGap = 12;

// Makes one chip for the app bar or the head block. A chip that isn't tappable is neither
// checkable nor focusable, so `selected` has no effect on it.
QPushButton *marketChip(const QString &text, bool selected, bool tappable, QWidget *parent)
{
    // "&" is no mnemonic here ("Food & drinks").
    auto *chip = new QPushButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")), parent);
    // The style sheet selects on this property, and chipTexts() and chip() use it to tell chips
    // from other buttons such as "Clear filters".
    chip->setProperty("marketChip", true);
    // Keeps the label as given, because text() would return it with every "&" doubled: "Food &
    // drinks" is stored here while the button holds "Food && drinks".
    chip->setProperty("chipLabel", text);
    chip->setCheckable(tappable);
    chip->setChecked(selected);
    chip->setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!tappable)
        chip->setFocusPolicy(Qt::NoFocus);
    return chip;
}

// The sheet for both chip states, rebuilt from the theme it is given. %4 stands twice, so a
// checked chip's border takes its background colour and seems to vanish while the chip keeps its
// size.
QString marketChipSheet(const MaterialTheme &theme)
{
    return QStringLiteral("QPushButton[marketChip=\"true\"] { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                          " padding: 5px 12px; font-size: 13px; min-height: 20px; }"
                          "QPushButton[marketChip=\"true\"]:checked { background: %4; color: %5; border-color: %4; }")
        .arg(ThemeStyle::css(theme.scheme.surface), ThemeStyle::css(theme.scheme.onSurface), ThemeStyle::css(theme.scheme.outlineVariant),
             ThemeStyle::css(theme.scheme.secondaryContainer), ThemeStyle::css(theme.scheme.onSecondaryContainer));
}

// A row of chips that scrolls sideways when it is wider than the page.
QScrollArea *chipStrip(QWidget *parent, QHBoxLayout **row)
{
    // The caller gets the scroll area as the result and the layout to fill through `row`.
    auto *strip = new QScrollArea(parent);
    strip->setFrameShape(QFrame::NoFrame);
    // Lets the inner widget grow to the strip's width, so a short row fills it and a long one
    // scrolls.
    strip->setWidgetResizable(true);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A chip needs at least 32 px (20 of content, 10 of padding, 2 of border), which leaves up to
    // 12 px for the horizontal scroll bar.
    strip->setFixedHeight(44);
    strip->viewport()->setAutoFillBackground(false);
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    *row = new QHBoxLayout(inner);
    (*row)->setContentsMargins(0, 0, 0, 0);
    (*row)->setSpacing(8);
    // The scroll area takes ownership of `inner`. The layout has to be on the widget before this
    // call, or the contents would not show.
    strip->setWidget(inner);
    return strip;
}

// Gets back the layout that chipStrip() made. The cast is unchecked, so pass only widgets that
// came from chipStrip().
QHBoxLayout *stripRow(QWidget *strip)
{
    return qobject_cast<QHBoxLayout *>(static_cast<QScrollArea *>(strip)->widget()->layout());
}

// Empties a layout of its widgets and stretches so that it can be filled again. The widgets stay
// children of the row until the event loop deletes them, so lookups by findChildren() still meet
// them and have to skip those marked "deleted".
void clearRow(QLayout *row)
{
    while (QLayoutItem *item = row->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // A chip may be the one whose click is being handled: it goes later.
            widget->setProperty("deleted", true);
            // Out of the layout but not yet deleted, the widget would otherwise stay painted at
            // its old place over the new chips.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the item to the caller. Deleting it frees the layout's entry only, not
        // the widget, and for a stretch it is all there is to free.
        delete item;
    }
}

// Draws the filters icon and, with `dot`, a 7 px disc in its top right corner: from x 16 to 23 and
// y 1 to 8 of the 24 px picture.
QIcon filtersIcon(const MaterialTheme &theme, bool dot)
{
    QPixmap pixmap = AppFonts::icon(QStringLiteral("tune"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 24).pixmap(24, 24);
    if (dot) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(theme.scheme.error));
        painter.drawEllipse(QRectF(16, 1, 7, 7));
    }
    return QIcon(pixmap);
}

} // namespace

// The order matters: the grid needs its kind, the refresh indicator wraps the grid, the stack
// holds the indicator, and buildAppBar() hands its bar to the scaffold, which must exist by then.
void MarketplaceScreen::buildViews()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QPointer<MarketplaceScreen> self(this);
    // The kind is shared with the grid and its callbacks hold a QPointer, so a card's tap that
    // comes after the screen is gone does nothing.
    m_kind = std::make_shared<MarketGridKind>(
        m_services,
        [self](const MarketItem &item) {
            if (self)
                startDetached(self->open(item));
        },
        [self](const MarketItem &item) {
            if (self)
                startDetached(self->toggleSave(item));
        });
    m_grid = new CardGridView(m_kind);
    m_grid->setObjectName(QStringLiteral("marketGrid"));
    m_grid->setBackgroundMeasuring(false); // every card has the kind's one height
    // Service rows touch each other; product cards keep the gap.
    m_grid->setSpacing(m_services ? 0 : kMarketGap);
    m_grid->setSideMargin(kMarketSide);
    // The rule is given the width without the side margins, while gridColumns() expects the whole
    // list's, so both margins are added back: 328 becomes 360. It reads m_textScale at each call,
    // so a new scale counts without setting the rule again.
    m_grid->setColumnRule([this](int contentWidth) {
        if (m_services)
            return 1;
        return gridColumns(contentWidth + 2 * kMarketSide, m_textScale);
    });
    // Head and footer belong to the grid itself. That is why the grid stays on screen, without
    // cards, while a placeholder, a failure, an empty panel or the map shows in the footer.
    m_grid->setHeader(buildHead());
    m_grid->setFooter(buildFooter());
    connect(m_grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scroll(); });
    // Brings the viewport's resizes to eventFilter(), which sets the metrics anew.
    m_grid->viewport()->installEventFilter(this);

    // Awaits the whole load, so the refresh task ends when the first page's reply has been handled
    // and not when the request has just started.
    m_refresh = new SkeletonRefreshIndicator(m_grid, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
    m_stack = new QStackedWidget;
    // The list is the stack's first page and so its current one; render() adds the store directory
    // beside it on demand.
    m_stack->addWidget(m_refresh);
    m_scaffold = new AppScaffold(m_stack, this);
    outer->addWidget(m_scaffold);
    buildAppBar();

    // In services mode m_fab stays null, and render() checks for that.
    if (!m_services) {
        m_fab = new QPushButton(QStringLiteral("Sell an item"));
        m_fab->setObjectName(QStringLiteral("market-create-listing"));
        m_fab->setProperty("variant", "fab");
        m_fab->setStyleSheet(QStringLiteral("QPushButton#market-create-listing { padding: 0 20px; }"));
        ThemeFollower::follow(m_fab, [this](const MaterialTheme &theme) {
            m_fab->setIcon(AppFonts::icon(QStringLiteral("add"), QColor::fromRgba(theme.scheme.onPrimaryContainer), 24));
        });
        // The section is read at the click, so one button serves both: it creates a store in the
        // directory or starts selling an item, to match the text render() gives it.
        connect(m_fab, &QPushButton::clicked, this, [this] {
            if (m_section == kStores) {
                if (m_directory)
                    startDetached(m_directory->create());
            } else {
                startDetached(sell());
            }
        });
        m_scaffold->setFloatingActionButton(m_fab);
    }

    // Follows the theme for what no style sheet covers here: the card height, which depends on the
    // text scale, and the colours of the filters icon.
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        // A scale of zero or less counts as 1.0, so the heights are never worked out from a
        // useless factor.
        const double scale = theme.textScale > 0 ? theme.textScale : 1.0;
        if (scale != m_textScale) {
            m_textScale = scale;
            applyGridMetrics();
        }
        if (m_filtersButton)
            m_filtersButton->setIcon(filtersIcon(theme, m_badgeShown));
    });
}

// Builds the title and the actions, which differ between the two modes. The filters button gets no
// icon here; it comes from the theme follower or from the first render().
void MarketplaceScreen::buildAppBar()
{
    auto *bar = new AppBar(m_services ? QStringLiteral("Freelance") : QStringLiteral("MarketPlace"));
    bar->setObjectName(QStringLiteral("marketAppBar"));
    bar->setCenterTitle(false);
    // Only marketplace mode has sections. In services mode m_sectionChips stays null, which
    // render(), chipTexts() and chip() allow for.
    if (!m_services) {
        auto *title = new QWidget;
        auto *column = new QVBoxLayout(title);
        column->setContentsMargins(0, 4, 0, 4);
        column->setSpacing(4);
        auto *text = new QLabel(QStringLiteral("MarketPlace"), title);
        text->setObjectName(QStringLiteral("marketTitle"));
        text->setProperty("textStyle", "title");
        column->addWidget(text);
        m_sectionChips = new QWidget(title);
        m_sectionChips->setObjectName(QStringLiteral("marketSections"));
        auto *row = new QHBoxLayout(m_sectionChips);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        for (const auto &[key, label] : {QPair<QString, QString>{kProducts, QStringLiteral("Products")},
                                         QPair<QString, QString>{kStores, QStringLiteral("Stores")}}) {
            QPushButton *chip = marketChip(label, key == m_section, true, m_sectionChips);
            // render() compares this key with m_section to check the right chip; the label is for
            // display only.
            chip->setProperty("chipKey", key);
            // The key is copied into the handler, since the pair it comes from is gone when the
            // loop ends.
            connect(chip, &QPushButton::clicked, this, [this, key = key] { changeSection(key); });
            row->addWidget(chip);
        }
        row->addStretch(1);
        column->addWidget(m_sectionChips);
        // These chips sit in the app bar, outside the head block, so the sheet set on the head
        // doesn't reach them.
        ThemeFollower::styleSheet(m_sectionChips, marketChipSheet);
        bar->setTitleWidget(title);
    }
    QPointer<MarketplaceScreen> self(this);
    // Read once, so the orders button, the basket icon and the basket page all work on the same
    // kind of order.
    const QString kind = orderKind();
    auto *orders = new MarketOrdersButton(std::make_shared<MarketOrderApi>(m_api->api()), kind);
    orders->setProperty("marketAction", true);
    bar->addActionWidget(orders);

    auto *basket = new QToolButton;
    basket->setObjectName(QStringLiteral("marketBasketButton"));
    basket->setToolTip(m_services ? QStringLiteral("Service basket") : QStringLiteral("Basket"));
    basket->setAutoRaise(true);
    basket->setProperty("marketAction", true);
    basket->setFixedSize(40, 40);
    auto *basketIcon = new MarketBasketIcon(std::make_shared<MarketOrderApi>(m_api->api()), kind, basket);
    basketIcon->move(8, 8);
    // The page is built at the click, without a parent, and handed to openPage(). It gets an order
    // client of its own over the same underlying API object as the screen's.
    connect(basket, &QToolButton::clicked, this, [self, kind] {
        if (self)
            startDetached(self->openPage(new MarketBasketScreen(std::make_shared<MarketOrderApi>(self->m_api->api()), kind),
                                         QStringLiteral("MarketBasketScreen")));
    });
    bar->addActionWidget(basket);

    m_menuButton = new QToolButton;
    m_menuButton->setObjectName(QStringLiteral("marketMenuButton"));
    m_menuButton->setToolTip(m_services ? QStringLiteral("Service tools") : QStringLiteral("Marketplace options"));
    m_menuButton->setProperty("materialIcon", QStringLiteral("more_vert"));
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setProperty("marketAction", true);
    // setMenu() doesn't take ownership, so the button is made the menu's parent and deletes it.
    auto *menu = new QMenu(m_menuButton);
    menu->setObjectName(QStringLiteral("marketMenu"));
    // Each mode has its own two tools. Their handlers look at `self` first and build their page
    // only when the entry is chosen.
    if (m_services) {
        menu->addAction(QStringLiteral("My services"), this, [self] {
            if (self)
                startDetached(self->openPage(new SellerListingsScreen(std::make_shared<MarketplaceApi>(self->m_api->api()), true),
                                             QStringLiteral("SellerListingsScreen")));
        });
        menu->addAction(QStringLiteral("Service availability"), this, [self] {
            if (self)
                startDetached(self->openPage(new ServiceAvailabilityScreen(self->m_api->api()), QStringLiteral("ServiceAvailabilityScreen")));
        });
    } else {
        menu->addAction(QStringLiteral("Marketplace alerts"), this, [self] {
            if (self)
                startDetached(self->openPage(new MarketAlertsScreen(self->m_api->api()), QStringLiteral("MarketAlertsScreen")));
        });
        menu->addAction(QStringLiteral("Seller dashboard"), this, [self] {
            if (self)
                startDetached(self->openPage(new ProviderDashboardScreen(std::make_shared<SocialApi>(self->m_api->api()),
                                                                         ProviderDashboardKind::marketplace),
                                             QStringLiteral("ProviderDashboardScreen")));
        });
    }
    m_menuButton->setMenu(menu);
    // Hides the small arrow that a tool button with a menu draws, leaving only the icon.
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    bar->addActionWidget(m_menuButton);

    m_filtersButton = new QToolButton;
    m_filtersButton->setObjectName(QStringLiteral("marketFiltersButton"));
    m_filtersButton->setToolTip(QStringLiteral("Filters"));
    m_filtersButton->setAutoRaise(true);
    m_filtersButton->setProperty("marketAction", true);
    m_filtersButton->setFixedSize(40, 40);
    m_filtersButton->setIconSize(QSize(24, 24));
    connect(m_filtersButton, &QToolButton::clicked, this, [this] { startDetached(filters()); });
    bar->addActionWidget(m_filtersButton);
    // Comes last, when the bar already holds its title and all its actions.
    m_scaffold->setAppBar(bar);
}

// Builds the fixed parts of the head and leaves the chip rows empty; renderChips() fills them. It
// runs from within buildViews(), before the scaffold and the app bar exist, so it can't use
// either.
QWidget *MarketplaceScreen::buildHead()
{
    auto *head = new QWidget;
    head->setObjectName(QStringLiteral("marketHead"));
    auto *column = new QVBoxLayout(head);
    column->setContentsMargins(kMarketSide, 12, kMarketSide, 8);
    column->setSpacing(10);
    if (m_header) {
        // From here the header belongs to the head block and is deleted with it.
        m_header->setParent(head);
        column->addWidget(m_header);
    }
    m_headTitle = new QLabel(m_services ? QStringLiteral("Services around campus") : QStringLiteral("Products around campus"), head);
    m_headTitle->setObjectName(QStringLiteral("marketHeadTitle"));
    m_headTitle->setProperty("textStyle", "headline");
    column->addWidget(m_headTitle);
    auto *subtitle = new QLabel(m_services ? QStringLiteral("Find local and online service providers.")
                                           : QStringLiteral("Buy and sell with people around campus."),
                                head);
    subtitle->setObjectName(QStringLiteral("marketHeadSubtitle"));
    subtitle->setProperty("textStyle", "muted");
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);

    m_searchBox = new QLineEdit;
    m_searchBox->setObjectName(QStringLiteral("marketSearch"));
    m_clearSearch = m_searchBox->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clearSearch->setToolTip(QStringLiteral("Clear search"));
    // The field starts empty, so there is nothing to clear; the textChanged handler below shows
    // the action as soon as there is text.
    m_clearSearch->setVisible(false);
    ThemeFollower::follow(m_searchBox, [this](const MaterialTheme &theme) {
        m_clearSearch->setIcon(AppFonts::icon(QStringLiteral("close"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 20));
    });
    connect(m_clearSearch, &QAction::triggered, this, &MarketplaceScreen::clearSearch);
    connect(m_searchBox, &QLineEdit::textChanged, this, [this](const QString &text) { m_clearSearch->setVisible(!text.isEmpty()); });
    SearchFieldDecoration decoration;
    decoration.label = m_services ? QStringLiteral("Search services") : QStringLiteral("Search products");
    decoration.hint = m_services ? QStringLiteral("Search by service name or description")
                                 : QStringLiteral("Search by product name or description");
    // Each change of the text goes to searchChanged() and the search key to submitSearch(), which
    // is given no text. The field allows at most kSearchMaxLength (180) characters.
    m_searchField = new MarketSearchField(
        m_searchBox, decoration, [this](const QString &text) { searchChanged(text); }, [this](const QString &) { submitSearch(); },
        kSearchMaxLength, head);
    column->addWidget(m_searchField);

    m_mapButton = new QPushButton(head);
    m_mapButton->setObjectName(QStringLiteral("marketMapButton"));
    m_mapButton->setProperty("variant", "text");
    connect(m_mapButton, &QPushButton::clicked, this, &MarketplaceScreen::toggleMap);
    column->addWidget(m_mapButton, 0, Qt::AlignRight);

    m_modes = new SegmentedControl(head);
    m_modes->setObjectName(QStringLiteral("marketModes"));
    // The keys are the values of m_mode, and changeMode() receives them as they stand.
    m_modes->setSegments({{kBrowse, QStringLiteral("Browse"), QStringLiteral("storefront")},
                          {kSaved, QStringLiteral("Saved"), QStringLiteral("favorite_border")},
                          {kMine, m_services ? QStringLiteral("Mine") : QStringLiteral("My items"), QStringLiteral("inventory_2")}});
    m_modes->setSelected(m_mode);
    connect(m_modes, &SegmentedControl::selectionChanged, this, &MarketplaceScreen::changeMode);
    column->addWidget(m_modes, 0, Qt::AlignLeft);

    // chipStrip() needs somewhere to put the layout, but the value isn't kept: renderChips() gets
    // it again through stripRow().
    QHBoxLayout *row = nullptr;
    m_categoryRow = chipStrip(head, &row);
    m_categoryRow->setObjectName(QStringLiteral("marketCategoryChips"));
    column->addWidget(m_categoryRow);
    m_subcategoryRow = chipStrip(head, &row);
    m_subcategoryRow->setObjectName(QStringLiteral("marketSubcategoryChips"));
    column->addWidget(m_subcategoryRow);
    m_audienceRow = new QWidget(head);
    m_audienceRow->setObjectName(QStringLiteral("marketAudienceChips"));
    // The layout installs itself on its parent widget, and renderChips() reaches it through
    // layout(). Audience and summary chips wrap onto further lines, unlike the scrolling rows
    // above.
    new FlowLayout(8, 8, false, m_audienceRow);
    column->addWidget(m_audienceRow);
    m_summaryRow = new QWidget(head);
    m_summaryRow->setObjectName(QStringLiteral("marketSummaryChips"));
    new FlowLayout(8, 8, false, m_summaryRow);
    column->addWidget(m_summaryRow);
    // Set on the whole head, so chips that renderChips() adds later are styled too.
    ThemeFollower::styleSheet(head, marketChipSheet);
    return head;
}

// Builds what stands below the cards, in order: the base that replaces them, the placeholder of a
// next page and the button that asks for one. render() and renderContent() decide which of them
// show.
QWidget *MarketplaceScreen::buildFooter()
{
    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("marketFooter"));
    auto *column = new QVBoxLayout(footer);
    column->setContentsMargins(kMarketSide, 0, kMarketSide, 100);
    column->setSpacing(12);
    // In place of the cards: the placeholder of the first page, its failure, an empty panel or
    // the map.
    const SkeletonLayout skeleton = m_services ? SkeletonLayout::listings : SkeletonLayout::grid;
    m_base = new ScreenBase(footer);
    m_base->setObjectName(QStringLiteral("marketContent"));
    m_base->setSkeleton(skeleton, 4, true);
    m_base->failureView()->setIconName(QStringLiteral("wifi_off"));
    m_base->failureView()->setDetail(QStringLiteral("Pull down or try again."));
    // What the base runs to load again. It asks for the first page, not the next one.
    m_base->setLoader([this] { return load(); });
    column->addWidget(m_base);
    // Under the cards: the placeholder of a next page while it loads.
    m_moreBase = new ScreenBase(footer);
    m_moreBase->setObjectName(QStringLiteral("marketMoreSkeleton"));
    m_moreBase->setSkeleton(skeleton, 2);
    // Hidden until render() finds a next page loading.
    m_moreBase->hide();
    column->addWidget(m_moreBase);
    m_moreButton = new QPushButton(footer);
    m_moreButton->setObjectName(QStringLiteral("marketMoreButton"));
    m_moreButton->setProperty("variant", "text");
    // The same call serves "More items" and "Retry loading more": both ask for the next page.
    connect(m_moreButton, &QPushButton::clicked, this, [this] { startDetached(load(true)); });
    column->addWidget(m_moreButton, 0, Qt::AlignHCenter);
    return footer;
}

// Brings all views in line with the state and can be called at any time after buildViews(). The
// app bar and the floating button are updated for each section, the list's own parts only while
// the list shows.
void MarketplaceScreen::render()
{
    const bool stores = m_section == kStores;
    // The store directory replaces the whole list while its section is chosen.
    if (stores && !m_directory) {
        // Made when the section is chosen and deleted when it is left, so the directory starts
        // afresh on each visit.
        m_directory = new StoreDirectory(m_api, false);
        m_stack->addWidget(m_directory);
        m_stack->setCurrentWidget(m_directory);
    } else if (!stores && m_directory) {
        // The list becomes current before the directory leaves the stack. removeWidget() doesn't
        // delete the page, hence the deleteLater() after it, which lets a handler still running
        // inside the directory finish.
        m_stack->setCurrentWidget(m_refresh);
        m_stack->removeWidget(m_directory);
        m_directory->deleteLater();
        m_directory = nullptr;
    }
    if (m_sectionChips)
        for (QPushButton *chip : m_sectionChips->findChildren<QPushButton *>())
            chip->setChecked(chip->property("chipKey").toString() == m_section);
    // The filters apply to the list and not to the store directory.
    m_filtersButton->setVisible(!stores);
    const bool badge = filtered();
    // The icon is drawn again only when the dot comes or goes. The second branch covers a button
    // that has no icon yet though the dot hasn't changed.
    if (badge != m_badgeShown) {
        m_badgeShown = badge;
        m_filtersButton->setIcon(filtersIcon(ThemeScope::of(this), badge));
    } else if (m_filtersButton->icon().isNull()) {
        m_filtersButton->setIcon(filtersIcon(ThemeScope::of(this), badge));
    }
    if (m_fab)
        m_fab->setText(stores ? QStringLiteral("Create store") : QStringLiteral("Sell an item"));
    // The list is hidden behind the directory. Its parts keep their old look and catch up at the
    // first render after the section changes back.
    if (stores)
        return;

    m_mapButton->setText(m_mapShown ? QStringLiteral("List") : QStringLiteral("Map"));
    m_mapButton->setIcon(AppFonts::icon(m_mapShown ? QStringLiteral("view_list") : QStringLiteral("map"),
                                        QColor::fromRgba(ThemeScope::of(this).scheme.primary), 18));
    m_modes->setSelected(m_mode);
    renderChips();
    renderContent();
    // No button while a first page is awaited or any load is running. The kind of content isn't
    // asked, so under the map the button can also appear and bring further pins.
    const bool more = hasMore() && !isLoading() && !m_loader->isRunning();
    m_moreButton->setVisible(more);
    // After a failed next page the button doubles as its retry, so the cards already listed stay.
    m_moreButton->setText(m_moreError ? QStringLiteral("Retry loading more")
                                      : (m_services ? QStringLiteral("More services") : QStringLiteral("More items")));
    m_moreBase->setVisible(isLoadingMore());
}

// Rebuilds the four chip rows from the chosen category, subcategory and audience and the active
// filters, but only when one of these has changed.
void MarketplaceScreen::renderChips()
{
    const QStringList summary = summaryChips();
    // All that the rows depend on, joined by "/". With nothing chosen, an empty summary and
    // filtered() false it is "-/-/-//0". A new input to the rows must be added here, or its change
    // won't be drawn.
    const QString signature = QStringList{m_category.value_or(QStringLiteral("-")), m_subcategory.value_or(QStringLiteral("-")),
                                          m_audience.value_or(QStringLiteral("-")), summary.join(QLatin1Char('|')),
                                          QString::number(int(filtered()))}
                                  .join(QLatin1Char('/'));
    // Leaving the chips alone keeps the keyboard focus and the strips' scroll position. The first
    // call always goes on, as the stored signature is still empty.
    if (signature == m_chipSignature)
        return;
    m_chipSignature = signature;

    // Categories: marketplace mode only.
    m_categoryRow->setVisible(!m_services);
    if (!m_services) {
        QHBoxLayout *row = stripRow(m_categoryRow);
        clearRow(row);
        // An unset category means all items, so this chip is selected just when no other one is.
        QPushButton *all = marketChip(QStringLiteral("All items"), !m_category, true, m_categoryRow);
        connect(all, &QPushButton::clicked, this, &MarketplaceScreen::chooseAllItems);
        row->addWidget(all);
        for (const auto &[key, label] : marketCategoryLabels()) {
            // Services are not offered as a category among the products.
            if (key == kServices)
                continue;
            // An unset optional equals no key, so no chip is selected then.
            QPushButton *chip = marketChip(label, m_category == key, true, m_categoryRow);
            connect(chip, &QPushButton::clicked, this, [this, key = key] { chooseCategory(key); });
            row->addWidget(chip);
        }
        // Takes up the spare width and keeps a short row to the left.
        row->addStretch(1);
    }

    // Subcategories of the chosen category.
    const MarketLabels *subcategories = m_category ? marketSubcategoriesOf(*m_category) : nullptr;
    m_subcategoryRow->setVisible(m_category.has_value());
    {
        QHBoxLayout *row = stripRow(m_subcategoryRow);
        // Emptied even when no category is chosen, so chips of the previous category don't linger
        // in the hidden row.
        clearRow(row);
        if (m_category) {
            QPushButton *all = marketChip(m_services ? QStringLiteral("All services") : QStringLiteral("All subcategories"),
                                          !m_subcategory, true, m_subcategoryRow);
            connect(all, &QPushButton::clicked, this, &MarketplaceScreen::chooseAllSubcategories);
            row->addWidget(all);
            // A category without known subcategories gives a null pointer. The row then shows only
            // its "All" chip.
            if (subcategories)
                for (const auto &[key, label] : *subcategories) {
                    QPushButton *chip = marketChip(label, m_subcategory == key, true, m_subcategoryRow);
                    connect(chip, &QPushButton::clicked, this, [this, key = key] { chooseSubcategory(key); });
                    row->addWidget(chip);
                }
            row->addStretch(1);
        }
    }

    // Audiences of clothing.
    clearRow(m_audienceRow->layout());
    // Only this category has audience chips. With no category the comparison is false and the row
    // hides.
    const bool clothing = m_category == QStringLiteral("clothing");
    m_audienceRow->setVisible(clothing);
    if (clothing)
        for (const auto &[key, label] : marketAudienceLabels()) {
            QPushButton *chip = marketChip(label, m_audience == key, true, m_audienceRow);
            connect(chip, &QPushButton::clicked, this, [this, key = key] { chooseAudience(key); });
            m_audienceRow->layout()->addWidget(chip);
        }

    // What is filtered, as plain chips, and "Clear filters".
    clearRow(m_summaryRow->layout());
    // clearRow() has just scheduled the old button for deletion. Without this the pointer would
    // dangle whenever no new button follows, as when nothing is filtered.
    m_clearFilters = nullptr;
    const bool isFiltered = filtered();
    m_summaryRow->setVisible(isFiltered);
    if (isFiltered) {
        for (const QString &text : summary) {
            // A summary chip only tells what is filtered; it can't be tapped or focused.
            QPushButton *chip = marketChip(text, false, false, m_summaryRow);
            chip->setProperty("summaryChip", true);
            m_summaryRow->layout()->addWidget(chip);
        }
        // In services mode m_clearFilters stays null even while something is filtered.
        if (!m_services) {
            m_clearFilters = new QPushButton(QStringLiteral("Clear filters"), m_summaryRow);
            m_clearFilters->setObjectName(QStringLiteral("marketClearFilters"));
            m_clearFilters->setProperty("variant", "text");
            connect(m_clearFilters, &QPushButton::clicked, this, &MarketplaceScreen::clearFilters);
            m_summaryRow->layout()->addWidget(m_clearFilters);
        }
    }
}

// Shows one thing below the head: cards in the grid, or a placeholder, failure, empty panel or map
// in the footer's base. Cards and base are handled apart, since new cards may be due although the
// kind is the same.
void MarketplaceScreen::renderContent()
{
    const QString kind = contentKind();
    if (kind == QLatin1String("grid") || kind == QLatin1String("rows")) {
        if (!m_gridShown || m_gridDirty)
            renderGrid();
    } else if (m_gridShown || !m_grid->items().isEmpty()) {
        // The grid gives up its cards, so the footer with the base moves up under the head.
        // Marking it dirty makes the next switch to cards fill it again from m_items.
        m_grid->setItems({});
        m_gridShown = false;
        m_gridDirty = true;
    }

    const bool cards = kind == QLatin1String("grid") || kind == QLatin1String("rows");
    m_base->setVisible(!cards);
    // The kind, plus what else changes the panel: the message for an error, the mode for an empty
    // list. So going from an empty "saved" to an empty "mine" gives "empty:saved", then
    // "empty:mine", and the panel is replaced.
    QString signature = kind;
    if (kind == QLatin1String("error"))
        signature += QLatin1Char(':') + m_error.value_or(QString());
    else if (kind == QLatin1String("empty"))
        signature += QLatin1Char(':') + m_mode;
    if (signature == m_contentSignature) {
        // The map stays while it shows: a further page only changes its pins.
        if (auto *map = qobject_cast<MarketMapPanel *>(content()); map && m_mapVersion != m_itemsVersion) {
            // The versions differ only if the items have changed since the map last took its pins,
            // so other renders leave the map untouched.
            m_mapVersion = m_itemsVersion;
            map->setPins(mapPins(), int(m_items.size()), hasMore());
        }
        return;
    }
    m_contentSignature = signature;
    // The placeholder and the failure are the base's, shown by load().
    if (kind == QLatin1String("loading") || kind == QLatin1String("error"))
        return;
    QPointer<MarketplaceScreen> self(this);
    QWidget *shown = nullptr;
    // The wording follows the mode, and only the seller's own list comes with an action, which
    // starts selling.
    if (kind == QLatin1String("empty")) {
        if (m_mode == kMine)
            shown = new MarketEmpty(QStringLiteral("storefront"),
                                    m_services ? QStringLiteral("Your services appear here") : QStringLiteral("Your shop starts here"),
                                    QStringLiteral("Add photos, set your price and let buyers message you."),
                                    m_services ? QStringLiteral("Offer a service") : QStringLiteral("Sell an item"), [self] {
                                        if (self)
                                            startDetached(self->sell());
                                    });
        else if (m_mode == kSaved)
            shown = new MarketEmpty(QStringLiteral("favorite_border"), QStringLiteral("Nothing saved yet"),
                                    m_services ? QStringLiteral("Save a service to find it here later.")
                                               : QStringLiteral("Tap the heart on an item to keep it here."),
                                    QString());
        else
            shown = new MarketEmpty(QStringLiteral("storefront"),
                                    m_services ? QStringLiteral("No services found") : QStringLiteral("No items found"),
                                    QStringLiteral("Try another category, search or location."), QString());
    } else if (kind == QLatin1String("map")) {
        // Noted as the panel is made, so the next render doesn't set the same pins again.
        m_mapVersion = m_itemsVersion;
        // The panel is given the number of listed items beside the pins, as the two can differ: of
        // 10 items, 7 with both coordinates give 7 pins and a count of 10.
        shown = new MarketMapPanel(mapPins(), [self](const ListingMapPin &pin) {
            if (self)
                self->selectPin(pin);
        }, int(m_items.size()), hasMore());
    }
    // For cards `shown` is still null, so that content() returns null while they show.
    m_base->showContent(shown);
}

// Asks the base instead of keeping a pointer, so it can't disagree with what the base shows.
// renderContent() relies on it to find the map.
QWidget *MarketplaceScreen::content() const
{
    return m_base->shownView();
}

// Replaces all cards with the ones built from m_items, each with its saving state, and marks the
// grid as up to date. To force this from elsewhere, set m_gridDirty and render.
void MarketplaceScreen::renderGrid()
{
    QList<GridItem> items;
    items.reserve(m_items.size());
    for (const MarketItem &item : std::as_const(m_items))
        items.append(MarketGridKind::item(item, m_savingIds.contains(item.id)));
    m_grid->setItems(items);
    m_gridShown = true;
    m_gridDirty = false;
}

// Adds the cards of a next page without rebuilding those already there. `added` must be in m_items
// too, because a later renderGrid() builds from that list alone.
void MarketplaceScreen::appendToGrid(const QList<MarketItem> &added)
{
    // A grid that is hidden or dirty will be filled whole from m_items by renderContent();
    // appending now would work on a stale list.
    if (!m_gridShown || m_gridDirty)
        return;
    QList<GridItem> items;
    for (const MarketItem &item : added)
        items.append(MarketGridKind::item(item, m_savingIds.contains(item.id)));
    m_grid->appendItems(items);
}

// Redraws a single card, for instance when its id enters or leaves m_savingIds. The first item
// with the id counts, and an id that isn't listed does nothing.
void MarketplaceScreen::renderItem(const QString &id)
{
    if (!m_gridShown || m_gridDirty)
        return;
    for (const MarketItem &item : std::as_const(m_items))
        if (item.id == id) {
            m_grid->updateItem(id, MarketGridKind::item(item, m_savingIds.contains(id)).data);
            return;
        }
}

// Fits the card height and, for services, the side margins to the list's width and the text scale.
// It can be called often, as it touches the grid only where a value has changed.
void MarketplaceScreen::applyGridMetrics()
{
    const int width = m_grid->viewport()->width();
    // A service row's height depends on the text scale alone, a product tile's also on the width.
    const int height = m_services ? serviceRowHeight(m_textScale) : tileHeight(width, m_textScale);
    if (m_services) {
        // Rows are centred and at most 760 px wide.
        const int side = std::max(kMarketSide, (width - kServiceRowMaxWidth) / 2);
        // With a viewport of 1000 px the margin is (1000 - 760) / 2 = 120; at 600 the difference
        // is negative and the minimum of 16 holds. Up to 792 px the margin stays 16.
        if (side != m_grid->sideMargin())
            m_grid->setSideMargin(side);
    }
    if (height != m_kind->height()) {
        // The height has to change first, because the grid measures its cards by the kind.
        m_kind->setHeight(height);
        m_grid->remeasure();
    }
}

// Uses m_grid and m_kind unchecked, so buildViews() must have run before the first resize arrives.
void MarketplaceScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyGridMetrics();
}

// Needed beside resizeEvent() because the viewport can change width while the screen doesn't, as
// when a scroll bar appears.
bool MarketplaceScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The list's own width decides the columns, the tile height and the rows' margins.
    if (watched == m_grid->viewport() && event->type() == QEvent::Resize)
        applyGridMetrics();
    // The event is only watched, never consumed, so the grid still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// Lists the labels of a row's chips. A row that is hidden gives an empty list, except for the
// sections, whose visibility isn't checked; a row name not known here means the summary chips.
QStringList MarketplaceScreen::chipTexts(const QString &row) const
{
    QWidget *holder = row == QLatin1String("sections")        ? m_sectionChips
                      : row == QLatin1String("categories")    ? m_categoryRow
                      : row == QLatin1String("subcategories") ? m_subcategoryRow
                      : row == QLatin1String("audiences")     ? m_audienceRow
                                                              : m_summaryRow;
    QStringList texts;
    if (!holder || (holder != m_sectionChips && !holder->isVisibleTo(const_cast<MarketplaceScreen *>(this))))
        return texts;
    // Chips replaced by renderChips() remain children until the event loop runs, so those marked
    // "deleted" are left out; otherwise a row just rebuilt would list old and new ones together.
    for (QPushButton *chip : holder->findChildren<QPushButton *>())
        if (chip->property("marketChip").toBool() && !chip->property("deleted").toBool())
            texts << chip->property("chipLabel").toString();
    return texts;
}

// Finds each chip again by its label, so two chips of one row with the same label would both be
// judged by the first.
QStringList MarketplaceScreen::selectedChips(const QString &row) const
{
    QStringList selected;
    for (const QString &text : chipTexts(row))
        if (QPushButton *button = chip(row, text); button && button->isChecked())
            selected << text;
    return selected;
}

// Finds a chip by its label with a single "&", as stored by marketChip(). Unlike chipTexts() it
// doesn't ask whether the row is visible, so it can return a chip of a hidden row.
QPushButton *MarketplaceScreen::chip(const QString &row, const QString &text) const
{
    QWidget *holder = row == QLatin1String("sections")        ? m_sectionChips
                      : row == QLatin1String("categories")    ? m_categoryRow
                      : row == QLatin1String("subcategories") ? m_subcategoryRow
                      : row == QLatin1String("audiences")     ? m_audienceRow
                                                              : m_summaryRow;
    // The section chips don't exist in services mode.
    if (!holder)
        return nullptr;
    for (QPushButton *chip : holder->findChildren<QPushButton *>())
        if (chip->property("marketChip").toBool() && !chip->property("deleted").toBool() &&
            chip->property("chipLabel").toString() == text)
            return chip;
    return nullptr;
}

QStringList MarketplaceScreen::appBarActions() const
{
    QStringList tooltips;
    AppBar *bar = m_scaffold->appBar();
    if (!bar)
        return tooltips;
    // The "marketAction" mark keeps other tool buttons of the bar out. isVisibleTo() judges by the
    // button's own state within the bar, so this works before the screen is shown, and the filters
    // button drops out in the store section.
    for (QToolButton *button : bar->findChildren<QToolButton *>())
        if (button->property("marketAction").toBool() && button->isVisibleTo(bar))
            tooltips << button->toolTip();
    return tooltips;
}

QStringList MarketplaceScreen::menuEntries() const
{
    QStringList entries;
    for (QAction *action : m_menuButton->menu()->actions())
        entries << action->text();
    return entries;
}

// Runs the entry as a click on it would, matching the whole text exactly. A text that matches no
// entry does nothing.
void MarketplaceScreen::triggerMenuEntry(const QString &text)
{
    for (QAction *action : m_menuButton->menu()->actions())
        if (action->text() == text)
            action->trigger();
}

} // namespace nestova
