/*
 * Remembers when and where a press happened and decides whether a later one makes it a double
 * click.
 */
#include "engine/click_mark.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <cmath>

namespace nestova {

ClickMark ClickMark::of(const QMouseEvent *press) { return ClickMark{press->timestamp(), press->globalPosition()}; }

bool ClickMark::beginsDoubleClickWith(const QMouseEvent *press) const
{
    if (!isSet() || press->timestamp() == 0 || press->timestamp() < timestamp)
        return false;
    const QStyleHints *hints = QGuiApplication::styleHints();
    // The interval itself is too late: at 400 ms, a gap of 399 passes and 400 fails.
    if (press->timestamp() - timestamp >= quint64(std::max(0, hints->mouseDoubleClickInterval())))
        return false;
    const QPointF moved = press->globalPosition() - global;
    // Each axis is checked alone, limit included.
    return std::abs(moved.x()) <= hints->mouseDoubleClickDistance() && std::abs(moved.y()) <= hints->mouseDoubleClickDistance();
}

} // namespace nestova
