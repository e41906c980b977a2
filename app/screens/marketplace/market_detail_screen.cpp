/*
 * Shows one marketplace item as a full page for its buyer or its owner. The page is rebuilt whole
 * from m_item, m_viewerId and the two busy actions, so a change of data is a write to these
 * followed by redraw(). The constructor draws the item it was handed, then refresh() fetches the
 * viewer and the current item and draws again. Save, status and delete requests go through act(),
 * whose busy state triggers the redraws, while basket additions have a busy action of their own.
 * Coroutines hold the screen by QPointer and check it after a wait, because the page can be closed
 * meanwhile.
 */
#include "app/screens/marketplace/market_detail_screen.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/chat/open_listing_enquiry.h"
#include "app/screens/chat/share_listing_to_dm.h"
#include "app/screens/marketplace/add_market_item_to_basket.h"
#include "app/screens/marketplace/market_basket_screen.h"
#include "app/screens/marketplace/market_dialogs.h"
#include "app/screens/marketplace/market_ratings_panel.h"
#include "app/screens/marketplace/product_edit_screen.h"
#include "app/screens/marketplace/service_edit_screen.h"
#include "app/screens/marketplace/store_detail_screen.h"
#include "app/screens/shared/property_photo_screen.h"
#include "app/screens/user/business_catalogue_button.h"
#include "app/screens/user/public_user_profile_screen.h"
#include "app/services/business/market_order_api.h"
#include "app/services/business/market_vocabulary.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/campus_error.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/flow_layout.h"
#include "app/widgets/market_basket_icon.h"
#include "app/widgets/market_photo.h"
#include "app/widgets/page_text.h"
#include "app/widgets/photo_pager.h"
#include "app/widgets/property_location_actions.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/service_arrangement_panel.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/theme/theme_scope.h"
#include "engine/url_launcher.h"

