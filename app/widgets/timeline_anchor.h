#pragma once

#include <QString>

namespace nestova {

// What a timeline keeps in place across a change: a row by id and the distance of its anchored
// edge from the same edge of the viewport, or the list's own edge. In forward order the anchored
// edge is the top (`gap` = viewport top minus row top) and the edge is the start of the list; in
// reversed order it is the bottom (`gap` = row bottom minus viewport bottom) and the end.
// Offsets drift while estimates become exact heights, so this, not the scroll value, is what
// is kept and restored.
struct TimelineAnchor {
    QString id;
    int gap = 0;
    bool atEdge = true;

    bool operator==(const TimelineAnchor &) const = default;
};

} // namespace nestova
