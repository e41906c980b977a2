/*
 * Shows items as rows of equally wide cards, with an optional header and footer as rows of their
 * own. The source turns the grid's members into row ids and row data; the row kinds measure that
 * data and create rows, which bind it to cards or host the header or footer. Since the source
 * reads the grid live, a change to the items or their arrangement is followed by a reset or
 * row-change signal. To keep the reading position, an anchor is taken before the change and
 * restored after the reset.
 */
#include "app/widgets/card_grid_view.h"

#include "engine/theme/theme_scope.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

namespace nestova {

namespace card_grid {

// A header or footer row: the widget it hosts and its height at the row width (measured on the
// UI thread when the row's data is taken, so that measuring threads only read the number).
struct ChromeRowData {
    QWidget *widget = nullptr;
    int height = 0;
    QWidget *parking = nullptr; // where the widget waits while no row hosts it
};

// A row of cards: the ids and data of its items and how they are laid out.
struct CellRowData {
    QStringList ids;
    QList<QVariant> cells;
    int columns = 1;
    int spacing = 0;
    int margin = 0;
};

// Shares what the margins and gaps leave among the columns, rounding down and giving at least 1. A
// row of 400 with 3 columns, spacing 10 and margin 20 leaves 340, so each cell is 113 wide and one
// pixel stays unused at the right.
int cellWidthFor(int rowWidth, int columns, int spacing, int margin)
{
    columns = std::max(1, columns);
    return std::max(1, (rowWidth - 2 * margin - (columns - 1) * spacing) / columns);
}

// Row ids. A row of cards is named by its index among the card rows ("#cells:2" is the third), not
// by its contents, so the same id covers other items once the column count changes.
const QString kHeaderId = QStringLiteral("#header");
const QString kFooterId = QStringLiteral("#footer");
const QString kCellsPrefix = QStringLiteral("#cells:");

} // namespace card_grid

} // namespace nestova

Q_DECLARE_METATYPE(nestova::card_grid::ChromeRowData)
Q_DECLARE_METATYPE(nestova::card_grid::CellRowData)

namespace nestova {

using card_grid::CellRowData;
using card_grid::ChromeRowData;

namespace {

// Rows are opaque: they fill their rect with the page's background.
QColor gridBackground(const QWidget *row)
{
    return QColor::fromRgba(ThemeScope::of(row).scaffoldBackground);
}

// Hosts the grid's header or footer widget while the row is in the window.
class ChromeRow : public TimelineRow {
public:
    using TimelineRow::TimelineRow;

    void bind(const QString &, const QVariant &data, RowStateStore &) override
    {
        const auto chrome = data.value<ChromeRowData>();
        QWidget *content = chrome.widget;
        // A recycled row that hosted the footer and now hosts the header must not keep showing
        // the footer over it.
        if (m_content != content)
            park();
        // Replaced only after the old widget was parked, because park() hands it back to the
        // holder stored here.
        m_parking = chrome.parking;
        if (!content)
            return;
        // Reparenting hides a widget in Qt, which is why show() follows below.
        if (content->parentWidget() != this)
            content->setParent(this);
        m_content = content;
        content->setGeometry(rect());
        content->show();
    }
    void unbind() override { park(); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        TimelineRow::resizeEvent(event);
        if (m_content && m_content->parentWidget() == this)
            m_content->setGeometry(rect());
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), gridBackground(this));
    }

private:
    // Hands the hosted widget back to the grid's holder, out of sight but not hidden itself (so
    // that it still measures as it will show).
    void park()
    {
        // If another row has taken the widget in the meantime, its parent is no longer this row.
        // It is then only forgotten here, not pulled out of its new place.
        if (m_content && m_content->parentWidget() == this && m_parking) {
            m_content->setParent(m_parking);
            m_content->show();
        }
        m_content = nullptr;
    }

    // Guarded pointers, because the grid deletes a replaced header or footer while a row may still
    // host it.
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_parking;
};

class ChromeKind : public RowKind {
public:
    bool handles(const QVariant &data) const override { return data.metaType() == QMetaType::fromType<ChromeRowData>(); }
    // The width is ignored: the height was already taken for the row width when the source built
    // the data.
    int measure(const QVariant &data, int) const override { return data.value<ChromeRowData>().height; }
    int estimate(const QVariant &data, int width) const override { return measure(data, width); }
    TimelineRow *create(QWidget *parent) const override { return new ChromeRow(parent); }
};

} // namespace

