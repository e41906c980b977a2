#pragma once

#include <QRgb>
#include <utility>
#include <vector>

#include "engine/engine_export.h"

namespace nestova {

enum class Brightness { Light, Dark };

// The colour roles of a Material 3 theme, as 32-bit ARGB values.
struct NESTOVA_ENGINE_EXPORT ColorScheme {
    Brightness brightness = Brightness::Light;

    QRgb primary = 0, onPrimary = 0, primaryContainer = 0, onPrimaryContainer = 0, inversePrimary = 0;
    QRgb secondary = 0, onSecondary = 0, secondaryContainer = 0, onSecondaryContainer = 0;
    QRgb tertiary = 0, onTertiary = 0, tertiaryContainer = 0, onTertiaryContainer = 0;
    QRgb error = 0, onError = 0, errorContainer = 0, onErrorContainer = 0;
    QRgb surface = 0, onSurface = 0, surfaceVariant = 0, onSurfaceVariant = 0, surfaceDim = 0, surfaceBright = 0;
    QRgb surfaceContainerLowest = 0, surfaceContainerLow = 0, surfaceContainer = 0, surfaceContainerHigh = 0,
         surfaceContainerHighest = 0;
    QRgb outline = 0, outlineVariant = 0, inverseSurface = 0, inverseOnSurface = 0;
    QRgb shadow = 0, scrim = 0, surfaceTint = 0;

    bool isDark() const { return brightness == Brightness::Dark; }

    // The tonal-spot dynamic scheme of a seed colour at standard contrast: the seed's hue in
    // palettes of low chroma, the tertiary hue turned by 60 degrees.
    static ColorScheme tonalSpot(QRgb seed, Brightness brightness);

    // Every colour role with its name, for code that walks all roles (interpolation, tests).
    using Role = QRgb ColorScheme::*;
    static const std::vector<std::pair<const char *, Role>> &roles();

    bool operator==(const ColorScheme &) const = default;
};

} // namespace nestova
