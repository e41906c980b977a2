/*
 * Shows a seller's order figures, pending requests, enquiries and links to products and stores,
 * all drawn from one dashboard JSON object. load() fetches that object and keeps it in
 * m_dashboard, and render() then throws the panels away and builds new ones from it, so no panel
 * is updated in place. Loads start on opening, from the refresh controls, after a debounced live
 * change and when a page opened from here is done. The status view above the panels shows loading
 * and failure, while the panels go on showing the last good figures. Coroutines hold a guarded
 * pointer to the screen and test it after waiting, since the screen can be deleted meanwhile.
 */
#include "app/screens/marketplace/seller_dashboard_screen.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/screens/chat/conversation_screen.h"
#include "app/screens/marketplace/market_order_screen.h"
#include "app/screens/marketplace/market_orders_screen.h"
#include "app/screens/marketplace/owned_stores.h"
#include "app/screens/marketplace/seller_listings_screen.h"
#include "app/services/business/market_order_api.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/utils/failure_details.h"
#include "app/utils/order_texts.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/page_text.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/tap_frame.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/debouncer.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// Passed to MarketOrdersScreen by openOrders() as its mode.
const QString kSellerSellingMode = QStringLiteral("selling");

// The role is a pointer to a ColorScheme member, not a colour, so the callback looks the colour up
// in whichever theme it is handed: &ColorScheme::primary reads theme.scheme.primary. A colour
// passed in directly would be frozen at the time of the call.
QLabel *sellerIcon(const QString &name, QRgb ColorScheme::*role, int size = 22)
{
    auto *label = new QLabel;
    label->setFixedSize(size, size);
    ThemeFollower::follow(label, [label, name, role, size](const MaterialTheme &theme) {
        label->setPixmap(AppFonts::icon(name, QColor::fromRgba(theme.scheme.*role), size).pixmap(size, size));
    });
    return label;
}

