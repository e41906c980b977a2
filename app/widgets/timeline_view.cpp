/*
 * Shows a long list with widgets just for the rows in and near the viewport, scrolling over an
 * index of row heights that starts as estimates and becomes exact. m_exact, m_kinds and m_index
 * run parallel, one entry per row, and must change together. A change captures an anchor, edits
 * these three, restores the anchor and calls syncRows, which measures the window and binds
 * recycled widgets; a reset goes to the order's own edge instead. Pool threads measure the
 * remaining rows in chunks, and the results come back along the same path unless m_generation has
 * moved on.
 */
#include "app/widgets/timeline_view.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "app/widgets/campus_scroll_controller.h"
#include "app/widgets/theme_follower.h"
#include "engine/theme/theme_scope.h"

namespace nestova {

namespace {

constexpr int kMeasuringThreads = 2;
// Caps the chunks handed out at once. A further chunk is put together when one finishes, from the
// rows still unmeasured at that time.
constexpr int kChunksInFlight = 2;
// Measuring the window can change the heights that chose it; a few rounds settle it.
constexpr int kWindowRounds = 4;
// Bounds the loops that aim a jump again after measuring has moved its target; when the rounds run
// out, the list stays where the last one put it.
constexpr int kJumpRounds = 4;

// Carries what a worker needs by value, so measuring does not reach into the view or the source,
// and the shared pointer keeps the kind alive for as long as the job.
struct MeasureJob {
    int row;
    QString id;
    QVariant data;
    std::shared_ptr<const RowKind> kind;
};

} // namespace

TimelineView::TimelineView(Order order, QWidget *parent) : QAbstractScrollArea(parent), m_order(order)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // An opaque viewport lets scrolling blit what stays visible. It must then paint every pixel
    // itself: the space beside, above and below the rows is the page's background, whatever
    // the style sheet says of scroll areas' backgrounds (the app's makes them transparent).
    viewport()->setAutoFillBackground(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    ThemeFollower::follow(this, [this](const MaterialTheme &theme) {
        m_page = QColor::fromRgba(theme.scaffoldBackground);
        viewport()->update();
    });
    verticalScrollBar()->setSingleStep(20);
    m_measurers.setMaxThreadCount(kMeasuringThreads);
    m_scroll = new CampusScrollController;
    m_scroll->attach(this);
}

TimelineView::~TimelineView()
{
    // Running chunks hold their own data; they stop at their next row, and are waited for before
    // the watchers go.
    m_closing->store(true, std::memory_order_relaxed);
    m_measurers.waitForDone();
}

void TimelineView::setSource(TimelineSource *source)
{
    // This cuts the destroyed handler below as well, since it is connected with this view as its
    // receiver. Left in place, the end of an old source would empty the list of the new one.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &TimelineSource::reset, this, &TimelineView::onReset);
        connect(source, &TimelineSource::olderInserted, this, &TimelineView::onOlderInserted);
        connect(source, &TimelineSource::newerInserted, this, &TimelineView::onNewerInserted);
        connect(source, &TimelineSource::rowsRemoved, this, &TimelineView::onRowsRemoved);
        connect(source, &TimelineSource::rowsInserted, this, &TimelineView::onRowsInserted);
        connect(source, &TimelineSource::rowChanged, this, &TimelineView::onRowChanged);
        // When destroyed is emitted, the source's own subclass is already gone, so the list is
        // emptied without asking it for anything. The new generation makes results still in flight
        // drop out.
        connect(source, &QObject::destroyed, this, [this] {
            recycleAll();
            ++m_generation;
            m_exact.clear();
            m_kinds.clear();
            m_index.build({});
            applyTop(0);
        });
    }
    onReset();
}

// Kinds are asked in the order they were added, so a general kind belongs after the special ones.
// The position is also the key in m_kinds and m_pools, which appending leaves valid. With rows
// present this is a full reset and loses the reading position.
void TimelineView::addKind(std::shared_ptr<const RowKind> kind)
{
    m_kindList.push_back(std::move(kind));
    if (m_source && m_source->count() > 0)
        onReset();
}

void TimelineView::setRowWidthRule(std::function<int(int)> rule)
{
    m_widthRule = std::move(rule);
    const Anchor anchor = captureAnchor();
    onRowWidthMaybeChanged();
    restoreAnchor(anchor);
    syncRows();
}

void TimelineView::setCentredRows(bool centred)
{
    if (m_centred == centred)
        return;
    m_centred = centred;
    syncRows();
}