// A row of cards, recycled by the list; its cards are made once and rebound to other items.
class GridCardRow : public TimelineRow {
public:
    GridCardRow(CardGridView *grid, std::shared_ptr<const CardKind> kind, QWidget *parent)
        : TimelineRow(parent), m_grid(grid), m_kind(std::move(kind))
    {
    }

    // Cards are added until there is one per item and are never removed. A row that held 3 cards
    // and now gets 2 items rebinds the first two, then unbinds and hides the third for later use.
    void bind(const QString &, const QVariant &data, RowStateStore &state) override
    {
        m_data = data.value<CellRowData>();
        const int count = int(m_data.cells.size());
        while (int(m_cards.size()) < count) {
            GridCard *card = m_kind->create(this);
            card->setParent(this);
            m_cards.push_back(card);
            if (m_grid)
                ++m_grid->m_cardsCreated;
        }
        for (int i = 0; i < int(m_cards.size()); ++i) {
            GridCard *card = m_cards[size_t(i)];
            if (i < count) {
                // A non-empty id marks a card as bound. Both unbinding paths test and clear it, so
                // a card is not unbound twice in a row.
                card->m_cardId = m_data.ids[i];
                card->bind(m_data.ids[i], m_data.cells[i], state);
                card->setAccessibleName(m_kind->accessibleName(m_data.cells[i]));
                card->show();
            } else {
                if (!card->m_cardId.isEmpty()) {
                    card->unbind();
                    card->m_cardId.clear();
                }
                card->hide();
            }
        }
        // Needed even at an unchanged size, since a recycled row may get no resize event while its
        // new items have other heights or another column count.
        layoutCards();
    }

    void unbind() override
    {
        for (GridCard *card : m_cards) {
            if (card->m_cardId.isEmpty())
                continue;
            card->unbind();
            card->m_cardId.clear();
        }
    }

    const std::vector<GridCard *> &cards() const { return m_cards; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        TimelineRow::resizeEvent(event);
        layoutCards();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), gridBackground(this));
    }

private:
    // Places the cards from the left, aligned at the top, each at its own measured height. With
    // margin 20, cells of 113 and spacing 10, the third card starts at 20 + 2 * 123 = 266.
    void layoutCards()
    {
        const int cell = card_grid::cellWidthFor(width(), m_data.columns, m_data.spacing, m_data.margin);
        for (int i = 0; i < int(m_data.cells.size()) && i < int(m_cards.size()); ++i) {
            const int x = m_data.margin + i * (cell + m_data.spacing);
            const int height = m_kind->measure(m_data.cells[i], cell);
            const QRect geometry(x, 0, cell, height);
            if (m_cards[size_t(i)]->geometry() != geometry)
                m_cards[size_t(i)]->setGeometry(geometry);
        }
    }

    QPointer<CardGridView> m_grid;
    std::shared_ptr<const CardKind> m_kind;
    std::vector<GridCard *> m_cards;
    CellRowData m_data;
};

namespace {

class CellsKind : public RowKind {
public:
    CellsKind(CardGridView *grid, std::shared_ptr<const CardKind> kind) : m_grid(grid), m_kind(std::move(kind)) {}

    bool handles(const QVariant &data) const override { return data.metaType() == QMetaType::fromType<CellRowData>(); }
    // The row is as high as its tallest card plus the spacing, which forms the gap to whatever
    // follows. Cards of 120 and 150 with spacing 10 give 160. Columns, spacing and margin come
    // from the row data rather than the grid, so that measuring does not touch the widget.
    int measure(const QVariant &data, int width) const override
    {
        const CellRowData row = data.value<CellRowData>();
        const int cell = card_grid::cellWidthFor(width, row.columns, row.spacing, row.margin);
        int tallest = 0;
        for (const QVariant &item : row.cells)
            tallest = std::max(tallest, m_kind->measure(item, cell));
        return tallest + row.spacing;
    }
    int estimate(const QVariant &data, int width) const override { return measure(data, width); }
    TimelineRow *create(QWidget *parent) const override { return new GridCardRow(m_grid, m_kind, parent); }

private:
    CardGridView *m_grid; // only read on the UI thread, where rows are made
    std::shared_ptr<const CardKind> m_kind;
};

} // namespace

GridCard::GridCard(QWidget *parent) : QWidget(parent) {}

// The rows of the grid: the header, the rows of cards, the footer.
class CardGridView::Source : public TimelineSource {
public:
    explicit Source(CardGridView *grid) : m_grid(grid) {}

