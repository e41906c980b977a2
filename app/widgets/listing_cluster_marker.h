#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <functional>

#include "app/utils/listing_map_clusters.h"

namespace nestova {

struct MaterialTheme;

// The marker of a cluster on a listing map: a pill with the cluster's label on one line (cut
// with an ellipsis), filled with the theme's primary colour for a group of places and with the
// surface colour for a single place. A click or Space calls `onTap`.
class ListingClusterMarker : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 56;
    static constexpr int kHeight = 44;
    static constexpr int kPadding = 12;
    static constexpr int kMaxWidth = 200;

    ListingClusterMarker(ListingMapCluster cluster, std::function<void()> onTap, QWidget *parent = nullptr);

    const ListingMapCluster &cluster() const { return m_cluster; }
    // Shows another cluster (a map regrouping its markers reuses them).
    void setCluster(ListingMapCluster cluster);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintMarker(QPainter &painter, const MaterialTheme &theme, bool group);

    ListingMapCluster m_cluster;
    QPixmap m_picture;
    QString m_pictureKey;
};

} // namespace nestova
