#pragma once

#include <QCoroTask>
#include <QObject>
#include <utility>
#include <vector>

#include "app/config/app_theme_data.h"
#include "engine/theme/material_theme.h"

namespace nestova {

// The catalogue of colour themes and the selected one. The choice is stored in the preference
// "app-theme"; every application of a theme notifies the listeners once with the theme mode
// (light or dark, decided by the luminance of the theme's background).
class ThemeService : public QObject {
    Q_OBJECT
public:
    enum class ThemeMode { Light, Dark };
    using Catalogue = std::vector<std::pair<QString, AppThemeData>>;

    static constexpr const char *kPreferenceKey = "app-theme";
    static constexpr const char *kDefaultId = "light";
    // The marker extension of the themes made here.
    static constexpr const char *kCatalogueMarker = kThemeCatalogueMarker;

    ThemeService();

    static ThemeService &shared();

    // Reads the stored choice and applies it; an unknown id shows "light" and keeps the stored value.
    QCoro::Task<> load();
    // Stores `id` (or "light" when the catalogue has no such id), then applies it. A failing
    // write reaches the caller and changes nothing.
    QCoro::Task<> setTheme(QString id);

    const QString &selectedId() const { return m_selectedId; }
    ThemeMode value() const { return m_value; }
    AppThemeData theme() const;
    Catalogue allThemes() const;
    // The toolkit theme of the selected entry.
    MaterialTheme materialTheme() const;

    // Relative luminance (0..1) of an ARGB colour's red, green and blue channels.
    static double relativeLuminance(QRgb color);
    static ThemeMode modeOf(const AppThemeData &theme);

Q_SIGNALS:
    // Emitted once per application of a theme, also when the mode stays the same.
    void changed(nestova::ThemeService::ThemeMode mode);

private:
    void apply(const QString &id);
    const AppThemeData *find(const QString &id) const;

    QString m_selectedId = QString::fromLatin1(kDefaultId);
    ThemeMode m_value = ThemeMode::Light;
    Catalogue m_catalogue;
};

} // namespace nestova