    // The header and footer count as rows whenever they are set, even while hidden; a hidden one
    // just has height 0.
    int count() const override
    {
        return (m_grid->m_header ? 1 : 0) + m_grid->gridRows() + (m_grid->m_footer ? 1 : 0);
    }
    // With a header, 5 card rows and a footer, row 0 is the header, rows 1 to 5 are "#cells:0" to
    // "#cells:4", and row 6 is past the card rows and so the footer.
    QString idAt(int row) const override
    {
        if (m_grid->m_header && row == 0)
            return card_grid::kHeaderId;
        const int cells = row - m_grid->firstGridRow();
        if (cells >= m_grid->gridRows())
            return card_grid::kFooterId;
        return card_grid::kCellsPrefix + QString::number(cells);
    }
    // The inverse of idAt(). It gives -1 for an id that has no row now, which removeItem() relies
    // on to notice that its anchor is gone.
    int rowOf(const QString &id) const override
    {
        if (id == card_grid::kHeaderId)
            return m_grid->m_header ? 0 : -1;
        if (id == card_grid::kFooterId)
            return m_grid->m_footer ? count() - 1 : -1;
        if (!id.startsWith(card_grid::kCellsPrefix))
            return -1;
        bool ok = false;
        const int cells = id.mid(card_grid::kCellsPrefix.size()).toInt(&ok);
        return ok && cells >= 0 && cells < m_grid->gridRows() ? m_grid->firstGridRow() + cells : -1;
    }
    QVariant rowData(int row) const override
    {
        const QString id = idAt(row);
        if (id == card_grid::kHeaderId)
            return QVariant::fromValue(ChromeRowData{m_grid->m_header, heightOf(m_grid->m_header), m_grid->m_parking});
        if (id == card_grid::kFooterId)
            return QVariant::fromValue(ChromeRowData{m_grid->m_footer, heightOf(m_grid->m_footer), m_grid->m_parking});
        const int cells = row - m_grid->firstGridRow();
        CellRowData data;
        data.columns = m_grid->m_columns;
        data.spacing = m_grid->m_spacing;
        data.margin = m_grid->m_margin;
        // With 8 items in 3 columns, card row 2 starts at item 6 and ends before item 8, so the
        // last row carries only two cards.
        const int first = cells * m_grid->m_columns;
        const int last = std::min(int(m_grid->m_items.size()), first + m_grid->m_columns);
        for (int i = first; i < last; ++i) {
            data.ids.append(m_grid->m_items[i].id);
            data.cells.append(m_grid->m_items[i].data);
        }
        return QVariant::fromValue(data);
    }

    int heightOf(const QWidget *widget) const
    {
        // Tests isHidden() rather than visibility: a parked widget is invisible through its hidden
        // holder but must still be measured. One hidden explicitly takes no room.
        if (!widget || widget->isHidden())
            return 0;
        // Before the list knows its row width, the viewport's width stands in.
        const int width = m_grid->rowWidth() > 0 ? m_grid->rowWidth() : m_grid->viewport()->width();
        if (widget->hasHeightForWidth())
            return std::max(0, widget->heightForWidth(width));
        return std::max(0, widget->sizeHint().height());
    }

    void emitReset() { Q_EMIT reset(); }
    void emitRowChanged(int row) { Q_EMIT rowChanged(row); }

private:
    CardGridView *m_grid;
};

CardGridView::CardGridView(std::shared_ptr<const CardKind> kind, QWidget *parent)
    : TimelineView(Order::Forward, parent), m_kind(std::move(kind)), m_source(new Source(this))
{
    // Both kinds are registered before the source is set, so its rows find a kind that handles
    // them.
    addKind(std::make_shared<ChromeKind>());
    addKind(std::make_shared<CellsKind>(this, m_kind));
    setSource(m_source);
}

CardGridView::~CardGridView()
{
    // The header and footer go first. Handed back to the holder as their rows went, they would be
    // restyled, and their theme followers would run on the screen that is being destroyed around
    // the grid.
    delete m_header.data();
    delete m_footer.data();
    // The rows go while the view still stands.
    setSource(nullptr);
    // Deleted only once the view has let go of it.
    delete m_source;
}

void CardGridView::setColumnRule(std::function<int(int)> rule)
{
    m_columnRule = std::move(rule);
    // Regrouping is skipped when the new rule gives the same number of columns, as the rows then
    // hold the same items.
    const int columns = columnsFor(width());
    if (columns != m_columns)
        regroup();
}

