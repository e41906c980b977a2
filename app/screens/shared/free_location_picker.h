#pragma once

#include <QCoroTask>
#include <QMetaType>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/services/utility/current_location_service.h"
#include "app/utils/lat_lng.h"
#include "app/widgets/desktop_free_map.h"
#include "engine/async/generation.h"
#include "engine/map/map_resource_loader.h"

#include <QLabel>
class QPushButton;
class QScrollArea;

namespace nestova {

class AppScaffold;
class BusyAction;
class ScreenBase;

// A full page on which the user places a point by moving the map under a fixed centre pin, and
// confirms it. Closes with the point, or with no result from the close button.
class FreeLocationPicker : public QWidget {
    Q_OBJECT
public:
    static constexpr LatLng kFallbackPosition{-17.8252, 31.0335}; // the centre of Harare
    static constexpr double kMoveThreshold = 0.00001;             // degrees
    static constexpr int kPanelMaxWidth = 300;
    static constexpr double kStackedPanelMaxShare = 0.48;

    FreeLocationPicker(QString noun, std::optional<QString> hint, std::optional<LatLng> initial,
                       CurrentLocationService service, QWidget *parent = nullptr);
    ~FreeLocationPicker() override;

    // Pushes the page over `context` and completes with the confirmed point, or nothing.
    static QCoro::Task<std::optional<LatLng>> open(const QWidget *context, QString noun, std::optional<QString> hint,
                                                   std::optional<LatLng> initial, CurrentLocationService service);

    // Where the map reads its style and tiles; the app's cache and the deployment's style
    // unless set (before the first map is built).
    void setMapSource(std::shared_ptr<MapResourceLoader> loader, QUrl styleUrl);

    // State.
    std::optional<LatLng> position() const { return m_position; }
    bool isLocating() const;
    bool isMapReady() const { return m_mapReady; }
    bool isFallback() const { return m_fallback; }
    const QString &notice() const { return m_notice; }
    quint64 mapGeneration() const { return m_mapGeneration.current(); }
    bool canConfirm() const;
    bool isSideBySide() const { return m_sideBySide; }

    // The pieces, for tests.
    AppScaffold *scaffold() const { return m_scaffold; }
    DesktopFreeMap *map() const { return m_map; }
    QWidget *mapArea() const { return m_mapArea; }
    QScrollArea *panel() const { return m_panel; }
    QLabel *guidanceLabel() const { return m_guidance; }
    QLabel *noticeLabel() const { return m_noticeLabel; }
    QLabel *positionLabel() const { return m_positionLabel; }
    QLabel *placeholderText() const { return m_waitingText; }
    QPushButton *locateButton() const { return m_locateButton; }
    QPushButton *confirmButton() const { return m_confirmButton; }
    QWidget *pin() const { return m_pin; }
    // The point of the pin's tip, in map-area coordinates.
    QPoint pinTip() const;

    // Algorithms.
    QCoro::Task<> locate();
    void onMapMoved(LatLng centre);
    void onMapReady(quint64 generation);
    void confirm();
    void closePage();
    QCoro::Task<> showInformation();
    // The text of the information dialog.
    QString informationText() const;

Q_SIGNALS:
    // The page closed: with the point when confirmed.
    void finished(std::optional<nestova::LatLng> result);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Moves to what the device gave (nothing: the position stays, or the fallback opens).
    void placeLocated(std::optional<LatLng> found);
    void buildMap();
    void refresh();
    void layoutBody();
    void layoutMapArea();
    void finish(std::optional<LatLng> result);
    void restyle();

    QString m_noun;
    std::optional<QString> m_hint;
    CurrentLocationService m_service;
    std::shared_ptr<MapResourceLoader> m_loader;
    QUrl m_styleUrl;

    std::optional<LatLng> m_position;
    bool m_mapReady = false;
    bool m_fallback = false;
    QString m_notice;
    Generation m_mapGeneration;
    quint64 m_builtGeneration = 0;
    bool m_sideBySide = false;
    bool m_finished = false;
    bool m_built = false;

    AppScaffold *m_scaffold;
    QWidget *m_body;
    QWidget *m_mapArea;
    QPointer<DesktopFreeMap> m_map;
    // Asks the device for its position; the locate button waits meanwhile.
    BusyAction *m_locating;
    // What stands in for the map before there is a position: the placeholder while locating,
    // otherwise the line that asks for the location.
    ScreenBase *m_waiting;
    QLabel *m_waitingText;
    QWidget *m_banner;
    QLabel *m_bannerIcon;
    QLabel *m_pin;
    int m_pinTipOffset = 44;
    QLabel *m_attribution;
    QScrollArea *m_panel;
    QWidget *m_panelContent;
    QLabel *m_title;
    QLabel *m_guidance;
    QLabel *m_noticeLabel;
    QLabel *m_positionLabel;
    QPushButton *m_locateButton;
    QPushButton *m_confirmButton;
};

} // namespace nestova

Q_DECLARE_METATYPE(nestova::LatLng)
