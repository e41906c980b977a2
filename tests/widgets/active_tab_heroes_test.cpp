#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabBar>

#include "app/widgets/active_tab_heroes.h"
#include "app/widgets/skeleton_pulse.h"
#include "engine/tab_controller.h"
#include "engine/ticker_mode.h"
#include "tests/support/app_test.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// A tabbed view whose pages are all on screen side by side (as two pages are while one slides
// over the other), so that only the ticker mode can stop a page's animation.
class ActiveTabHeroesTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        view.resize(600, 200);
        TabController::provide(&view, &controller);
        auto *row = new QHBoxLayout(&view);
        for (int i = 0; i < 2; ++i) {
            pulses[i] = new SkeletonPulse(new QLabel(QStringLiteral("section %1").arg(i)));
            // Made first, then put into the view: it finds the controller when it joins.
            pages[i] = new ActiveTabHeroes(i, pulses[i]);
            row->addWidget(pages[i]);
        }
        view.show();
    }

    QWidget view;
    TabController controller{2};
    SkeletonPulse *pulses[2] = {};
    ActiveTabHeroes *pages[2] = {};
};

TEST_F(ActiveTabHeroesTest, OnlyTheSelectedTabAnimatesAndAnotherTabResumesWhenSelected)
{
    ASSERT_TRUE(pulses[1]->isVisible());
    EXPECT_EQ(pages[1]->controller(), &controller);
    EXPECT_TRUE(pulses[0]->isAnimating());
    EXPECT_FALSE(pulses[1]->isAnimating());
    EXPECT_TRUE(TickerMode::heroesEnabled(pulses[0]->child()));
    EXPECT_FALSE(TickerMode::heroesEnabled(pulses[1]->child()));

    clock->advance(504ms);
    EXPECT_NEAR(pulses[0]->opacity(), 0.675, 0.012);
    EXPECT_DOUBLE_EQ(pulses[1]->opacity(), SkeletonPulse::kLow); // it never moved

    controller.setIndex(1);
    EXPECT_FALSE(pulses[0]->isAnimating());
    EXPECT_TRUE(pulses[1]->isAnimating());
    EXPECT_FALSE(TickerMode::heroesEnabled(pulses[0]->child()));
    EXPECT_TRUE(TickerMode::heroesEnabled(pulses[1]->child()));
    const double left = pulses[0]->opacity();
    clock->advance(504ms);
    EXPECT_NEAR(pulses[1]->opacity(), 0.675, 0.012);
    EXPECT_DOUBLE_EQ(pulses[0]->opacity(), left);

    // Back on the first tab, its animation goes on from where it stood.
    controller.setIndex(0);
    EXPECT_TRUE(pulses[0]->isAnimating());
    EXPECT_FALSE(pulses[1]->isAnimating());
    clock->advance(496ms);
    EXPECT_NEAR(pulses[0]->opacity(), 0.9, 0.012);
}

TEST_F(ActiveTabHeroesTest, ATabBarBoundToTheControllerSwitchesThePages)
{
    QTabBar bar;
    bar.addTab(QStringLiteral("Chats"));
    bar.addTab(QStringLiteral("Groups"));
    controller.bindTabBar(&bar);
    bar.setCurrentIndex(1);
    EXPECT_EQ(controller.index(), 1);
    EXPECT_TRUE(pulses[1]->isAnimating());
    EXPECT_FALSE(pulses[0]->isAnimating());
    controller.setIndex(0);
    EXPECT_EQ(bar.currentIndex(), 0);
    EXPECT_TRUE(pulses[0]->isAnimating());
    // Out of range: nothing changes.
    controller.setIndex(2);
    EXPECT_EQ(controller.index(), 0);
}

TEST_F(ActiveTabHeroesTest, ASelectedTabInsideAPageThatIsSwitchedOffStaysOff)
{
    // The whole tabbed view sits in a shell page that is not the selected one.
    TickerMode::set(&view, false, false);
    EXPECT_FALSE(pulses[0]->isAnimating());
    EXPECT_FALSE(TickerMode::heroesEnabled(pulses[0]->child()));
    controller.setIndex(1);
    EXPECT_FALSE(pulses[1]->isAnimating());
    TickerMode::set(&view, true, true);
    EXPECT_TRUE(pulses[1]->isAnimating());
    EXPECT_FALSE(pulses[0]->isAnimating());
}

TEST_F(ActiveTabHeroesTest, APageMovedToAnotherViewFollowsThatViewsController)
{
    QWidget other;
    TabController otherController(3, 2);
    TabController::provide(&other, &otherController);
    auto *layout = new QHBoxLayout(&other);
    other.show();
    layout->addWidget(pages[1]); // tab 1 of a view on tab 2: off
    QCoreApplication::processEvents(); // the layout shows a moved widget on the next turn
    ASSERT_TRUE(pulses[1]->isVisible());
    EXPECT_EQ(pages[1]->controller(), &otherController);
    EXPECT_FALSE(pulses[1]->isAnimating());
    controller.setIndex(1); // the old view's change no longer reaches it
    EXPECT_FALSE(pulses[1]->isAnimating());
    otherController.setIndex(1);
    EXPECT_TRUE(pulses[1]->isAnimating());

    // Outside any tabbed view nothing is switched off.
    ActiveTabHeroes alone(4, new QLabel(QStringLiteral("alone")));
    EXPECT_EQ(alone.controller(), nullptr);
    EXPECT_TRUE(alone.isActive());
    EXPECT_TRUE(TickerMode::tickersEnabled(alone.child()));
}

} // namespace
} // namespace nestova::test
