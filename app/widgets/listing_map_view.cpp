/*
 * Shows listing pins on a map in a box that switches between three pages: a loading placeholder, a
 * failure view with a retry button, and the map. The style and the pins arrive independently,
 * through loadStyle() and setPins(), and whichever comes second leads to buildMap() making the
 * map. From then on regroup() turns pins into clusters and clusters into markers, both for new
 * pins under the same key and for zoom changes. eventFilter() ties the parts together: the
 * window's size sets the box's height, and the map's size places the attribution control and
 * refits the start camera until the camera first moves.
 */
#include "app/widgets/listing_map_view.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/config/deployment_settings.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/utils/clock_animation.h"
#include "app/widgets/listing_cluster_marker.h"
#include "app/widgets/listing_map_choices.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/theme_follower.h"
#include "engine/async/detached.h"
#include "engine/async/timeout.h"
#include "engine/log_categories.h"
#include "engine/map/geo_point.h"
#include "engine/map/map_view.h"
#include "engine/motion.h"
#include "engine/plugin_registry.h"
#include "engine/url_launcher.h"

namespace nestova {

namespace {

// The alpha stored in `rgb` is dropped; the `alpha` argument is written instead, so a surface
// colour at 0.88 reads like "rgba(255, 255, 255, 0.88)".
QString cssColour(QRgb rgb, double alpha = 1)
{
    const QColor c = QColor::fromRgba(rgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

} // namespace

// ---- attribution ----

MapAttributionControl::MapAttributionControl(QList<MapAttributionEntry> entries, QWidget *parent)
    : QWidget(parent), m_panel(new QWidget(this)), m_fade(new ClockAnimation(this))
{
    setObjectName(QStringLiteral("mapAttribution"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);

    // The theme's style sheet selects the panel by this name, which keeps the rounded background
    // off the buttons inside it.
    m_panel->setObjectName(QStringLiteral("mapAttributionEntries"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    auto *entriesRow = new QHBoxLayout(m_panel);
    entriesRow->setContentsMargins(8, 2, 8, 2);
    entriesRow->setSpacing(6);
    for (const MapAttributionEntry &entry : entries) {
        auto *button = new QPushButton((entry.copyright ? QStringLiteral("© ") : QString()) + entry.text, m_panel);
        button->setObjectName(QStringLiteral("mapAttributionEntry"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        QFont font = button->font();
        font.setUnderline(true);
        // Two points smaller than the button's font but not below 7: 12 becomes 10, and 8 becomes
        // 7. A font set in pixels reports -1 here and also ends at 7.
        font.setPointSizeF(std::max(7.0, font.pointSizeF() - 2));
        button->setFont(font);
        const QUrl url = entry.url;
        connect(button, &QPushButton::clicked, this, [url] {
            // The link is passed as a parameter, not captured: parameters are copied into the
            // coroutine's frame, while captures would die with the temporary lambda at the end of
            // this statement.
            startDetached([](QUrl link) -> QCoro::Task<> {
                try {
                    co_await platform<UrlLauncher>().openUrl(link);
                } catch (const std::exception &) {
                    // Nothing to report: the source stays named on the map.
                }
            }(url));
        });
        entriesRow->addWidget(button);
        m_entries.append(button);
    }
    m_opacity = new QGraphicsOpacityEffect(m_panel);
    m_opacity->setOpacity(0);
    m_panel->setGraphicsEffect(m_opacity);
    // A hidden widget takes no room in the layout, so the collapsed control shrinks to its 24 px
    // button.
    m_panel->hide();
    row->addWidget(m_panel);

    m_toggle = new QPushButton(QStringLiteral("i"), this);
    m_toggle->setObjectName(QStringLiteral("mapAttributionToggle"));
    m_toggle->setToolTip(QStringLiteral("Map attribution"));
    m_toggle->setCursor(Qt::PointingHandCursor);
    m_toggle->setFixedSize(24, 24);
    connect(m_toggle, &QPushButton::clicked, this, [this] { setExpanded(!m_expanded); });
    row->addWidget(m_toggle);

    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        const QString text = cssColour(theme.scheme.onSurface);
        m_panel->setStyleSheet(QStringLiteral("QWidget#mapAttributionEntries { background: %1; border-radius: 12px; }"
                                              "QPushButton { border: none; background: transparent; color: %2; padding: 2px; }")
                                   .arg(cssColour(theme.scheme.surface, 0.88), text));
        // A radius of 12 px is half the toggle's fixed size, which makes it a circle. Change both
        // together.
        m_toggle->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 12px; border: none; "
                                               "font-weight: bold; }")
                                    .arg(cssColour(theme.scheme.surface, 0.88), text));
    });
    // m_expanded already holds the target, so it tells which way the fade runs: a tick of 0.3
    // gives opacity 0.3 when opening and 0.7 when closing.
    connect(m_fade, &ClockAnimation::ticked, this, [this](double eased) {
        m_opacity->setOpacity(m_expanded ? eased : 1 - eased);
    });
    // The panel is hidden only here, at the end of a closing fade; hiding it earlier would cut the
    // fade off. The control then shrinks to what is left.
    connect(m_fade, &ClockAnimation::finished, this, [this] {
        m_opacity->setOpacity(m_expanded ? 1 : 0);
        m_panel->setVisible(m_expanded);
        adjustSize();
    });
}

void MapAttributionControl::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    // A reversal mid-fade starts from where the entries are.
    const double from = m_opacity->opacity();
    m_expanded = expanded;
    // Shown before the fade starts, so that the entries have their room from the first tick. On
    // closing they are already visible and stay so until the fade has finished.
    m_panel->show();
    adjustSize();
    // Without animation no finished signal follows, so this branch sets the end state itself:
    // opacity, visibility and size, the same three as the finished handler.
    if (Motion::reduced()) {
        m_fade->stop();
        m_opacity->setOpacity(expanded ? 1 : 0);
        m_panel->setVisible(expanded);
        adjustSize();
        return;
    }
    const double remaining = expanded ? 1 - from : from;
    m_fade->start(std::chrono::milliseconds(std::max<qint64>(1, std::llround(kFade.count() * remaining))));
}

// Gives 0 whenever the panel can't be seen, also when an ancestor is hidden (the map's page isn't
// the current one) while the effect still holds 1.
double MapAttributionControl::entriesOpacity() const
{
    return m_panel->isVisible() ? m_opacity->opacity() : 0;
}

// ---- the map box ----

QList<MapAttributionEntry> ListingMapView::openFreeMapAttribution()
{
    return {
        {QStringLiteral("OpenFreeMap"), false, QUrl(QStringLiteral("https://openfreemap.org/"))},
        {QStringLiteral("OpenMapTiles"), true, QUrl(QStringLiteral("https://www.openmaptiles.org/"))},
        {QStringLiteral("OpenStreetMap contributors"), true, QUrl(QStringLiteral("https://www.openstreetmap.org/copyright"))},
    };
}

QList<MapAttributionEntry> ListingMapView::openMapTilesAttribution()
{
    return {
        {QStringLiteral("OpenMapTiles"), true, QUrl(QStringLiteral("https://www.openmaptiles.org/"))},
        {QStringLiteral("OpenStreetMap contributors"), true, QUrl(QStringLiteral("https://www.openstreetmap.org/copyright"))},
    };
}

// The initialisers of m_loader and m_styleUrl read m_options, not the moved-from parameter. That
// works because the class declares m_options before them, and members are initialised in
// declaration order.
ListingMapView::ListingMapView(Options options, std::function<void(const ListingMapPin &)> onSelect, QWidget *parent)
    : QWidget(parent),
      m_options(std::move(options)),
      m_onSelect(std::move(onSelect)),
      m_loader(m_options.loader ? m_options.loader : RemoteContentCache::shared()),
      m_styleUrl(m_options.styleUrl.isValid() ? m_options.styleUrl : QUrl(DeploymentSettings::current().mapStyleUrl)),
      m_stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("listingMap"));
    m_stack->setStackingMode(QStackedLayout::StackOne);

