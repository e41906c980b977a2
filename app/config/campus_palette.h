#pragma once

#include <QRgb>
#include <optional>

#include "engine/theme/material_theme.h"

class QWidget;

namespace nestova {

// The four colours that screens use for borders, secondary text, bars and selections, read from
// the theme in force at a place in the widget tree: the catalogue theme's roles when that theme
// came from the catalogue, fixed house colours otherwise.
class CampusPalette {
public:
    static CampusPalette of(const QWidget *context);
    static CampusPalette fromTheme(const MaterialTheme &theme);

    bool isDark = false;
    std::optional<MaterialTheme> catalogueTheme;

    QRgb border() const;
    QRgb muted() const;
    QRgb chrome() const;
    QRgb selected() const;

    // Roles that keep one colour whatever the theme, for what is always drawn the same way.
    // The brand's violet, for the shell's selected tab and the brand's own controls.
    QRgb accent() const;
    QRgb onAccent() const; // text and icons on the accent
    // Behind photos and videos shown full screen, and the text and icons drawn on them.
    QRgb mediaBackdrop() const;
    QRgb photoBackdrop() const; // the near-black navy of the photo pages
    QRgb onMedia() const;
    // The tile that stands for an image that could not be decoded, and its icon.
    QRgb brokenImageTile() const;
    QRgb brokenImageIcon() const;
};

} // namespace nestova
