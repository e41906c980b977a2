/*
 * Tests the loading placeholders: the shapes of each skeleton layout, their colour and pulse, the
 * segmented loading bar, the indicator inside buttons and the bar shown during a refresh. The
 * geometry cases build a list of expected shapes, mostly by moving a running `y` down the page,
 * and pass it to expectShapes(), which lays out a real skeleton and compares block by block. The
 * timed cases advance the fixture's `clock` instead of waiting, so opacities can be predicted.
 * Reduced motion and the app's lifecycle state are shared between tests, so TearDown() puts both
 * back.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>
#include <vector>

#include "app/widgets/button_loading_indicator.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/skeleton_block.h"
#include "app/widgets/skeleton_loading_bar.h"
#include "app/widgets/skeleton_pulse.h"
#include "app/widgets/skeleton_refresh_indicator.h"
#include "engine/app_lifecycle.h"
#include "engine/motion.h"
#include "engine/refresh_indicator.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// A shape as the layout puts it: its rectangle in the skeleton's coordinates, radius, opacity.
struct Expected {
    QRectF rect;
    // The defaults are those of a text bar, so the lists below name a radius for the other shapes
    // and an opacity just for the map's markers.
    double radius = 6;
    double opacity = 0.14;
};
using Shapes = std::vector<Expected>;

// The list row: a 46 px circle, then bars of 58 % × 14 and 85 % × 11 (10 apart) centred on it.
void listRow(Shapes &out, double x, double &y, double width)
{
    // The 12 px above and below are part of the row, so rows stack without a further gap and `y`
    // ends 12 + 46 + 12 = 70 lower.
    y += 12;
    out.push_back({QRectF(x, y, 46, 46), 23});
    // 58 is the circle's 46 plus a gap of 12. At a width of 368 the text gets 310, and the first
    // bar 310 × 0.58 = 179.8.
    const double textWidth = width - 58;
    // 35 is the height of both bars with their gap, 14 + 10 + 11, so the text starts 5.5 below the
    // top of the circle. The second bar follows 14 + 10 = 24 further down.
    const double top = y + (46 - 35) / 2.0;
    out.push_back({QRectF(x + 58, top, textWidth * 0.58, 14)});
    out.push_back({QRectF(x + 58, top + 24, textWidth * 0.85, 11)});
    y += 46 + 12;
}

// Maps through the parents, because geometry() would be relative to the block's own parent. As a
// QRectF its right edge is left plus width, where QRect::right() would be one less.
QRectF mapped(const SkeletonBlock *block, const QWidget *root)
{
    return QRectF(QRect(block->mapTo(root, QPoint(0, 0)), block->size()));
}

class LoadingSkeletonTest : public AppTest {
protected:
    void TearDown() override
    {
        // Runs even when an ASSERT ends a test early, so a changed setting cannot leak into the
        // next one.
        Motion::setReduced(false);
        AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
        AppTest::TearDown();
    }

    // Lays out a skeleton `width` wide and compares its blocks, in order, with `expected`:
    // every edge within half a pixel of the exact position (blocks sit on whole pixels).
    void expectShapes(SkeletonLayout layout, int count, int width, const Shapes &expected, double height)
    {
        SCOPED_TRACE(testing::Message() << "layout " << int(layout) << " count " << count << " width " << width);
        LoadingSkeleton skeleton(layout, count);
        // Takes the height the skeleton asks for at this width, so nothing is stretched or cut.
        skeleton.resize(width, skeleton.heightForWidth(width));
        skeleton.show();
        // Lets posted layout requests run before positions are read.
        QCoreApplication::processEvents();
        // Fractional heights round up: the grid at width 700 adds up to 583.33 and must ask for
        // 584.
        EXPECT_EQ(skeleton.heightForWidth(width), int(std::ceil(height)));
        const QList<SkeletonBlock *> blocks = skeleton.blocks();
        // Stops here on a wrong count, as the loop would otherwise index past the end of `blocks`.
        // An empty list demands a skeleton without blocks.
        ASSERT_EQ(blocks.size(), qsizetype(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            const QRectF got = mapped(blocks[int(i)], &skeleton);
            const QRectF want = expected[i].rect;
            SCOPED_TRACE(testing::Message() << "shape " << i);
            EXPECT_LE(std::abs(got.left() - want.left()), 0.5);
            EXPECT_LE(std::abs(got.top() - want.top()), 0.5);
            EXPECT_LE(std::abs(got.right() - want.right()), 0.5);
            EXPECT_LE(std::abs(got.bottom() - want.bottom()), 0.5);
            // Radius and opacity are not bound to whole pixels, so they must match without the
            // tolerance given to the edges.
            EXPECT_DOUBLE_EQ(blocks[int(i)]->radius(), expected[i].radius);
            EXPECT_DOUBLE_EQ(blocks[int(i)]->opacity(), expected[i].opacity);
        }
    }
};

// Width 400: a column 368 wide from (16, 16).
constexpr int kWidth = 400;
constexpr double kX = 16;
constexpr double kW = 368;

TEST_F(LoadingSkeletonTest, ListRowsAndPadding)
{
    Shapes rows;
    double y = 16;
    listRow(rows, kX, y, kW);
    listRow(rows, kX, y, kW);
    // Two rows of 70 between the paddings: 16 + 140 + 16 = 172.
    expectShapes(SkeletonLayout::list, 2, kWidth, rows, y + 16);
    // No rows: nothing but the padding.
    expectShapes(SkeletonLayout::list, 0, kWidth, {}, 32);
}

TEST_F(LoadingSkeletonTest, ConversationBubblesAlternateSidesAndSizes)
{
    Shapes bubbles;
    double y = 16;
    const double heights[] = {68, 44, 44, 68, 44};
    for (int i = 0; i < 5; ++i) {
        // Size repeats by three and side by two, so bubble 3 is the first large one on the right:
        // 368 × 0.72 = 264.96 wide, from x = 384 - 264.96 = 119.04.
        const double w = kW * (i % 3 == 0 ? 0.72 : 0.52);
        const double x = i % 2 == 0 ? kX : kX + kW - w;
        bubbles.push_back({QRectF(x, y, w, heights[i]), 14});
        y += heights[i] + 18;
    }
    // The loop leaves `y` 18 below the last bubble, and the height includes that gap as well as
    // the padding: 16 + 268 + 5 × 18 + 16 = 390.
    expectShapes(SkeletonLayout::conversation, 5, kWidth, bubbles, y + 16);
}

TEST_F(LoadingSkeletonTest, CardsPostsAndListings)
{
    // The title bar starts at 16 + 100 + 12 = 128 and the second bar at 128 + 14 + 8 = 150. The
    // height of 193 holds 16 below the card and another 16 of padding.
    Shapes cards{{QRectF(kX, 16, kW, 100), 12}, {QRectF(kX, 128, kW * 0.7, 14)}, {QRectF(kX, 150, kW * 0.45, 11)}};
    expectShapes(SkeletonLayout::cards, 1, kWidth, cards, 16 + 100 + 12 + 14 + 8 + 11 + 16 + 16);

    Shapes posts;
    double y = 16;
    listRow(posts, kX, y, kW);
    posts.push_back({QRectF(kX, y, kW * 0.75, 12)});
    y += 12 + 12;
    // The picture is square, so its height follows the width of the column.
    posts.push_back({QRectF(kX, y, kW, kW), 12});
    y += kW + 14;
    // Three 24 px shapes at a step of 40, which leaves 16 between them.
    for (int k = 0; k < 3; ++k)
        posts.push_back({QRectF(kX + k * 40, y, 24, 24)});
    y += 24 + 14;
    posts.push_back({QRectF(kX, y, kW * 0.4, 11)});
    y += 11 + 24;
    expectShapes(SkeletonLayout::posts, 1, kWidth, posts, y + 16);

    // The text column starts after the 88 px picture and a 14 px gap, at x = 118; the same 102
    // comes off its width, leaving 266.
    const double tx = kX + 88 + 14;
    const double tw = kW - 102;
    // The second entry repeats the first 128 lower, which is the picture's 112 plus a gap of 16.
    Shapes listings{{QRectF(kX, 16, 88, 112), 12},
                    {QRectF(tx, 16, tw * 0.45, 10)},
                    {QRectF(tx, 36, tw, 18)},
                    {QRectF(tx, 64, tw * 0.75, 12)},
                    {QRectF(tx, 92, tw * 0.4, 12)},
                    {QRectF(kX, 144, 88, 112), 12},
                    {QRectF(tx, 144, tw * 0.45, 10)},
                    {QRectF(tx, 164, tw, 18)},
                    {QRectF(tx, 192, tw * 0.75, 12)},
                    {QRectF(tx, 220, tw * 0.4, 12)}};
    expectShapes(SkeletonLayout::listings, 2, kWidth, listings, 16 + 2 * (112 + 16) + 16);
}

TEST_F(LoadingSkeletonTest, FixedLayoutsIgnoreTheCount)
{
    // Both shapes are centred in the column: the circle at x = 16 + 140 = 156, the bar at 16 + 114
    // = 130.
    Shapes profile{{QRectF(kX + (kW - 88) / 2, 16, 88, 88), 44}, {QRectF(kX + (kW - 140) / 2, 124, 140, 18)}};
    // The rows start 24 below the name bar: 124 + 18 + 24. Three of them end at 376, which makes
    // the height 392.
    double y = 166;
    for (int i = 0; i < 3; ++i)
        listRow(profile, kX, y, kW);
    const double profileHeight = y + 16;

    // The bar is centred on the circle: 16 + (36 - 28) / 2 = 20. The circle sets the height, 16 +
    // 36 + 16 = 68.
    Shapes audio{{QRectF(kX, 16, 36, 36), 18}, {QRectF(kX + 48, 20, kW - 48, 28)}};

    Shapes form{{QRectF(kX, 16, kW * 0.6, 24)}, {QRectF(kX, 52, kW * 0.85, 14)}};
    // 28 below the second heading bar: 52 + 14 + 28.
    y = 94;
    for (int i = 0; i < 3; ++i) {
        form.push_back({QRectF(kX, y, 90, 12)});
        form.push_back({QRectF(kX, y + 20, kW, 48), 10});
        // A field takes 88: its box starts 20 below the top of the label, is 48 high and has 20
        // after it. Three fields bring `y` to 358, where the button goes.
        y += 20 + 48 + 20;
    }
    form.push_back({QRectF(kX, y, kW, 44), 22});
    const double formHeight = y + 44 + 16;

    // A 4:3 block: 368 wide gives 276 high, 308 with the padding.
    Shapes media{{QRectF(kX, 16, kW, kW * 3 / 4), 12}};

    // Markers at (-0.5, -0.3) and (0.4, 0.4) of the block, (-1, -1) being its top-left corner.
    Shapes map{{QRectF(kX, 16, kW, 220), 12},
               {QRectF(kX + 0.25 * kW - 16, 16 + 0.35 * 220 - 16, 32, 32), 16, 0.3},
               {QRectF(kX + 0.7 * kW - 16, 16 + 0.7 * 220 - 16, 32, 32), 16, 0.3}};

    // Zero is included because it empties a list but must leave these layouts whole.
    for (const int count : {0, 1, 8}) {
        SCOPED_TRACE(count);
        expectShapes(SkeletonLayout::profile, count, kWidth, profile, profileHeight);
        expectShapes(SkeletonLayout::audio, count, kWidth, audio, 68);
        expectShapes(SkeletonLayout::form, count, kWidth, form, formHeight);
        expectShapes(SkeletonLayout::media, count, kWidth, media, 16 + kW * 3 / 4 + 16);
        expectShapes(SkeletonLayout::map, count, kWidth, map, 252);
    }
}

TEST_F(LoadingSkeletonTest, GridColumnsFollowTheWidth)
{
    struct Case {
        int width;
        int columns;
        int rows;
    };
    // The expected columns fit one per 180 px of inner width, held between 1 and 4: 668 gives 3,
    // 118 gives 1, 1968 gives 4 and 368 gives 2. Rows are five cards divided by the columns,
    // rounded up.
    for (const Case c : {Case{700, 3, 2}, Case{150, 1, 5}, Case{2000, 4, 2}, Case{400, 2, 3}}) {
        SCOPED_TRACE(c.width);
        // The inner width, without 16 of padding on either side.
        const double w = c.width - 32.0;
        EXPECT_EQ(LoadingSkeleton::gridColumns(w), c.columns);
        // The gaps of 12 come off before the width is shared: at 400, (368 - 12) / 2 = 178.
        const double cell = (w - 12.0 * (c.columns - 1)) / c.columns;
        Shapes cards;
        double y = 16;
        for (int row = 0; row < c.rows; ++row) {
            for (int column = 0; column < c.columns; ++column) {
                if (row * c.columns + column >= 5)
                    continue; // the last cells stay empty but keep their share of the width
                const double x = kX + column * (cell + 12);
                cards.push_back({QRectF(x, y, cell, cell), 12});
                cards.push_back({QRectF(x, y + cell + 12, cell * 0.7, 14)});
                // 34 is the gap, the first bar and the space between the bars: 12 + 14 + 8.
                cards.push_back({QRectF(x, y + cell + 34, cell * 0.45, 11)});
            }
            // A row takes its square cell plus 61, and the last row keeps its closing 16 too.
            y += cell + 12 + 14 + 8 + 11 + 16;
        }
        expectShapes(SkeletonLayout::grid, 5, c.width, cards, y + 16);
    }
    // Just under 180 there must still be one column, not none; 360 is wide enough for two.
    EXPECT_EQ(LoadingSkeleton::gridColumns(179), 1);
    EXPECT_EQ(LoadingSkeleton::gridColumns(360), 2);
}

TEST_F(LoadingSkeletonTest, BlocksAreOnSurfaceOverSurface)
{
    ColorScheme scheme;
    scheme.surface = 0xFFFFFFFF;
    scheme.onSurface = 0xFF000000;
    // 14 % black over white, opaque.
    EXPECT_EQ(SkeletonBlock::fillColor(scheme, 0.14), qRgb(219, 219, 219));
    // 255 × 0.7 is 178.5, which must round up to 179.
    EXPECT_EQ(SkeletonBlock::fillColor(scheme, 0.3), qRgb(179, 179, 179));
    // With no opacity the result is the plain surface colour, still opaque and not transparent.
    EXPECT_EQ(qAlpha(SkeletonBlock::fillColor(scheme, 0)), 255);
}

// ---- The pulse ----

TEST_F(LoadingSkeletonTest, PulseFadesBothWaysOnTheClock)
{
    LoadingSkeleton skeleton(SkeletonLayout::cards, 2);
    skeleton.resize(400, 300);
    skeleton.show();
    SkeletonPulse *pulse = skeleton.pulse();
    EXPECT_TRUE(pulse->isAnimating());
    // The pulse starts at its lowest value, not at the peak.
    EXPECT_DOUBLE_EQ(pulse->opacity(), 0.45);
    // Ease-in-out is half-way at half time: 0.675; it peaks at 0.9 after one second, comes back.
    struct Step {
        std::chrono::milliseconds advance;
        double opacity;
    };
    // The steps add up to 504, 1000, 1496, 2008 and 2264 ms. The last is about a quarter into the
    // second rise, where the easing still holds the value near 0.5; a linear fade would be at
    // about 0.57.
    for (const Step s : {Step{504ms, 0.675}, Step{496ms, 0.9}, Step{496ms, 0.675}, Step{512ms, 0.45}, Step{256ms, 0.5}}) {
        clock->advance(s.advance);
        EXPECT_NEAR(pulse->opacity(), s.opacity, 0.012) << clock->monotonicMs();
    }
    // The shapes inside share the one animation.
    EXPECT_EQ(skeleton.findChildren<SkeletonPulse *>().size(), 1);
}

// A page-sized placeholder's shapes fade themselves (no off-screen copy of the whole placeholder
// on every frame); that needs shapes that never lie over one another, and the map's markers do,
// so the map keeps the effect. A block drawn by itself shows the pulse's opacity over the page.
TEST_F(LoadingSkeletonTest, ShapesFadeThemselvesWhereNoneOverlap)
{
    // Written out by hand: a new layout is checked here only once it is added to this list.
    const SkeletonLayout layouts[] = {SkeletonLayout::list,  SkeletonLayout::conversation, SkeletonLayout::cards,
                                      SkeletonLayout::profile, SkeletonLayout::audio,      SkeletonLayout::posts,
                                      SkeletonLayout::grid,  SkeletonLayout::listings,     SkeletonLayout::form,
                                      SkeletonLayout::media, SkeletonLayout::map};
    for (const SkeletonLayout layout : layouts) {
        SCOPED_TRACE(int(layout));
        LoadingSkeleton skeleton(layout, 3);
        skeleton.resize(700, 900);
        skeleton.show();
        const QList<SkeletonBlock *> blocks = skeleton.blocks();
        bool overlap = false;
        // Compares each pair once, and a single crossing pair is enough.
        for (qsizetype i = 0; i < blocks.size(); ++i)
            for (qsizetype j = i + 1; j < blocks.size(); ++j)
                overlap = overlap || blocks[i]->geometry().intersects(blocks[j]->geometry());
        const bool effect = skeleton.pulse()->child()->graphicsEffect() != nullptr;
        EXPECT_EQ(effect, layout == SkeletonLayout::map);
        EXPECT_EQ(overlap, layout == SkeletonLayout::map);
        // Where the effect fades the whole placeholder, the shapes must stay at 1.0, or the fade
        // would be applied twice.
        for (SkeletonBlock *block : blocks)
            EXPECT_DOUBLE_EQ(SkeletonPulse::shapeOpacity(block), effect ? 1.0 : skeleton.pulse()->opacity());
    }

    QWidget page;
    // A page painted white gives the blend below a known background of 255.
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, Qt::white);
    page.setPalette(palette);
    auto *layout = new QVBoxLayout(&page);
    auto *skeleton = new LoadingSkeleton(SkeletonLayout::media, 1);
    layout->addWidget(skeleton);
    page.resize(400, 400);
    page.show();
    // value(0) gives null for an empty list, which the next check catches; at(0) would be out of
    // range.
    SkeletonBlock *block = skeleton->blocks().value(0);
    ASSERT_NE(block, nullptr);
    const QColor fill = QColor::fromRgb(SkeletonBlock::fillColor(ThemeScope::of(block).scheme, block->opacity()));
    // The advances add up to 0, 504 and 1000 ms, so the blend is checked near the bottom, middle
    // and top of the pulse.
    for (const auto advance : {0ms, 504ms, 496ms}) {
        clock->advance(advance);
        const double o = skeleton->pulse()->opacity();
        const QColor shown = page.grab().toImage().pixelColor(block->mapTo(&page, block->rect().center()));
        // The opaque fill is laid over white with opacity o: a channel of 219 at o = 0.45 shows as
        // 255 × 0.55 + 219 × 0.45, about 239.
        EXPECT_NEAR(shown.red(), 255 * (1 - o) + fill.red() * o, 2) << o;
        EXPECT_NEAR(shown.blue(), 255 * (1 - o) + fill.blue() * o, 2) << o;
    }
}

TEST_F(LoadingSkeletonTest, PulseStopsWhileHiddenOrPaused)
{
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    auto *skeleton = new LoadingSkeleton(SkeletonLayout::list, 3);
    layout->addWidget(skeleton);
    page.resize(400, 400);
    page.show();
    SkeletonPulse *pulse = skeleton->pulse();
    clock->advance(304ms);
    const double before = pulse->opacity();
    // Counted while the pulse runs, so that a drop of exactly one after hiding is its own timer.
    const int running = clock->pendingCount();

    // Hides the parent page, not the skeleton itself; the pulse has to notice that it is no longer
    // visible.
    page.hide();
    EXPECT_FALSE(pulse->isAnimating());
    EXPECT_EQ(clock->pendingCount(), running - 1); // its frame timer is off the clock
    clock->advance(700ms);
    EXPECT_DOUBLE_EQ(pulse->opacity(), before);

    // Shown again, it goes on from where it stood.
    page.show();
    EXPECT_TRUE(pulse->isAnimating());
    // Only these 16 ms may count. With the 700 hidden ones added, the pulse would be near its
    // peak, far above the limit of 0.03 checked below.
    clock->advance(16ms);
    EXPECT_GT(pulse->opacity(), before);
    EXPECT_LT(pulse->opacity(), before + 0.03);

    // The page stays visible here, so the lifecycle state alone must stop the pulse.
    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    EXPECT_FALSE(pulse->isAnimating());
    const double paused = pulse->opacity();
    clock->advance(1s);
    EXPECT_DOUBLE_EQ(pulse->opacity(), paused);
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);
    EXPECT_TRUE(pulse->isAnimating());
}

TEST_F(LoadingSkeletonTest, ReducedMotionRestsAtTheTop)
{
    // Set before the widgets exist, so their pulses never start to animate.
    Motion::setReduced(true);
    LoadingSkeleton skeleton(SkeletonLayout::media, 1);
    SkeletonLoadingBar bar(8);
    ButtonLoadingIndicator busy;
    for (QWidget *w : std::initializer_list<QWidget *>{&skeleton, &bar, &busy})
        w->show();
    for (SkeletonPulse *pulse : {skeleton.pulse(), bar.pulse(), busy.pulse()}) {
        EXPECT_FALSE(pulse->isAnimating());
        EXPECT_DOUBLE_EQ(pulse->opacity(), 0.9);
    }
    clock->advance(700ms);
    EXPECT_DOUBLE_EQ(skeleton.pulse()->opacity(), 0.9);

    // Motion allowed again: the repeat restarts from where it stands.
    Motion::setReduced(false);
    // The test asks the pulse to read the setting again after changing it.
    skeleton.pulse()->refreshMotion();
    EXPECT_TRUE(skeleton.pulse()->isAnimating());
    clock->advance(496ms);
    // From the top the pulse goes down first, and about half a second brings it from 0.9 to 0.675.
    EXPECT_NEAR(skeleton.pulse()->opacity(), 0.675, 0.012);
}

TEST_F(LoadingSkeletonTest, PulseSpeaksAsOneLoadingElement)
{
    LoadingSkeleton skeleton(SkeletonLayout::list, 1);
    EXPECT_EQ(skeleton.pulse()->accessibleName(), QStringLiteral("Loading"));
    ButtonLoadingIndicator busy(QStringLiteral("Sending message"));
    EXPECT_EQ(busy.accessibleName(), QStringLiteral("Sending message"));
    // The name sits on the indicator, and its inner pulse stays nameless so that loading is not
    // announced twice.
    EXPECT_TRUE(busy.pulse()->accessibleName().isEmpty());
}

// ---- Bars ----

TEST_F(LoadingSkeletonTest, LoadingBarSegmentsKeepTheirRatio)
{
    for (const int height : {8, 6, 3, 2}) {
        SkeletonLoadingBar bar(height);
        // The width is 300 for the segments plus two gaps of 4. The height of 40 is asked for on
        // purpose: the bar must keep its own.
        bar.resize(308, 40);
        bar.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(bar.height(), height);
        const QList<SkeletonBlock *> segments = bar.findChildren<SkeletonBlock *>();
        ASSERT_EQ(segments.size(), 3);
        // 300 px of segments: 150, 90 and 60, 4 px apart, as high as the bar.
        EXPECT_EQ(mapped(segments[0], &bar), QRectF(0, 0, 150, height));
        // Each segment starts 4 after the one before it ends: 150 + 4 = 154, then 154 + 90 + 4 =
        // 248, and the last one ends at 308.
        EXPECT_EQ(mapped(segments[1], &bar), QRectF(154, 0, 90, height));
        EXPECT_EQ(mapped(segments[2], &bar), QRectF(248, 0, 60, height));
    }
}

TEST_F(LoadingSkeletonTest, ButtonIndicatorBarsAndColour)
{
    ButtonLoadingIndicator plain;
    EXPECT_EQ(plain.size(), QSize(26, 22));
    const QList<QRectF> bars = plain.barRects();
    ASSERT_EQ(bars.size(), 3);
    // 21 × 16 fits the box unscaled: centred, 1.5 px around each 4 px bar.
    EXPECT_EQ(bars[0], QRectF(4, 6, 4, 10));
    EXPECT_EQ(bars[1], QRectF(11, 3, 4, 16));
    EXPECT_EQ(bars[2], QRectF(18, 6, 4, 10));
    // The colour has three sources: one given outright wins, then the text colour of the button it
    // sits in, and with neither the theme's primary colour.
    EXPECT_EQ(plain.barColor(), ThemeScope::of(&plain).scheme.primary);

    ButtonLoadingIndicator white(QStringLiteral("Loading"), 0xFFFFFFFF);
    EXPECT_EQ(white.barColor(), 0xFFFFFFFFu);

    QPushButton button;
    QPalette palette = button.palette();
    palette.setColor(QPalette::ButtonText, QColor(0xFF123456));
    button.setPalette(palette);
    // Without a colour of its own, the parent button's palette decides.
    auto *inButton = new ButtonLoadingIndicator(QStringLiteral("Sending request"), std::nullopt, &button);
    EXPECT_EQ(inButton->barColor(), 0xFF123456u);
}

TEST_F(LoadingSkeletonTest, RefreshBarShowsOnlyWhileRefreshing)
{
    auto *list = new QListWidget;
    for (int i = 0; i < 40; ++i)
        list->addItem(QStringLiteral("Item %1").arg(i));
    bool fail = false;
    int refreshes = 0;
    // The callback captures `fail` by reference, so the loop below can switch the outcome for the
    // same indicator. Its 500 ms run on the test clock and end when the test advances it.
    SkeletonRefreshIndicator indicator(list, [&]() -> QCoro::Task<> {
        ++refreshes;
        co_await Clock::current().sleepFor(500ms);
        if (fail)
            throw std::runtime_error("refresh failed");
    });
    indicator.resize(400, 300);
    indicator.show();
    QCoreApplication::processEvents();
    // No status is set before the first refresh, which is different from Done.
    EXPECT_FALSE(indicator.status().has_value());
    EXPECT_FALSE(indicator.isBarShown());

    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        fail = failing;
        Pending<void> refresh(indicator.gesture()->refresh());
        // The status changes as soon as the refresh starts, before the clock has moved.
        EXPECT_EQ(indicator.status(), SkeletonRefreshIndicator::Status::Refresh);
        ASSERT_TRUE(indicator.isBarShown());
        // Over the top of the list, 16 px in from both sides; clicks pass through.
        EXPECT_EQ(indicator.bar()->geometry(), QRect(16, 0, 368, 6));
        EXPECT_TRUE(indicator.bar()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The gesture's own progress bar stays hidden.
        for (QWidget *w : list->findChildren<QWidget *>()) {
            if (QString::fromLatin1(w->metaObject()->className()) == QLatin1String("QProgressBar")) {
                EXPECT_FALSE(w->isVisible());
            }
        }
        // Exactly the length of the sleep, so the callback ends or throws here. In both passes
        // get() must return normally, the status must be Done and the bar must go.
        clock->advance(500ms);
        refresh.get();
        EXPECT_EQ(indicator.status(), SkeletonRefreshIndicator::Status::Done);
        EXPECT_FALSE(indicator.isBarShown());
    }
    EXPECT_EQ(refreshes, 2);

    // A pull that is abandoned takes the bar away too.
    indicator.setStatus(SkeletonRefreshIndicator::Status::Drag);
    EXPECT_TRUE(indicator.isBarShown());
    indicator.setStatus(SkeletonRefreshIndicator::Status::Canceled);
    EXPECT_FALSE(indicator.isBarShown());
}

} // namespace
} // namespace nestova::test
