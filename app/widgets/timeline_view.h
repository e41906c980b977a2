#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QThreadPool>
#include <deque>
#include <functional>
#include <atomic>
#include <memory>
#include <vector>

#include "app/widgets/offset_index.h"
#include "app/widgets/row_kind.h"
#include "app/widgets/row_state_store.h"
#include "app/widgets/timeline_anchor.h"
#include "app/widgets/timeline_row.h"
#include "app/widgets/timeline_source.h"

namespace nestova {

class CampusScrollController;

// The long list of the app (the inbox, the feed, the conversation and channel timelines): a
// scroll area that lays its rows out itself.
//
// Heights are cached per row width and summed in an OffsetIndex. Rows near the viewport (± half
// a viewport) are measured exactly before they are placed; the rest get an estimate at once and
// are measured on two pool threads, newest first in reversed order, results for a width that is
// no longer current being dropped. An anchor is captured before every change (rows inserted,
// removed or re-measured, a resize) and restored after it, so what the user reads stays put to
// the pixel. Row widgets exist for the window only and are recycled per kind; state that must
// survive recycling lives in the view's RowStateStore.
//
// Forward order starts at the top and keeps the top row in place (a new row at the top shows
// while the list is at its start); reversed order starts at the end, keeps the bottom row in
// place and follows new rows while at the end, with a short list resting at the bottom.
class TimelineView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Order { Forward, Reversed };
    static constexpr int kChunkRows = 256;

    explicit TimelineView(Order order = Order::Forward, QWidget *parent = nullptr);
    ~TimelineView() override;

    Order order() const { return m_order; }
    // The source stays the caller's; the view follows its signals until it goes away.
    void setSource(TimelineSource *source);
    TimelineSource *source() const { return m_source; }
    // Kinds are asked in the order added; a row no kind handles is not shown (height 0).
    void addKind(std::shared_ptr<const RowKind> kind);
    // The width rows are measured for, from the viewport's width (the viewport's own by
    // default). Widths that map to the same row width change no height.
    void setRowWidthRule(std::function<int(int viewportWidth)> rule);
    // Rows narrower than the viewport (see setRowWidthRule) stand in its middle instead of at
    // its left edge (off by default).
    void setCentredRows(bool centred);
    // Background measuring of rows away from the viewport (on by default).
    void setBackgroundMeasuring(bool on);

    TimelineAnchor anchor() const;
    void restore(const TimelineAnchor &anchor);
    int distanceFromEnd() const;
    int scrollOffset() const { return int(m_top); }
    void scrollToEnd();
    void scrollToStart();
    // Puts the row's centre (alignment 0.5), top (0) or bottom (1) at the same point of the
    // viewport, at once: every offset is known, exactly or as an estimate.
    void reveal(const QString &id, qreal alignment = 0.5);
    // The row widget showing `id` now, if any.
    TimelineRow *liveRow(const QString &id) const;
    bool isLive(const QString &id) const { return liveRow(id) != nullptr; }
    // The row's rect in viewport coordinates (also for rows without a widget).
    QRect rowRect(const QString &id) const;
    RowStateStore &rowState() { return m_state; }
    CampusScrollController *scrollController() const { return m_scroll; }

    // Measuring figures, for tests and benchmarks.
    bool measuringInBackground() const { return m_chunksInFlight > 0; }
    int rowWidth() const { return m_rowWidth; }
    int exactHeights() const;
    int rowWidgetsCreated() const { return m_created; }

Q_SIGNALS:
    void nearStart();  // within a viewport of the start (load older rows in reversed order)
    void nearEnd();    // within a viewport of the end (load more in forward order)
    void distanceFromEndChanged(int px);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class TimelineRow;
    struct Anchor {
        int row = -1;
        qint64 gap = 0;
        bool atEdge = true;
        bool fromStart = false; // a reversed list at its start keeps its top row
    };
    struct Measured {
        int row;
        QString id;
        int height;
    };

    Anchor captureAnchor() const;
    void restoreAnchor(const Anchor &anchor);
    int viewportHeight() const;
    qint64 maxTop() const;
    qint64 lead() const; // empty space above a short reversed list
    void applyTop(qint64 top);
    void updateScrollBar();
    void updatePinned();
    // The horizontal extent of a row widget in the viewport.
    int rowLeft() const;
    int rowSpan() const;

    int kindOf(int row) const { return m_kinds[size_t(row)]; }
    int findKind(const QVariant &data) const;
    int heightFor(int row, const QVariant &data, bool exact);
    void measureExactly(int row);
    void rebuildHeights();
    void measureWindow();
    void syncRows();
    void recycle(TimelineRow *row);
    void recycleAll();
    // Lets the live row widgets follow `removed` rows taken out at `first`, or `inserted` put in.
    void shiftLiveRows(int first, int removed, int inserted);
    TimelineRow *obtain(int kind);
    void bindRow(TimelineRow *widget, int row);
    void reportDistance();

    void onReset();
    void onOlderInserted(int count);
    void onNewerInserted(int count);
    void onRowsRemoved(int first, int count);
    void onRowsInserted(int first, int count);
    void onRowChanged(int row);
    void onRowWidthMaybeChanged();

    void startBackgroundMeasuring();
    void applyMeasured(quint64 generation, qint64 frontShift, const std::vector<Measured> &rows);

    const Order m_order;
    QPointer<TimelineSource> m_source;
    std::vector<std::shared_ptr<const RowKind>> m_kindList;
    std::function<int(int)> m_widthRule;
    CampusScrollController *m_scroll = nullptr;

    int m_rowWidth = -1;
    // Per row, aligned with the source: the exact height for m_rowWidth (-1 unknown, -2 being
    // measured on the pool) and the kind's index (-1 none).
    std::deque<int> m_exact;
    std::deque<int> m_kinds;
    OffsetIndex m_index;
    // Exact heights for the width before, by id, so that toggling back is free.
    int m_previousWidth = -1;
    QHash<QString, int> m_previousHeights;

    std::deque<TimelineRow *> m_live; // rows m_first .. m_first + size - 1
    int m_first = -1;
    QHash<int, std::vector<TimelineRow *>> m_pools;
    int m_created = 0;

    qint64 m_top = 0;
    bool m_pinned = true;
    int m_lastHeight = -1;
    QColor m_page; // the page's background, painted wherever no row is
    bool m_syncing = false;
    int m_lastDistance = -1;
    RowStateStore m_state;

    bool m_centred = false;
    bool m_background = true;
    quint64 m_generation = 0;
    qint64 m_frontShift = 0;
    int m_chunksInFlight = 0;
    // Last, so that it is destroyed first: its destructor waits for running chunks.
    QThreadPool m_measurers;
    // Set when the view goes: running chunks stop at their next row instead of measuring the rest
    // of a chunk that nobody will read (a chunk of long rows takes a tenth of a second, which the
    // destructor would wait for on the UI thread).
    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
};

} // namespace nestova
