/*
 * Shows a vector tile map in a widget, with markers on top and mouse, wheel and key control.
 * Camera changes go through setCamera, which normalises them, moves the markers, asks for a
 * repaint and emits the change. Painting works out the visible tiles and takes their images from
 * one cache; a missing image is rendered from decoded tile data in a second cache, and missing
 * data is fetched by a detached coroutine that asks for a repaint when it ends. Both caches share
 * one use counter and are trimmed after each paint.
 */
#include "engine/map/map_view.h"

#include <QSet>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "engine/async/detached.h"
#include "engine/clock.h"
#include "engine/log_categories.h"
#include "engine/map/tile_renderer.h"

namespace nestova {

namespace {

constexpr int kMaxDataTiles = 256;
constexpr int kMaxImages = 96;
// Limits how long one paint can block: 20 loaded tiles without images take four frames, rendering
// 6, 6, 6 and 2.
constexpr int kRenderBudgetPerFrame = 6;
// Both the timer interval and the time step that flingStep multiplies the velocity by.
constexpr int kFlingIntervalMs = 16;
constexpr double kFlingDecay = 0.92;      // per step
constexpr double kFlingMinSpeed = 0.02;   // px/ms: stop below
constexpr double kFlingStartSpeed = 0.25; // px/ms: start above
constexpr int kVelocityWindowMs = 100;
constexpr double kWheelZoomPerNotch = 0.5;
constexpr double kRotateDegreesPerPixel = 0.4;
constexpr double kTapSlop = 4;

// The % operator keeps the sign of a, so -1 % 4 is -1; this gives 3, the column that lies west of
// column 0 on a repeating world.
int floorMod(int a, int n)
{
    const int r = a % n;
    return r < 0 ? r + n : r;
}

} // namespace

MapView::MapView(std::shared_ptr<const MapStyleBundle> style, std::shared_ptr<MapResourceLoader> loader,
                 MapCamera camera, QWidget *parent)
    : QWidget(parent), m_style(std::move(style)), m_loader(std::move(loader)), m_flingTimer(Clock::current().createTimer())
{
    qRegisterMetaType<nestova::MapCamera>();
    qRegisterMetaType<nestova::GeoPoint>();
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the widget before painting, so paintEvent has to fill the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Move events then arrive only while a button is held, which mouseMoveEvent relies on.
    setMouseTracking(false);
    // Set directly rather than through setCamera, so that construction emits no cameraChanged.
    m_camera = camera;
    m_camera.center.longitude = WebMercator::wrapLongitude(camera.center.longitude);
    m_camera.center.latitude = std::clamp(camera.center.latitude, -WebMercator::kMaxLatitude, WebMercator::kMaxLatitude);
    connect(m_flingTimer.get(), &ClockTimer::timeout, this, &MapView::flingStep);
    // The first view's tiles are asked for at once, before anything is painted.
    QMetaObject::invokeMethod(this, [this] { checkReady(); }, Qt::QueuedConnection);
}

MapView::~MapView() = default;

void MapView::setZoomRange(double minZoom, double maxZoom)
{
    m_minZoom = minZoom;
    // A maximum below the minimum narrows the range to the minimum; std::clamp needs its bounds in
    // order.
    m_maxZoom = std::max(minZoom, maxZoom);
    if (m_camera.zoom < m_minZoom || m_camera.zoom > m_maxZoom)
        setCamera(m_camera, false);
}

void MapView::setBackgroundColor(QColor color)
{
    m_background = color;
    update();
}

void MapView::moveCamera(MapCamera camera)
{
    // A running fling would otherwise pan away from the new position at its next step.
    m_flingTimer->stop();
    setCamera(camera, false);
}

void MapView::fitBounds(GeoPoint southWest, GeoPoint northEast, double margin, double maxZoom)
{
    moveCamera(cameraForBounds(southWest, northEast, QSizeF(size()), margin, maxZoom, m_minZoom));
}

// Brings the camera into range before comparing it with the current one. A gesture that pushes
// against a zoom limit therefore ends in an equal camera and causes no repaint and no signal.
void MapView::setCamera(MapCamera camera, bool byGesture)
{
    camera.zoom = std::clamp(camera.zoom, m_minZoom, m_maxZoom);
    camera.center.latitude = std::clamp(camera.center.latitude, -WebMercator::kMaxLatitude, WebMercator::kMaxLatitude);
    camera.center.longitude = WebMercator::wrapLongitude(camera.center.longitude);
    // fmod keeps the sign, so -30 stays -30 and the next step makes it 330; the bearing ends up
    // from 0 up to 360.
    camera.bearing = std::fmod(camera.bearing, 360.0);
    if (camera.bearing < 0)
        camera.bearing += 360.0;
    if (camera.center.latitude == m_camera.center.latitude && camera.center.longitude == m_camera.center.longitude &&
        camera.zoom == m_camera.zoom && camera.bearing == m_camera.bearing)
        return;
    m_camera = camera;
    placeMarkers();
    update();
    Q_EMIT cameraChanged(m_camera, byGesture);
}

// ---- tiles ----

int MapView::renderZoom() const
{
    // The small addition keeps a zoom that rounding left just under a whole number, such as
    // 13.9999999999, on level 14. The upper bound of 24 also keeps 1 << z within an int.
    return std::clamp(int(std::floor(m_camera.zoom + 1e-9)), 0, 24);
}

// Finds the tiles that cover the view at the render zoom. Columns may be negative or beyond the
// last one, because the world repeats sideways, and callers wrap them with floorMod; rows are cut
// at the top and bottom of the world.
MapView::VisibleRange MapView::visibleRange() const
{
    VisibleRange range;
    range.z = renderZoom();
    const MapViewport vp = viewport();
    // At camera zoom 14.5 the render zoom is 14 and the factor is 2^-0.5, about 0.707.
    const double toRender = std::exp2(range.z - m_camera.zoom); // world px at zoom → at render zoom
    // All four corners are needed: on a rotated map any of them can be the outermost one.
    const QPointF corners[] = {vp.screenToWorld(QPointF(0, 0)), vp.screenToWorld(QPointF(width(), 0)),
                               vp.screenToWorld(QPointF(0, height())), vp.screenToWorld(QPointF(width(), height()))};
    double minX = corners[0].x(), maxX = minX, minY = corners[0].y(), maxY = minY;
    for (const QPointF &c : corners) {
        minX = std::min(minX, c.x());
        maxX = std::max(maxX, c.x());
        minY = std::min(minY, c.y());
        maxY = std::max(maxY, c.y());
    }
    const double tile = WebMercator::kTileSize;
    const int n = 1 << range.z;
    range.minX = int(std::floor(minX * toRender / tile));
    // Without the small subtraction, a view that ends exactly on a tile edge would take in one
    // more column that shows nothing.
    range.maxX = int(std::floor((maxX * toRender - 1e-6) / tile));
    range.minY = std::max(0, int(std::floor(minY * toRender / tile)));
    range.maxY = std::min(n - 1, int(std::floor((maxY * toRender - 1e-6) / tile)));
    // Never more copies than one world across.
    if (range.maxX - range.minX + 1 > n + 2)
        range.maxX = range.minX + n + 1;
    return range;
}

// Maps a rendered tile to the data tile that holds it. Past the source's last zoom several
// rendered tiles share one data tile: with a maximum of 14, 16/35210/21500 is shifted by 2 and
// comes from 14/8802/5375.
MapView::TileKey MapView::dataKeyFor(const TileKey &rendered) const
{
    const int dataZ = std::min(rendered.z, m_style->source.maxZoom);
    const int shift = rendered.z - dataZ;
    return TileKey{dataZ, rendered.x >> shift, rendered.y >> shift};
}

QUrl MapView::tileUrl(const TileKey &key) const
{
    const QStringList &templates = m_style->source.tiles;
    // Spreads requests over the templates, yet gives a tile the same address each time. The list
    // must not be empty; requestData checks that before it starts a fetch.
    QString text = templates.at(floorMod(key.x + key.y, int(templates.size())));
    text.replace(QLatin1String("{z}"), QString::number(key.z));
    text.replace(QLatin1String("{x}"), QString::number(key.x));
    text.replace(QLatin1String("{y}"), QString::number(key.y));
    return QUrl(text);
}

void MapView::requestData(const TileKey &dataKey)
{
    // An entry in any state counts, so a failed tile is not asked for again until trimCaches has
    // dropped it.
    if (m_data.contains(dataKey.packed()))
        return;
    if (m_style->source.tiles.isEmpty() || dataKey.z < m_style->source.minZoom) {
        DataTile none;
        // Marked as failed so that checkReady does not wait for a tile the source cannot provide.
        none.state = DataTile::State::Failed;
        m_data.insert(dataKey.packed(), none);
        return;
    }
    // Entered before the fetch starts, so that further calls for this tile stop at the check
    // above.
    m_data.insert(dataKey.packed(), DataTile{});
    startDetached(fetchTile(dataKey));
}

QCoro::Task<> MapView::fetchTile(TileKey dataKey)
{
    // The view can be destroyed during the fetch. After the co_await no member may be touched
    // until this pointer has been checked, and the loader is held by its own reference.
    QPointer<MapView> self(this);
    std::shared_ptr<MapResourceLoader> loader = m_loader;
    const QUrl url = tileUrl(dataKey);
    std::shared_ptr<const VectorTile> decoded;
    // Covers fetching and decoding alike; after either failure decoded stays null and the tile is
    // marked as failed below.
    try {
        const QByteArray bytes = co_await loader->fetch(url);
        decoded = std::make_shared<const VectorTile>(decodeVectorTile(bytes));
    } catch (const std::exception &e) {
        qCInfo(lcUi, "Map tile %d/%d/%d not drawn: %s", dataKey.z, dataKey.x, dataKey.y, e.what());
    }
    if (!self)
        co_return;
    DataTile &entry = m_data[dataKey.packed()];
    entry.lastUsed = ++m_useCounter;
    if (decoded) {
        entry.state = DataTile::State::Loaded;
        entry.tile = std::move(decoded);
    } else {
        entry.state = DataTile::State::Failed;
        ++m_failedCount;
    }
    update();
    // Comes last because it can insert into m_data, after which the reference held in entry may no
    // longer be valid.
    checkReady();
}

// Returns the image of a tile, rendering it if its data is there and the budget allows, or null.
// The pointer leads into m_images and holds only until that table changes, so callers use it
// before asking for the next tile.
const QImage *MapView::imageFor(const TileKey &key, int &budget)
{
    const quint64 packed = key.packed();
    auto it = m_images.find(packed);
    if (it != m_images.end()) {
        // Only the image is marked as used; its data tile may age and be dropped while the image
        // goes on being drawn.
        it->lastUsed = ++m_useCounter;
        return &it->image;
    }
    const TileKey dataKey = dataKeyFor(key);
    auto data = m_data.find(dataKey.packed());
    if (data == m_data.end()) {
        requestData(dataKey);
        return nullptr;
    }
    data->lastUsed = ++m_useCounter;
    // Null here means that the data is loading or has failed, or that this frame's budget is
    // spent; paintEvent tells the last case apart by the state.
    if (data->state != DataTile::State::Loaded || budget <= 0)
        return nullptr;
    --budget;
    const int shift = key.z - dataKey.z;
    // The part of the data tile to draw, as fractions of its side. For 16/35210/21500 out of
    // 14/8802/5375 a part is 0.25, and x is (35210 - 35208) * 0.25 = 0.5.
    const double part = 1.0 / double(1 << shift);
    const QRectF region((key.x - (dataKey.x << shift)) * part, (key.y - (dataKey.y << shift)) * part, part, part);
    RenderedTile rendered;
    rendered.image = renderVectorTile(*m_style, data->tile.get(), key.z, region, int(WebMercator::kTileSize),
                                      devicePixelRatioF());
    rendered.lastUsed = ++m_useCounter;
    ++m_renderCount;
    it = m_images.insert(packed, std::move(rendered));
    return &it->image;
}

// Renders without a frame budget, but only from data that is already loaded; for other tiles this
// merely starts the request.
void MapView::renderVisibleNow()
{
    const VisibleRange range = visibleRange();
    const int n = 1 << range.z;
    int budget = std::numeric_limits<int>::max();
    for (int y = range.minY; y <= range.maxY; ++y)
        for (int x = range.minX; x <= range.maxX; ++x)
            imageFor(TileKey{range.z, floorMod(x, n), y}, budget);
}

// Requests the data for the current view and queues ready() once none of it is still loading.
// Failed tiles count as settled, so a broken tile cannot hold the signal back. Later calls still
// request data, but the signal is not repeated.
void MapView::checkReady()
{
    const VisibleRange range = visibleRange();
    const int n = 1 << range.z;
    bool settled = true;
    for (int y = range.minY; y <= range.maxY; ++y) {
        for (int x = range.minX; x <= range.maxX; ++x) {
            const TileKey dataKey = dataKeyFor(TileKey{range.z, floorMod(x, n), y});
            requestData(dataKey);
            if (m_data.value(dataKey.packed()).state == DataTile::State::Loading)
                settled = false;
        }
    }
    if (!settled || m_ready || m_readyQueued)
        return;
    // Announced after the frame that draws them.
    m_readyQueued = true;
    update();
    // With this widget as the context, Qt drops the queued call if the view is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_ready = true;
            Q_EMIT ready();
        },
        Qt::QueuedConnection);
}

