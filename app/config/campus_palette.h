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
};

} // namespace nestova
