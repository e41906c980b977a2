/*
 * Checks the FAQ page in three ways: the filter as plain static functions, the page as it reacts
 * to clicks and typing, and its colours as they are really drawn. A search text and one topic chip
 * together decide which questions show, and the count line and the empty block follow from that.
 * The colour tests take pixels from the rendered widgets and compare them with the theme in force.
 */
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/screens/settings/faqs_screen.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using FaqsScreenTest = AppTest;

// Question numbers as the page lists them, from 1.
QList<int> numbers(const QList<int> &indexes)
{
    // The filter returns indexes from 0, so index 6 is question 7 in the expected lists.
    QList<int> out;
    for (int i : indexes)
        out << i + 1;
    return out;
}

TEST_F(FaqsScreenTest, ChipsAndSearchNarrowTheList)
{
    struct Case {
        QString search;
        QString chip;
        QList<int> shown;
        QString count;
    };
    // A question can belong to two topics: 3 is listed under both Stays and Marketplace. Search
    // and chip must both match, so "payment", which finds question 4 under All, finds nothing
    // under Connect. The heading "Common questions" stands only while neither filters; otherwise
    // the count shows, with "1 answer" in the singular.
    const QList<Case> cases{
        {"", "All", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "Common questions"},
        {"", "Stays", {2, 3}, "2 answers"},
        {"", "Marketplace", {3, 4}, "2 answers"},
        {"", "Connect", {5, 6, 7}, "3 answers"},
        {"", "Account", {1, 8, 9, 10}, "4 answers"},
        {"spillbox", "All", {7}, "1 answer"},
        {"  alerts  ", "All", {3}, "1 answer"},
        {"PAYMENT", "All", {4}, "1 answer"},     // found in the answer only, case ignored
        {"payment", "Connect", {}, "0 answers"},
        {"   ", "All", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, "Common questions"},
        {"alerts", "Marketplace", {3}, "1 answer"},
    };
    for (const Case &c : cases) {
        const QList<int> shown = FaqsScreen::matching(c.search, c.chip);
        EXPECT_EQ(numbers(shown), c.shown) << c.search.toStdString() << " / " << c.chip.toStdString();
        EXPECT_EQ(FaqsScreen::countText(c.search, c.chip, int(shown.size())), c.count) << c.search.toStdString();
    }
}

TEST_F(FaqsScreenTest, ThePageFollowsTheFieldAndTheChips)
{
    FaqsScreen page;
    page.resize(800, 900);
    // isVisible() is false for every child of a window that is not shown, so the page must be
    // shown before the checks.
    page.show();
    EXPECT_EQ(page.countLabel()->text(), "Common questions");
    EXPECT_FALSE(page.clearAction()->isVisible());
    // isHidden() looks at the block's own state, whereas isVisible() also depends on its parents.
    EXPECT_TRUE(page.emptyBlock()->isHidden());
    EXPECT_TRUE(page.chipButton("All")->isChecked());

    page.chipButton("Connect")->click();
    EXPECT_EQ(page.selectedChip(), "Connect");
    EXPECT_TRUE(page.chipButton("Connect")->isChecked());
    EXPECT_FALSE(page.chipButton("All")->isChecked());
    EXPECT_EQ(numbers(page.shownIndexes()), (QList<int>{5, 6, 7}));
    // Cards are indexed from 0: card 0 is question 1, which Connect leaves out, and card 4 is
    // question 5, which it keeps.
    EXPECT_FALSE(page.cards()[0]->isVisible());
    EXPECT_TRUE(page.cards()[4]->isVisible());

    // A card keeps its state while the filter hides it.
    page.cards()[6]->header()->click();
    EXPECT_TRUE(page.cards()[6]->isExpanded());
    page.searchInput()->setText("nothing like this");
    EXPECT_EQ(page.countLabel()->text(), "0 answers");
    EXPECT_FALSE(page.emptyBlock()->isHidden());
    EXPECT_FALSE(page.cards()[6]->isVisible());

    // One press undoes both filters, the search text and the chip.
    page.resetButton()->click();
    EXPECT_TRUE(page.searchInput()->text().isEmpty());
    EXPECT_EQ(page.selectedChip(), "All");
    EXPECT_EQ(page.countLabel()->text(), "Common questions");
    EXPECT_EQ(page.shownIndexes().size(), 10);
    EXPECT_TRUE(page.emptyBlock()->isHidden());
    // Card 6 was opened before it was filtered out and must come back open, so filtering may only
    // hide cards, not rebuild them.
    EXPECT_TRUE(page.cards()[6]->isExpanded());

    // Blanks alone can be cleared but filter nothing.
    page.searchInput()->setText("  ");
    EXPECT_TRUE(page.clearAction()->isVisible());
    EXPECT_EQ(page.clearAction()->text(), "Clear search");
    EXPECT_EQ(page.countLabel()->text(), "Common questions");
    page.clearAction()->trigger();
    EXPECT_TRUE(page.searchInput()->text().isEmpty());
    EXPECT_FALSE(page.clearAction()->isVisible());
}