void MapView::trimCaches()
{
    // Drops the entries with the lowest lastUsed until the table is down to its bound. The keys
    // are collected first, since removing while iterating would disturb the iterators.
    auto trim = [](auto &hash, int bound) {
        if (hash.size() <= bound)
            return;
        std::vector<std::pair<quint64, quint64>> order; // lastUsed, key
        order.reserve(hash.size());
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            order.emplace_back(it->lastUsed, it.key());
        std::sort(order.begin(), order.end());
        const size_t drop = size_t(hash.size() - bound);
        for (size_t i = 0; i < drop; ++i)
            hash.remove(order[i].second);
    };
    trim(m_images, kMaxImages);
    // Tiles still loading stay: their frames write back into the table.
    QHash<quint64, DataTile> loading;
    // Copied out before trimming and put back after it, so m_data can stay above its bound while
    // many tiles are loading.
    for (auto it = m_data.cbegin(); it != m_data.cend(); ++it)
        if (it->state == DataTile::State::Loading)
            loading.insert(it.key(), *it);
    trim(m_data, kMaxDataTiles);
    for (auto it = loading.cbegin(); it != loading.cend(); ++it)
        m_data.insert(it.key(), *it);
}

// Draws the visible tiles and fills gaps from coarser images. A tile whose data is still loading
// needs no repaint request here, as fetchTile makes one when it ends.
void MapView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    const VisibleRange range = visibleRange();
    const int n = 1 << range.z;
    // Tiles are drawn at a whole zoom and stretched to the camera's: 14.5 over 14 gives about
    // 1.41.
    const double scale = std::exp2(m_camera.zoom - range.z);
    const QPointF centre = WebMercator::project(m_camera.center, WebMercator::worldSize(range.z));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(scale - 1.0) > 1e-6 || m_camera.bearing != 0);
    // The painter applies the last transform first: a world point is moved relative to the centre,
    // scaled, rotated and then placed in the middle of the widget.
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(-m_camera.bearing);
    painter.scale(scale, scale);
    painter.translate(-centre);
    const double tile = WebMercator::kTileSize;
    int budget = kRenderBudgetPerFrame;
    bool pending = false;
    for (int y = range.minY; y <= range.maxY; ++y) {
        for (int x = range.minX; x <= range.maxX; ++x) {
            // The key uses the wrapped column and the target the unwrapped one, so each copy of
            // the world draws the same image in its own place.
            const TileKey key{range.z, floorMod(x, n), y};
            const QRectF target(x * tile, y * tile, tile, tile);
            if (const QImage *image = imageFor(key, budget)) {
                painter.drawImage(target, *image);
                continue;
            }
            const auto data = m_data.constFind(dataKeyFor(key).packed());
            if (data != m_data.cend() && data->state == DataTile::State::Loaded)
                pending = true; // drawn in a later frame: this one's budget is spent
            // Meanwhile a coarser image that is already drawn stands in.
            for (int up = 1; up <= 3 && key.z - up >= 0; ++up) {
                // Looks up to three levels up. For column 35211 the parent one level up is 17605,
                // and the tile is its right half, since 35211 - 35210 = 1.
                const TileKey parent{key.z - up, key.x >> up, key.y >> up};
                const auto cached = m_images.constFind(parent.packed());
                if (cached == m_images.cend())
                    continue;
                // width() counts the image's own pixels, whatever its device pixel ratio, and so
                // does the source rectangle of drawImage.
                const double part = cached->image.width() / double(1 << up);
                const QRectF source((key.x - (parent.x << up)) * part, (key.y - (parent.y << up)) * part, part, part);
                painter.drawImage(target, cached->image, source);
                break;
            }
        }
    }
    if (pending)
        update();
    // Only after drawing, when no pointer from imageFor is in use any more.
    trimCaches();
}

