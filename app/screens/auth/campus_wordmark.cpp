/*
 * Paints the two-part wordmark of the sign-in pages. The plain variant leaves painting to the base
 * class; the light one draws both parts itself, with the base class's font and texts but its own
 * two fixed colours.
 */
#include "app/screens/auth/campus_wordmark.h"

#include <QFontMetricsF>
#include <QPainter>

#include "app/config/brand_colors.h"

namespace nestova {

CampusWordmark::CampusWordmark(bool light, double size, QWidget *parent) : AppWordmark(size, parent), m_light(light)
{
    setObjectName(QStringLiteral("campusWordmark"));
}

void CampusWordmark::paintEvent(QPaintEvent *event)
{
    if (!m_light) {
        AppWordmark::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = wordmarkFont();
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    // Half the spare height plus the ascent puts the line in the vertical middle.
    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    painter.setPen(QColor::fromRgba(kLightLeading));
    painter.drawText(QPointF(0, baseline), leadingPart());
    painter.setPen(QColor::fromRgba(kLightTrailing));
    painter.drawText(QPointF(metrics.horizontalAdvance(leadingPart()), baseline), trailingPart());
}

} // namespace nestova
