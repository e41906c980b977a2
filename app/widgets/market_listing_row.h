#pragma once

#include <QString>
#include <QFrame>
#include <functional>

#include "app/services/business/market_item.h"
#include "app/widgets/market_rating_label.h"

class QLabel;
class QToolButton;

namespace nestova {

class ElidedLabel;
class MarketPhoto;

// The compact card of one listing: the first photo on the left; on the right the category label
// (with the bookmark when the caller can save), the title, the price, the rating, how and where
// and a note ("Sold", "Unavailable" or the staleness note). The marketplace lists services with
// it and a store page its catalogue.
class MarketListingRow : public QFrame {
    Q_OBJECT
public:
    using Action = std::function<void(const MarketItem &)>;

    // `onSave` absent: no bookmark.
    MarketListingRow(MarketItem item, Action onTap, Action onSave = {}, bool saving = false, QWidget *parent = nullptr);

    void setItem(const MarketItem &item, bool saving);
    void setActions(Action onTap, Action onSave);
    const MarketItem &item() const { return m_item; }

    // The icon and text of the how-and-where line.
    static QPair<QString, QString> deliveryLine(const MarketItem &item);
    // The services' second line (empty for a product).
    static QString serviceLine(const MarketItem &item);
    // "Sold", "Unavailable", the staleness note, or empty.
    static QString note(const MarketItem &item);

    QToolButton *saveButton() const { return m_save; }
    ElidedLabel *categoryLabel() const { return m_category; }
    ElidedLabel *titleLabel() const { return m_title; }
    QLabel *priceLabel() const { return m_price; }
    QLabel *deliveryLabel() const { return m_delivery; }
    ElidedLabel *secondLine() const { return m_second; }
    QLabel *noteLabel() const { return m_note; }
    // The rating line; null while the item has no ratings.
    MarketRatingLabel *ratingLabel() const { return m_rating && m_rating->isShown() ? m_rating : nullptr; }
    MarketPhoto *photo() const { return m_photo; }

    static constexpr int kHeight = 128; // at text scale 1, photo 104 + 2 × 12

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void render();

    MarketItem m_item;
    Action m_onTap;
    Action m_onSave;
    bool m_saving = false;
    MarketPhoto *m_photo;
    ElidedLabel *m_category;
    QToolButton *m_save;
    ElidedLabel *m_title;
    QLabel *m_price;
    MarketRatingLabel *m_rating = nullptr;
    QWidget *m_ratingSlot;
    QLabel *m_deliveryIcon;
    QLabel *m_delivery;
    ElidedLabel *m_second;
    QLabel *m_note;
    QString m_saveKey;     // what the bookmark's icon shows now
    QString m_deliveryKey; // what the delivery icon shows now
};

} // namespace nestova
