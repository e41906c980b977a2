#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <deque>

#include "app/widgets/offset_index.h"
#include "app/widgets/timeline_view.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

// A row: a fixed part plus text that wraps at 8 px a character, 16 px a line, so that its
// height depends on the width as a message's does.
struct FakeRow {
    QString id;
    int base = 20;
    int chars = 0;
};

int wrappedHeight(int base, int chars, int width)
{
    const int perLine = std::max(1, (width - 20) / 8);
    return base + 16 * ((chars + perLine - 1) / perLine);
}

class FakeSource : public TimelineSource {
public:
    std::deque<FakeRow> rows;

    int count() const override { return int(rows.size()); }
    QString idAt(int row) const override { return rows[size_t(row)].id; }
    int rowOf(const QString &id) const override
    {
        for (size_t k = 0; k < rows.size(); ++k)
            if (rows[k].id == id)
                return int(k);
        return -1;
    }
    QVariant rowData(int row) const override
    {
        const FakeRow &r = rows[size_t(row)];
        return QVariantMap{{"id", r.id}, {"base", r.base}, {"chars", r.chars}};
    }

    static FakeRow make(int serial) { return {QStringLiteral("r%1").arg(serial), 20 + (serial * 7) % 40, (serial * 37) % 150}; }
    void fill(int first, int count)
    {
        rows.clear();
        for (int k = 0; k < count; ++k)
            rows.push_back(make(first + k));
        emit reset();
    }
    void prepend(int first, int count)
    {
        for (int k = count - 1; k >= 0; --k)
            rows.push_front(make(first + k));
        emit olderInserted(count);
    }
    void append(int first, int count)
    {
        for (int k = 0; k < count; ++k)
            rows.push_back(make(first + k));
        emit newerInserted(count);
    }
    void grow(const QString &id, int by)
    {
        const int row = rowOf(id);
        rows[size_t(row)].base += by;
        emit rowChanged(row);
    }
    void removeRows(int first, int count)
    {
        rows.erase(rows.begin() + first, rows.begin() + first + count);
        emit rowsRemoved(first, count);
    }
    // The row under `id` comes back under `newId` (a sent message replaced by the server's), and
    // the list is told to start over.
    void rename(const QString &id, const QString &newId)
    {
        rows[size_t(rowOf(id))].id = newId;
        emit reset();
    }
    void insertRows(int at, int serial, int count)
    {
        for (int k = 0; k < count; ++k)
            rows.insert(rows.begin() + at + k, make(serial + k));
        emit rowsInserted(at, count);
    }
};

// Counts taps in the view's state store: what a recycled row must not forget or leak.
struct Taps {
    int count = 0;
};

class FakeRowWidget : public TimelineRow {
public:
    using TimelineRow::TimelineRow;
    void bind(const QString &id, const QVariant &, RowStateStore &state) override
    {
        m_taps = &state.get<Taps>(id);
        m_label = id;
        ++binds;
    }
    void unbind() override { m_taps = nullptr; }
    void tap() { ++m_taps->count; update(); }
    int taps() const { return m_taps ? m_taps->count : -1; }
    int binds = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const uint hash = qHash(m_label);
        painter.fillRect(rect(), QColor::fromHsv(int(hash % 360), 120, 230));
        painter.fillRect(0, 0, width(), 1, Qt::black); // the row's top edge
        painter.drawText(rect().adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop,
                         QStringLiteral("%1 · %2").arg(m_label).arg(taps()));
    }

private:
    Taps *m_taps = nullptr;
    QString m_label;
};

class FakeKind : public RowKind {
public:
    bool handles(const QVariant &data) const override { return data.toMap().contains("base"); }
    int measure(const QVariant &data, int width) const override
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++pooled;
        if (gate && QThread::currentThread() != QCoreApplication::instance()->thread()) {
            gate->acquire();
            gate->release();
        }
        const QVariantMap map = data.toMap();
        return wrappedHeight(map.value("base").toInt(), map.value("chars").toInt(), width);
    }
    int estimate(const QVariant &, int) const override { return 30; } // wrong on purpose
    QString accessibleName(const QVariant &data) const override
    {
        return QStringLiteral("Row %1").arg(data.toMap().value("id").toString());
    }
    TimelineRow *create(QWidget *parent) const override { return new FakeRowWidget(parent); }

    QSemaphore *gate = nullptr; // when set, measuring waits for it to be released
    mutable std::atomic<int> pooled{0}; // rows measured on the pool
};

