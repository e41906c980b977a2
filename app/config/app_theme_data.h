#pragma once

#include <QRgb>
#include <QString>

namespace nestova {

// The extension that marks a theme as one of the catalogue's, so that views can tell it from
// a theme set up elsewhere.
inline constexpr const char *kThemeCatalogueMarker = "CampusThemeSelection";

// One entry of the theme catalogue. Colours are 32-bit ARGB.
struct AppThemeData {
    QString label;
    QString icon; // Material icon name; a "_outlined" or "_rounded" suffix names the glyph's style
    QRgb primaryColor = 0;
    QRgb backgroundColor = 0;
    QRgb surfaceColor = 0;
    QRgb textColor = 0;
    QRgb mutedColor = 0;

    bool operator==(const AppThemeData &) const = default;
};

} // namespace nestova