namespace nestova {

namespace {

constexpr int kItemPageMaxWidth = 960;
constexpr int kGalleryHeight = 340;
constexpr int kSellerPhotoSize = 40;

// The heading of a body section; the fixed object name lets a style sheet or a search find the
// headings.
QLabel *itemHeading(const QString &text)
{
    return plainText(text, QStringLiteral("itemHeading"), "subtitle");
}

// The icon is drawn inside the theme callback because its colour is baked into the picture: a new
// theme needs a new icon, not just a repaint. Pass onPrimary for a filled button, where an icon in
// the primary colour would vanish into the background.
void itemIcon(QAbstractButton *button, const QString &icon, bool onPrimary)
{
    ThemeFollower::follow(button, [button, icon, onPrimary](const MaterialTheme &theme) {
        const QRgb colour = onPrimary ? theme.scheme.onPrimary : theme.scheme.primary;
        button->setIcon(AppFonts::icon(icon, QColor::fromRgba(colour), 18));
    });
}

// The label is fixed to the glyph's size, so rows that use it line up whatever the glyph is. The
// pixmap is drawn in the callback for the same reason as in itemIcon.
QLabel *iconLabel(const QString &icon, int size, bool primary = false)
{
    auto *glyph = new QLabel;
    glyph->setFixedSize(size, size);
    ThemeFollower::follow(glyph, [glyph, icon, size, primary](const MaterialTheme &theme) {
        const QRgb colour = primary ? theme.scheme.primary : theme.scheme.onSurfaceVariant;
        glyph->setPixmap(AppFonts::icon(icon, QColor::fromRgba(colour), size).pixmap(size, size));
    });
    return glyph;
}

QWidget *itemChip(const QString &text, const QString &icon = QString())
{
    auto *chip = new QWidget;
    chip->setObjectName(QStringLiteral("itemChip"));
    chip->setAttribute(Qt::WA_StyledBackground);
    auto *row = new QHBoxLayout(chip);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(4);
    // Without an icon no empty label is added, so the text starts right at the chip's left margin.
    if (!icon.isEmpty())
        row->addWidget(iconLabel(icon, 14));
    auto *label = plainText(text, "caption");
    // A chip stays on one line; the flow layout moves the whole chip to the next row instead of
    // breaking its text.
    label->setWordWrap(false);
    label->setObjectName(QStringLiteral("itemChipText"));
    row->addWidget(label);
    ThemeFollower::follow(chip, [chip](const MaterialTheme &theme) {
        // The selector names the chip itself, so the background and rounded corners do not cascade
        // to the labels inside it.
        chip->setStyleSheet(QStringLiteral("QWidget#itemChip { background: %1; border-radius: 8px; }")
                                .arg(QColor::fromRgba(theme.scheme.surfaceContainerHighest).name()));
    });
    return chip;
}

// A row of the seller and phone lists: a leading view, a title and subtitle, a trailing icon;
// clicking it runs `onClick`.
class ItemTile : public QWidget {
public:
    // The tile takes over `leading` through its layout, so the caller passes a fresh widget and
    // does not delete it. The texts get the stretch, which pushes the trailing icon to the right
    // edge.
    ItemTile(QWidget *leading, const QString &title, const QString &subtitle, const QString &trailing,
             std::function<void()> onClick)
        : m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the tile when the pointer enters or leaves, which a hover style depends
        // on.
        setAttribute(Qt::WA_Hover);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 6, 0, 6);
        row->setSpacing(14);
        row->addWidget(leading, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_title = plainText(title, "body");
        m_title->setObjectName(QStringLiteral("tileTitle"));
        texts->addWidget(m_title);
        auto *sub = plainText(subtitle, "muted");
        sub->setObjectName(QStringLiteral("tileSubtitle"));
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        row->addWidget(iconLabel(trailing, 20), 0, Qt::AlignVCenter);
    }
    QString title() const { return m_title->text(); }
    // Runs the same callback as a mouse click, without needing an event or a position.
    void click() { m_onClick(); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The click counts on release and only inside the tile, as with a button: pressing,
        // dragging off the row and letting go does nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
    QLabel *m_title;
};

} // namespace

// The base class starts without an app bar; the first redraw() supplies it. Both busy actions are
// created in the initialiser list because redraw() asks isBusy() and isAdding() straight away.
MarketDetailScreen::MarketDetailScreen(std::shared_ptr<MarketplaceApi> api, MarketItem item, QWidget *parent)
    : AppScaffold(nullptr, parent), m_api(std::move(api)), m_item(std::move(item)), m_busy(new BusyAction(this)),
      m_adding(new BusyAction(this))
{
    setObjectName(QStringLiteral("marketDetailScreen"));
    // Redrawing on each change of the running state both disables the controls when an action
    // starts and shows the m_item it left behind when it ends. That is why the actions below write
    // m_item without calling redraw() themselves.
    connect(m_busy, &BusyAction::runningChanged, this, [this] { redraw(); });
    connect(m_adding, &BusyAction::runningChanged, this, [this] { redraw(); });
    redraw();
    // The item passed in may come from a list and be out of date, and m_viewerId is not known yet,
    // so the page loads both as soon as it has something to show.
    startDetached(refresh());
}

MarketDetailScreen::~MarketDetailScreen() = default;

bool MarketDetailScreen::isBusy() const { return m_busy->isRunning(); }

bool MarketDetailScreen::isAdding() const { return m_adding->isRunning(); }

// Makes a new wrapper on each call, over the same underlying api object as m_api.
std::shared_ptr<SocialApi> MarketDetailScreen::social() const { return std::make_shared<SocialApi>(m_api->api()); }

// ---- Texts ----

QUrl MarketDetailScreen::telLink(const QString &phone)
{
    // Keeps plus signs and the digits 0 to 9 and drops spaces, brackets and dashes: "+12 (34) 5-6"
    // becomes "tel:+123456". The comparison is by ASCII range, so digits of other scripts are
    // dropped as well. A text with none of these characters gives just "tel:".
    QString dial;
    for (const QChar c : phone)
        if (c == QLatin1Char('+') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            dial.append(c);
    return QUrl(QStringLiteral("tel:") + dial);
}

QString MarketDetailScreen::statusLabel(const MarketItem &item)
{
    // The label names what pressing will do, not the present state, so a sold item reads "Mark
    // available". It has to agree with the direction markSold() picks from the same status.
    if (item.status == QLatin1String("sold"))
        return QStringLiteral("Mark available");
    return item.isService() ? QStringLiteral("Pause service") : QStringLiteral("Mark sold");
}

QStringList MarketDetailScreen::chipTexts(const MarketItem &item)
{
    // The order here is the order on the page. A condition or audience value that has no label in
    // the vocabulary is shown as it came, so a new value still gets a chip.
    QStringList chips;
    if (marketNeedsCondition(item.category))
        chips << marketLabelOf(marketConditionLabels(), item.condition).value_or(item.condition);
    chips << item.categoryLabel();
    if (item.audience && !item.audience->isEmpty())
        chips << marketLabelOf(marketAudienceLabels(), *item.audience).value_or(*item.audience);
    chips << item.city;
    // An active item gets no status chip; a paused service shares the status "sold" with a sold
    // product and differs only in wording.
    if (item.status == QLatin1String("sold"))
        chips << (item.isService() ? QStringLiteral("Unavailable") : QStringLiteral("Sold"));
    return chips;
}

QString MarketDetailScreen::stockText(const MarketItem &item)
{
    // A service shows its duration instead of a stock count. With no duration the text is empty,
    // which tells buildBody() to leave the line out. A product with stock 3 reads "3 available",
    // and one with 0 reads "Out of stock".
    if (item.isService())
        return item.durationMinutes
                   ? QStringLiteral("Appointment duration: %1 minutes").arg(*item.durationMinutes)
                   : QString();
    return item.stockQuantity != 0 ? QStringLiteral("%1 available").arg(item.stockQuantity) : QStringLiteral("Out of stock");
}

QString MarketDetailScreen::basketLabel(const MarketItem &item, bool adding)
{
    // Sold is tested before adding, so an item that turns out to be sold while an addition is
    // running already reads "Unavailable".
    if (item.status == QLatin1String("sold"))
        return QStringLiteral("Unavailable");
    if (adding)
        return QStringLiteral("Adding…");
    return item.isService() ? QStringLiteral("Add to service basket") : QStringLiteral("Add to cart");
}

QString MarketDetailScreen::appBarTitle() const
{
    return m_item.isService() ? QStringLiteral("Service details") : QStringLiteral("Item details");
}

QString MarketDetailScreen::photoChipText() const
{
    // Reads the label in the current body, so the answer is what the page really shows. An item
    // without photos has no such label and gives an empty string.
    auto *label = m_scroll ? m_scroll->findChild<QLabel *>(QStringLiteral("photoChip")) : nullptr;
    return label ? label->text() : QString();
}

QList<QWidget *> MarketDetailScreen::phoneRows() const
{
    return m_scroll ? m_scroll->findChildren<QWidget *>(QStringLiteral("phoneRow")) : QList<QWidget *>();
}

// ---- Drawing ----

void MarketDetailScreen::redraw()
{
    // A place not yet restored after the last redraw is still the reader's place.
    const int scrolled = m_scrollTarget ? *m_scrollTarget : m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    // The new app bar comes first and replaces the old one within buildAppBar(); the body and the
    // bottom bar are swapped here. The scroll place had to be read before this, since buildBody()
    // points m_scroll at the new list.
    buildAppBar();
    // The old body is remembered before setBody() replaces it, and is freed with deleteLater()
    // because redraw() may be running inside a signal of one of its own buttons: pressing the save
    // toggle starts an action, which changes the running state, which redraws.
    QWidget *old = body();
    setBody(buildBody());
    if (old)
        old->deleteLater();
    // For a viewer who is not a buyer buildBuyerBar() returns null, which leaves the page without
    // a bottom bar while the old one is still disposed of.
    QWidget *oldBar = bottomNavigationBar();
    setBottomNavigationBar(buildBuyerBar());
    if (oldBar)
        oldBar->deleteLater();
    if (m_scroll)
        keepPlace(scrolled);
}

void MarketDetailScreen::keepPlace(int place)
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // The target is stored apart from the bar's value because a fresh list may still have a range
    // of 0 and clamp the value. With a place of 900 and a first maximum of 0, the bar stands at 0
    // while the target stays 900.
    m_scrollTarget = place;
    bar->setValue(place);
    // The rebuilt list settles its height over several layout passes (wrapped texts, the ratings
    // loading again), and a pass that makes it shorter for a moment would clamp the place: each
    // new range takes it back there, until the list is moved elsewhere (by the reader, or to show
    // a focused control).
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        // With a target of 900, a pass that cuts the maximum to 600 puts the bar at 600, and a
        // later maximum of 1200 brings it back to 900. Comparing the bar with that of m_scroll
        // ignores late signals from a replaced list that is still waiting to be deleted.
        if (m_scrollTarget && m_scroll && m_scroll->verticalScrollBar() == bar)
            bar->setValue(std::min(*m_scrollTarget, maximum));
    });
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        // A value equal to the target, capped by the maximum, is the restoring itself or Qt's
        // clamping, and keeps the target. Another value means the list was moved: at target 900
        // and maximum 1200, a move to 700 drops the target, and later range changes leave the list
        // alone.
        if (m_scrollTarget && m_scroll && m_scroll->verticalScrollBar() == bar &&
            value != std::min(*m_scrollTarget, bar->maximum()))
            m_scrollTarget.reset();
    });
}