// Centres a column of the measured width: a viewport of 900 with rows of 600 gives (900 - 600) / 2
// = 150, and rows wider than the viewport start at 0. Without centring, rows span the whole
// viewport even when a width rule measures them narrower.
int TimelineView::rowLeft() const
{
    return m_centred && m_rowWidth > 0 ? std::max(0, (viewport()->width() - m_rowWidth) / 2) : 0;
}

int TimelineView::rowSpan() const
{
    return m_centred && m_rowWidth > 0 ? std::min(viewport()->width(), m_rowWidth) : viewport()->width();
}

void TimelineView::setBackgroundMeasuring(bool on)
{
    m_background = on;
    if (on)
        startBackgroundMeasuring();
}

// --- geometry --------------------------------------------------------------------------------

int TimelineView::viewportHeight() const { return viewport()->height(); }

qint64 TimelineView::maxTop() const { return std::max<qint64>(0, m_index.total() - viewportHeight()); }

// Space above the rows of a reversed list too short to fill the viewport, so that it rests on the
// bottom: 500 of rows in a viewport of 800 gives 300. Once the rows fill the viewport it is 0.
qint64 TimelineView::lead() const
{
    if (m_order != Order::Reversed)
        return 0;
    return std::max<qint64>(0, viewportHeight() - m_index.total());
}

int TimelineView::distanceFromEnd() const { return int(maxTop() - m_top); }

// In m_exact a value from 0 up is a measured height, -1 means estimated only and -2 means a chunk
// in flight has the row. Both negatives drop out of this count.
int TimelineView::exactHeights() const
{
    return int(std::count_if(m_exact.begin(), m_exact.end(), [](int h) { return h >= 0; }));
}

// The first kind that accepts the data wins. A row no kind accepts gets -1, which gives it height
// 0 and no widget.
int TimelineView::findKind(const QVariant &data) const
{
    for (size_t k = 0; k < m_kindList.size(); ++k)
        if (m_kindList[k]->handles(data))
            return int(k);
    return -1;
}

// Works from the recorded kind rather than asking the kinds again, so callers enter the row in
// m_kinds first. Negative heights are raised to 0, which keeps the negative marks of m_exact
// unambiguous.
int TimelineView::heightFor(int row, const QVariant &data, bool exact)
{
    const int kind = kindOf(row);
    if (kind < 0)
        return 0;
    const RowKind &rowKind = *m_kindList[size_t(kind)];
    return std::max(0, exact ? rowKind.measure(data, m_rowWidth) : rowKind.estimate(data, m_rowWidth));
}

// Measures on the calling thread with the full rowData, and writes the height to both m_exact and
// m_index so that the two agree.
void TimelineView::measureExactly(int row)
{
    const int height = heightFor(row, m_source->rowData(row), true);
    m_exact[size_t(row)] = height;
    m_index.set(row, height);
}

// Starts every row over, taking heights kept by id where there are some and estimates elsewhere.
// This also wipes the -2 marks of rows in flight, so callers raise m_generation first; otherwise
// late results could meet marks set anew.
void TimelineView::rebuildHeights()
{
    const int count = m_source ? m_source->count() : 0;
    m_exact.assign(size_t(count), -1);
    m_kinds.assign(size_t(count), -1);
    std::vector<int> heights(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row) {
        const QVariant data = m_source->estimateData(row);
        m_kinds[size_t(row)] = findKind(data);
        if (!m_previousHeights.isEmpty()) {
            const auto kept = m_previousHeights.constFind(m_source->idAt(row));
            if (kept != m_previousHeights.cend())
                m_exact[size_t(row)] = *kept;
        }
        heights[size_t(row)] = m_exact[size_t(row)] >= 0 ? m_exact[size_t(row)] : heightFor(row, data, false);
    }
    m_index.build(std::move(heights));
}

void TimelineView::onRowWidthMaybeChanged()
{
    const int width = m_widthRule ? m_widthRule(viewport()->width()) : viewport()->width();
    if (width == m_rowWidth)
        return;
    // Keep the exact heights of this width by id, and take back those of the width before.
    QHash<QString, int> current;
    if (m_source && m_rowWidth >= 0) {
        current.reserve(int(m_exact.size()));
        for (int row = 0; row < int(m_exact.size()); ++row)
            if (m_exact[size_t(row)] >= 0)
                current.insert(m_source->idAt(row), m_exact[size_t(row)]);
    }
    QHash<QString, int> taken;
    if (width == m_previousWidth)
        taken = std::move(m_previousHeights);
    // For the rebuild, m_previousHeights has to hold the heights of the new width; those just
    // collected replace them afterwards. Going 600, 400, 600: the first change stores the heights
    // of 600, and the second takes them back and stores those of 400. A third width finds nothing
    // kept and starts from estimates.
    m_previousHeights = std::move(taken);
    m_previousWidth = m_rowWidth;
    m_rowWidth = width;
    ++m_generation; // chunks measured for the old width are dropped
    rebuildHeights();
    m_previousHeights = std::move(current);
    for (TimelineRow *row : m_live)
        if (row)
            row->update();
    startBackgroundMeasuring();
}

