#pragma once

#include <QLabel>
#include <QString>
#include <memory>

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

} // namespace nestova