QLabel *sellerHeading(const QString &text)
{
    auto *label = plainText(text, "title");
    // font() gives a read-only reference, so the change is made on a copy and set back. This keeps
    // the family and size that the label already has.
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// A heading row of one height whether or not it holds an action, so the headings of the two
// columns line up.
QWidget *sellerHeadingRow(const QString &text, QWidget *action = nullptr)
{
    auto *row = new QWidget;
    row->setFixedHeight(36);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(sellerHeading(text), 1, Qt::AlignVCenter);
    if (action)
        line->addWidget(action, 0, Qt::AlignVCenter);
    return row;
}

void sellerSemiBold(QLabel *label)
{
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
}

// A bordered panel of entries separated by dividers.
QFrame *sellerPanel(const QList<QWidget *> &entries, const QString &name)
{
    auto *frame = new QFrame;
    frame->setObjectName(name);
    frame->setProperty("role", "card");
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    // Dividers go before every entry but the first, so three entries get two dividers and a single
    // entry gets none. Adding an entry to the layout also makes the frame its parent, so callers
    // hand over widgets they no longer need to delete.
    for (int i = 0; i < entries.size(); ++i) {
        if (i > 0) {
            auto *divider = new QFrame;
            divider->setProperty("role", "divider");
            column->addWidget(divider);
        }
        column->addWidget(entries[i]);
    }
    return frame;
}

// An empty block: an icon over a title and a muted line.
QWidget *sellerEmpty(const QString &icon, const QString &title, const QString &line, const QString &name)
{
    auto *block = new QWidget;
    block->setObjectName(name);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(16, 20, 16, 20);
    column->setSpacing(6);
    column->addWidget(sellerIcon(icon, &ColorScheme::onSurfaceVariant, 32), 0, Qt::AlignHCenter);
    auto *heading = plainText(title, "subtitle");
    heading->setAlignment(Qt::AlignCenter);
    sellerSemiBold(heading);
    column->addWidget(heading);
    auto *muted = plainText(line, "muted");
    muted->setAlignment(Qt::AlignCenter);
    column->addWidget(muted);
    return block;
}

// A row of a panel: a leading view, a title over a subtitle, and a chevron.
TapFrame *sellerRow(QWidget *leading, const QString &title, const QString &subtitle, std::function<void()> onTap,
                              int subtitleLines = 0)
{
    // The tap handler is kept by the row and can run long after the builder has returned, so
    // callers must capture values and not references to their locals.
    auto *row = new TapFrame(std::move(onTap));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 10, 12, 10);
    line->setSpacing(12);
    line->addWidget(leading, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *heading = plainText(title, QStringLiteral("sellerRowTitle"), "subtitle");
    sellerSemiBold(heading);
    texts->addWidget(heading);
    // With the default of 0 the subtitle is a plain label and keeps its own line breaks, which the
    // pending orders use for a name over an estimate. A positive count switches to the eliding
    // label, whose colour has to be set from the theme by hand because it doesn't take the "muted"
    // style.
    if (subtitleLines > 0) {
        // At most `subtitleLines` lines; the rest is cut with an ellipsis.
        auto *under = new ElidedLabel(subtitle, subtitleLines);
        under->setObjectName(QStringLiteral("sellerRowSubtitle"));
        ThemeFollower::follow(under, [under](const MaterialTheme &theme) { under->setTextColor(theme.scheme.onSurfaceVariant); });
        texts->addWidget(under);
    } else {
        texts->addWidget(plainText(subtitle, QStringLiteral("sellerRowSubtitle"), "muted"));
    }
    line->addLayout(texts, 1);
    line->addWidget(sellerIcon(QStringLiteral("chevron_right"), &ColorScheme::onSurfaceVariant), 0, Qt::AlignVCenter);
    return row;
}

// An icon in a tinted rounded box.
QLabel *sellerTile(const QString &icon)
{
    auto *tile = new QLabel;
    tile->setObjectName(QStringLiteral("sellerManageIcon"));
    // A 22 pixel glyph centred in a 40 pixel box leaves 9 pixels of tint on each side.
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    ThemeFollower::follow(tile, [tile, icon](const MaterialTheme &theme) {
        tile->setPixmap(AppFonts::icon(icon, QColor::fromRgba(theme.scheme.onPrimaryContainer), 22).pixmap(22, 22));
        // The selector names the object, so the rule matches only while the object name set above
        // stays the same. Rename both together, or the tile loses its background.
        tile->setStyleSheet(QStringLiteral("QLabel#sellerManageIcon { background: %1; border-radius: 10px; }")
                                .arg(ThemeStyle::css(theme.scheme.primaryContainer)));
    });
    return tile;
}

// The two columns: side by side (3 : 2, top-aligned) from the breakpoint, else stacked with
// the second (the manage column) first.
class SellerDashboardColumns : public QWidget {
public:
    // Starts stacked whatever the final width, because the real width is not known until the first
    // resize event. render() makes a new instance on each redraw, so the arrangement is worked out
    // afresh each time.
    SellerDashboardColumns(QWidget *requests, QWidget *manage) : m_requests(requests), m_manage(manage)
    {
        setObjectName(QStringLiteral("sellerDashboardColumns"));
        m_grid = new QGridLayout(this);
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setHorizontalSpacing(24);
        m_grid->setVerticalSpacing(16);
        arrange(false);
    }

    bool isSideBySide() const { return m_sideBySide; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // Measures this widget's own width and not the window's, so page margins and the maximum
        // page width count. The grid is rebuilt only when the answer flips, not on every resize
        // step.
        const bool side = SellerDashboardScreen::kSideBySide.reachedBy(width());
        if (side != m_sideBySide)
            arrange(side);
    }

private:
    void arrange(bool side)
    {
        m_sideBySide = side;
        // Both widgets leave the grid before being placed again, since their cells differ between
        // the two arrangements. On the first call they are not in the grid yet and the removal
        // does nothing.
        m_grid->removeWidget(m_requests);
        m_grid->removeWidget(m_manage);
        // Stretch belongs to the grid and outlives the widgets in it. Without this reset, going
        // from side by side to stacked would leave column 1 with a stretch of 2, and the empty
        // column would still claim width.
        m_grid->setColumnStretch(0, 0);
        m_grid->setColumnStretch(1, 0);
        if (side) {
            m_grid->addWidget(m_requests, 0, 0, Qt::AlignTop);
            m_grid->addWidget(m_manage, 0, 1, Qt::AlignTop);
            // With the 24 pixel gap, a width of 1024 leaves 1000 to share: 600 for the requests
            // and 400 for the manage column, as long as their minimum widths allow it.
            m_grid->setColumnStretch(0, 3);
            m_grid->setColumnStretch(1, 2);
        } else {
            m_grid->addWidget(m_manage, 0, 0);
            m_grid->addWidget(m_requests, 1, 0);
        }
    }

    QWidget *m_requests;
    QWidget *m_manage;
    QGridLayout *m_grid;
    bool m_sideBySide = false;
};

// An empty column for the dashboard grid. Its layout is a QVBoxLayout, and requestsColumn() and
// manageColumn() cast to that type without a check, so the two must change together.
QWidget *sellerColumn(const QString &name)
{
    auto *column = new QWidget;
    column->setObjectName(name);
    // Ignoring the width hint lets the 3 : 2 stretch alone share out the space; otherwise a long
    // title in one column could push the split out of proportion.
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    return column;
}

} // namespace