// --- anchor ----------------------------------------------------------------------------------

TimelineView::Anchor TimelineView::captureAnchor() const
{
    Anchor anchor;
    if (m_index.size() == 0)
        return anchor;
    // During a resize the viewport already has its new height, so the height of the last layout is
    // used to find the row that was at the bottom before.
    const int height = m_lastHeight >= 0 ? m_lastHeight : viewportHeight();
    // Scrolled back to the oldest row, the reader is at the start of a reversed list: rows that
    // grow or shrink below must not move it, as they would if the bottom row were kept.
    anchor.fromStart = m_order == Order::Reversed && !m_pinned && m_top <= 0 && maxTop() > 0;
    if (m_order == Order::Forward || anchor.fromStart) {
        anchor.row = m_index.rowAt(m_top);
        anchor.gap = m_top - m_index.offset(anchor.row);
    } else {
        // With top 1000 and height 600, bottom is 1600 and the row is looked up at 1599, the last
        // visible pixel. If that row runs from 1550 to 1630, the gap is 30, and restoreAnchor gets
        // back 1550 + 80 - 30 - 600 = 1000.
        const qint64 bottom = m_top + height;
        anchor.row = m_index.rowAt(bottom - 1);
        anchor.gap = m_index.offset(anchor.row) + m_index.value(anchor.row) - bottom;
    }
    anchor.atEdge = m_pinned;
    return anchor;
}

// A pinned list goes to its edge whatever row was captured, which is how a reversed list follows
// new rows at the bottom. A row index out of range, as after the last row is removed, just clamps
// the old position to the new height.
void TimelineView::restoreAnchor(const Anchor &anchor)
{
    if (anchor.atEdge) {
        applyTop(m_order == Order::Forward ? 0 : maxTop());
        return;
    }
    if (anchor.row < 0 || anchor.row >= m_index.size()) {
        applyTop(m_top);
        return;
    }
    if (m_order == Order::Forward || anchor.fromStart)
        applyTop(m_index.offset(anchor.row) + anchor.gap);
    else
        applyTop(m_index.offset(anchor.row) + m_index.value(anchor.row) - anchor.gap - viewportHeight());
}

// Turns the index-based anchor into one by id, which still holds after the rows have been loaded
// anew.
TimelineAnchor TimelineView::anchor() const
{
    const Anchor inner = captureAnchor();
    TimelineAnchor anchor;
    anchor.atEdge = inner.atEdge;
    anchor.fromStart = inner.fromStart;
    if (inner.row >= 0 && m_source) {
        anchor.id = m_source->idAt(inner.row);
        anchor.gap = int(inner.gap);
        // The rows after it in the viewport, away from the anchored edge.
        const qint64 top = m_top;
        const qint64 bottom = m_top + (m_lastHeight >= 0 ? m_lastHeight : viewportHeight());
        const bool topDown = m_order == Order::Forward || inner.fromStart;
        const int step = topDown ? 1 : -1;
        for (int row = inner.row + step; row >= 0 && row < m_index.size(); row += step) {
            const qint64 rowTop = m_index.offset(row);
            const qint64 rowBottom = rowTop + m_index.value(row);
            if (topDown ? rowTop >= bottom : rowBottom <= top)
                break;
            // Gaps turn negative for rows lying inside the viewport: with top 1000, a row starting
            // at 1080 gets 1000 - 1080 = -80.
            const qint64 gap = topDown ? top - rowTop : rowBottom - bottom;
            anchor.others.append({m_source->idAt(row), int(gap)});
        }
    }
    return anchor;
}

