#pragma once

#include <QFrame>
#include <functional>

#include "app/services/business/market_store.h"

class QLabel;

namespace nestova {

class ElidedLabel;
class MarketPhoto;
class MarketRatingLabel;

// One store in a list: its first photo on the left; on the right its category, name, rating,
// address and city, and "View store". Tapping anywhere runs `onTap`.
class StoreDiscoveryCard : public QFrame {
    Q_OBJECT
public:
    StoreDiscoveryCard(MarketStore store, std::function<void()> onTap, QWidget *parent = nullptr);

    // The category's label, "Other" for an unknown key.
    static QString categoryText(const MarketStore &store);
    static QString placeText(const MarketStore &store);

    const MarketStore &store() const { return m_store; }
    QLabel *categoryLabel() const { return m_category; }
    ElidedLabel *nameLabel() const { return m_name; }
    ElidedLabel *placeLabel() const { return m_place; }
    MarketRatingLabel *ratingLabel() const { return m_rating; }
    MarketPhoto *photo() const { return m_photo; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    MarketStore m_store;
    std::function<void()> m_onTap;
    MarketPhoto *m_photo;
    QLabel *m_category;
    ElidedLabel *m_name;
    MarketRatingLabel *m_rating = nullptr;
    ElidedLabel *m_place;
    QLabel *m_view;
};

} // namespace nestova
