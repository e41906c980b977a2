/*
 * Wraps items greedily into runs, for measuring as well as placing. arrange does the wrapping for
 * both: heightForWidth calls it without touching the items, and setGeometry calls it again to move
 * them, so the height reported for a width is the one then used. Empty items, such as hidden
 * widgets, take neither room nor spacing.
 */
#include "app/widgets/flow_layout.h"

#include <QWidget>

namespace nestova {

FlowLayout::FlowLayout(int spacing, int runSpacing, bool centred, QWidget *parent)
    : QLayout(parent), m_spacing(spacing), m_runSpacing(runSpacing), m_centred(centred)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt answers null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

// Wide enough for the widest item, since each can take a run of its own; the height covers a
// single run, and heightForWidth gives the full one.
QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// Prefers one unwrapped run.
QSize FlowLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += (width > 0 ? m_spacing : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    struct Run {
        QList<QPair<QLayoutItem *, QSize>> items;
        int width = 0;
        int height = 0;
    };
    QList<Run> runs;
    Run current;
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        QSize hint = item->sizeHint();
        // An item wider than the area is narrowed to it instead of running past the edge.
        hint.setWidth(std::min(hint.width(), std::max(1, area.width())));
        // In an area 100 wide with spacing 8, three items of 40 need 40, 88 and 136, so the third
        // starts a new run.
        const int needed = current.items.isEmpty() ? hint.width() : current.width + m_spacing + hint.width();
        if (!current.items.isEmpty() && needed > area.width()) {
            runs.append(current);
            current = Run();
        }
        current.width = current.items.isEmpty() ? hint.width() : current.width + m_spacing + hint.width();
        current.height = std::max(current.height, hint.height());
        current.items.append({item, hint});
    }
    if (!current.items.isEmpty())
        runs.append(current);
    int y = area.y();
    for (int r = 0; r < runs.size(); ++r) {
        const Run &run = runs[r];
        if (r > 0)
            y += m_runSpacing;
        int x = area.x() + (m_centred ? std::max(0, (area.width() - run.width) / 2) : 0);
        for (const auto &[item, hint] : run.items) {
            // A shorter item sits at the middle of its run's height.
            if (apply)
                item->setGeometry(QRect(QPoint(x, y + (run.height - hint.height()) / 2), hint));
            x += hint.width() + m_spacing;
        }
        y += run.height;
    }
    const QMargins m = contentsMargins();
    return y - area.y() + m.top() + m.bottom();
}

} // namespace nestova
