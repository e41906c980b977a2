/*
 * Checks that a ClockAnimation keeps exact time across stops, resumes and resets. Time moves only
 * when a test advances the fixture's clock, so the sums are exact to the millisecond and nothing
 * waits.
 */
#include <gtest/gtest.h>

#include "app/utils/clock_animation.h"
#include "tests/support/app_test.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

class ClockAnimationTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        animation = std::make_unique<ClockAnimation>();
        // Counts the signals instead of setting a flag, so finishing twice would show as 2.
        QObject::connect(animation.get(), &ClockAnimation::finished, [this] { ++finished; });
    }
    std::unique_ptr<ClockAnimation> animation;
    int finished = 0;
};

TEST_F(ClockAnimationTest, AStoppedRunResumesFromWhereItStoodForTheRestOfItsDuration)
{
    animation->start(15s);
    clock->advance(6'007ms); // between two frames
    animation->stop();
    // Progress is taken at the moment of stopping, not at the last frame drawn.
    EXPECT_DOUBLE_EQ(animation->progress(), 6'007.0 / 15'000.0);
    clock->advance(1h);
    EXPECT_FALSE(animation->isRunning());
    // Stopped and resumed many times, the run still takes its 15 s in all.
    for (int i = 0; i < 50; ++i) {
        animation->resume(15s);
        clock->advance(101ms);
        animation->stop();
    }
    animation->resume(15s);
    // 15000 - 6007 - 5050 leaves 3943 ms; advancing 3942 must not finish the run, and the last
    // millisecond must.
    clock->advance(15'000ms - 6'007ms - 50 * 101ms - 1ms);
    EXPECT_EQ(finished, 0);
    clock->advance(1ms);
    EXPECT_EQ(finished, 1);
    EXPECT_DOUBLE_EQ(animation->progress(), 1.0);
    // A finished run does not run again until started anew.
    animation->resume(15s);
    EXPECT_FALSE(animation->isRunning());
}

TEST_F(ClockAnimationTest, ResetPutsTheProgressBackWithoutFinishing)
{
    animation->start(1s);
    clock->advance(500ms);
    animation->reset();
    EXPECT_EQ(animation->progress(), 0.0);
    EXPECT_FALSE(animation->isRunning());
    // After a reset, resume starts from zero: the 500 ms already run do not count, so the full
    // second is needed.
    animation->resume(1s);
    clock->advance(999ms);
    EXPECT_EQ(finished, 0);
    clock->advance(1ms);
    EXPECT_EQ(finished, 1);
}

} // namespace
} // namespace nestova::test