SellerDashboardScreen::SellerDashboardScreen(std::shared_ptr<MarketplaceApi> api, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_live(&SocialLive::shared())
{
    setObjectName(QStringLiteral("sellerDashboardScreen"));
    // Live changes go through this timer and not straight to load(). The load is started detached
    // because a timer callback has nothing to await it with.
    m_reloadTimer = new Debouncer(std::chrono::milliseconds(kReloadDelayMs), [this] { startDetached(load()); }, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("sellerDashboardScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn); // always scrollable (pull to refresh)
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(16, 16, 16, 24);
    auto *centre = new QWidget;
    centre->setMaximumWidth(kMaxWidth);
    // The middle widget holds the only stretch and grows up to kMaxWidth. Beyond that the two
    // spacers share what is left, which keeps the content centred.
    row->addStretch(0);
    row->addWidget(centre, 1);
    row->addStretch(0);
    auto *column = new QVBoxLayout(centre);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_base = new ScreenBase;
    m_base->setObjectName(QStringLiteral("sellerDashboardStatus"));
    m_base->setSkeleton(SkeletonLayout::cards, 2);
    m_base->setFailureForm(FailureView::Form::plain);
    m_base->failureView()->setObjectName(QStringLiteral("sellerDashboardFailure"));
    m_base->setLoader([this] { return load(); });
    // An empty widget stands in as the status view's content, since the panels live in m_top.
    // load() passes this same widget back on success, only to move the view to its content state.
    m_base->showContent(new QWidget);
    // Nothing of its own to show between loads: the panels below are the content.
    connect(m_base, &ScreenBase::stateChanged, m_base, [this](ScreenBase::State state) {
        m_base->setVisible(state != ScreenBase::State::content);
    });
    // Comes after the connection above, so that the change of state also reaches the handler that
    // shows or hides the view.
    m_base->showLoading();
    column->addWidget(m_base);
    m_top = new QVBoxLayout;
    m_top->setContentsMargins(0, 0, 0, 0);
    m_top->setSpacing(16);
    column->addLayout(m_top);
    column->addStretch(1);
    m_scroll->setWidget(content);
    auto *refresh = new SkeletonRefreshIndicator(m_scroll, [this] { return load(); });

    auto *scaffold = new AppScaffold(refresh, this);
    auto *bar = new AppBar(QStringLiteral("Seller dashboard"));
    m_refresh = bar->addAction(QStringLiteral("refresh"), QStringLiteral("Refresh"), [this] { startDetached(load()); });
    m_refresh->setObjectName(QStringLiteral("sellerDashboardRefresh"));
    scaffold->setAppBar(bar);
    outer->addWidget(scaffold);

    connect(m_live.data(), &SocialLive::changed, this, &SellerDashboardScreen::changed);
    // render() reads m_base, m_scroll and m_top, so it must not run before all three are built.
    render();
    startDetached(load());
}

SellerDashboardScreen::~SellerDashboardScreen()
{
    // A reload still waiting must not start on a screen that is going away. The disconnect that
    // follows stops a late change from setting the timer off again.
    m_reloadTimer->cancel();
    if (m_live)
        disconnect(m_live.data(), &SocialLive::changed, this, &SellerDashboardScreen::changed);
}

// Built on first use and then shared by load() and the order pages opened from here, so they all
// work through one client.
const std::shared_ptr<MarketOrderApi> &SellerDashboardScreen::orders()
{
    if (!m_orders)
        m_orders = std::make_shared<MarketOrderApi>(m_api->api());
    return m_orders;
}

bool SellerDashboardScreen::isReloadPending() const
{
    return m_reloadTimer->isPending();
}

bool SellerDashboardScreen::isSideBySide() const
{
    // m_columns is filled by render() alone, with a SellerDashboardColumns, which is what makes
    // the cast valid. It is null while a redraw is under way, and the answer is then false.
    auto *columns = static_cast<SellerDashboardColumns *>(m_columns);
    return columns && columns->isSideBySide();
}

void SellerDashboardScreen::changed()
{
    m_reloadTimer->trigger();
}

bool SellerDashboardScreen::isLoading() const
{
    return m_base->state() == ScreenBase::State::loading;
}

quint64 SellerDashboardScreen::requestNumber() const
{
    return m_base->latestLoad();
}

// Fetches the dashboard and redraws twice: once at the start for the loading state and once with
// the outcome. Failures end up in m_error and the status view and are not thrown to the caller for
// handling.
QCoro::Task<> SellerDashboardScreen::load()
{
    QPointer<SellerDashboardScreen> self(this);
    // The state has to change before render(), which takes the refresh button's enabled state from
    // isLoading(). The other way round, the button would stay enabled during the load.
    m_base->showLoading();
    render();
    // A local copy of the shared pointer lives in the coroutine frame, so the client outlasts the
    // request even if the screen is deleted while waiting.
    auto client = orders();
    auto pending = m_base->guard(client->sellerDashboard());
    LoadAnswer<QJsonObject> answer = co_await std::move(pending);
    // The screen is tested first, because nothing of it may be touched once it is gone. An answer
    // not marked current is dropped without a redraw, so it can't overwrite the state that belongs
    // to another load.
    if (!self || !answer.current)
        co_return;
    if (answer.value) {
        m_dashboard = std::move(answer.value);
        m_error.reset();
        m_base->showContent(m_base->content());
    } else {
        // The figures of the last load that succeeded stay below the failure.
        m_error = chatFailureDetails(answer.failure);
        m_base->showFailure(*m_error);
    }
    // Runs for success and failure alike, since the refresh button has to be enabled again in both
    // cases.
    render();
}

// Takes over the page: it is either pushed or, with no navigator around this screen, deleted here.
// When the push has been awaited the dashboard is loaded again, as the seller may have changed
// orders, products or stores on that page.
QCoro::Task<> SellerDashboardScreen::open(QWidget *page, QString name)
{
    QPointer<SellerDashboardScreen> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator) {
        delete page;
        co_return;
    }
    co_await navigator->push(page, name);
    if (self)
        co_await load();
}

// Fetches the conversation record first, as the chat page is built from it, and then goes through
// open(), so the dashboard reloads afterwards. The enquiry is taken by value because the coroutine
// can outlive the row that was tapped.
QCoro::Task<> SellerDashboardScreen::enquiry(QJsonObject enquiry)
{
    QPointer<SellerDashboardScreen> self(this);
    auto social = std::make_shared<SocialApi>(m_api->api());
    // The language does not allow co_await inside a catch block, so the exception is carried out
    // of it and the error is shown below.
    std::exception_ptr failure;
    try {
        QJsonObject record = co_await social->getConversation(enquiry.value(QStringLiteral("conversationId")).toString());
        if (!self)
            co_return;
        co_await open(new ConversationScreen(social, std::make_shared<QJsonObject>(std::move(record))),
                      QStringLiteral("ConversationScreen"));
    } catch (...) {
        failure = std::current_exception();
    }
    // Cancellation is passed on before the error is shown, so a cancelled request doesn't appear
    // to the seller as a failure.
    rethrowIfCancelled(failure);
    if (failure && self)
        co_await showAppError(self, chatFailureDetails(failure));
}

// An empty status is what "View all" passes; the figures and the pending button pass a status. The
// page is built here at once and open() takes it from there.
QCoro::Task<> SellerDashboardScreen::openOrders(std::optional<QString> status)
{
    // Always both kinds: product orders and service bookings together.
    return open(new MarketOrdersScreen(orders(), kSellerSellingMode, std::move(status), std::nullopt), QStringLiteral("MarketOrdersScreen"));
}

QCoro::Task<> SellerDashboardScreen::openOrder(QString orderId)
{
    return open(new MarketOrderScreen(orders(), std::move(orderId)), QStringLiteral("MarketOrderScreen"));
}

QCoro::Task<> SellerDashboardScreen::openProducts()
{
    // This page gets a MarketplaceApi of its own over the same underlying connection object,
    // whereas openStores() shares m_api itself.
    return open(new SellerListingsScreen(std::make_shared<MarketplaceApi>(m_api->api()), false),
                QStringLiteral("SellerListingsScreen"));
}

QCoro::Task<> SellerDashboardScreen::openStores()
{
    return open(new OwnedStores(m_api), QStringLiteral("OwnedStores"));
}

// Text for one entry of the dashboard's "totals". Before the first successful load it is
// kNoFigure, so an unknown number is not mistaken for zero; after that a missing or non-numeric
// entry reads "0".
QString SellerDashboardScreen::figure(const QString &key) const
{
    if (!m_dashboard)
        return kNoFigure;
    const QJsonValue value = m_dashboard->value(QStringLiteral("totals")).toObject().value(key);
    if (!value.isDouble())
        return QStringLiteral("0");
    const double number = value.toDouble();
    // Whole numbers go through an integer because the default format for doubles keeps six
    // significant digits: 1234567 would come out as "1.23457e+06". The limit of 1e15 keeps the
    // conversion well inside the range of qint64. A value such as 2.5 takes the last line and
    // stays "2.5".
    if (std::isfinite(number) && number == std::floor(number) && std::abs(number) < 1e15)
        return QString::number(qint64(number));
    return QString::number(number);
}

QString SellerDashboardScreen::completedValueText() const
{
    if (!m_dashboard)
        return kNoFigure;
    const QJsonValue value = m_dashboard->value(QStringLiteral("totals")).toObject().value(QStringLiteral("completedValue"));
    // A missing value counts as 0 and is still formatted as money.
    return orderMoney(value.isDouble() ? value.toDouble() : 0);
}

// Compares the total with the rows that were actually sent. A total of 7 with 5 listed orders
// gives true, and 5 with 5 gives false. A missing total counts as 0 and so gives false.
bool SellerDashboardScreen::morePendingThanListed() const
{
    if (!m_dashboard)
        return false;
    const double pending = m_dashboard->value(QStringLiteral("totals")).toObject().value(QStringLiteral("pending")).toDouble(0);
    return pending > double(m_dashboard->value(QStringLiteral("pendingOrders")).toArray().size());
}

// Rebuilds everything in m_top from m_dashboard. It can be called at any point after construction,
// including from a tap on one of the rows it is about to replace.
void SellerDashboardScreen::render()
{
    if (m_refresh)
        m_refresh->setEnabled(!isLoading());
    // A redraw keeps the place the seller has scrolled to.
    const int kept = m_scroll->verticalScrollBar()->value();
    QPointer<QScrollArea> scroll(m_scroll);
    QMetaObject::invokeMethod(
        this,
        [scroll, kept] {
            if (scroll)
                scroll->verticalScrollBar()->setValue(kept);
        },
        Qt::QueuedConnection);

    while (QLayoutItem *item = m_top->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Out of the tree at once (a row may be the one whose click is being handled).
            widget->hide();
            // Taking the parent away removes the old panel from the page right now, while
            // deleteLater() waits for the event loop, so a click handler further up the call stack
            // still has its widget.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() hands the layout item to the caller. Deleting the item does not delete the
        // widget it held, which is why the two are dealt with separately.
        delete item;
    }
    // The old columns are now waiting to be deleted, so the pointer is cleared before the new ones
    // are built.
    m_columns = nullptr;

    m_top->addWidget(sellerHeading(QStringLiteral("Orders & bookings")));
    m_top->addWidget(figuresPanel());
    m_columns = new SellerDashboardColumns(requestsColumn(), manageColumn());
    m_top->addWidget(m_columns);
}

QWidget *SellerDashboardScreen::figuresPanel()
{
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("sellerFigures"));
    panel->setProperty("role", "card");
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(8, 12, 8, 12);
    // The key picks the number in "totals" and the status is the filter for the orders page. They
    // are separate because they can be spelt differently, as with "inProgress" and "in_progress".
    struct Figure {
        QString label;
        QString key;
        QString status;
        bool primary;
    };
    const QList<Figure> figures{
        {QStringLiteral("Awaiting confirmation"), QStringLiteral("pending"), QStringLiteral("pending"), true},
        {QStringLiteral("In progress"), QStringLiteral("inProgress"), QStringLiteral("in_progress"), false},
        {QStringLiteral("Completed"), QStringLiteral("completed"), QStringLiteral("completed"), false},
    };
    for (int i = 0; i < figures.size(); ++i) {
        const Figure &entry = figures[i];
        if (i > 0) {
            auto *divider = new QFrame;
            divider->setObjectName(QStringLiteral("sellerFigureDivider"));
            divider->setFixedWidth(1);
            divider->setMinimumHeight(40);
            ThemeFollower::follow(divider, [divider](const MaterialTheme &theme) {
                divider->setStyleSheet(QStringLiteral("QFrame#sellerFigureDivider { background: %1; border: none; }")
                                           .arg(ThemeStyle::css(theme.scheme.outlineVariant)));
            });
            row->addWidget(divider);
        }
        // Copied for the tap handler, which runs after the local list of figures is gone.
        const QString status = entry.status;
        auto *cell = new TapFrame([this, status] { startDetached(openOrders(status)); });
        cell->setObjectName(QStringLiteral("sellerFigure-") + entry.key);
        cell->setAccessibleName(entry.label);
        auto *column = new QVBoxLayout(cell);
        auto *value = plainText(figure(entry.key), QStringLiteral("sellerFigureValue"), "headline");
        value->setAlignment(Qt::AlignCenter);
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        if (entry.primary)
            ThemeFollower::follow(value, [value](const MaterialTheme &theme) {
                value->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(theme.scheme.primary).name()));
            });
        column->addWidget(value);
        auto *label = plainText(entry.label, QStringLiteral("sellerFigureLabel"), "caption");
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
        row->addWidget(cell, 1);
    }
    return panel;
}

