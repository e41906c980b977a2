#pragma once

#include <QCoroTask>
#include <QString>
#include <QToolButton>
#include <functional>
#include <memory>
#include <optional>

namespace nestova {

class ClockTimer;
class MarketOrderApi;

// The receipt button of the orders and bookings of one kind ("product" or "service"; none or any
// other value: both) with the number pending as buyer and as seller together as a badge. A tap
// opens the orders list: the incoming requests when the user sells, else their own, narrowed to
// the pending ones while any are.
//
// It loads the pending counts once when made, again on every order change in the app
// (MarketOrderApi::ordersRevision), when the app comes back to the foreground, when the orders
// list it opened closes, and every 30 seconds while the app is in front and its page is on top.
// One load runs at a time: asks that arrive meanwhile collapse into one more load. A failed load
// keeps the figures it had.
class MarketOrdersButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kPollInterval{30};

    // Where a tap leads: the list's mode and its status filter.
    struct Target {
        QString mode;
        std::optional<QString> status;
    };

    // Builds the orders list page: the order client, the mode ("buying" or "selling"), the status
    // filter and the kind. The marketplace screens register it (widgets cannot see the screens).
    using OrdersListBuilder = std::function<QWidget *(std::shared_ptr<MarketOrderApi> api, QString mode,
                                                      std::optional<QString> status, std::optional<QString> kind)>;
    static void setOrdersListBuilder(OrdersListBuilder builder);

    MarketOrdersButton(std::shared_ptr<MarketOrderApi> api, std::optional<QString> kind, QWidget *parent = nullptr);
    ~MarketOrdersButton() override;

    // "Service bookings", "Orders" or "Orders & bookings", with " (n pending)" from 1 on.
    static QString tooltipFor(const std::optional<QString> &kind, qint64 pending = 0);
    static Target targetFor(qint64 buying, qint64 selling);

    const std::optional<QString> &kind() const { return m_kind; }
    qint64 buying() const { return m_buying; }
    qint64 selling() const { return m_selling; }
    qint64 pending() const { return m_buying + m_selling; }
    bool isLoading() const { return m_loading; }
    bool isInFront() const { return m_inFront; }
    bool isBadgeVisible() const { return pending() > 0; }
    QString badgeText() const;

    QCoro::Task<> reload();
    // The timer's tick: a load while the app is in front and the button's page is on top.
    void tick();
    // Whether the page holding the button is the top page of its navigator, or it stands on no page.
    bool isOnTopPage() const;
    // Opens the orders list and reloads when it closes.
    QCoro::Task<> openOrders();

    QSize sizeHint() const override { return QSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sync();

    std::shared_ptr<MarketOrderApi> m_api;
    std::optional<QString> m_kind;
    qint64 m_buying = 0;
    qint64 m_selling = 0;
    bool m_loading = false;
    bool m_again = false;
    bool m_inFront = true;
    std::unique_ptr<ClockTimer> m_timer;
};

} // namespace nestova
