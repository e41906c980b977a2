#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/utils/lat_lng.h"
#include "engine/async/generation.h"
#include "engine/map/map_resource_loader.h"
#include "engine/map/map_view.h"

class QLabel;
class QPushButton;
class QStackedLayout;

namespace nestova {

class LoadingSkeleton;

// The free map of the location picker: reads the deployment's map style (at most 25 s), shows
// the loading placeholder meanwhile and a retry view when the read fails, then the map centred
// on the position it was made for. Only moves made by the user are reported.
class DesktopFreeMap : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStyleTimeout{25'000};
    static constexpr double kInitialZoom = 16;
    static constexpr double kMinZoom = 2;
    static constexpr double kMaxZoom = 20;
    static constexpr QRgb kBackground = 0xFFE0E0E0;

    enum class State { Loading, Failed, Shown };

    // `loader` and `styleUrl` default to the app's content cache and the deployment's style.
    DesktopFreeMap(LatLng centre, std::function<void(LatLng)> onMoved, std::function<void()> onReady,
                   QWidget *parent = nullptr, std::shared_ptr<MapResourceLoader> loader = {}, QUrl styleUrl = {});
    ~DesktopFreeMap() override;

    LatLng centre() const { return m_centre; }
    State state() const { return m_state; }
    // The map once shown, else null.
    MapView *mapView() const { return m_map; }
    QPushButton *retryButton() const { return m_retry; }

    // Reads the style and shows what follows (steps run again by "Retry map").
    QCoro::Task<> loadStyle();

Q_SIGNALS:
    void stateChanged(nestova::DesktopFreeMap::State state);

private:
    void showState(State state);

    LatLng m_centre;
    std::function<void(LatLng)> m_onMoved;
    std::function<void()> m_onReady;
    std::shared_ptr<MapResourceLoader> m_loader;
    QUrl m_styleUrl;
    Generation m_reads;
    State m_state = State::Loading;

    QStackedLayout *m_stack;
    LoadingSkeleton *m_loading;
    QWidget *m_failure;
    QLabel *m_failureText;
    QPushButton *m_retry;
    QPointer<MapView> m_map;
};

} // namespace nestova
