/*
 * Draws one product as a rounded tile and reports taps on it and on its heart. Data comes in
 * through setItem() or bind(), is copied into m_item and m_saving, and render() then writes it to
 * the child widgets; a theme change runs render() again. The heart and the badge lie over the
 * photo outside the layout, so placeOverlay() positions them by hand after a render or a change of
 * size. The same card can be bound to one item after another, so render() has to set every part
 * that depends on the item.
 */
#include "app/widgets/market_item_card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/widgets/card_chip.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/market_photo.h"
#include "app/widgets/market_rating_label.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

// Used for both the mask in resizeEvent() and the outline in paintEvent(); the two must agree or
// the corners of the outline are cut off.
constexpr int kRadius = 22;
constexpr int kHeartButton = 44;
constexpr int kHeartIcon = 28;
const QColor kSavedRed(0xE5, 0x39, 0x35);
const QColor kDeepOrange(0xE6, 0x4A, 0x19);

} // namespace

// Being sold takes precedence over the category, so a sold item's badge no longer tells its
// category.
QString MarketItemCard::badgeText(const MarketItem &item)
{
    if (item.status == QLatin1String("sold"))
        return item.isService() ? QStringLiteral("Unavailable") : QStringLiteral("Sold");
    return item.categoryLabel();
}

// Members are initialised in the order the header declares them: m_photo has to stay ahead of the
// heart and badge, and m_text ahead of its labels, because they are passed on as parents.
MarketItemCard::MarketItemCard(QWidget *parent)
    : GridCard(parent), m_photo(new MarketPhoto({}, this)), m_heart(new QToolButton(m_photo)), m_badge(new CardChip(m_photo)),
      m_text(new QWidget(this)), m_price(new QLabel(m_text)), m_title(new ElidedLabel({}, 2, m_text)),
      m_ratingSlot(new QWidget(m_text)), m_cityIcon(new QLabel(m_text)), m_city(new ElidedLabel({}, 1, m_text)),
      m_stale(new QLabel(QStringLiteral("Availability not recently confirmed"), m_text))
{
    setObjectName(QStringLiteral("marketItemCard"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    m_photo->installEventFilter(this); // the overlay follows the photo's size
    m_heart->setObjectName(QStringLiteral("marketItemHeart"));
    m_heart->setFixedSize(kHeartButton, kHeartButton);
    m_heart->setIconSize(QSize(kHeartIcon, kHeartIcon));
    m_heart->setCursor(Qt::PointingHandCursor);
    // The item, the action and the saving flag are read at the time of the click, so one
    // connection serves whatever item the card is bound to by then.
    connect(m_heart, &QToolButton::clicked, this, [this] {
        if (m_onSave && !m_saving)
            m_onSave(m_item);
    });
    m_badge->setObjectName(QStringLiteral("marketItemBadge"));

    auto *column = new QVBoxLayout(this);
    // The margin of 1 keeps the children off the outline that paintEvent() draws along the edge.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    // The stretch gives the photo the height that the text block leaves over.
    column->addWidget(m_photo, 1);
    column->addWidget(m_text);
    auto *text = new QVBoxLayout(m_text);
    text->setContentsMargins(14, 14, 14, 14);
    text->setSpacing(0);
    m_price->setObjectName(QStringLiteral("marketItemPrice"));
    m_price->setTextFormat(Qt::PlainText);
    text->addWidget(m_price);
    text->addSpacing(8);
    m_title->setObjectName(QStringLiteral("marketItemTitle"));
    m_title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600;"));
    text->addWidget(m_title);
    // Has to exist before the first render(), which adds the rating label through
    // m_ratingSlot->layout().
    auto *ratingColumn = new QVBoxLayout(m_ratingSlot);
    ratingColumn->setContentsMargins(0, 2, 0, 0);
    text->addWidget(m_ratingSlot);
    text->addSpacing(5);
    auto *place = new QHBoxLayout;
    place->setSpacing(4);
    m_cityIcon->setFixedSize(14, 14);
    place->addWidget(m_cityIcon);
    m_city->setObjectName(QStringLiteral("marketItemCity"));
    place->addWidget(m_city, 1);
    text->addLayout(place);
    m_stale->setObjectName(QStringLiteral("marketItemStale"));
    m_stale->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kDeepOrange.name()));
    text->addWidget(m_stale);

    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        m_price->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 800; color: %1;").arg(ThemeStyle::css(theme.scheme.primary)));
        const CampusPalette palette = CampusPalette::fromTheme(theme);
        m_city->setTextColor(palette.muted());
        m_cityIcon->setPixmap(AppFonts::icon(QStringLiteral("location_on"), QColor::fromRgba(palette.muted()), 14).pixmap(14, 14));
        m_heart->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: %2px; }")
                                   .arg(ThemeStyle::css(theme.scheme.surface))
                                   .arg(kHeartButton / 2));
        // The heart's icon and the badge also take theme colours, but which ones depends on the
        // item, so they are left to render().
        render();
    });
    render();
}

MarketItemCard::MarketItemCard(MarketItem item, Action onTap, Action onSave, bool saving, QWidget *parent) : MarketItemCard(parent)
{
    setActions(std::move(onTap), std::move(onSave));
    setItem(item, saving);
}

// Nothing visible depends on the actions, so no render() is needed; they stay in place when the
// card is bound to another item.
void MarketItemCard::setActions(Action onTap, Action onSave)
{
    m_onTap = std::move(onTap);
    m_onSave = std::move(onSave);
}

