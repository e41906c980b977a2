#pragma once

#include <QList>
#include <QString>
#include <utility>

namespace nestova {

// What a timeline keeps in place across a change: a row by id and the distance of its anchored
// edge from the same edge of the viewport, or the list's own edge. In forward order the anchored
// edge is the top (`gap` = viewport top minus row top) and the edge is the start of the list; in
// reversed order it is the bottom (`gap` = row bottom minus viewport bottom) and the end.
// A reversed list read at its very start (scrolled to its oldest row) keeps its top row instead
// (`fromStart`, with the forward meaning of `gap`), so rows that change height below it do not
// push the start out of view.
// Offsets drift while estimates become exact heights, so this, not the scroll value, is what
// is kept and restored.
struct TimelineAnchor {
    QString id;
    int gap = 0;
    bool atEdge = true;
    bool fromStart = false;
    // The other rows in the viewport, nearest to the anchored edge first, with their gaps from
    // that edge: when the anchored row is gone after the change (a row replaced under a new id,
    // as a sent message is by the server's), the first of them still there holds the place.
    QList<std::pair<QString, int>> others;

    // The same anchored row at the same place (the rows behind it are not compared).
    bool operator==(const TimelineAnchor &other) const
    {
        return id == other.id && gap == other.gap && atEdge == other.atEdge && fromStart == other.fromStart;
    }
};

} // namespace nestova
