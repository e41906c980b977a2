#pragma once

#include <QString>
#include <QUrl>
#include <optional>

#include "app/utils/lat_lng.h"

namespace nestova {

// The shared-location chat body: "Shared location\n" and the web map search link of the point,
// on the deployment's web map host.

// Throws FormatException("Choose a valid location.") when a coordinate is out of range.
QString chatLocationMessage(const LatLng &point);
// The point of a shared-location body, or none for anything else (another host, a bad query).
std::optional<LatLng> sharedChatLocation(const QString &body);

// None when the trimmed text is a finite number within ±90 (latitude) or ±180 (longitude),
// else "Capture a valid property location.".
std::optional<QString> coordinateError(const QString &text, bool isLatitude);

// https://<web map host>/maps/search/?api=1&query=<lat>%2C<lng>, six decimals each.
QUrl googleMapsPropertyUri(const LatLng &point);
// https://<web map host>/maps/dir/?api=1&destination=<lat>%2C<lng>, six decimals each.
QUrl googleMapsDirectionsUri(const LatLng &point);

} // namespace nestova
