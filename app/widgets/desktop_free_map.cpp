#include "app/widgets/desktop_free_map.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "app/config/deployment_settings.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/widgets/loading_skeleton.h"
#include "engine/async/detached.h"
#include "engine/async/timeout.h"
#include "engine/log_categories.h"
#include "engine/map/map_style_reader.h"
#include "engine/map/map_view.h"

namespace nestova {

DesktopFreeMap::DesktopFreeMap(LatLng centre, std::function<void(LatLng)> onMoved, std::function<void()> onReady,
                               QWidget *parent, std::shared_ptr<MapResourceLoader> loader, QUrl styleUrl)
    : QWidget(parent),
      m_centre(centre),
      m_onMoved(std::move(onMoved)),
      m_onReady(std::move(onReady)),
      m_loader(loader ? std::move(loader) : RemoteContentCache::shared()),
      m_styleUrl(styleUrl.isValid() ? std::move(styleUrl) : QUrl(DeploymentSettings::current().mapStyleUrl)),
      m_stack(new QStackedLayout(this))
{
    m_stack->setStackingMode(QStackedLayout::StackOne);

    auto *loadingHolder = new QWidget(this);
    auto *loadingLayout = new QVBoxLayout(loadingHolder);
    m_loading = new LoadingSkeleton(SkeletonLayout::map, 2, loadingHolder);
    loadingLayout->addStretch(1);
    loadingLayout->addWidget(m_loading, 0, Qt::AlignVCenter);
    loadingLayout->addStretch(1);
    m_stack->addWidget(loadingHolder);

    m_failure = new QWidget(this);
    auto *failureLayout = new QVBoxLayout(m_failure);
    failureLayout->setContentsMargins(24, 24, 24, 24);
    failureLayout->setSpacing(12);
    failureLayout->addStretch(1);
    m_failureText = new QLabel(QStringLiteral("Could not load the free map. Check your internet connection and try again."),
                               m_failure);
    m_failureText->setObjectName(QStringLiteral("freeMapFailure"));
    m_failureText->setWordWrap(true);
    m_failureText->setAlignment(Qt::AlignCenter);
    m_failureText->setProperty("textStyle", "body");
    failureLayout->addWidget(m_failureText);
    m_retry = new QPushButton(QStringLiteral("Retry map"), m_failure);
    m_retry->setProperty("variant", "outlined");
    m_retry->setCursor(Qt::PointingHandCursor);
    failureLayout->addWidget(m_retry, 0, Qt::AlignHCenter);
    failureLayout->addStretch(1);
    m_stack->addWidget(m_failure);
    connect(m_retry, &QPushButton::clicked, this, [this] { startDetached(loadStyle()); });

    startDetached(loadStyle());
}

DesktopFreeMap::~DesktopFreeMap() = default;

void DesktopFreeMap::showState(State state)
{
    m_state = state;
    switch (state) {
    case State::Loading:
        m_stack->setCurrentIndex(0);
        break;
    case State::Failed:
        m_stack->setCurrentIndex(1);
        break;
    case State::Shown:
        m_stack->setCurrentWidget(m_map);
        break;
    }
    Q_EMIT stateChanged(state);
}

QCoro::Task<> DesktopFreeMap::loadStyle()
{
    QPointer<DesktopFreeMap> self(this);
    const quint64 ticket = m_reads.next();
    showState(State::Loading);
    std::shared_ptr<const MapStyleBundle> bundle;
    try {
        QCoro::Task<std::shared_ptr<const MapStyleBundle>> read = readMapStyle(m_loader, m_styleUrl);
        bundle = co_await withTimeout(std::move(read), kStyleTimeout);
    } catch (const std::exception &e) {
        qCInfo(lcUi, "Map style not loaded: %s", e.what());
    }
    // A page gone, or a newer read started meanwhile: this answer is late.
    if (!self || !m_reads.isCurrent(ticket))
        co_return;
    if (!bundle) {
        showState(State::Failed);
        co_return;
    }
    if (m_map)
        m_map->deleteLater(); // only a failed read is retried, so there is none; kept safe anyway
    MapCamera camera;
    camera.center = GeoPoint{m_centre.latitude, m_centre.longitude};
    camera.zoom = kInitialZoom;
    camera.bearing = 0;
    auto *map = new MapView(bundle, m_loader, camera, this);
    map->setObjectName(QStringLiteral("freeMapView"));
    map->setZoomRange(kMinZoom, kMaxZoom);
    map->setGestures(MapGestures::all());
    map->setBackgroundColor(QColor::fromRgba(kBackground));
    connect(map, &MapView::cameraChanged, this, [this](const MapCamera &c, bool byGesture) {
        if (byGesture && m_onMoved)
            m_onMoved(LatLng{c.center.latitude, c.center.longitude});
    });
    connect(map, &MapView::ready, this, [this] {
        if (m_onReady)
            m_onReady();
    });
    m_map = map;
    m_stack->addWidget(map);
    showState(State::Shown);
}

} // namespace nestova
