/*
 * Checks how ThemeService picks, stores and announces a theme, and how it turns a catalogue entry
 * into a toolkit theme. An id travels from the preferences through load, or from a caller through
 * setTheme, to the selected entry; the entry's mode then goes out with the changed signal. The
 * fixture stands on both sides of that path: it reads and writes the fake preferences directly and
 * records each signal, so a test can compare what was stored, what is selected and what was
 * announced.
 */
#include <gtest/gtest.h>

#include "app/services/data/theme_service.h"
#include "engine/app_fonts.h"
#include "engine/platform_exception.h"
#include "engine/plugin_registry.h"
#include "engine/theme/color_scheme.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

// Every catalogue entry with the mode that the luminance of its background gives.
const std::vector<std::pair<const char *, ThemeService::ThemeMode>> kModes = {
        {"light", ThemeService::ThemeMode::Light},
        {"dark", ThemeService::ThemeMode::Dark},
        {"starry", ThemeService::ThemeMode::Dark},
        {"ocean", ThemeService::ThemeMode::Dark},
        {"sunset", ThemeService::ThemeMode::Dark},
        {"neon", ThemeService::ThemeMode::Dark},
        {"purple", ThemeService::ThemeMode::Dark},
        {"rose", ThemeService::ThemeMode::Dark},
        {"matrix", ThemeService::ThemeMode::Dark},
        {"midnight", ThemeService::ThemeMode::Dark},
        {"black", ThemeService::ThemeMode::Dark},
        {"paper_light", ThemeService::ThemeMode::Light},
        {"monochrome", ThemeService::ThemeMode::Light},
        {"high_contrast", ThemeService::ThemeMode::Dark},
        {"forest_night", ThemeService::ThemeMode::Dark},
        {"crimson_night", ThemeService::ThemeMode::Dark},
        {"lavender_mist", ThemeService::ThemeMode::Light},
        {"nord", ThemeService::ThemeMode::Dark},
        {"sepia_reading", ThemeService::ThemeMode::Light},
        {"oled_emerald", ThemeService::ThemeMode::Dark},
        {"charcoal", ThemeService::ThemeMode::Dark},
        {"amoled", ThemeService::ThemeMode::Dark},
        {"cosmic", ThemeService::ThemeMode::Dark},
        {"arctic", ThemeService::ThemeMode::Light},
        {"volcano", ThemeService::ThemeMode::Dark},
        {"golden", ThemeService::ThemeMode::Light},
        {"sakura", ThemeService::ThemeMode::Light},
        {"terminal", ThemeService::ThemeMode::Dark},
        {"students", ThemeService::ThemeMode::Dark},
        {"gangsters", ThemeService::ThemeMode::Dark},
        {"joker", ThemeService::ThemeMode::Dark},
        {"deadpool", ThemeService::ThemeMode::Dark},
        {"invincible", ThemeService::ThemeMode::Dark},
        {"christmas", ThemeService::ThemeMode::Dark},
        {"northern_lights", ThemeService::ThemeMode::Dark},
        {"batman", ThemeService::ThemeMode::Dark},
        {"green_lantern", ThemeService::ThemeMode::Dark},
        {"cyborg", ThemeService::ThemeMode::Dark},
        {"aurora", ThemeService::ThemeMode::Dark},
        {"calm", ThemeService::ThemeMode::Light},
        {"energy", ThemeService::ThemeMode::Light},
        {"cozy", ThemeService::ThemeMode::Dark},
        {"laboratory", ThemeService::ThemeMode::Light},
        {"solarized_dark", ThemeService::ThemeMode::Dark},
        {"graphite", ThemeService::ThemeMode::Dark},
        {"emerald", ThemeService::ThemeMode::Light},
        {"amongus", ThemeService::ThemeMode::Dark},
        {"zelda", ThemeService::ThemeMode::Dark},
        {"retrowave", ThemeService::ThemeMode::Dark},
        {"cyberpunk", ThemeService::ThemeMode::Dark},
        {"minimalist", ThemeService::ThemeMode::Light},
        {"deepspace", ThemeService::ThemeMode::Dark}
};

class ThemeServiceTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // Connected before a test calls the service, so that no signal is missed. The lambda has
        // no receiver object, which ties the connection to the life of the service, itself a
        // member of this fixture.
        QObject::connect(&service, &ThemeService::changed,
                         [this](ThemeService::ThemeMode mode) { notifications.append(mode); });
    }
    // Writes past the service, straight into the fake preferences, as if an earlier run had left
    // the id there.
    void store(const QString &id) { prefs->values.insert(QStringLiteral("app-theme"), id); }
    // Gives an invalid QVariant when the key is absent, whose string is empty.
    QVariant stored() const { return prefs->values.value(QStringLiteral("app-theme")); }

    // As a member it is constructed before SetUp runs, so before the base set-up too.
    ThemeService service;
    // One entry per signal, in order: the length shows how often the service notified, the entries
    // show with which mode.
    QList<ThemeService::ThemeMode> notifications;
};

