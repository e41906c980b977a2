/*
 * Draws the share symbol as vector lines, either live in a widget or into a pixmap for a button
 * icon. paintEvent() and icon() both go through paintSymbol(), so the two forms share one
 * geometry.
 */
#include "app/widgets/reel_share_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace nestova {

ReelShareIcon::ReelShareIcon(QColor color, int size, QWidget *parent) : QWidget(parent), m_color(color), m_size(size)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ReelShareIcon::setColor(QColor color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QIcon ReelShareIcon::icon(const QColor &color, qreal devicePixelRatio, int size)
{
    // The pixmap holds device pixels: size 26 at ratio 2 gives 52x52. Setting the ratio on it lets
    // the drawing below keep to 26 logical units.
    QPixmap symbol(QSize(size, size) * devicePixelRatio);
    symbol.setDevicePixelRatio(devicePixelRatio);
    symbol.fill(Qt::transparent);
    QPainter painter(&symbol);
    paintSymbol(painter, QRectF(0, 0, size, size), color);
    painter.end();
    return QIcon(symbol);
}

void ReelShareIcon::paintSymbol(QPainter &painter, const QRectF &box, const QColor &color)
{
    constexpr qreal kGrid = 24;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // The scale applies to the pen too: in a 48-pixel box the 1.8 stroke becomes 3.6 wide.
    painter.scale(box.width() / kGrid, box.height() / kGrid);
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath plane;
    plane.moveTo(21.5, 2.5);
    plane.lineTo(14.5, 21.5);
    plane.lineTo(10.5, 13.5);
    plane.lineTo(2.5, 9.5);
    plane.closeSubpath();
    painter.drawPath(plane);
    painter.drawLine(QPointF(10.5, 13.5), QPointF(21.5, 2.5));
    painter.restore();
}

void ReelShareIcon::paintEvent(QPaintEvent *)
{
    ++m_paints;
    QPainter painter(this);
    paintSymbol(painter, QRectF(rect()), m_color);
}

} // namespace nestova
