#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "app/widgets/campus_scroll_controller.h"
#include "engine/motion.h"
#include "tests/support/app_test.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// A list 1,200 px tall in a 200 px window: offsets 0 to 1,000.
class CampusScrollControllerTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        auto *content = new QWidget;
        content->setFixedSize(300, 1200);
        area.setWidget(content);
        area.resize(320, 200);
        controller = new CampusScrollController;
        controller->attach(&area);
    }
    void TearDown() override
    {
        Motion::setReduced(false);
        AppTest::TearDown();
    }
    void showArea()
    {
        area.show();
        QCoreApplication::processEvents();
        ASSERT_EQ(bar()->maximum(), 1000);
    }
    QScrollBar *bar() { return area.verticalScrollBar(); }
    // Notches of the wheel: negative angles roll towards the end of the list.
    bool wheel(int angle, QPoint pixels = {})
    {
        QWheelEvent event(QPointF(50, 50), area.viewport()->mapToGlobal(QPointF(50, 50)), pixels, QPoint(0, angle),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(area.viewport(), &event);
        return event.isAccepted();
    }

    QScrollArea area;
    CampusScrollController *controller = nullptr;
};

TEST_F(CampusScrollControllerTest, ABurstOfNotchesGlidesToTheSumFromTheLatestNotch)
{
    showArea();
    wheel(-120);
    EXPECT_EQ(controller->pendingTarget(), 100);
    clock->advance(40ms);
    wheel(-120);
    EXPECT_EQ(controller->pendingTarget(), 200);
    clock->advance(40ms);
    wheel(-120);
    EXPECT_EQ(controller->pendingTarget(), 300);
    EXPECT_EQ(controller->userScrollDirection(), CampusScrollController::Direction::Forward);

    // 180 ms from the latest notch, on an ease-out curve: fast first, then settling.
    clock->advance(90ms);
    const int halfway = bar()->value();
    EXPECT_GT(halfway, 250);
    EXPECT_LT(halfway, 300);
    clock->advance(89ms);
    EXPECT_TRUE(controller->isStepAnimating());
    clock->advance(1ms);
    EXPECT_EQ(bar()->value(), 300);
    EXPECT_FALSE(controller->pendingTarget().has_value());
    EXPECT_FALSE(controller->isStepAnimating());
    EXPECT_EQ(clock->pendingCount(), 0);
}

TEST_F(CampusScrollControllerTest, GlidesStopAtTheEnds)
{
    showArea();
    bar()->setValue(950);
    wheel(-120);
    EXPECT_EQ(controller->pendingTarget(), 1000);
    clock->advance(60ms);
    wheel(-120);
    EXPECT_EQ(controller->pendingTarget(), 1000);
    clock->advance(180ms);
    EXPECT_EQ(bar()->value(), 1000);

    bar()->setValue(30);
    wheel(240);
    EXPECT_EQ(controller->pendingTarget(), 0);
    clock->advance(180ms);
    EXPECT_EQ(bar()->value(), 0);
}

TEST_F(CampusScrollControllerTest, AReversalStartsFromWhereTheListStands)
{
    showArea();
    controller->pointerScroll(100);
    // Run the glide until the list has passed 40.
    while (bar()->value() < 40)
        clock->advance(1ms);
    const int now = bar()->value();
    controller->pointerScroll(-30);
    EXPECT_EQ(controller->pendingTarget(), now - 30);
    EXPECT_EQ(controller->userScrollDirection(), CampusScrollController::Direction::Reverse);
    clock->advance(180ms);
    EXPECT_EQ(bar()->value(), now - 30);
}

TEST_F(CampusScrollControllerTest, ADragInterruptsTheGlide)
{
    showArea();
    controller->pointerScroll(100);
    clock->advance(50ms);
    // The user drags the list (or the scroll bar, or uses the keys) to 500.
    bar()->setValue(500);
    EXPECT_FALSE(controller->isStepAnimating());
    EXPECT_FALSE(controller->pendingTarget().has_value());
    clock->advance(200ms);
    EXPECT_EQ(bar()->value(), 500);
    // The next notch starts from the dragged offset, not from the old target.
    controller->pointerScroll(100);
    EXPECT_EQ(controller->pendingTarget(), 600);
    clock->advance(180ms);
    EXPECT_EQ(bar()->value(), 600);

    controller->pointerScroll(100);
    clock->advance(20ms);
    Q_EMIT bar()->sliderPressed();
    EXPECT_FALSE(controller->isStepAnimating());
}

TEST_F(CampusScrollControllerTest, JumpsAtOnceWithReducedMotionTouchpadsOrBeforeLayout)
{
    // Before the list is laid out and shown: the plain handler, a clamped jump.
    const quint64 steps = controller->stepNumber();
    controller->pointerScroll(100);
    EXPECT_EQ(controller->stepNumber(), steps + 1);
    EXPECT_FALSE(controller->pendingTarget().has_value());
    EXPECT_EQ(clock->pendingCount(), 0);
    EXPECT_EQ(bar()->value(), 100);
    controller->pointerScroll(5000);
    EXPECT_EQ(bar()->value(), bar()->maximum()); // whatever range the toolkit has so far
    bar()->setValue(0);

    showArea();
    Motion::setReduced(true);
    EXPECT_TRUE(wheel(-120));
    EXPECT_EQ(bar()->value(), 100);
    EXPECT_FALSE(controller->pendingTarget().has_value());
    Motion::setReduced(false);

    // Touchpad pixels scroll directly.
    EXPECT_TRUE(wheel(-15, QPoint(0, -37)));
    EXPECT_EQ(bar()->value(), 137);
    EXPECT_EQ(clock->pendingCount(), 0);

    // A zero step does nothing but count.
    controller->pointerScroll(0);
    EXPECT_EQ(bar()->value(), 137);
}

TEST_F(CampusScrollControllerTest, PartialNotchesAndTheScrollBarItself)
{
    showArea();
    // A fine-grained wheel reports a fifth of a notch: 20 px.
    wheel(-24);
    clock->advance(180ms);
    EXPECT_EQ(bar()->value(), 20);
    // The wheel over the scroll bar glides too.
    QWheelEvent event(QPointF(2, 50), QPointF(2, 50), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(bar(), &event);
    EXPECT_EQ(controller->pendingTarget(), 120);
    clock->advance(180ms);
    EXPECT_EQ(bar()->value(), 120);
    // A horizontal wheel is left to the area.
    QWheelEvent sideways(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(-120, 0), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(area.viewport(), &sideways);
    EXPECT_EQ(bar()->value(), 120);
}

} // namespace
} // namespace nestova::test