void TimelineView::restore(const TimelineAnchor &anchor)
{
    Anchor inner;
    inner.atEdge = anchor.atEdge;
    inner.fromStart = anchor.fromStart;
    inner.gap = anchor.gap;
    inner.row = m_source && !anchor.id.isEmpty() ? m_source->rowOf(anchor.id) : -1;
    bool standIn = false;
    for (qsizetype k = 0; m_source && !inner.atEdge && inner.row < 0 && k < anchor.others.size(); ++k) {
        inner.row = m_source->rowOf(anchor.others[k].first);
        inner.gap = anchor.others[k].second;
        standIn = true;
    }
    if (!inner.atEdge && inner.row < 0)
        return;
    // Set before syncRows, because measureWindow captures its own anchor from m_pinned and a pin
    // left over would pull the list back to its edge.
    m_pinned = anchor.atEdge;
    restoreAnchor(inner);
    syncRows();
    // The rows shown are measured as they are built, and the list keeps its own edge row in
    // place while they are: a row standing in for the anchored one is placed again until it holds.
    for (int round = 1; standIn && round < kJumpRounds; ++round) {
        const qint64 placed = m_top;
        restoreAnchor(inner);
        if (m_top == placed)
            break;
        syncRows();
    }
}

// Clamps against the current heights, so m_index must be up to date by now. m_pinned is left
// alone: the callers decide whether the move changes it.
void TimelineView::applyTop(qint64 top)
{
    m_top = std::clamp<qint64>(top, 0, maxTop());
    updateScrollBar();
}

void TimelineView::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    const QSignalBlocker block(bar); // our own moves are not scrolls
    bar->setRange(0, int(maxTop()));
    bar->setPageStep(viewportHeight());
    bar->setValue(int(m_top));
}

// A list that fits the viewport has maxTop() 0 and counts as pinned in either order.
void TimelineView::updatePinned()
{
    m_pinned = m_order == Order::Forward ? m_top <= 0 : m_top >= maxTop();
}

// --- rows ------------------------------------------------------------------------------------

void TimelineView::measureWindow()
{
    // The window is the viewport with half its height added on both sides: top 2000 and height 800
    // cover 1600 to 3200. Exact heights can shift which rows fall inside, so it is looked up again
    // until a round changes no height.
    const int height = viewportHeight();
    const qint64 margin = height / 2;
    for (int round = 0; round < kWindowRounds; ++round) {
        const Anchor anchor = captureAnchor();
        const int first = m_index.rowAt(m_top - margin);
        const int last = m_index.rowAt(m_top + height + margin);
        bool changed = false;
        for (int row = first; row <= last; ++row) {
            // A row in flight (-2) is measured here too instead of being waited for; applyMeasured
            // later finds its height set and skips the result.
            if (m_exact[size_t(row)] >= 0)
                continue;
            const int before = m_index.value(row);
            measureExactly(row);
            changed = changed || m_index.value(row) != before;
        }
        if (!changed)
            break;
        restoreAnchor(anchor);
    }
}

TimelineRow *TimelineView::obtain(int kind)
{
    // The null still takes a place in m_live, which keeps m_live[k] standing for row m_first + k.
    if (kind < 0)
        return nullptr;
    std::vector<TimelineRow *> &pool = m_pools[kind];
    if (!pool.empty()) {
        TimelineRow *row = pool.back();
        pool.pop_back();
        return row;
    }
    TimelineRow *row = m_kindList[size_t(kind)]->create(viewport());
    row->setParent(viewport());
    row->m_view = this;
    row->m_kind = kind;
    ++m_created;
    return row;
}

void TimelineView::recycle(TimelineRow *row)
{
    if (!row)
        return;
    // Unbinding comes before the id is cleared, so the row can still read rowId() in unbind(). The
    // widget then waits hidden in the pool of its own kind.
    row->unbind();
    row->m_rowId.clear();
    row->hide();
    m_pools[row->m_kind].push_back(row);
}

void TimelineView::recycleAll()
{
    for (TimelineRow *row : m_live)
        recycle(row);
    m_live.clear();
    m_first = -1;
}

void TimelineView::shiftLiveRows(int first, int removed, int inserted)
{
    // Rows outside the change keep their widgets; their indices move with it. Rows put in
    // where the window shows get widgets when syncing; to keep the window contiguous, the
    // rows after such an insertion are let go too and bound again if they stay in view.
    if (m_first < 0)
        return;
    // Position of the change within the window, negative when it starts above. With rows 10 to 14
    // live and 3 rows inserted at 12, cut is 2: the widgets of 10 and 11 stay and the other three
    // are recycled.
    const int cut = first - m_first;
    const int size = int(m_live.size());
    if (cut >= size) {
        return; // the change lies after the window
    } else if (inserted > 0) {
        if (cut <= 0) {
            m_first += inserted;
            return;
        }
        while (int(m_live.size()) > cut) {
            recycle(m_live.back());
            m_live.pop_back();
        }
    } else {
        // With rows 10 to 14 live and rows 8 to 11 removed, cut is -2, so from is 0 and to is 2:
        // the widgets of 10 and 11 go. m_first becomes max(8, 10 - 4) = 8, the new index of what
        // was row 12.
        const int from = std::max(cut, 0);
        const int to = std::min(size, cut + removed);
        for (int k = from; k < to; ++k)
            recycle(m_live[size_t(k)]);
        if (from < to)
            m_live.erase(m_live.begin() + from, m_live.begin() + to);
        if (cut < 0)
            m_first = std::max(first, m_first - removed);
    }
    if (m_live.empty())
        m_first = -1;
}