void MarketDetailScreen::buildAppBar()
{
    auto *bar = new AppBar(appBarTitle());
    const bool busy = isBusy();
    bar->addAction(QStringLiteral("send"), QStringLiteral("Share listing"), [this] {
        startDetached(shareListingToDM(this, social(), QStringLiteral("market"), m_item.id));
    });
    // The pointers to optional parts are cleared before the conditions that may set them, so they
    // do not keep pointing into the bar that is about to be deleted.
    m_staleIcon = nullptr;
    if (m_item.stale) {
        // The callback is empty because the icon only informs; there is nothing to do on a click.
        m_staleIcon = bar->addAction(QStringLiteral("update"), QStringLiteral("Availability not recently confirmed"), [] {});
        m_staleIcon->setObjectName(QStringLiteral("staleIcon"));
        // Setting an invalid QVariant removes the dynamic property. The icon is then given
        // directly, in a fixed orange instead of a theme colour.
        m_staleIcon->setProperty("materialIcon", QVariant());
        m_staleIcon->setIcon(AppFonts::icon(QStringLiteral("update"), QColor(0xFB, 0x8C, 0x00), 24));
        m_staleIcon->setIconSize(QSize(24, 24));
    }
    m_safety = nullptr;
    m_manageButton = nullptr;
    m_manageMenu = nullptr;
    // A buyer gets the safety actions and an owner the manage menu. A viewer who counts as neither
    // sees only the share action and, where it applies, the stale icon.
    if (isBuyer()) {
        SafetyActions::Inputs inputs;
        inputs.api = social();
        inputs.targetType = QStringLiteral("market");
        inputs.targetId = m_item.id;
        inputs.ownerUserId = m_item.sellerId;
        inputs.currentUserId = m_viewerId;
        m_safety = new SafetyActions(inputs);
        bar->addActionWidget(m_safety);
    } else if (isOwner()) {
        auto *button = new QToolButton;
        button->setObjectName(QStringLiteral("manageItem"));
        button->setToolTip(QStringLiteral("Manage item"));
        button->setProperty("materialIcon", QStringLiteral("more_vert"));
        // The button has no action of its own, so the menu opens at once on a press. The style
        // sheet below hides the small arrow Qt would add for it.
        button->setPopupMode(QToolButton::InstantPopup);
        button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        // Fixed when the bar is built; the redraw at the end of the running action makes a new,
        // enabled button.
        button->setEnabled(!busy);
        // QToolButton::setMenu() does not take ownership, so the button is made the menu's parent
        // and the two are deleted together.
        auto *menu = new QMenu(button);
        connect(menu->addAction(QStringLiteral("Edit item")), &QAction::triggered, this, [this] { startDetached(edit()); });
        // One entry serves both directions; markSold() decides from the status whether to sell,
        // pause or reactivate.
        connect(menu->addAction(statusLabel(m_item)), &QAction::triggered, this, [this] { startDetached(markSold()); });
        connect(menu->addAction(QStringLiteral("Delete item")), &QAction::triggered, this, [this] { startDetached(remove()); });
        button->setMenu(menu);
        m_manageButton = button;
        m_manageMenu = menu;
        bar->addActionWidget(button);
    }
    QWidget *old = appBar();
    setAppBar(bar);
    if (old)
        old->deleteLater();
}

