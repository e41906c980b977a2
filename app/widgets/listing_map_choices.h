#pragma once

#include <QCoroTask>
#include <functional>

#include "app/utils/listing_map_clusters.h"

class QWidget;

namespace nestova {

// What a tap on a listing map's marker does: a single place is chosen at once; a group of
// places opens a bottom sheet that lists them ("<n> places in this area"), and the place tapped
// there is chosen. Closing the sheet without a place (its close button, Escape, a tap outside)
// chooses nothing, and nothing is chosen once `context` is gone.
QCoro::Task<> selectListingMapCluster(const QWidget *context, ListingMapCluster cluster,
                                      std::function<void(const ListingMapPin &)> onChosen);

// The sheet's content, for the view that shows it: each row closes its route with the pin's
// position in the cluster.
QWidget *buildListingMapChoices(const ListingMapCluster &cluster);

} // namespace nestova
