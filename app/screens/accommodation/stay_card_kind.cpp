/*
 * Supplies the stays grid with card heights, accessible names and new cards; item() packs a
 * listing and its save state into the QVariant that accessibleName() later unpacks.
 */
#include "app/screens/accommodation/stay_card_kind.h"

namespace nestova {

StayCardKind::StayCardKind(StayCard::Action save, StayCard::Action open) : m_save(std::move(save)), m_open(std::move(open)) {}

int StayCardKind::measure(const QVariant &, int) const
{
    // The height ignores both data and width; the atomic load lets another thread store a new
    // scale meanwhile.
    return StayCard::heightFor(m_textScale.load());
}

QString StayCardKind::accessibleName(const QVariant &data) const
{
    const StayListing listing = data.value<StayCardData>().listing;
    return listing.title + QStringLiteral(", ") + listing.priceLabel();
}

GridCard *StayCardKind::create(QWidget *parent) const
{
    auto *card = new StayCard(parent);
    card->setActions(m_save, m_open);
    return card;
}

GridItem StayCardKind::item(const StayListing &listing, bool saving, bool canSave)
{
    return GridItem{listing.id, QVariant::fromValue(StayCardData{listing, saving, canSave})};
}

} // namespace nestova
