#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "app/widgets/breakpoint.h"
#include "app/widgets/centred_column.h"
#include "app/widgets/extended_floating_button.h"
#include "app/widgets/theme_follower.h"
#include "engine/theme/theme_scope.h"
#include "engine/theme/theme_style.h"
#include "tests/support/app_test.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

const MaterialTheme kLight = MaterialTheme::fromSeed(0xFF6750A4, Brightness::Light);
const MaterialTheme kDark = MaterialTheme::fromSeed(0xFF6750A4, Brightness::Dark);

class LayoutKitTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        ThemeScope::setAppTheme(kLight);
    }
    void TearDown() override
    {
        ThemeScope::setAppTheme(kLight);
        AppTest::TearDown();
    }
};

TEST_F(LayoutKitTest, EachBreakpointSwitchesAtItsOwnBoundary)
{
    struct Case {
        const char *name;
        Breakpoint breakpoint;
        int lastNarrow;
        int firstWide;
    };
    const Case cases[] = {
        {"shell rail", breakpoints::kShellRail, 979, 980},
        // The sign-in page splits only when wider than 880: 880 itself stays one column.
        {"sign-in brand panel", breakpoints::kSignInBrandPanel, 880, 881},
        {"explore two columns", breakpoints::kExploreTwoColumns, 679, 680},
        {"location picker side by side", breakpoints::kLocationPickerSideBySide, 599, 600},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(c.breakpoint.reachedBy(c.lastNarrow)) << c.name;
        EXPECT_TRUE(c.breakpoint.reachedBy(c.firstWide)) << c.name;
        EXPECT_TRUE(c.breakpoint.reachedBy(c.firstWide + 500)) << c.name;
    }
}

TEST_F(LayoutKitTest, TheColumnIsCentredAndNoWiderThanItsMaximum)
{
    struct Case {
        int available;
        int columnWidth;
    };
    // Margins of 16 at the sides: narrower pages give the column all but those.
    const Case cases[] = {{1200, 720}, {752, 720}, {600, 568}, {300, 268}};
    for (const Case &c : cases) {
        CentredColumn holder(720);
        auto *field = new QLabel(QStringLiteral("A field"));
        holder.columnLayout()->addWidget(field);
        holder.resize(c.available, 400);
        holder.show();
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QRect column = holder.column()->geometry();
        EXPECT_EQ(column.width(), c.columnWidth) << c.available;
        // As much room on the left as on the right (a pixel of rounding aside).
        EXPECT_LE(qAbs(column.left() - (c.available - 1 - column.right())), 1) << c.available;
        EXPECT_EQ(column.top(), 16) << c.available;
    }
}

TEST_F(LayoutKitTest, AFollowerRunsAgainOnlyWhenTheThemeInForceChanges)
{
    QWidget page;
    auto *label = new QLabel(QStringLiteral("Themed"), &page);
    QList<bool> applied; // the darkness of each theme applied, in order
    ThemeFollower::follow(label, [&](const MaterialTheme &theme) {
        applied << theme.isDark();
        // Restyling the watched widget itself must not come back as another theme change.
        label->setStyleSheet(QStringLiteral("color: %1;").arg(ThemeStyle::css(theme.scheme.primary)));
    });
    page.show();
    EXPECT_EQ(applied, QList<bool>{false});

    ThemeScope::setAppTheme(kDark);
    EXPECT_EQ(applied, (QList<bool>{false, true}));
    // The same theme again, and events that change no theme, run nothing.
    ThemeScope::setAppTheme(kDark);
    page.setStyleSheet(QStringLiteral("QLabel { font-size: 15px; }"));
    EXPECT_EQ(applied, (QList<bool>{false, true}));

    // A theme put on a subtree above the widget reaches it, and so does its removal.
    ThemeScope::put(&page, kLight);
    EXPECT_EQ(applied, (QList<bool>{false, true, false}));
    ThemeScope::clear(&page);
    EXPECT_EQ(applied, (QList<bool>{false, true, false, true}));
}

TEST_F(LayoutKitTest, AWidgetMovedUnderAnotherThemeTakesIt)
{
    QWidget darkArea;
    ThemeScope::put(&darkArea, kDark);
    QLabel label(QStringLiteral("Moving"));
    QRgb primary = 0;
    ThemeFollower::styleSheet(&label, [&](const MaterialTheme &theme) {
        primary = theme.scheme.primary;
        return QStringLiteral("QLabel { color: %1; }").arg(ThemeStyle::css(theme.scheme.primary));
    });
    EXPECT_EQ(primary, kLight.scheme.primary);
    EXPECT_TRUE(label.styleSheet().contains(ThemeStyle::css(kLight.scheme.primary)));

    label.setParent(&darkArea);
    EXPECT_EQ(primary, kDark.scheme.primary);
    EXPECT_TRUE(label.styleSheet().contains(ThemeStyle::css(kDark.scheme.primary)));
    label.setParent(nullptr);
}

TEST_F(LayoutKitTest, AThemedStyleSheetRepaintsInTheNewTheme)
{
    QWidget page;
    page.resize(200, 100);
    auto *layout = new QVBoxLayout(&page);
    auto *swatch = new QLabel(&page);
    swatch->setMinimumSize(100, 50);
    layout->addWidget(swatch);
    ThemeFollower::styleSheet(swatch, [](const MaterialTheme &theme) {
        return QStringLiteral("QLabel { background: %1; }").arg(ThemeStyle::css(theme.scheme.primaryContainer));
    });
    page.show();
    const QPoint middle(swatch->width() / 2, swatch->height() / 2);
    EXPECT_TRUE(nearColour(drawnColour(&page, swatch, middle), QColor::fromRgba(kLight.scheme.primaryContainer)));
    ThemeScope::setAppTheme(kDark);
    EXPECT_TRUE(nearColour(drawnColour(&page, swatch, middle), QColor::fromRgba(kDark.scheme.primaryContainer)));
}

// The floating button is filled in the primary container and follows a theme switched after it
// was made; its text is drawn in the colour on that container.
TEST_F(LayoutKitTest, TheFloatingButtonFillsInTheThemesPrimaryContainerAndFollowsASwitch)
{
    QWidget page;
    page.resize(300, 100);
    auto *button = new ExtendedFloatingButton(QStringLiteral("Add post"), QStringLiteral("add"), &page);
    button->move(10, 10);
    button->resize(200, button->height());
    page.show();
    EXPECT_EQ(button->height(), ExtendedFloatingButton::kHeight);
    const QPoint fill(button->width() - 6, button->height() / 2);
    for (const MaterialTheme *theme : {&kLight, &kDark}) {
        ThemeScope::setAppTheme(*theme);
        EXPECT_TRUE(nearColour(drawnColour(&page, button, fill), QColor::fromRgba(theme->scheme.primaryContainer)));
        EXPECT_TRUE(button->styleSheet().contains(QColor::fromRgba(theme->scheme.onPrimaryContainer).name()));
    }
}

} // namespace
} // namespace nestova::test