void TimelineView::bindRow(TimelineRow *widget, int row)
{
    if (!widget)
        return;
    const QVariant data = m_source->rowData(row);
    // The id is in place before bind runs, so the row can already use rowId() there.
    widget->m_rowId = m_source->idAt(row);
    widget->bind(widget->m_rowId, data, m_state);
    widget->setAccessibleName(m_kindList[size_t(widget->m_kind)]->accessibleName(data));
    widget->update();
}

void TimelineView::syncRows()
{
    // Binding or placing a row can lead back here, for instance through requestRemeasure. The
    // nested call returns at once, so it does not add or drop widgets in the middle of the loops
    // below.
    if (m_syncing)
        return;
    if (!m_source || m_index.size() == 0) {
        recycleAll();
        viewport()->update();
        return;
    }
    m_syncing = true;
    measureWindow();
    const int width = viewport()->width();
    const int height = viewportHeight();
    const qint64 margin = height / 2;
    const int first = m_index.rowAt(m_top - margin);
    const int last = m_index.rowAt(std::min(m_index.total() - 1, m_top + height + margin));

    // Widgets leaving the window are recycled before new rows are filled in, so the same widgets
    // can be used again. With 10 to 20 live and a window of 13 to 24, rows 10 to 12 go, 21 to 24
    // are bound and 13 to 20 are not bound again.
    if (!m_live.empty()) {
        const int liveLast = m_first + int(m_live.size()) - 1;
        if (liveLast < first || m_first > last) {
            recycleAll();
        } else {
            for (; m_first < first; ++m_first) {
                recycle(m_live.front());
                m_live.pop_front();
            }
            while (m_first + int(m_live.size()) - 1 > last) {
                recycle(m_live.back());
                m_live.pop_back();
            }
        }
    }
    if (m_live.empty())
        m_first = first;
    for (int row = m_first - 1; row >= first; --row) {
        TimelineRow *widget = obtain(kindOf(row));
        bindRow(widget, row);
        m_live.push_front(widget);
    }
    m_first = first;
    for (int row = m_first + int(m_live.size()); row <= last; ++row) {
        TimelineRow *widget = obtain(kindOf(row));
        bindRow(widget, row);
        m_live.push_back(widget);
    }
    // Turns list offsets into viewport positions: a row at 2100 with top 2000 lands at y = 100.
    const qint64 shift = lead() - m_top;
    for (size_t k = 0; k < m_live.size(); ++k) {
        TimelineRow *widget = m_live[k];
        if (!widget)
            continue;
        const int row = m_first + int(k);
        const QRect geometry(rowLeft(), int(m_index.offset(row) + shift), m_centred ? rowSpan() : width, m_index.value(row));
        // Rows already moved by viewport()->scroll are often in place and need no new geometry.
        if (widget->geometry() != geometry)
            widget->setGeometry(geometry);
        if (widget->isHidden())
            widget->show();
    }
    updateScrollBar();
    m_syncing = false;
    // Comes after the guard is released, so a slot that moves the list in answer gets a complete
    // sync.
    reportDistance();
}

void TimelineView::reportDistance()
{
    const int distance = distanceFromEnd();
    if (distance != m_lastDistance) {
        // Stored before the signal, so a slot that leads back here at the same distance causes no
        // second one.
        m_lastDistance = distance;
        emit distanceFromEndChanged(distance);
    }
}

TimelineRow *TimelineView::liveRow(const QString &id) const
{
    for (TimelineRow *row : m_live)
        if (row && row->m_rowId == id)
            return row;
    return nullptr;
}

// Gives viewport coordinates for a loaded row, in view or not, so y can be negative or past the
// bottom; a height not yet measured is the estimate. An unknown id gives an empty rectangle.
QRect TimelineView::rowRect(const QString &id) const
{
    const int row = m_source ? m_source->rowOf(id) : -1;
    if (row < 0 || row >= m_index.size())
        return {};
    return QRect(rowLeft(), int(m_index.offset(row) + lead() - m_top), rowSpan(), m_index.value(row));
}

