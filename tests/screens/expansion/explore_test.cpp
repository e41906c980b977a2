/*
 * Follows Explore from the capabilities reply that decides whether its entry button exists,
 * through the page and its tile, to Creator Studio. Separate tests check the tile grid on its own
 * with plain blocks of known height, the grid inside the page at two window widths, and the
 * colours actually drawn before and after a theme switch. Sizes and pixels are read only after the
 * pending layout requests have been delivered, because earlier values would be those of an
 * unfinished layout.
 */
#include <QSignalSpy>
#include <QLabel>
#include <QToolButton>

#include "app/screens/expansion/creator_studio_screen.h"
#include "app/screens/expansion/expansion_entry.h"
#include "app/screens/expansion/explore_screen.h"
#include "app/screens/expansion/feature_page.h"
#include "engine/app_bar.h"
#include "engine/theme/theme_scope.h"
#include "tests/screens/expansion/expansion_fixture.h"
#include "tests/support/screenshot.h"

using namespace nestova;
using namespace nestova::test;

namespace {

class ExploreTest : public ExpansionTest {};

// A tile stand-in of a given height.
QWidget *block(int height)
{
    auto *w = new QWidget;
    // The grid's row heights in the test below come straight from these minimum heights.
    w->setMinimumHeight(height);
    return w;
}

} // namespace

TEST_F(ExploreTest, TheEntryShowsOnlyWhenExploreIsEnabledAsTheBooleanTrue)
{
    struct Case {
        const char *what;
        FakeReply reply;
        bool shown;
    };
    // The near misses matter most: a loose conversion to bool would let the text "true" or the
    // number 1 through. A missing key and a failed request must hide the entry just as false does.
    const Case cases[] = {
        {"true", FakeReply::json(QJsonObject{{"enabled", true}, {"verificationAvailable", true}}), true},
        {"the text true", FakeReply::json(QJsonObject{{"enabled", "true"}}), false},
        {"one", FakeReply::json(QJsonObject{{"enabled", 1}}), false},
        {"false", FakeReply::json(QJsonObject{{"enabled", false}}), false},
        {"absent", FakeReply::json(QJsonObject{}), false},
        {"a failure", FakeReply::error(503, "DOWN", "Down"), false},
    };
    int built = 0;
    for (const Case &c : cases) {
        // The reply is set before the entry is built, because the entry asks for the capabilities
        // by itself.
        backend->on("GET", "/expansion/capabilities", c.reply);
        ExpansionEntry entry(api);
        ++built;
        // The spy is attached after construction, so the test relies on loaded being emitted from
        // the event loop and not from within the constructor.
        QSignalSpy loaded(&entry, &ExpansionEntry::loaded);
        ASSERT_TRUE(loaded.wait(10000)) << c.what;
        EXPECT_EQ(entry.button() != nullptr, c.shown) << c.what;
        // button() is null for a hidden entry, so its tooltip is read only in the shown case. For
        // a hidden one the width may be 0 or, with an invalid size hint, -1; both count as no
        // space.
        if (c.shown)
            EXPECT_EQ(entry.button()->toolTip(), "Explore Nestova");
        else
            EXPECT_EQ(entry.sizeHint().width() <= 0, true) << c.what << " takes no space";
    }
    // Each entry built asks again; nothing is kept between them.
    EXPECT_EQ(backend->count("GET", "/expansion/capabilities"), built);
}

TEST_F(ExploreTest, TheEntryOpensExploreWhoseTileOpensCreatorStudio)
{
    backend->on("GET", "/expansion/capabilities", FakeReply::json(QJsonObject{{"enabled", true}}));
    auto *home = new QWidget;
    Pending<QVariant> root(navigator.push(home));
    // The entry is a child of a page on the navigator, and that navigator is where its click opens
    // Explore.
    auto *entry = new ExpansionEntry(api, home);
    // The button does not exist until the capabilities reply has been handled.
    ASSERT_TRUE(waitUntil([&] { return entry->button() != nullptr; }));
    entry->button()->click();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ExploreScreen *>(navigator.topRoute()) != nullptr; }));
    auto *explore = qobject_cast<ExploreScreen *>(navigator.topRoute());
    EXPECT_EQ(explore->page()->appBar()->title(), "Explore Nestova");
    EXPECT_TRUE(texts(explore).contains("More to campus life."));
    EXPECT_TRUE(texts(explore).contains("Create & grow"));
    const QList<ExploreTile *> tiles = explore->findChildren<ExploreTile *>();
    ASSERT_EQ(tiles.size(), 1);
    EXPECT_EQ(tiles[0]->entry().title, "Creator Studio");
    EXPECT_EQ(tiles[0]->entry().subtitle, "Coming soon · Video editing tools");

    tiles[0]->tap();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<CreatorStudioScreen *>(navigator.topRoute()) != nullptr; }));
    auto *studio = qobject_cast<CreatorStudioScreen *>(navigator.topRoute());
    EXPECT_EQ(studio->page()->appBar()->title(), "Creator Studio");
    const QStringList shown = texts(studio);
    for (const QString &text : {CreatorStudioScreen::kComingSoon, CreatorStudioScreen::kLead, CreatorStudioScreen::kText,
                                CreatorStudioScreen::kNotYet})
        EXPECT_TRUE(shown.contains(text)) << text.toStdString();
}

