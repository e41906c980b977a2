#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/widgets/card_grid_view.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

// A card that shows its item's text; its height is the item's number (measured cards) or 100.
class TextCard : public GridCard {
public:
    explicit TextCard(QWidget *parent) : GridCard(parent) {}
    void bind(const QString &id, const QVariant &data, RowStateStore &state) override
    {
        text = data.toString();
        ++state.get<int>(id);
        ++binds;
    }
    QString text;
    int binds = 0;
};

class TextKind : public CardKind {
public:
    explicit TextKind(bool measured = false) : m_measured(measured) {}
    int measure(const QVariant &data, int) const override { return m_measured ? data.toString().toInt() : 100; }
    GridCard *create(QWidget *parent) const override { return new TextCard(parent); }

private:
    bool m_measured;
};

QList<GridItem> items(int count, int first = 0)
{
    QList<GridItem> list;
    for (int i = first; i < first + count; ++i)
        list.append(GridItem{QStringLiteral("i%1").arg(i), QString::number(i)});
    return list;
}

class CardGridViewTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        grid = std::make_unique<CardGridView>(std::make_shared<TextKind>());
        grid->setBackgroundMeasuring(false);
        grid->setSpacing(10);
        grid->setSideMargin(20);
        grid->setColumnRule([](int width) { return width >= 600 ? 3 : width >= 300 ? 2 : 1; });
        grid->resize(700, 500);
        grid->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        grid.reset();
        AppTest::TearDown();
    }
    TextCard *card(const QString &id) const { return static_cast<TextCard *>(grid->liveCard(id)); }

    std::unique_ptr<CardGridView> grid;
};

TEST_F(CardGridViewTest, CardsFillRowsOfTheColumnsTheWidthAllows)
{
    grid->setItems(items(7));
    EXPECT_EQ(grid->columns(), 3);
    // Three cards a row, spaced 10 px inside 20 px margins, rows 100 + 10 px apart.
    const int cell = (grid->viewport()->width() - 40 - 20) / 3;
    EXPECT_EQ(grid->cellWidth(), cell);
    EXPECT_EQ(card("i0")->geometry().x() + card("i0")->parentWidget()->x(), 20);
    EXPECT_EQ(card("i1")->mapTo(grid->viewport(), QPoint()), QPoint(20 + cell + 10, 0));
    EXPECT_EQ(card("i3")->mapTo(grid->viewport(), QPoint()), QPoint(20, 110));
    EXPECT_EQ(card("i6")->mapTo(grid->viewport(), QPoint()), QPoint(20, 220));
    EXPECT_EQ(card("i4")->text, "4");
    EXPECT_EQ(card("i4")->size(), QSize(cell, 100));

    struct Case {
        int width;
        int columns;
    };
    for (const Case c : {Case{500, 2}, Case{200, 1}, Case{900, 3}}) {
        grid->resize(c.width, 500);
        QCoreApplication::processEvents();
        EXPECT_EQ(grid->columns(), c.columns) << c.width;
        EXPECT_EQ(card("i1")->mapTo(grid->viewport(), QPoint()).y(), c.columns >= 2 ? 0 : 110) << c.width;
        // Fewer columns leave no card of an earlier binding showing.
        for (GridCard *shown : grid->viewport()->findChildren<GridCard *>())
            if (shown->isVisible())
                EXPECT_FALSE(shown->cardId().isEmpty()) << c.width;
    }
}

