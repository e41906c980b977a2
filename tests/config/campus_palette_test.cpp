#include <QLabel>
#include <gtest/gtest.h>

#include "app/config/campus_palette.h"
#include "app/config/moments_theme.h"
#include "app/config/polish_campus_theme.h"
#include "app/config/reel_theme.h"
#include "app/services/data/theme_service.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

class CampusPaletteTest : public AppTest {
protected:
    MaterialTheme catalogueTheme(const QString &id)
    {
        ThemeService service;
        runSync(service.setTheme(id));
        return service.materialTheme();
    }
    // A widget deep in a subtree that puts `theme` in place.
    QWidget *under(const MaterialTheme &theme)
    {
        ThemeScope::put(&root, theme);
        auto *section = new QWidget(&root);
        return new QLabel(section);
    }
    QWidget root;
};

TEST_F(CampusPaletteTest, UnderACatalogueThemeTheColoursComeFromItsRoles)
{
    const MaterialTheme starry = catalogueTheme(QStringLiteral("starry"));
    QWidget *leaf = under(starry);
    const CampusPalette palette = CampusPalette::of(leaf);
    ASSERT_TRUE(palette.catalogueTheme.has_value());
    EXPECT_TRUE(palette.isDark);
    EXPECT_EQ(palette.muted(), 0xB3FFFFFFu); // the entry's translucent white, not a fallback
    EXPECT_EQ(palette.border(), starry.scheme.outlineVariant);
    EXPECT_EQ(palette.chrome(), starry.scheme.surfaceContainer);
    EXPECT_EQ(palette.selected(), starry.scheme.primaryContainer);

    for (const FeatureTheme &feature : {static_cast<FeatureTheme>(MomentsTheme::of(leaf)),
                                        static_cast<FeatureTheme>(ReelTheme::of(leaf))}) {
        EXPECT_EQ(feature.backgroundColor(), 0xFF0F172Au);
        EXPECT_EQ(feature.cardColor(), 0xFF334155u);
        EXPECT_EQ(feature.textColor(), 0xFFFFFFFFu);
        EXPECT_EQ(feature.subtitleColor(), 0xB3FFFFFFu);
        EXPECT_EQ(feature.primaryColor(), starry.scheme.primary);
    }
}

TEST_F(CampusPaletteTest, WithoutTheMarkerTheHouseColoursFollowBrightness)
{
    struct Case {
        Brightness brightness;
        QRgb border, muted, chrome, selected, background, card, text, primary;
    };
    for (const Case &c : {Case{Brightness::Dark, 0xFF453C55, 0xFFB8AEC7, 0xFF2B2539, 0xFF403453, 0xFF15131C,
                               0xFF211D2D, 0xFFEAE5F5, 0xFFB6A5F1},
                          Case{Brightness::Light, 0xFFD8D0E6, 0xFF716D80, 0xFFE5DEF1, 0xFFD8CEE9, 0xFFEEEAF6,
                               0xFFFAF8FD, 0xFF17295C, 0xFF4F3E94}}) {
        QWidget *leaf = under(MaterialTheme::fromSeed(0xFF0EA5E9, c.brightness));
        const CampusPalette palette = CampusPalette::of(leaf);
        EXPECT_FALSE(palette.catalogueTheme.has_value());
        EXPECT_EQ(palette.border(), c.border);
        EXPECT_EQ(palette.muted(), c.muted);
        EXPECT_EQ(palette.chrome(), c.chrome);
        EXPECT_EQ(palette.selected(), c.selected);
        const MomentsTheme moments = MomentsTheme::of(leaf);
        EXPECT_EQ(moments.backgroundColor(), c.background);
        EXPECT_EQ(moments.cardColor(), c.card);
        EXPECT_EQ(moments.textColor(), c.text);
        EXPECT_EQ(moments.subtitleColor(), c.muted);
        EXPECT_EQ(moments.primaryColor(), c.primary);
        EXPECT_EQ(ReelTheme::of(leaf).textColor(), c.text);
    }
}

TEST_F(CampusPaletteTest, PolishingIsIdempotentAndLeavesCatalogueThemesAlone)
{
    const MaterialTheme catalogue = catalogueTheme(QStringLiteral("golden"));
    EXPECT_EQ(polishCampusTheme(catalogue), catalogue);

    for (Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        const MaterialTheme plain = MaterialTheme::fromSeed(0xFF22C55E, brightness);
        const MaterialTheme once = polishCampusTheme(plain);
        EXPECT_EQ(polishCampusTheme(once), once);
        EXPECT_FALSE(once == plain);
        EXPECT_TRUE(once.appBar.centerTitle);
        EXPECT_EQ(once.appBar.titleWeight, 800);
        EXPECT_EQ(once.card.elevation, 0);
    }
    const MaterialTheme dark = polishCampusTheme(MaterialTheme::fromSeed(0xFF22C55E, Brightness::Dark));
    EXPECT_EQ(dark.scaffoldBackground, 0xFF15131Cu);
    EXPECT_EQ(dark.input.fillColor, 0xFF211D2Du);
    EXPECT_EQ(dark.scheme, ColorScheme::tonalSpot(0xFF22C55E, Brightness::Dark)); // dark keeps the scheme

    const MaterialTheme light = polishCampusTheme(MaterialTheme::fromSeed(0xFF22C55E, Brightness::Light));
    EXPECT_EQ(light.scheme.primary, 0xFF4F3E94u);
    EXPECT_EQ(light.scheme.outlineVariant, 0xFFD8D0E6u);
    EXPECT_EQ(light.scheme.secondary, ColorScheme::tonalSpot(0xFF22C55E, Brightness::Light).secondary);
    EXPECT_EQ(light.dialog.radius, 24);
    EXPECT_EQ(light.dialog.insetPadding, QMargins(20, 24, 20, 24));
    EXPECT_EQ(light.bottomSheet.maxWidth, 680);
    EXPECT_TRUE(light.bottomSheet.showDragHandle);
    EXPECT_TRUE(light.snackBar.floating);
}

} // namespace
} // namespace nestova::test
