#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "app/services/utility/current_location_service.h"
#include "app/utils/lat_lng.h"
#include "app/widgets/property_location_actions.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace nestova {

class AppScaffold;
class CurrentLocationButton;

// The page on which the user chooses one map point to send to a chat: from the device's
// position or from the map picker. Closes with the point ("Send this location"), or with
// nothing when the user goes back.
class ShareLocationScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 560;
    static inline const QString kTitle = QStringLiteral("Share location");

    explicit ShareLocationScreen(CurrentLocationService service = {}, QWidget *parent = nullptr);

    // Pushes the page over `context`'s navigator and completes with the chosen point.
    static QCoro::Task<std::optional<LatLng>> open(const QWidget *context, CurrentLocationService service = {});

    const std::optional<LatLng> &choice() const { return m_choice; }
    // Whether the device's position is being read (the locate button spins meanwhile).
    bool isBusy() const;
    void choose(LatLng point);
    QCoro::Task<> chooseOnMap();
    // "Send this location": closes the page with the choice.
    void confirm();

    QPushButton *mapButton() const { return m_mapButton; }
    QPushButton *sendButton() const { return m_sendButton; }
    QLabel *coordinates() const { return m_coordinates; }
    // The open and copy actions of the chosen point.
    PropertyLocationActions *actions() const { return m_actions; }

private:
    void refresh();

    CurrentLocationService m_service;
    std::optional<LatLng> m_choice;
    AppScaffold *m_scaffold;
    CurrentLocationButton *m_locateButton;
    QPushButton *m_mapButton;
    QWidget *m_card;
    QLabel *m_coordinates;
    QVBoxLayout *m_cardLayout = nullptr;
    QPointer<PropertyLocationActions> m_actions;
    std::optional<LatLng> m_actionsPoint;
    QPushButton *m_sendButton;
};

} // namespace nestova
