#pragma once

#include <atomic>

#include "app/screens/accommodation/stay_card.h"

namespace nestova {

// The stay cards of a CardGridView: a fixed height that follows the text scale, and cards that
// run the screen's save and open actions.
class StayCardKind : public CardKind {
public:
    StayCardKind(StayCard::Action save, StayCard::Action open);

    void setTextScale(double scale) { m_textScale.store(scale); }
    double textScale() const { return m_textScale.load(); }

    int measure(const QVariant &data, int width) const override;
    QString accessibleName(const QVariant &data) const override;
    GridCard *create(QWidget *parent) const override;

    static GridItem item(const StayListing &listing, bool saving, bool canSave);

private:
    StayCard::Action m_save;
    StayCard::Action m_open;
    std::atomic<double> m_textScale{1.0};
};

} // namespace nestova
