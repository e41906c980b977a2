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
#include "app/widgets/failure_view.h"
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
    row->addStretch(0);
    row->addWidget(centre, 1);
    row->addStretch(0);
    m_list = new QVBoxLayout(centre);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    m_scroll->setWidget(content);
    auto *refresh = new SkeletonRefreshIndicator(m_scroll, [this] { return load(); });

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_loadingBar = new SkeletonLoadingBar(4);
    m_loadingBar->setObjectName(QStringLiteral("sellerListingsLoading"));
    column->addWidget(m_loadingBar);
    column->addWidget(refresh, 1);

    auto *scaffold = new AppScaffold(body, this);
    auto *bar = new AppBar(m_services ? QStringLiteral("My services") : QStringLiteral("My products"));
    m_addButton = bar->addAction(QStringLiteral("add"), m_services ? QStringLiteral("Offer a service") : QStringLiteral("Sell a product"),
                                 [this] { startDetached(add()); });
    m_addButton->setObjectName(QStringLiteral("sellerAddButton"));
    scaffold->setAppBar(bar);
    outer->addWidget(scaffold);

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
    if (item.status == kSellerListingActive)
        return item.stale ? QStringLiteral("Active · confirm availability") : QStringLiteral("Active");
    return item.status;
}

QCoro::Task<> SellerListingsScreen::load(bool next)
{
    QPointer<SellerListingsScreen> self(this);
    const quint64 ticket = m_requests.next();
    m_loading = true;
    render();
    auto api = m_api;
    api->catalogueType = m_services ? QStringLiteral("services") : QStringLiteral("products");
    const int page = next ? m_page + 1 : 1;
    std::optional<MarketPage> reply;
    std::exception_ptr failure;
    try {
        reply = co_await api->list(page, MarketListOptions().withMode(QStringLiteral("mine")).withSort(QStringLiteral("newest")));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !m_requests.isCurrent(ticket))
        co_return;
    if (reply) {
        if (next) {
            QList<MarketItem> items = m_items;
            items.append(reply->items);
            m_items = std::move(items);
        } else {
            m_items = std::move(reply->items);
        }
        m_hasMore = reply->hasMore;
        m_page = page;
        m_error.reset();
    } else {
        m_error = chatFailureDetails(failure);
    }
    m_loading = false;
    render();
}

QCoro::Task<> SellerListingsScreen::confirm(MarketItem item)
{
    if (m_busy.contains(item.id))
        co_return;
    QPointer<SellerListingsScreen> self(this);
    const QString id = item.id;
    m_busy.insert(id);
    render();
    auto api = m_api->api();
    std::exception_ptr failure;
    try {
        co_await api->request(QStringLiteral("PUT"), idPath(QStringLiteral("/provider/listings/market"), id, QStringLiteral("/availability")));
        if (self) {
            notify(this, kConfirmedText);
            co_await load();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The mark goes on every path.
    m_busy.remove(id);
    render();
    if (failure)
        startDetached(showAppError(this, chatFailureDetails(failure)));
}

QCoro::Task<> SellerListingsScreen::open(QWidget *page, QString name)
{
    QPointer<SellerListingsScreen> self(this);
    Navigator *navigator = Navigator::of(this);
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
    return findChild<QWidget *>(QStringLiteral("sellerListing-") + id);
}

void SellerListingsScreen::render()
{
    m_loadingBar->setVisible(m_loading);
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
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete entry;
    }
    m_moreButton = nullptr;

    if (m_error) {
        auto *failure = new FailureView(FailureView::Form::plain, *m_error);
        failure->setObjectName(QStringLiteral("sellerListingsFailure"));
        connect(failure, &FailureView::retryRequested, this, [this] { startDetached(load()); });
        m_list->addWidget(failure);
    }
    if (!m_loading && !m_error && m_items.isEmpty()) {
        auto *empty = new QLabel(kEmptyText);
        empty->setObjectName(QStringLiteral("sellerListingsEmpty"));
        empty->setProperty("textStyle", "muted");
        empty->setWordWrap(true);
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(16, 32, 16, 32);
        m_list->addWidget(empty);
    }
    for (const MarketItem &item : std::as_const(m_items)) {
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
                QIcon icon = AppFonts::icon(QStringLiteral("check_circle"), QColor::fromRgba(theme.scheme.primary), 24);
                icon.addPixmap(AppFonts::icon(QStringLiteral("check_circle"), QColor::fromRgba(theme.scheme.outline), 24).pixmap(24, 24),
                               QIcon::Disabled);
                confirm->setIcon(icon);
            });
            confirm->setEnabled(!m_busy.contains(item.id));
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
    if (m_hasMore) {
        m_moreButton = new QPushButton(QStringLiteral("Load more"));
        m_moreButton->setObjectName(QStringLiteral("sellerListingsMore"));
        m_moreButton->setProperty("variant", "text");
        m_moreButton->setEnabled(!m_loading);
        connect(m_moreButton, &QPushButton::clicked, this, [this] { startDetached(load(true)); });
        m_list->addWidget(m_moreButton, 0, Qt::AlignHCenter);
    }
    m_list->addStretch(1);
}

} // namespace nestova
