#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "engine/async/generation.h"

class QVBoxLayout;

namespace nestova {

class Debouncer;
class MarketOrderApi;
class MarketplaceApi;
class SocialLive;

// The seller's overview: order totals, pending orders and enquiries, reloaded half a second
// after the last live event. Opens the seller's products and stores.
class SellerDashboardScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kReloadDelayMs = 500;

    explicit SellerDashboardScreen(std::shared_ptr<MarketplaceApi> api, QWidget *parent = nullptr);
    ~SellerDashboardScreen() override;

    QCoro::Task<> load();
    // The live connection's listener: reloads once events have paused for 500 ms.
    void changed();

    const std::optional<QJsonObject> &dashboard() const { return m_dashboard; }
    const std::optional<QString> &error() const { return m_error; }
    bool isLoading() const { return m_loading; }
    bool isReloadPending() const;

    QCoro::Task<> openProducts();
    QCoro::Task<> openStores();

private:
    void render();
    const std::shared_ptr<MarketOrderApi> &orders();

    std::shared_ptr<MarketplaceApi> m_api;
    std::shared_ptr<MarketOrderApi> m_orders;
    std::optional<QJsonObject> m_dashboard;
    std::optional<QString> m_error;
    bool m_loading = true;
    Debouncer *m_reloadTimer;
    Generation m_requests;
    QPointer<SocialLive> m_live;
    QVBoxLayout *m_content = nullptr;
};

} // namespace nestova
