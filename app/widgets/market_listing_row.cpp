/*
 * Shows one listing as a compact row, with the photo on the left and a column of text lines on the
 * right, and reports taps on the row and on its bookmark. Three static functions turn an item into
 * the delivery line, the service line and the note; they use nothing but the item, so they can be
 * called without a row. The constructor, both setters and a theme change all end in render(),
 * which rewrites the lines from m_item and hides those that don't apply. Icons are redrawn only
 * when the key stored for them changes.
 */
#include "app/widgets/market_listing_row.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/widgets/elided_label.h"
#include "app/widgets/market_photo.h"
#include "app/widgets/market_rating_label.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

const QString kStaleNote = QStringLiteral("Availability not recently confirmed");

} // namespace

// Returns the icon's name first and the text second. A service whose delivery is neither "online"
// nor "mobile", an empty value included, counts as one the customer visits.
QPair<QString, QString> MarketListingRow::deliveryLine(const MarketItem &item)
{
    if (!item.isService())
        return {QStringLiteral("location_on"), item.city};
    if (item.serviceDelivery == QLatin1String("online"))
        return {QStringLiteral("videocam"), QStringLiteral("Online service")};
    if (item.serviceDelivery == QLatin1String("mobile"))
        return {QStringLiteral("directions_car"), QStringLiteral("Comes to you")};
    return {QStringLiteral("storefront"), QStringLiteral("Visit the provider")};
}

// An online service has no place to name, so the seller stands in for it: username "mia" gives
// "@mia". A mobile service shows its area, or its city when the area is absent or empty.
QString MarketListingRow::serviceLine(const MarketItem &item)
{
    if (!item.isService())
        return QString();
    if (item.serviceDelivery == QLatin1String("online"))
        return QStringLiteral("@") + item.sellerUsername;
    if (item.serviceDelivery == QLatin1String("mobile") && item.serviceArea && !item.serviceArea->isEmpty())
        return *item.serviceArea;
    return item.city;
}

// There is room for one note only, and being sold outranks being stale: a stale item that is sold
// reads just "Sold" or "Unavailable".
QString MarketListingRow::note(const MarketItem &item)
{
    if (item.status == QLatin1String("sold"))
        return item.isService() ? QStringLiteral("Unavailable") : QStringLiteral("Sold");
    return item.stale ? kStaleNote : QString();
}

