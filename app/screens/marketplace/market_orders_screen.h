#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "app/widgets/placeholder_page.h"

namespace nestova {

class MarketOrderApi;

// The user's orders and bookings as buyer ("buying") or seller ("selling"), narrowed to one status
// (none: all) and one kind ("product", "service"; none: both). This build shows its place only.
class MarketOrdersScreen : public PlaceholderPage {
    Q_OBJECT
public:
    MarketOrdersScreen(std::shared_ptr<MarketOrderApi> api, QString mode, std::optional<QString> status,
                       std::optional<QString> kind, QWidget *parent = nullptr);

    const QString &mode() const { return m_mode; }
    const std::optional<QString> &status() const { return m_status; }
    const std::optional<QString> &kind() const { return m_kind; }

private:
    std::shared_ptr<MarketOrderApi> m_api;
    QString m_mode;
    std::optional<QString> m_status;
    std::optional<QString> m_kind;
};

} // namespace nestova
