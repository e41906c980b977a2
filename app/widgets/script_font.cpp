/*
 * Registers a bundled font on first use and builds QFonts from its family name, falling back to
 * the app's text family when that name is empty.
 */
#include "app/widgets/script_font.h"

#include <QFontDatabase>
#include <QLoggingCategory>
#include <QStringList>

#include "engine/app_fonts.h"
#include "engine/log_categories.h"

namespace nestova {

QString ScriptFont::family()
{
    // A font registration is process-wide, like the fonts AppFonts loads.
    static const QString registered = [] {
        // The id is -1 on failure. The static keeps whatever this lambda returns, so a failed load
        // is not tried again and warns only once.
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kResource));
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            qCWarning(lcUi) << "The script title font could not be loaded; the text font stands in";
            return QString();
        }
        return families.first();
    }();
    return registered;
}

QFont ScriptFont::font(int pixelSize)
{
    const QString name = family();
    QFont font(name.isEmpty() ? AppFonts::textFamily() : name);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace nestova
