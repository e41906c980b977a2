/*
 * Paints an icon font glyph over a filled circle, in colours that can be replaced while it is
 * shown.
 */
#include "app/widgets/circle_icon.h"

#include <QPainter>

#include "engine/app_fonts.h"

namespace nestova {

CircleIcon::CircleIcon(const QString &icon, int diameter, int iconSize, QColor circle, QColor glyph, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_iconSize(iconSize), m_circle(circle), m_glyph(glyph)
{
    // The diameter is kept as the widget's size, which paintEvent() fills.
    setFixedSize(diameter, diameter);
}

void CircleIcon::setColours(QColor circle, QColor glyph)
{
    m_circle = circle;
    m_glyph = glyph;
    update();
}

void CircleIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_circle);
    painter.drawEllipse(rect());
    painter.setFont(AppFonts::iconFont(m_iconSize));
    // The circle was drawn without a pen, but text needs one.
    painter.setPen(m_glyph);
    painter.drawText(rect(), Qt::AlignCenter, AppFonts::iconGlyph(m_icon));
}

} // namespace nestova
