#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/widgets/breakpoint.h"

class QGridLayout;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace nestova {

class Debouncer;
class MarketOrderApi;
class MarketplaceApi;
class ScreenBase;
class SocialLive;

// The seller's overview of the marketplace: how many requests (product orders and service
// bookings) wait for confirmation, are in progress or are completed, the pending requests, recent
// enquiries with a way into their chats, the active products and stores, and the all-time value
// of completed orders. Every figure and row opens the screen that handles it, and the dashboard
// reloads when that page closes. Live events reload it half a second after the last of them.
class SellerDashboardScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kReloadDelayMs = 500;
    static constexpr int kMaxWidth = 1040;
    // The requests and manage columns stand side by side (3 : 2) from this width.
    static constexpr Breakpoint kSideBySide{760};
    static inline const QString kNoFigure = QStringLiteral("—");

    explicit SellerDashboardScreen(std::shared_ptr<MarketplaceApi> api, QWidget *parent = nullptr);
    // Cancels the reload timer and stops listening to the live connection.
    ~SellerDashboardScreen() override;

    QCoro::Task<> load();
    // The live connection's listener: reloads once events have paused for 500 ms.
    void changed();
    // Pushes `page`; when it closes and the dashboard is still there, loads again.
    QCoro::Task<> open(QWidget *page, QString name);
    // Reads the enquiry's conversation and opens it; a failure shows the error dialog.
    QCoro::Task<> enquiry(QJsonObject enquiry);

    // The openings of the panels, each through `open`.
    QCoro::Task<> openOrders(std::optional<QString> status);
    QCoro::Task<> openOrder(QString orderId);
    QCoro::Task<> openProducts();
    QCoro::Task<> openStores();

    // A figure of `totals` as shown: "—" without a reply, "0" when the reply lacks it.
    QString figure(const QString &key) const;
    // `orderMoney` of `completedValue`, or "—" without a reply.
    QString completedValueText() const;
    // True when the totals count more pending requests than the reply lists.
    bool morePendingThanListed() const;

    const std::shared_ptr<MarketplaceApi> &api() const { return m_api; }
    const std::shared_ptr<MarketOrderApi> &orders();
    const std::optional<QJsonObject> &dashboard() const { return m_dashboard; }
    const std::optional<QString> &error() const { return m_error; }
    bool isLoading() const;
    bool isReloadPending() const;
    quint64 requestNumber() const;

    // The two columns' area and whether they stand side by side.
    QWidget *columnsArea() const { return m_columns; }
    bool isSideBySide() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    QToolButton *refreshButton() const { return m_refresh; }

private:
    void render();
    QWidget *figuresPanel();
    QWidget *requestsColumn();
    QWidget *manageColumn();

    std::shared_ptr<MarketplaceApi> m_api;
    std::shared_ptr<MarketOrderApi> m_orders;
    std::optional<QJsonObject> m_dashboard;
    std::optional<QString> m_error;
    Debouncer *m_reloadTimer;
    // Above the panels: the placeholder while a load runs, the failure of the last one.
    ScreenBase *m_base = nullptr;
    QPointer<SocialLive> m_live;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_top = nullptr;
    QWidget *m_columns = nullptr;
    QToolButton *m_refresh = nullptr;
};

} // namespace nestova
