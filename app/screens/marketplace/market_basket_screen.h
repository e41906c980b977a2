#pragma once

#include <QString>
#include <memory>

#include "app/widgets/placeholder_page.h"

namespace nestova {

class MarketOrderApi;

// The basket of one kind ("product" or "service"). This build shows its place only.
class MarketBasketScreen : public PlaceholderPage {
    Q_OBJECT
public:
    MarketBasketScreen(std::shared_ptr<MarketOrderApi> api, QString kind, QWidget *parent = nullptr);
    const QString &kind() const { return m_kind; }

private:
    std::shared_ptr<MarketOrderApi> m_api;
    QString m_kind;
};

} // namespace nestova
