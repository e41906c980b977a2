#include "app/config/feature_theme.h"

namespace nestova {

QRgb FeatureTheme::backgroundColor() const
{
    if (palette.catalogueTheme)
        return palette.catalogueTheme->scaffoldBackground;
    return palette.isDark ? 0xFF15131C : 0xFFEEEAF6;
}

QRgb FeatureTheme::cardColor() const
{
    if (palette.catalogueTheme)
        return palette.catalogueTheme->scheme.surface;
    return palette.isDark ? 0xFF211D2D : 0xFFFAF8FD;
}

QRgb FeatureTheme::textColor() const
{
    if (palette.catalogueTheme)
        return palette.catalogueTheme->scheme.onSurface;
    return palette.isDark ? 0xFFEAE5F5 : 0xFF17295C;
}

QRgb FeatureTheme::primaryColor() const
{
    if (palette.catalogueTheme)
        return palette.catalogueTheme->scheme.primary;
    return palette.isDark ? 0xFFB6A5F1 : 0xFF4F3E94;
}

} // namespace nestova
