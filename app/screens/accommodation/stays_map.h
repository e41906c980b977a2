#pragma once

#include <QList>
#include <QWidget>
#include <functional>

#include "app/services/business/stay_listing.h"

namespace nestova {

// The loaded stays on a map. This build lists the stays that have a position, each with
// "View place", in place of the map.
class StaysMap : public QWidget {
    Q_OBJECT
public:
    using OpenAction = std::function<void(const StayListing &)>;

    StaysMap(QList<StayListing> listings, bool hasMore, OpenAction open, QWidget *parent = nullptr);

    // The stays with a valid position, in their order.
    const QList<StayListing> &pinned() const { return m_pinned; }

private:
    QList<StayListing> m_pinned;
    bool m_hasMore;
    OpenAction m_open;
};

} // namespace nestova