// --- moving ----------------------------------------------------------------------------------

void TimelineView::scrollContentsBy(int, int)
{
    // The bar's value is the position to follow, so the arguments are not used. Going from 500 to
    // 540 gives delta -40 and moves the rows up. A jump of a viewport or more leaves nothing to
    // reuse and repaints.
    const qint64 top = verticalScrollBar()->value();
    const qint64 delta = m_top - top;
    m_top = top;
    updatePinned();
    if (delta != 0 && std::abs(delta) < viewportHeight())
        viewport()->scroll(0, int(delta)); // moves the rows and blits what stays visible
    else
        viewport()->update();
    syncRows();
    // Sent on each scroll that ends within a viewport's height of the start, so a listener that
    // loads more has to cope with repeats.
    if (m_top < viewportHeight())
        emit nearStart();
    if (distanceFromEnd() < viewportHeight())
        emit nearEnd();
}

void TimelineView::scrollToEnd()
{
    // The end is a reversed list's own edge: once pinned, it is held there by the anchor while
    // rows are measured, so one pass is enough.
    if (m_order == Order::Reversed) {
        m_pinned = true;
        applyTop(maxTop());
        syncRows();
        return;
    }
    // Rows measured on the way change the end: read it again until it holds.
    for (int round = 0; round < kJumpRounds; ++round) {
        // A forward list still pinned to its top would be taken back to 0 by the anchor in
        // measureWindow.
        m_pinned = false;
        applyTop(maxTop());
        syncRows();
        if (m_top == maxTop())
            break;
    }
    updatePinned();
}

void TimelineView::scrollToStart()
{
    if (m_order == Order::Forward) {
        m_pinned = true;
        applyTop(0);
        syncRows();
        return;
    }
    // Unpinned at top 0, a reversed list that overflows the viewport is anchored by its first row
    // (fromStart), so measuring does not push the start away and no further rounds are needed.
    m_pinned = false;
    applyTop(0);
    syncRows();
    updatePinned();
}

void TimelineView::reveal(const QString &id, qreal alignment)
{
    if (!m_source)
        return;
    for (int round = 0; round < kJumpRounds; ++round) {
        const int row = m_source->rowOf(id);
        if (row < 0 || row >= m_index.size())
            return;
        if (m_exact[size_t(row)] < 0)
            measureExactly(row);
        // Lines up the same fraction of the row and of the viewport. For a row of 100 at 3000 in a
        // viewport of 800, alignment 0 gives 3000, 0.5 gives 3000 + 50 - 400 = 2650 and 1 gives
        // 2300.
        const qint64 target = m_index.offset(row) + qint64(m_index.value(row) * alignment)
            - qint64(viewportHeight() * alignment);
        m_pinned = false;
        applyTop(target);
        syncRows();
        // Works the target out again, since syncRows may have measured rows above and moved the
        // offset. It is clamped as applyTop does, or a row near either end would not match.
        if (m_top == std::clamp<qint64>(m_index.offset(m_source->rowOf(id)) + qint64(m_index.value(row) * alignment)
                                            - qint64(viewportHeight() * alignment),
                                        0, maxTop()))
            break;
    }
    updatePinned();
}

void TimelineView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    const Anchor anchor = captureAnchor(); // with the old height
    // Updated between capture and restore: a reversed list at top 1000 that shrinks from 600 to
    // 400 keeps its bottom at 1600 and so moves to top 1200.
    m_lastHeight = viewportHeight();
    onRowWidthMaybeChanged();
    restoreAnchor(anchor);
    syncRows();
}

void TimelineView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), m_page);
}

// --- source changes --------------------------------------------------------------------------

void TimelineView::onReset()
{
    recycleAll();
    ++m_generation;
    // Heights kept from before the reset are dropped, so the rows start again from estimates.
    m_previousHeights.clear();
    m_previousWidth = -1;
    // A source can be set before the first resize has given the rows a width, and the estimates
    // below need one.
    if (m_rowWidth < 0)
        m_rowWidth = m_widthRule ? m_widthRule(viewport()->width()) : viewport()->width();
    rebuildHeights();
    m_pinned = true;
    applyTop(m_order == Order::Forward ? 0 : maxTop());
    syncRows();
    startBackgroundMeasuring();
}