MarketListingRow::MarketListingRow(MarketItem item, Action onTap, Action onSave, bool saving, QWidget *parent)
    : QFrame(parent), m_item(std::move(item)), m_onTap(std::move(onTap)), m_onSave(std::move(onSave)), m_saving(saving),
      m_photo(new MarketPhoto({}, this)), m_category(new ElidedLabel({}, 1, this)), m_save(new QToolButton(this)),
      m_title(new ElidedLabel({}, 2, this)), m_price(new QLabel(this)), m_ratingSlot(new QWidget(this)),
      m_deliveryIcon(new QLabel(this)), m_delivery(new QLabel(this)), m_second(new ElidedLabel({}, 2, this)),
      m_note(new QLabel(this))
{
    setObjectName(QStringLiteral("marketListingRow"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    m_photo->setFixedSize(88, 104);
    m_photo->setCornerRadius(10);
    row->addWidget(m_photo, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    m_category->setObjectName(QStringLiteral("marketRowCategory"));
    top->addWidget(m_category, 1);
    m_save->setObjectName(QStringLiteral("marketRowSave"));
    m_save->setFixedSize(40, 40);
    m_save->setIconSize(QSize(24, 24));
    m_save->setAutoRaise(true);
    // Reads the members at the time of the click, so it follows later setItem() and setActions()
    // calls without being connected again.
    connect(m_save, &QToolButton::clicked, this, [this] {
        if (m_onSave && !m_saving)
            m_onSave(m_item);
    });
    top->addWidget(m_save, 0, Qt::AlignTop);
    column->addLayout(top);
    m_title->setObjectName(QStringLiteral("marketRowTitle"));
    m_title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600;"));
    column->addWidget(m_title);
    m_price->setObjectName(QStringLiteral("marketRowPrice"));
    m_price->setTextFormat(Qt::PlainText);
    column->addWidget(m_price);
    // render() reaches this layout through m_ratingSlot->layout(), so it must be in place before
    // the first render() below.
    auto *ratingColumn = new QVBoxLayout(m_ratingSlot);
    ratingColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_ratingSlot);
    auto *delivery = new QHBoxLayout;
    delivery->setSpacing(4);
    m_deliveryIcon->setFixedSize(16, 16);
    m_delivery->setObjectName(QStringLiteral("marketRowDelivery"));
    m_delivery->setTextFormat(Qt::PlainText);
    m_delivery->setProperty("textStyle", "caption");
    delivery->addWidget(m_deliveryIcon);
    delivery->addWidget(m_delivery, 1);
    column->addLayout(delivery);
    m_second->setObjectName(QStringLiteral("marketRowSecondLine"));
    column->addWidget(m_second);
    m_note->setObjectName(QStringLiteral("marketRowNote"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setProperty("textStyle", "error");
    column->addWidget(m_note);
    // Takes up spare height at the bottom, so the lines stay together at the top when the row is
    // taller than its text.
    column->addStretch(1);
    row->addLayout(column, 1);

    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        // The sheet also reaches the children, and QLabel is itself a QFrame; without the object
        // name in the selector each label would get the border and background too.
        setStyleSheet(QStringLiteral("QFrame#marketListingRow { background: %1; border: 1px solid %2; border-radius: 16px; }")
                          .arg(ThemeStyle::css(theme.scheme.surface), ThemeStyle::css(theme.scheme.outlineVariant)));
        m_price->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700; color: %1;").arg(ThemeStyle::css(theme.scheme.primary)));
        m_category->setTextColor(theme.scheme.onSurfaceVariant);
        m_second->setTextColor(theme.scheme.onSurfaceVariant);
        // Both icons carry theme colours in their pixmaps, so they have to be checked against the
        // new theme.
        render();
    });
    render();
}

void MarketListingRow::setItem(const MarketItem &item, bool saving)
{
    m_item = item;
    m_saving = saving;
    render();
}

// Needs a render() because the bookmark's visibility depends on whether there is a save action.
void MarketListingRow::setActions(Action onTap, Action onSave)
{
    m_onTap = std::move(onTap);
    m_onSave = std::move(onSave);
    render();
}

void MarketListingRow::render()
{
    const MaterialTheme &theme = ThemeScope::of(this);
    // An item without images gives a default value here, not an access out of range.
    m_photo->setUrl(m_item.images.value(0));
    m_category->setText(m_item.categoryLabel());
    m_save->setVisible(bool(m_onSave));
    m_save->setEnabled(!m_saving);
    m_save->setToolTip(m_item.saved ? QStringLiteral("Unsave service") : QStringLiteral("Save service"));
    // The saved flag followed by the colour as a decimal number: saved with a primary of
    // 0xff0000ff gives "14278190335". The stored key starts out empty and a built one never is, so
    // the first render() always draws the icon.
    const QString saveKey = QString::number(int(m_item.saved)) + QString::number(theme.scheme.primary);
    if (saveKey != m_saveKey) { // icons are drawn only when they change
        m_saveKey = saveKey;
        m_save->setIcon(AppFonts::icon(m_item.saved ? QStringLiteral("bookmark") : QStringLiteral("bookmark_border"),
                                       QColor::fromRgba(theme.scheme.primary), 24));
    }
    m_title->setText(m_item.title);
    m_price->setText(m_item.priceLabel());
    // One label per card, given new figures on every bind.
    if (!m_rating && m_item.ratingCount >= 1) {
        // Created at the first item that has ratings and then kept; for a later item without any,
        // the slot around it is hidden.
        m_rating = new MarketRatingLabel(m_item.averageRating, m_item.ratingCount, m_ratingSlot);
        m_ratingSlot->layout()->addWidget(m_rating);
    } else if (m_rating) {
        m_rating->setRating(m_item.averageRating, m_item.ratingCount);
    }
    m_ratingSlot->setVisible(m_item.ratingCount >= 1);
    const auto [icon, text] = deliveryLine(m_item);
    // Holds the icon's name and colour but not the text, so going from one product to another in a
    // different city changes the label and keeps the pixmap.
    const QString deliveryKey = icon + QString::number(theme.scheme.onSurfaceVariant);
    if (deliveryKey != m_deliveryKey) {
        m_deliveryKey = deliveryKey;
        m_deliveryIcon->setPixmap(AppFonts::icon(icon, QColor::fromRgba(theme.scheme.onSurfaceVariant), 16).pixmap(16, 16));
    }
    m_delivery->setText(text);
    const QString second = serviceLine(m_item);
    m_second->setText(second);
    // Depends on the kind of item, not on the text: a service keeps this line even when
    // serviceLine() returns an empty string.
    m_second->setVisible(m_item.isService());
    const QString noteText = note(m_item);
    m_note->setText(noteText);
    // A hidden label takes no space in the column, so a row without a note has no gap there.
    m_note->setVisible(!noteText.isEmpty());
    setAccessibleName(m_item.title + QStringLiteral(", ") + m_item.priceLabel());
}

void MarketListingRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The release must fall inside the row, so dragging off it cancels the tap; without a tap
    // action nothing happens.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap(m_item);
}

void MarketListingRow::keyPressEvent(QKeyEvent *event)
{
    // Gives keyboard users the same action as a click; the row can take focus through its strong
    // focus policy. Other keys, or these without a tap action, are left to QFrame.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && m_onTap) {
        m_onTap(m_item);
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace nestova