    // Two of the stack's pages are made here and live as long as the view; the map's page is added
    // and removed by buildMap().
    m_loadingHolder = new QWidget(this);
    auto *loadingLayout = new QVBoxLayout(m_loadingHolder);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(new LoadingSkeleton(SkeletonLayout::map, 2, m_loadingHolder), 0, Qt::AlignVCenter);
    loadingLayout->addStretch(1);
    m_stack->addWidget(m_loadingHolder);

    m_failure = new QWidget(this);
    m_failure->setObjectName(QStringLiteral("listingMapFailure"));
    m_failure->setAttribute(Qt::WA_StyledBackground);
    ThemeFollower::styleSheet(m_failure, [](const MaterialTheme &theme) {
        return QStringLiteral("QWidget#listingMapFailure { background: %1; }").arg(cssColour(theme.scheme.surface));
    });
    auto *failureLayout = new QVBoxLayout(m_failure);
    failureLayout->setContentsMargins(24, 24, 24, 24);
    failureLayout->setSpacing(12);
    failureLayout->addStretch(1);
    m_failureText = new QLabel(m_options.failureText, m_failure);
    m_failureText->setObjectName(QStringLiteral("listingMapFailureText"));
    m_failureText->setWordWrap(true);
    m_failureText->setAlignment(Qt::AlignCenter);
    m_failureText->setProperty("textStyle", "body");
    m_failureText->setVisible(!m_options.failureText.isEmpty());
    failureLayout->addWidget(m_failureText);
    m_retry = new QPushButton(QStringLiteral("Retry map"), m_failure);
    m_retry->setObjectName(QStringLiteral("listingMapRetry"));
    m_retry->setProperty("variant", "outlined");
    m_retry->setCursor(Qt::PointingHandCursor);
    failureLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
    failureLayout->addStretch(1);
    m_stack->addWidget(m_failure);
    connect(m_retry, &QPushButton::clicked, this, [this] { startDetached(loadStyle()); });

