#pragma once

#include <QCoroTask>
#include <QFrame>
#include <functional>
#include <optional>

#include "app/utils/lat_lng.h"

class QLabel;
class QPushButton;

namespace nestova {

// The card through which a market form gets an optional map pin: whether a pin is set (and its
// coordinates), a button that opens the full-screen map picker and, with a pin, "Remove pin". In
// its store wording it speaks of the shop's own location, otherwise of a pickup or meeting point.
// It keeps no pin of its own: the owner keeps it, hears of every change through `onChanged` and
// hands the card the new pin with setLocation.
class MarketLocationField : public QFrame {
    Q_OBJECT
public:
    using OnChanged = std::function<void(std::optional<LatLng> location)>;

    static inline const QString kPickerHint = QString::fromUtf8(
        "Move the map until the pin marks your location, then confirm. For personal listings, choose a public "
        "pickup or meeting point. Your selection is saved only when you confirm. Map data: OpenFreeMap, \u00a9 "
        "OpenMapTiles and \u00a9 OpenStreetMap contributors.");

    MarketLocationField(std::optional<LatLng> location, OnChanged onChanged, bool enabled, bool store,
                        QWidget *parent = nullptr);

    void setLocation(std::optional<LatLng> location);
    const std::optional<LatLng> &location() const { return m_location; }
    // Off: neither button reacts.
    void setFieldEnabled(bool enabled);
    bool isFieldEnabled() const { return m_enabled; }

    // Opens the map picker at the pin (none: the picker's own start) and reports a confirmed pin;
    // leaving the picker changes nothing.
    QCoro::Task<> choose();
    // The pin as the card writes it: "12.34500, -5.00000".
    static QString coordinatesText(LatLng location);

    QLabel *titleLabel() const { return m_title; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *coordinatesLabel() const { return m_coordinates; }
    QLabel *iconLabel() const { return m_icon; }
    QPushButton *chooseButton() const { return m_choose; }
    QPushButton *removeButton() const { return m_remove; }

private:
    void refresh();

    std::optional<LatLng> m_location;
    OnChanged m_onChanged;
    bool m_enabled;
    bool m_store;
    bool m_choosing = false;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_status;
    QLabel *m_coordinates;
    QPushButton *m_choose;
    QPushButton *m_remove;
};

} // namespace nestova
