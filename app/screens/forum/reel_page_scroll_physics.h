#pragma once

#include <memory>

namespace nestova {

// How the reels pager moves between pages: ordinary page snapping (a drag settles on the nearer
// page, a fling on the next one in its direction), clamped at both ends so that neither end
// overscrolls, and a critically damped spring that carries the offset to the chosen page. The
// spring is evaluated in closed form, so a frame at any time on the Clock gives its position.
class ReelPageScrollPhysics {
public:
    static constexpr double kMass = 1.0;
    static constexpr double kStiffness = 250.0;
    // Critically damped: twice the square root of mass times stiffness.
    static constexpr double kDamping = 31.622776601683793;
    // A release faster than this (logical pixels per second) counts as a fling.
    static constexpr double kMinFlingVelocity = 50.0;
    // The spring counts as settled within these bounds of the target.
    static constexpr double kDistanceTolerance = 0.5;
    static constexpr double kVelocityTolerance = 20.0;

    ReelPageScrollPhysics() = default;
    // This behaviour applied on top of `ancestor`: a reels behaviour whose parent is built from it.
    ReelPageScrollPhysics applyTo(const ReelPageScrollPhysics &ancestor) const;
    // How many behaviours lie under this one.
    int depth() const;

    // The page to settle on from `offset` (pixels from the first page's top) with the release
    // `velocity` (pixels per second, positive towards later pages).
    static int targetPage(double offset, double viewport, double velocity, int pageCount);
    // Keeps an offset inside the pages: neither end overscrolls.
    static double clampOffset(double offset, double viewport, int pageCount);

    // The spring's displacement from its target `t` seconds after it started at displacement
    // `x0` with velocity `v0`, and its velocity then.
    static double displacement(double x0, double v0, double t);
    static double velocity(double x0, double v0, double t);
    static bool settled(double x, double v);

private:
    std::shared_ptr<const ReelPageScrollPhysics> m_parent;
};

} // namespace nestova