class TimelineViewTest : public AppTest {
protected:
    void build(TimelineView::Order order, int rows = 200)
    {
        view = std::make_unique<TimelineView>(order);
        kind = std::make_shared<FakeKind>();
        view->addKind(kind);
        view->resize(400, 600);
        view->setSource(&source);
        source.fill(1000, rows);
        view->show();
        QCoreApplication::processEvents();
        settle();
    }
    void settle() { ASSERT_TRUE(waitUntil([&] { return !view->measuringInBackground(); })); }
    QImage shot()
    {
        QCoreApplication::processEvents();
        return view->viewport()->grab().toImage();
    }
    void scrollTo(int value) { view->verticalScrollBar()->setValue(value); }
    FakeRowWidget *live(const QString &id) { return static_cast<FakeRowWidget *>(view->liveRow(id)); }
    int exactHeight(const QString &id)
    {
        const FakeRow &r = source.rows[size_t(source.rowOf(id))];
        return wrappedHeight(r.base, r.chars, view->rowWidth());
    }

    FakeSource source;
    std::shared_ptr<FakeKind> kind;
    std::unique_ptr<TimelineView> view;
};

TEST(OffsetIndexTest, AgreesWithPrefixSumsThroughSetsInsertsAndRemovals)
{
    QRandomGenerator random(7);
    std::vector<int> heights;
    for (int k = 0; k < 300; ++k)
        heights.push_back(int(random.bounded(1, 90)));
    OffsetIndex index;
    index.build(heights);
    for (int step = 0; step < 200; ++step) {
        const int row = int(random.bounded(int(heights.size())));
        switch (step % 4) {
        case 0:
            heights[size_t(row)] = int(random.bounded(0, 120));
            index.set(row, heights[size_t(row)]);
            break;
        case 1:
            heights.insert(heights.begin() + row, {5, 0, 17});
            index.insert(row, {5, 0, 17});
            break;
        case 2:
            heights.erase(heights.begin() + row, heights.begin() + std::min<int>(row + 2, int(heights.size())));
            index.remove(row, std::min<int>(2, int(index.size()) - row));
            break;
        default:
            heights.push_back(33);
            index.insert(index.size(), {33});
        }
        ASSERT_EQ(index.size(), int(heights.size()));
        qint64 sum = 0;
        for (int r = 0; r < int(heights.size()); ++r) {
            ASSERT_EQ(index.offset(r), sum) << "row " << r << " step " << step;
            if (heights[size_t(r)] > 0) {
                ASSERT_EQ(index.rowAt(sum), r);
                ASSERT_EQ(index.rowAt(sum + heights[size_t(r)] - 1), r);
            }
            sum += heights[size_t(r)];
        }
        ASSERT_EQ(index.total(), sum);
        ASSERT_EQ(index.rowAt(sum + 100), int(heights.size()) - 1);
    }
}

TEST_F(TimelineViewTest, ReversedStartsAtTheEndAndForwardAtTheStartWithExactHeightsInTheWindow)
{
    for (const auto order : {TimelineView::Order::Reversed, TimelineView::Order::Forward}) {
        SCOPED_TRACE(order == TimelineView::Order::Reversed ? "reversed" : "forward");
        build(order);
        const QString edge = order == TimelineView::Order::Reversed ? "r1199" : "r1000";
        ASSERT_TRUE(view->isLive(edge));
        const QRect rect = view->rowRect(edge);
        EXPECT_EQ(rect.height(), exactHeight(edge));
        if (order == TimelineView::Order::Reversed) {
            EXPECT_EQ(view->distanceFromEnd(), 0);
            EXPECT_EQ(rect.bottom(), view->viewport()->height() - 1);
        } else {
            EXPECT_EQ(view->scrollOffset(), 0);
            EXPECT_EQ(rect.top(), 0);
        }
        // Everything was measured on the pool in the end; the widgets cover the window only.
        EXPECT_EQ(view->exactHeights(), 200);
        EXPECT_LT(view->rowWidgetsCreated(), 60);
        EXPECT_EQ(live(edge)->accessibleName(), "Row " + edge);
    }
}

