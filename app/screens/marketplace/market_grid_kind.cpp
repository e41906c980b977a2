/*
 * Turns market items into cards for the card grid. item() packs an item and its saving flag into a
 * GridItem, create() makes an empty card of the chosen kind, and ServiceRowCard::bind() unpacks
 * the same payload into its row. Card height comes from the kind as a whole, not from the item.
 */
#include "app/screens/marketplace/market_grid_kind.h"

#include <QVBoxLayout>

#include "app/widgets/market_item_card.h"
#include "app/widgets/market_listing_row.h"

namespace nestova {

namespace {

// A service row on the grid: the listing row, with 12 px below it.
class ServiceRowCard : public GridCard {
public:
    // The row starts with an empty item; bind() gives it the real one.
    ServiceRowCard(MarketGridKind::Action open, MarketGridKind::Action save, QWidget *parent)
        : GridCard(parent), m_row(new MarketListingRow(MarketItem(), std::move(open), std::move(save), false, this))
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 12);
        column->addWidget(m_row);
    }
    void bind(const QString &, const QVariant &data, RowStateStore &) override
    {
        const auto card = data.value<MarketItemCardData>();
        m_row->setItem(card.item, card.saving);
    }

private:
    MarketListingRow *m_row;
};

} // namespace

MarketGridKind::MarketGridKind(bool rows, Action open, Action save) : m_rows(rows), m_open(std::move(open)), m_save(std::move(save)) {}

// Payload and width are ignored: the answer is the height last stored by setHeight(), 350 before
// that.
int MarketGridKind::measure(const QVariant &, int) const
{
    return m_height.load();
}

QString MarketGridKind::accessibleName(const QVariant &data) const
{
    const MarketItem item = data.value<MarketItemCardData>().item;
    return item.title + QStringLiteral(", ") + item.priceLabel();
}

GridCard *MarketGridKind::create(QWidget *parent) const
{
    if (m_rows)
        return new ServiceRowCard(m_open, m_save, parent);
    auto *card = new MarketItemCard(parent);
    card->setActions(m_open, m_save);
    return card;
}

GridItem MarketGridKind::item(const MarketItem &item, bool saving)
{
    // The payload must stay a MarketItemCardData, the type that bind() and accessibleName() ask
    // the variant for.
    return GridItem{item.id, QVariant::fromValue(MarketItemCardData{item, saving})};
}

} // namespace nestova