QWidget *SellerDashboardScreen::requestsColumn()
{
    QWidget *column = sellerColumn(QStringLiteral("sellerRequestsColumn"));
    // Valid because sellerColumn() installs a QVBoxLayout.
    auto *layout = static_cast<QVBoxLayout *>(column->layout());

    auto *all = new QPushButton(QStringLiteral("View all"));
    all->setObjectName(QStringLiteral("sellerViewAll"));
    all->setProperty("variant", "text");
    connect(all, &QPushButton::clicked, this, [this] { startDetached(openOrders(std::nullopt)); });
    layout->addWidget(sellerHeadingRow(QStringLiteral("Requests"), all));

    QList<QWidget *> entries;
    const QJsonArray pending = m_dashboard ? m_dashboard->value(QStringLiteral("pendingOrders")).toArray() : QJsonArray();
    // Three cases: nothing loaded yet, loaded with no pending orders, and loaded with rows. The
    // first has its own wording, so the seller isn't told "All caught up" before any answer has
    // arrived.
    if (!m_dashboard) {
        entries.append(sellerEmpty(QStringLiteral("inbox"), QStringLiteral("Orders & bookings"),
                                   QStringLiteral("Your incoming requests will appear here."), QStringLiteral("sellerRequestsWaiting")));
    } else if (pending.isEmpty()) {
        entries.append(sellerEmpty(QStringLiteral("task_alt"), QStringLiteral("All caught up"),
                                   QStringLiteral("New orders and bookings will appear here."), QStringLiteral("sellerRequestsEmpty")));
    } else {
        for (const QJsonValue &value : pending) {
            const QJsonObject order = value.toObject();
            const bool service = order.value(QStringLiteral("kind")).toString() == QLatin1String("service");
            // The handler keeps only this id, so the row doesn't depend on the dashboard object,
            // which a later load replaces.
            const QString id = order.value(QStringLiteral("id")).toString();
            // Any kind other than "service", including a missing one, is shown as a product order.
            auto *row = sellerRow(sellerIcon(service ? QStringLiteral("event_note") : QStringLiteral("shopping_bag"), &ColorScheme::primary),
                                  service ? QStringLiteral("Service booking") : QStringLiteral("Product order"),
                                  QStringLiteral("@") + order.value(QStringLiteral("buyerUsername")).toString() + QLatin1Char('\n') +
                                      orderEstimate(order.value(QStringLiteral("totals")).toObject()),
                                  [this, id] { startDetached(openOrder(id)); });
            row->setObjectName(QStringLiteral("sellerPendingOrder"));
            entries.append(row);
        }
    }
    // Added as a last entry of the panel, so it gets a divider like the rows. It opens the orders
    // page filtered to pending, unlike "View all" above, which sets no filter.
    if (morePendingThanListed()) {
        auto *more = new QPushButton(QStringLiteral("View all pending requests"));
        more->setObjectName(QStringLiteral("sellerViewPending"));
        more->setProperty("variant", "text");
        connect(more, &QPushButton::clicked, this, [this] { startDetached(openOrders(QStringLiteral("pending"))); });
        auto *holder = new QWidget;
        auto *line = new QHBoxLayout(holder);
        line->setContentsMargins(8, 4, 8, 4);
        line->addWidget(more, 0, Qt::AlignLeft);
        entries.append(holder);
    }
    layout->addWidget(sellerPanel(entries, QStringLiteral("sellerRequestsPanel")));

    layout->addSpacing(6);
    layout->addWidget(sellerHeadingRow(QStringLiteral("Enquiries")));
    QList<QWidget *> enquiries;
    // No dashboard and no enquiries both give an empty list, so one empty block serves for the
    // two.
    const QJsonArray listed = m_dashboard ? m_dashboard->value(QStringLiteral("enquiries")).toArray() : QJsonArray();
    for (const QJsonValue &value : listed) {
        const QJsonObject enquiry = value.toObject();
        auto *avatar = new QLabel;
        avatar->setObjectName(QStringLiteral("sellerEnquiryAvatar"));
        avatar->setFixedSize(36, 36);
        avatar->setAlignment(Qt::AlignCenter);
        ThemeFollower::follow(avatar, [avatar](const MaterialTheme &theme) {
            avatar->setPixmap(AppFonts::icon(QStringLiteral("person"), QColor::fromRgba(theme.scheme.onSecondaryContainer), 20).pixmap(20, 20));
            // A radius of 18 is half of the 36 pixel side, which turns the square label into a
            // circle.
            avatar->setStyleSheet(QStringLiteral("QLabel#sellerEnquiryAvatar { background: %1; border-radius: 18px; }")
                                      .arg(ThemeStyle::css(theme.scheme.secondaryContainer)));
        });
        // The captured object shares its name with the method, so the call needs this-> to reach
        // the method. Titles are cut after two lines.
        auto *row = sellerRow(avatar, QStringLiteral("@") + enquiry.value(QStringLiteral("username")).toString(),
                              enquiry.value(QStringLiteral("title")).toString(),
                              [this, enquiry] { startDetached(this->enquiry(enquiry)); }, 2);
        row->setObjectName(QStringLiteral("sellerEnquiry"));
        enquiries.append(row);
    }
    if (enquiries.isEmpty())
        enquiries.append(sellerEmpty(QStringLiteral("chat_bubble_outline"), QStringLiteral("No recent enquiries"),
                                     QStringLiteral("Listing enquiries will appear here with a link to the chat."),
                                     QStringLiteral("sellerEnquiriesEmpty")));
    layout->addWidget(sellerPanel(enquiries, QStringLiteral("sellerEnquiriesPanel")));
    return column;
}