void TimelineView::onOlderInserted(int count)
{
    if (count <= 0)
        return;
    // The source already holds the new rows while m_index still describes the old ones.
    // captureAnchor reads just the index, so it has to run before the insert.
    Anchor anchor = captureAnchor();
    if (anchor.row >= 0)
        anchor.row += count;
    std::vector<int> heights(static_cast<size_t>(count));
    m_exact.insert(m_exact.begin(), size_t(count), -1);
    m_kinds.insert(m_kinds.begin(), size_t(count), -1);
    for (int row = 0; row < count; ++row) {
        const QVariant data = m_source->estimateData(row);
        m_kinds[size_t(row)] = findKind(data);
        heights[size_t(row)] = heightFor(row, data, false);
    }
    m_index.insert(0, heights);
    // Lets chunks in flight stay useful instead of being dropped; applyMeasured moves their
    // indices by the rows added since they were handed out.
    m_frontShift += count;
    if (m_first >= 0)
        m_first += count;
    restoreAnchor(anchor);
    syncRows();
    startBackgroundMeasuring();
}

void TimelineView::onNewerInserted(int count)
{
    if (count <= 0)
        return;
    const Anchor anchor = captureAnchor();
    // Rows added at the end leave the existing indices alone, so chunks in flight need neither a
    // new generation nor a shift.
    const int start = int(m_exact.size());
    std::vector<int> heights(static_cast<size_t>(count));
    m_exact.insert(m_exact.end(), size_t(count), -1);
    m_kinds.insert(m_kinds.end(), size_t(count), -1);
    for (int k = 0; k < count; ++k) {
        const int row = start + k;
        const QVariant data = m_source->estimateData(row);
        m_kinds[size_t(row)] = findKind(data);
        heights[size_t(k)] = heightFor(row, data, false);
    }
    m_index.insert(start, heights);
    restoreAnchor(anchor);
    syncRows();
    startBackgroundMeasuring();
}

void TimelineView::onRowsInserted(int first, int count)
{
    if (count <= 0 || first < 0 || first > int(m_exact.size()))
        return;
    // Insertions at either end go to the handlers that keep chunks in flight valid; one in the
    // middle moves some indices and not others, and has to drop them.
    if (first == 0) {
        onOlderInserted(count);
        return;
    }
    if (first == int(m_exact.size())) {
        onNewerInserted(count);
        return;
    }
    Anchor anchor = captureAnchor();
    if (anchor.row >= first)
        anchor.row += count;
    shiftLiveRows(first, 0, count);
    ++m_generation; // rows in flight are matched by index; start over
    // The chunks that held these rows have just been made stale. Left at -2, the rows would not be
    // handed out again by startBackgroundMeasuring.
    for (int &height : m_exact)
        if (height == -2)
            height = -1;
    m_exact.insert(m_exact.begin() + first, size_t(count), -1);
    m_kinds.insert(m_kinds.begin() + first, size_t(count), -1);
    std::vector<int> heights(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        const int row = first + k;
        const QVariant data = m_source->estimateData(row);
        m_kinds[size_t(row)] = findKind(data);
        heights[size_t(k)] = heightFor(row, data, false);
    }
    m_index.insert(first, heights);
    restoreAnchor(anchor);
    syncRows();
    startBackgroundMeasuring();
}

void TimelineView::onRowsRemoved(int first, int count)
{
    if (count <= 0 || first < 0 || first + count > int(m_exact.size()))
        return;
    Anchor anchor = captureAnchor();
    if (anchor.row >= first + count) {
        anchor.row -= count;
    } else if (anchor.row >= first) {
        // The anchored row went: keep the row that takes its place where it was.
        anchor.row = std::min(first, int(m_exact.size()) - count - 1);
        // With rows 8 and 9 of 10 removed, the line above picks min(8, 10 - 2 - 1) = 7; with all
        // 10 removed it gives -1 and restoreAnchor just clamps. The old gap belonged to the
        // removed row, so the new one is set flush with the anchored edge.
        anchor.gap = 0;
    }
    shiftLiveRows(first, count, 0);
    ++m_generation; // rows in flight are matched by index; start over
    m_exact.erase(m_exact.begin() + first, m_exact.begin() + first + count);
    m_kinds.erase(m_kinds.begin() + first, m_kinds.begin() + first + count);
    for (int &height : m_exact)
        if (height == -2)
            height = -1;
    m_index.remove(first, count);
    restoreAnchor(anchor);
    syncRows();
    startBackgroundMeasuring();
}

