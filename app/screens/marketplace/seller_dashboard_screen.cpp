#include "app/screens/marketplace/seller_dashboard_screen.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/screens/marketplace/owned_stores.h"
#include "app/screens/marketplace/seller_listings_screen.h"
#include "app/services/business/market_order_api.h"
#include "app/services/business/marketplace_api.h"
#include "app/services/communication/social_live.h"
#include "app/utils/failure_details.h"
#include <cmath>
#include "app/widgets/app_scaffold.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/clear_layout.h"
#include "app/widgets/failure_view.h"
#include "engine/app_bar.h"
#include "engine/async/debouncer.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

constexpr int kSellerDashboardWidth = 1040;

QString sellerFigure(const QJsonObject &totals, const QString &key)
{
    const QJsonValue value = totals.value(key);
    if (!value.isDouble())
        return QStringLiteral("—");
    const double number = value.toDouble();
    if (number == std::floor(number))
        return QString::number(qint64(number));
    return QString::number(number, 'f', 2);
}

QWidget *sellerStat(const QString &value, const QString &label)
{
    auto *cell = new QWidget;
    auto *column = new QVBoxLayout(cell);
    column->setContentsMargins(12, 8, 12, 8);
    auto *figure = new QLabel(value);
    figure->setProperty("textStyle", "headline");
    column->addWidget(figure);
    auto *caption = new QLabel(label);
    caption->setProperty("textStyle", "muted");
    column->addWidget(caption);
    return cell;
}

QLabel *sellerLine(const QString &text, const char *style = nullptr)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    if (style)
        label->setProperty("textStyle", style);
    return label;
}

} // namespace

