/*
 * Holds the built-in colour themes, remembers which one is selected and derives the full Material
 * theme from it. load() takes the selection from the preferences and setTheme() saves a new one;
 * both end in apply(), which sets the id, works out dark or light from the background colour and
 * emits changed. theme() and materialTheme() then compute their results from that state on each
 * call. An id missing from the catalogue leads to the default theme at each step, so the catalogue
 * has to contain kDefaultId.
 */
#include "app/services/data/theme_service.h"

#include <cmath>

#include "app/utils/app_instances.h"
#include "engine/platform_exception.h"
#include "engine/plugin_registry.h"
#include "engine/preferences.h"

namespace nestova {

namespace {

// The first text of each entry is the id that gets saved in the preferences; renaming or removing
// one sends users who had chosen it back to the default. The ids must be unique, as find() stops
// at the first match. The values in the inner braces are positional and have to follow the order
// of AppThemeData's fields. Colours are written as 0xAARRGGBB, so 0xB3FFFFFF is white at about 70
// percent opacity (179 of 255). Nothing here says whether a theme is dark, because modeOf() works
// that out.
ThemeService::Catalogue buildCatalogue()
{
    return {
        {QStringLiteral("light"), {QStringLiteral("Light"), QStringLiteral("light_mode_outlined"), 0xFF4F3E94, 0xFFEEEAF6, 0xFFFAF8FD, 0xFF17295C, 0xFF716D80}},
        {QStringLiteral("dark"), {QStringLiteral("Dark"), QStringLiteral("dark_mode_outlined"), 0xFFB6A5F1, 0xFF15131C, 0xFF211D2D, 0xFFEAE5F5, 0xFFB8AEC7}},
        {QStringLiteral("starry"), {QStringLiteral("Starry Night"), QStringLiteral("nights_stay"), 0xFF4C1D95, 0xFF0F172A, 0xFF334155, 0xFFFFFFFF, 0xB3FFFFFF}},
        {QStringLiteral("ocean"), {QStringLiteral("Ocean Blue"), QStringLiteral("waves"), 0xFF0EA5E9, 0xFF0C4A6E, 0xFF075985, 0xFFFFFFFF, 0xB3FFFFFF}},
        {QStringLiteral("sunset"), {QStringLiteral("Sunset Orange"), QStringLiteral("wb_sunny"), 0xFFEA580C, 0xFF9A3412, 0xFFDC2626, 0xFFFFFFFF, 0xB3FFFFFF}},
        {QStringLiteral("neon"), {QStringLiteral("Neon Cyber"), QStringLiteral("flash_on"), 0xFF0F3460, 0xFF0A0A0A, 0xFF1A1A2E, 0xFF00FFFF, 0xFF00CCCC}},
        {QStringLiteral("purple"), {QStringLiteral("Royal Purple"), QStringLiteral("diamond"), 0xFF8B5CF6, 0xFF1E1B4B, 0xFF312E81, 0xFFFFFFFF, 0xB3FFFFFF}},
        {QStringLiteral("rose"), {QStringLiteral("Rose Gold"), QStringLiteral("favorite"), 0xFFE91E63, 0xFF881337, 0xFF9F1239, 0xFFFFFFFF, 0xB3FFFFFF}},
        {QStringLiteral("matrix"), {QStringLiteral("Matrix Green"), QStringLiteral("code"), 0xFF001A00, 0xFF000000, 0xFF0D1B0D, 0xFF00FF41, 0xFF00CC33}},
        {QStringLiteral("midnight"), {QStringLiteral("Midnight Black"), QStringLiteral("bedtime"), 0xFF2D3748, 0xFF0A0A0A, 0xFF1A1A1A, 0xFFE2E8F0, 0xFF94A3B8}},
        {QStringLiteral("black"), {QStringLiteral("Black"), QStringLiteral("contrast"), 0xFF27272A, 0xFF000000, 0xFF0A0A0A, 0xFFFFFFFF, 0xFFA1A1AA}},
        {QStringLiteral("paper_light"), {QStringLiteral("Paper Light"), QStringLiteral("article_outlined"), 0xFF2563EB, 0xFFF1F5F9, 0xFFFFFFFF, 0xFF111827, 0xFF64748B}},
        {QStringLiteral("monochrome"), {QStringLiteral("Monochrome"), QStringLiteral("monochrome_photos_outlined"), 0xFF3F3F46, 0xFFF4F4F5, 0xFFFFFFFF, 0xFF18181B, 0xFF71717A}},
        {QStringLiteral("high_contrast"), {QStringLiteral("High Contrast"), QStringLiteral("contrast_rounded"), 0xFF007C91, 0xFF000000, 0xFF101010, 0xFFFFFFFF, 0xFFE5E7EB}},
        {QStringLiteral("forest_night"), {QStringLiteral("Forest Night"), QStringLiteral("forest_outlined"), 0xFF15803D, 0xFF071A12, 0xFF10281D, 0xFFF0FDF4, 0xFF86EFAC}},
        {QStringLiteral("crimson_night"), {QStringLiteral("Crimson Night"), QStringLiteral("brightness_2_outlined"), 0xFFB91C1C, 0xFF100607, 0xFF231012, 0xFFFFF1F2, 0xFFFDA4AF}},
        {QStringLiteral("lavender_mist"), {QStringLiteral("Lavender Mist"), QStringLiteral("filter_vintage_outlined"), 0xFF7C3AED, 0xFFF5F3FF, 0xFFFFFFFF, 0xFF2E1065, 0xFF6D5A8D}},
        {QStringLiteral("nord"), {QStringLiteral("Nord"), QStringLiteral("landscape_outlined"), 0xFF4C6F91, 0xFF2E3440, 0xFF3B4252, 0xFFECEFF4, 0xFFD8DEE9}},
        {QStringLiteral("sepia_reading"), {QStringLiteral("Sepia Reading"), QStringLiteral("menu_book_outlined"), 0xFF7A4E2D, 0xFFF4ECD8, 0xFFFFFBF0, 0xFF3F2D20, 0xFF765F4C}},
        {QStringLiteral("oled_emerald"), {QStringLiteral("OLED Emerald"), QStringLiteral("eco_outlined"), 0xFF047857, 0xFF000000, 0xFF07130F, 0xFFF0FDF4, 0xFF6EE7B7}},
        {QStringLiteral("charcoal"), {QStringLiteral("Charcoal Gray"), QStringLiteral("dark_mode"), 0xFF4A5568, 0xFF1A202C, 0xFF2D3748, 0xFFF7FAFC, 0xFFA0AEC0}},
        {QStringLiteral("amoled"), {QStringLiteral("AMOLED Dark"), QStringLiteral("smartphone"), 0xFF3B82F6, 0xFF000000, 0xFF111111, 0xFFE5E7EB, 0xFF9CA3AF}},
        {QStringLiteral("cosmic"), {QStringLiteral("Cosmic Purple"), QStringLiteral("auto_awesome"), 0xFF7C3AED, 0xFF1A0B2E, 0xFF2D1B4E, 0xFFE0E7FF, 0xFFA78BFA}},
        {QStringLiteral("arctic"), {QStringLiteral("Arctic Ice"), QStringLiteral("ac_unit"), 0xFF0891B2, 0xFFECFEFF, 0xFFCFFAFE, 0xFF164E63, 0xFF0E7490}},
        {QStringLiteral("volcano"), {QStringLiteral("Volcano Red"), QStringLiteral("local_fire_department"), 0xFFDC2626, 0xFF450A0A, 0xFF7F1D1D, 0xFFFEF2F2, 0xFFFCA5A5}},
        {QStringLiteral("golden"), {QStringLiteral("Golden Hour"), QStringLiteral("wb_twilight"), 0xFFD97706, 0xFFFFF7ED, 0xFFFFEDD5, 0xFF9A3412, 0xFFEA580C}},
        {QStringLiteral("sakura"), {QStringLiteral("Pink Blossom"), QStringLiteral("local_florist"), 0xFFEC4899, 0xFFFDF2F8, 0xFFFCE7F3, 0xFF831843, 0xFFBE185D}},
        {QStringLiteral("terminal"), {QStringLiteral("Terminal Amber"), QStringLiteral("terminal"), 0xFFF59E0B, 0xFF0C0A00, 0xFF1C1917, 0xFFFBBF24, 0xFFD97706}},
        {QStringLiteral("students"), {QStringLiteral("Bright Mind"), QStringLiteral("school"), 0xFF3B82F6, 0xFF0F172A, 0xFF1E293B, 0xFFE2E8F0, 0xFF94A3B8}},
        {QStringLiteral("gangsters"), {QStringLiteral("Dark Edge"), QStringLiteral("local_police"), 0xFF7C2D12, 0xFF0A0A0A, 0xFF1A1A1A, 0xFFE5E7EB, 0xFF9CA3AF}},
        {QStringLiteral("joker"), {QStringLiteral("Joker"), QStringLiteral("theater_comedy"), 0xFF7C3AED, 0xFF1A0B2E, 0xFF2D1B4E, 0xFF00FF00, 0xFFBB86FC}},
        {QStringLiteral("deadpool"), {QStringLiteral("Deadpool Merc"), QStringLiteral("masks"), 0xFFDC2626, 0xFF0A0A0A, 0xFF1F1F1F, 0xFFFFFFFF, 0xFF6B7280}},
        {QStringLiteral("invincible"), {QStringLiteral("Invincible"), QStringLiteral("flight"), 0xFF2563EB, 0xFF1E3A8A, 0xFF1E40AF, 0xFFFFD700, 0xFFFEF3C7}},
        {QStringLiteral("christmas"), {QStringLiteral("Christmas"), QStringLiteral("celebration"), 0xFFDC2626, 0xFF052E16, 0xFF14532D, 0xFFFFF7ED, 0xFFBBF7D0}},
        {QStringLiteral("northern_lights"), {QStringLiteral("Northern Lights"), QStringLiteral("gradient"), 0xFF2DD4BF, 0xFF061226, 0xFF0B1F33, 0xFFE0FDF4, 0xFFC4B5FD}},
        {QStringLiteral("batman"), {QStringLiteral("Batman"), QStringLiteral("dark_mode"), 0xFF475569, 0xFF020617, 0xFF0B1120, 0xFFE5E7EB, 0xFF94A3B8}},
        {QStringLiteral("green_lantern"), {QStringLiteral("Green Lantern"), QStringLiteral("radio_button_checked"), 0xFF22C55E, 0xFF001A0B, 0xFF052E16, 0xFFDCFCE7, 0xFF86EFAC}},
        {QStringLiteral("cyborg"), {QStringLiteral("Cyborg"), QStringLiteral("memory"), 0xFF38BDF8, 0xFF0F172A, 0xFF1E293B, 0xFFE0F2FE, 0xFF94A3B8}},
        {QStringLiteral("aurora"), {QStringLiteral("Aurora"), QStringLiteral("gradient"), 0xFF10B981, 0xFF064E3B, 0xFF065F46, 0xFF6EE7B7, 0xFF34D399}},
        {QStringLiteral("calm"), {QStringLiteral("Calm"), QStringLiteral("spa"), 0xFF8B5CF6, 0xFFF3F4F6, 0xFFFFFFFF, 0xFF374151, 0xFF6B7280}},
        {QStringLiteral("energy"), {QStringLiteral("Energy"), QStringLiteral("bolt"), 0xFFEF4444, 0xFFFEF3C7, 0xFFFFFFFF, 0xFF7C2D12, 0xFFEA580C}},
        {QStringLiteral("cozy"), {QStringLiteral("Cozy"), QStringLiteral("local_cafe"), 0xFF92400E, 0xFF451A03, 0xFF78350F, 0xFFFED7AA, 0xFFD97706}},
        {QStringLiteral("laboratory"), {QStringLiteral("Laboratory"), QStringLiteral("science"), 0xFF0EA5E9, 0xFFF8FAFC, 0xFFFFFFFF, 0xFF0F172A, 0xFF475569}},
        {QStringLiteral("solarized_dark"), {QStringLiteral("Solarized Dark"), QStringLiteral("tonality"), 0xFF268BD2, 0xFF002B36, 0xFF073642, 0xFFEEE8D5, 0xFF93A1A1}},
        {QStringLiteral("graphite"), {QStringLiteral("Graphite"), QStringLiteral("layers"), 0xFF64748B, 0xFF111827, 0xFF1F2937, 0xFFF3F4F6, 0xFFCBD5E1}},
        {QStringLiteral("emerald"), {QStringLiteral("Emerald"), QStringLiteral("eco"), 0xFF059669, 0xFFECFDF5, 0xFFFFFFFF, 0xFF064E3B, 0xFF047857}},
        {QStringLiteral("amongus"), {QStringLiteral("Among Us"), QStringLiteral("rocket_launch"), 0xFFDC2626, 0xFF0C0A09, 0xFF1C1917, 0xFFE7E5E4, 0xFFA8A29E}},
        {QStringLiteral("zelda"), {QStringLiteral("Zelda"), QStringLiteral("shield"), 0xFF059669, 0xFF064E3B, 0xFF065F46, 0xFFFFD700, 0xFFFEF3C7}},
        {QStringLiteral("retrowave"), {QStringLiteral("Retro Wave"), QStringLiteral("radio"), 0xFFEC4899, 0xFF1E1B4B, 0xFF312E81, 0xFFFBBF24, 0xFFF59E0B}},
        {QStringLiteral("cyberpunk"), {QStringLiteral("Cyberpunk 2077"), QStringLiteral("memory"), 0xFFFBBF24, 0xFF0A0A0A, 0xFF1A1A1A, 0xFF00FFFF, 0xFFEC4899}},
        {QStringLiteral("minimalist"), {QStringLiteral("Minimalist White"), QStringLiteral("minimize"), 0xFF374151, 0xFFFFFFFF, 0xFFF9FAFB, 0xFF111827, 0xFF6B7280}},
        {QStringLiteral("deepspace"), {QStringLiteral("Deep Space"), QStringLiteral("explore"), 0xFF8B5CF6, 0xFF0F0F23, 0xFF1E1B4B, 0xFFDDD6FE, 0xFFC4B5FD}},
    };
}

// Converts one sRGB channel from 0..255 to linear light from 0 to 1. The limit lies between 10 and
// 11: 10 / 255 is about 0.0392 and takes the straight division, giving about 0.003, while 11
// already takes the power curve. The curve bends strongly, so a channel of 128 gives only about
// 0.216, not one half.
double linearChannel(int channel)
{
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

// Only builds the catalogue. The saved choice is not read until load() is called.
ThemeService::ThemeService() : m_catalogue(buildCatalogue()) {}

// Returns a plain reference, which does not keep the service alive; it is good only as long as
// AppInstances holds the object.
ThemeService &ThemeService::shared()
{
    return *AppInstances::current().shared<ThemeService>();
}

QCoro::Task<> ThemeService::load()
{
    const std::optional<QString> stored = platform<Preferences>().text(QString::fromLatin1(kPreferenceKey));
    // Covers two cases: with nothing stored the default id is passed on, and a stored id that is
    // no longer in the catalogue is replaced inside apply(). The preference itself is not
    // rewritten here, so such an old id stays stored until the next setTheme().
    apply(stored.value_or(QString::fromLatin1(kDefaultId)));
    co_return;
}

QCoro::Task<> ThemeService::setTheme(QString id)
{
    // Replaced before saving, so that an unknown id is not written to the preferences.
    if (!find(id))
        id = QString::fromLatin1(kDefaultId);
    // Saving comes before applying. If the write fails, the exception leaves the old theme
    // selected and no changed signal goes out, so the screen and the stored choice do not drift
    // apart.
    if (!platform<Preferences>().setValue(QString::fromLatin1(kPreferenceKey), id))
        throw PlatformException(QStringLiteral("write-failed"), QStringLiteral("The theme could not be saved."));
    apply(id);
    co_return;
}

// The pointer leads into m_catalogue, so it is valid only while the service lives and the
// catalogue is not altered. It is null for an unknown id, which the callers use as their test for
// a valid one.
const AppThemeData *ThemeService::find(const QString &id) const
{
    for (const auto &[key, data] : m_catalogue) {
        if (key == id)
            return &data;
    }
    return nullptr;
}

AppThemeData ThemeService::theme() const
{
    const AppThemeData *data = find(m_selectedId);
    // The fallback is dereferenced without a check, so removing the kDefaultId entry from the
    // catalogue would break this line. It also covers a selected id that matches no entry, for
    // instance one not set yet. The result is a copy, independent of the catalogue.
    return data ? *data : *find(QString::fromLatin1(kDefaultId));
}

// Returned by value, so a caller can sort or filter its list without changing the one find()
// searches.
ThemeService::Catalogue ThemeService::allThemes() const { return m_catalogue; }

// The weights add up to 1, so black gives 0 and white gives 1. Green counts most: pure green gives
// 0.7152, pure red 0.2126 and pure blue 0.0722. Alpha is not read, so a translucent colour counts
// as if it were opaque.
double ThemeService::relativeLuminance(QRgb color)
{
    return 0.2126 * linearChannel(qRed(color)) + 0.7152 * linearChannel(qGreen(color)) +
           0.0722 * linearChannel(qBlue(color));
}

// Judges the background alone, not the text or primary colour. The limit of 0.3 is in linear
// light, so it lies above middle grey: a grey of 148 per channel still counts as dark, while 149
// counts as light.
ThemeService::ThemeMode ThemeService::modeOf(const AppThemeData &theme)
{
    return relativeLuminance(theme.backgroundColor) < 0.3 ? ThemeMode::Dark : ThemeMode::Light;
}

// The id has to be set first, because theme() reads it to find the background for the mode; the
// signal comes last, so listeners that call back see the new state. It is emitted even when the
// mode stays the same, since going from one dark theme to another still changes the colours.
// Nothing is saved here, which lets load() use it without writing the preference back.
void ThemeService::apply(const QString &id)
{
    m_selectedId = find(id) ? id : QString::fromLatin1(kDefaultId);
    m_value = modeOf(theme());
    Q_EMIT changed(m_value);
}

// Starts from a scheme generated from the primary colour, then overwrites the roles for which the
// catalogue has a colour of its own. Roles not assigned below, such as primaryContainer, keep
// their generated value. The brightness comes from m_value, so apply() must have run for the
// current selection.
MaterialTheme ThemeService::materialTheme() const
{
    const AppThemeData t = theme();
    const Brightness brightness = m_value == ThemeMode::Dark ? Brightness::Dark : Brightness::Light;
    MaterialTheme theme = MaterialTheme::fromSeed(t.primaryColor, brightness);
    // A reference into the theme, not a copy: the assignments change the scheme that is returned,
    // and the component colours further down read the new values.
    ColorScheme &s = theme.scheme;
    s.surface = t.surfaceColor;
    s.onSurface = t.textColor;
    s.onSurfaceVariant = t.mutedColor;
    s.surfaceContainerLowest = t.surfaceColor;
    // Takes the page background rather than the surface colour, and so does the bottom sheet,
    // which uses this role below.
    s.surfaceContainerLow = t.backgroundColor;
    // Both are the surface colour mixed with some of the primary, the higher container with twice
    // the share (0.16 against 0.08), so stacked areas stay distinguishable while keeping the
    // theme's tint.
    s.surfaceContainer = lerpColor(t.surfaceColor, t.primaryColor, 0.08);
    s.surfaceContainerHigh = lerpColor(t.surfaceColor, t.primaryColor, 0.16);
    // Mixed from the muted text colour instead of the primary, at less than a third, so dividing
    // lines stay fainter than the text.
    s.outlineVariant = lerpColor(t.surfaceColor, t.mutedColor, 0.3);

    // The same colour modeOf() judges, so the light or dark scheme fits the page that is actually
    // drawn.
    theme.scaffoldBackground = t.backgroundColor;
    theme.bodyTextColor = t.textColor;
    theme.displayTextColor = t.textColor;
    theme.appBar.background = t.surfaceColor;
    theme.appBar.foreground = t.textColor;
    // The bar lies flat at rest and gets its slight elevation only when content scrolls beneath
    // it.
    theme.appBar.elevation = 0;
    theme.appBar.scrolledUnderElevation = 1;
    theme.appBar.centerTitle = true;
    theme.appBar.titleColor = t.textColor;
    theme.appBar.titleSize = 20;
    theme.appBar.titleWeight = 800;
    theme.card.color = t.surfaceColor;
    // Material tints raised surfaces with the primary colour; with the tint off, cards and, below,
    // dialogs show the catalogue's surface colour as it is.
    theme.card.surfaceTint = false;
    theme.card.elevation = 0;
    theme.dialog.background = t.surfaceColor;
    theme.dialog.surfaceTint = false;
    theme.dialog.titleColor = t.textColor;
    theme.dialog.contentColor = t.mutedColor;
    // Has to come after the scheme assignments above, because it reads the mixed container colour;
    // the popup menu and bottom sheet below depend on the same order. The indicator uses the
    // generated primaryContainer.
    theme.navigationBar.background = s.surfaceContainer;
    theme.navigationBar.indicator = s.primaryContainer;
    theme.input.filled = true;
    theme.input.fillColor = t.surfaceColor;
    theme.input.contentPadding = QMargins(18, 18, 18, 18);
    theme.input.outlined = true;
    theme.input.radius = 14;
    theme.input.gapPadding = 4;
    theme.popupMenu.color = s.surfaceContainer;
    theme.bottomSheet.background = s.surfaceContainerLow;
    // Leaves a mark in the returned theme itself, since the colours alone do not show that it was
    // built from the catalogue.
    theme.extensions.insert(QString::fromLatin1(kCatalogueMarker));
    return theme;
}

} // namespace nestova