// Rows narrower than the viewport stand at its left edge unless centred; the widget spans the
// row's width either way it is placed.
TEST_F(TimelineViewTest, CentredRowsStandInTheMiddleOfAWiderViewport)
{
    build(TimelineView::Order::Forward);
    view->setRowWidthRule([](int width) { return std::min(width, 300); });
    settle();
    const int viewport = view->viewport()->width();
    ASSERT_GT(viewport, 300);
    EXPECT_EQ(view->rowRect("r1000").left(), 0);
    view->setCentredRows(true);
    const QRect rect = view->rowRect("r1000");
    EXPECT_EQ(rect.left(), (viewport - 300) / 2);
    EXPECT_EQ(rect.width(), 300);
    EXPECT_EQ(live("r1000")->geometry().left(), (viewport - 300) / 2);
    EXPECT_EQ(live("r1000")->width(), 300);
    EXPECT_EQ(rect.height(), exactHeight("r1000"));
}

TEST_F(TimelineViewTest, AShortReversedListRestsAtTheBottom)
{
    build(TimelineView::Order::Reversed, 3);
    const QRect last = view->rowRect("r1002");
    EXPECT_EQ(last.bottom(), view->viewport()->height() - 1);
    EXPECT_GT(view->rowRect("r1000").top(), 0);

    // The space above the rows is the page's background, also where a style sheet makes scroll
    // areas transparent (the viewport paints every pixel itself, so nothing else would).
    view->setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
    const QRgb page = ThemeScope::of(view.get()).scaffoldBackground;
    const QImage image = shot();
    for (const QPoint point : {QPoint(5, 5), QPoint(view->viewport()->width() / 2, view->rowRect("r1000").top() / 2)})
        EXPECT_EQ(image.pixel(point), page) << point.x() << "," << point.y();
}

TEST_F(TimelineViewTest, PrependingFiftyRowsAboveKeepsTheViewportPixelExact)
{
    for (const auto order : {TimelineView::Order::Reversed, TimelineView::Order::Forward}) {
        SCOPED_TRACE(order == TimelineView::Order::Reversed ? "reversed" : "forward");
        build(order);
        scrollTo(150); // near the start, where older pages arrive
        settle();
        const QImage before = shot();
        const int topRowTop = view->rowRect("r1010").top();
        source.prepend(900, 50); // estimated heights at first
        EXPECT_EQ(shot(), before);
        EXPECT_EQ(view->rowRect("r1010").top(), topRowTop);
        settle(); // then measured on the pool
        EXPECT_EQ(shot(), before);
        EXPECT_EQ(view->exactHeights(), 250);
    }
}

TEST_F(TimelineViewTest, PrependingAtTheStartOfAForwardListShowsTheNewRows)
{
    build(TimelineView::Order::Forward);
    source.prepend(900, 5);
    EXPECT_EQ(view->scrollOffset(), 0);
    EXPECT_EQ(view->rowRect("r900").top(), 0);
    EXPECT_TRUE(view->isLive("r900"));
}

TEST_F(TimelineViewTest, AppendingWhileScrolledUpKeepsTheViewAndAtTheEndFollows)
{
    build(TimelineView::Order::Reversed);
    scrollTo(view->verticalScrollBar()->maximum() - 2000);
    settle();
    const QImage before = shot();
    const int distance = view->distanceFromEnd();
    source.append(5000, 3);
    EXPECT_EQ(shot(), before);
    settle();
    EXPECT_EQ(shot(), before);
    EXPECT_EQ(view->distanceFromEnd(),
              distance + exactHeight("r5000") + exactHeight("r5001") + exactHeight("r5002"));

    view->scrollToEnd();
    source.append(6000, 1);
    EXPECT_EQ(view->distanceFromEnd(), 0);
    EXPECT_EQ(view->rowRect("r6000").bottom(), view->viewport()->height() - 1);
    EXPECT_TRUE(view->isLive("r6000"));
}