void CardGridView::setSpacing(int spacing)
{
    m_spacing = spacing;
    remeasure();
}

void CardGridView::setSideMargin(int margin)
{
    m_margin = margin;
    remeasure();
}

void CardGridView::adoptChrome(QWidget *widget)
{
    if (!widget)
        return;
    // Until a row hosts it, it waits out of sight (shown within a hidden holder, so that its
    // layout measures as it will show).
    if (!m_parking) {
        m_parking = new QWidget(viewport());
        m_parking->hide();
    }
    widget->setParent(m_parking);
    widget->show();
    // Lets eventFilter() see the widget's layout requests, the hint that its height may have
    // changed.
    widget->installEventFilter(this);
}

void CardGridView::setHeader(QWidget *header)
{
    if (m_header == header)
        return;
    // The grid owns its header: the old one is deleted even if a row hosts it at the moment.
    // Passing null just removes it, and the reset in remeasure() drops its row.
    delete m_header.data();
    m_header = header;
    adoptChrome(header);
    remeasure();
}

void CardGridView::setFooter(QWidget *footer)
{
    if (m_footer == footer)
        return;
    delete m_footer.data();
    m_footer = footer;
    adoptChrome(footer);
    remeasure();
}

int CardGridView::columnsFor(int width) const
{
    // One column without a rule. The rule is given the width inside the side margins, and its
    // answer is raised to at least 1 because row numbers are found by dividing by the column
    // count.
    if (!m_columnRule)
        return 1;
    return std::max(1, m_columnRule(width - 2 * m_margin));
}

int CardGridView::gridRows() const
{
    // Rounds up, so a partly filled last row counts: 8 items in 3 columns give 10 / 3 = 3 rows,
    // and no items give 2 / 3 = 0.
    return (int(m_items.size()) + m_columns - 1) / m_columns;
}

int CardGridView::cellWidth() const
{
    const int width = rowWidth() > 0 ? rowWidth() : viewport()->width();
    return card_grid::cellWidthFor(width, m_columns, m_spacing, m_margin);
}

// Must run after any change that shifts positions. An id that occurs several times keeps every one
// of its positions.
void CardGridView::reindex()
{
    m_index.clear();
    m_index.reserve(m_items.size());
    for (int i = 0; i < int(m_items.size()); ++i)
        m_index.insert(m_items[i].id, i);
}

// Replaces the whole content, so unlike the other changes it does not restore an anchor.
void CardGridView::setItems(QList<GridItem> items)
{
    m_items = std::move(items);
    reindex();
    m_source->emitReset();
}

void CardGridView::appendItems(QList<GridItem> items)
{
    if (items.isEmpty())
        return;
    // Taken while the old rows still stand. A full reset is needed because new items may first
    // fill the last row: 8 items in 3 columns plus 2 more complete row 2 and start row 3.
    const TimelineAnchor kept = anchor();
    for (GridItem &item : items) {
        // Indexed before appending, when the list's size is still the new item's position.
        m_index.insert(item.id, int(m_items.size()));
        m_items.append(std::move(item));
    }
    m_source->emitReset();
    restore(kept);
}

// Replaces the data at every position that has this id and returns false if there is none. The
// items keep their places, so announcing the touched rows is enough and no reset is made.
bool CardGridView::updateItem(const QString &id, const QVariant &data)
{
    const QList<int> positions = m_index.values(id);
    if (positions.isEmpty())
        return false;
    QList<int> rows;
    for (int position : positions) {
        m_items[position].data = data;
        // Two positions in the same row announce that row once.
        const int row = position / m_columns;
        if (!rows.contains(row))
            rows.append(row);
    }
    for (int row : rows)
        m_source->emitRowChanged(firstGridRow() + row);
    return true;
}

// Removes every item with this id. Later items move up to fill the space, possibly across rows, so
// the index is rebuilt and all rows are reset.
void CardGridView::removeItem(const QString &id)
{
    if (!m_index.contains(id))
        return;
    TimelineAnchor kept = anchor();
    m_items.removeIf([&id](const GridItem &item) { return item.id == id; });
    reindex();
    m_source->emitReset();
    // The anchored row may have vanished. If 7 items in 3 columns shrink to 6 while "#cells:2" is
    // the anchor, only rows 0 and 1 remain and the anchor moves to "#cells:1". With no card rows
    // left it falls back to the footer or header.
    if (!kept.atEdge && m_source->rowOf(kept.id) < 0 && kept.id.startsWith(card_grid::kCellsPrefix)) {
        kept.id = gridRows() > 0 ? card_grid::kCellsPrefix + QString::number(gridRows() - 1)
                                 : (m_footer ? card_grid::kFooterId : card_grid::kHeaderId);
        kept.gap = 0;
    }
    restore(kept);
}