void MapView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Positions are relative to the middle of the view, so a new size moves every marker.
    placeMarkers();
    checkReady();
}

// ---- markers ----

void MapView::addMarker(QWidget *marker, GeoPoint at)
{
    marker->setParent(this);
    // Later markers win in markerAt, so the order of adding matters.
    m_markers.push_back(Marker{marker, at});
    marker->show();
    placeMarkers();
}

// Only forgets the marker, along with entries whose widget is null. The widget stays a child of
// the view and is neither hidden nor deleted, unlike in clearMarkers.
void MapView::removeMarker(QWidget *marker)
{
    m_markers.erase(std::remove_if(m_markers.begin(), m_markers.end(),
                                   [marker](const Marker &m) { return !m.widget || m.widget == marker; }),
                    m_markers.end());
}

void MapView::clearMarkers()
{
    for (Marker &m : m_markers)
        if (m.widget)
            m.widget->deleteLater();
    m_markers.clear();
}

// Swaps the marker list while leaving widgets that are in both lists as they are, without hiding
// or reparenting them. Widgets missing from the new list are deleted, so the caller must not go on
// using them.
void MapView::replaceMarkers(const std::vector<std::pair<QWidget *, GeoPoint>> &markers)
{
    QSet<QWidget *> kept;
    kept.reserve(qsizetype(markers.size()));
    for (const auto &entry : markers)
        kept.insert(entry.first);
    QSet<QWidget *> held;
    held.reserve(qsizetype(m_markers.size()));
    for (Marker &m : m_markers) {
        if (!m.widget)
            continue;
        held.insert(m.widget);
        if (!kept.contains(m.widget))
            m.widget->deleteLater();
    }
    m_markers.clear();
    m_markers.reserve(markers.size());
    for (const auto &[widget, at] : markers) {
        if (!held.contains(widget)) {
            // A new marker: shown by placeMarkers once it is near the view.
            if (widget->parentWidget() != this)
                widget->setParent(this);
            widget->hide();
            // placeMarkers shows a hidden widget only when it carries this mark; without it a new
            // marker would stay hidden.
            widget->setProperty("mapParked", true);
        }
        m_markers.push_back(Marker{widget, at});
    }
    placeMarkers();
}

