/*
 * Helps to rebuild views in place, where Qt's deferred deletion and showing would leave old
 * widgets in sight or new ones unmeasured.
 */
#include "app/widgets/clear_layout.h"

#include <QLayout>
#include <QWidget>

namespace nestova {

void retireLater(QWidget *widget)
{
    widget->hide();
    if (QWidget *parent = widget->parentWidget(); parent && parent->layout())
        parent->layout()->removeWidget(widget);
    widget->deleteLater();
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() gives up the item, so it is deleted here; that does not delete its widget.
        delete item;
    }
}

void showLaidOutWidgets(QLayout *layout)
{
    for (int index = 0; index < layout->count(); ++index) {
        QLayoutItem *item = layout->itemAt(index);
        if (QWidget *widget = item->widget()) {
            // A new child is hidden too, but lacks the attribute that an explicit hide() sets.
            if (!widget->isHidden() || !widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
                widget->show();
        } else if (QLayout *inner = item->layout()) {
            showLaidOutWidgets(inner);
        }
    }
    layout->invalidate();
}

} // namespace nestova