TEST_F(TimelineViewTest, ARowGrowingAboveTheViewportMovesNothingInIt)
{
    for (const auto order : {TimelineView::Order::Reversed, TimelineView::Order::Forward}) {
        SCOPED_TRACE(order == TimelineView::Order::Reversed ? "reversed" : "forward");
        build(order);
        scrollTo(3000);
        settle();
        const TimelineAnchor anchor = view->anchor();
        ASSERT_FALSE(anchor.atEdge);
        int justAbove = source.rowOf(anchor.id);
        while (view->rowRect(source.idAt(justAbove)).bottom() >= 0)
            --justAbove;
        // Just above the viewport (a live row in the margin) and far above it.
        for (const int above : {justAbove, justAbove - 40}) {
            const QString id = source.idAt(above);
            ASSERT_LT(view->rowRect(id).bottom(), 0) << id.toStdString();
            const QImage before = shot();
            source.grow(id, 37);
            EXPECT_EQ(shot(), before) << id.toStdString();
            EXPECT_EQ(view->rowRect(id).height(), exactHeight(id));
        }
    }
}

// Scrolled back to its oldest row, a reversed list stays at its start while a row in view
// shrinks and grows back (a poll in a conversation drawn again): keeping its bottom row would
// have the start clamp on the way down and scroll out of view on the way back.
TEST_F(TimelineViewTest, AReversedListAtItsOldestRowStaysThereWhileARowInViewShrinksAndGrowsBack)
{
    build(TimelineView::Order::Reversed);
    scrollTo(0);
    settle();
    ASSERT_FALSE(view->anchor().atEdge);
    const QImage before = shot();
    const QString changing = "r1003";
    ASSERT_TRUE(view->isLive(changing));
    ASSERT_LT(view->rowRect(changing).bottom(), view->viewport()->height());
    source.grow(changing, -15);
    EXPECT_EQ(view->scrollOffset(), 0);
    EXPECT_EQ(view->rowRect("r1000").top(), 0);
    source.grow(changing, 15);
    EXPECT_EQ(view->scrollOffset(), 0);
    EXPECT_EQ(view->rowRect("r1000").top(), 0);
    EXPECT_EQ(shot(), before);

    // Older rows arriving above still leave the rows read where they were.
    const int readTop = view->rowRect("r1002").top();
    source.prepend(900, 20);
    EXPECT_EQ(view->rowRect("r1002").top(), readTop);
    settle();
    EXPECT_EQ(view->rowRect("r1002").top(), readTop);
}

TEST_F(TimelineViewTest, AResizeKeepsTheAnchoredRowAndResizingBackRestoresThePixels)
{
    for (const auto order : {TimelineView::Order::Reversed, TimelineView::Order::Forward}) {
        SCOPED_TRACE(order == TimelineView::Order::Reversed ? "reversed" : "forward");
        build(order);
        // A gap smaller than any row, so that the same row stays anchored at every width.
        view->restore({"r1100", 5, false});
        settle();
        const QImage before = shot();
        const TimelineAnchor anchor = view->anchor();
        ASSERT_EQ(anchor, (TimelineAnchor{"r1100", 5, false}));
        const int oldWidth = view->rowWidth();

        view->resize(260, 420); // rewraps every row
        QCoreApplication::processEvents();
        EXPECT_NE(view->rowWidth(), oldWidth);
        const QRect rect = view->rowRect(anchor.id);
        EXPECT_EQ(rect.height(), exactHeight(anchor.id));
        if (order == TimelineView::Order::Reversed)
            EXPECT_EQ(rect.bottom() + 1 - view->viewport()->height(), anchor.gap);
        else
            EXPECT_EQ(-rect.top(), anchor.gap);
        EXPECT_EQ(view->anchor(), anchor);
        settle();
        EXPECT_EQ(view->anchor(), anchor);

        view->resize(400, 600);
        EXPECT_EQ(shot(), before);
    }
}

TEST_F(TimelineViewTest, WhenTheAnchoredRowIsReplacedTheNextRowInViewHoldsThePlace)
{
    for (const auto order : {TimelineView::Order::Reversed, TimelineView::Order::Forward}) {
        SCOPED_TRACE(order == TimelineView::Order::Reversed ? "reversed" : "forward");
        build(order);
        view->restore({"r1100", 5, false});
        settle();
        const TimelineAnchor anchor = view->anchor();
        ASSERT_FALSE(anchor.atEdge);
        ASSERT_FALSE(anchor.others.isEmpty());
        const QString next = anchor.others.first().first;
        const QRect before = view->rowRect(next);

        source.rename(anchor.id, QStringLiteral("replaced"));
        view->restore(anchor);
        settle();
        EXPECT_EQ(view->rowRect(next), before) << "the list stays where it was, not at its edge";
        EXPECT_FALSE(view->anchor().atEdge);
    }
}

