/*
 * Finds a bound row's present index through its id and has the view measure it again.
 */
#include "app/widgets/timeline_row.h"

#include "app/widgets/timeline_view.h"

namespace nestova {

TimelineRow::TimelineRow(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TimelineRow::requestRemeasure()
{
    // A pooled row has an empty id and so asks for nothing.
    if (!m_view || m_rowId.isEmpty() || !m_view->m_source)
        return;
    const int row = m_view->m_source->rowOf(m_rowId);
    if (row >= 0)
        m_view->onRowChanged(row);
}

} // namespace nestova