QWidget *MarketDetailScreen::buildBody()
{
    const bool service = m_item.isService();
    const bool busy = isBusy();
    QVBoxLayout *column = nullptr;
    // CentredColumn returns the scroll area and hands back through `column` the layout that the
    // sections below are added to in page order.
    m_scroll = CentredColumn::scrolling(kItemPageMaxWidth, &column);
    m_scroll->setObjectName(QStringLiteral("marketDetailBody"));
    // The list is rebuilt on every redraw, and its pull-to-refresh with it.
    m_refresher = new RefreshIndicator(m_scroll, [self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->refresh();
    });

    // Gallery.
    auto *gallery = new QWidget;
    gallery->setObjectName(QStringLiteral("gallery"));
    // A fixed height keeps the content below in place when the reader moves between photos of
    // different shapes or when there is no photo.
    gallery->setFixedHeight(kGalleryHeight);
    // The pager and the photo counter both go into cell (0, 0), which is how the counter comes to
    // lie over the photo's corner.
    auto *galleryLayout = new QGridLayout(gallery);
    galleryLayout->setContentsMargins(0, 0, 0, 0);
    m_pager = nullptr;
    const QStringList images = m_item.images;
    if (images.isEmpty()) {
        auto *placeholder = new MarketPhoto;
        placeholder->setObjectName(QStringLiteral("photoPlaceholder"));
        placeholder->setCornerRadius(14);
        galleryLayout->addWidget(placeholder, 0, 0);
    } else {
        auto *pager = new PhotoPager;
        for (const QString &url : images) {
            auto *photo = new MarketPhoto(url);
            photo->setCornerRadius(14);
            photo->setCursor(Qt::PointingHandCursor);
            pager->addPage(photo);
        }
        // m_photoIndex outlives the redraws, so the reader stays on the same photo, but a reloaded
        // item can have fewer. Index 4 with 3 images left goes back to 0.
        if (m_photoIndex >= images.size())
            m_photoIndex = 0;
        // Set before currentChanged is connected, so restoring the photo does not run the handler
        // below.
        pager->setCurrentIndex(m_photoIndex);
        galleryLayout->addWidget(pager, 0, 0);
        // The index counts from 0 and the reader from 1: index 0 of 5 photos shows "1 / 5".
        auto *chip = new QLabel(QStringLiteral("%1 / %2").arg(m_photoIndex + 1).arg(images.size()));
        chip->setObjectName(QStringLiteral("photoChip"));
        chip->setContentsMargins(8, 4, 8, 4);
        ThemeFollower::follow(chip, [chip](const MaterialTheme &theme) {
            chip->setStyleSheet(QStringLiteral("QLabel#photoChip { background: %1; color: %2; border-radius: 10px; margin: 10px; }")
                                    .arg(QColor::fromRgba(theme.scheme.surface).name(), QColor::fromRgba(theme.scheme.onSurface).name()));
        });
        galleryLayout->addWidget(chip, 0, 0, Qt::AlignRight | Qt::AlignBottom);
        // The chip is the connection's context, so the handler ends with it. Writing m_photoIndex
        // here is what lets the next redraw open on the photo being viewed. The count can be
        // captured because another list of images comes with another pager.
        connect(pager, &PhotoPager::currentChanged, chip, [this, chip, count = images.size()](int index) {
            m_photoIndex = index;
            chip->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(count));
        });
        connect(pager, &PhotoPager::pageTapped, this,
                [this](int index) { startDetached(PropertyPhotoScreen::open(this, m_item.images, index)); });
        m_pager = pager;
    }
    column->addWidget(gallery);

    // Stock or duration.
    const QString stock = stockText(m_item);
    // Empty for a service without a duration; an empty label would still take up spacing in the
    // column.
    if (!stock.isEmpty()) {
        auto *label = plainText(stock, "muted");
        label->setObjectName(QStringLiteral("stockText"));
        column->addWidget(label);
    }

    // Price and the save toggle.
    auto *priceRow = new QHBoxLayout;
    auto *price = plainText(m_item.priceLabel(), "headline");
    price->setObjectName(QStringLiteral("priceText"));
    QFont priceFont = price->font();
    priceFont.setWeight(QFont::Black);
    price->setFont(priceFont);
    priceRow->addWidget(price, 1);
    auto *save = new QToolButton;
    save->setObjectName(QStringLiteral("saveToggle"));
    // The tooltip names the action while the icon shows the state: a filled heart goes with
    // "Unsave item".
    save->setToolTip(m_item.saved ? QStringLiteral("Unsave item") : QStringLiteral("Save item"));
    save->setAutoRaise(true);
    save->setEnabled(!busy);
    // Copied out so that the theme callback keeps drawing the state this button was built for,
    // without reaching into the screen.
    const bool saved = m_item.saved;
    ThemeFollower::follow(save, [save, saved](const MaterialTheme &theme) {
        const QColor colour = saved ? QColor::fromRgba(theme.scheme.error) : QColor::fromRgba(theme.scheme.onSurfaceVariant);
        save->setIcon(AppFonts::icon(saved ? QStringLiteral("favorite") : QStringLiteral("favorite_border"), colour, 26));
        save->setIconSize(QSize(26, 26));
    });
    connect(save, &QToolButton::clicked, this, [this] { startDetached(toggleSaved()); });
    m_saveButton = save;
    priceRow->addWidget(save, 0, Qt::AlignVCenter);
    column->addLayout(priceRow);

    auto *title = plainText(m_item.title, "headline");
    title->setObjectName(QStringLiteral("itemTitle"));
    column->addWidget(title);

    // Chips.
    auto *chips = new QWidget;
    chips->setObjectName(QStringLiteral("itemChips"));
    auto *flow = new FlowLayout(8, 8, false, chips);
    const QStringList chipList = chipTexts(m_item);
    // chipTexts() returns bare strings, so the location chip is recognised by comparing its text
    // with the city, and only a match gets the pin.
    for (const QString &text : chipList)
        flow->addWidget(itemChip(text, text == m_item.city ? QStringLiteral("location_on") : QString()));
    column->addWidget(chips);

    // About.
    column->addWidget(dividerLine());
    column->addWidget(itemHeading(service ? QStringLiteral("About this service") : QStringLiteral("About this item")));
    auto *description = plainText(m_item.description, "body");
    description->setObjectName(QStringLiteral("itemDescription"));
    column->addWidget(description);
    if (service)
        column->addWidget(new ServiceArrangementPanel(m_item));

    // Location.
    m_location = nullptr;
    // The section needs both coordinates, since the location actions are built from them. The
    // address belongs to this section and is shown only along with them.
    if (m_item.latitude && m_item.longitude) {
        column->addWidget(dividerLine());
        column->addWidget(itemHeading(service ? QStringLiteral("Meeting location") : QStringLiteral("Pickup location")));
        if (m_item.address && !m_item.address->isEmpty()) {
            auto *address = plainText(*m_item.address, "body");
            address->setObjectName(QStringLiteral("addressText"));
            column->addWidget(address);
        }
        m_location = new PropertyLocationActions(LatLng{*m_item.latitude, *m_item.longitude}, true, true);
        column->addWidget(m_location, 0, Qt::AlignLeft);
    }

    // Store.
    m_storeButton = nullptr;
    // The store is optional. visitStore() tests the id again, because m_item may have been
    // replaced between drawing and pressing.
    if (m_item.storeId) {
        m_storeButton = new QPushButton(QStringLiteral("Visit store"));
        m_storeButton->setObjectName(QStringLiteral("visitStore"));
        m_storeButton->setProperty("variant", "text");
        itemIcon(m_storeButton, QStringLiteral("storefront"), false);
        connect(m_storeButton, &QPushButton::clicked, this, [this] { startDetached(visitStore()); });
        column->addWidget(m_storeButton, 0, Qt::AlignLeft);
    }

    // Seller.
    column->addWidget(dividerLine());
    QWidget *avatar = nullptr;
    if (m_item.sellerPhotoUrl && !m_item.sellerPhotoUrl->isEmpty()) {
        auto *photo = new CachedProfilePhoto(*m_item.sellerPhotoUrl);
        photo->setCircular(true);
        photo->setFixedSize(kSellerPhotoSize, kSellerPhotoSize);
        avatar = photo;
    } else {
        // The fallback icon has the same size as the photo, so the row looks the same height with
        // or without one.
        avatar = iconLabel(QStringLiteral("person"), kSellerPhotoSize);
    }
    auto *seller = new ItemTile(avatar, QStringLiteral("@") + m_item.sellerUsername, QStringLiteral("View seller profile"),
                                QStringLiteral("chevron_right"), [this] { openSellerProfile(); });
    seller->setObjectName(QStringLiteral("sellerRow"));
    m_sellerRow = seller;
    column->addWidget(seller);

    // Phones.
    for (const QString &phone : m_item.contactPhones) {
        auto *row = new ItemTile(iconLabel(QStringLiteral("phone"), 24, true), phone,
                                 service ? QStringLiteral("Call service provider") : QStringLiteral("Call seller"),
                                 QStringLiteral("call"), [this, phone] { startDetached(call(phone)); });
        row->setObjectName(QStringLiteral("phoneRow"));
        column->addWidget(row);
    }

    // The seller's catalogue.
    const QJsonObject profile{{QStringLiteral("id"), m_item.sellerId},
                              {QStringLiteral("username"), m_item.sellerUsername},
                              {QStringLiteral("photoUrl"), m_item.sellerPhotoUrl ? QJsonValue(*m_item.sellerPhotoUrl) : QJsonValue()}};
    column->addWidget(new BusinessCatalogueButton(social(), profile, QStringLiteral("View catalogue")));

    // The owner's buttons.
    m_ownerButtons = nullptr;
    m_editButton = nullptr;
    m_statusButton = nullptr;
    m_deleteButton = nullptr;
    if (isOwner()) {
        auto *buttons = new QWidget;
        buttons->setObjectName(QStringLiteral("ownerButtons"));
        auto *row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 8, 0, 8);
        row->setSpacing(8);
        m_editButton = new QPushButton(QStringLiteral("Edit item"));
        m_editButton->setObjectName(QStringLiteral("editItem"));
        m_editButton->setProperty("variant", "outlined");
        itemIcon(m_editButton, QStringLiteral("edit"), false);
        m_statusButton = new QPushButton(statusLabel(m_item));
        m_statusButton->setObjectName(QStringLiteral("statusItem"));
        m_statusButton->setProperty("variant", "filled");
        m_deleteButton = new QPushButton(QStringLiteral("Delete item"));
        m_deleteButton->setObjectName(QStringLiteral("deleteItem"));
        m_deleteButton->setProperty("variant", "text");
        itemIcon(m_deleteButton, QStringLiteral("delete"), false);
        // Equal stretch gives the three buttons the same width, and all are disabled while an
        // action runs. They start the same methods as the entries of the manage menu.
        for (QPushButton *button : {m_editButton.data(), m_statusButton.data(), m_deleteButton.data()}) {
            button->setEnabled(!busy);
            row->addWidget(button, 1);
        }
        connect(m_editButton, &QPushButton::clicked, this, [this] { startDetached(edit()); });
        connect(m_statusButton, &QPushButton::clicked, this, [this] { startDetached(markSold()); });
        connect(m_deleteButton, &QPushButton::clicked, this, [this] { startDetached(remove()); });
        m_ownerButtons = buttons;
        column->addWidget(buttons);
    }

    // Ratings.
    QPointer self(this);
    // A new panel is made on each redraw. Its callback reloads the whole item and so draws the
    // page again; it holds the screen weakly because the panel's work may finish after the page
    // has closed.
    m_ratings = new MarketRatingsPanel(m_api, m_item.id, service ? QStringLiteral("service") : QStringLiteral("product"),
                                       false, [self]() -> QCoro::Task<> {
                                           if (self)
                                               co_await self->refresh();
                                       });
    column->addWidget(m_ratings);

    auto *note = plainText(kPaymentNote, "caption");
    note->setObjectName(QStringLiteral("paymentNote"));
    note->setProperty("role", "muted");
    column->addWidget(note);
    column->addSpacing(16);
    return m_scroll;
}

