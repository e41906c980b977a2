/*
 * Keeps the pending order counts of a receipt button fresh and leads from it to the orders list.
 * Several triggers (construction, the timer, a return to the front, an order change and a closed
 * list) end in reload, which stores the buying and selling counts and calls sync. The tooltip, the
 * badge and the target of a tap are all derived from those two numbers. The list page comes from a
 * builder that has to be registered before a tap can open anything.
 */
#include "app/widgets/market_orders_button.h"

#include <QPainter>
#include <QJsonObject>
#include <QPointer>

#include "app/services/business/market_order_api.h"
#include "app/widgets/market_basket_icon.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/app_lifecycle.h"
#include "engine/async/cancelled.h"
#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/navigator.h"

namespace nestova {

namespace {

// The kind the counts and the list are narrowed to; none for both.
std::optional<QString> ordersKind(const std::optional<QString> &kind)
{
    // Any value other than the two known kinds is treated like no kind, so the tooltip, the
    // request and the opened list agree on "both".
    if (kind == QStringLiteral("product") || kind == QStringLiteral("service"))
        return kind;
    return std::nullopt;
}

MarketOrdersButton::OrdersListBuilder &ordersListBuilder()
{
    // One builder serves all buttons. As a local static it is constructed on first use, so
    // registering it does not depend on the initialization order of other globals.
    static MarketOrdersButton::OrdersListBuilder builder;
    return builder;
}

} // namespace

void MarketOrdersButton::setOrdersListBuilder(OrdersListBuilder builder)
{
    ordersListBuilder() = std::move(builder);
}

QString MarketOrdersButton::tooltipFor(const std::optional<QString> &kind, qint64 pending)
{
    // For kind "service" and 3 pending the result is "Service bookings (3 pending)"; at 0 the
    // bracket is left out.
    const std::optional<QString> narrowed = ordersKind(kind);
    QString text = !narrowed                                ? QStringLiteral("Orders & bookings")
                   : *narrowed == QLatin1String("service") ? QStringLiteral("Service bookings")
                                                            : QStringLiteral("Orders");
    if (pending > 0)
        text += QStringLiteral(" (") + QString::number(pending) + QStringLiteral(" pending)");
    return text;
}

MarketOrdersButton::Target MarketOrdersButton::targetFor(qint64 buying, qint64 selling)
{
    Target target;
    // Incoming requests take precedence: buying 2 and selling 1 opens "selling" with "pending",
    // buying 2 and selling 0 opens "buying" with "pending", and 0 and 0 opens "buying" without a
    // filter.
    target.mode = selling >= 1 ? QStringLiteral("selling") : QStringLiteral("buying");
    if (buying + selling >= 1)
        target.status = QStringLiteral("pending");
    return target;
}

MarketOrdersButton::MarketOrdersButton(std::shared_ptr<MarketOrderApi> api, std::optional<QString> kind, QWidget *parent)
    : QToolButton(parent), m_api(std::move(api)), m_kind(std::move(kind))
{
    setObjectName(QStringLiteral("marketOrdersButton"));
    setProperty("materialIcon", QStringLiteral("receipt_long"));
    setAutoRaise(true);
    setIconSize(QSize(24, 24));
    setCursor(Qt::PointingHandCursor);
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        setIcon(AppFonts::icon(QStringLiteral("receipt_long"), QColor::fromRgba(theme.scheme.onSurfaceVariant), 24));
    });
    connect(this, &QToolButton::clicked, this, [this] { startDetached(openOrders()); });
    // Read once here, because the handler below only learns of later changes.
    m_inFront = AppLifecycle::shared().isResumed();
    connect(&AppLifecycle::shared(), &AppLifecycle::stateChanged, this, [this](AppLifecycle::State state) {
        m_inFront = state == AppLifecycle::State::Resumed;
        // Ticks are skipped while the app is not in front, so the counts are caught up at once
        // instead of waiting for the next tick.
        if (m_inFront)
            startDetached(reload());
    });
    connect(&MarketOrderApi::ordersRevision(), &IntValueNotifier::changed, this, [this] { startDetached(reload()); });
    m_timer = Clock::current().createTimer();
    m_timer->setSingleShot(false);
    connect(m_timer.get(), &ClockTimer::timeout, this, &MarketOrdersButton::tick);
    m_timer->start(kPollInterval);
    // Gives the button its tooltip and accessible name right away, with counts of 0, before the
    // first reply.
    sync();
    startDetached(reload());
}

