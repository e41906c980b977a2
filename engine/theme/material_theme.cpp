/*
 * Builds a theme from a seed colour, blends two themes and compares them. The component colours
 * are copies of scheme roles, so blending and comparing go through them one by one beside the
 * scheme, and a later change to the scheme alone does not reach them. ThemeScope::put and
 * ThemeStyle::styleSheet rely on the comparison to skip work, so the field lists here have to keep
 * pace with the struct.
 */
#include "engine/theme/material_theme.h"

#include <cmath>
#include <tuple>

namespace nestova {

QRgb lerpColor(QRgb a, QRgb b, double t)
{
    // Nothing is clamped, so t has to lie in 0..1. Rounds to the nearest value: 0 to 255 at 0.5
    // gives 127.5, hence 128, and t = 1 gives b exactly.
    auto channel = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return qRgba(channel(qRed(a), qRed(b)), channel(qGreen(a), qGreen(b)), channel(qBlue(a), qBlue(b)),
                 channel(qAlpha(a), qAlpha(b)));
}

// Sets colours only, so sizes, radii and flags stay at the struct's defaults. input.fillColor is
// filled in although input.filled starts out false; the style sheet uses it once a theme turns
// that flag on.
MaterialTheme MaterialTheme::fromSeed(QRgb seed, Brightness brightness)
{
    MaterialTheme theme;
    theme.scheme = ColorScheme::tonalSpot(seed, brightness);
    const ColorScheme &s = theme.scheme;
    theme.scaffoldBackground = s.surface;
    theme.bodyTextColor = s.onSurface;
    theme.displayTextColor = s.onSurface;
    theme.appBar.background = s.surface;
    theme.appBar.foreground = s.onSurface;
    theme.appBar.titleColor = s.onSurface;
    theme.card.color = s.surfaceContainerLow;
    theme.dialog.background = s.surfaceContainerHigh;
    theme.dialog.titleColor = s.onSurface;
    theme.dialog.contentColor = s.onSurfaceVariant;
    theme.navigationBar.background = s.surfaceContainer;
    theme.navigationBar.indicator = s.secondaryContainer;
    theme.input.fillColor = s.surfaceContainerHighest;
    theme.bottomSheet.background = s.surfaceContainerLow;
    theme.popupMenu.color = s.surfaceContainer;
    return theme;
}

MaterialTheme MaterialTheme::lerp(const MaterialTheme &a, const MaterialTheme &b, double t)
{
    // Copying one whole side settles the settings that do not blend; at exactly 0.5 that side is
    // b. The colours are then overwritten one by one, so a colour missing below would jump at the
    // midpoint.
    MaterialTheme out = t < 0.5 ? a : b;
    // Takes direct members of the theme only: a member pointer cannot name a field inside appBar
    // or card, so those are written out below.
    auto blend = [&](auto member) { out.*member = lerpColor(a.*member, b.*member, t); };
    for (const auto &[name, role] : ColorScheme::roles())
        out.scheme.*role = lerpColor(a.scheme.*role, b.scheme.*role, t);
    blend(&MaterialTheme::scaffoldBackground);
    blend(&MaterialTheme::bodyTextColor);
    blend(&MaterialTheme::displayTextColor);
    out.appBar.background = lerpColor(a.appBar.background, b.appBar.background, t);
    out.appBar.foreground = lerpColor(a.appBar.foreground, b.appBar.foreground, t);
    out.appBar.titleColor = lerpColor(a.appBar.titleColor, b.appBar.titleColor, t);
    out.card.color = lerpColor(a.card.color, b.card.color, t);
    out.dialog.background = lerpColor(a.dialog.background, b.dialog.background, t);
    out.dialog.titleColor = lerpColor(a.dialog.titleColor, b.dialog.titleColor, t);
    out.dialog.contentColor = lerpColor(a.dialog.contentColor, b.dialog.contentColor, t);
    out.navigationBar.background = lerpColor(a.navigationBar.background, b.navigationBar.background, t);
    out.navigationBar.indicator = lerpColor(a.navigationBar.indicator, b.navigationBar.indicator, t);
    out.input.fillColor = lerpColor(a.input.fillColor, b.input.fillColor, t);
    out.bottomSheet.background = lerpColor(a.bottomSheet.background, b.bottomSheet.background, t);
    out.popupMenu.color = lerpColor(a.popupMenu.color, b.popupMenu.color, t);
    // Overrides what the copy brought in, even at t = 1, so the result equals b there only if both
    // themes hold the same extensions.
    out.extensions = a.extensions;
    return out;
}


// Ties references, so no field is copied, and doubles compare exactly. If a new field were left
// out of the list, two themes differing only there would count as equal and ThemeScope::put would
// skip the restyling.
bool MaterialTheme::operator==(const MaterialTheme &o) const
{
    auto tie = [](const MaterialTheme &t) {
        return std::tie(t.scaffoldBackground, t.bodyTextColor, t.displayTextColor, t.appBar.background,
                        t.appBar.foreground, t.appBar.elevation, t.appBar.scrolledUnderElevation, t.appBar.centerTitle,
                        t.appBar.titleSpacing, t.appBar.toolbarHeight, t.appBar.titleColor, t.appBar.titleSize,
                        t.appBar.titleWeight, t.appBar.surfaceTint, t.card.color, t.card.elevation, t.card.surfaceTint,
                        t.card.radius, t.dialog.background, t.dialog.surfaceTint, t.dialog.radius, t.dialog.titleColor,
                        t.dialog.titleSize, t.dialog.titleWeight, t.dialog.contentColor, t.dialog.contentSize,
                        t.dialog.contentLineHeight, t.dialog.insetPadding, t.navigationBar.background,
                        t.navigationBar.indicator, t.navigationBar.surfaceTint, t.input.filled, t.input.fillColor,
                        t.input.contentPadding, t.input.radius, t.input.outlined, t.input.gapPadding,
                        t.bottomSheet.background, t.bottomSheet.surfaceTint, t.bottomSheet.topRadius,
                        t.bottomSheet.showDragHandle, t.bottomSheet.maxWidth, t.popupMenu.color, t.popupMenu.radius,
                        t.popupMenu.surfaceTint, t.snackBar.floating, t.snackBar.radius, t.textScale, t.extensions);
    };
    return scheme == o.scheme && tie(*this) == tie(o);
}

} // namespace nestova
