#pragma once

#include <QIcon>
#include <QString>
#include <functional>

#include "app/services/business/stay_listing.h"
#include "app/widgets/card_chip.h"
#include "app/widgets/card_grid_view.h"

class QLabel;
class QToolButton;

namespace nestova {

class ElidedLabel;
class StayPhoto;

// What a stay card shows: the listing, whether its save runs, and whether it offers the heart.
struct StayCardData {
    StayListing listing;
    bool saving = false;
    bool canSave = false;
};

// One stay in the stays grid: the photo (with the heart for students and a chip for a stay that
// is not active) over the price, the staleness note, the title, the place and the vacancies.
// Tapping it opens the stay; tapping a photo of a stay that has photos opens the gallery.
class StayCard : public GridCard {
    Q_OBJECT
public:
    using Action = std::function<void(const StayListing &)>;

    static constexpr int kHeight = 350;     // at text scale 1
    static constexpr int kTextHeight = 140; // the part of it that grows with the text scale
    static constexpr int kRadius = 14;
    // The card's height at a text scale.
    static int heightFor(double textScale);
    // The label of a type key ("Room for 2 students"), or the key itself when it is not known.
    static QString propertyTypeLabel(const QString &key);

    explicit StayCard(QWidget *parent = nullptr);

    // `save` absent: no heart.
    void setListing(const StayListing &listing, bool saving, Action save, Action open);
    void setActions(Action save, Action open);
    void bind(const QString &id, const QVariant &data, RowStateStore &state) override;

    const StayListing &listing() const { return m_listing; }
    // The card's tap: opens the stay.
    void open();
    // The photo's tap: the gallery when the stay has photos, else the stay.
    void tapPhoto();

    StayPhoto *photo() const { return m_photo; }
    QToolButton *heartButton() const { return m_heart; }
    CardChip *statusChip() const { return m_chip; }
    QLabel *priceLabel() const { return m_price; }
    QLabel *staleLabel() const { return m_stale; }
    ElidedLabel *titleLabel() const { return m_title; }
    ElidedLabel *placeLabel() const { return m_place; }
    ElidedLabel *vacanciesLabel() const { return m_vacancies; }
    bool heartShown() const;
    bool heartFilled() const { return m_listing.saved; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyTheme();
    void layoutParts();

    StayListing m_listing;
    Action m_save;
    Action m_open;
    // The actions that bind() uses: given by the kind that made the card.
    Action m_boundSave;
    Action m_boundOpen;
    double m_textScale = 1.0;
    QIcon m_savedIcon;
    QIcon m_unsavedIcon;

    StayPhoto *m_photo;
    QToolButton *m_heart;
    CardChip *m_chip;
    QWidget *m_text;
    QLabel *m_price;
    QLabel *m_stale;
    ElidedLabel *m_title;
    ElidedLabel *m_place;
    ElidedLabel *m_vacancies;
};

} // namespace nestova

Q_DECLARE_METATYPE(nestova::StayCardData)
