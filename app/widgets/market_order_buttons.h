#pragma once

#include <QLabel>
#include <QString>
#include <QToolButton>
#include <memory>
#include <optional>

namespace nestova {

class MarketOrderApi;

// The basket's shopping-bag icon of one kind ("product" or "service"). This build draws the icon
// without the count badge.
class MarketBasketIcon : public QLabel {
    Q_OBJECT
public:
    MarketBasketIcon(std::shared_ptr<MarketOrderApi> api, QString kind, QWidget *parent = nullptr);
    const QString &kind() const { return m_kind; }

private:
    std::shared_ptr<MarketOrderApi> m_api;
    QString m_kind;
};

// The orders button of one kind ("product", "service" or none): a receipt icon whose tooltip
// names the kind. This build has no pending badge and no orders list to open.
class MarketOrdersButton : public QToolButton {
    Q_OBJECT
public:
    MarketOrdersButton(std::shared_ptr<MarketOrderApi> api, std::optional<QString> kind, QWidget *parent = nullptr);
    static QString tooltipFor(const std::optional<QString> &kind);

private:
    std::shared_ptr<MarketOrderApi> m_api;
    std::optional<QString> m_kind;
};

} // namespace nestova
