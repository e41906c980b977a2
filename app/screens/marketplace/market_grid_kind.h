#pragma once

#include <atomic>
#include <functional>

#include "app/services/business/market_item.h"
#include "app/widgets/card_grid_view.h"

namespace nestova {

// The cards of the marketplace list on the card grid: product tiles (MarketItemCard) or service
// rows (MarketListingRow), all of one height that the screen sets from the list's width and the
// text scale.
class MarketGridKind : public CardKind {
public:
    using Action = std::function<void(const MarketItem &)>;
    MarketGridKind(bool rows, Action open, Action save);

    void setHeight(int height) { m_height.store(height); }
    int height() const { return m_height.load(); }
    bool isRows() const { return m_rows; }

    int measure(const QVariant &data, int width) const override;
    QString accessibleName(const QVariant &data) const override;
    GridCard *create(QWidget *parent) const override;

    static GridItem item(const MarketItem &item, bool saving);

private:
    bool m_rows;
    Action m_open;
    Action m_save;
    std::atomic<int> m_height{350};
};

} // namespace nestova
