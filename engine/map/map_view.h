#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <deque>
#include <memory>
#include <vector>

#include "engine/engine_export.h"
#include "engine/map/geo_point.h"
#include "engine/map/map_resource_loader.h"
#include "engine/map/map_style_reader.h"
#include "engine/map/vector_tile.h"

namespace nestova {

class ClockTimer;

// Which gestures move the map.
struct MapGestures {
    bool drag = true;
    bool fling = true;
    bool wheelZoom = true;
    bool doubleClickZoom = true;
    bool rotate = true; // right-drag, or Ctrl + drag
    bool keyboard = true;

    static MapGestures all() { return {}; }
};

// An interactive vector map: the style's background, fill and line layers drawn from vector
// tiles in Web Mercator. Tiles are read through the loader, drawn once per zoom into images and
// composed per frame. Markers are child widgets kept centred on their coordinates.
class NESTOVA_ENGINE_EXPORT MapView : public QWidget {
    Q_OBJECT
public:
    MapView(std::shared_ptr<const MapStyleBundle> style, std::shared_ptr<MapResourceLoader> loader,
            MapCamera camera, QWidget *parent = nullptr);
    ~MapView() override;

    // Settings.
    void setZoomRange(double minZoom, double maxZoom);
    double minZoom() const { return m_minZoom; }
    double maxZoom() const { return m_maxZoom; }
    void setGestures(MapGestures gestures) { m_gestures = gestures; }
    MapGestures gestures() const { return m_gestures; }
    // Shown where no tile is drawn yet.
    void setBackgroundColor(QColor color);
    QColor backgroundColor() const { return m_background; }

    // Camera. Programmatic moves report with byGesture false.
    MapCamera camera() const { return m_camera; }
    void moveCamera(MapCamera camera);
    void fitBounds(GeoPoint southWest, GeoPoint northEast, double margin, double maxZoom);
    MapViewport viewport() const { return MapViewport(m_camera, QSizeF(size())); }

    // Overlay: screen positions from coordinates and back, and markers.
    QPointF screenPoint(GeoPoint point) const { return viewport().toScreen(point); }
    GeoPoint geoPoint(QPointF screen) const { return viewport().toGeo(screen); }
    // Keeps `marker` (reparented to the map) centred on `at`.
    void addMarker(QWidget *marker, GeoPoint at);
    void removeMarker(QWidget *marker);
    void clearMarkers();
    // Places these markers, laid out once (for many markers at a time); markers held before and
    // not among them are deleted.
    void replaceMarkers(const std::vector<std::pair<QWidget *, GeoPoint>> &markers);
    // The topmost marker under `screen`, null when none.
    QWidget *markerAt(QPointF screen) const;

    // True once the first view's tiles have been drawn (or could not be had).
    bool isReady() const { return m_ready; }
    const MapStyleBundle &style() const { return *m_style; }

    // Tiles drawn into images so far, and tile reads that failed (for tests and benchmarks).
    int renderedTileCount() const { return m_renderCount; }
    int failedTileCount() const { return m_failedCount; }
    // Fetches and draws everything the current view needs now (benchmarks warm the caches).
    void renderVisibleNow();

Q_SIGNALS:
    // Every change of the camera; byGesture tells whether the user moved it.
    void cameraChanged(const nestova::MapCamera &camera, bool byGesture);
    void ready();
    // A tap on the map outside the markers.
    void tapped(const nestova::GeoPoint &point);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct TileKey {
        int z = 0;
        int x = 0;
        int y = 0;
        quint64 packed() const { return (quint64(z) << 58) | (quint64(x) << 29) | quint64(y); }
    };
    struct DataTile {
        enum class State { Loading, Loaded, Failed } state = State::Loading;
        std::shared_ptr<const VectorTile> tile;
        quint64 lastUsed = 0;
    };
    struct RenderedTile {
        QImage image;
        quint64 lastUsed = 0;
    };
    struct Marker {
        QPointer<QWidget> widget;
        GeoPoint at;
    };
    struct VisibleRange {
        int z = 0;
        int minX = 0, maxX = -1, minY = 0, maxY = -1;
    };

    void setCamera(MapCamera camera, bool byGesture);
    VisibleRange visibleRange() const;
    int renderZoom() const;
    TileKey dataKeyFor(const TileKey &rendered) const;
    // The drawn image of `key`, drawing it when its data is there and the budget allows.
    const QImage *imageFor(const TileKey &key, int &budget);
    void requestData(const TileKey &dataKey);
    QCoro::Task<> fetchTile(TileKey dataKey);
    void checkReady();
    void placeMarkers();
    void trimCaches();
    void startFling(QPointF velocity);
    void flingStep();
    QUrl tileUrl(const TileKey &key) const;

    std::shared_ptr<const MapStyleBundle> m_style;
    std::shared_ptr<MapResourceLoader> m_loader;
    MapCamera m_camera;
    double m_minZoom = 0;
    double m_maxZoom = 22;
    MapGestures m_gestures;
    QColor m_background{0xE0, 0xE0, 0xE0};

    QHash<quint64, DataTile> m_data;
    QHash<quint64, RenderedTile> m_images;
    quint64 m_useCounter = 0;
    int m_renderCount = 0;
    int m_failedCount = 0;
    bool m_ready = false;
    bool m_readyQueued = false;

    enum class Drag { None, Pan, Rotate } m_drag = Drag::None;
    QPointF m_pressPos;
    QPointF m_lastPos;
    bool m_moved = false;
    std::deque<std::pair<qint64, QPointF>> m_samples; // monotonic ms, position
    std::unique_ptr<ClockTimer> m_flingTimer;
    QPointF m_flingVelocity; // pixels per millisecond

    std::vector<Marker> m_markers;
};

} // namespace nestova

Q_DECLARE_METATYPE(nestova::MapCamera)
Q_DECLARE_METATYPE(nestova::GeoPoint)