QWidget *MapView::markerAt(QPointF screen) const
{
    // From the back, so that of overlapping markers the one added last is found.
    for (auto it = m_markers.rbegin(); it != m_markers.rend(); ++it) {
        // A marker parked outside the view still stands where it belongs.
        if (it->widget && (it->widget->isVisible() || it->widget->property("mapParked").toBool()) &&
            it->widget->geometry().contains(screen.toPoint()))
            return it->widget;
    }
    return nullptr;
}

void MapView::placeMarkers()
{
    const MapViewport vp = viewport();
    // Markers well outside the view are parked (hidden) rather than moved one by one with the
    // map: a hidden widget's move costs no repaint.
    const QRect near = rect().adjusted(-64, -64, 64, 64);
    for (Marker &m : m_markers) {
        if (!m.widget)
            continue;
        const QPointF p = vp.toScreen(m.at);
        const QSize s = m.widget->size();
        // Centres the widget on its point: 24 by 24 at (100.4, 50) has its corner at (88, 38).
        const QRect to(QPoint(int(std::lround(p.x() - s.width() / 2.0)), int(std::lround(p.y() - s.height() / 2.0))), s);
        const bool parked = m.widget->property("mapParked").toBool();
        if (!to.intersects(near)) {
            // isHidden rather than !isVisible, because children of a view not yet shown are
            // invisible without having been hidden. A marker hidden by other code gets no mark
            // here and so is not shown again below.
            if (!m.widget->isHidden()) {
                m.widget->setProperty("mapParked", true);
                m.widget->hide();
            }
            // Moved although hidden, because markerAt tests the geometry of parked markers too.
            m.widget->move(to.topLeft());
            continue;
        }
        // Moved before it is shown, so that it does not appear at its old place first.
        m.widget->move(to.topLeft());
        if (parked) {
            m.widget->setProperty("mapParked", false);
            m.widget->show();
        }
    }
}

