/*
 * Checks that text and icons contrast enough with what they are painted on, in the light and the
 * dark theme. The second test builds real widgets under a theme, lets their layout settle, takes
 * foregrounds from palettes, glyphs and theme values and most backgrounds from rendered pixels,
 * then puts the pairs through contrastRatio. The first test pins contrastRatio to known values,
 * since the second has no meaning without it. The theme is state that outlives a widget, so it is
 * chosen before the widgets are built and put back to light in TearDown.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QToolButton>
#include <functional>
#include <vector>

#include "app/screens/chat/conversation_timeline.h"
#include "app/screens/chat/dm_composer.h"
#include "app/screens/forum/post_card.h"
#include "app/screens/shell/campus_shell.h"
#include "app/services/communication/social_api.h"
#include "app/utils/post_record.h"
#include "app/widgets/app_wordmark.h"
#include "app/widgets/button_loading_indicator.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/contrast.h"
#include "tests/support/live_test.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// These are the WCAG AA minimums for normal-size text and for graphics. They are compared with "at
// least", so a ratio of exactly 4.5 passes.
constexpr double kText = 4.5;
constexpr double kIcon = 3.0;

// The colour a label's text is drawn in (its own style sheet included).
QColor textColour(QWidget *label)
{
    // Qt applies a style sheet's colours to the palette when it polishes the widget, so reading
    // the palette earlier could give the inherited colour instead.
    label->ensurePolished();
    return label->palette().color(QPalette::WindowText);
}

// Matches on the caption instead of taking the first QLabel, so any other label inside the
// destination is passed over. Gives nullptr when no label carries the tab's text.
QLabel *tabLabel(CampusNavigationRail &rail, int index)
{
    for (QLabel *label : rail.destination(index)->findChildren<QLabel *>())
        if (label->text() == CampusShell::tabLabel(index))
            return label;
    return nullptr;
}

// Activating one layout can post new layout requests for nested widgets, so a single round may
// leave inner geometry stale. The sample points below are computed from widget sizes and need the
// final ones.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

class ThemeContrastTest : public LiveTest {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        backend->on("GET", "/accommodation/applications/pending-count", FakeReply::json(QJsonObject{{"count", 0}}));
    }
    void TearDown() override
    {
        // The contrast test ends its last pass in the dark theme, and a failed ASSERT leaves the
        // test body early; restoring here covers both.
        useCatalogueTheme(QStringLiteral("light"));
        LiveTest::TearDown();
    }
};

// The ratio on known points: black on white, a colour on itself, the greys just either side of
// 4.5:1 on white, and a translucent white laid over black.
TEST_F(ThemeContrastTest, TheRatioFollowsTheRelativeLuminanceFormula)
{
    struct Case {
        QColor foreground;
        QColor background;
        double ratio;
    };
    // Black on white is (1.0 + 0.05) / (0 + 0.05) = 21. In the last case alpha 128 over black
    // gives 255 * 128 / 255 = 128, which is 0x80, so the translucent white must score the same as
    // that opaque grey.
    const Case cases[] = {
        {Qt::black, Qt::white, 21.0},
        {QColor(0x4F, 0x3E, 0x94), QColor(0x4F, 0x3E, 0x94), 1.0},
        {QColor(0x76, 0x76, 0x76), Qt::white, 4.54},
        {QColor(0x77, 0x77, 0x77), Qt::white, 4.48},
        {QColor(255, 255, 255, 128), Qt::black, contrastRatio(QColor(0x80, 0x80, 0x80), Qt::black)},
    };
    // The tolerance of 0.01 is well below the 0.06 between the two greys, so a formula that mixed
    // them up would fail.
    for (const Case &c : cases)
        EXPECT_NEAR(contrastRatio(c.foreground, c.background), c.ratio, 0.01)
            << c.foreground.name(QColor::HexArgb).toStdString() << " on " << c.background.name().toStdString();
}

// Each colour that text or an icon is drawn in, against what it is drawn on, in the light and
// the dark theme: at least 4.5:1 for text and 3:1 for icons. The colours are read from the
// widgets as they draw them (a label's style, an icon's glyph, a rendered background).
TEST_F(ThemeContrastTest, TextAndIconsStandOutFromWhatTheyAreDrawnOn)
{
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        CampusNavigationRail rail(CampusShell::home, {});
        rail.resize(CampusNavigationRail::kWidth, 600);
        rail.show();
        CampusBottomNavigation bar(CampusShell::home, {});
        bar.resize(800, CampusBottomNavigation::kHeight);
        bar.show();
        DmComposer composer;
        composer.resize(600, 80);
        composer.show();
        DmComposer sending; // a message on its way: the bars stand in the action button
        DmComposer::Params busy;
        busy.busy = true;
        sending.setParams(busy);
        sending.resize(600, 80);
        sending.show();
        PostCard card(PostRecord::make(QJsonObject{{"id", "p1"},
                                                   {"userId", "u-author"},
                                                   {"username", "tendai"},
                                                   {"createdAt", "2025-03-05T10:00:00Z"},
                                                   {"caption", "Library steps"}}),
                      std::make_shared<SocialApi>(), {});
        card.resize(600, 400);
        card.show();
        settle();
        // Proves that the theme switch reached the widgets; otherwise the dark pass could measure
        // the light colours a second time and still succeed.
        ASSERT_EQ(ThemeScope::of(&rail).isDark(), QLatin1String(theme) == QLatin1String("dark"));

        QWidget *railHome = rail.destination(CampusShell::home);
        // Samples near the right edge at half height, to read the fill of the selected destination
        // and not its icon or label.
        const QColor railSelected = drawnColour(&rail, railHome, QPoint(railHome->width() - 12, railHome->height() / 2));
        auto *wordmark = rail.findChild<AppWordmark *>();
        ASSERT_NE(wordmark, nullptr);
        const QColor railChrome =
            drawnColour(&rail, &rail, QPoint(CampusNavigationRail::kWidth - 6, wordmark->geometry().center().y()));
        QWidget *barHome = bar.destination(CampusShell::home);
        const QColor barSelected = drawnColour(&bar, barHome, QPoint(8, barHome->height() / 2));
        QWidget *barMarket = bar.destination(CampusShell::market);
        const QColor barChrome = drawnColour(&bar, barMarket, QPoint(2, 2));
        QToolButton *action = composer.actionButton();
        // Makes sure the glyph measured below is the microphone, as the pair's name claims, before
        // its colour is read from the button's icon.
        ASSERT_EQ(action->property("materialIcon").toString(), QStringLiteral("mic"));
        const QColor actionFill = drawnColour(&composer, action, QPoint(5, action->height() / 2)); // left of the glyph
        QToolButton *busyAction = sending.actionButton();
        // The bars' colour is compared with this button's fill, which means something only while
        // the bars are really shown.
        ASSERT_TRUE(sending.busyMark()->isVisible());
        const QColor busyFill = drawnColour(&sending, busyAction, QPoint(5, busyAction->height() / 2)); // left of the bars
        auto *date = card.findChild<QLabel *>("postDate");
        ASSERT_NE(date, nullptr);
        const QColor cardSurface = drawnColour(&card, &card, QPoint(card.width() - 4, 4));
        const MaterialTheme t = ThemeScope::of(&rail);
        const MessageRowWidget::BubbleColours own = MessageRowWidget::bubbleColours(t, true);
        const MessageRowWidget::BubbleColours others = MessageRowWidget::bubbleColours(t, false);
        // fromRgba keeps the alpha channel, whereas constructing a QColor straight from a QRgb
        // ignores it and gives an opaque colour.
        const auto rgba = [](QRgb colour) { return QColor::fromRgba(colour); };

        struct Pair {
            const char *name;
            QColor foreground;
            QColor background;
            double minimum;
        };
        // The icon labels are found by object name, with suffix 0 paired with the home tab and 3
        // with the market tab; a change in tab order has to be followed here.
        const std::vector<Pair> pairs{
            {"rail: the selected tab's label", textColour(tabLabel(rail, CampusShell::home)), railSelected, kText},
            {"rail: the selected tab's icon", textColour(rail.findChild<QLabel *>("destinationIcon0")), railSelected, kIcon},
            {"rail: an unselected tab's label", textColour(tabLabel(rail, CampusShell::market)), railChrome, kText},
            {"rail: an unselected tab's icon", textColour(rail.findChild<QLabel *>("destinationIcon3")), railChrome, kIcon},
            {"rail: the wordmark's first part", rgba(wordmark->leadingColour()), railChrome, kText},
            {"rail: the wordmark's second part", rgba(wordmark->trailingColour()), railChrome, kText},
            {"bottom bar: the selected tab's icon", textColour(bar.findChild<QLabel *>("destinationIcon0")), barSelected, kIcon},
            {"composer: the microphone on the action button", glyphColour(action->icon(), 22), actionFill, kIcon},
            {"bottom bar: an unselected tab's icon", textColour(bar.findChild<QLabel *>("destinationIcon3")), barChrome, kIcon},
            {"composer: the sending bars on the action button", QColor::fromRgba(sending.busyMark()->barColor()), busyFill, kIcon},
            {"post card: the date", textColour(date), cardSurface, kText},
            {"own bubble: text", rgba(own.text), rgba(own.fill), kText},
            {"own bubble: a link", rgba(own.link), rgba(own.fill), kText},
            {"others' bubble: text", rgba(others.text), rgba(others.fill), kText},
            {"others' bubble: a link", rgba(others.link), rgba(others.fill), kText},
        };
        for (const Pair &pair : pairs) {
            // An invalid QColor reads as black and could produce a believable ratio, so it stops
            // the test before the ratio is computed.
            ASSERT_TRUE(pair.foreground.isValid() && pair.background.isValid()) << theme << ": " << pair.name;
            const double ratio = contrastRatio(pair.foreground, pair.background);
            // EXPECT instead of ASSERT lets the loop go on, so one run reports all the pairs that
            // fall short, with theme, colours and ratio.
            EXPECT_GE(ratio, pair.minimum) << theme << ": " << pair.name << " " << pair.foreground.name(QColor::HexArgb).toStdString()
                                           << " on " << pair.background.name().toStdString() << " is " << ratio << ":1";
        }
    }
}

} // namespace
} // namespace nestova::test
