/*
 * Shows a seller's products or services as cards, page by page, with a button on active ones that
 * confirms their availability. load() asks the PagedLoader, which calls fetchListings() for one
 * page; the landed signal then refreshes m_items and calls render(), which rebuilds the cards.
 * Confirming a listing and closing a page opened from here both end in load(), so the list is
 * fetched again rather than edited in place. Code that touches the screen after a wait checks a
 * QPointer first, because the screen may be destroyed meanwhile.
 */
#include "app/screens/marketplace/seller_listings_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/screens/accommodation/stay_contact.h"
#include "app/screens/marketplace/market_detail_screen.h"
#include "app/screens/marketplace/product_edit_screen.h"
#include "app/screens/marketplace/service_edit_screen.h"
#include "app/services/business/marketplace_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/url_path.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/busy_action.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/show_app_error.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "app/widgets/tap_frame.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_bar.h"
#include "engine/app_fonts.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "app/widgets/page_text.h"

namespace nestova {

namespace {

// Compared exactly, case included. subtitleOf() and render() both test against it, so the "Active"
// text and the confirm button appear on the same listings.
const QString kSellerListingActive = QStringLiteral("active");

// One listing's card: a click (or Return) on it opens the listing.
class SellerListingCard : public TapFrame {
public:
    explicit SellerListingCard(std::function<void()> onTap) : TapFrame(std::move(onTap)) { setProperty("role", "card"); }
};

} // namespace

SellerListingsScreen::SellerListingsScreen(std::shared_ptr<MarketplaceApi> api, bool services, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_services(services)
{
    setObjectName(QStringLiteral("sellerListingsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("sellerListingsScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn); // always scrollable (pull to refresh)
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(16, 12, 16, 24);
    auto *centre = new QWidget;
    centre->setMaximumWidth(kMaxWidth);
    // The stretch of 1 lets the centre take the width up to kMaxWidth, and the two empty stretches
    // share what is left. In a 1000 px wide area the margins leave 968, the centre gets 760 and
    // each side 104.
    row->addStretch(0);
    row->addWidget(centre, 1);
    row->addStretch(0);
    auto *centreColumn = new QVBoxLayout(centre);
    centreColumn->setContentsMargins(0, 0, 0, 0);
    centreColumn->setSpacing(0);

    // The listings: a placeholder while the first page loads, the empty text, the failure of a
    // first page; a reload keeps the cards, and its failure shows above them.
    m_loader = new PagedLoader([this](QString cursor) { return fetchListings(std::move(cursor)); }, this);
    m_base = new ScreenBase;
    m_base->setObjectName(QStringLiteral("sellerListingsBody"));
    m_base->setKeepContentWhileReloading(true);
    m_base->setFailureForm(FailureView::Form::plain);
    m_base->failureView()->setObjectName(QStringLiteral("sellerListingsFailure"));
    m_base->setEmptyText(kEmptyText);
    QLabel *empty = m_base->emptyView();
    empty->setObjectName(QStringLiteral("sellerListingsEmpty"));
    empty->setProperty("textStyle", "muted");
    empty->setContentsMargins(16, 32, 16, 32);
    m_base->setLoader([this] { return load(); });
    auto *cards = new QWidget;
    cards->setObjectName(QStringLiteral("sellerListingsCards"));
    m_list = new QVBoxLayout(cards);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    m_base->bind(m_loader, cards, [](std::exception_ptr failure) { return chatFailureDetails(failure); });
    connect(m_loader, &PagedLoader::started, this, [this] { ++m_loadsSent; });
    connect(m_loader, &PagedLoader::landed, this, [this](bool first) {
        // A landed first page resets the count: after three pages m_page is 3, and a reload brings
        // it back to 1.
        m_page = first ? 1 : m_page + 1;
        // Read afresh from the loader's items instead of appended to, so a reload cannot leave
        // listings of the earlier load behind.
        m_items = m_rows.read(m_loader->items());
        render();
    });
    connect(m_loader, &PagedLoader::failed, this, [this](bool first) {
        // A next page's failure shows above the listings loaded so far.
        if (!first)
            m_base->showFailure(chatFailureDetails(m_loader->failure()));
    });
    // m_loadingBar is created further down. That works because the handler reads the member when
    // it runs, and the first load starts only at the end of the constructor.
    connect(m_loader, &PagedLoader::runningChanged, this, [this](bool running) {
        m_loadingBar->setVisible(running);
        if (m_moreButton)
            m_moreButton->setEnabled(!running);
    });
    centreColumn->addWidget(m_base);
    centreColumn->addStretch(1);
    m_scroll->setWidget(content);
    auto *refresh = new SkeletonRefreshIndicator(m_scroll, [this] { return load(); });

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_loadingBar = new SkeletonLoadingBar(4);
    m_loadingBar->setObjectName(QStringLiteral("sellerListingsLoading"));
    m_loadingBar->setVisible(false);
    column->addWidget(m_loadingBar);
    column->addWidget(refresh, 1);

    auto *scaffold = new AppScaffold(body, this);
    auto *bar = new AppBar(m_services ? QStringLiteral("My services") : QStringLiteral("My products"));
    m_addButton = bar->addAction(QStringLiteral("add"), m_services ? QStringLiteral("Offer a service") : QStringLiteral("Sell a product"),
                                 [this] { startDetached(add()); });
    m_addButton->setObjectName(QStringLiteral("sellerAddButton"));
    scaffold->setAppBar(bar);
    outer->addWidget(scaffold);

    // Lays out the still empty list. The load comes last because its signals reach the bar, the
    // list and the scroll area, which must all exist by then.
    render();
    startDetached(load());
}

SellerListingsScreen::~SellerListingsScreen() = default;

QWidget *SellerListingsScreen::loadingBar() const
{
    return m_loadingBar;
}

QString SellerListingsScreen::subtitleOf(const MarketItem &item)
{
    // `stale` counts only for an active listing: a stale one whose status is "paused" shows just
    // "paused".
    if (item.status == kSellerListingActive)
        return item.stale ? QStringLiteral("Active · confirm availability") : QStringLiteral("Active");
    return item.status;
}

QCoro::Task<> SellerListingsScreen::load(bool next)
{
    // Nothing is returned from here to the caller: the rows arrive through fetchListings() and the
    // landed handler, which is where m_items changes.
    auto pending = next ? m_loader->next() : m_loader->reload();
    co_await std::move(pending);
}

QCoro::Task<LoadedPage> SellerListingsScreen::fetchListings(QString cursor)
{
    // `this` may be gone once the reply arrives, so the pointer is tested before any member is
    // used again.
    QPointer<SellerListingsScreen> self(this);
    // The cursor of a next page is its number.
    const int page = cursor.isEmpty() ? 1 : cursor.toInt();
    // The local copy keeps the api object alive while the coroutine waits, even if the screen is
    // destroyed.
    auto api = m_api;
    // The catalogue type is state of the api object, which is shared with the pages opened from
    // here. It is therefore set before every request rather than once in the constructor.
    api->catalogueType = m_services ? QStringLiteral("services") : QStringLiteral("products");
    MarketPage reply = co_await api->list(page, MarketListOptions().withMode(QStringLiteral("mine")).withSort(QStringLiteral("newest")));
    LoadedPage loaded;
    if (!self)
        co_return loaded;
    // The typed items go into m_rows, and the loader carries what file() returns; the landed
    // handler turns that back into listings with read().
    loaded.items = m_rows.file(std::move(reply.items));
    // With more to come, page 1 leaves the cursor "2", which the next call turns into page 2.
    // Without more, no cursor is set.
    if (reply.hasMore)
        loaded.nextCursor = QString::number(page + 1);
    co_return loaded;
}

std::optional<QString> SellerListingsScreen::error() const
{
    if (const std::exception_ptr failure = m_loader->failure())
        return chatFailureDetails(failure);
    return std::nullopt;
}

QSet<QString> SellerListingsScreen::busyIds() const
{
    QSet<QString> ids;
    // Entries stay in the hash after their confirmation has ended, so being listed there is not
    // enough and each one is asked whether it runs.
    for (auto it = m_confirmations.cbegin(); it != m_confirmations.cend(); ++it)
        if (it.value()->isRunning())
            ids.insert(it.key());
    return ids;
}

BusyAction *SellerListingsScreen::confirmationOf(const QString &id)
{
    // operator[] adds a null entry for a new id, and the reference fills it just below. Nothing
    // may insert into the hash while the reference is in use, since growing the hash can move its
    // entries. The action is a child of the screen and is reused for later confirmations of the
    // same listing.
    BusyAction *&action = m_confirmations[id];
    if (!action) {
        action = new BusyAction(this);
        action->reportFailures(this, [](std::exception_ptr failure) { return chatFailureDetails(failure); });
        // The button shown now; the cards built later add theirs.
        if (QWidget *shown = card(id))
            if (auto *button = shown->findChild<QToolButton *>(QStringLiteral("sellerListingConfirm")))
                action->addControl(button);
    }
    return action;
}

QCoro::Task<> SellerListingsScreen::confirm(MarketItem item)
{
    QPointer<SellerListingsScreen> self(this);
    const QString id = item.id;
    // The reload is awaited inside the action, so the listing stays busy until the reload has
    // ended too, not just the PUT. The request uses its own copy of the api pointer; only the
    // notice and the reload need the screen.
    auto confirming = confirmationOf(id)->run([self, api = m_api->api(), id]() -> QCoro::Task<> {
        co_await api->request(QStringLiteral("PUT"), idPath(QStringLiteral("/provider/listings/market"), id, QStringLiteral("/availability")));
        if (self) {
            notify(self, kConfirmedText);
            co_await self->load();
        }
    });
    co_await std::move(confirming);
}

QCoro::Task<> SellerListingsScreen::open(QWidget *page, QString name)
{
    QPointer<SellerListingsScreen> self(this);
    Navigator *navigator = Navigator::of(this);
    // The callers here create the page without a parent, so with no navigator to take it, it has
    // to be deleted here or it would leak.
    if (!navigator) {
        delete page;
        co_return;
    }
    co_await navigator->push(page, name);
    if (self)
        co_await load();
}

QCoro::Task<> SellerListingsScreen::add()
{
    // Not a coroutine itself: it hands back the task of open(), which the caller awaits or
    // detaches.
    if (m_services)
        return open(new ServiceEditScreen(m_api), QStringLiteral("ServiceEditScreen"));
    return open(new ProductEditScreen(m_api), QStringLiteral("ProductEditScreen"));
}

QCoro::Task<> SellerListingsScreen::openItem(MarketItem item)
{
    return open(new MarketDetailScreen(m_api, std::move(item)), QStringLiteral("MarketDetailScreen"));
}

QWidget *SellerListingsScreen::card(const QString &id) const
{
    // Relies on the object name that render() gives each card: id "42" is found as
    // "sellerListing-42".
    return findChild<QWidget *>(QStringLiteral("sellerListing-") + id);
}

void SellerListingsScreen::render()
{
    // Read before the cards are removed, as an emptied list shrinks the scroll range. The position
    // is set again later from the event loop, and a value beyond the new range is clamped to its
    // end.
    const int kept = m_scroll->verticalScrollBar()->value();
    QPointer<QScrollArea> scroll(m_scroll);
    QMetaObject::invokeMethod(
        this,
        [scroll, kept] {
            if (scroll)
                scroll->verticalScrollBar()->setValue(kept);
        },
        Qt::QueuedConnection);

    while (QLayoutItem *entry = m_list->takeAt(0)) {
        if (QWidget *widget = entry->widget()) {
            // Out of the tree at once (a card may be the one whose click is being handled).
            widget->hide();
            // Once detached, an outgoing card can no longer be found by card(), although it lives
            // on until the event loop deletes it.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() gives up the layout item, which is separate from the widget and must be deleted
        // by itself.
        delete entry;
    }
    // The old button was among the widgets just removed. Clearing the pointer keeps the
    // runningChanged handler from using it when no new one is made.
    m_moreButton = nullptr;

    for (const MarketItem &item : std::as_const(m_items)) {
        // The lambda holds its own copy of the listing, since m_items is replaced whenever a page
        // lands.
        auto *card = new SellerListingCard([this, item] { startDetached(openItem(item)); });
        card->setObjectName(QStringLiteral("sellerListing-") + item.id);
        auto *line = new QHBoxLayout(card);
        line->setContentsMargins(16, 12, 8, 12);
        line->setSpacing(12);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = plainLabel(item.title);
        title->setObjectName(QStringLiteral("sellerListingTitle"));
        title->setProperty("textStyle", "subtitle");
        title->setWordWrap(true);
        QFont font = title->font();
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        texts->addWidget(title);
        auto *subtitle = plainLabel(subtitleOf(item));
        subtitle->setObjectName(QStringLiteral("sellerListingSubtitle"));
        subtitle->setProperty("textStyle", "muted");
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);
        if (item.status == kSellerListingActive) {
            auto *confirm = new QToolButton;
            confirm->setObjectName(QStringLiteral("sellerListingConfirm"));
            confirm->setToolTip(QStringLiteral("Confirm availability"));
            confirm->setAccessibleName(QStringLiteral("Confirm availability"));
            confirm->setAutoRaise(true);
            confirm->setIconSize(QSize(24, 24));
            confirm->setCursor(Qt::PointingHandCursor);
            ThemeFollower::follow(confirm, [confirm](const MaterialTheme &theme) {
                // One icon carries two pixmaps, so the button turns to the outline colour by
                // itself while disabled. Both are drawn again for a new theme.
                QIcon icon = AppFonts::icon(QStringLiteral("check_circle"), QColor::fromRgba(theme.scheme.primary), 24);
                icon.addPixmap(AppFonts::icon(QStringLiteral("check_circle"), QColor::fromRgba(theme.scheme.outline), 24).pixmap(24, 24),
                               QIcon::Disabled);
                confirm->setIcon(icon);
            });
            // value() does not insert, unlike operator[]: a null entry left here would be
            // dereferenced by busyIds(). A listing not confirmed before has no action yet, and
            // confirmationOf() attaches this button on the first click.
            if (BusyAction *confirmation = m_confirmations.value(item.id))
                confirmation->addControl(confirm); // disabled while its confirmation runs
            // `this->` is needed because the local button `confirm` hides the method of that name.
            connect(confirm, &QToolButton::clicked, this, [this, item] { startDetached(this->confirm(item)); });
            line->addWidget(confirm, 0, Qt::AlignVCenter);
        } else {
            auto *chevron = new QLabel;
            chevron->setObjectName(QStringLiteral("sellerListingChevron"));
            chevron->setFixedSize(36, 36); // as tall as the confirm button, so every card is
            chevron->setAlignment(Qt::AlignCenter);
            ThemeFollower::follow(chevron, [chevron](const MaterialTheme &theme) {
                chevron->setPixmap(AppFonts::icon(QStringLiteral("chevron_right"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 24)
                                       .pixmap(24, 24));
            });
            line->addWidget(chevron, 0, Qt::AlignVCenter);
        }
        m_list->addWidget(card);
    }
    if (hasMore()) {
        m_moreButton = new QPushButton(QStringLiteral("Load more"));
        m_moreButton->setObjectName(QStringLiteral("sellerListingsMore"));
        m_moreButton->setProperty("variant", "text");
        // Takes the state at this moment; later changes come through the runningChanged handler.
        m_moreButton->setEnabled(!isLoading());
        connect(m_moreButton, &QPushButton::clicked, this, [this] { startDetached(load(true)); });
        m_list->addWidget(m_moreButton, 0, Qt::AlignHCenter);
    }
}

} // namespace nestova