QWidget *MarketDetailScreen::buildBuyerBar()
{
    // Cleared before the early return, so a viewer who is not a buyer leaves no pointer to buttons
    // of the old bar. eventFilter() relies on m_viewBasketButton being current or null.
    m_buyerBar = nullptr;
    m_basketButton = nullptr;
    m_messageButton = nullptr;
    m_viewBasketButton = nullptr;
    if (!isBuyer())
        return nullptr;
    const bool service = m_item.isService();
    const bool sold = m_item.status == QLatin1String("sold");
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("buyerBar"));
    auto *outer = new QVBoxLayout(bar);
    outer->setContentsMargins(16, 12, 16, 12);
    outer->setSpacing(4);
    m_basketButton = new QPushButton(basketLabel(m_item, isAdding()));
    m_basketButton->setObjectName(QStringLiteral("basketButton"));
    m_basketButton->setProperty("variant", "filled");
    m_adding->addControl(m_basketButton);
    // A sold item keeps its button disabled even when nothing is being added. Only m_adding
    // matters in this bar; m_busy, used for save, status and delete, does not disable it.
    m_basketButton->setEnabled(!sold && !isAdding());
    itemIcon(m_basketButton, QStringLiteral("shopping_cart"), true);
    connect(m_basketButton, &QPushButton::clicked, this, [this] { startDetached(addToBasket()); });
    outer->addWidget(m_basketButton);

    auto *links = new QHBoxLayout;
    links->addStretch(1);
    m_messageButton = new QPushButton(service ? QStringLiteral("Message provider") : QStringLiteral("Message seller"));
    m_messageButton->setObjectName(QStringLiteral("messageSeller"));
    m_messageButton->setProperty("variant", "text");
    m_messageButton->setEnabled(!sold);
    itemIcon(m_messageButton, QStringLiteral("chat"), false);
    connect(m_messageButton, &QPushButton::clicked, this, [this] {
        startDetached(openListingEnquiry(this, social(), QStringLiteral("market"), m_item.id, m_item.title, m_item.isService()));
    });
    links->addWidget(m_messageButton);
    const QString kind = service ? QStringLiteral("service") : QStringLiteral("product");
    // Shared by the badge and by the basket page that the button opens; the click handler's copy
    // keeps it alive as long as the button's connection.
    auto orders = std::make_shared<MarketOrderApi>(m_api->api());
    m_viewBasketButton = new QPushButton(QStringLiteral("View basket"));
    m_viewBasketButton->setObjectName(QStringLiteral("viewBasket"));
    m_viewBasketButton->setProperty("variant", "text");
    // The badge sits over the button's own (blank) icon place, so that it keeps its count.
    QPixmap blank(24, 24);
    blank.fill(Qt::transparent);
    m_viewBasketButton->setIcon(QIcon(blank));
    m_viewBasketButton->setIconSize(QSize(24, 24));
    // The badge is a child of the button but in no layout, so it has no position of its own until
    // eventFilter() places it.
    auto *badge = new MarketBasketIcon(orders, kind, m_viewBasketButton);
    // Without this the badge would take the clicks that land on it and the basket would not open
    // from there.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_viewBasketButton->installEventFilter(this);
    connect(m_viewBasketButton, &QPushButton::clicked, this, [this, orders, kind] {
        // push() yields a QVariant task while this call passes on one without a result, so a small
        // coroutine waits for it and drops the value. The task is a parameter, not a capture,
        // because parameters are moved into the coroutine's frame, while the temporary lambda is
        // destroyed at the end of the statement.
        if (Navigator *navigator = Navigator::of(this))
            startDetached([](QCoro::Task<QVariant> pushing) -> QCoro::Task<> { co_await std::move(pushing); }(
                navigator->push(new MarketBasketScreen(orders, kind), QStringLiteral("MarketBasketScreen"))));
    });
    links->addWidget(m_viewBasketButton);
    links->addStretch(1);
    outer->addLayout(links);
    m_buyerBar = bar;
    return bar;
}