    // The window isn't known yet, so the box starts at its smallest height until it is shown.
    setFixedHeight(m_options.minHeight);
    // Comes last because the coroutine runs at once up to its first suspension, and its
    // showState() call needs the stack and both pages.
    startDetached(loadStyle());
}

ListingMapView::~ListingMapView() = default;

// With the default options a window of 800 gives 480; one of 1000 would give 600 and is held at
// 540, and one of 400 would give 240 and is raised to 280.
int ListingMapView::boxHeightFor(int windowHeight) const
{
    return std::clamp(int(std::lround(windowHeight * m_options.heightShare)), m_options.minHeight, m_options.maxHeight);
}

// The view may have been put into another window since it was made, so the window to follow is
// looked up on each show.
void ListingMapView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followWindowHeight();
    remeasureMarkers();
}

void ListingMapView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Made before the view reached its window, the markers were measured in another font.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        remeasureMarkers();
}

// Relies on m_markers and m_clusters running in the same order, as regroup() leaves them: the
// marker at index i stands at the position of cluster i.
void ListingMapView::remeasureMarkers()
{
    if (!m_map || m_markers.isEmpty())
        return;
    std::vector<std::pair<QWidget *, GeoPoint>> placed;
    placed.reserve(size_t(m_markers.size()));
    bool changed = false;
    for (qsizetype i = 0; i < m_markers.size() && i < m_clusters.size(); ++i) {
        ListingClusterMarker *marker = m_markers[i];
        // A list with a gap must not reach the map, which deletes markers missing from the list it
        // is given. The next regroup() fills the gap.
        if (!marker)
            return;
        const QSize hint = marker->sizeHint();
        // Text decides the size up to the cap: a hint of 200 × 40 becomes 172 × 40.
        const QSize size(std::min(hint.width(), kMarkerWidth), std::min(hint.height(), kMarkerHeight));
        if (size != marker->size()) {
            marker->resize(size);
            changed = true;
        }
        placed.emplace_back(marker, GeoPoint{m_clusters[i].latitude(), m_clusters[i].longitude()});
    }
    // The map places markers by their size, so it is asked again only when a size has changed.
    if (changed)
        m_map->replaceMarkers(placed);
}

