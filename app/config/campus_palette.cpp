#include "app/config/campus_palette.h"

#include <algorithm>
#include <cmath>

#include "app/config/app_theme_data.h"
#include "app/config/brand_colors.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

double luminance(QRgb colour)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) + 0.0722 * linear(qBlue(colour));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

CampusPalette CampusPalette::of(const QWidget *context) { return fromTheme(ThemeScope::of(context)); }

CampusPalette CampusPalette::fromTheme(const MaterialTheme &theme)
{
    CampusPalette palette;
    palette.isDark = theme.isDark();
    if (theme.hasExtension(QString::fromLatin1(kThemeCatalogueMarker)))
        palette.catalogueTheme = theme;
    return palette;
}

QRgb CampusPalette::border() const
{
    if (catalogueTheme)
        return catalogueTheme->scheme.outlineVariant;
    return isDark ? 0xFF453C55 : 0xFFD8D0E6;
}

QRgb CampusPalette::muted() const
{
    if (catalogueTheme)
        return catalogueTheme->scheme.onSurfaceVariant;
    return isDark ? 0xFFB8AEC7 : 0xFF716D80;
}

QRgb CampusPalette::chrome() const
{
    if (catalogueTheme)
        return catalogueTheme->scheme.surfaceContainer;
    return isDark ? 0xFF2B2539 : 0xFFE5DEF1;
}

QRgb CampusPalette::selected() const
{
    if (catalogueTheme)
        return catalogueTheme->scheme.primaryContainer;
    return isDark ? 0xFF403453 : 0xFFD8CEE9;
}

QRgb CampusPalette::mutedOnChrome() const
{
    const QRgb text = catalogueTheme ? catalogueTheme->scheme.onSurface : (isDark ? 0xFFEAE5F5 : 0xFF17295C);
    const QRgb background = chrome();
    QRgb colour = muted();
    for (int step = 1; step <= 20 && contrast(colour, background) < 4.5; ++step)
        colour = lerpColor(muted(), text, step / 20.0);
    return colour;
}

QRgb CampusPalette::accentOnSurface() const { return isDark ? brand::kPaleViolet : brand::kViolet; }

QRgb CampusPalette::wordmarkLeading() const { return isDark ? brand::kPaleViolet : brand::kViolet; }

QRgb CampusPalette::wordmarkTrailing() const { return isDark ? brand::kPaleBlue : brand::kDarkBlue; }

QRgb CampusPalette::accent() const { return brand::kViolet; }

QRgb CampusPalette::onAccent() const { return 0xFFFFFFFF; }

QRgb CampusPalette::mediaBackdrop() const { return 0xFF000000; }

QRgb CampusPalette::photoBackdrop() const { return 0xFF0C1020; }

QRgb CampusPalette::onMedia() const { return 0xFFFFFFFF; }

QRgb CampusPalette::destructiveOnMedia() const { return 0xFFF44336; }

QRgb CampusPalette::currentOnMedia() const { return 0xFF2196F3; }

QRgb CampusPalette::brokenImageTile() const { return 0xFFE0E0E0; }

QRgb CampusPalette::brokenImageIcon() const { return 0xFF9E9E9E; }

QRgb CampusPalette::mediaTile() const { return 0xFF222222; }

QRgb CampusPalette::brokenImageText() const { return 0xFF757575; }

QRgb CampusPalette::mediaScrim() const { return 0x8C000000; }

QRgb CampusPalette::mediaCountPill() const { return 0x99000000; }

QRgb CampusPalette::photoTileBackdrop() const { return 0x33000000; }

QRgb CampusPalette::photoTileButton() const { return 0x96000000; }

QRgb CampusPalette::sheetHandle() const { return 0x787F7F7F; }

QRgb CampusPalette::sheetHandleOnMedia() const { return 0x59FFFFFF; }

QRgb CampusPalette::searchMatch() const { return 0xFFFFEB3B; }

QRgb CampusPalette::currentSearchMatch() const { return 0xFFFF9800; }

QRgb CampusPalette::onSearchMatch() const { return 0xFF101214; }

QRgb CampusPalette::textMatch() const { return 0xFFFFE082; }

QRgb CampusPalette::onTextMatch() const { return 0xFF17295C; }

QRgb CampusPalette::countBadge() const { return 0xFFE53935; }

QRgb CampusPalette::onCountBadge() const { return 0xFFFFFFFF; }

QRgb CampusPalette::attentionDot() const { return 0xFFF44336; }

QRgb CampusPalette::verified() const { return 0xFF1685F8; }

QRgb CampusPalette::checkFailed() const { return 0xFFD32F2F; }

QRgb CampusPalette::stayPhotoPlaceholder() const { return 0xFFEDE7F6; }

QRgb CampusPalette::stayPhotoIcon() const { return 0xFF9E9E9E; }

QRgb CampusPalette::heartButton() const { return 0xFFFFFFFF; }

QRgb CampusPalette::savedHeart() const { return 0xFFE53935; }

QRgb CampusPalette::heartOutline() const { return 0xFF1D1B20; }

QRgb CampusPalette::staleNotice() const { return 0xFFEF6C00; }

QRgb CampusPalette::ratingStar() const { return 0xFFFFA000; }

QRgb CampusPalette::ownBubble() const { return 0xFF4F3E94; }

QRgb CampusPalette::ownBubbleLink() const { return 0xFFE0D8FF; }

QRgb CampusPalette::othersBubbleText() const { return 0xFF17295C; }

QRgb CampusPalette::onOwnBubble() const { return 0xFFFFFFFF; }

QRgb CampusPalette::reactionBarEdge() const { return 0x1C000000; }

QRgb CampusPalette::readTick() const { return 0xFF69CBFF; }

QRgb CampusPalette::recordingRed() const { return 0xFFE53935; }

QRgb CampusPalette::sendGreen() const { return 0xFF2E7D32; }
QRgb CampusPalette::completedOrder() const { return 0xFF009688; }

} // namespace nestova