void TimelineView::onRowChanged(int row)
{
    if (row < 0 || row >= int(m_exact.size()))
        return;
    const Anchor anchor = captureAnchor();
    // The height kept for the width before no longer holds for the changed row.
    m_previousHeights.remove(m_source->idAt(row));
    const QVariant data = m_source->rowData(row);
    const int kind = findKind(data);
    const bool live = m_first >= 0 && row >= m_first && row < m_first + int(m_live.size());
    // A widget can bind rows of its own kind alone, so a visible row whose kind changed swaps its
    // widget in the same slot of m_live.
    if (kind != kindOf(row)) {
        m_kinds[size_t(row)] = kind;
        if (live) {
            TimelineRow *&slot = m_live[size_t(row - m_first)];
            recycle(slot);
            slot = obtain(kind);
        }
    }
    // Measuring at once also replaces a -2 mark, so a result worked out from the row's earlier
    // data is ignored when it arrives.
    measureExactly(row);
    if (live)
        bindRow(m_live[size_t(row - m_first)], row);
    restoreAnchor(anchor);
    syncRows();
}

// --- measuring on the pool -------------------------------------------------------------------

void TimelineView::startBackgroundMeasuring()
{
    if (!m_background || !m_source || m_rowWidth < 0)
        return;
    const int count = int(m_exact.size());
    while (m_chunksInFlight < kChunksInFlight) {
        std::vector<MeasureJob> jobs;
        jobs.reserve(kChunkRows);
        // Runs on the view's thread and copies what the worker will need. The -2 mark keeps the
        // row from being taken a second time by the next chunk.
        const auto take = [&](int row) {
            if (m_exact[size_t(row)] != -1 || kindOf(row) < 0)
                return;
            m_exact[size_t(row)] = -2;
            jobs.push_back({row, m_source->idAt(row), m_source->rowData(row), m_kindList[size_t(kindOf(row))]});
        };
        // Starts from the order's own edge, where the list opens: the newest rows first when
        // reversed, the top ones otherwise.
        if (m_order == Order::Reversed) {
            for (int row = count - 1; row >= 0 && int(jobs.size()) < kChunkRows; --row)
                take(row);
        } else {
            for (int row = 0; row < count && int(jobs.size()) < kChunkRows; ++row)
                take(row);
        }
        if (jobs.empty())
            return;
        const int width = m_rowWidth;
        auto *watcher = new QFutureWatcher<std::vector<Measured>>(this);
        // Connected before setFuture, so a chunk that finishes quickly is not missed. Generation
        // and front shift are captured as they stand now, for comparison when the result arrives.
        connect(watcher, &QFutureWatcherBase::finished, this,
                [this, watcher, generation = m_generation, shift = m_frontShift] {
                    // Counted down before startBackgroundMeasuring is called again, or its loop
                    // would see no room for a new chunk. The watcher is inside its own signal
                    // here, hence deleteLater.
                    --m_chunksInFlight;
                    const std::vector<Measured> rows = watcher->result();
                    watcher->deleteLater();
                    applyMeasured(generation, shift, rows);
                    startBackgroundMeasuring();
                });
        ++m_chunksInFlight;
        watcher->setFuture(QtConcurrent::run(&m_measurers, [jobs = std::move(jobs), width, closing = m_closing] {
            std::vector<Measured> rows;
            rows.reserve(jobs.size());
            for (const MeasureJob &job : jobs) {
                if (closing->load(std::memory_order_relaxed))
                    break;
                rows.push_back({job.row, job.id, std::max(0, job.kind->measure(job.data, width))});
            }
            return rows;
        }));
    }
}

void TimelineView::applyMeasured(quint64 generation, qint64 frontShift, const std::vector<Measured> &rows)
{
    // The handlers that raise the generation also clear the -2 marks, so dropping a stale chunk
    // leaves no row stuck.
    if (generation != m_generation || !m_source)
        return; // another width or other rows since
    const Anchor anchor = captureAnchor();
    // If 20 older rows came in since the chunk was handed out, its row 5 is now row 25.
    const qint64 shift = m_frontShift - frontShift;
    for (const Measured &measured : rows) {
        const int row = int(measured.row + shift);
        // Only rows still marked -2 accept a result; one measured meanwhile by measureExactly
        // keeps that height.
        if (row < 0 || row >= int(m_exact.size()) || m_exact[size_t(row)] != -2)
            continue;
        m_exact[size_t(row)] = measured.height;
        m_index.set(row, measured.height);
    }
    restoreAnchor(anchor);
    syncRows();
}

} // namespace nestova
