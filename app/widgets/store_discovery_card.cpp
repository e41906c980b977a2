/*
 * Builds a clickable card from a copy of the store's data and reports activation, by mouse or
 * keyboard, through one callback. The layout is made once in the constructor, while everything
 * that depends on colour is set in a theme callback, so a theme change restyles the existing
 * labels without rebuilding them.
 */
#include "app/widgets/store_discovery_card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/services/business/market_vocabulary.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/market_photo.h"
#include "app/widgets/market_rating_label.h"
#include "app/widgets/theme_follower.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_style.h"

namespace nestova {

QString StoreDiscoveryCard::categoryText(const MarketStore &store)
{
    // The lookup yields no value for a key that isn't in the label table, and the fallback text
    // covers that case.
    return marketLabelOf(storeCategoryLabels(), store.category).value_or(QStringLiteral("Other"));
}

QString StoreDiscoveryCard::placeText(const MarketStore &store)
{
    return store.address + QStringLiteral(", ") + store.city;
}

// Members are initialised in the order the class declares them, with m_store first. The labels and
// the photo must read m_store, because the store parameter has already been moved from. With no
// images, value(0) gives a default value instead of reading past the end.
StoreDiscoveryCard::StoreDiscoveryCard(MarketStore store, std::function<void()> onTap, QWidget *parent)
    : QFrame(parent), m_store(std::move(store)), m_onTap(std::move(onTap)), m_photo(new MarketPhoto(m_store.images.value(0), this)),
      m_category(new QLabel(categoryText(m_store), this)), m_name(new ElidedLabel(m_store.name, 2, this)),
      m_place(new ElidedLabel(placeText(m_store), 2, this)), m_view(new QLabel(this))
{
    setObjectName(QStringLiteral("storeDiscoveryCard"));
    setCursor(Qt::PointingHandCursor);
    // Key events reach the card only while it has focus, which this policy lets it take by Tab or
    // by click.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(m_store.name);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(14);
    m_photo->setFixedSize(96, 120);
    m_photo->setCornerRadius(12);
    row->addWidget(m_photo, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    m_category->setObjectName(QStringLiteral("storeCardCategory"));
    // Plain text keeps any markup characters in the label literal.
    m_category->setTextFormat(Qt::PlainText);
    column->addWidget(m_category);
    m_name->setObjectName(QStringLiteral("storeCardName"));
    m_name->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
    column->addWidget(m_name);
    // A store without ratings gets no rating row, and ratingLabel() then returns null, so callers
    // have to check it.
    if (m_store.ratingCount >= 1) {
        m_rating = new MarketRatingLabel(m_store.averageRating, m_store.ratingCount, this);
        column->addWidget(m_rating);
    }
    m_place->setObjectName(QStringLiteral("storeCardPlace"));
    column->addWidget(m_place);
    auto *view = new QHBoxLayout;
    view->setSpacing(4);
    auto *viewText = new QLabel(QStringLiteral("View store"), this);
    viewText->setObjectName(QStringLiteral("storeCardView"));
    viewText->setProperty("textStyle", "subtitle");
    view->addWidget(viewText);
    view->addWidget(m_view);
    view->addStretch(1);
    column->addLayout(view);
    // The stretch takes the spare height, which keeps the text rows together at the top beside the
    // photo.
    column->addStretch(1);
    row->addLayout(column, 1);
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        const CampusPalette palette = CampusPalette::fromTheme(theme);
        // The object name in the selector matters: QLabel is itself a QFrame, so a bare QFrame
        // rule would draw the border and background on the labels too.
        setStyleSheet(QStringLiteral("QFrame#storeDiscoveryCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                          .arg(ThemeStyle::css(theme.scheme.surface), ThemeStyle::css(palette.border())));
        m_category->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 700;").arg(ThemeStyle::css(palette.accentOnSurface())));
        m_place->setTextColor(palette.muted());
        // The arrow's colour is fixed in its pixmap, so it has to be rendered again for each
        // theme.
        m_view->setPixmap(AppFonts::icon(QStringLiteral("arrow_forward"), QColor::fromRgba(theme.scheme.onSurface), 16).pixmap(16, 16));
    });
}

void StoreDiscoveryCard::mouseReleaseEvent(QMouseEvent *event)
{
    // Activation waits for the left button's release inside the card, so a press that is dragged
    // off the card does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

void StoreDiscoveryCard::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && m_onTap) {
        m_onTap();
        return;
    }
    // Other keys, and the activating keys when there is no callback, go on to the default
    // handling.
    QFrame::keyPressEvent(event);
}

} // namespace nestova
