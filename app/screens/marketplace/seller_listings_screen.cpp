#include "app/screens/marketplace/seller_listings_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/accommodation/stay_contact.h"
#include "app/screens/marketplace/product_edit_screen.h"
#include "app/screens/marketplace/service_edit_screen.h"
#include "app/services/business/marketplace_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/url_path.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/market_listing_row.h"
#include "app/widgets/show_app_error.h"
#include "engine/app_bar.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

constexpr int kSellerListingsWidth = 760;

} // namespace

SellerListingsScreen::SellerListingsScreen(std::shared_ptr<MarketplaceApi> api, bool services, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_services(services)
{
    setObjectName(QStringLiteral("sellerListingsScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QScrollArea *body = CentredColumn::scrolling(kSellerListingsWidth, &column);
    auto *scaffold = new AppScaffold(body, this);
    scaffold->setAppBar(new AppBar(m_services ? QStringLiteral("My services") : QStringLiteral("My products")));
    outer->addWidget(scaffold);

    auto *add = new QPushButton(m_services ? QStringLiteral("Offer a service") : QStringLiteral("Sell a product"));
    add->setObjectName(QStringLiteral("sellerAddButton"));
    add->setProperty("variant", "filled");
    connect(add, &QPushButton::clicked, this, [this] { startDetached(this->add()); });
    column->addWidget(add, 0, Qt::AlignLeft);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("sellerListingsStatus"));
    m_status->setProperty("textStyle", "muted");
    column->addWidget(m_status);
    m_list = new QVBoxLayout;
    m_list->setSpacing(8);
    column->addLayout(m_list);
    m_moreButton = new QPushButton(QStringLiteral("Load more"));
    m_moreButton->setObjectName(QStringLiteral("sellerListingsMore"));
    m_moreButton->setProperty("variant", "text");
    connect(m_moreButton, &QPushButton::clicked, this, [this] { startDetached(load(true)); });
    column->addWidget(m_moreButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
    render();
    startDetached(load());
}

SellerListingsScreen::~SellerListingsScreen() = default;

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
    m_busy.insert(item.id);
    render();
    auto api = m_api->api();
    std::exception_ptr failure;
    try {
        co_await api->request(QStringLiteral("PUT"),
                              QStringLiteral("/provider/listings/market/%1/availability").arg(pathSegment(item.id)));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        startDetached(showAppError(this, chatFailureDetails(failure)));
    } else {
        notify(this, QStringLiteral("Availability confirmed"));
        startDetached(load());
    }
    m_busy.remove(item.id);
    render();
}

QCoro::Task<> SellerListingsScreen::add()
{
    QPointer<SellerListingsScreen> self(this);
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QWidget *editor = m_services ? static_cast<QWidget *>(new ServiceEditScreen(m_api)) : new ProductEditScreen(m_api);
    co_await navigator->push(editor, m_services ? QStringLiteral("ServiceEditScreen") : QStringLiteral("ProductEditScreen"));
    if (self)
        co_await load();
}

void SellerListingsScreen::render()
{
    clearLayout(m_list);
    QString status;
    if (m_loading && m_items.isEmpty())
        status = QStringLiteral("Loading…");
    else if (!m_loading && !m_error && m_items.isEmpty())
        status = m_services ? QStringLiteral("You have not offered a service yet.") : QStringLiteral("You have not listed a product yet.");
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    if (m_error) {
        auto *failure = new FailureView(FailureView::Form::box, *m_error);
        failure->setObjectName(QStringLiteral("sellerListingsFailure"));
        connect(failure, &FailureView::retryRequested, this, [this] { startDetached(load()); });
        m_list->addWidget(failure);
    }
    for (const MarketItem &item : std::as_const(m_items)) {
        auto *entry = new QWidget;
        auto *column = new QVBoxLayout(entry);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(new MarketListingRow(item, [](const MarketItem &) {}));
        auto *confirm = new QPushButton(QStringLiteral("Still available"));
        confirm->setObjectName(QStringLiteral("sellerConfirm-") + item.id);
        confirm->setProperty("variant", "outlined");
        confirm->setEnabled(!m_busy.contains(item.id));
        connect(confirm, &QPushButton::clicked, this, [this, item] { startDetached(this->confirm(item)); });
        column->addWidget(confirm, 0, Qt::AlignRight);
        m_list->addWidget(entry);
    }
    m_moreButton->setVisible(m_hasMore && !m_loading);
}

} // namespace nestova