MarketOrdersButton::~MarketOrdersButton()
{
    if (m_timer)
        m_timer->stop();
}

QString MarketOrdersButton::badgeText() const
{
    return MarketBadge::label(pending());
}

void MarketOrdersButton::sync()
{
    setToolTip(tooltipFor(m_kind, pending()));
    setAccessibleName(toolTip());
    update();
}

QCoro::Task<> MarketOrdersButton::reload()
{
    // A call during a running load only leaves a mark and returns without waiting for it. Three
    // such calls lead to one further load, not three.
    if (m_loading) {
        m_again = true;
        co_return;
    }
    // The button may be destroyed while the coroutine is suspended, so members must not be touched
    // after the await until this pointer has been checked. The local copy of the client keeps that
    // object alive meanwhile.
    QPointer self(this);
    m_loading = true;
    auto api = m_api;
    // The counts of both kinds are asked for with the kind left empty.
    const QString kind = ordersKind(m_kind).value_or(QString());
    std::optional<QJsonObject> reply;
    std::exception_ptr failure;
    try {
        auto loading = api->pendingCounts(kind);
        reply = co_await std::move(loading);
    } catch (...) {
        // The badge keeps its figures; the next tick, change or return to the front tries again.
        failure = std::current_exception();
    }
    if (!self || isCancelled(failure))
        co_return;
    if (reply) {
        m_buying = MarketBadge::count(reply->value(QStringLiteral("buying")));
        m_selling = MarketBadge::count(reply->value(QStringLiteral("selling")));
        sync();
    }
    // Must be cleared before the follow-up starts, or that call would take itself for a second one
    // and only set the mark again. This point is also reached after an ordinary failure, so a
    // marked request is still served.
    m_loading = false;
    if (m_again) {
        m_again = false;
        startDetached(reload());
    }
}

bool MarketOrdersButton::isOnTopPage() const
{
    // A button that stands on no shown page has nothing that could cover it, so it counts as on
    // top.
    if (!Navigator::isShown(this))
        return true;
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !navigator->isTopRoute(this))
        return false;
    // A page of an outer navigator may cover the inner one that holds the button.
    Navigator *root = Navigator::of(this, true);
    return !root || root == navigator || root->isTopRoute(this);
}

void MarketOrdersButton::tick()
{
    if (m_inFront && isOnTopPage())
        startDetached(reload());
}

QCoro::Task<> MarketOrdersButton::openOrders()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !ordersListBuilder())
        co_return;
    QPointer self(this);
    // Worked out before the page is pushed, from the counts of the last successful load; a tap
    // does not wait for fresh ones.
    const Target target = targetFor(m_buying, m_selling);
    QWidget *list = ordersListBuilder()(m_api, target.mode, target.status, ordersKind(m_kind));
    auto pushing = navigator->push(list, QStringLiteral("MarketOrdersScreen"));
    co_await std::move(pushing);
    if (!self)
        co_return;
    auto reloading = reload();
    co_await std::move(reloading);
}

void MarketOrdersButton::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    const QString text = badgeText();
    if (text.isEmpty())
        return;
    QPainter painter(this);
    // Over the icon's top right corner.
    const QRect icon((width() - iconSize().width()) / 2, (height() - iconSize().height()) / 2, iconSize().width(),
                     iconSize().height());
    // Starts at the icon's left edge and reaches up to 10 pixels past its right one, but not
    // beyond the button. At 40 by 40 with a 24 pixel icon, the icon starts at (8, 8) and the area
    // is x 8, y 2, width 32, height 24.
    const QRect area(icon.left(), std::max(0, icon.top() - 6), std::min(width() - icon.left(), icon.width() + 10), icon.height());
    MarketBadge::paint(painter, this, area, text);
}

} // namespace nestova
