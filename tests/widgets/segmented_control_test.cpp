#include <QPushButton>
#include <QSignalSpy>

#include <QHBoxLayout>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "app/widgets/segmented_control.h"
#include "app/widgets/segmented_scroller.h"
#include "tests/support/run_sync.h"
#include "tests/support/app_test.h"

namespace nestova::test {
namespace {

using SegmentedControlTest = AppTest;

TEST_F(SegmentedControlTest, OneSegmentIsChosenAndOnlyTheUserTellsOfIt)
{
    SegmentedControl control;
    QSignalSpy told(&control, &SegmentedControl::selectionChanged);
    control.setSegments({{"browse", "Browse"}, {"saved", "Saved"}, {"mine", "My stays"}});
    EXPECT_EQ(control.selected(), "browse") << "the first until one is chosen";
    EXPECT_EQ(control.labels(), (QStringList{"Browse", "Saved", "My stays"}));

    control.button("saved")->click();
    EXPECT_EQ(control.selected(), "saved");
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0][0].toString(), "saved");
    EXPECT_TRUE(control.button("saved")->isChecked());
    EXPECT_FALSE(control.button("browse")->isChecked());
    control.button("saved")->click();
    EXPECT_EQ(told.size(), 1) << "choosing the chosen segment again tells nothing";

    control.setSelected("mine");
    EXPECT_EQ(control.selected(), "mine");
    EXPECT_EQ(told.size(), 1) << "a choice from code is not the user's";
    control.setSelected("nowhere");
    EXPECT_EQ(control.selected(), "mine");

    // New segments keep the choice when they still have it, else take the first.
    control.setSegments({{"mine", "My stays"}});
    EXPECT_EQ(control.selected(), "mine");
    control.setSegments({{"browse", "Browse"}, {"saved", "Saved"}});
    EXPECT_EQ(control.selected(), "browse");
    EXPECT_EQ(control.button("mine"), nullptr);
}


// Held in a scroller, the segments keep their own widths and scroll sideways in a narrow room;
// with room they do not scroll, and the chosen segment is kept in view.
TEST_F(SegmentedControlTest, AScrollerLetsNarrowSegmentsScrollSideways)
{
    QWidget window;
    auto *row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    auto *control = new SegmentedControl;
    control->setSegments({{"products", "Products"}, {"services", "Services"}, {"stores", "Stores"}, {"stays", "Stays"}});
    auto *scroller = new SegmentedScroller(control);
    row->addWidget(scroller);
    row->addStretch(1);
    window.resize(900, 120);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const int natural = control->sizeHint().width();
    ASSERT_TRUE(waitUntil([&] { return scroller->width() >= natural && !scroller->isScrolling(); }));
    EXPECT_EQ(scroller->horizontalScrollBar()->value(), 0);
    const int wideHeight = scroller->height();

    window.resize(natural / 2, 120);
    ASSERT_TRUE(waitUntil([&] { return scroller->isScrolling(); }));
    EXPECT_LE(scroller->width(), natural / 2);
    for (const QString &key : control->keys())
        EXPECT_GE(control->button(key)->width(), control->button(key)->minimumSizeHint().width()) << key.toStdString();
    // The thin bar under the segments takes its own room; the segments keep theirs.
    EXPECT_TRUE(waitUntil([&] { return scroller->viewport()->height() >= control->sizeHint().height(); }));
    EXPECT_GE(scroller->height(), wideHeight);

    // Choosing the last segment brings it into view; a wheel turn scrolls sideways.
    control->button("stays")->click();
    EXPECT_TRUE(waitUntil([&] { return scroller->horizontalScrollBar()->value() > 0; }));
    const int end = scroller->horizontalScrollBar()->value();
    QWheelEvent wheel(QPointF(5, 5), scroller->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(scroller->viewport(), &wheel);
    EXPECT_LT(scroller->horizontalScrollBar()->value(), end);
    EXPECT_EQ(control->selected(), "stays");

    window.resize(900, 120);
    EXPECT_TRUE(waitUntil([&] { return !scroller->isScrolling(); }));
}

} // namespace
} // namespace nestova::test