TEST_F(CardGridViewTest, ALongGridHoldsCardsForTheWindowOnly)
{
    grid->setItems(items(10'000));
    EXPECT_LE(grid->cardsCreated(), 3 * 10) << "rows within half a viewport of it only";
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_NE(card("i9999"), nullptr);
    EXPECT_EQ(card("i0"), nullptr);
    EXPECT_LE(grid->cardsCreated(), 3 * 20) << "cards are recycled with their rows";
    // State kept by id outlives the card widgets.
    EXPECT_EQ(grid->rowState().get<int>("i9999"), 1);
}

TEST_F(CardGridViewTest, WhatTheUserSeesStaysInPlaceAcrossAppendsRemovalsAndColumnChanges)
{
    grid->setItems(items(90));
    grid->verticalScrollBar()->setValue(1100); // row 10: items 30 to 32 at the top
    QCoreApplication::processEvents();
    const int top = card("i30")->mapTo(grid->viewport(), QPoint()).y();

    grid->appendItems(items(30, 90));
    EXPECT_EQ(grid->items().size(), 120);
    EXPECT_EQ(card("i30")->mapTo(grid->viewport(), QPoint()).y(), top);

    grid->removeItem("i2");
    EXPECT_EQ(grid->items().size(), 119);
    EXPECT_EQ(grid->items()[2].id, "i3");
    ASSERT_NE(card("i31"), nullptr);
    EXPECT_EQ(card("i31")->mapTo(grid->viewport(), QPoint()).y(), top) << "the row at the top stays";

    grid->resize(500, 500); // two columns: the item that led the top row is still near the top
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->columns(), 2);
    ASSERT_NE(card("i31"), nullptr);
    EXPECT_LT(std::abs(card("i31")->mapTo(grid->viewport(), QPoint()).y()), 110);

    grid->setItems(items(5));
    EXPECT_EQ(grid->verticalScrollBar()->value(), 0) << "new items start at the top";
}

TEST_F(CardGridViewTest, UpdatesRebindEveryCardOfTheItem)
{
    QList<GridItem> list = items(6);
    list[4].id = "i1"; // the same item twice
    grid->setItems(list);
    EXPECT_TRUE(grid->updateItem("i1", QStringLiteral("changed")));
    EXPECT_EQ(grid->items()[1].data.toString(), "changed");
    EXPECT_EQ(grid->items()[4].data.toString(), "changed");
    int changed = 0;
    for (GridCard *each : grid->liveCards())
        changed += static_cast<TextCard *>(each)->text == "changed";
    EXPECT_EQ(changed, 2);
    EXPECT_FALSE(grid->updateItem("nope", QString()));
    grid->removeItem("i1");
    EXPECT_EQ(grid->items().size(), 4);
    EXPECT_EQ(grid->liveCards().size(), 4);
}

TEST_F(CardGridViewTest, HeaderAndFooterScrollWithTheCardsAndFollowTheirLayouts)
{
    auto *header = new QWidget;
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new QLabel("Header"));
    auto *extra = new QLabel("Banner");
    extra->setFixedHeight(60);
    extra->hide();
    column->addWidget(extra);
    auto *footer = new QLabel("Footer");
    footer->setFixedHeight(40);
    grid->setHeader(header);
    grid->setFooter(footer);
    grid->setItems(items(4));
    QCoreApplication::processEvents();
    const int headerHeight = header->height();
    EXPECT_GT(headerHeight, 0);
    EXPECT_EQ(card("i0")->mapTo(grid->viewport(), QPoint()).y(), headerHeight);
    EXPECT_EQ(footer->mapTo(grid->viewport(), QPoint()).y(), headerHeight + 2 * 110);

    extra->show(); // the header grows: the cards move down with it
    ASSERT_TRUE(waitUntil([&] { return card("i0")->mapTo(grid->viewport(), QPoint()).y() > headerHeight; }));
    EXPECT_EQ(card("i0")->mapTo(grid->viewport(), QPoint()).y(), header->height());
    EXPECT_GE(header->height(), headerHeight + 60);

    grid->setItems({});
    QCoreApplication::processEvents();
    EXPECT_EQ(footer->mapTo(grid->viewport(), QPoint()).y(), header->height());
    EXPECT_TRUE(footer->isVisible());
}

TEST_F(CardGridViewTest, AFooterOutOfTheWindowIsNotDrawnOverTheHeader)
{
    auto *header = new QLabel("Search");
    header->setFixedHeight(50);
    auto *footer = new QLabel("More items");
    footer->setFixedHeight(40);
    grid->setHeader(header);
    grid->setFooter(footer);
    // Both rows show while the grid is empty; then a long page pushes the footer out of the
    // window, and the rows that held the two are handed out again.
    grid->setItems({});
    QCoreApplication::processEvents();
    ASSERT_TRUE(footer->isVisible());
    grid->setItems(items(60));
    QCoreApplication::processEvents();
    EXPECT_TRUE(header->isVisible());
    const QRect headerArea(header->mapTo(grid->viewport(), QPoint()), header->size());
    const bool footerShows = footer->isVisible() && footer->visibleRegion().boundingRect().isValid();
    if (footerShows) // wherever it is drawn, it is not over the header
        EXPECT_FALSE(QRect(footer->mapTo(grid->viewport(), QPoint()), footer->size()).intersects(headerArea))
            << "the footer is drawn over the header";

    // At the end of the list it shows below the last card, as tall as it is.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    ASSERT_TRUE(footer->isVisible());
    EXPECT_EQ(footer->height(), 40);
    EXPECT_EQ(footer->mapTo(grid->viewport(), QPoint()).y() + 40, grid->viewport()->height());
}

// Counts the moves of the widgets it watches to another parent.
class ParentChanges : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ParentChange)
            ++count;
        return false;
    }
    int count = 0;
};

// A screen's header and footer hold theme followers that reach into the screen; while the screen
// is destroyed around the grid, the grid must not move them (a move restyles them).
TEST_F(CardGridViewTest, DestroyingTheGridMovesNeitherHeaderNorFooter)
{
    ParentChanges moves;
    auto *header = new QLabel("Search");
    auto *footer = new QLabel("More items");
    grid->setHeader(header);
    grid->setFooter(footer);
    grid->setItems(items(3));
    QCoreApplication::processEvents();
    ASSERT_TRUE(header->isVisible());
    ASSERT_TRUE(footer->isVisible());
    header->installEventFilter(&moves);
    footer->installEventFilter(&moves);
    grid.reset();
    EXPECT_EQ(moves.count, 0);
}

TEST_F(CardGridViewTest, MeasuredCardsMakeARowAsTallAsItsTallestCard)
{
    grid = std::make_unique<CardGridView>(std::make_shared<TextKind>(true));
    grid->setSpacing(10);
    grid->setColumnRule([](int) { return 2; });
    grid->resize(400, 600);
    grid->show();
    grid->setItems(QList<GridItem>{{"a", "50"}, {"b", "120"}, {"c", "80"}});
    QCoreApplication::processEvents();
    EXPECT_EQ(card("a")->height(), 50);
    EXPECT_EQ(card("b")->height(), 120);
    EXPECT_EQ(card("c")->mapTo(grid->viewport(), QPoint()).y(), 130);
}

} // namespace
} // namespace nestova::test
