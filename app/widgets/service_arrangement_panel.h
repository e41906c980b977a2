#pragma once

#include <QString>
#include <QWidget>

#include "app/services/business/market_item.h"

namespace nestova {

class StoreInfoPanel;

// How a service is delivered, on the service's page: online, at the customer's place or at the
// provider's, in a StoreInfoPanel.
class ServiceArrangementPanel : public QWidget {
    Q_OBJECT
public:
    struct Content {
        QString icon;
        QString title;
        QString body;
    };
    explicit ServiceArrangementPanel(const MarketItem &item, QWidget *parent = nullptr);

    static Content content(const MarketItem &item);
    StoreInfoPanel *panel() const { return m_panel; }

private:
    StoreInfoPanel *m_panel;
};

} // namespace nestova