// ---- gestures ----

void MapView::mousePressEvent(QMouseEvent *event)
{
    m_flingTimer->stop();
    m_pressPos = m_lastPos = event->position();
    m_moved = false;
    m_samples.clear();
    const bool rotate = event->button() == Qt::RightButton ||
                        (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier));
    // With rotation turned off, Ctrl and the left button pan instead, and the right button does
    // nothing.
    if (rotate && m_gestures.rotate)
        m_drag = Drag::Rotate;
    else if (event->button() == Qt::LeftButton)
        m_drag = Drag::Pan;
    else
        m_drag = Drag::None;
    m_samples.emplace_back(Clock::current().monotonicMs(), m_lastPos);
    setFocus(Qt::MouseFocusReason);
}

void MapView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    const QPointF delta = pos - m_lastPos;
    if (!m_moved && (pos - m_pressPos).manhattanLength() > kTapSlop)
        m_moved = true;
    // m_lastPos is still the press position at this point, so the first move past the slop
    // includes the whole distance and the map does not lag behind the pointer.
    if (!m_moved)
        return;
    if (m_drag == Drag::Pan && m_gestures.drag) {
        setCamera(viewport().panned(delta), true);
    } else if (m_drag == Drag::Rotate) {
        MapCamera c = m_camera;
        // 100 pixels to the right turn the bearing by 40 degrees; setCamera wraps the result.
        c.bearing += delta.x() * kRotateDegreesPerPixel;
        setCamera(c, true);
    }
    m_lastPos = pos;
    const qint64 now = Clock::current().monotonicMs();
    m_samples.emplace_back(now, pos);
    // Keeps the samples of the last 100 ms, and at least two, for the speed at release.
    while (m_samples.size() > 2 && now - m_samples.front().first > kVelocityWindowMs)
        m_samples.pop_front();
}

