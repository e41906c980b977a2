/*
 * Paints a two-state switch from the current theme scheme and turns presses into clicked() without
 * touching its state. Only setOn() changes m_on after construction, and it refreshes the
 * accessible description and the painting together.
 */
#include "app/widgets/toggle_switch.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "engine/theme/material_theme.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

ToggleSwitch::ToggleSwitch(bool on, QWidget *parent) : QAbstractButton(parent), m_on(on)
{
    // Being non-checkable keeps QAbstractButton from toggling a checked state of its own on a
    // click, so m_on stays the only state.
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleDescription(on ? QStringLiteral("On") : QStringLiteral("Off"));
}

void ToggleSwitch::setOn(bool on)
{
    // Setting the same value again costs no repaint, and no signal is emitted in either case.
    if (m_on == on)
        return;
    m_on = on;
    setAccessibleDescription(on ? QStringLiteral("On") : QStringLiteral("Off"));
    update();
}

void ToggleSwitch::keyPressEvent(QKeyEvent *event)
{
    // Space (the button's own key) and Return both press it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (isEnabled())
            click();
        // Returning without calling the base class leaves the event accepted, so a parent dialog
        // does not also act on Return.
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = ThemeScope::of(this).scheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The edge pen is 2 wide and centred on the path, so this inset of 1 keeps its outer half
    // inside the widget.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    QColor trackFill = QColor::fromRgba(m_on ? scheme.primary : scheme.surfaceVariant);
    QColor edge = QColor::fromRgba(m_on ? scheme.primary : scheme.outline);
    QColor thumb = QColor::fromRgba(m_on ? scheme.onPrimary : scheme.outline);
    if (!isEnabled()) {
        // The theme's disabled look: the same roles, faded.
        trackFill.setAlphaF(trackFill.alphaF() * 0.38);
        edge.setAlphaF(edge.alphaF() * 0.38);
        thumb.setAlphaF(thumb.alphaF() * 0.38);
    }
    QPainterPath path;
    path.addRoundedRect(track, radius, radius);
    painter.fillPath(path, trackFill);
    painter.setPen(QPen(edge, 2));
    painter.drawPath(path);
    // At 52 by 32 the track is 50 by 30 and the radius 15: on gives a thumb of radius 11 centred
    // at x 36, off one of radius 7 at x 16.
    const qreal thumbRadius = m_on ? radius - 4 : radius - 8;
    const qreal centreX = m_on ? track.right() - radius : track.left() + radius;
    painter.setPen(Qt::NoPen);
    painter.setBrush(thumb);
    painter.drawEllipse(QPointF(centreX, track.center().y()), thumbRadius, thumbRadius);
    if (hasFocus()) {
        painter.setPen(QPen(QColor::fromRgba(scheme.primary), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset centres the 1-wide line on the outermost pixels instead of letting
        // the widget's border clip it.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
}

} // namespace nestova
