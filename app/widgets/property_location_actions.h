#pragma once

#include <QCoroTask>
#include <QWidget>

#include "app/utils/lat_lng.h"

class QPushButton;

namespace nestova {

// The buttons placed wherever the app shows a point on the ground: open it in the web map
// (to show the place, or with `directions` to get directions to it) and, with `copy`, copy its
// coordinates. Outcomes are reported in 4-second snack bars. Holds no state of its own.
class PropertyLocationActions : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCopiedText = QStringLiteral("Coordinates copied. Paste them into Google Maps search.");
    static inline const QString kCopyFailedText = QStringLiteral("Could not copy coordinates. Please try again.");
    static inline const QString kOpenFailedWithCopyText =
        QStringLiteral("Could not open Google Maps. Copy the coordinates and paste them into Google Maps search.");
    static inline const QString kOpenFailedText = QStringLiteral("Could not open Google Maps. Please try again.");

    PropertyLocationActions(LatLng point, bool copy, bool directions, QWidget *parent = nullptr);

    // "12.345678, -0.500000": six decimals each, joined by ", ".
    static QString coordinatesText(const LatLng &point);

    // The main button's action.
    QCoro::Task<> openInMaps();
    // "Copy coordinates".
    void copyCoordinates();

    QPushButton *openButton() const { return m_open; }
    QPushButton *copyButton() const { return m_copy; } // null without the copy action

private:
    void report(const QString &text);

    const LatLng m_point;
    const bool m_directions;
    QPushButton *m_open;
    QPushButton *m_copy = nullptr;
};

} // namespace nestova
