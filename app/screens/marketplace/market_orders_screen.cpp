/*
 * Shows the user's market orders as a list of cards, with a switch between buying and selling and
 * a row of status chips. User choices, the retry button, pull to refresh and a return from an
 * order's page go through load(), which drives a PagedLoader that calls back into fetchOrders()
 * for each page. The loader's signals copy its result into m_orders and call render(), which
 * rebuilds the cards from m_orders and the loader's busy and failure state. The mode, status and
 * kind members are read when a request is made, so they must be set before load() is called.
 */
#include "app/screens/marketplace/market_orders_screen.h"

#include <QDateTime>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "app/utils/iso_time.h"
#include "app/config/campus_palette.h"
#include "app/screens/marketplace/market_order_screen.h"
#include "app/services/business/market_order_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/order_texts.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/network_image.h"
#include "app/widgets/order_frames.h"
#include "app/widgets/page_text.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/segmented_control.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/tap_frame.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// Compared with m_mode to pick the wording and the other party on each card, and used as the id of
// the second segment.
const QString kSelling = QStringLiteral("selling");

struct StatusChip {
    const char *label;
    const char *value; // none: every status
};

// The order here is the order of the chips on screen. The values go to the API as the status
// filter and are compared with m_status to mark the chosen chip, so they must match the status
// words the orders carry.
const StatusChip kStatusChips[] = {
    {"All", nullptr},           {"Pending", "pending"},     {"In progress", "in_progress"}, {"Confirmed", "confirmed"},
    {"Ready", "ready"},         {"Completed", "completed"}, {"Cancelled", "cancelled"},
};

// Statuses without a case of their own, such as "confirmed", "ready" or "in_progress", take the
// primary colour, so an unknown status still gets a readable chip.
QRgb ordersStatusColour(const MaterialTheme &theme, const CampusPalette &palette, const QString &status)
{
    if (status == QLatin1String("cancelled"))
        return theme.scheme.error;
    if (status == QLatin1String("completed"))
        return palette.completedOrder();
    // A tertiary colour of 0 counts as not set by the theme, and the secondary colour stands in
    // for it.
    if (status == QLatin1String("pending"))
        return theme.scheme.tertiary ? theme.scheme.tertiary : theme.scheme.secondary;
    return theme.scheme.primary;
}

// The colour is baked into the pixmap, so the icon is drawn inside the theme callback; drawn once
// outside it, it would keep the old colour after a theme change.
QLabel *ordersIcon(QWidget *owner, const QString &glyph, int size)
{
    auto *icon = new QLabel(owner);
    icon->setFixedSize(size, size);
    ThemeFollower::follow(icon, [icon, glyph, size](const MaterialTheme &theme) {
        icon->setPixmap(AppFonts::icon(glyph, QColor::fromRgba(theme.scheme.onSurfaceVariant), size).pixmap(size, size));
    });
    return icon;
}

// A missing or non-array "images" gives an empty list, and an entry that is not text becomes an
// empty string rather than being skipped.
QStringList ordersImages(const QJsonObject &item)
{
    QStringList images;
    for (const QJsonValue &image : item.value(QStringLiteral("images")).toArray())
        images << image.toString();
    return images;
}

} // namespace

