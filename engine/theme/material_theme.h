#pragma once

#include <QColor>
#include <QMargins>
#include <QSet>
#include <QString>

#include "engine/engine_export.h"
#include "engine/theme/color_scheme.h"

namespace nestova {

// The look of the whole widget tree: a colour scheme plus the component settings that the
// shared widgets and the generated style sheet read. Plain data; copied freely.
struct NESTOVA_ENGINE_EXPORT MaterialTheme {
    struct AppBar {
        QRgb background = 0;
        QRgb foreground = 0;
        double elevation = 0;
        double scrolledUnderElevation = 3;
        bool centerTitle = false;
        int titleSpacing = 16;
        int toolbarHeight = 64;
        QRgb titleColor = 0;
        int titleSize = 22;
        int titleWeight = 400; // CSS-style weight, 100..900
        bool surfaceTint = true;
    };
    struct Card {
        QRgb color = 0;
        double elevation = 1;
        bool surfaceTint = true;
        int radius = 12;
    };
    struct Dialog {
        QRgb background = 0;
        bool surfaceTint = true;
        int radius = 28;
        QRgb titleColor = 0;
        int titleSize = 24;
        int titleWeight = 400;
        QRgb contentColor = 0;
        int contentSize = 14;
        double contentLineHeight = 1.43;
        QMargins insetPadding{40, 24, 40, 24};
    };
    struct NavigationBar {
        QRgb background = 0;
        QRgb indicator = 0;
        bool surfaceTint = true;
    };
    struct Input {
        bool filled = false;
        QRgb fillColor = 0;
        QMargins contentPadding{12, 16, 12, 16};
        int radius = 4;
        bool outlined = false;
        int gapPadding = 4;
    };
    struct BottomSheet {
        QRgb background = 0;
        bool surfaceTint = true;
        int topRadius = 28;
        bool showDragHandle = false;
        int maxWidth = 640;
    };
    struct PopupMenu {
        QRgb color = 0;
        int radius = 4;
        bool surfaceTint = true;
    };
    struct SnackBar {
        bool floating = false;
        int radius = 4;
    };

    ColorScheme scheme;
    QRgb scaffoldBackground = 0;
    QRgb bodyTextColor = 0;
    QRgb displayTextColor = 0;
    AppBar appBar;
    Card card;
    Dialog dialog;
    NavigationBar navigationBar;
    Input input;
    BottomSheet bottomSheet;
    PopupMenu popupMenu;
    SnackBar snackBar;
    // The user's text scale, 1.0 by default: the one factor by which text grows beyond its
    // designed size, read by every view whose size follows its text (the stay cards' height).
    double textScale = 1.0;
    // Marker extensions by name: data-less tags that code recognises a theme by.
    QSet<QString> extensions;

    bool isDark() const { return scheme.isDark(); }
    bool hasExtension(const QString &name) const { return extensions.contains(name); }

    // The toolkit's default Material 3 theme of a seed colour.
    static MaterialTheme fromSeed(QRgb seed, Brightness brightness);
    // The theme between `a` and `b` at `t` (0..1) for animated changes: colours blend, other
    // settings switch at the midpoint, and the extensions of `a` are kept (a marker blends into itself).
    static MaterialTheme lerp(const MaterialTheme &a, const MaterialTheme &b, double t);

    bool operator==(const MaterialTheme &) const;
};

// Channel-wise linear interpolation of two ARGB colours, alpha included.
NESTOVA_ENGINE_EXPORT QRgb lerpColor(QRgb a, QRgb b, double t);

} // namespace nestova