// The selected topic stands out from the others in every catalogue look.
TEST_F(FaqsScreenTest, TheSelectedChipIsDrawnApart)
{
    for (const char *theme : {"light", "dark"}) {
        // Set before the page is built, so this test does not depend on a live theme switch.
        useCatalogueTheme(QString::fromLatin1(theme));
        FaqsScreen page;
        page.resize(800, 900);
        page.show();
        page.chipButton("Stays")->click();
        // The fill just inside the left end of the chip, clear of the border, the icon and the label.
        const auto fill = [](QPushButton *chip) {
            // The point scales with the chip: at a height of 32 it is x = 18, y = 16.
            return chip->grab().toImage().pixelColor(QPoint(chip->height() / 2 + 2, chip->height() / 2));
        };
        const QColor selected = fill(page.chipButton("Stays"));
        EXPECT_EQ(selected, QColor::fromRgba(ThemeScope::of(&page).scheme.secondaryContainer)) << theme;
        EXPECT_NE(selected, fill(page.chipButton("All"))) << theme;
    }
}

// A page built under the light look is drawn in the dark one once the user switches: the selected
// chip's fill, the heading's circle and the question icons all take the new theme's colours.
TEST_F(FaqsScreenTest, SwitchingFromLightToDarkRedrawsThePage)
{
    useCatalogueTheme(QStringLiteral("light"));
    FaqsScreen page;
    page.resize(800, 900);
    page.show();
    QPushButton *chip = page.chipButton("All");
    auto *circle = page.findChild<QWidget *>(QStringLiteral("faqsHeadingIcon"));
    ASSERT_NE(circle, nullptr);
    // The same spot as in the test above, measured once and used for both themes.
    const QPoint chipFill(chip->height() / 2 + 2, chip->height() / 2);
    const QPoint circleFill(4, circle->height() / 2); // inside the circle, left of the glyph
    // Runs once for each theme on the same page object, so the second run passes only if the page
    // has redrawn itself.
    const auto expectDrawnIn = [&](const MaterialTheme &theme, const char *name) {
        EXPECT_TRUE(nearColour(drawnColour(&page, chip, chipFill), QColor::fromRgba(theme.scheme.secondaryContainer))) << name;
        EXPECT_TRUE(nearColour(drawnColour(&page, circle, circleFill), QColor::fromRgba(theme.scheme.primaryContainer))) << name;
        const QImage icon = page.cards()[0]->header()->icon().pixmap(22, 22).toImage();
        // Edge pixels of an icon are partly transparent and blend with what lies behind, so only
        // fully opaque ones are compared. One pixel close to the primary colour is enough, and
        // both loops stop there.
        bool primaryInk = false;
        for (int y = 0; y < icon.height() && !primaryInk; ++y)
            for (int x = 0; x < icon.width() && !primaryInk; ++x)
                primaryInk = icon.pixelColor(x, y).alpha() == 255 &&
                             nearColour(icon.pixelColor(x, y), QColor::fromRgba(theme.scheme.primary), 2);
        EXPECT_TRUE(primaryInk) << name;
    };
    // Kept as a copy, because the light colours are still needed after the switch.
    const MaterialTheme light = ThemeScope::of(chip);
    expectDrawnIn(light, "light");

    useCatalogueTheme(QStringLiteral("dark"));
    const MaterialTheme dark = ThemeScope::of(chip);
    ASSERT_TRUE(dark.isDark());
    // If the two themes shared these colours, the dark check would pass without any redraw, so the
    // test stops here in that case.
    ASSERT_FALSE(nearColour(QColor::fromRgba(light.scheme.secondaryContainer), QColor::fromRgba(dark.scheme.secondaryContainer)));
    ASSERT_FALSE(nearColour(QColor::fromRgba(light.scheme.primaryContainer), QColor::fromRgba(dark.scheme.primaryContainer)));
    expectDrawnIn(dark, "dark");
}

} // namespace
} // namespace nestova::test