TEST_F(TimelineViewTest, ARowChangedAtOneWidthIsMeasuredAgainWhenAnEarlierWidthComesBack)
{
    // A scroll bar coming and going flips a list between two widths; a row that changed while
    // at the one must not take back the height it had at the other before the change.
    build(TimelineView::Order::Forward);
    const QString id = source.idAt(2);
    ASSERT_TRUE(view->liveRow(id));
    view->resize(260, 600);
    QCoreApplication::processEvents();
    source.grow(id, 40);
    QCoreApplication::processEvents();
    view->resize(400, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->rowRect(id).height(), exactHeight(id));
}

TEST_F(TimelineViewTest, HeightsMeasuredForAnEarlierWidthAreDropped)
{
    QSemaphore gate;
    view = std::make_unique<TimelineView>(TimelineView::Order::Reversed);
    kind = std::make_shared<FakeKind>();
    view->addKind(kind);
    view->resize(400, 600);
    view->setSource(&source);
    view->show();
    QCoreApplication::processEvents();
    kind->gate = &gate; // the pool waits until released; this thread does not
    source.fill(1000, 2000);
    ASSERT_TRUE(view->measuringInBackground());
    view->resize(300, 600); // while chunks for the old width are held
    QCoreApplication::processEvents();
    ASSERT_EQ(view->rowWidth(), view->viewport()->width());
    gate.release();
    settle();
    kind->gate = nullptr;
    for (int row = 0; row < source.count(); ++row)
        ASSERT_EQ(view->rowRect(source.idAt(row)).height(), exactHeight(source.idAt(row))) << row;
}

TEST_F(TimelineViewTest, RowStateSurvivesRecyclingAndPrepends)
{
    build(TimelineView::Order::Reversed);
    ASSERT_TRUE(view->isLive("r1195"));
    FakeRowWidget *widget = live("r1195");
    widget->tap();
    widget->tap();

    view->scrollToStart();
    EXPECT_FALSE(view->isLive("r1195"));
    // The widgets went back to the pool and now show other rows, each with its own state.
    for (int serial = 1000; serial < 1005; ++serial) {
        const QString id = QStringLiteral("r%1").arg(serial);
        ASSERT_TRUE(view->isLive(id));
        EXPECT_EQ(live(id)->taps(), 0) << id.toStdString();
    }

    source.prepend(900, 50);
    view->scrollToEnd();
    ASSERT_TRUE(view->isLive("r1195"));
    EXPECT_EQ(live("r1195")->taps(), 2);
    EXPECT_LT(view->rowWidgetsCreated(), 60);
}

TEST_F(TimelineViewTest, RemovingRowsKeepsTheRowsBelowInPlace)
{
    build(TimelineView::Order::Reversed);
    scrollTo(3000);
    settle();
    const TimelineAnchor anchor = view->anchor();
    const int before = view->rowRect(anchor.id).top();
    source.removeRows(10, 20);
    EXPECT_EQ(view->rowRect(anchor.id).top(), before);
    EXPECT_EQ(view->anchor(), anchor);
}

TEST_F(TimelineViewTest, RowsInsertedInTheMiddleMoveNothingInViewAndKeepMeasuredHeights)
{
    for (const auto order : {TimelineView::Order::Forward, TimelineView::Order::Reversed}) {
        SCOPED_TRACE(order == TimelineView::Order::Forward ? "forward" : "reversed");
        build(order);
        scrollTo(3000);
        settle();
        const TimelineAnchor anchor = view->anchor();
        const int before = view->rowRect(anchor.id).top();
        const int exact = view->exactHeights();
        const int row = source.rowOf(anchor.id);
        source.insertRows(row / 2, 5000, 7);  // above what the user reads
        EXPECT_EQ(view->rowRect(anchor.id).top(), before);
        source.insertRows(source.rowOf(anchor.id) + 3, 6000, 4); // below it
        EXPECT_EQ(view->rowRect(anchor.id).top(), before);
        EXPECT_GE(view->exactHeights(), exact); // nothing measured before is thrown away
        EXPECT_EQ(view->source()->idAt(row / 2), QStringLiteral("r5000"));
        settle();
        EXPECT_TRUE(view->isLive(anchor.id));
    }
}