// Resets the rows in place when heights or the header and footer change but the items stay in
// their rows, so the anchor's id stays valid as it is.
void CardGridView::remeasure()
{
    const TimelineAnchor kept = anchor();
    m_source->emitReset();
    restore(kept);
}

void CardGridView::regroup()
{
    // The anchor and the old column count must be read before the columns change, since the id
    // only makes sense with the old grouping.
    TimelineAnchor kept = anchor();
    const int oldColumns = m_columns;
    m_columns = columnsFor(width());
    if (!kept.atEdge && kept.id.startsWith(card_grid::kCellsPrefix)) {
        const int oldRow = kept.id.mid(card_grid::kCellsPrefix.size()).toInt();
        // Finds the row that now holds the old row's first item. Row 4 of 2 columns began with
        // item 8, which in 3 columns sits in row 8 / 3 = 2. The gap is dropped because the row's
        // contents differ.
        kept.id = card_grid::kCellsPrefix + QString::number(oldRow * oldColumns / m_columns);
        kept.gap = 0;
    }
    m_source->emitReset();
    restore(kept);
}

void CardGridView::resizeEvent(QResizeEvent *event)
{
    if (columnsFor(width()) == m_columns) {
        TimelineView::resizeEvent(event);
        return;
    }
    // When the column count changes, the order matters: the anchor is taken from the old rows, the
    // source is reset to the new grouping, the base class then handles the resize with those rows,
    // and the translated anchor is restored last.
    TimelineAnchor kept = anchor();
    const int oldColumns = m_columns;
    m_columns = columnsFor(width());
    m_source->emitReset();
    TimelineView::resizeEvent(event);
    if (!kept.atEdge && kept.id.startsWith(card_grid::kCellsPrefix)) {
        const int oldRow = kept.id.mid(card_grid::kCellsPrefix.size()).toInt();
        kept.id = card_grid::kCellsPrefix + QString::number(oldRow * oldColumns / m_columns);
        kept.gap = 0;
    }
    restore(kept);
}

void CardGridView::chromeChanged()
{
    for (QWidget *widget : {m_header.data(), m_footer.data()}) {
        if (!widget)
            continue;
        const int row = m_source->rowOf(widget == m_header ? card_grid::kHeaderId : card_grid::kFooterId);
        if (row < 0)
            continue;
        const QRect shown = rowRect(widget == m_header ? card_grid::kHeaderId : card_grid::kFooterId);
        // Only a height that differs from the shown one is announced, so layout requests that
        // leave it alone cause no new measuring.
        if (shown.height() != m_source->heightOf(widget))
            m_source->emitRowChanged(row);
    }
}

bool CardGridView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest && (watched == m_header || watched == m_footer))
        chromeChanged();
    // The request is only observed here and still goes on to the base class.
    return TimelineView::eventFilter(watched, event);
}

// Returns null when the id is unknown or its row is not live. For a repeated id only the earliest
// position is looked up.
GridCard *CardGridView::liveCard(const QString &id) const
{
    const QList<int> positions = m_index.values(id);
    if (positions.isEmpty())
        return nullptr;
    const int position = *std::min_element(positions.begin(), positions.end());
    auto *row = static_cast<GridCardRow *>(liveRow(card_grid::kCellsPrefix + QString::number(position / m_columns)));
    if (!row)
        return nullptr;
    // Item 7 in 3 columns is in row 2, slot 1. The bound check covers a row that has not made that
    // many cards.
    const int slot = position % m_columns;
    return slot < int(row->cards().size()) ? row->cards()[size_t(slot)] : nullptr;
}

// Goes row by row and left to right. Spare cards kept hidden in a short row have an empty id and
// are left out.
QList<GridCard *> CardGridView::liveCards() const
{
    QList<GridCard *> cards;
    for (int row = 0; row < gridRows(); ++row) {
        auto *live = static_cast<GridCardRow *>(liveRow(card_grid::kCellsPrefix + QString::number(row)));
        if (!live)
            continue;
        for (GridCard *card : live->cards())
            if (!card->cardId().isEmpty())
                cards.append(card);
    }
    return cards;
}

} // namespace nestova
