#pragma once

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/business/stay_listing.h"
#include "app/utils/lat_lng.h"
#include "app/utils/listing_map_clusters.h"
#include "app/widgets/listing_map_view.h"

class QLabel;
class QVBoxLayout;

namespace nestova {

class ClockAnimation;
class PropertyLocationActions;

// The stays loaded so far on the listing map, one price marker per stay, and the panel of the
// chosen stay. It reads nothing but the map's style; the rows and the has-more flag are the
// Stays screen's, which hands later pages in through setListings.
class StaysMapState : public QWidget {
    Q_OBJECT
public:
    using OpenAction = std::function<void(const StayListing &)>;

    static constexpr double kFitMargin = 64;
    static constexpr std::chrono::milliseconds kRevealDuration{250};
    static inline const QString kNoPinsText =
        QStringLiteral("These places do not have map pins yet. Switch to the list to view them.");
    static inline const QString kFailureText =
        QStringLiteral("The map could not load. Your places are still available in the list.");
    static inline const QString kHintText = QStringLiteral("Tap a price to see the place. Prices are per person, per month.");

    // The listings with both coordinates present, finite and on the globe (0 is valid), in order.
    static QList<StayListing> pinned(const QList<StayListing> &listings);
    // A pinned listing's position.
    static LatLng point(const StayListing &listing);
    // "<lat>,<lng>" in shortest decimals: what tells positions apart and keys the map.
    static QString positionText(const StayListing &listing);
    // The marker pin of a pinned listing ("USD 150", "USD 150.50").
    static ListingMapPin pin(const StayListing &listing);
    // The line above the map.
    static QString summaryText(int pinnedCount, int unpinnedCount, bool hasMore);
    static ListingMapView::Options mapOptions();

    // The pinned listings now.
    const QList<StayListing> &pinned() const { return m_pinned; }
    // Shows the panel of `listing`, then scrolls it fully into view.
    void select(const StayListing &listing);
    // Reads the map style (again).
    QCoro::Task<> loadStyle();

    // Later pages, a saved heart, "Load more places": the same map when its pins stay.
    void setListings(QList<StayListing> listings, bool hasMore);

    std::optional<QString> selectedId() const { return m_selectedId; }
    QLabel *summaryLabel() const { return m_summary; }
    QLabel *noticeLabel() const { return m_notice; }
    QLabel *hintLabel() const { return m_hint; }
    // The panel of the chosen stay, null when none shows.
    QWidget *panel() const { return m_panel; }
    ListingMapView *map() const { return m_map; }

protected:
    StaysMapState(QList<StayListing> listings, bool hasMore, OpenAction open, QWidget *parent,
                  std::shared_ptr<MapResourceLoader> loader, QUrl styleUrl);

private:
    void render();
    void renderPanel();
    void chosen(const ListingMapPin &pin);
    void revealPanel();

    QList<StayListing> m_listings;
    QList<StayListing> m_pinned;
    bool m_hasMore;
    OpenAction m_open;
    std::shared_ptr<MapResourceLoader> m_loader;
    QUrl m_styleUrl;
    std::optional<QString> m_selectedId;
    QString m_panelFor; // what the panel shows: id and the listing's fields

    QVBoxLayout *m_column;
    QLabel *m_summary;
    QLabel *m_notice;
    QPointer<ListingMapView> m_map;
    QLabel *m_hint;
    QPointer<QWidget> m_panel;
    ClockAnimation *m_reveal;
};

// The map body of the Stays screen.
class StaysMap final : public StaysMapState {
    Q_OBJECT
public:
    // `loader` and `styleUrl` default to the app's content cache and the deployment's style.
    StaysMap(QList<StayListing> listings, bool hasMore, OpenAction open, QWidget *parent = nullptr,
             std::shared_ptr<MapResourceLoader> loader = {}, QUrl styleUrl = {});
};

} // namespace nestova
