#pragma once

#include <QRgb>

#include "app/config/campus_palette.h"

namespace nestova {

// The five colours of a feature's screens (moments, comments, image preview, reels), read like
// CampusPalette: from the catalogue theme in force, else fixed house colours.
class FeatureTheme {
public:
    CampusPalette palette;

    QRgb backgroundColor() const;
    QRgb cardColor() const;
    QRgb textColor() const;
    QRgb subtitleColor() const { return palette.muted(); }
    QRgb primaryColor() const;

protected:
    explicit FeatureTheme(CampusPalette palette) : palette(std::move(palette)) {}
};

} // namespace nestova