bool MarketDetailScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Placed again on Show as well as Resize, as both can be the first moment the button has its
    // real size. A replaced button no longer equals m_viewBasketButton and is ignored.
    if (watched == m_viewBasketButton && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        if (auto *badge = m_viewBasketButton->findChild<MarketBasketIcon *>()) {
            // Where the style draws the icon: the text and icon are centred together.
            const QSize content = m_viewBasketButton->sizeHint();
            // Half the spare width is where the centred content begins. With a width of 160, a
            // hint of 120 and a margin of 6, left is 20 and the badge goes to 20 + 3 + 4 = 27. A
            // button narrower than its hint makes left negative, and max() keeps the badge from
            // starting outside it.
            const int left = (m_viewBasketButton->width() - content.width()) / 2;
            QStyleOptionButton option;
            option.initFrom(m_viewBasketButton);
            const int padding = m_viewBasketButton->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, m_viewBasketButton);
            badge->move(std::max(0, left + padding / 2 + 4), (m_viewBasketButton->height() - badge->height()) / 2);
        }
    }
    // The event is only observed, so it still goes on to the base class and the button handles its
    // own resize.
    return AppScaffold::eventFilter(watched, event);
}

void MarketDetailScreen::openSellerProfile()
{
    // Outside a navigator there is nowhere to push the page, and the click does nothing.
    if (Navigator *navigator = Navigator::of(this))
        startDetached([](QCoro::Task<QVariant> pushing) -> QCoro::Task<> { co_await std::move(pushing); }(
            navigator->push(new PublicUserProfileScreen(social(), m_item.sellerId), QStringLiteral("PublicUserProfileScreen"))));
}

