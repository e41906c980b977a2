/*
 * Shows pulsing placeholder blocks in the arrangement of the content still to come. layOut() turns
 * a layout, an item count and a width into rectangles and a total height, with Column as a cursor
 * that moves down the page. Canvas uses it both to answer how tall it must be and to place its
 * blocks on a resize, so the two agree. LoadingSkeleton wraps the canvas in a pulse and passes
 * size questions on to it.
 */
#include "app/widgets/loading_skeleton.h"

#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/widgets/skeleton_block.h"
#include "app/widgets/skeleton_pulse.h"

namespace nestova {

namespace {

// Positions are fractional and relative to the canvas; they become whole pixels only in snapped().
// Shapes that give just a rectangle get the default radius and opacity.
struct Shape {
    QRectF rect;
    double radius = SkeletonBlock::kDefaultRadius;
    double opacity = SkeletonBlock::kDefaultOpacity;
};

// Lays out the items of one layout in a column that starts at (x, y) and is `width` wide.
class Column {
public:
    Column(double x, double y, double width) : m_x(x), m_y(y), m_width(width) {}

    double y() const { return m_y; }
    void gap(double height) { m_y += height; }
    // A bar at the left, `fraction` of the column's width.
    void bar(double fraction, double height) { add(m_x, m_width * fraction, height); m_y += height; }
    void fullBlock(double height, double radius)
    {
        m_shapes.push_back({QRectF(m_x, m_y, m_width, height), radius});
        m_y += height;
    }
    // In a column 328 wide, a width of 88 starts 120 px from the left.
    void centred(double width, double height, double radius)
    {
        m_shapes.push_back({QRectF(m_x + (m_width - width) / 2, m_y, width, height), radius});
        m_y += height;
    }

    // A 46 px circle, 12 px gap, then a bar of 58 % × 14 and, 10 px below, one of 85 % × 11,
    // centred vertically on the circle; 12 px above and below.
    void listRow()
    {
        m_y += 12;
        const double circle = 46;
        m_shapes.push_back({QRectF(m_x, m_y, circle, circle), circle / 2});
        const double textX = m_x + circle + 12;
        const double textWidth = m_width - circle - 12;
        // Comes to 35, so the first bar starts 5.5 px below the circle's top, and the second 24 px
        // (14 + 10) below the first. The whole row takes 12 + 46 + 12 = 70 px.
        const double textHeight = 14 + 10 + 11;
        const double top = m_y + (circle - textHeight) / 2;
        m_shapes.push_back({QRectF(textX, top, textWidth * 0.58, 14)});
        m_shapes.push_back({QRectF(textX, top + 24, textWidth * 0.85, 11)});
        m_y += circle + 12;
    }

    // A square block the column's width (radius 12), 12 gap, bars of 70 % × 14 and 45 % × 11
    // 8 apart, 16 px below.
    void squareCard()
    {
        fullBlock(m_width, 12);
        gap(12);
        bar(0.70, 14);
        gap(8);
        bar(0.45, 11);
        gap(16);
    }

