/*
 * Draws one icon-font glyph centred in a square whose side is also the font size, so the mark
 * scales with the size given at construction, and looks its colour up at each paint.
 */
#include "app/widgets/verified_account_badge.h"

#include <QPainter>

#include "app/config/campus_palette.h"
#include "engine/app_fonts.h"

namespace nestova {

VerifiedAccountBadge::VerifiedAccountBadge(int size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setFixedSize(size, size);
    setToolTip(kLabel);
    setAccessibleName(kLabel);
}

void VerifiedAccountBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(AppFonts::iconFont(m_size));
    painter.setPen(QColor::fromRgba(CampusPalette::of(this).verified()));
    painter.drawText(rect(), Qt::AlignCenter, AppFonts::iconGlyph(QStringLiteral("verified_rounded")));
}

} // namespace nestova
