#pragma once

#include <QFont>
#include <QIcon>
#include <QString>
#include <QStringList>

#include "engine/engine_export.h"

namespace nestova {

// The app's fonts, loaded from their installed files so that text never depends on what the
// system happens to resolve: Roboto for text, Noto Color Emoji for emoji, and the Material
// Design icon font for icons. Brand texts (the wordmark, headings of generated images) use the
// family "NestovaBrand": a font of that family found in the brand folder is used as it is;
// until one is supplied, the name stands for the heaviest weights of Roboto.
class NESTOVA_ENGINE_EXPORT AppFonts {
public:
    static constexpr const char *kBrandFamily = "NestovaBrand";
    static constexpr const char *kBrandFontFolder = "/usr/share/fonts/truetype/nestova-brand";
    static constexpr const char *kRobotoFolder = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF";
    static constexpr const char *kEmojiFile = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
    static constexpr const char *kIconFontFile =
        "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
    // The icon names and their code points, as the icon font's package lists them.
    static constexpr const char *kIconCodepointsFile = "/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss";

    // Loads every font once (later calls do nothing) and makes Roboto the application font.
    // Returns the files that could not be loaded.
    static QStringList load();

    static QString textFamily();
    static QString iconFamily();
    // The brand family at `pixelSize` and `weight` (CSS-style, 100..900).
    static QFont brandFont(int pixelSize, int weight = 900);

    // The glyph of a Material icon by its name ("light_mode", "error_outline"); empty when the
    // font has no such icon. A style suffix (", outlined" or "_outlined", "_rounded", "_sharp")
    // falls back to the filled glyph when the font has no glyph of that style.
    static QString iconGlyph(const QString &name);
    static QFont iconFont(int pixelSize);
    static QIcon icon(const QString &name, const QColor &color, int pixelSize = 24);
};

} // namespace nestova