    // Doesn't move the cursor, unlike bar(), fullBlock() and centred(). This allows several shapes
    // side by side; the caller moves on with gap() afterwards.
    void add(double x, double width, double height, double radius = SkeletonBlock::kDefaultRadius,
             double opacity = SkeletonBlock::kDefaultOpacity)
    {
        m_shapes.push_back({QRectF(x, m_y, width, height), radius, opacity});
    }
    void addShape(const Shape &shape) { m_shapes.push_back(shape); }
    // The shapes keep the positions their own column gave them, and this cursor stays where it is.
    void append(const std::vector<Shape> &shapes) { m_shapes.insert(m_shapes.end(), shapes.begin(), shapes.end()); }
    const std::vector<Shape> &shapes() const { return m_shapes; }
    double x() const { return m_x; }
    double width() const { return m_width; }

private:
    double m_x;
    double m_y;
    double m_width;
    std::vector<Shape> m_shapes;
};

struct Laid {
    std::vector<Shape> shapes;
    double height = 0;
};

// Depends on nothing but its arguments, so measuring and placing give the same result for the same
// width. The profile, audio, form, media and map layouts have fixed shapes and don't read `count`.
Laid layOut(SkeletonLayout layout, int count, double totalWidth)
{
    const double pad = LoadingSkeleton::kPadding;
    // A widget narrower than its padding gets a width of 0, not a negative one.
    const double width = std::max(0.0, totalWidth - 2 * pad);
    Column c(pad, pad, width);
    count = std::max(count, 0);
    switch (layout) {
    case SkeletonLayout::list:
        for (int i = 0; i < count; ++i)
            c.listRow();
        break;
    case SkeletonLayout::conversation:
        for (int i = 0; i < count; ++i) {
            // Height repeats every three items and side every two, so item 0 is tall at the left
            // and item 3 tall at the right. In a width of 300 a tall one is 216 wide and a short
            // one 156, starting at 144 when on the right.
            const bool tall = i % 3 == 0;
            const double h = tall ? 68 : 44;
            const double w = width * (tall ? 0.72 : 0.52);
            const double x = i % 2 == 0 ? c.x() : c.x() + width - w;
            c.add(x, w, h, 14);
            c.gap(h + 18);
        }
        break;
    case SkeletonLayout::cards:
        for (int i = 0; i < count; ++i) {
            c.fullBlock(100, 12);
            c.gap(12);
            c.bar(0.70, 14);
            c.gap(8);
            c.bar(0.45, 11);
            c.gap(16);
        }
        break;
    case SkeletonLayout::profile:
        c.centred(88, 88, 44);
        c.gap(20);
        c.centred(140, 18, SkeletonBlock::kDefaultRadius);
        c.gap(24);
        for (int i = 0; i < 3; ++i)
            c.listRow();
        break;
    case SkeletonLayout::audio: {
        const double circle = 36;
        c.add(c.x(), circle, circle, circle / 2);
        const double barX = c.x() + circle + 12;
        // The circle left the cursor at its top, so the 28 px bar starts 4 px lower and both share
        // a centre line.
        c.addShape({QRectF(barX, c.y() + (circle - 28) / 2, width - circle - 12, 28)});
        c.gap(circle);
        break;
    }
    case SkeletonLayout::posts:
        for (int i = 0; i < count; ++i) {
            c.listRow();
            c.bar(0.75, 12);
            c.gap(12);
            c.fullBlock(width, 12);
            c.gap(14);
            for (int k = 0; k < 3; ++k)
                c.add(c.x() + k * (24 + 16), 24, 24);
            // The first gap passes the three squares, which were added without moving the cursor;
            // the second is the space below them.
            c.gap(24);
            c.gap(14);
            c.bar(0.40, 11);
            c.gap(24);
        }
        break;
    case SkeletonLayout::grid: {
        const int columns = LoadingSkeleton::gridColumns(width);
        // Rounds up, so 7 items in 3 columns take 3 rows. The cell width is what the 12 px gaps
        // leave: 336 in 3 columns gives 104.
        const int rows = (count + columns - 1) / columns;
        const double cell = (width - 12.0 * (columns - 1)) / columns;
        for (int row = 0; row < rows; ++row) {
            double rowBottom = c.y();
            for (int column = 0; column < columns; ++column) {
                if (row * columns + column >= count)
                    continue; // an empty cell still takes its share of the width
                // Each card gets a column of its own, starting at the row's top. The outer cursor
                // moves only after the row, by its tallest card.
                Column card(c.x() + column * (cell + 12), c.y(), cell);
                card.squareCard();
                c.append(card.shapes());
                rowBottom = std::max(rowBottom, card.y());
            }
            c.gap(rowBottom - c.y());
        }
        break;
    }
    case SkeletonLayout::listings:
        for (int i = 0; i < count; ++i) {
            const double top = c.y();
            c.add(c.x(), 88, 112, 12);
            Column text(c.x() + 88 + 14, top, width - 88 - 14);
            text.bar(0.45, 10);
            text.gap(10);
            text.bar(1.0, 18);
            text.gap(10);
            text.bar(0.75, 12);
            text.gap(16);
            text.bar(0.40, 12);
            c.append(text.shapes());
            // The text adds up to 88 px, less than the 112 px block beside it, so an item takes
            // 128 px with its gap. The maximum keeps items apart if the text grows.
            c.gap(std::max(112.0, text.y() - top) + 16);
        }
        break;
    case SkeletonLayout::form:
        c.bar(0.60, 24);
        c.gap(12);
        c.bar(0.85, 14);
        c.gap(28);
        for (int i = 0; i < 3; ++i) {
            c.add(c.x(), 90, 12);
            // Passes the 12 px label, which didn't move the cursor, and 8 px of space.
            c.gap(12 + 8);
            c.fullBlock(48, 10);
            c.gap(20);
        }
        c.fullBlock(44, 22);
        break;
    case SkeletonLayout::media:
        // Four to three: 320 wide gives 240 high.
        c.fullBlock(width * 3 / 4, 12);
        break;
    case SkeletonLayout::map: {
        const double top = c.y();
        const double height = 220;
        c.fullBlock(height, 12);
        // Markers at relative positions, (-1, -1) being the block's top-left corner.
        for (const QPointF at : {QPointF(-0.5, -0.3), QPointF(0.4, 0.4)}) {
            // Turns -1 to 1 into 0 to 1 of the block: (-0.5, -0.3) lies at a quarter of the width
            // and 77 px down, (0.4, 0.4) at 70 % and 154 px down.
            const QPointF centre(c.x() + (at.x() + 1) / 2 * width, top + (at.y() + 1) / 2 * height);
            c.addShape({QRectF(centre.x() - 16, centre.y() - 16, 32, 32), 16, 0.3});
        }
        break;
    }
    }
    return {c.shapes(), c.y() + pad};
}

// Rounds the edges, not the size, so shapes that share an edge still meet. From 10.4 to 30.6 gives
// 10 to 31, 21 px wide, where rounding the width of 20.2 would give 20.
QRect snapped(const QRectF &r)
{
    const int left = int(std::lround(r.left()));
    const int top = int(std::lround(r.top()));
    return QRect(left, top, int(std::lround(r.right())) - left, int(std::lround(r.bottom())) - top);
}

// Holds the blocks and places them for its width.
class Canvas : public QWidget {
public:
    Canvas(SkeletonLayout layout, int count) : m_layout(layout), m_count(count)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Rounded up, so that a fraction of a pixel isn't cut off at the bottom.
        return int(std::ceil(layOut(m_layout, m_count, width).height));
    }
    QSize sizeHint() const override { return QSize(360, heightForWidth(360)); }

