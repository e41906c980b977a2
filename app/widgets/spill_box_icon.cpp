/*
 * Paints a line-drawn mark and works out its size and colour from three sources: values given to
 * the icon, the icon theme around its parent, and the app theme. One resolving step does this at
 * construction, on a theme change, on a new colour and on a change of parent. It hands the result
 * to a small painter object, and a repaint is requested only if the new painter differs from the
 * last.
 */
#include "app/widgets/spill_box_icon.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/widgets/icon_theme.h"
#include "app/widgets/theme_follower.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

void SpillBoxIconPainter::paint(QPainter &painter, QSizeF size) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // All coordinates below are in grid units, and the pen scales with them: at 48 px the factor
    // is 2 and the 1.8 stroke comes out 3.6 px wide. The caller's transform and pen come back with
    // restore().
    painter.scale(size.width() / 24.0, size.height() / 24.0);
    QPen pen(m_color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    QPainterPath drop;
    drop.moveTo(12, 2.5);
    drop.cubicTo(11, 4.1, 9.4, 5.7, 9.4, 7.1);
    drop.cubicTo(9.4, 10.6, 14.6, 10.6, 14.6, 7.1);
    drop.cubicTo(14.6, 5.7, 13, 4.1, 12, 2.5);
    drop.closeSubpath();
    painter.drawPath(drop);

    QPainterPath box;
    // One path holds the open-topped body and both flaps, each started by its own moveTo so that
    // no line joins them.
    box.moveTo(5, 14);
    box.lineTo(5, 21);
    box.lineTo(19, 21);
    box.lineTo(19, 14);
    box.moveTo(5, 14);
    box.lineTo(2.5, 11);
    box.lineTo(8, 11);
    box.lineTo(10.5, 14);
    box.lineTo(5, 14);
    box.moveTo(19, 14);
    box.lineTo(21.5, 11);
    box.lineTo(16, 11);
    box.lineTo(13.5, 14);
    box.lineTo(19, 14);
    painter.drawPath(box);
    painter.restore();
}

SpillBoxIcon::SpillBoxIcon(std::optional<qreal> size, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent), m_givenSize(size), m_givenColor(color)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Decoration only: the control or text beside it says what it is.
    setAccessibleName(QString());
    setAccessibleDescription(QString());
    resolve();
    ThemeFollower::follow(this, [this](const MaterialTheme &) { resolve(); });
}

void SpillBoxIcon::setColor(std::optional<QColor> color)
{
    m_givenColor = color;
    resolve();
}

QSize SpillBoxIcon::sizeHint() const
{
    const int side = int(std::ceil(m_size));
    return {side, side};
}

bool SpillBoxIcon::event(QEvent *event)
{
    // The icon theme is looked up from the parent, so a move to another parent can change both
    // size and colour.
    if (event->type() == QEvent::ParentChange)
        resolve();
    return QWidget::event(event);
}

void SpillBoxIcon::resolve()
{
    const IconThemeData surrounding = IconTheme::of(parentWidget());
    const qreal size = m_givenSize.value_or(surrounding.size.value_or(kDefaultSize));
    m_size = size;
    // sizeHint() reads m_size, which must therefore be set first. It rounds up, so a size of 20.5
    // takes a 21 px square and the stroke isn't cut off.
    setFixedSize(sizeHint());
    QColor color = m_givenColor.value_or(
        surrounding.color.value_or(QColor::fromRgba(ThemeScope::of(this).scheme.onSurface)));
    color.setAlphaF(surrounding.opacity.value_or(1.0));
    setPainter(SpillBoxIconPainter(color));
}

void SpillBoxIcon::setPainter(SpillBoxIconPainter painter)
{
    // The comparison has to come before the assignment, or the new painter would be compared with
    // itself and no colour change would ever repaint.
    const bool repaint = painter.shouldRepaint(m_painter);
    m_painter = painter;
    if (repaint) {
        ++m_repaintRequests;
        update();
    }
}

void SpillBoxIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_painter.paint(painter, QSizeF(width(), height()));
}

} // namespace nestova