TEST_F(ExploreTest, TheGridHasTwoColumnsFrom680Pixels)
{
    // Three different heights, so that a tile in the wrong place or a row of the wrong height
    // shows in the numbers.
    ExploreGrid grid({block(60), block(80), block(50)});
    grid.show();
    // One pixel below the limit the tiles are stacked with gaps of 12: tops at 0, 60 + 12 = 72 and
    // 72 + 80 + 12 = 164, and a total height of 164 + 50 = 214.
    grid.resize(679, grid.heightForWidth(679));
    EXPECT_EQ(grid.columns(), 1);
    const QList<QWidget *> tiles = grid.tiles();
    EXPECT_EQ(tiles[0]->geometry(), QRect(0, 0, 679, 60));
    EXPECT_EQ(tiles[1]->geometry(), QRect(0, 72, 679, 80));
    EXPECT_EQ(tiles[2]->geometry(), QRect(0, 164, 679, 50));
    EXPECT_EQ(grid.heightForWidth(679), 214);

    // One pixel more gives two columns. The second starts at 334 + 12 = 346, the first tile is
    // stretched from 60 to its neighbour's 80, and the third starts a new row at 80 + 12 = 92,
    // which makes the total 92 + 50 = 142.
    grid.resize(680, grid.heightForWidth(680));
    EXPECT_EQ(grid.columns(), 2);
    // Tiles are (680 − 12) / 2 wide; a row is as tall as its tallest tile.
    EXPECT_EQ(tiles[0]->geometry(), QRect(0, 0, 334, 80));
    EXPECT_EQ(tiles[1]->geometry(), QRect(346, 0, 334, 80));
    EXPECT_EQ(tiles[2]->geometry(), QRect(0, 92, 334, 50));
    EXPECT_EQ(grid.heightForWidth(680), 142);
}

TEST_F(ExploreTest, ExploreLaysOutItsTilesByTheWidthInsideThePage)
{
    auto *explore = new ExploreScreen(api);
    Pending<QVariant> shown(navigator.push(explore));
    // The limit applies to the grid's own width, not the window's: a window of 760 must still
    // leave the grid at least 680, while one of 600 cannot.
    for (const auto &[width, columns] : {std::pair{760, 2}, std::pair{600, 1}}) {
        navigator.resize(width, 700);
        // The resize is handled first, then the layout requests it posted are delivered, and the
        // last turn handles what those caused in their turn.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        // The first check ties the column count to the width the grid really got; the second pins
        // the number, so a wrong rule in columnsFor() cannot hide behind itself.
        EXPECT_EQ(explore->grid()->columns(), ExploreGrid::columnsFor(explore->grid()->width())) << width;
        EXPECT_EQ(explore->grid()->columns(), columns) << width << " gives a grid " << explore->grid()->width() << " wide";
    }
}

// Explore built under the light look takes the dark one's colours once the user switches: the
// header's fill and the tile's fill.
TEST_F(ExploreTest, SwitchingFromLightToDarkRedrawsTheHeaderAndTheTiles)
{
    useCatalogueTheme(QStringLiteral("light"));
    auto *explore = new ExploreScreen(api);
    Pending<QVariant> shown(navigator.push(explore));
    navigator.resize(900, 700);
    navigator.show();
    // The fill points below are worked out from the widgets' sizes, so the layout has to be done
    // by now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget *header = explore->findChild<QWidget *>(QStringLiteral("exploreHeader"));
    ASSERT_NE(header, nullptr);
    QWidget *tile = explore->grid()->tiles().value(0);
    ASSERT_NE(tile, nullptr);
    // Clear of the rounded corners, the border, the texts and the icons.
    const QPoint headerFill(header->width() - 12, header->height() / 2);
    // Both points are computed once and used for both themes, so the check assumes that switching
    // the theme leaves the sizes as they are.
    const QPoint tileFill(tile->width() - 4, tile->height() / 2);
    // Compares pixels as they are drawn with the given theme's scheme, so a widget that knows the
    // new theme but still paints the old colours fails.
    const auto expectDrawnIn = [&](const MaterialTheme &theme, const char *name) {
        EXPECT_TRUE(nearColour(drawnColour(&navigator, header, headerFill), QColor::fromRgba(theme.scheme.primaryContainer))) << name;
        EXPECT_TRUE(nearColour(drawnColour(&navigator, tile, tileFill), QColor::fromRgba(theme.scheme.surfaceContainerLow))) << name;
    };
    // A copy, so the light colours are still at hand after the switch.
    const MaterialTheme light = ThemeScope::of(tile);
    expectDrawnIn(light, "light");

    useCatalogueTheme(QStringLiteral("dark"));
    const MaterialTheme dark = ThemeScope::of(tile);
    ASSERT_TRUE(dark.isDark());
    // If the two themes shared this colour, the dark check of the header would pass even without a
    // redraw.
    ASSERT_FALSE(nearColour(QColor::fromRgba(light.scheme.primaryContainer), QColor::fromRgba(dark.scheme.primaryContainer)));
    expectDrawnIn(dark, "dark");
}