// The mask also clips the child widgets, so the map's corners are cut with the box's. A mask
// doesn't scale with the widget and has to be made anew for each size.
void ListingMapView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_options.cornerRadius <= 0)
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_options.cornerRadius, m_options.cornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

// Moves the event filter from the old window to the current one, then sets the height once,
// because the filter reports only later resizes.
void ListingMapView::followWindowHeight()
{
    QWidget *top = window();
    if (top != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = top;
        // When the view is its own window there is nothing to follow: its height would be computed
        // from itself.
        if (top && top != this)
            top->installEventFilter(this);
    }
    if (m_window && m_window != this)
        setFixedHeight(boxHeightFor(m_window->height()));
}

bool ListingMapView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize) {
        setFixedHeight(boxHeightFor(static_cast<QResizeEvent *>(event)->size().height()));
    } else if (watched == m_map && event->type() == QEvent::Resize) {
        const QSize size = static_cast<QResizeEvent *>(event)->size();
        if (m_attribution) {
            m_attribution->adjustSize();
            // Keeps 8 px to the right and bottom edges: a 40 × 30 control on a 600 × 400 map goes
            // to (552, 362).
            m_attribution->move(size.width() - m_attribution->width() - 8, size.height() - m_attribution->height() - 8);
        }
        // Until the camera is first moved, the start camera follows the box's size (the box
        // takes its height from the window once shown).
        if (m_startCameraPending && !size.isEmpty())
            applyStartCamera();
    } else if (watched == m_attribution && event->type() == QEvent::LayoutRequest && m_map) {
        // The entries appear or go: keep the control in the corner.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // This runs later from the event loop, because the filter sees the request before
                // the control has handled it. In between the map may have been replaced or
                // dropped, so both pointers are checked again.
                if (!m_attribution || !m_map)
                    return;
                m_attribution->adjustSize();
                m_attribution->move(m_map->width() - m_attribution->width() - 8, m_map->height() - m_attribution->height() - 8);
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void ListingMapView::showState(State state)
{
    if (state == State::Shown && !m_map)
        state = State::Loading; // the style is here; the map waits for its pins
    m_state = state;
    switch (state) {
    case State::Loading:
        m_stack->setCurrentWidget(m_loadingHolder);
        break;
    case State::Failed:
        m_stack->setCurrentWidget(m_failure);
        break;
    case State::Shown:
        m_stack->setCurrentWidget(m_map);
        break;
    }
    // Sent after the page has changed, and also when the state is the same as before, for instance
    // when the style arrives and there are no pins yet. Listeners must accept repeats.
    Q_EMIT stateChanged(state);
}

// Can be called again at any time: each call takes a new ticket, and a read that ends with an
// outdated one is thrown away. The pins are left alone, so a successful retry builds the map from
// those already set.
QCoro::Task<> ListingMapView::loadStyle()
{
    QPointer<ListingMapView> self(this);
    const quint64 ticket = m_reads.next();
    showState(State::Loading);
    std::shared_ptr<const MapStyleBundle> bundle;
    try {
        QCoro::Task<std::shared_ptr<const MapStyleBundle>> read = readMapStyle(m_loader, m_styleUrl);
        bundle = co_await withTimeout(std::move(read), kStyleTimeout);
    } catch (const std::exception &) {
        // The address and the cause stay out of the log; the box offers "Retry map".
        qCInfo(lcUi, "The listing map's style could not be read");
    }
    // The view may have been destroyed during the wait, so `self` is tested first; m_reads is a
    // member and can't be touched without it.
    if (!self || !m_reads.isCurrent(ticket))
        co_return;
    // A read that threw leaves `bundle` null, and this is the one test for failure. The old style
    // goes too, so that setPins() just stores its pins until a retry succeeds.
    if (!bundle) {
        m_style.reset();
        if (m_map) {
            m_stack->removeWidget(m_map);
            m_map->deleteLater();
        }
        // deleteLater() leaves the pointer set until the event loop runs, and the rest of the
        // class takes a non-null m_map for a usable map.
        m_map = nullptr;
        m_markers.clear();
        showState(State::Failed);
        co_return;
    }
    m_style = std::move(bundle);
    buildMap();
}

void ListingMapView::setPins(QList<ListingMapPin> pins, const QString &key)
{
    // m_keySet makes the first call count as fresh even if its key equals the initial m_key.
    const bool fresh = !m_keySet || key != m_key;
    m_pins = std::move(pins);
    m_key = key;
    m_keySet = true;
    if (!m_style)
        return;
    // The same key keeps the map and the user's camera and changes just the markers. An empty list
    // therefore leaves the map open under the same key, but goes back to the loading page under a
    // new one.
    if (fresh || !m_map)
        buildMap();
    else
        regroup();
}

// Drops the old map before deciding whether a new one can be made, so a new key never leaves the
// previous pins on show.
void ListingMapView::buildMap()
{
    if (m_map) {
        m_stack->removeWidget(m_map);
        m_map->deleteLater(); // with its markers
        m_map = nullptr;
    }
    // The old markers are still alive until the deferred deletion runs. If they stayed in the
    // list, regroup() would reuse widgets that are about to go with the old map.
    m_markers.clear();
    if (!m_style || m_pins.isEmpty()) {
        showState(m_style ? State::Loading : m_state);
        return;
    }
    MapCamera camera;
    // The map needs a camera before its size is known; this one is replaced by applyStartCamera()
    // as soon as the pins can be fitted to a real size.
    camera.center = GeoPoint{m_pins.first().latitude, m_pins.first().longitude};
    camera.zoom = kStartZoom;
    camera.bearing = 0;
    auto *map = new MapView(m_style, m_loader, camera, this);
    map->setObjectName(QStringLiteral("listingMapView"));
    map->setZoomRange(m_options.minZoom, m_options.maxZoom);
    MapGestures gestures = MapGestures::all();
    gestures.rotate = false;
    map->setGestures(gestures);
    map->setBackgroundColor(QColor::fromRgba(kBackground));
    ++m_mapsBuilt;
    m_map = map;
    // Set before the filter is installed and the map joins the stack, since the resize events that
    // follow look at this flag to place the start camera.
    m_startCameraPending = true;
    map->installEventFilter(this);
    connect(map, &MapView::cameraChanged, this, [this](const MapCamera &c, bool) { onCameraChanged(c); });
    connect(map, &MapView::tapped, this, [this](const GeoPoint &) { Q_EMIT mapTapped(); });

    // A child of the map, so it is deleted with it and each new map gets a collapsed control of
    // its own.
    m_attribution = new MapAttributionControl(m_options.attribution, map);
    m_attribution->installEventFilter(this);
    m_attribution->adjustSize();

    m_stack->addWidget(map);
    regroup();
    showState(State::Shown);
    // Follows showState() because the map is visible only once its page is current. A map without
    // a size yet gets its camera from its first resize, in eventFilter().
    if (!map->size().isEmpty() && map->isVisible())
        applyStartCamera();
}

void ListingMapView::applyStartCamera()
{
    if (!m_map || m_pins.isEmpty())
        return;
    // Finds the smallest box around the pins: (41.0, 2.2) and (41.4, 2.0) give the corners (41.0,
    // 2.0) and (41.4, 2.2).
    double south = m_pins.first().latitude, north = south;
    double west = m_pins.first().longitude, east = west;
    for (const ListingMapPin &pin : m_pins) {
        south = std::min(south, pin.latitude);
        north = std::max(north, pin.latitude);
        west = std::min(west, pin.longitude);
        east = std::max(east, pin.longitude);
    }
    MapCamera camera;
    // Pins that all share one place span no area to derive a zoom from, so the fixed start zoom is
    // used.
    if (south == north && west == east) {
        camera.center = GeoPoint{m_pins.first().latitude, m_pins.first().longitude};
        camera.zoom = kStartZoom;
    } else {
        camera = cameraForBounds(GeoPoint{south, west}, GeoPoint{north, east}, QSizeF(m_map->size()), m_options.fitMargin,
                                 kFitMaxZoom, m_options.minZoom);
    }
    camera.bearing = 0;
    // The start camera is no move of the user's: the markers keep their grouping zoom.
    const QSignalBlocker quiet(m_map);
    // With the map's signals blocked, onCameraChanged() doesn't run and m_startCameraPending stays
    // true, so the next resize fits the camera again.
    m_map->moveCamera(camera);
}

void ListingMapView::onCameraChanged(const MapCamera &camera)
{
    m_startCameraPending = false;
    // Measured from the zoom of the last grouping, not from the last event, so small steps add up:
    // from 14, 14.03 changes nothing and 14.06 regroups. After a start camera fitted at 11 the
    // groups are still those of 14, and the first pan regroups them.
    if (std::abs(camera.zoom - m_clusterZoom) > kRegroupStep) {
        m_clusterZoom = camera.zoom;
        regroup();
    }
}

void ListingMapView::regroup()
{
    m_clusters = clusterListingPins(m_pins, m_clusterZoom, kTileSize);
    if (!m_map)
        return;
    // Markers are reused in order: a regrouping changes their clusters, not the widgets.
    QList<QPointer<ListingClusterMarker>> previous;
    // m_markers is emptied and refilled in cluster order, which keeps index i the same in both
    // lists.
    previous.swap(m_markers);
    previous.removeIf([](const QPointer<ListingClusterMarker> &marker) { return marker.isNull(); });
    std::vector<std::pair<QWidget *, GeoPoint>> placed;
    placed.reserve(size_t(m_clusters.size()));
    for (qsizetype i = 0; i < m_clusters.size(); ++i) {
        const ListingMapCluster &cluster = m_clusters[i];
        ListingClusterMarker *marker = nullptr;
        bool measure = true;
        if (i < previous.size()) {
            marker = previous[i];
            // Read before setCluster(), which may change the text. A marker with the same label
            // keeps its size and skips the measuring.
            measure = marker->text() != cluster.label();
            marker->setCluster(cluster);
        } else {
            // Made on the map, so that it is measured in the map's font.
            marker = new ListingClusterMarker(cluster, {}, m_map);
            // Without an explicit hide the marker would appear together with its parent, in the
            // map's corner, before the map has placed it.
            marker->hide();
            marker->setObjectName(QStringLiteral("listingMapMarker"));
            marker->setMaximumWidth(kMarkerWidth);
            // Applies the style and its font now, as the size hint is taken before the marker is
            // first shown.
            marker->ensurePolished();
            QPointer<ListingClusterMarker> tapped(marker);
            // The cluster is asked for at the tap, not captured here, because a reused marker may
            // stand for another cluster by then.
            connect(marker, &QAbstractButton::clicked, this, [this, tapped] {
                if (tapped)
                    startDetached(selectListingMapCluster(this, tapped->cluster(), m_onSelect));
            });
        }
        if (measure) {
            const QSize hint = marker->sizeHint();
            marker->resize(std::min(hint.width(), kMarkerWidth), std::min(hint.height(), kMarkerHeight));
        }
        placed.emplace_back(marker, GeoPoint{cluster.latitude(), cluster.longitude()});
        m_markers.append(marker);
    }
    // With five old markers and three clusters, the last two are left over. They vanish at once,
    // whenever the deletion takes place.
    for (qsizetype i = m_clusters.size(); i < previous.size(); ++i)
        previous[i]->hide(); // deleted by the map below
    m_map->replaceMarkers(placed);
    // Markers made just now lie above older siblings and could cover the control.
    if (m_attribution)
        m_attribution->raise();
}

QList<ListingClusterMarker *> ListingMapView::markers() const
{
    QList<ListingClusterMarker *> found;
    for (const QPointer<ListingClusterMarker> &marker : m_markers)
        if (marker)
            found.append(marker);
    return found;
}

} // namespace nestova
