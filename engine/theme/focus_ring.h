#pragma once

#include <QColor>
#include <QRectF>

#include "engine/engine_export.h"

class QPainter;
class QWidget;

namespace nestova {

// The keyboard focus ring, one rule for every control: a 2-pixel line in the theme's primary
// colour along the control's own outline (rounded as the control is), with a 1-pixel line of the
// surface colour just inside it so that the ring also shows on a control filled in the primary
// colour. It is drawn inside the control: nothing outside its outline is touched.
class NESTOVA_ENGINE_EXPORT FocusRing {
public:
    static constexpr qreal kWidth = 2;
    static constexpr qreal kInnerWidth = 1;

    // Whether `widget` shows its ring: it has the focus and the focus last moved by the keyboard
    // in its window (a click that focuses a control shows no ring, as with the platform style).
    static bool shows(const QWidget *widget);
    // The corner radius of `widget`'s outline: its "cornerRadius" property when it has one, else
    // the radius the theme's style sheet gives its kind of button; never more than half its
    // shorter side (a pill).
    static qreal cornerRadius(const QWidget *widget);
    // The ring's colour and that of its inner line at `widget`.
    static QColor color(const QWidget *widget);
    static QColor innerColor(const QWidget *widget);
    // Draws the ring of `widget` along `outline` (in the painter's coordinates; the widget's rect
    // when null) with corners of `radius` (cornerRadius(widget) when negative).
    static void paint(QPainter *painter, const QWidget *widget, QRectF outline = {}, qreal radius = -1);
};

} // namespace nestova