SellerDashboardScreen::SellerDashboardScreen(std::shared_ptr<MarketplaceApi> api, QWidget *parent)
    : QWidget(parent), m_api(std::move(api)), m_live(&SocialLive::shared())
{
    setObjectName(QStringLiteral("sellerDashboardScreen"));
    m_reloadTimer = new Debouncer(std::chrono::milliseconds(kReloadDelayMs), [this] { startDetached(load()); }, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    QScrollArea *body = CentredColumn::scrolling(kSellerDashboardWidth, &column);
    auto *scaffold = new AppScaffold(body, this);
    auto *bar = new AppBar(QStringLiteral("Seller dashboard"));
    bar->addAction(QStringLiteral("refresh"), QStringLiteral("Refresh"), [this] { startDetached(load()); });
    scaffold->setAppBar(bar);
    outer->addWidget(scaffold);

    auto *links = new QHBoxLayout;
    auto *products = new QPushButton(QStringLiteral("My products"));
    products->setObjectName(QStringLiteral("sellerProductsButton"));
    products->setProperty("variant", "tonal");
    connect(products, &QPushButton::clicked, this, [this] { startDetached(openProducts()); });
    links->addWidget(products);
    auto *stores = new QPushButton(QStringLiteral("My stores"));
    stores->setObjectName(QStringLiteral("sellerStoresButton"));
    stores->setProperty("variant", "tonal");
    connect(stores, &QPushButton::clicked, this, [this] { startDetached(openStores()); });
    links->addWidget(stores);
    links->addStretch(1);
    column->addLayout(links);

    m_content = new QVBoxLayout;
    m_content->setSpacing(12);
    column->addLayout(m_content);
    column->addStretch(1);

    connect(m_live.data(), &SocialLive::changed, this, &SellerDashboardScreen::changed);
    render();
    startDetached(load());
}

SellerDashboardScreen::~SellerDashboardScreen()
{
    m_reloadTimer->cancel();
    if (m_live)
        disconnect(m_live.data(), &SocialLive::changed, this, &SellerDashboardScreen::changed);
}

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

void SellerDashboardScreen::changed()
{
    m_reloadTimer->trigger();
}

QCoro::Task<> SellerDashboardScreen::load()
{
    QPointer<SellerDashboardScreen> self(this);
    const quint64 ticket = m_requests.next();
    m_loading = true; // the last error stays until a load succeeds
    render();
    auto client = orders();
    std::optional<QJsonObject> reply;
    std::exception_ptr failure;
    try {
        reply = co_await client->sellerDashboard();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !m_requests.isCurrent(ticket))
        co_return;
    if (reply) {
        m_dashboard = std::move(reply);
        m_error.reset();
    } else {
        m_error = chatFailureDetails(failure);
    }
    m_loading = false;
    render();
}

QCoro::Task<> SellerDashboardScreen::openProducts()
{
    if (Navigator *navigator = Navigator::of(this))
        co_await navigator->push(new SellerListingsScreen(std::make_shared<MarketplaceApi>(m_api->api()), false),
                                 QStringLiteral("SellerListingsScreen"));
}

QCoro::Task<> SellerDashboardScreen::openStores()
{
    if (Navigator *navigator = Navigator::of(this))
        co_await navigator->push(new OwnedStores(m_api), QStringLiteral("OwnedStores"));
}

void SellerDashboardScreen::render()
{
    clearLayout(m_content);
    if (m_error) {
        auto *failure = new FailureView(FailureView::Form::line, *m_error);
        failure->setObjectName(QStringLiteral("sellerDashboardFailure"));
        connect(failure, &FailureView::retryRequested, this, [this] { startDetached(load()); });
        m_content->addWidget(failure, 0, Qt::AlignLeft);
    }
    if (!m_dashboard) {
        if (m_loading)
            m_content->addWidget(sellerLine(QStringLiteral("Loading your dashboard…"), "muted"));
        return;
    }
    const QJsonObject totals = m_dashboard->value(QStringLiteral("totals")).toObject();
    auto *stats = new QFrame;
    stats->setObjectName(QStringLiteral("sellerStats"));
    stats->setProperty("role", "outlined");
    auto *grid = new QGridLayout(stats);
    const QList<QPair<QString, QString>> figures{
        {QStringLiteral("pending"), QStringLiteral("Pending orders")},
        {QStringLiteral("inProgress"), QStringLiteral("In progress")},
        {QStringLiteral("completed"), QStringLiteral("Completed")},
        {QStringLiteral("completedValue"), QStringLiteral("Completed value")},
        {QStringLiteral("products"), QStringLiteral("Products")},
        {QStringLiteral("stores"), QStringLiteral("Stores")},
    };
    for (int i = 0; i < figures.size(); ++i)
        grid->addWidget(sellerStat(sellerFigure(totals, figures[i].first), figures[i].second), i / 3, i % 3);
    m_content->addWidget(stats);

    m_content->addWidget(sellerLine(QStringLiteral("Pending orders"), "title"));
    const QJsonArray pending = m_dashboard->value(QStringLiteral("pendingOrders")).toArray();
    if (pending.isEmpty())
        m_content->addWidget(sellerLine(QStringLiteral("No pending orders."), "muted"));
    for (const QJsonValue &entry : pending) {
        const QJsonObject order = entry.toObject();
        QString title = order.value(QStringLiteral("title")).toString();
        if (title.isEmpty())
            title = order.value(QStringLiteral("itemTitle")).toString();
        const QString buyer = order.value(QStringLiteral("buyerUsername")).toString();
        m_content->addWidget(sellerLine(buyer.isEmpty() ? title : title + QStringLiteral(" · @") + buyer));
    }
    m_content->addWidget(sellerLine(QStringLiteral("Enquiries"), "title"));
    const QJsonArray enquiries = m_dashboard->value(QStringLiteral("enquiries")).toArray();
    if (enquiries.isEmpty())
        m_content->addWidget(sellerLine(QStringLiteral("No recent enquiries."), "muted"));
    for (const QJsonValue &entry : enquiries) {
        const QJsonObject enquiry = entry.toObject();
        m_content->addWidget(sellerLine(QStringLiteral("@") + enquiry.value(QStringLiteral("username")).toString()));
    }
}

} // namespace nestova
