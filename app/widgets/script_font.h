#pragma once

#include <QFont>
#include <QString>

namespace nestova {

// The script face of the inbox title, shipped with the app (assets/fonts, under the SIL Open Font
// Licence). Its family is registered on first use; when the file cannot be registered the app's
// text font stands in, so the title still shows.
class ScriptFont {
public:
    static constexpr const char *kResource = ":/fonts/Pacifico-Regular.ttf";

    // The registered family, or empty when the font could not be loaded.
    static QString family();
    static QFont font(int pixelSize);
};

} // namespace nestova
