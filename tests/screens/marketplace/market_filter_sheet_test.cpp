/*
 * Drives the marketplace filter sheet through its own widgets and checks what it hands back. Each
 * test opens the sheet over a page on a navigator, acts on its fields and buttons, then reads the
 * outcome of the asynchronous show call. That outcome has two layers: it may still be running, and
 * once done it holds either filters or nothing. Table tests open a new sheet for each row and end
 * it before the next row, because the fixture tracks one sheet and one outcome at a time.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include "app/screens/marketplace/market_filter_sheet.h"
#include "app/widgets/form_field.h"
#include "app/widgets/market_category_fields.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

class MarketFilterSheetTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        navigator.resize(480, 900);
        // The sheet is shown from the navigator's top route, so a page has to be there first.
        navigator.push(new QWidget);
        navigator.show();
    }
    void TearDown() override
    {
        // Takes away whatever a test left open, including a sheet after a failed assertion.
        while (navigator.canPop())
            navigator.pop();
        // Runs the pending deleteLater calls now, while the fixture the widgets were built in
        // still stands.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppTest::TearDown();
    }

    // Opens the sheet over the first page; `sheet` is the shown sheet.
    void showSheet(bool services, MarketFilters filters)
    {
        // Replacing `result` drops the previous sheet's outcome, so a table row must have read it
        // by now.
        result = std::make_unique<Pending<std::optional<MarketFilters>>>(MarketFilterSheet::show(navigator.topRoute(), services, filters));
        ASSERT_TRUE(waitUntil([&] { return navigator.topRoute()->findChild<MarketFilterSheet *>() != nullptr; }));
        sheet = navigator.topRoute()->findChild<MarketFilterSheet *>();
    }

    Navigator navigator;
    MarketFilterSheet *sheet = nullptr;
    // Not done while the sheet is open; done without a value when it was closed without an answer.
    std::unique_ptr<Pending<std::optional<MarketFilters>>> result;
};

TEST_F(MarketFilterSheetTest, TheWheelScrollsTheSheetPastItsDropDowns)
{
    showSheet(false, MarketFilters());
    // QScrollArea puts its widget inside a viewport, so the area is the grandparent of the sheet,
    // not its parent.
    auto *area = qobject_cast<QScrollArea *>(sheet->parentWidget() ? sheet->parentWidget()->parentWidget() : nullptr);
    ASSERT_NE(area, nullptr) << "the sheet's body scrolls";
    // A window lower than the form (the sheet takes at most 90 % of it): the sheet scrolls.
    navigator.resize(480, sheet->sizeHint().height());
    // The scroll range follows the resize through layout events. With the window at the form's own
    // height H, at most 0.9 H is left for it, so a range above zero must appear; without it the
    // final scroll check could not pass.
    ASSERT_TRUE(waitUntil([&] { return area->verticalScrollBar()->maximum() > 0; }));
    QList<QComboBox *> boxes = sheet->findChildren<QComboBox *>();
    ASSERT_FALSE(boxes.isEmpty());
    QStringList before;
    for (QComboBox *box : boxes)
        before << box->currentText();
    // The pointer rests on each drop-down in turn while the wheel turns.
    for (QComboBox *box : boxes) {
        const QPoint at = box->rect().center();
        for (int turn = 0; turn < 3; ++turn) {
            // One notch of a plain mouse wheel towards the user: an angle delta of -120, no pixel
            // delta and no scroll phase. A stock QComboBox would answer it by moving to its next
            // entry.
            QWheelEvent wheel(QPointF(at), QPointF(box->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            // Delivery is synchronous, and a wheel event the box ignores travels on to its
            // parents, which is how it can reach the scroll area.
            QApplication::sendEvent(box, &wheel);
        }
    }
    QStringList after;
    for (QComboBox *box : boxes)
        after << box->currentText();
    EXPECT_EQ(after, before);
    EXPECT_GT(area->verticalScrollBar()->value(), 0) << "the sheet did not scroll";
}

TEST_F(MarketFilterSheetTest, PriceTextsAreCheckedWhenShowing)
{
    // An error of nullopt means the field shows none. The prices matter just for rows where both
    // errors are nullopt.
    struct Case {
        QString min;
        QString max;
        std::optional<QString> minError;
        std::optional<QString> maxError;
        std::optional<double> minPrice;
        std::optional<double> maxPrice;
    };
    const QString invalid = QStringLiteral("Enter a valid USD amount");
    // Blank text, even spaces, means no limit, and spaces around a number are dropped. Three
    // decimals, a minus sign and an exponent are refused; 1000000 passes while 2000000 does not.
    // With 10 / 5 both texts are valid alone, so the error about their order goes to the maximum
    // field, and 5 / 5 is a valid range.
    const QList<Case> cases{
        {"", "  ", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"0", "7", std::nullopt, std::nullopt, 0.0, 7.0},
        {" 7.5 ", "1000000", std::nullopt, std::nullopt, 7.5, 1000000.0},
        {"12.345", "", invalid, std::nullopt, {}, {}},
        {"-1", "1e3", invalid, invalid, {}, {}},
        {"", "2000000", std::nullopt, invalid, {}, {}},
        {"10", "5", std::nullopt, MarketFilterSheet::kMinimumAbove, {}, {}},
        {"5", "5", std::nullopt, std::nullopt, 5.0, 5.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.min + " / " + c.max).toStdString());
        showSheet(false, MarketFilters());
        sheet->minimumEdit()->setText(c.min);
        sheet->maximumEdit()->setText(c.max);
        sheet->showButton()->click();
        // A refused sheet rightly stays open, so there is no end to wait for; one round of events
        // lets the click take effect.
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet->minimumField()->errorText(), c.minError);
        EXPECT_EQ(sheet->maximumField()->errorText(), c.maxError);
        const bool passes = !c.minError && !c.maxError;
        // The sheet must end exactly when neither field has an error. Stopping here also keeps the
        // code below from reading an outcome that is not there.
        ASSERT_EQ(result->isDone(), passes);
        if (passes) {
            ASSERT_TRUE(result->get().has_value());
            EXPECT_EQ(result->get()->minPrice, c.minPrice);
            EXPECT_EQ(result->get()->maxPrice, c.maxPrice);
        } else {
            // A refused sheet is still open and would be in the way of the next row.
            sheet->closeButton()->click();
            ASSERT_TRUE(result->waitDone());
        }
    }
}

TEST_F(MarketFilterSheetTest, GivenFiltersComeBackUnchanged)
{
    MarketFilters given;
    given.category = QStringLiteral("electronics");
    given.subcategory = QStringLiteral("phones");
    given.city = QStringLiteral("Mutare");
    given.condition = QStringLiteral("good");
    given.institutionId = QStringLiteral("uz");
    given.minPrice = 5;
    given.sort = QStringLiteral("price_high");
    showSheet(false, given);
    // The price 5 is written as "5.0" and the unset maximum as empty text; both must read back as
    // the values they came from.
    EXPECT_EQ(sheet->minimumEdit()->text(), "5.0");
    EXPECT_TRUE(sheet->maximumEdit()->text().isEmpty());
    sheet->showButton()->click();
    ASSERT_TRUE(result->waitDone());
    ASSERT_TRUE(result->get().has_value());
    EXPECT_EQ(*result->get(), given);
}

// A category change clears what belongs to the old one and shows what the new one has.
TEST_F(MarketFilterSheetTest, CategoryChangesRebuildConditionAndAudience)
{
    struct Case {
        std::optional<QString> category;
        bool condition;
        bool audience;
    };
    // No category still offers a condition, food and groceries offer none, and clothing alone in
    // this table has an audience.
    const Case cases[] = {
        {std::nullopt, true, false},
        {QStringLiteral("food"), false, false},
        {QStringLiteral("groceries"), false, false},
        {QStringLiteral("clothing"), true, true},
        {QStringLiteral("stationery"), true, false},
    };
    MarketFilters given;
    given.category = QStringLiteral("electronics");
    given.condition = QStringLiteral("good");
    given.subcategory = QStringLiteral("phones");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.category.value_or("none").toStdString());
        // Each row starts again from electronics, phones and "good", so the clearing is proved for
        // each target category.
        showSheet(false, given);
        ASSERT_NE(sheet->conditionBox(), nullptr);
        EXPECT_EQ(sheet->conditionBox()->currentData().toString(), "good");
        sheet->chooseCategory(c.category);
        EXPECT_EQ(sheet->conditionBox() != nullptr, c.condition);
        if (sheet->conditionBox()) {
            // The name carries the category, for example "filter-condition-clothing", and ends at
            // the dash when none is chosen.
            EXPECT_EQ(sheet->conditionBox()->objectName(), QStringLiteral("filter-condition-") + c.category.value_or(QString()));
            EXPECT_EQ(sheet->conditionBox()->currentText(), "Any condition");
        }
        // isVisibleTo asks about visibility relative to the sheet, so the state of the widgets
        // above it does not matter.
        EXPECT_EQ(sheet->categoryFields()->audienceField()->isVisibleTo(sheet), c.audience);
        sheet->showButton()->click();
        ASSERT_TRUE(result->waitDone());
        ASSERT_TRUE(result->get().has_value());
        EXPECT_EQ(result->get()->category, c.category);
        EXPECT_EQ(result->get()->condition, std::nullopt);
        EXPECT_EQ(result->get()->subcategory, std::nullopt);
    }
}

TEST_F(MarketFilterSheetTest, TheServicesFormAlwaysReturnsTheServicesCategory)
{
    MarketFilters given;
    given.category = QStringLiteral("electronics");
    given.condition = QStringLiteral("new");
    showSheet(true, given);
    EXPECT_EQ(sheet->categoryFields(), nullptr);
    EXPECT_EQ(sheet->conditionBox(), nullptr);
    ASSERT_NE(sheet->serviceTypeBox(), nullptr);
    EXPECT_EQ(sheet->serviceTypeBox()->itemText(0), "All services");
    // "All services" plus twelve service types.
    EXPECT_EQ(sheet->serviceTypeBox()->count(), 13);
    EXPECT_EQ(sheet->showButton()->text(), "Show services");
    const QString type = sheet->serviceTypeBox()->itemData(2).toString();
    sheet->serviceTypeBox()->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
    // test emits it itself.
    Q_EMIT sheet->serviceTypeBox()->activated(2);
    sheet->showButton()->click();
    ASSERT_TRUE(result->waitDone());
    ASSERT_TRUE(result->get().has_value());
    EXPECT_EQ(result->get()->category, "services");
    EXPECT_EQ(result->get()->subcategory, type);
}

// Reset closes at once, unchecked; the close button gives nothing.
TEST_F(MarketFilterSheetTest, ResetAndClose)
{
    struct Case {
        const char *name;
        bool services;
        bool reset;
        std::optional<QString> category;
    };
    const Case cases[] = {
        {"reset products", false, true, std::nullopt},
        {"reset services", true, true, QStringLiteral("services")},
        {"close", false, false, std::nullopt},
    };
    MarketFilters given;
    given.category = QStringLiteral("clothing");
    given.institutionId = QStringLiteral("uz");
    given.sort = QStringLiteral("newest");
    given.city = QStringLiteral("Harare");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        showSheet(c.services, given);
        // This text would fail the price check and keep the sheet open under the show button.
        // Reset must end it all the same.
        sheet->maximumEdit()->setText("not a price");
        (c.reset ? static_cast<QAbstractButton *>(sheet->resetButton()) : sheet->closeButton())->click();
        ASSERT_TRUE(result->waitDone());
        if (!c.reset) {
            EXPECT_FALSE(result->get().has_value());
            continue;
        }
        ASSERT_TRUE(result->get().has_value());
        // Reset gives default filters, not the given ones: clothing, "uz", "newest" and Harare are
        // gone, and the services form keeps its category.
        MarketFilters expected;
        expected.category = c.category;
        EXPECT_EQ(*result->get(), expected);
        EXPECT_EQ(result->get()->sort, "random");
        EXPECT_FALSE(result->get()->institutionId.has_value());
    }
}

} // namespace
} // namespace nestova::test