void MapView::mouseReleaseEvent(QMouseEvent *event)
{
    const Drag drag = m_drag;
    m_drag = Drag::None;
    if (!m_moved) {
        if (event->button() == Qt::LeftButton && !markerAt(event->position()))
            Q_EMIT tapped(geoPoint(event->position()));
        return;
    }
    if (drag != Drag::Pan || !m_gestures.fling || m_samples.size() < 2)
        return;
    const auto &first = m_samples.front();
    const qint64 now = Clock::current().monotonicMs();
    const qint64 span = now - first.first;
    // Samples are dropped only on movement, so a pointer that rested before release leaves an old
    // first sample and a long span: no fling. A span of 0 would divide by zero.
    if (span <= 0 || span > kVelocityWindowMs * 2)
        return;
    // In pixels per ms: 60 pixels in 80 ms give 0.75, above the starting speed, and a first fling
    // step of 12 pixels.
    const QPointF velocity = (event->position() - first.second) / double(span);
    if (std::hypot(velocity.x(), velocity.y()) > kFlingStartSpeed)
        startFling(velocity);
}

void MapView::startFling(QPointF velocity)
{
    m_flingVelocity = velocity;
    m_flingTimer->setSingleShot(false);
    m_flingTimer->start(std::chrono::milliseconds(kFlingIntervalMs));
}