// Rows inserted or removed elsewhere leave the shown rows' widgets bound as they were; every
// row in view still has a widget in the right place.
TEST_F(TimelineViewTest, ChangesAroundTheShownRowsKeepTheirWidgets)
{
    struct Case {
        const char *name;
        int offset; // from the first row in view
        int count;
        bool insert;
        int kept; // a shown row outside the change, from the first in view: its widget stays bound
    };
    const Case cases[] = {
        {"insert far above", -40, 5, true, 2},
        {"remove far above", -40, 5, false, 2},
        {"insert far below", 60, 5, true, 2},
        {"remove far below", 60, 5, false, 2},
        {"remove across the top of the view", -3, 6, false, 4},
        {"insert inside the view", 4, 3, true, 1},
        {"remove inside the view", 4, 3, false, 1},
        {"remove inside the view, the rows after", 1, 2, false, 4},
    };
    for (const auto order : {TimelineView::Order::Forward, TimelineView::Order::Reversed}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(order == TimelineView::Order::Forward ? "forward " : "reversed ") + c.name);
            build(order);
            scrollTo(3000);
            settle();
            const int height = view->viewport()->height();
            int top = -1;
            for (int row = 0; row < source.count() && top < 0; ++row)
                if (view->rowRect(source.idAt(row)).bottom() >= 0)
                    top = row;
            ASSERT_GE(top, 40);
            const QString kept = source.idAt(top + c.kept);
            ASSERT_LT(view->rowRect(kept).bottom(), height);
            FakeRowWidget *widget = live(kept);
            ASSERT_NE(widget, nullptr);
            const int binds = widget->binds;
            const int at = top + c.offset;
            if (c.insert)
                source.insertRows(at, 7000, c.count);
            else
                source.removeRows(at, c.count);
            EXPECT_EQ(live(kept), widget);
            EXPECT_EQ(widget->binds, binds);
            for (int row = 0; row < source.count(); ++row) {
                const QString id = source.idAt(row);
                const QRect rect = view->rowRect(id);
                if (rect.bottom() < 0 || rect.top() >= height)
                    continue;
                FakeRowWidget *shown = live(id);
                ASSERT_NE(shown, nullptr) << id.toStdString();
                EXPECT_EQ(shown->rowId(), id);
                EXPECT_EQ(shown->geometry(), rect) << id.toStdString();
            }
            settle();
        }
    }
}

// A view that goes while its rows are measured on the pool does not wait for the rest of their
// chunks: each stops at its next row.
TEST_F(TimelineViewTest, AViewClosingWhileRowsAreMeasuredStopsTheirChunksAtTheNextRow)
{
    QSemaphore gate;
    view = std::make_unique<TimelineView>(TimelineView::Order::Forward);
    kind = std::make_shared<FakeKind>();
    kind->gate = &gate;
    view->addKind(kind);
    view->resize(400, 600);
    view->setSource(&source);
    source.fill(1000, 2000);
    view->show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->measuringInBackground());
    ASSERT_TRUE(waitUntil([&] { return kind->pooled.load() >= 1; }));
    // The measuring threads wait at their first row until the view has started to go.
    std::thread opener([&gate] {
        QThread::msleep(50);
        gate.release();
    });
    view.reset();
    opener.join();
    EXPECT_LE(kind->pooled.load(), 4) << "of " << 2 * TimelineView::kChunkRows << " rows in flight";
}

TEST_F(TimelineViewTest, RevealPutsARowInTheMiddleEvenWhenItsHeightWasAnEstimate)
{
    view = std::make_unique<TimelineView>(TimelineView::Order::Reversed);
    kind = std::make_shared<FakeKind>();
    view->addKind(kind);
    view->setBackgroundMeasuring(false);
    view->resize(400, 600);
    view->setSource(&source);
    source.fill(1000, 500);
    view->show();
    QCoreApplication::processEvents();
    view->reveal("r1100");
    const QRect rect = view->rowRect("r1100");
    EXPECT_EQ(rect.height(), exactHeight("r1100"));
    EXPECT_LE(std::abs(rect.center().y() - view->viewport()->height() / 2), 1);
    EXPECT_TRUE(view->isLive("r1100"));
}

} // namespace
} // namespace nestova::test
