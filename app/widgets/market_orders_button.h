#pragma once

#include <QString>
#include <QToolButton>
#include <memory>
#include <optional>

namespace nestova {

class MarketOrderApi;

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
