#include "app/screens/forum/reel_page_scroll_physics.h"

#include <algorithm>
#include <cmath>

namespace nestova {

namespace {

// The spring's natural frequency; with critical damping it is also the decay rate.
double naturalFrequency()
{
    return std::sqrt(ReelPageScrollPhysics::kStiffness / ReelPageScrollPhysics::kMass);
}

} // namespace

ReelPageScrollPhysics ReelPageScrollPhysics::applyTo(const ReelPageScrollPhysics &ancestor) const
{
    ReelPageScrollPhysics built;
    built.m_parent = std::make_shared<const ReelPageScrollPhysics>(ancestor);
    return built;
}

int ReelPageScrollPhysics::depth() const
{
    return m_parent ? 1 + m_parent->depth() : 0;
}

int ReelPageScrollPhysics::targetPage(double offset, double viewport, double velocity, int pageCount)
{
    if (pageCount <= 0 || viewport <= 0)
        return 0;
    double page = clampOffset(offset, viewport, pageCount) / viewport;
    if (velocity < -kMinFlingVelocity)
        page -= 0.5;
    else if (velocity > kMinFlingVelocity)
        page += 0.5;
    return std::clamp(int(std::lround(page)), 0, pageCount - 1);
}

double ReelPageScrollPhysics::clampOffset(double offset, double viewport, int pageCount)
{
    const double last = std::max(0, pageCount - 1) * std::max(0.0, viewport);
    return std::clamp(offset, 0.0, last);
}

double ReelPageScrollPhysics::displacement(double x0, double v0, double t)
{
    const double w = naturalFrequency();
    return (x0 + (v0 + w * x0) * t) * std::exp(-w * t);
}

double ReelPageScrollPhysics::velocity(double x0, double v0, double t)
{
    const double w = naturalFrequency();
    return (v0 - w * (v0 + w * x0) * t) * std::exp(-w * t);
}

bool ReelPageScrollPhysics::settled(double x, double v)
{
    return std::abs(x) < kDistanceTolerance && std::abs(v) < kVelocityTolerance;
}

} // namespace nestova
