/*
 * Draws a round close button by hand and places it in the corner of its parent tile.
 */
#include "app/widgets/tile_close_button.h"

#include <QPainter>

#include "engine/app_fonts.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

TileCloseButton::TileCloseButton(const QString &tooltip, int size, QWidget *tile) : QAbstractButton(tile)
{
    setObjectName(QStringLiteral("removePhoto"));
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(size, size);
    // Worked out once, from the tile's width at this moment, so the tile needs its final size
    // first: a tile 96 wide with a button of 24 gives x = 96 - 24 - 4 = 68.
    move(tile->width() - width() - 4, 4);
    raise();
}

void TileCloseButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, isEnabled() ? 150 : 70));
    painter.drawEllipse(rect());
    painter.setFont(AppFonts::iconFont(16));
    painter.setPen(QColor(255, 255, 255, isEnabled() ? 255 : 120));
    painter.drawText(rect(), Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("close")));
    if (hasFocus()) {
        painter.setPen(QPen(QColor::fromRgba(ThemeScope::of(this).scheme.primary), 2));
        painter.setBrush(Qt::NoBrush);
        // Half of the pen's width of 2 falls outside the outline, so an inset of 1 keeps the ring
        // from being clipped.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

} // namespace nestova