// Moves by a fixed time step, so a late timer slows the fling instead of making it jump. Starting
// at 0.75 px/ms, it stops after 44 steps, about 0.7 s.
void MapView::flingStep()
{
    setCamera(viewport().panned(m_flingVelocity * kFlingIntervalMs), true);
    m_flingVelocity *= kFlingDecay;
    if (std::hypot(m_flingVelocity.x(), m_flingVelocity.y()) < kFlingMinSpeed)
        m_flingTimer->stop();
}

void MapView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!m_gestures.doubleClickZoom || event->button() != Qt::LeftButton)
        return;
    const double step = (event->modifiers() & Qt::ShiftModifier) ? -1.0 : 1.0;
    // The zoom is clamped before zoomedAround, so that the new centre is worked out for the zoom
    // that setCamera will really keep.
    setCamera(viewport().zoomedAround(event->position(), std::clamp(m_camera.zoom + step, m_minZoom, m_maxZoom)), true);
}

void MapView::wheelEvent(QWheelEvent *event)
{
    if (!m_gestures.wheelZoom) {
        // Lets a parent, such as a scroll area, take the wheel instead.
        event->ignore();
        return;
    }
    m_flingTimer->stop();
    // Qt reports 120 for one notch of a common wheel. Finer devices send less: 30 is a quarter
    // notch and zooms by 0.125.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0)
        return;
    const double zoom = std::clamp(m_camera.zoom + notches * kWheelZoomPerNotch, m_minZoom, m_maxZoom);
    setCamera(viewport().zoomedAround(event->position(), zoom), true);
    event->accept();
}

void MapView::keyPressEvent(QKeyEvent *event)
{
    if (!m_gestures.keyboard) {
        QWidget::keyPressEvent(event);
        return;
    }
    constexpr double step = 64;
    const QPointF centre(width() / 2.0, height() / 2.0);
    switch (event->key()) {
    case Qt::Key_Left:
        // Content moves against the arrow, so that the view itself travels in its direction.
        if (m_gestures.drag)
            setCamera(viewport().panned(QPointF(step, 0)), true);
        break;
    case Qt::Key_Right:
        if (m_gestures.drag)
            setCamera(viewport().panned(QPointF(-step, 0)), true);
        break;
    case Qt::Key_Up:
        if (m_gestures.drag)
            setCamera(viewport().panned(QPointF(0, step)), true);
        break;
    case Qt::Key_Down:
        if (m_gestures.drag)
            setCamera(viewport().panned(QPointF(0, -step)), true);
        break;
    case Qt::Key_Plus:
    // On many layouts plus is Shift and the equals key, so the key works without Shift too.
    case Qt::Key_Equal:
        // Keyboard zoom has no switch of its own; it works while either the wheel or the double
        // click may zoom.
        if (m_gestures.wheelZoom || m_gestures.doubleClickZoom)
            setCamera(viewport().zoomedAround(centre, std::min(m_camera.zoom + 1, m_maxZoom)), true);
        break;
    case Qt::Key_Minus:
        if (m_gestures.wheelZoom || m_gestures.doubleClickZoom)
            setCamera(viewport().zoomedAround(centre, std::max(m_camera.zoom - 1, m_minZoom)), true);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace nestova
