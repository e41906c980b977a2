#pragma once

#include <QCoroTask>
#include <QPushButton>
#include <functional>

#include "app/services/utility/current_location_service.h"

namespace nestova {

class ButtonLoadingIndicator;

// The location failure explained: "Current location unavailable", the message, "OK" and, when a
// settings page can help, "Open settings". Completes when the dialog is closed.
QCoro::Task<> showLocationFailureDialog(const QWidget *context, LocationFailure failure,
                                        CurrentLocationService service = {});

// The failure that a location request ended with, as the user reads it: a LocationFailure
// as it is, time-outs, unsupported platforms and anything else as fixed sentences.
LocationFailure explainLocationFailure(std::exception_ptr failure);

// The outlined "Use my current location" button that forms place next to a location field.
class CurrentLocationButton : public QPushButton {
    Q_OBJECT
public:
    using OnLocated = std::function<void(LatLng)>;
    using OnBusyChanged = std::function<void(bool)>;

    CurrentLocationButton(OnLocated onLocated, bool enabled, CurrentLocationService service,
                          OnBusyChanged onBusyChanged = {}, QWidget *parent = nullptr);
    ~CurrentLocationButton() override;

    // Whether the owner allows the button.
    void setOwnerEnabled(bool enabled);
    bool ownerEnabled() const { return m_ownerEnabled; }
    bool isBusy() const { return m_busy; }

    // A tap: reads the position and hands it to the owner, or explains the failure.
    QCoro::Task<> tap();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setBusy(bool busy);
    void restyle();
    void placeIndicator();

    OnLocated m_onLocated;
    OnBusyChanged m_onBusyChanged;
    CurrentLocationService m_service;
    ButtonLoadingIndicator *m_indicator;
    bool m_ownerEnabled;
    bool m_busy = false;
};

} // namespace nestova
