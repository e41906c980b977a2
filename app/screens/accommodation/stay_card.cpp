/*
 * Shows one place to stay as a card with its photo, a save heart, a status chip and a few lines of
 * text. The list binds a listing to the card, setListing fills the parts, and layoutParts splits
 * the height between photo and text. A theme change restyles the parts and then sets the same
 * listing again, because icons and text scale depend on the theme. Clicks on a photo open the
 * photo viewer, while clicks and keys on the rest of the card run the open action.
 */
#include "app/screens/accommodation/stay_card.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/config/campus_palette.h"
#include "app/screens/accommodation/stay_status.h"
#include "app/screens/shared/property_photo_screen.h"
#include "app/widgets/card_chip.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/stay_photo.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/async/detached.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

namespace {

constexpr int kHeartButton = 44;
constexpr int kHeartIcon = 28;
constexpr int kHeartInset = 8;
constexpr int kChipInset = 12;
constexpr int kTextPadding = 16;

QFont cardFont(int pixelSize, double scale, int weight = QFont::Normal)
{
    QFont font(AppFonts::textFamily());
    // Rounded to whole pixels, so 15 at a scale of 1.25 becomes 19. The floor of 1 is there
    // because Qt accepts no pixel size of zero or less.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize * scale))));
    font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace

// Only the text's share grows with the scale; the photo keeps its height. At 1.5 the card is half
// of kTextHeight taller, matching the share layoutParts gives the text.
int StayCard::heightFor(double textScale)
{
    return kHeight + int(std::lround(kTextHeight * (textScale - 1.0)));
}

QString StayCard::propertyTypeLabel(const QString &key)
{
    for (const auto &[typeKey, label] : selectablePropertyTypes())
        if (typeKey == key)
            return label;
    // A key with no label is shown as it is, so an unfamiliar type still says something.
    return key;
}

StayCard::StayCard(QWidget *parent)
    : GridCard(parent), m_photo(new StayPhoto(this)), m_heart(new QToolButton(m_photo)), m_chip(new CardChip(m_photo)),
      m_text(new QWidget(this)), m_price(new QLabel(m_text)), m_stale(new QLabel(m_text)),
      m_title(new ElidedLabel({}, 1, m_text)), m_place(new ElidedLabel({}, 1, m_text)),
      m_vacancies(new ElidedLabel({}, 1, m_text))
{
    setObjectName(QStringLiteral("stayCard"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    m_photo->setTopCornerRadius(kRadius - 1);
    // Lets eventFilter take the photo's clicks before the photo sees them. The heart is a child of
    // the photo but gets its own mouse events.
    m_photo->installEventFilter(this);
    m_heart->setObjectName(QStringLiteral("stayHeart"));
    m_heart->setFixedSize(kHeartButton, kHeartButton);
    m_heart->setIconSize(QSize(kHeartIcon, kHeartIcon));
    m_heart->setCursor(Qt::PointingHandCursor);
    m_heart->hide();
    connect(m_heart, &QToolButton::clicked, this, [this] {
        if (m_save)
            m_save(m_listing); // a disabled heart (its place being saved) takes no click
    });
    m_chip->setObjectName(QStringLiteral("stayStatusChip"));
    m_chip->setWeight(QFont::DemiBold);
    m_chip->setRadius(8);
    m_chip->hide();
    // Plain text keeps anything in the label that looks like markup from being interpreted.
    m_price->setTextFormat(Qt::PlainText);
    m_stale->setTextFormat(Qt::PlainText);
    m_stale->setText(QStringLiteral("Availability not recently confirmed"));
    m_stale->hide();
    auto *column = new QVBoxLayout(m_text);
    column->setContentsMargins(kTextPadding, kTextPadding - 4, kTextPadding, kTextPadding - 4);
    column->setSpacing(3);
    column->addWidget(m_price);
    column->addWidget(m_stale);
    column->addWidget(m_title);
    column->addWidget(m_place);
    column->addWidget(m_vacancies);
    column->addStretch(1);
    ThemeFollower::follow(this, [this](const MaterialTheme &) { applyTheme(); });
}

// The order matters: the text scale and both heart icons must be renewed before the closing
// setListing, which picks an icon and lays the card out by that scale. The heart's own disabled
// flag is read there rather than isEnabled, which would also be false when a parent is disabled,
// and so would be mistaken for a save under way.
void StayCard::applyTheme()
{
    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    // A scale of zero or less is treated as 1, so the text never loses its room.
    m_textScale = theme.textScale > 0 ? theme.textScale : 1.0;
    const QColor text = QColor::fromRgba(theme.scheme.onSurface);
    m_price->setFont(cardFont(18, m_textScale, QFont::Bold));
    m_price->setStyleSheet(QStringLiteral("color: %1;").arg(text.name()));
    m_stale->setFont(cardFont(12, m_textScale));
    m_stale->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(palette.staleNotice()).name()));
    m_title->setFont(cardFont(15, m_textScale, QFont::DemiBold));
    m_title->setTextColor(theme.scheme.onSurface);
    m_place->setFont(cardFont(14, m_textScale));
    m_place->setTextColor(palette.muted());
    m_vacancies->setFont(cardFont(12, m_textScale));
    m_vacancies->setTextColor(palette.muted());
    // A radius of half the button's side, 22 of 44, makes the background a circle.
    m_heart->setStyleSheet(QStringLiteral("QToolButton#stayHeart { background: %1; border: none; border-radius: %2px; }")
                               .arg(ThemeStyle::css(palette.heartButton()))
                               .arg(kHeartButton / 2));
    // Made once per theme: binding a card only picks one.
    m_savedIcon = AppFonts::icon(QStringLiteral("favorite"), QColor::fromRgba(palette.savedHeart()), kHeartIcon);
    m_unsavedIcon = AppFonts::icon(QStringLiteral("favorite_border"), QColor::fromRgba(palette.heartOutline()), kHeartIcon);
    m_chip->setColours(theme.scheme.surfaceContainerHighest, theme.scheme.onSurface);
    // Bound again in the new colours: the heart is disabled while its place is being saved.
    setListing(m_listing, m_heart->testAttribute(Qt::WA_ForceDisabled), m_save, m_open);
}

// Kept apart from the actions in use: these take effect at the next bind, which can leave the save
// action out for a given listing.
void StayCard::setActions(Action save, Action open)
{
    m_boundSave = std::move(save);
    m_boundOpen = std::move(open);
}

void StayCard::bind(const QString &, const QVariant &data, RowStateStore &)
{
    const StayCardData card = data.value<StayCardData>();
    setListing(card.listing, card.saving, card.canSave ? m_boundSave : Action(), m_boundOpen);
}

// applyTheme calls this with the card's own listing and actions. The actions arrive by value, so
// moving them into the members is sound even then.
void StayCard::setListing(const StayListing &listing, bool saving, Action save, Action open)
{
    m_listing = listing;
    m_save = std::move(save);
    m_open = std::move(open);
    m_photo->setPhoto(listing.images.value(0));

    // Having no save action is what hides the heart; a save under way leaves it visible but
    // disabled.
    m_heart->setVisible(bool(m_save));
    m_heart->setEnabled(!saving);
    m_heart->setToolTip(listing.saved ? QStringLiteral("Remove saved place") : QStringLiteral("Save place"));
    m_heart->setAccessibleName(m_heart->toolTip());
    m_heart->setIcon(listing.saved ? m_savedIcon : m_unsavedIcon);

    // Any status but "active" gets a chip, an empty one included.
    const bool chip = listing.status != QLatin1String("active");
    m_chip->setVisible(chip);
    m_chip->setText(statusLabel(listing.status));

    m_price->setText(listing.priceLabel());
    m_stale->setVisible(listing.stale);
    m_title->setText(listing.title);
    m_place->setText(listing.city + QStringLiteral(" · ") + propertyTypeLabel(listing.propertyType));
    m_vacancies->setText(listing.vacanciesLabel());
    layoutParts();
}

bool StayCard::heartShown() const
{
    // Asks whether the heart itself was hidden. isVisible would also be false while the card is
    // not on screen.
    return !m_heart->isHidden();
}

void StayCard::open()
{
    if (m_open)
        m_open(m_listing);
}

// Without photos there is nothing to view, so the tap opens the place instead.
void StayCard::tapPhoto()
{
    if (m_listing.images.isEmpty()) {
        open();
        return;
    }
    startDetached(PropertyPhotoScreen::open(this, m_listing.images, 0));
}

// The text gets its scaled height and the photo what is left, inside a border of 1. With a height
// of 300 and a text share of 120, the photo is 179 high from 1, and the text takes 119 from 180,
// ending at 299. A card too short for its text gets a photo of height 0.
void StayCard::layoutParts()
{
    const int textHeight = int(std::lround(kTextHeight * m_textScale));
    const int photoHeight = std::max(0, height() - textHeight - 1);
    m_photo->setGeometry(1, 1, std::max(0, width() - 2), photoHeight);
    m_text->setGeometry(1, 1 + photoHeight, std::max(0, width() - 2), std::max(0, height() - photoHeight - 2));
    // Measured from the photo's width, so it must follow the photo's setGeometry.
    m_heart->move(m_photo->width() - kHeartInset - kHeartButton, kHeartInset);
    m_chip->placeAt(kChipInset, photoHeight - kChipInset, m_photo->width() - 2 * kChipInset);
}

void StayCard::resizeEvent(QResizeEvent *event)
{
    GridCard::resizeEvent(event);
    layoutParts();
}

void StayCard::paintEvent(QPaintEvent *)
{
    const MaterialTheme theme = ThemeScope::of(this);
    const CampusPalette palette = CampusPalette::fromTheme(theme);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the border of width 1 on whole pixels.
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(QColor::fromRgba(palette.border()), 1));
    // A card colour of 0 in the theme means none is set, and the surface colour is used.
    painter.setBrush(QColor::fromRgba(theme.card.color ? theme.card.color : theme.scheme.surface));
    painter.drawRoundedRect(shape, kRadius, kRadius);
    if (hasFocus()) {
        painter.setPen(QPen(QColor::fromRgba(theme.scheme.primary), 2));
        painter.setBrush(Qt::NoBrush);
        // Moved in by one more pixel so that the ring of width 2 stays inside the card.
        painter.drawRoundedRect(shape.adjusted(1, 1, -1, -1), kRadius - 1, kRadius - 1);
    }
}

void StayCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        open();
        return;
    }
    GridCard::mouseReleaseEvent(event);
}

void StayCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        open();
        return;
    }
    GridCard::keyPressEvent(event);
}

// Applies only while the listing has photos; otherwise the photo's events take their usual way.
// The press is consumed so that it does not travel on to the card, and the release is consumed
// even outside the photo, so one click cannot open both the viewer and the place.
bool StayCard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_photo && !m_listing.images.isEmpty()) {
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && m_photo->rect().contains(mouse->position().toPoint()))
                tapPhoto();
            return true;
        }
    }
    return GridCard::eventFilter(watched, event);
}

} // namespace nestova
