#pragma once

#include <QList>
#include <QString>

namespace nestova {

// One listing on a map: the marker text of a lone pin (a price, a store name), the title and a
// secondary line of the choice list, and where it is.
struct ListingMapPin {
    QString id;
    QString label;
    QString title;
    QString subtitle;
    double latitude = 0;
    double longitude = 0;
};

// Pins drawn as one marker: at least one, in clustering order, at the position of the marker.
class ListingMapCluster {
public:
    ListingMapCluster(QList<ListingMapPin> pins, double latitude, double longitude)
        : m_pins(std::move(pins)), m_latitude(latitude), m_longitude(longitude)
    {
    }

    const QList<ListingMapPin> &pins() const { return m_pins; }
    double latitude() const { return m_latitude; }
    double longitude() const { return m_longitude; }
    // "<count> places" for two or more pins, the lone pin's own label otherwise.
    QString label() const;

private:
    QList<ListingMapPin> m_pins;
    double m_latitude;
    double m_longitude;
};

// Groups the pins whose markers would overlap at `zoom` (clamped to 0–24) on a Web Mercator map
// of `tileSize`-pixel tiles. Groups are merged pairwise, in input order, until a pass merges
// nothing; two markers overlap when their centres are closer than half their summed estimated
// widths plus 12 px across (the distance taken the short way round the 180th meridian) and
// closer than 56 px up and down. Clusters come in the input order of their first pins; a pin
// never merged is a cluster of its own at its own (clamped) position.
QList<ListingMapCluster> clusterListingPins(const QList<ListingMapPin> &pins, double zoom, double tileSize = 512);

} // namespace nestova
