/*
 * Checks a widget that stands in for content being fetched: a skeleton placeholder while loading,
 * a retry button after a failure. The tests switch it by calling showFailed() and showLoading()
 * themselves, so no real load runs. They compare the visible part, the measured height, the signal
 * sent by a press and the laid-out geometry. Where geometry matters, layouts are activated from
 * the outside in, because an inner layout can place its children only once its own widget has a
 * size.
 */
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "app/widgets/inline_load_state.h"
#include "tests/support/app_test.h"

namespace nestova::test {
namespace {

class InlineLoadStateTest : public AppTest {
protected:
    // The state laid out in a 260 px column, as a bubble holds it.
    InlineLoadState *inColumn(SkeletonLayout layout, int count)
    {
        host.setFixedWidth(260);
        // Call this once per test: Qt refuses a second layout on a host that already has one.
        auto *column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        auto *state = new InlineLoadState(layout, count, &host);
        state->setRetryText(QStringLiteral("Retry shared listing"));
        column->addWidget(state);
        // The stretch takes the spare height, so the state keeps its own height at the top.
        column->addStretch(1);
        host.show();
        return state;
    }
    void layOut()
    {
        // Activating lays the column out at once; the event loop then delivers what that posted to
        // the widgets inside.
        host.layout()->activate();
        QCoreApplication::processEvents();
    }
    QWidget host;
};

// Each state shows its own part alone, and the preview is measured by that part only: a host
// that sizes its row from the preview's height must not make room for the hidden one.
TEST_F(InlineLoadStateTest, EachStateShowsAndMeasuresOnlyItsOwnPart)
{
    struct Case {
        const char *name;
        std::function<void(InlineLoadState &)> act;
        InlineLoadState::State state;
        bool placeholderShown;
    };
    const std::vector<Case> cases{
        {"at first", [](InlineLoadState &) {}, InlineLoadState::State::loading, true},
        {"failed", [](InlineLoadState &s) { s.showFailed(); }, InlineLoadState::State::failed, false},
        {"loading again", [](InlineLoadState &s) { s.showFailed(); s.showLoading(); }, InlineLoadState::State::loading, true},
    };
    for (const Case &c : cases) {
        InlineLoadState state(SkeletonLayout::list, 3);
        state.setRetryText(QStringLiteral("Retry audio"));
        c.act(state);
        EXPECT_EQ(state.state(), c.state) << c.name;
        // The state is never shown here, so isVisible() would be false for both parts;
        // isVisibleTo() tells what would show if it were.
        EXPECT_EQ(state.placeholder()->isVisibleTo(&state), c.placeholderShown) << c.name;
        EXPECT_EQ(state.retryButton()->isVisibleTo(&state), !c.placeholderShown) << c.name;
        const int width = 300;
        const int shown = c.placeholderShown ? state.skeleton()->heightForWidth(width)
                                             : state.retryButton()->sizeHint().height();
        // Asks for the height as a parent layout would: by width where the state supports it,
        // otherwise from the size hint.
        const int measured = state.hasHeightForWidth() ? state.heightForWidth(width) : state.sizeHint().height();
        EXPECT_EQ(measured, shown) << c.name;
    }
}

TEST_F(InlineLoadStateTest, TheButtonReadsTheGivenWordsAndAsksAgainOncePerPress)
{
    InlineLoadState *state = inColumn(SkeletonLayout::audio, 1);
    state->showFailed();
    layOut();
    EXPECT_EQ(state->retryButton()->text(), QStringLiteral("Retry shared listing"));
    EXPECT_EQ(state->retryButton()->property("variant").toString(), QStringLiteral("text"));
    // The spy is attached after showFailed(), so it counts signals from the press alone.
    QSignalSpy asked(state, &InlineLoadState::retryRequested);
    QTest::mouseClick(state->retryButton(), Qt::LeftButton);
    EXPECT_EQ(asked.count(), 1);
}

TEST_F(InlineLoadStateTest, TheButtonSpansThePreviewUnlessAligned)
{
    struct Case {
        // Without a value setRetryAlignment() is not called, so the default is what gets tested.
        std::optional<Qt::Alignment> alignment;
        bool spans;
    };
    for (const Case &c : {Case{std::nullopt, true}, Case{Qt::AlignLeft, false}}) {
        QWidget column;
        column.setFixedWidth(260);
        auto *layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *state = new InlineLoadState(SkeletonLayout::list, 1, &column);
        state->setRetryText(QStringLiteral("Retry"));
        if (c.alignment)
            state->setRetryAlignment(*c.alignment);
        state->showFailed();
        layout->addWidget(state);
        column.show();
        // The column must go first: it gives the state its 260 px, and the state's own layout then
        // places the button within them.
        layout->activate();
        state->layout()->activate();
        const QRect button = state->retryButton()->geometry();
        EXPECT_EQ(button.left(), 0);
        if (c.spans)
            EXPECT_EQ(button.width(), 260);
        else
            EXPECT_EQ(button.width(), state->retryButton()->sizeHint().width());
    }
}

// A box narrower and taller than the placeholder (a shared reel's): the box sits at the
// preview's top left with its size, and the placeholder in it is centred from top to bottom.
TEST_F(InlineLoadStateTest, APlaceholderBoxHoldsThePlaceholderCentredAtTheTopLeft)
{
    InlineLoadState *state = inColumn(SkeletonLayout::audio, 1);
    state->setPlaceholderBox(QSize(180, 120));
    layOut();
    state->layout()->activate();
    state->placeholder()->layout()->activate();
    const QRect box = state->placeholder()->geometry();
    EXPECT_EQ(box, QRect(0, 0, 180, 120));
    const QRect skeleton = state->skeleton()->geometry();
    // A skeleton as tall as the box would have no room on either side and pass the next check
    // without being centred.
    ASSERT_LT(skeleton.height(), 120) << "the audio placeholder is shorter than the box";
    // bottom() is the last row inside the rectangle, hence the extra 1. A skeleton 49 high at top
    // 35 has bottom 83, leaving 36 below: a difference of 1, which an odd remainder makes
    // unavoidable.
    EXPECT_LE(std::abs(skeleton.top() - (120 - skeleton.bottom() - 1)), 1) << "centred from top to bottom";
}

} // namespace
} // namespace nestova::test
