#pragma once

namespace nestova {

// A point on the map in degrees. Equal only when both coordinates are equal, so a NaN
// coordinate never compares equal.
struct LatLng {
    double latitude = 0;
    double longitude = 0;

    friend bool operator==(const LatLng &a, const LatLng &b)
    {
        return a.latitude == b.latitude && a.longitude == b.longitude;
    }
};

} // namespace nestova
