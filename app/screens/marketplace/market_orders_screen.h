#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "engine/async/generation.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace nestova {

class MarketOrderApi;
class SegmentedControl;
class SkeletonLoadingBar;

// The user's orders and bookings as buyer ("buying") or seller ("selling"), narrowed to one status
// (none: all) and one kind ("product", "service"; none: both), 20 to a page. A card opens the
// request's page; coming back reloads the first page.
class MarketOrdersScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 20;

    MarketOrdersScreen(std::shared_ptr<MarketOrderApi> api, QString mode, std::optional<QString> status,
                       std::optional<QString> kind, QWidget *parent = nullptr);

    // Loads the first page, or with `next` the page after the last one loaded. Only the newest
    // load applies its result, its failure and the end of busy.
    QCoro::Task<> load(bool next = false);
    // The card of one order.
    QWidget *requestCard(const QJsonObject &order);

    // The user's choices, as the mode switch and the chips make them.
    void chooseMode(const QString &mode);
    void chooseStatus(const std::optional<QString> &status);

    const QString &mode() const { return m_mode; }
    const std::optional<QString> &status() const { return m_status; }
    const std::optional<QString> &kind() const { return m_kind; }
    const QList<QJsonObject> &orders() const { return m_orders; }
    int page() const { return m_page; }
    bool hasMore() const { return m_hasMore; }
    bool isBusy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }

private:
    QCoro::Task<> open(QString orderId);
    void render();
    void renderHeader();

    std::shared_ptr<MarketOrderApi> m_api;
    QString m_mode;
    std::optional<QString> m_status;
    std::optional<QString> m_kind;
    QList<QJsonObject> m_orders;
    int m_page = 1;
    bool m_hasMore = false;
    bool m_busy = true;
    std::optional<QString> m_error;
    Generation m_requests;

    QLabel *m_heading = nullptr;
    QLabel *m_subheading = nullptr;
    SegmentedControl *m_modes = nullptr;
    QList<QPair<std::optional<QString>, QPushButton *>> m_chips;
    SkeletonLoadingBar *m_loadingBar = nullptr;
    QVBoxLayout *m_list = nullptr;
};

} // namespace nestova
