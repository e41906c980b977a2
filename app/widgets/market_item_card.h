#pragma once

#include <QString>
#include <functional>

#include "app/services/business/market_item.h"
#include "app/widgets/market_rating_label.h"
#include "app/widgets/card_chip.h"
#include "app/widgets/card_grid_view.h"

class QLabel;
class QToolButton;

namespace nestova {

class ElidedLabel;
class MarketPhoto;

// What an item card shows: the item and whether its save runs.
struct MarketItemCardData {
    MarketItem item;
    bool saving = false;
};

// The tile of one product in the marketplace grid: the photo with the heart and the category
// label (or "Sold" / "Unavailable"), the price, the title, the rating, the city and the
// staleness note. Tapping the card runs `onTap`, the heart `onSave` unless a save runs.
class MarketItemCard : public GridCard {
    Q_OBJECT
public:
    using Action = std::function<void(const MarketItem &)>;

    explicit MarketItemCard(QWidget *parent = nullptr);
    MarketItemCard(MarketItem item, Action onTap, Action onSave, bool saving, QWidget *parent = nullptr);

    void setItem(const MarketItem &item, bool saving);
    void setActions(Action onTap, Action onSave);
    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;

    // The label over the photo: the category label, or "Sold" / "Unavailable" for a sold item.
    static QString badgeText(const MarketItem &item);
    bool isSoldBadge() const;

    const MarketItem &item() const { return m_item; }
    QToolButton *heartButton() const { return m_heart; }
    CardChip *badgeLabel() const { return m_badge; }
    QLabel *priceLabel() const { return m_price; }
    ElidedLabel *titleLabel() const { return m_title; }
    ElidedLabel *cityLabel() const { return m_city; }
    QLabel *staleLabel() const { return m_stale; }
    // The rating line; null while the item has no ratings.
    MarketRatingLabel *ratingLabel() const { return m_rating && m_rating->isShown() ? m_rating : nullptr; }
    MarketPhoto *photo() const { return m_photo; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void render();
    void placeOverlay();

    MarketItem m_item;
    bool m_saving = false;
    Action m_onTap;
    Action m_onSave;
    MarketPhoto *m_photo;
    QToolButton *m_heart;
    CardChip *m_badge;
    QWidget *m_text;
    QLabel *m_price;
    ElidedLabel *m_title;
    QWidget *m_ratingSlot;
    MarketRatingLabel *m_rating = nullptr;
    QLabel *m_cityIcon;
    ElidedLabel *m_city;
    QLabel *m_stale;
    QString m_heartKey;   // what the heart's icon shows now
};

} // namespace nestova
Q_DECLARE_METATYPE(nestova::MarketItemCardData)
