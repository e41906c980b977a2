/*
 * Builds the bubble content for one shared place as a fixed-size column: icon band, title,
 * coordinates and action buttons. The place is passed on to the text and the buttons and not kept,
 * so another place takes a new card. The background is painted with the theme read at each paint,
 * while the band's colours are set once in the constructor.
 */
#include "app/screens/chat/chat_location_card.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/widgets/property_location_actions.h"
#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

ChatLocationCard::ChatLocationCard(LatLng location, QWidget *parent) : QWidget(parent)
{
    setFixedSize(kWidth, kHeight);
    const ColorScheme scheme = ThemeScope::of(this).scheme;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);

    auto *band = new QLabel;
    band->setObjectName(QStringLiteral("locationBand"));
    band->setFixedHeight(72);
    band->setAlignment(Qt::AlignCenter);
    band->setPixmap(AppFonts::icon(QStringLiteral("location_on"), QColor::fromRgba(scheme.onPrimaryContainer), 42)
                        .pixmap(42, 42));
    band->setAutoFillBackground(true);
    band->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;")
                            .arg(QColor::fromRgba(scheme.primaryContainer).name()));
    column->addWidget(band);

    auto *title = new QLabel(QStringLiteral("Shared location"));
    QFont bold = title->font();
    bold.setPixelSize(14);
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);

    m_coordinates = new QLabel(PropertyLocationActions::coordinatesText(location));
    m_coordinates->setObjectName(QStringLiteral("locationCoordinates"));
    // Lets the user select the coordinates by mouse; the label then handles mouse events itself.
    m_coordinates->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_coordinates);

    // The stacking below needs a box layout inside the actions widget; with another layout the
    // cast gives null and the arrangement stays as it was.
    m_actions = new PropertyLocationActions(location, true, true);
    // Two buttons do not fit side by side in 260 px: they stack.
    if (auto *row = qobject_cast<QBoxLayout *>(m_actions->layout()))
        row->setDirection(QBoxLayout::TopToBottom);
    column->addWidget(m_actions);
    // Takes up the spare height, so the rows stay together at the top.
    column->addStretch(1);
}

void ChatLocationCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(ThemeScope::of(this).scheme.surfaceContainerHigh));
    painter.drawRoundedRect(rect(), 12, 12);
}

} // namespace nestova