// Builds the whole page first, then calls render() and starts the first load at the end. The
// widgets are created in an order that lets the loader's callbacks find what they use by the time
// a load starts.
MarketOrdersScreen::MarketOrdersScreen(std::shared_ptr<MarketOrderApi> api, QString mode, std::optional<QString> status,
                                       std::optional<QString> kind, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_mode(std::move(mode)), m_status(std::move(status)), m_kind(std::move(kind))
{
    setObjectName(QStringLiteral("marketOrdersScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(12);
    // Both labels start empty because their words depend on the mode; renderHeader() fills them.
    m_heading = plainText(QString(), QStringLiteral("ordersHeading"), "title");
    m_subheading = plainText(QString(), QStringLiteral("ordersSubheading"), "muted");
    column->addWidget(m_heading);
    column->addWidget(m_subheading);

    m_modes = new SegmentedControl;
    m_modes->setObjectName(QStringLiteral("ordersMode"));
    m_modes->setSegments({{QStringLiteral("buying"), QStringLiteral("My requests"), QStringLiteral("shopping_bag")},
                          {kSelling, QStringLiteral("Incoming"), QStringLiteral("storefront")}});
    connect(m_modes, &SegmentedControl::selectionChanged, this, &MarketOrdersScreen::chooseMode);
    column->addWidget(m_modes, 0, Qt::AlignLeft);

    auto *chips = new QWidget;
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 4);
    chipRow->setSpacing(8);
    for (const StatusChip &chip : kStatusChips) {
        auto *button = new QPushButton(QLatin1String(chip.label));
        button->setObjectName(QStringLiteral("ordersChip"));
        button->setCursor(Qt::PointingHandCursor);
        // The "All" chip carries an empty optional rather than an empty string, so choosing it
        // sets m_status to the same state as a screen opened without a filter.
        const std::optional<QString> value = chip.value ? std::optional<QString>(QLatin1String(chip.value)) : std::nullopt;
        connect(button, &QPushButton::clicked, this, [this, value] { chooseStatus(value); });
        chipRow->addWidget(button);
        // The value is kept beside its button so that renderHeader() can find the chosen chip by
        // comparing values, without reading labels.
        m_chips.append({value, button});
    }
    chipRow->addStretch(1);
    auto *chipScroll = new QScrollArea;
    chipScroll->setWidget(chips);
    chipScroll->setWidgetResizable(true);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The height is taken from the row's size hint, so the chips must already be in it. Fixing it
    // keeps the scroll area from taking height that belongs to the list below.
    chipScroll->setFixedHeight(chips->sizeHint().height() + 8);
    column->addWidget(chipScroll);

    m_loadingBar = new SkeletonLoadingBar(8);
    m_loadingBar->setObjectName(QStringLiteral("ordersLoadingBar"));
    column->addWidget(m_loadingBar);

    auto *listHolder = new QWidget;
    auto *holderColumn = new QVBoxLayout(listHolder);
    holderColumn->setContentsMargins(0, 4, 0, 24);
    holderColumn->setSpacing(0);
    // The loader decides when a page is needed and passes its cursor, which fetchOrders() reads as
    // a page number, an empty one meaning page 1.
    m_loader = new PagedLoader([this](QString cursor) { return fetchOrders(std::move(cursor)); }, this);
    connect(m_loader, &PagedLoader::started, this, [this](bool first) {
        // A first page with no orders shown (a new mode or status) shows the placeholder; the
        // orders shown stay while they reload, under the loading bar.
        if (first && m_orders.isEmpty())
            m_base->showLoading();
        render();
    });
    // A first page sets the counter back to 1 and a next page adds one, so a reload after three
    // pages counts from 1 again. m_orders is replaced by the loader's items, not appended to, so
    // nothing is doubled here.
    connect(m_loader, &PagedLoader::landed, this, [this](bool first) {
        m_page = first ? 1 : m_page + 1;
        m_orders = m_loader->items();
        showOrders();
    });
    // m_orders is left as it is, so a failed reload or a failed next page keeps the cards on
    // screen under the message.
    connect(m_loader, &PagedLoader::failed, this, [this] { showOrders(); });
    m_base = new ScreenBase;
    m_base->setObjectName(QStringLiteral("ordersBody"));
    m_base->setSkeleton(SkeletonLayout::listings, 3);
    m_content = new QWidget;
    auto *contentColumn = new QVBoxLayout(m_content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(12);
    m_failure = new FailureView(FailureView::Form::plain, QString());
    m_failure->setObjectName(QStringLiteral("ordersFailure"));
    m_failure->setRetryText(QStringLiteral("Try again"));
    m_failure->messageLabel()->setObjectName(QStringLiteral("ordersError"));
    m_failure->messageLabel()->setProperty("textStyle", "error");
    QPushButton *retry = m_failure->retryButton();
    retry->setObjectName(QStringLiteral("ordersTryAgain"));
    retry->setProperty("variant", "text");
    ThemeFollower::follow(retry, [retry](const MaterialTheme &theme) {
        retry->setIcon(AppFonts::icon(QStringLiteral("refresh"), QColor::fromRgba(theme.scheme.primary), 18));
    });
    connect(m_failure, &FailureView::retryRequested, this, [this] { startDetached(load()); });
    m_failure->hide();
    // The failure view sits beside m_list and not in it, because render() clears m_list each time
    // and the view has to survive that.
    contentColumn->addWidget(m_failure);
    m_list = new QVBoxLayout;
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(12);
    contentColumn->addLayout(m_list, 1);
    // The content is handed over once and the placeholder is then put in front, so the screen
    // opens on the skeleton and not on an empty list.
    m_base->showContent(m_content);
    m_base->showLoading();
    holderColumn->addWidget(m_base, 1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ordersList"));
    scroll->setWidget(listHolder);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The indicator gets the task of load() itself rather than a detached call, so it has
    // something to wait on for the length of the refresh.
    column->addWidget(new SkeletonRefreshIndicator(scroll, [this] { return load(); }), 1);

    auto *scaffold = new AppScaffold(OrderFrames::page(content), this);
    // An empty m_kind compares unequal to both strings and ends at the combined title, as would a
    // kind that is neither "service" nor "product".
    const QString title = m_kind == QStringLiteral("service") ? QStringLiteral("Service bookings")
                          : m_kind == QStringLiteral("product") ? QStringLiteral("Orders")
                                                                : QStringLiteral("Orders & bookings");
    scaffold->setAppBar(new AppBar(title));
    outer->addWidget(scaffold);

    // render() touches the heading, chips, loading bar, failure view, list and loader, so it must
    // come after all of them exist. It runs before the load so that the header has its words from
    // the start.
    render();
    startDetached(load());
}

// The orders are cleared before the load starts, for three reasons: the started handler shows the
// placeholder only for an empty list, hasMore() turns false at once, and cards fetched for one
// mode are not redrawn with the wording of the other. There is no check for an unchanged mode, so
// picking the same one loads again.
void MarketOrdersScreen::chooseMode(const QString &mode)
{
    m_mode = mode;
    m_orders.clear();
    startDetached(load());
}

// Follows the same steps as chooseMode(), and the clear must come before the load here too. An
// empty optional removes the filter.
void MarketOrdersScreen::chooseStatus(const std::optional<QString> &status)
{
    m_status = status;
    m_orders.clear();
    startDetached(load());
}

// Both paths end in the loader, which reports through its signals; this task only lets callers
// such as the refresh indicator or open() wait for the end.
QCoro::Task<> MarketOrdersScreen::load(bool next)
{
    auto pending = next ? m_loader->next() : m_loader->reload();
    co_await std::move(pending);
}

// Asks for one page and turns the reply into items and the cursor of the page after it. The
// filters are read from the members before the wait; after it only locals are used, so a change of
// mode meanwhile cannot mix into this page.
QCoro::Task<LoadedPage> MarketOrdersScreen::fetchOrders(QString cursor)
{
    // The cursor of a next page is its number.
    const int page = cursor.isEmpty() ? 1 : cursor.toInt();
    // A local copy of the shared pointer keeps the client alive while this coroutine is suspended,
    // even if the screen and its own copy are gone by then.
    auto api = m_api;
    const QJsonObject answer = co_await api->orders(m_mode, page, m_status, m_kind);
    LoadedPage loaded;
    loaded.items = maps(answer.value(QStringLiteral("orders")));
    // The cards format what they read: a reply they cannot draw is a failed load.
    for (const QJsonObject &order : std::as_const(loaded.items))
        requireOrderRecord(order);
    // Only a JSON true counts: a missing value, null or the text "true" ends the paging. With page
    // 2 and hasMore true the next cursor is "3", which comes back here as page 3.
    if (answer.value(QStringLiteral("hasMore")) == QJsonValue(true))
        loaded.nextCursor = QString::number(page + 1);
    co_return loaded;
}

// Derived from the loader on each call and not stored, so the message cannot outlast the failure
// the loader holds.
std::optional<QString> MarketOrdersScreen::error() const
{
    if (const std::exception_ptr failure = m_loader->failure())
        return chatFailureDetails(failure);
    return std::nullopt;
}

// Used for success and failure alike: the list is rebuilt first and then brought to the front, so
// the placeholder never gives way to outdated rows.
void MarketOrdersScreen::showOrders()
{
    render();
    m_base->showContent(m_content);
}

// Waits until the order's page is closed and then reloads whatever its result was, since the order
// may have changed status there. The id is taken by value because the card it came from can be
// deleted during the wait.
QCoro::Task<> MarketOrdersScreen::open(QString orderId)
{
    // This screen can be destroyed while the pushed page is open, so the pointer is tested before
    // load() touches any member.
    QPointer self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    co_await navigator->push(new MarketOrderScreen(m_api, orderId), QStringLiteral("MarketOrderScreen"));
    if (self)
        co_await load();
}

void MarketOrdersScreen::renderHeader()
{
    const bool selling = m_mode == kSelling;
    m_heading->setText(selling ? QStringLiteral("Your customer requests") : QStringLiteral("Your orders, in one place"));
    m_subheading->setText(selling ? QStringLiteral("Review orders and manage service appointments.")
                                  : QStringLiteral("Track purchases and upcoming service appointments."));
    m_modes->setSelected(m_mode);
    for (const auto &[value, button] : std::as_const(m_chips)) {
        // Two empty optionals compare equal, which is how "All" is marked when there is no filter.
        // A status that has no chip leaves every chip outlined.
        const bool chosen = value == m_status;
        button->setProperty("variant", chosen ? "tonal" : "outlined");
        button->setProperty("selected", chosen);
        // Qt matches property selectors in a style sheet when a widget is polished, so without
        // this pair the chip would keep the look of its former variant.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
    // The bar is for reloads over visible orders; with an empty list the placeholder already shows
    // that a load is running.
    m_loadingBar->setVisible(isBusy() && !m_orders.isEmpty());
}

// Rebuilds everything below the header from the current state and can be called at any time after
// construction. It runs when a load starts and again when it lands or fails, so widgets inside
// m_list do not last and no pointer to them should be kept.
void MarketOrdersScreen::render()
{
    renderHeader();
    // Without this, each call would add a second set of cards below the first.
    clearLayout(m_list);
    const bool selling = m_mode == kSelling;
    const bool busy = isBusy();
    const std::optional<QString> failure = error();
    m_failure->setVisible(failure.has_value());
    if (failure)
        m_failure->setMessage(*failure);
    // Retry is blocked while an answer is still awaited, so repeated clicks do not stack up
    // reloads.
    m_failure->retryButton()->setEnabled(!busy);
    // The empty message is a statement about the server's answer, so it has to wait until no load
    // is running and none has failed; otherwise a failure would read as "No requests yet".
    if (!busy && !failure && m_orders.isEmpty()) {
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("ordersEmpty"));
        auto *column = new QVBoxLayout(empty);
        column->setContentsMargins(24, 48, 24, 48);
        column->setSpacing(12);
        column->addWidget(ordersIcon(empty, QStringLiteral("receipt_long"), 48), 0, Qt::AlignHCenter);
        // The title separates a filter that matched nothing from a list with nothing in it, so the
        // user knows that another chip may still show orders.
        auto *title = plainText(m_status ? QStringLiteral("No requests with this status") : QStringLiteral("No requests yet"), QStringLiteral("ordersEmptyTitle"), "subtitle");
        title->setAlignment(Qt::AlignHCenter);
        column->addWidget(title);
        auto *text = plainText(selling ? QStringLiteral("New customer orders and service bookings will appear here.")
                                        : QStringLiteral("Request a product or book a service to start tracking it here."), QStringLiteral("ordersEmptyText"), "muted");
        text->setAlignment(Qt::AlignHCenter);
        column->addWidget(text);
        m_list->addWidget(empty, 1);
    }
    for (const QJsonObject &order : std::as_const(m_orders))
        m_list->addWidget(requestCard(order));
    // hasMore() is false with no orders shown, so this button does not appear next to the empty
    // message.
    if (hasMore()) {
        auto *more = new QPushButton(QStringLiteral("Load more"));
        more->setObjectName(QStringLiteral("ordersLoadMore"));
        more->setProperty("variant", "text");
        // A next page may be asked for only while no other load is on its way, so the button is
        // greyed out until then.
        more->setEnabled(!busy);
        connect(more, &QPushButton::clicked, this, [this] { startDetached(load(true)); });
        m_list->addWidget(more, 0, Qt::AlignHCenter);
    }
    // Takes up the spare height, so that a few cards stay at the top at their own size.
    m_list->addStretch(1);
}

// Builds a card from the order record alone, apart from the current mode, which picks whose name
// is shown. Missing fields get fallbacks instead of blank rows, and the caller puts the card in a
// layout that takes ownership.
QWidget *MarketOrdersScreen::requestCard(const QJsonObject &order)
{
    const bool selling = m_mode == kSelling;
    const bool booking = order.value(QStringLiteral("kind")) == QLatin1String("service");
    const QString status = order.value(QStringLiteral("status")).toString();
    const QList<QJsonObject> items = maps(order.value(QStringLiteral("items")));

    const QString id = order.value(QStringLiteral("id")).toString();
    // The tap callback holds a guarded pointer and a copy of the id, so it depends neither on this
    // screen still existing nor on the order record, which a reload replaces.
    QPointer self(this);
    auto *card = new TapFrame([self, id] {
        if (self)
            startDetached(self->open(id));
    });
    // The style sheet at the end of this method selects by this name, so renaming it would remove
    // the card's background, border and hover look.
    card->setObjectName(QStringLiteral("orderCard"));
    card->setProperty("orderId", id);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(ordersIcon(card, booking ? QStringLiteral("event_available") : QStringLiteral("local_shipping"), 18));
    auto *kind = plainText(booking ? QStringLiteral("Service booking") : QStringLiteral("Product order"), QStringLiteral("orderCardKind"), "caption");
    kind->setWordWrap(false);
    top->addWidget(kind, 1);
    // "pending" gets its own word here, the one its filter chip uses; the other statuses take
    // their text from orderStatus().
    auto *chip = new QLabel(status == QLatin1String("pending") ? QStringLiteral("Pending") : orderStatus(status));
    chip->setObjectName(QStringLiteral("orderCardStatus"));
    top->addWidget(chip);
    column->addLayout(top);
    column->addSpacing(16);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(12);
    // The first item stands for the whole order, in the photo as in the title, and an order
    // without items passes an empty list of images.
    middle->addWidget(OrderFrames::photo(items.isEmpty() ? QStringList() : ordersImages(items.first())), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QString title = items.isEmpty() ? QString() : items.first().value(QStringLiteral("title")).toString();
    if (title.isEmpty())
        title = booking ? QStringLiteral("Service request") : QStringLiteral("Order request");
    auto *titleLabel = new ElidedLabel(title, 2);
    titleLabel->setObjectName(QStringLiteral("orderCardTitle"));
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    texts->addWidget(titleLabel);
    QString party = order.value(selling ? QStringLiteral("buyerUsername") : QStringLiteral("sellerUsername")).toString();
    if (party.isEmpty())
        party = QStringLiteral("User");
    QString with = (selling ? QStringLiteral("From") : QStringLiteral("With")) + QStringLiteral(" @") + party;
    // The first item is already named in the title, so only the others are counted: three items
    // sold by sam read "With @sam · +2 more".
    if (items.size() >= 2)
        with += QStringLiteral(" · +") + QString::number(items.size() - 1) + QStringLiteral(" more");
    auto *withLabel = plainText(with, QStringLiteral("orderCardParty"), "muted");
    withLabel->setStyleSheet(QStringLiteral("font-size: 13px;"));
    texts->addWidget(withLabel);
    middle->addLayout(texts, 1);
    middle->addWidget(ordersIcon(card, QStringLiteral("chevron_right"), 20), 0, Qt::AlignVCenter);
    column->addLayout(middle);
    column->addSpacing(16);

    auto *divider = new QFrame;
    divider->setProperty("role", "divider");
    column->addWidget(divider);
    column->addSpacing(12);
    const QJsonValue finalAmount = order.value(QStringLiteral("finalAmount"));
    // A numeric final amount wins, and that includes 0. When it is absent, null or text, the
    // estimate from the totals is shown instead.
    const QString amount = finalAmount.isDouble() ? orderMoney(finalAmount.toDouble())
                                                  : orderEstimate(order.value(QStringLiteral("totals")).toObject());
    auto *amountLabel = plainText(amount, QStringLiteral("orderCardAmount"));
    amountLabel->setStyleSheet(QStringLiteral("font-weight: 700;"));
    column->addWidget(amountLabel);

    const QJsonValue scheduled = order.value(QStringLiteral("scheduledAt"));
    // A missing or unreadable creation time becomes an invalid QDateTime, which the test below
    // treats as no date.
    const QDateTime created = readIsoTime(order.value(QStringLiteral("createdAt")).toString()).value_or(QDateTime());
    // One date at most is shown. A scheduled time comes first, then the creation date in local
    // time with a fixed US English format, and with neither the row is left out altogether.
    std::optional<QPair<QString, QString>> when;
    if (!scheduled.isUndefined() && !scheduled.isNull())
        when = {QStringLiteral("schedule"), orderPreferredTime(scheduled)};
    else if (created.isValid())
        when = {QStringLiteral("calendar_today"),
                QLocale(QLocale::English, QLocale::UnitedStates).toString(created.toLocalTime().date(), QStringLiteral("MMM d, yyyy"))};
    if (when) {
        column->addSpacing(8);
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(ordersIcon(card, when->first, 16));
        row->addWidget(plainText(when->second, QStringLiteral("orderCardDate"), "caption"), 1);
        column->addLayout(row);
    }

    // Both style sheets hold literal colours, so they are written again for each theme. The chip
    // is a child of the card, so following the theme through the card covers both.
    ThemeFollower::follow(card, [card, chip, status](const MaterialTheme &theme) {
        const CampusPalette palette = CampusPalette::of(card);
        card->setStyleSheet(QStringLiteral("QFrame#orderCard { background: %1; border: 1px solid %2; border-radius: 18px; }"
                                           "QFrame#orderCard:hover, QFrame#orderCard:focus { background: %3; }")
                                .arg(ThemeStyle::css(theme.scheme.surface), ThemeStyle::css(theme.scheme.outlineVariant),
                                     ThemeStyle::css(theme.scheme.surfaceContainerLow)));
        // The status colour serves twice, solid for the text and at a tenth of its opacity for the
        // background. HexArgb is needed to carry that opacity into the style sheet; the default
        // name would drop it, and the text would vanish into a solid fill of the same colour.
        QColor colour = QColor::fromRgba(ordersStatusColour(theme, palette, status));
        QColor tint = colour;
        tint.setAlphaF(0.10);
        chip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; font-size: 12px; font-weight: 700;"
                                           " border-radius: 10px; padding: 3px 10px; }")
                                .arg(colour.name(QColor::HexArgb), tint.name(QColor::HexArgb)));
    });
    return card;
}

} // namespace nestova
