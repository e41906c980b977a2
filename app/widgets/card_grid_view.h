#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/widgets/timeline_view.h"

namespace nestova {

// One card of a CardGridView. Cards live in the grid's recycled rows and are bound to one item
// at a time by its id; whatever must survive recycling lives in the grid's RowStateStore.
class GridCard : public QWidget {
    Q_OBJECT
public:
    explicit GridCard(QWidget *parent = nullptr);

    virtual void bind(const QString &id, const QVariant &data, RowStateStore &state) = 0;
    virtual void unbind() {}

    // The item bound now (empty while unused).
    QString cardId() const { return m_cardId; }

private:
    friend class GridCardRow;
    QString m_cardId;
};

// What the cards of a grid are: their heights and their widgets. `measure` runs on measuring
// threads as well as on the UI thread: it reads only its arguments and immutable (or atomic)
// members.
class CardKind {
public:
    virtual ~CardKind() = default;

    // The height of a card `width` wide: a fixed height, or one measured from the item.
    virtual int measure(const QVariant &data, int width) const = 0;
    virtual QString accessibleName(const QVariant &data) const
    {
        Q_UNUSED(data);
        return {};
    }
    virtual GridCard *create(QWidget *parent) const = 0;
};

// One item of a grid: a stable id (the same id may appear more than once) and what its card shows.
struct GridItem {
    QString id;
    QVariant data;
};

// The card grid of the app (stays, market items, services, photo grids): items in rows of
// cells on the shared recycled-row list, so that a grid of any length holds widgets for the rows
// near the viewport only. The number of columns follows the width through a rule; a row is as
// tall as its tallest card plus the spacing. A header and a footer, kept by the grid, scroll
// with the cards (the controls above a list, its empty state or "load more" below it); their
// heights follow their layouts.
class CardGridView : public TimelineView {
    Q_OBJECT
public:
    explicit CardGridView(std::shared_ptr<const CardKind> kind, QWidget *parent = nullptr);
    ~CardGridView() override;

    // Columns for the width that the cards share (the view's width less the side margins).
    void setColumnRule(std::function<int(int contentWidth)> rule);
    // Between cards, both ways.
    void setSpacing(int spacing);
    // Left and right of the cards.
    void setSideMargin(int margin);
    // The grid takes the widgets; either may be null. It shows each whenever its row is in the
    // window, so a part that comes and goes (a next page's placeholder) is a child of the
    // widget: the row is measured again when the widget's layout changes.
    void setHeader(QWidget *header);
    void setFooter(QWidget *footer);
    QWidget *header() const { return m_header; }
    QWidget *footer() const { return m_footer; }

    // Replaces the items (the view returns to its start).
    void setItems(QList<GridItem> items);
    // Adds items at the end; what the user sees stays in place.
    void appendItems(QList<GridItem> items);
    // Gives every item with this id the new data; false when there is none.
    bool updateItem(const QString &id, const QVariant &data);
    // Removes every item with this id; the rows around the first of them stay in place.
    void removeItem(const QString &id);
    // Measures every card again (what their heights depend on changed).
    void remeasure();

    const QList<GridItem> &items() const { return m_items; }
    int columns() const { return m_columns; }
    int spacing() const { return m_spacing; }
    int sideMargin() const { return m_margin; }
    // The width of one card now.
    int cellWidth() const;
    // The card showing the item `id` now (the first, when it appears more than once).
    GridCard *liveCard(const QString &id) const;
    QList<GridCard *> liveCards() const;
    int cardsCreated() const { return m_cardsCreated; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class GridCardRow;
    class Source;

    int columnsFor(int width) const;
    int gridRows() const;
    int firstGridRow() const { return m_header ? 1 : 0; }
    void reindex();
    void regroup(); // the columns changed: rows are rebuilt around the item at the top
    void adoptChrome(QWidget *widget);
    void chromeChanged();

    std::shared_ptr<const CardKind> m_kind;
    std::function<int(int)> m_columnRule;
    int m_columns = 1;
    int m_spacing = 16;
    int m_margin = 16;
    QPointer<QWidget> m_header;
    QPointer<QWidget> m_footer;
    QList<GridItem> m_items;
    QMultiHash<QString, int> m_index; // item id → positions
    int m_cardsCreated = 0;
    QWidget *m_parking = nullptr; // holds the header and footer while no row shows them
    Source *m_source;
};

} // namespace nestova
