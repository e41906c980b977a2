#pragma once

#include <QPalette>
#include <QString>

#include "engine/engine_export.h"
#include "engine/theme/material_theme.h"

namespace nestova {

// The theme as Qt sees it: a palette and one style sheet generated from the theme's roles.
//
// Widgets choose their look through dynamic properties that the sheet matches:
//   role        "page", "appBar", "appBarTitle", "card", "dialog", "dialogTitle", "dialogContent",
//               "sheet", "dragHandle", "snackBar", "snackBarText", "snackBarAction", "navigationBar",
//               "divider", "scrim", "badge"
//   variant     on buttons: "filled" (default for QPushButton), "tonal", "outlined", "text", "icon", "fab"
//   textStyle   on labels: "display", "headline", "title", "subtitle", "body", "caption", "muted", "error"
//   materialIcon on labels and tool buttons drawing a glyph of the icon font
class NESTOVA_ENGINE_EXPORT ThemeStyle {
public:
    // Corner radii of the buttons the sheet draws (FocusRing draws the focus ring on them).
    static constexpr int kButtonRadius = 20; // push and tool buttons: pills at their 40-pixel height
    static constexpr int kFabRadius = 16;
    static QPalette palette(const MaterialTheme &theme);
    static QString styleSheet(const MaterialTheme &theme);
    // The tick of checked boxes in `color`, as an image file for a style sheet (empty when it
    // could not be written).
    static QString checkMarkImage(QRgb color);
    // "rgba(r, g, b, a)" for style sheets.
    static QString css(QRgb color);

private:
    // The sheet of `theme`, written anew.
    static QString sheetFor(const MaterialTheme &theme);
};

} // namespace nestova