TEST_F(ThemeServiceTest, TheCatalogueHoldsFiftyTwoThemesInOrderWithTheirModes)
{
    const ThemeService::Catalogue all = service.allThemes();
    // A fatal check, because the loop below uses positions of one list as indexes into the other.
    ASSERT_EQ(all.size(), kModes.size());
    // Comparing the two lists alone would not notice an entry dropped from both, hence the fixed
    // number.
    ASSERT_EQ(all.size(), 52u);
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].first, QLatin1String(kModes[i].first));
        // The mode is worked out from the entry's data alone, without selecting the theme.
        EXPECT_EQ(ThemeService::modeOf(all[i].second), kModes[i].second) << kModes[i].first;
    }
    // An icon name without a glyph yields an empty string, so a misspelt name in the catalogue
    // shows up here with its theme id.
    for (const auto &[id, data] : all)
        EXPECT_FALSE(AppFonts::iconGlyph(data.icon).isEmpty()) << id.toStdString() << " " << data.icon.toStdString();
    EXPECT_EQ(all.front().second.label, QStringLiteral("Light"));
    EXPECT_EQ(all.back().first, QStringLiteral("deepspace"));
    // Colours are written as alpha, red, green, blue: B3 is 179 of 255, so this is white at about
    // 70 percent. The third entry is "starry", whose toolkit theme is checked further down.
    EXPECT_EQ(all[2].second.mutedColor, 0xB3FFFFFFu);
}

TEST_F(ThemeServiceTest, LoadAppliesTheStoredThemeAndNotifiesOnce)
{
    struct Case {
        // Null means that no preference is stored at all.
        const char *stored;
        const char *selected;
        ThemeService::ThemeMode mode;
    };
    for (const Case &c : {Case{"zelda", "zelda", ThemeService::ThemeMode::Dark},
                          Case{"golden", "golden", ThemeService::ThemeMode::Light},
                          Case{nullptr, "light", ThemeService::ThemeMode::Light}}) {
        // A new service for each case keeps the selection of the case before from passing as a
        // result of load.
        ThemeService fresh;
        int notified = 0;
        QObject::connect(&fresh, &ThemeService::changed, [&notified] { ++notified; });
        // Must come before the new id is stored; the last case depends on the key being absent.
        prefs->values.clear();
        if (c.stored)
            store(QString::fromLatin1(c.stored));
        runSync(fresh.load());
        EXPECT_EQ(fresh.selectedId(), QLatin1String(c.selected));
        EXPECT_EQ(fresh.value(), c.mode) << c.selected;
        // The signal comes once even when nothing was stored and the default is applied.
        EXPECT_EQ(notified, 1);
    }
}

TEST_F(ThemeServiceTest, AnUnknownStoredIdShowsLightAndKeepsThePreference)
{
    store(QStringLiteral("vaporwave"));
    runSync(service.load());
    EXPECT_EQ(service.selectedId(), QStringLiteral("light"));
    EXPECT_EQ(service.theme().label, QStringLiteral("Light"));
    // Load falls back for display only. The unknown id stays in the preferences, unlike in
    // setTheme, where an unknown id is replaced by "light".
    EXPECT_EQ(stored().toString(), QStringLiteral("vaporwave"));
    EXPECT_EQ(notifications, (QList{ThemeService::ThemeMode::Light}));
}

TEST_F(ThemeServiceTest, EverySetThemeStoresTheIdAndNotifiesExactlyOnce)
{
    using Mode = ThemeService::ThemeMode;
    struct Step {
        const char *id;
        const char *storedAndSelected;
        Mode mode;
    };
    // light → dark changes the mode; dark → nord keeps it; the same id again; an unknown id.
    for (const Step &step : {Step{"dark", "dark", Mode::Dark}, Step{"nord", "nord", Mode::Dark},
                             Step{"nord", "nord", Mode::Dark}, Step{"no_such_theme", "light", Mode::Light}}) {
        // Emptied for each step, so that the list compared below holds the signals of this step
        // alone.
        notifications.clear();
        prefs->values.clear(); // so that a repeated id must be written again
        runSync(service.setTheme(QString::fromLatin1(step.id)));
        // For "no_such_theme" the id written is "light", the one really selected, not the one
        // passed in.
        EXPECT_EQ(stored().toString(), QLatin1String(step.storedAndSelected)) << step.id;
        EXPECT_EQ(service.selectedId(), QLatin1String(step.storedAndSelected));
        // The second "nord" changes neither id nor mode and still notifies once: listeners must
        // not take a signal as proof of a change.
        EXPECT_EQ(notifications, (QList{step.mode})) << step.id;
    }
}

