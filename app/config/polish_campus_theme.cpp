#include "app/config/polish_campus_theme.h"

#include "app/config/app_theme_data.h"

namespace nestova {

namespace {

void polishDark(MaterialTheme &t)
{
    t.scaffoldBackground = 0xFF15131C;
    t.appBar.background = 0xFF211D2D;
    t.appBar.foreground = 0xFFEAE5F5;
    t.appBar.centerTitle = true;
    t.appBar.titleColor = 0xFFEAE5F5;
    t.appBar.titleSize = 20;
    t.appBar.titleWeight = 800;
    t.card.color = 0xFF211D2D;
    t.card.surfaceTint = false;
    t.card.elevation = 0;
    t.input.filled = true;
    t.input.fillColor = 0xFF211D2D;
}

void polishLight(MaterialTheme &t)
{
    t.scaffoldBackground = 0xFFEEEAF6;
    ColorScheme &s = t.scheme;
    s.primary = 0xFF4F3E94;
    s.onPrimary = 0xFFFFFFFF;
    s.primaryContainer = 0xFFD8CEE9;
    s.onPrimaryContainer = 0xFF17295C;
    s.surface = 0xFFFAF8FD;
    s.surfaceContainerLowest = 0xFFFAF8FD;
    s.surfaceContainerLow = 0xFFEEEAF6;
    s.surfaceContainer = 0xFFE5DEF1;
    s.surfaceContainerHigh = 0xFFD8CEE9;
    s.outlineVariant = 0xFFD8D0E6;
    t.card.color = 0xFFFAF8FD;
    t.card.surfaceTint = false;
    t.card.elevation = 0;
    t.navigationBar.background = 0xFFE5DEF1;
    t.navigationBar.surfaceTint = false;
    t.navigationBar.indicator = 0xFFD8CEE9;
    t.input.fillColor = 0xFFFAF8FD;
    t.appBar.background = 0xFFFAF8FD;
    t.appBar.foreground = 0xFF17295C;
    t.appBar.elevation = 0;
    t.appBar.scrolledUnderElevation = 1;
    t.appBar.surfaceTint = false;
    t.appBar.centerTitle = true;
    t.appBar.titleSpacing = 20;
    t.appBar.toolbarHeight = 64;
    t.appBar.titleColor = 0xFF17295C;
    t.appBar.titleSize = 20;
    t.appBar.titleWeight = 800;
    t.dialog.background = 0xFFFAF8FD;
    t.dialog.surfaceTint = false;
    t.dialog.radius = 24;
    t.dialog.titleColor = 0xFF17295C;
    t.dialog.titleSize = 21;
    t.dialog.titleWeight = 800;
    t.dialog.contentColor = 0xFF716D80;
    t.dialog.contentSize = 15;
    t.dialog.contentLineHeight = 1.5;
    t.dialog.insetPadding = QMargins(20, 24, 20, 24);
    t.bottomSheet.background = 0xFFFAF8FD;
    t.bottomSheet.surfaceTint = false;
    t.bottomSheet.topRadius = 24;
    t.bottomSheet.showDragHandle = true;
    t.bottomSheet.maxWidth = 680;
    t.popupMenu.color = 0xFFFAF8FD;
    t.popupMenu.radius = 16;
    t.popupMenu.surfaceTint = false;
    t.snackBar.floating = true;
    t.snackBar.radius = 12;
}

} // namespace

MaterialTheme polishCampusTheme(const MaterialTheme &theme)
{
    if (theme.hasExtension(QString::fromLatin1(kThemeCatalogueMarker)))
        return theme;
    MaterialTheme polished = theme;
    if (theme.isDark())
        polishDark(polished);
    else
        polishLight(polished);
    return polished;
}

} // namespace nestova
