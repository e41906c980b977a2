#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "app/utils/listing_map_clusters.h"
#include "engine/async/generation.h"
#include "engine/map/map_resource_loader.h"
#include "engine/map/map_view.h"
#include "engine/map/map_style_reader.h"

class QLabel;
class QPushButton;
class QStackedLayout;
class QGraphicsOpacityEffect;

namespace nestova {

class ClockAnimation;
class ListingClusterMarker;
class LoadingSkeleton;

// One source named in the map's attribution: its text, whether a copyright sign stands before
// it, and the page it opens.
struct MapAttributionEntry {
    QString text;
    bool copyright = true;
    QUrl url;
};

// The attribution control of a listing map: an "i" button in the corner that shows and hides
// the underlined sources (collapsed at first, fading over 200 ms); a source opens its page in
// the browser.
class MapAttributionControl : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFade{200};

    explicit MapAttributionControl(QList<MapAttributionEntry> entries, QWidget *parent = nullptr);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QPushButton *toggleButton() const { return m_toggle; }
    // The entries' buttons, in order ("© OpenMapTiles").
    const QList<QPushButton *> &entryButtons() const { return m_entries; }
    // The entries' opacity: 0 hidden, 1 shown.
    double entriesOpacity() const;

private:
    QWidget *m_panel;
    QGraphicsOpacityEffect *m_opacity;
    ClockAnimation *m_fade;
    QPushButton *m_toggle;
    QList<QPushButton *> m_entries;
    bool m_expanded = false;
};

// The map box of a listing list (the stays map and the marketplace's map panel): reads the
// deployment's map style through the app's content cache (at most 25 s, without logging the
// address), shows the loading placeholder meanwhile and a failure view with "Retry map" when
// the read fails, then the map with one marker per group of pins. Markers are grouped at zoom
// 14 first and again whenever the camera's zoom moves more than 0.05 from the grouping zoom;
// the start camera (centred on the first pin at 14, or fitted to the pins when they stand at
// two or more places) never regroups. A new key of the pins builds a fresh map and camera;
// the style and the grouping zoom stay.
class ListingMapView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStyleTimeout{25'000};
    static constexpr double kStartZoom = 14;
    static constexpr double kFitMaxZoom = 15;
    static constexpr double kRegroupStep = 0.05;
    static constexpr double kTileSize = 256;
    static constexpr int kMarkerWidth = 172;
    static constexpr int kMarkerHeight = 48;
    static constexpr QRgb kBackground = 0xFFE0E0E0;

    // What the two listing maps do differently.
    struct Options {
        double fitMargin = 60;
        double heightShare = 0.6; // of the window's height
        int minHeight = 280;
        int maxHeight = 540;
        double minZoom = 0;
        double maxZoom = 22;
        QList<MapAttributionEntry> attribution;
        // Above "Retry map" when the style fails; empty shows the button alone.
        QString failureText;
        // The box's corners; the map and its markers are clipped to them.
        int cornerRadius = 0;
        // The style's address (the deployment's when not given) and the loader (the app's
        // content cache when not given).
        QUrl styleUrl;
        std::shared_ptr<MapResourceLoader> loader;
    };

    enum class State { Loading, Failed, Shown };

    ListingMapView(Options options, std::function<void(const ListingMapPin &)> onSelect, QWidget *parent = nullptr);
    ~ListingMapView() override;

    // Sets the pins; a `key` other than the current one builds a fresh map with a start camera.
    void setPins(QList<ListingMapPin> pins, const QString &key);
    const QList<ListingMapPin> &pins() const { return m_pins; }
    QString key() const { return m_key; }

    // Reads the style and shows what follows; "Retry map" runs it again.
    QCoro::Task<> loadStyle();

    State state() const { return m_state; }
    double clusterZoom() const { return m_clusterZoom; }
    const QList<ListingMapCluster> &clusters() const { return m_clusters; }
    // The map once shown (a fresh one after a new key), else null.
    MapView *mapView() const { return m_map; }
    // How many maps were built (a new one for each new key).
    int mapsBuilt() const { return m_mapsBuilt; }
    QList<ListingClusterMarker *> markers() const;
    QPushButton *retryButton() const { return m_retry; }
    QLabel *failureLabel() const { return m_failureText; }
    MapAttributionControl *attribution() const { return m_attribution; }

    // The box's height for a window of `windowHeight`.
    int boxHeightFor(int windowHeight) const;

    static QList<MapAttributionEntry> openFreeMapAttribution();
    static QList<MapAttributionEntry> openMapTilesAttribution();

Q_SIGNALS:
    void stateChanged(nestova::ListingMapView::State state);
    // A tap on the map outside the markers.
    void mapTapped();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showState(State state);
    void buildMap();
    void applyStartCamera();
    void onCameraChanged(const MapCamera &camera);
    void regroup();
    // Sizes the markers for their text in the font they now have, and centres them again.
    void remeasureMarkers();
    void followWindowHeight();

    Options m_options;
    std::function<void(const ListingMapPin &)> m_onSelect;
    std::shared_ptr<MapResourceLoader> m_loader;
    QUrl m_styleUrl;
    std::shared_ptr<const MapStyleBundle> m_style;
    Generation m_reads;
    State m_state = State::Loading;
    QList<ListingMapPin> m_pins;
    QString m_key;
    bool m_keySet = false;
    double m_clusterZoom = kStartZoom;
    QList<ListingMapCluster> m_clusters;
    bool m_startCameraPending = false;
    int m_mapsBuilt = 0;
    QPointer<QWidget> m_window;

    QStackedLayout *m_stack;
    QWidget *m_loadingHolder;
    QWidget *m_failure;
    QLabel *m_failureText;
    QPushButton *m_retry;
    QPointer<MapView> m_map;
    QPointer<MapAttributionControl> m_attribution;
    QList<QPointer<ListingClusterMarker>> m_markers;
};

} // namespace nestova
