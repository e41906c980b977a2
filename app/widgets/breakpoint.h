#pragma once

namespace nestova {

// A width at which an adaptive layout changes. There is one comparison rule for all of them: a
// width reaches a breakpoint when it is at least the breakpoint's width (`width >= minWidth`).
// A layout that changes only above a width W is given the breakpoint W + 1.
class Breakpoint {
public:
    constexpr explicit Breakpoint(int minWidth) : m_minWidth(minWidth) {}

    constexpr int minWidth() const { return m_minWidth; }
    constexpr bool reachedBy(int width) const { return width >= m_minWidth; }

private:
    int m_minWidth;
};

// The breakpoints of the app's layouts, by what changes at them.
namespace breakpoints {

// The shell shows the side rail instead of the bottom bar.
inline constexpr Breakpoint kShellRail{980};
// The sign-in page puts the brand panel beside the form: only when wider than 880.
inline constexpr Breakpoint kSignInBrandPanel{880 + 1};
// The Explore grid lays its tiles out in two columns.
inline constexpr Breakpoint kExploreTwoColumns{680};
// The location picker puts the map and the panel side by side (when also wider than high).
inline constexpr Breakpoint kLocationPickerSideBySide{600};
// The stays grid (and the grids of cards like it) takes three columns, or two, from these
// widths of the space the cards share.
inline constexpr Breakpoint kStayGridThreeColumns{1000};
inline constexpr Breakpoint kStayGridTwoColumns{650};
// The post composer puts the photos panel and the details column side by side.
inline constexpr Breakpoint kPostComposerSideBySide{840};
// The provider dashboard puts its listings beside the applications and enquiries.
inline constexpr Breakpoint kProviderDashboardTwoColumns{760};
// A section heading narrower than this puts its action below the heading text.
inline constexpr Breakpoint kSectionHeadingInline{400};

} // namespace breakpoints

} // namespace nestova
