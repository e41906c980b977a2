#pragma once

#include <QRgb>
#include <QString>

namespace nestova {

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