void MarketItemCard::setItem(const MarketItem &item, bool saving)
{
    m_item = item;
    m_saving = saving;
    render();
}

// A QVariant of another type gives a default MarketItemCardData, so the card then shows an empty
// item that is not being saved.
void MarketItemCard::bind(const QString &, const QVariant &data, RowStateStore &)
{
    const auto card = data.value<MarketItemCardData>();
    setItem(card.item, card.saving);
}

bool MarketItemCard::isSoldBadge() const
{
    return m_item.status == QLatin1String("sold");
}

void MarketItemCard::render()
{
    const MaterialTheme &theme = ThemeScope::of(this);
    // value(0) gives a default value when the item has no images, where an index would be out of
    // range.
    m_photo->setUrl(m_item.images.value(0));
    m_heart->setEnabled(!m_saving);
    m_heart->setToolTip(m_item.saved ? QStringLiteral("Unsave item") : QStringLiteral("Save item"));
    const QColor heartColour = m_item.saved ? kSavedRed : QColor::fromRgba(theme.scheme.onSurface);
    // The key joins the saved flag and the colour: a saved item gives "1#e53935" in any theme, so
    // a theme change redraws only an unsaved heart, whose colour is the theme's.
    const QString heartKey = QString::number(int(m_item.saved)) + heartColour.name();
    if (heartKey != m_heartKey) { // drawing the glyph costs more than a bind may take
        m_heartKey = heartKey;
        m_heart->setIcon(AppFonts::icon(m_item.saved ? QStringLiteral("favorite") : QStringLiteral("favorite_border"), heartColour,
                                        kHeartIcon));
    }
    m_badge->setText(badgeText(m_item));
    if (isSoldBadge()) {
        m_badge->setColours(theme.scheme.inverseSurface, theme.scheme.inverseOnSurface);
        m_badge->setRadius(8);
    } else {
        m_badge->setColours(theme.scheme.surface, theme.scheme.primary);
        m_badge->setRadius(10);
    }
    m_price->setText(m_item.priceLabel());
    m_title->setText(m_item.title);
    // One label per card, given new figures on every bind.
    if (!m_rating && m_item.ratingCount >= 1) {
        // Made only once an item with ratings arrives, so cards that never show a rating don't pay
        // for the label.
        m_rating = new MarketRatingLabel(m_item.averageRating, m_item.ratingCount, m_ratingSlot);
        m_ratingSlot->layout()->addWidget(m_rating);
    } else if (m_rating) {
        m_rating->setRating(m_item.averageRating, m_item.ratingCount);
    }
    // Hiding the slot, not just the label, also takes its top margin out of the layout.
    m_ratingSlot->setVisible(m_item.ratingCount >= 1);
    m_city->setText(m_item.city);
    m_stale->setVisible(m_item.stale);
    setAccessibleName(m_item.title + QStringLiteral(", ") + m_item.priceLabel());
    // The badge's text and its inset may have changed with the item even though the photo's size
    // has not.
    placeOverlay();
}

// Works in the photo's coordinates. With a photo of 180 by 200 the heart goes to x = 180 - 8 - 44
// = 128, y = 8, and an unsold item's badge is given 10, 190 and 160; a sold one has the smaller
// inset and is given 8, 192 and 164.
void MarketItemCard::placeOverlay()
{
    const QRect photo = m_photo->rect();
    m_heart->move(photo.width() - 8 - kHeartButton, 8);
    m_heart->raise();
    // Left-aligned, one line, as wide as its text; cut with "…" only where the photo ends.
    const int inset = isSoldBadge() ? 8 : 10;
    m_badge->placeAt(inset, photo.height() - inset, photo.width() - 2 * inset);
    m_badge->raise();
}

bool MarketItemCard::eventFilter(QObject *watched, QEvent *event)
{
    // Only watches: the event still goes on to the base class, so the photo handles its own resize
    // as usual.
    if (watched == m_photo && event->type() == QEvent::Resize)
        placeOverlay();
    return GridCard::eventFilter(watched, event);
}

void MarketItemCard::resizeEvent(QResizeEvent *event)
{
    GridCard::resizeEvent(event);
    // Contents are clipped to the card's rounded shape.
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    // A mask takes whole pixels only, so the curve is turned into an integer polygon; the smooth
    // edge comes from the antialiased outline.
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
    // The photo's size is known once the layout has run.
    layout()->activate();
    placeOverlay();
}

void MarketItemCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MaterialTheme &theme = ThemeScope::of(this);
    QPainterPath shape;
    // The half-pixel inset centres the 1 wide pen on the outermost pixels: on a card 200 wide the
    // line runs from 0.5 to 199.5 and is not cut in half by the edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(shape, QColor::fromRgba(theme.scheme.surface));
    painter.setPen(QPen(QColor::fromRgba(CampusPalette::fromTheme(theme).border()), 1));
    painter.drawPath(shape);
}

void MarketItemCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Checked on release, so moving the pointer off the card before letting go cancels the tap.
    // The action gets a reference to the card's own item, which the next setItem() overwrites.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap(m_item);
}

void MarketItemCard::keyPressEvent(QKeyEvent *event)
{
    // Without a tap action these keys go to the base class like any other key.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && m_onTap) {
        m_onTap(m_item);
        return;
    }
    GridCard::keyPressEvent(event);
}

} // namespace nestova
