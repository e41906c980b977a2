/*
 * Decides when a control shows its keyboard focus ring and draws it as two nested rounded lines.
 * paint fills in what the caller leaves out, taking the widget's rect for a null outline and
 * cornerRadius for a negative radius, and reads both colours from the theme in force at the
 * widget.
 */
#include "engine/theme/focus_ring.h"

#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"

namespace nestova {

bool FocusRing::shows(const QWidget *widget)
{
    // The keyboard flag is kept on the window, not on the control, hence the step through
    // window().
    return widget && widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

qreal FocusRing::cornerRadius(const QWidget *widget)
{
    if (!widget)
        return 0;
    qreal radius = 0;
    const QVariant own = widget->property("cornerRadius");
    if (own.isValid())
        radius = own.toReal();
    else if (qobject_cast<const QPushButton *>(widget))
        radius = widget->property("variant").toString() == QLatin1String("fab") ? ThemeStyle::kFabRadius
                                                                                 : ThemeStyle::kButtonRadius;
    else if (qobject_cast<const QToolButton *>(widget))
        radius = ThemeStyle::kButtonRadius;
    // A 100 by 40 control gets at most 20, however large its property is.
    return std::clamp(radius, 0.0, std::min(widget->width(), widget->height()) / 2.0);
}

QColor FocusRing::color(const QWidget *widget) { return QColor::fromRgba(ThemeScope::of(widget).scheme.primary); }

QColor FocusRing::innerColor(const QWidget *widget) { return QColor::fromRgba(ThemeScope::of(widget).scheme.surface); }

void FocusRing::paint(QPainter *painter, const QWidget *widget, QRectF outline, qreal radius)
{
    if (outline.isNull() && widget)
        outline = QRectF(widget->rect());
    if (radius < 0)
        radius = cornerRadius(widget);
    // Clamped again, because the outline drawn may be smaller than the widget and the radius may
    // come from the caller.
    radius = std::clamp(radius, 0.0, std::min(outline.width(), outline.height()) / 2.0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    // Each line is centred half its width inside the one outside it, so it lies wholly within the
    // outline and keeps the outline's corners (the radius shrinks by the inset).
    const auto line = [&](qreal inset, qreal width, const QColor &colour) {
        const qreal middle = inset + width / 2;
        painter->setPen(QPen(colour, width));
        painter->drawRoundedRect(outline.adjusted(middle, middle, -middle, -middle), std::max(0.0, radius - middle),
                                 std::max(0.0, radius - middle));
    };
    // The outer line covers 0 to 2 pixels inwards and the inner one 2 to 3. Their centres lie at 1
    // and 2.5, so a radius of 8 becomes 7 and 5.5.
    line(0, kWidth, color(widget));
    line(kWidth, kInnerWidth, innerColor(widget));
    painter->restore();
}

} // namespace nestova
