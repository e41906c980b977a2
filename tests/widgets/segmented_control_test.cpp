#include <QPushButton>
#include <QSignalSpy>

#include "app/widgets/segmented_control.h"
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

} // namespace
} // namespace nestova::test
