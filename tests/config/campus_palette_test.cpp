/*
 * Checks the colours that CampusPalette, the moments and reel themes and polishCampusTheme give
 * for catalogue themes and for themes built from a seed. The fixture places a theme on a root
 * widget and returns a nested label, and the lookups start from that label, so they must find the
 * theme through its ancestors. Tests that need no widget build a palette straight from a theme.
 * Readability is judged numerically: translucent fills are flattened first, then a contrast ratio
 * is taken.
 */
#include <QLabel>
#include <cmath>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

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

// `top` painted over the opaque `below`.
QRgb over(QRgb top, QRgb below)
{
    // Alpha 0 gives `below` back and 255 gives `top`. Black at alpha 128 over white gives 255 * (1
    // - 128/255) = 127 per channel.
    const double a = qAlpha(top) / 255.0;
    const auto mix = [a](int t, int b) { return int(std::lround(t * a + b * (1 - a))); };
    return qRgb(mix(qRed(top), qRed(below)), mix(qGreen(top), qGreen(below)), mix(qBlue(top), qBlue(below)));
}

// Gives the WCAG contrast ratio, from 1 for equal colours to 21 for black on white (1.05 / 0.05).
// The order of the arguments does not matter. Alpha is ignored, so a translucent colour has to go
// through over() first.
double contrast(QRgb a, QRgb b)
{
    const auto luminance = [](QRgb c) {
        // Undoes the sRGB curve. Channel 10 (0.0392) still takes the straight part, 11 (0.0431)
        // the power part.
        const auto linear = [](int channel) {
            const double v = channel / 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The 0.05 keeps the divisor above zero when the darker colour is black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class CampusPaletteTest : public AppTest {
protected:
    MaterialTheme catalogueTheme(const QString &id)
    {
        // The service lives only for this call, so the theme is returned by value. runSync has to
        // finish setTheme before materialTheme is read.
        ThemeService service;
        runSync(service.setTheme(id));
        return service.materialTheme();
    }
    // A widget deep in a subtree that puts `theme` in place.
    QWidget *under(const MaterialTheme &theme)
    {
        // A test may call this repeatedly: each call puts its theme on the same root and adds a
        // new section. The widgets belong to root and are deleted with it.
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
    // An assertion that stops the test, since the colours below mean little if the theme was not
    // recognised as a catalogue one.
    ASSERT_TRUE(palette.catalogueTheme.has_value());
    EXPECT_TRUE(palette.isDark);
    EXPECT_EQ(palette.muted(), 0xB3FFFFFFu); // the entry's translucent white, not a fallback
    EXPECT_EQ(palette.border(), starry.scheme.outlineVariant);
    EXPECT_EQ(palette.chrome(), starry.scheme.surfaceContainer);
    EXPECT_EQ(palette.selected(), starry.scheme.primaryContainer);

    // The casts give both elements one type, which a braced list in a range-for needs. Both
    // features must then give the same colours.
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
    // Filled by position, and the eight colours share one type, so a swapped pair would still
    // compile.
    struct Case {
        Brightness brightness;
        QRgb border, muted, chrome, selected, background, card, text, primary;
    };
    for (const Case &c : {Case{Brightness::Dark, 0xFF453C55, 0xFFB8AEC7, 0xFF2B2539, 0xFF403453, 0xFF15131C,
                               0xFF211D2D, 0xFFEAE5F5, 0xFFB6A5F1},
                          Case{Brightness::Light, 0xFFD8D0E6, 0xFF716D80, 0xFFE5DEF1, 0xFFD8CEE9, 0xFFEEEAF6,
                               0xFFFAF8FD, 0xFF17295C, 0xFF4F3E94}}) {
        // The seed is the same in both rounds, so only the brightness can account for the
        // different expected colours.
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
        // The `muted` column serves twice: the subtitle colour must equal the palette's muted
        // colour.
        EXPECT_EQ(moments.subtitleColor(), c.muted);
        EXPECT_EQ(moments.primaryColor(), c.primary);
        EXPECT_EQ(ReelTheme::of(leaf).textColor(), c.text);
    }
}

// What is drawn over photos and videos, on a found word or on the user's own bubble does not
// follow the theme: the photo, the highlight and the bubble look the same in every theme.
TEST_F(CampusPaletteTest, ColoursOverMediaMatchesAndBubblesAreTheSameInEveryTheme)
{
    using Role = QRgb (CampusPalette::*)() const;
    // Pointers to the getters let one loop compare them all, and the names identify a failing
    // role. A new theme-independent role is checked only once it is listed here.
    const std::vector<std::pair<const char *, Role>> roles{
        {"mediaScrim", &CampusPalette::mediaScrim},
        {"mediaCountPill", &CampusPalette::mediaCountPill},
        {"photoTileBackdrop", &CampusPalette::photoTileBackdrop},
        {"photoTileButton", &CampusPalette::photoTileButton},
        {"sheetHandle", &CampusPalette::sheetHandle},
        {"sheetHandleOnMedia", &CampusPalette::sheetHandleOnMedia},
        {"textMatch", &CampusPalette::textMatch},
        {"onTextMatch", &CampusPalette::onTextMatch},
        {"onOwnBubble", &CampusPalette::onOwnBubble},
        {"reactionBarEdge", &CampusPalette::reactionBarEdge},
        {"brokenImageText", &CampusPalette::brokenImageText},
    };
    // Light is the reference. Dark tests a change of brightness, starry a catalogue theme.
    const CampusPalette light = CampusPalette::fromTheme(MaterialTheme::fromSeed(0xFF0EA5E9, Brightness::Light));
    const std::vector<std::pair<const char *, CampusPalette>> others{
        {"dark", CampusPalette::fromTheme(MaterialTheme::fromSeed(0xFF0EA5E9, Brightness::Dark))},
        {"starry", CampusPalette::fromTheme(catalogueTheme(QStringLiteral("starry")))},
    };
    for (const auto &[name, role] : roles)
        for (const auto &[theme, palette] : others)
            EXPECT_EQ((palette.*role)(), (light.*role)()) << name << " under " << theme;
}

// Text and icons keep 4.5:1 on what they are drawn on, a translucent fill taken over the worst
// photo under it (a white one).
TEST_F(CampusPaletteTest, TextOverMediaAndMatchesReads)
{
    const CampusPalette p = CampusPalette::fromTheme(MaterialTheme::fromSeed(0xFF0EA5E9, Brightness::Dark));
    // White lifts a translucent fill the most, which leaves the least contrast for light text on
    // it.
    const QRgb whitePhoto = 0xFFFFFFFF;
    struct Case {
        const char *name;
        QRgb text, fill;
    };
    // Only the fills laid on a photo are flattened; the others are compared as they are. The limit
    // of 4.5 is strict: grey 0x767676 on white passes at about 4.54, 0x777777 fails at about 4.48.
    for (const Case &c : {Case{"a found word", p.onTextMatch(), p.textMatch()},
                          Case{"a round button on a photo", p.onMedia(), over(p.mediaScrim(), whitePhoto)},
                          Case{"the page count on a photo", p.onMedia(), over(p.mediaCountPill(), whitePhoto)},
                          Case{"a corner button on a photo tile", p.onMedia(), over(p.photoTileButton(), whitePhoto)},
                          Case{"a light button over media", p.mediaBackdrop(), p.onMedia()},
                          Case{"a retry on an own bubble", p.onOwnBubble(), p.ownBubble()}})
        EXPECT_GE(contrast(c.text, c.fill), 4.5) << c.name;
}

TEST_F(CampusPaletteTest, PolishingIsIdempotentAndLeavesCatalogueThemesAlone)
{
    const MaterialTheme catalogue = catalogueTheme(QStringLiteral("golden"));
    EXPECT_EQ(polishCampusTheme(catalogue), catalogue);

    for (Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        const MaterialTheme plain = MaterialTheme::fromSeed(0xFF22C55E, brightness);
        const MaterialTheme once = polishCampusTheme(plain);
        EXPECT_EQ(polishCampusTheme(once), once);
        // Without this, a polish that did nothing would pass the idempotence check above.
        EXPECT_FALSE(once == plain);
        EXPECT_TRUE(once.appBar.centerTitle);
        EXPECT_EQ(once.appBar.titleWeight, 800);
        EXPECT_EQ(once.card.elevation, 0);
    }
    const MaterialTheme dark = polishCampusTheme(MaterialTheme::fromSeed(0xFF22C55E, Brightness::Dark));
    // The same values as the dark house background and card colours expected earlier.
    EXPECT_EQ(dark.scaffoldBackground, 0xFF15131Cu);
    EXPECT_EQ(dark.input.fillColor, 0xFF211D2Du);
    EXPECT_EQ(dark.scheme, ColorScheme::tonalSpot(0xFF22C55E, Brightness::Dark)); // dark keeps the scheme

    const MaterialTheme light = polishCampusTheme(MaterialTheme::fromSeed(0xFF22C55E, Brightness::Light));
    // In light the scheme does change: primary and outlineVariant take the house primary and
    // border colours, while secondary still comes from the seed.
    EXPECT_EQ(light.scheme.primary, 0xFF4F3E94u);
    EXPECT_EQ(light.scheme.outlineVariant, 0xFFD8D0E6u);
    EXPECT_EQ(light.scheme.secondary, ColorScheme::tonalSpot(0xFF22C55E, Brightness::Light).secondary);
    EXPECT_EQ(light.dialog.radius, 24);
    // QMargins takes left, top, right, bottom, so this is 20 at the sides and 24 above and below.
    EXPECT_EQ(light.dialog.insetPadding, QMargins(20, 24, 20, 24));
    EXPECT_EQ(light.bottomSheet.maxWidth, 680);
    EXPECT_TRUE(light.bottomSheet.showDragHandle);
    EXPECT_TRUE(light.snackBar.floating);
}

} // namespace
} // namespace nestova::test