    QList<SkeletonBlock *> blocks;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // The first resize makes the blocks. The number of shapes doesn't depend on the width, so
        // later resizes move the same blocks.
        const Laid laid = layOut(m_layout, m_count, width());
        while (blocks.size() > int(laid.shapes.size()))
            delete blocks.takeLast();
        while (blocks.size() < int(laid.shapes.size())) {
            auto *block = new SkeletonBlock(std::nullopt, SkeletonBlock::kFillHeight, SkeletonBlock::kDefaultRadius,
                                            SkeletonBlock::kDefaultOpacity, this);
            // A child added to a parent that is already visible stays hidden until it is shown
            // itself.
            block->show();
            blocks.append(block);
        }
        for (size_t i = 0; i < laid.shapes.size(); ++i) {
            blocks[int(i)]->setShape(laid.shapes[i].radius, laid.shapes[i].opacity);
            blocks[int(i)]->setGeometry(snapped(laid.shapes[i].rect));
        }
        // Later shapes (the map's markers) lie over earlier ones.
        for (SkeletonBlock *block : blocks)
            block->raise();
    }

private:
    SkeletonLayout m_layout;
    int m_count;
};

} // namespace

LoadingSkeleton::LoadingSkeleton(SkeletonLayout layout, int count, QWidget *parent)
    : QWidget(parent), m_layout(layout), m_count(count)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_canvas = new Canvas(layout, count);
    // The map's markers lie over its other shapes: only an effect fades them as one.
    m_pulse = new SkeletonPulse(m_canvas, this,
                                layout == SkeletonLayout::map ? SkeletonPulse::Fade::overChild : SkeletonPulse::Fade::byShapes);
    column->addWidget(m_pulse);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The cast holds because the constructor puts a Canvas into m_canvas. The list is empty until the
// canvas has had its first resize.
QList<SkeletonBlock *> LoadingSkeleton::blocks() const { return static_cast<Canvas *>(m_canvas)->blocks; }

// At least 1, even for a width of 0, because layOut() divides by the result.
int LoadingSkeleton::gridColumns(double contentWidth)
{
    return std::clamp(int(std::floor(contentWidth / kGridCellWidth)), 1, kGridMaxColumns);
}

QWidget *LoadingSkeleton::centred(SkeletonLayout layout, int count, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    // Equal stretches above and below keep the skeleton at its own height in the middle of the
    // holder.
    column->addWidget(new LoadingSkeleton(layout, count));
    column->addStretch(1);
    return holder;
}

// The canvas's answer is used as it is, which fits because the layout around it has no margins.
int LoadingSkeleton::heightForWidth(int width) const { return m_canvas->heightForWidth(width); }

QSize LoadingSkeleton::sizeHint() const { return m_canvas->sizeHint(); }

} // namespace nestova
