/*
 * Derives a whole colour scheme from one seed colour. tonalSpot takes the seed's hue, builds six
 * palettes that differ in hue and chroma, and picks a tone from one of them for each role, with
 * one tone for light and another for dark. roles lists the same colour fields as member pointers,
 * so other code can loop over a scheme without naming them.
 */
#include "engine/theme/color_scheme.h"

#include <cmath>

#include "engine/theme/hct.h"
#include "engine/theme/tonal_palette.h"

namespace nestova {

ColorScheme ColorScheme::tonalSpot(QRgb seed, Brightness brightness)
{
    const Hct source = Hct::fromArgb(seed);
    // Only the hue is kept: a pale and a vivid seed of equal hue give the same scheme.
    const double hue = source.hue();
    const TonalPalette p(hue, 36.0);
    const TonalPalette s(hue, 16.0);
    // fmod wraps the turned hue back into the circle: 330 + 60 = 390 becomes 30.
    const TonalPalette t(std::fmod(hue + 60.0, 360.0), 24.0);
    const TonalPalette n(hue, 6.0);
    const TonalPalette nv(hue, 8.0);
    // Errors have a fixed hue and chroma, so they look the same whatever the seed is.
    const TonalPalette e(25.0, 84.0);
    const bool dark = brightness == Brightness::Dark;
    // Tones of the 2021 Material 3 roles; at standard contrast every pair already meets its
    // contrast target, so no role needs a tone adjustment.
    auto tone = [dark](double lightTone, double darkTone) { return dark ? darkTone : lightTone; };

    ColorScheme c;
    c.brightness = brightness;
    // The tones in each accent group lie 60 apart from their "on" partner in both modes: 40 with
    // 100 and 90 with 30 in light, 80 with 20 and 30 with 90 in dark. Changing one tone alone
    // narrows or widens that gap.
    c.primary = p.tone(tone(40, 80));
    c.onPrimary = p.tone(tone(100, 20));
    c.primaryContainer = p.tone(tone(90, 30));
    c.onPrimaryContainer = p.tone(tone(30, 90));
    // The primary tone of the opposite brightness, for use on inverseSurface.
    c.inversePrimary = p.tone(tone(80, 40));
    c.secondary = s.tone(tone(40, 80));
    c.onSecondary = s.tone(tone(100, 20));
    c.secondaryContainer = s.tone(tone(90, 30));
    c.onSecondaryContainer = s.tone(tone(30, 90));
    c.tertiary = t.tone(tone(40, 80));
    c.onTertiary = t.tone(tone(100, 20));
    c.tertiaryContainer = t.tone(tone(90, 30));
    c.onTertiaryContainer = t.tone(tone(30, 90));
    c.error = e.tone(tone(40, 80));
    c.onError = e.tone(tone(100, 20));
    c.errorContainer = e.tone(tone(90, 30));
    c.onErrorContainer = e.tone(tone(30, 90));
    c.surface = n.tone(tone(98, 6));
    c.onSurface = n.tone(tone(10, 90));
    c.surfaceVariant = nv.tone(tone(90, 30));
    c.onSurfaceVariant = nv.tone(tone(30, 80));
    // One of these two equals the plain surface in each mode: the dim one in dark (6), the bright
    // one in light (98).
    c.surfaceDim = n.tone(tone(87, 6));
    c.surfaceBright = n.tone(tone(98, 24));
    // From lowest to highest the containers darken in light mode (100 down to 90) and lighten in
    // dark mode (4 up to 22), so a higher container stands out more from the surface in both.
    c.surfaceContainerLowest = n.tone(tone(100, 4));
    c.surfaceContainerLow = n.tone(tone(96, 10));
    c.surfaceContainer = n.tone(tone(94, 12));
    c.surfaceContainerHigh = n.tone(tone(92, 17));
    c.surfaceContainerHighest = n.tone(tone(90, 22));
    c.outline = nv.tone(tone(50, 60));
    c.outlineVariant = nv.tone(tone(80, 30));
    c.inverseSurface = n.tone(tone(20, 90));
    c.inverseOnSurface = n.tone(tone(95, 20));
    // Tone 0 is black in both modes.
    c.shadow = n.tone(0);
    c.scrim = n.tone(0);
    // A copy, so primary must be set before it.
    c.surfaceTint = c.primary;
    return c;
}

const std::vector<std::pair<const char *, ColorScheme::Role>> &ColorScheme::roles()
{
    // Built on the first call and shared afterwards. An entry is read as scheme.*role. A new
    // colour field must be added here too, or code that walks the roles skips it; brightness is
    // left out because it is not a QRgb.
    static const std::vector<std::pair<const char *, Role>> all{
        {"primary", &ColorScheme::primary},
        {"onPrimary", &ColorScheme::onPrimary},
        {"primaryContainer", &ColorScheme::primaryContainer},
        {"onPrimaryContainer", &ColorScheme::onPrimaryContainer},
        {"inversePrimary", &ColorScheme::inversePrimary},
        {"secondary", &ColorScheme::secondary},
        {"onSecondary", &ColorScheme::onSecondary},
        {"secondaryContainer", &ColorScheme::secondaryContainer},
        {"onSecondaryContainer", &ColorScheme::onSecondaryContainer},
        {"tertiary", &ColorScheme::tertiary},
        {"onTertiary", &ColorScheme::onTertiary},
        {"tertiaryContainer", &ColorScheme::tertiaryContainer},
        {"onTertiaryContainer", &ColorScheme::onTertiaryContainer},
        {"error", &ColorScheme::error},
        {"onError", &ColorScheme::onError},
        {"errorContainer", &ColorScheme::errorContainer},
        {"onErrorContainer", &ColorScheme::onErrorContainer},
        {"surface", &ColorScheme::surface},
        {"onSurface", &ColorScheme::onSurface},
        {"surfaceVariant", &ColorScheme::surfaceVariant},
        {"onSurfaceVariant", &ColorScheme::onSurfaceVariant},
        {"surfaceDim", &ColorScheme::surfaceDim},
        {"surfaceBright", &ColorScheme::surfaceBright},
        {"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest},
        {"surfaceContainerLow", &ColorScheme::surfaceContainerLow},
        {"surfaceContainer", &ColorScheme::surfaceContainer},
        {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh},
        {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest},
        {"outline", &ColorScheme::outline},
        {"outlineVariant", &ColorScheme::outlineVariant},
        {"inverseSurface", &ColorScheme::inverseSurface},
        {"inverseOnSurface", &ColorScheme::inverseOnSurface},
        {"shadow", &ColorScheme::shadow},
        {"scrim", &ColorScheme::scrim},
        {"surfaceTint", &ColorScheme::surfaceTint},
    };
    return all;
}

} // namespace nestova
