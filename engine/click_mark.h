#pragma once

#include <QPointF>
#include <QtGlobal>

#include "engine/engine_export.h"

class QMouseEvent;

namespace nestova {

// Where and when a mouse press happened, to tell the second press of a double-click from a
// press of its own. A control or route that appears, or comes back, under the first click of a
// double-click sees the second press as if it were meant for it; comparing it with the press
// that came before tells them apart with the toolkit's own double-click rule.
struct NESTOVA_ENGINE_EXPORT ClickMark {
    quint64 timestamp = 0; // 0: no press (events made without a time carry 0 as well)
    QPointF global;

    static ClickMark of(const QMouseEvent *press);
    bool isSet() const { return timestamp != 0; }
    // Whether `press` is the second press of a double-click that this mark began: within the
    // double-click interval after it and the double-click distance from it.
    bool beginsDoubleClickWith(const QMouseEvent *press) const;
};

} // namespace nestova
