#include "app/utils/listing_map_clusters.h"

#include <QStringView>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace nestova {

namespace {

constexpr double kMaxLatitude = 85.05112878;
constexpr double kMinZoom = 0;
constexpr double kMaxZoom = 24;
constexpr double kGroupWidth = 100;
constexpr double kGap = 12;
constexpr double kMaxRise = 56;

struct Projected {
    double x;
    double y;
    double width; // of the pin's marker when alone
};

int codePoints(const QString &text)
{
    int count = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

double soloWidth(const QString &label)
{
    return std::clamp(8.0 * codePoints(label) + 28.0, 64.0, 172.0);
}

// A horizontal distance brought within half a world either side.
double wrapAcross(double d, double world)
{
    return d - std::round(d / world) * world;
}

struct Group {
    std::vector<int> pins; // indexes into the projections, in order of joining
    double cx = 0;
    double cy = 0;
    double width = 0;
};

void settle(Group &group, const std::vector<Projected> &points, double world)
{
    const double a = points[size_t(group.pins.front())].x;
    double sumDx = 0;
    double sumY = 0;
    for (const int pin : group.pins) {
        sumDx += wrapAcross(points[size_t(pin)].x - a, world);
        sumY += points[size_t(pin)].y;
    }
    const double n = double(group.pins.size());
    group.cx = a + sumDx / n;
    group.cy = sumY / n;
    group.width = group.pins.size() > 1 ? kGroupWidth : points[size_t(group.pins.front())].width;
}

} // namespace

QString ListingMapCluster::label() const
{
    if (m_pins.size() >= 2)
        return QString::number(m_pins.size()) + QStringLiteral(" places");
    return m_pins.isEmpty() ? QString() : m_pins.front().label;
}

QList<ListingMapCluster> clusterListingPins(const QList<ListingMapPin> &pins, double zoom, double tileSize)
{
    if (pins.isEmpty())
        return {};
    const double z = std::isnan(zoom) ? kMinZoom : std::clamp(zoom, kMinZoom, kMaxZoom);
    const double world = tileSize * std::pow(2.0, z);
    const double halfWorld = world / 2.0;
    constexpr double pi = std::numbers::pi;

    // Each pin is projected once; a group's centre is worked out again from its pins whenever
    // the group grows, never kept across a change.
    std::vector<Projected> points;
    points.reserve(size_t(pins.size()));
    for (const ListingMapPin &pin : pins) {
        const double phi = std::clamp(pin.latitude, -kMaxLatitude, kMaxLatitude);
        const double x = (pin.longitude + 180.0) / 360.0 * world;
        const double y = (1.0 - std::log(std::tan(phi * pi / 180.0 / 2.0 + pi / 4.0)) / pi) / 2.0 * world;
        points.push_back({x, y, soloWidth(pin.label)});
    }

    std::vector<Group> groups(points.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        groups[i].pins = {int(i)};
        settle(groups[i], points, world);
    }

    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < groups.size(); ++i) {
            for (size_t j = i + 1; j < groups.size();) {
                Group &a = groups[i];
                const Group &b = groups[j];
                // Both tests must pass; the vertical one is the cheaper and fails more often.
                // Within half a world the wrap changes nothing (at exactly half it flips only
                // the sign), so it is taken only beyond that.
                double dx = std::abs(a.cx - b.cx);
                if (dx >= halfWorld)
                    dx = std::abs(wrapAcross(a.cx - b.cx, world));
                if (!(std::abs(a.cy - b.cy) < kMaxRise) || !(dx < (a.width + b.width) / 2.0 + kGap)) {
                    ++j;
                    continue;
                }
                // The group that moves into place j is compared next, against the grown group.
                a.pins.insert(a.pins.end(), b.pins.begin(), b.pins.end());
                groups.erase(groups.begin() + std::ptrdiff_t(j));
                settle(groups[i], points, world);
                merged = true;
            }
        }
    }

    QList<ListingMapCluster> clusters;
    clusters.reserve(qsizetype(groups.size()));
    for (const Group &group : groups) {
        QList<ListingMapPin> members;
        members.reserve(qsizetype(group.pins.size()));
        for (const int pin : group.pins)
            members.append(pins.at(pin));
        double turn = std::fmod(group.cx / world * 360.0, 360.0);
        if (turn < 0)
            turn += 360.0;
        if (turn >= 360.0) // a tiny negative remainder rounds up to a whole turn
            turn -= 360.0;
        const double longitude = turn - 180.0;
        const double latitude = std::atan(std::sinh(pi * (1.0 - 2.0 * group.cy / world))) * 180.0 / pi;
        clusters.append(ListingMapCluster(std::move(members), latitude, longitude));
    }
    return clusters;
}

} // namespace nestova