TEST_F(ThemeServiceTest, AFailedWriteChangesNothingAndReachesTheCaller)
{
    // "ocean" is dark and "golden" is light, so a half-done switch would show in the id or in the
    // mode.
    runSync(service.setTheme(QStringLiteral("ocean")));
    notifications.clear();
    // This reaches the existing service because it asks the registry when it is called, not once
    // at construction.
    PluginRegistry::instance().provide<Preferences>(std::make_shared<FailingPreferences>());
    // The write has to come before the change in memory and the signal; in another order the
    // checks below would find "golden" or a notification.
    EXPECT_THROW(runSync(service.setTheme(QStringLiteral("golden"))), PlatformException);
    EXPECT_EQ(service.selectedId(), QStringLiteral("ocean"));
    EXPECT_EQ(service.value(), ThemeService::ThemeMode::Dark);
    EXPECT_TRUE(notifications.isEmpty());
}

TEST_F(ThemeServiceTest, AMissingPreferenceStoreFailsTheLoad)
{
    PluginRegistry::instance().remove<Preferences>();
    EXPECT_THROW(runSync(service.load()), MissingPluginException);
}

TEST_F(ThemeServiceTest, TheToolkitThemeReplacesTheSurfaceRolesOfTheSeedScheme)
{
    runSync(service.setTheme(QStringLiteral("starry")));
    const MaterialTheme theme = service.materialTheme();
    // The expected scheme comes from the same generator, seed and brightness, so the test compares
    // roles without repeating generated colours.
    const ColorScheme seeded = ColorScheme::tonalSpot(0xFF4C1D95, Brightness::Dark);
    EXPECT_TRUE(theme.isDark());
    EXPECT_EQ(theme.scheme.primary, seeded.primary); // a tone derived from the seed, not the seed
    EXPECT_NE(theme.scheme.primary, 0xFF4C1D95u);
    EXPECT_EQ(theme.scheme.secondaryContainer, seeded.secondaryContainer);
    // From here on the roles come from the entry's own colours: the surface is its card tone, the
    // low container its background, and the text roles are white and the muted white.
    EXPECT_EQ(theme.scheme.surface, 0xFF334155u);
    EXPECT_EQ(theme.scheme.onSurface, 0xFFFFFFFFu);
    EXPECT_EQ(theme.scheme.onSurfaceVariant, 0xB3FFFFFFu);
    EXPECT_EQ(theme.scheme.surfaceContainerLowest, 0xFF334155u);
    EXPECT_EQ(theme.scheme.surfaceContainerLow, 0xFF0F172Au);
    // A step of 8 percent from the surface towards the seed: red goes from 51 towards 76 and
    // reaches 53. The next role takes twice that step.
    EXPECT_EQ(theme.scheme.surfaceContainer, lerpColor(0xFF334155, 0xFF4C1D95, 0.08));
    EXPECT_EQ(theme.scheme.surfaceContainerHigh, lerpColor(0xFF334155, 0xFF4C1D95, 0.16));
    // Alpha goes from 255 to 179, and 30 percent of the way is about 232, which is E8; red goes
    // from 51 to 255 and reaches about 112, which is 70.
    EXPECT_EQ(theme.scheme.outlineVariant, 0xE8707A88u); // lerp(334155, B3FFFFFF, 0.3), alpha included
    EXPECT_EQ(theme.scaffoldBackground, 0xFF0F172Au);
    EXPECT_TRUE(theme.appBar.centerTitle);
    EXPECT_EQ(theme.appBar.titleSize, 20);
    EXPECT_EQ(theme.appBar.titleWeight, 800);
    // The indicator keeps the generated colour; it is not one of the replaced roles.
    EXPECT_EQ(theme.navigationBar.indicator, seeded.primaryContainer);
    EXPECT_EQ(theme.input.contentPadding, QMargins(18, 18, 18, 18));
    EXPECT_EQ(theme.input.radius, 14);
}

TEST_F(ThemeServiceTest, EveryCatalogueThemeCarriesTheMarkerAndItsBrightness)
{
    // The first blend therefore starts from the theme of a service on which nothing was set yet.
    MaterialTheme previous = service.materialTheme();
    for (const auto &[id, data] : service.allThemes()) {
        runSync(service.setTheme(id));
        const MaterialTheme theme = service.materialTheme();
        EXPECT_TRUE(theme.hasExtension(QStringLiteral("CampusThemeSelection"))) << id.toStdString();
        // Compares two yes-or-no values, so it holds for light entries as well as dark ones.
        EXPECT_EQ(theme.isDark(), service.value() == ThemeService::ThemeMode::Dark) << id.toStdString();
        EXPECT_EQ(theme.scaffoldBackground, data.backgroundColor);
        // Every step of an animated change between two entries keeps the marker.
        EXPECT_TRUE(MaterialTheme::lerp(previous, theme, 0.5).hasExtension(QStringLiteral("CampusThemeSelection")));
        // Last in the loop, so that each blend runs between two neighbours in the catalogue.
        previous = theme;
    }
}

} // namespace
} // namespace nestova::test