QWidget *SellerDashboardScreen::manageColumn()
{
    QWidget *column = sellerColumn(QStringLiteral("sellerManageColumn"));
    auto *layout = static_cast<QVBoxLayout *>(column->layout());
    layout->addWidget(sellerHeadingRow(QStringLiteral("Manage")));
    // The count is joined to fixed wording, so 4 reads "4 products active". Before the first load
    // kNoFigure takes the place of the number.
    auto *products = sellerRow(sellerTile(QStringLiteral("inventory_2")), QStringLiteral("My products"),
                               figure(QStringLiteral("products")) + QStringLiteral(" products active"),
                               [this] { startDetached(openProducts()); }, 2);
    products->setObjectName(QStringLiteral("sellerMyProducts"));
    auto *stores = sellerRow(sellerTile(QStringLiteral("storefront")), QStringLiteral("My stores"),
                             figure(QStringLiteral("stores")) + QStringLiteral(" stores"), [this] { startDetached(openStores()); }, 2);
    stores->setObjectName(QStringLiteral("sellerMyStores"));
    layout->addWidget(sellerPanel({products, stores}, QStringLiteral("sellerManagePanel")));

    layout->addSpacing(6);
    layout->addWidget(sellerHeadingRow(QStringLiteral("Completed order value")));
    auto *value = new QWidget;
    auto *lines = new QVBoxLayout(value);
    lines->setContentsMargins(16, 14, 16, 14);
    // Made anew from m_dashboard on each render(), so it follows the other figures without an
    // update of its own.
    auto *amount = plainText(completedValueText(), QStringLiteral("sellerCompletedValue"), "headline");
    QFont bold = amount->font();
    bold.setBold(true);
    amount->setFont(bold);
    lines->addWidget(amount);
    lines->addWidget(plainText(QStringLiteral("All-time agreed totals, not a payment balance"), "muted"));
    layout->addWidget(sellerPanel({value}, QStringLiteral("sellerValuePanel")));
    return column;
}

} // namespace nestova
