#pragma once

#include <QWidget>

namespace nestova::test {

// Whether `widget` belongs to a drawing that a redraw of `root` replaced: screens hide the
// widgets they replace and delete them at a later turn of the event loop, while the widgets they
// add show only at the next turn. A replaced widget, or one inside a replaced panel, is hidden
// explicitly.
inline bool isReplaced(const QWidget *root, const QWidget *widget)
{
    for (const QWidget *w = widget; w && w != root; w = w->parentWidget())
        if (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return true;
    return false;
}

} // namespace nestova::test