// ---- Actions ----

QCoro::Task<> MarketDetailScreen::refresh()
{
    // The QPointer tells whether the screen still exists after a wait, and the copied shared
    // pointer keeps the api alive through the waits even if it does not. Nothing here goes through
    // m_busy, so the controls stay usable during a reload and the redraw has to be explicit.
    QPointer self(this);
    auto api = m_api;
    // Both requests leave now; the page needs both answers.
    auto viewerTask = api->currentUserId();
    auto detailTask = api->detail(m_item.id);
    std::exception_ptr failure;
    QString viewer;
    std::optional<MarketItem> fresh;
    try {
        viewer = co_await std::move(viewerTask);
    } catch (...) {
        failure = std::current_exception();
    }
    // The second answer is awaited even if the first request failed, so both have ended before
    // anything is decided. When both fail, the first failure is the one reported.
    try {
        fresh = co_await std::move(detailTask);
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    // A cancellation is passed on to the caller before any other handling, so that it is not shown
    // to the reader as an error.
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    // On a failure m_item and m_viewerId stay as they were, so the page keeps showing the last
    // good data behind the message.
    if (failure) {
        co_await campusError(this, failure);
        co_return;
    }
    // Viewer and item are replaced together and drawn once, so the page does not mix a new viewer
    // with an old item. `fresh` has a value here, since a failed detail request would have
    // returned above.
    m_viewerId = viewer;
    m_item = std::move(*fresh);
    if (m_photoIndex >= m_item.images.size())
        m_photoIndex = 0;
    redraw();
}

QCoro::Task<> MarketDetailScreen::act(std::function<QCoro::Task<>()> action)
{
    // A second action is dropped, not queued. Callers that ask the reader something first test
    // this themselves too, but it is tested again here because another action may have started
    // while their dialog was open.
    if (isBusy())
        co_return;
    QPointer self(this);
    std::exception_ptr failure;
    try {
        // run() changes the running state around the action, and the constructor's connection
        // turns that into redraws. The action therefore has to have written m_item before it
        // finishes.
        auto running = m_busy->run(std::move(action));
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    // An ordinary failure ends here with a message and is not thrown on, so a caller cannot tell
    // success from failure by the return. remove() keeps a flag of its own for that.
    if (failure && self)
        co_await campusError(this, failure);
}

QCoro::Task<> MarketDetailScreen::toggleSaved()
{
    QPointer self(this);
    auto api = m_api;
    const QString id = m_item.id;
    // The wanted state is fixed before the request, so it is the opposite of what the reader saw
    // when pressing, even if m_item is replaced meanwhile.
    const bool saved = !m_item.saved;
    // Named before the wait: a lambda made inside a co_await expression is destroyed twice.
    std::function<QCoro::Task<>()> action = [self, api, id, saved]() -> QCoro::Task<> {
        // The change is sent first and the item read again after it, so the heart shows what the
        // server holds and not an assumed state. The photo index is checked because the reread
        // item may have fewer images.
        co_await api->save(id, saved);
        MarketItem fresh = co_await api->detail(id);
        if (self) {
            self->m_item = std::move(fresh);
            if (self->m_photoIndex >= self->m_item.images.size())
                self->m_photoIndex = 0;
        }
    };
    auto running = act(std::move(action));
    co_await std::move(running);
}

QCoro::Task<> MarketDetailScreen::markSold()
{
    if (isBusy())
        co_return;
    QPointer self(this);
    const bool sold = m_item.status == QLatin1String("sold");
    const QString id = m_item.id;
    auto api = m_api;
    std::optional<qint64> stock;
    // Only a product coming back on sale needs a stock count. A service in either direction, or a
    // product being sold, gets a plain confirmation and leaves `stock` empty.
    if (sold && !m_item.isService()) {
        auto asking = RestockDialog::ask(this, m_item.stockQuantity);
        stock = co_await std::move(asking);
        // No value means the dialog was dismissed, and the status stays as it is.
        if (!stock || !self)
            co_return;
    } else {
        const QString title = sold ? QStringLiteral("Make this item available again?")
                              : m_item.isService() ? QStringLiteral("Pause this service?")
                                                   : QStringLiteral("Mark this item as sold?");
        auto asking = confirm(this, title, kStatusMessage);
        const std::optional<bool> answer = co_await std::move(asking);
        // The answer is an optional bool, so comparing with true treats a dismissed dialog like a
        // "no".
        if (answer != true || !self)
            co_return;
    }
    // The status is turned round from what it was before the dialog. A sold product restocked with
    // 5 sends "active" and 5; an active one sends "sold" and no stock.
    const QString status = sold ? QStringLiteral("active") : QStringLiteral("sold");
    std::function<QCoro::Task<>()> action = [self, api, id, status, stock]() -> QCoro::Task<> {
        // This request returns the changed item, so no second read is needed as in toggleSaved().
        MarketItem changed = co_await api->status(id, status, stock);
        if (self)
            self->m_item = std::move(changed);
    };
    auto running = act(std::move(action));
    co_await std::move(running);
}

QCoro::Task<> MarketDetailScreen::remove()
{
    if (isBusy())
        co_return;
    QPointer self(this);
    auto asking = confirm(this, QStringLiteral("Delete this item?"),
                          QStringLiteral("Your listing and photos will be removed. This cannot be undone."));
    const std::optional<bool> answer = co_await std::move(asking);
    if (answer != true || !self)
        co_return;
    auto api = m_api;
    const QString id = m_item.id;
    // The flag is shared because act() swallows failures: it turns true only once deleteItem() has
    // returned. The action holds its own reference, so the flag lives as long as either side needs
    // it.
    auto deleted = std::make_shared<bool>(false);
    std::function<QCoro::Task<>()> action = [api, id, deleted]() -> QCoro::Task<> {
        co_await api->deleteItem(id);
        *deleted = true;
    };
    auto running = act(std::move(action));
    co_await std::move(running);
    // After a failed deletion the reader stays on the page, where act() has already shown the
    // error; only a real deletion closes it.
    if (!*deleted || !self)
        co_return;
    if (Navigator *navigator = Navigator::of(this))
        navigator->popRoute(this);
}

QCoro::Task<> MarketDetailScreen::edit()
{
    QPointer self(this);
    // The navigator is looked up before the editor is created, so no ownerless editor is left when
    // there is none.
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // The casts give both branches the common type QWidget *, which the conditional operator
    // needs.
    QWidget *editor = m_item.isService() ? static_cast<QWidget *>(new ServiceEditScreen(m_api, m_item))
                                         : static_cast<QWidget *>(new ProductEditScreen(m_api, m_item));
    auto pushing = navigator->push(editor, m_item.isService() ? QStringLiteral("ServiceEditScreen") : QStringLiteral("ProductEditScreen"));
    co_await std::move(pushing);
    // The editor's result is not looked at: the item is read again after it whether or not
    // something was saved.
    if (self)
        co_await refresh();
}

QCoro::Task<> MarketDetailScreen::addToBasket()
{
    // The same conditions that disable the button, tested again for calls that do not come from
    // it.
    if (isAdding() || m_item.status == QLatin1String("sold"))
        co_return;
    QPointer self(this);
    BusyAction *adding = m_adding;
    // Bound to a name first: GCC 12 mishandles a lambda temporary inside co_await.
    BusyAction::Action action = [self, api = m_api, item = m_item]() -> QCoro::Task<> {
        if (self)
            co_await addMarketItemToBasket(self, api, item);
    };
    co_await adding->run(std::move(action));
}

QCoro::Task<> MarketDetailScreen::call(QString phone)
{
    // The number is taken by value because a coroutine keeps its parameters over a wait, while a
    // reference could outlive the row it came from.
    QPointer self(this);
    bool opened = false;
    try {
        opened = co_await platform<UrlLauncher>().openUrl(telLink(phone));
    } catch (const std::exception &) {
        // A launcher that throws and one that answers false are treated alike, and both lead to
        // the same message below.
        opened = false;
    }
    if (self && !opened)
        co_await showAppError(this, kCallFailedText);
}

QCoro::Task<> MarketDetailScreen::visitStore()
{
    if (!m_item.storeId)
        co_return;
    QPointer self(this);
    auto api = m_api;
    // Read before the wait, so the store page opens on the kind of item the reader came from even
    // if m_item is replaced while the store loads.
    const bool services = m_item.isService();
    std::exception_ptr failure;
    std::optional<MarketStore> store;
    try {
        auto loading = api->store(*m_item.storeId);
        // The store is loaded before its page is pushed, so a failure shows its message over this
        // page and no empty store page appears.
        store = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    rethrowIfCancelled(failure);
    if (!self)
        co_return;
    if (failure) {
        co_await campusError(this, failure);
        co_return;
    }
    if (Navigator *navigator = Navigator::of(this)) {
        // The store is moved into the new page, which is fine because `store` is not used
        // afterwards; the api is shared with it.
        auto pushing = navigator->push(new StoreDetailScreen(api, std::move(*store), services), QStringLiteral("StoreDetailScreen"));
        co_await std::move(pushing);
    }
}

} // namespace nestova
