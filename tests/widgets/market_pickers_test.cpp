/*
 * Exercises the drop-downs for a market item's category, subcategory and audience, and the one for
 * its city, in both their modes: editing, where a value is required, and filtering, where an extra
 * entry stands for no restriction. Drop-downs are compared as lists of "label=value" strings built
 * from the same vocabulary the widgets use. choose() imitates a user's pick; the fixture's
 * callbacks record the reported value, update their own copy and pass it back through setValues(),
 * which is what makes dependent fields appear, empty or hide. Validation runs through the shared
 * FormState or directly on a widget.
 */
#include <QComboBox>

#include "app/services/business/market_vocabulary.h"
#include "app/utils/selectable_cities.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/market_category_fields.h"
#include "app/widgets/market_city_picker.h"
#include "tests/support/app_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/screenshot.h"
#include <QVBoxLayout>

namespace nestova::test {
namespace {

using Values = QList<std::optional<QString>>;

// The entries of a drop-down as "label=value".
QStringList entriesOf(const QComboBox *box)
{
    QStringList entries;
    // An entry without data turns into an empty string, so the entry for no restriction reads "All
    // categories=" with nothing after the sign.
    for (int i = 0; i < box->count(); ++i)
        entries << box->itemText(i) + QLatin1Char('=') + box->itemData(i).toString();
    return entries;
}

// Gives the vocabulary the same "label=value" form as entriesOf(), in its own order, so a
// comparison checks order as well as content.
QStringList labelEntries(const MarketLabels &labels)
{
    QStringList entries;
    for (const auto &[key, label] : labels)
        entries << label + QLatin1Char('=') + key;
    return entries;
}

// Services are no product category, so the expected list is the whole vocabulary without them. If
// their label or key changes, the exact match below finds nothing and the comparisons fail.
QStringList productCategories()
{
    QStringList entries = labelEntries(marketCategoryLabels());
    entries.removeAll(QStringLiteral("Services=services"));
    return entries;
}

// A town is its own value: label and data are the same text.
QStringList townEntries()
{
    QStringList entries;
    for (const QString &town : selectableCities())
        entries << town + QLatin1Char('=') + town;
    return entries;
}

// Picks entry `label` as the user would.
void choose(QComboBox *box, const QString &label)
{
    const int index = box->findText(label);
    // A failed assertion leaves this helper, not the calling test, so the test goes on with the
    // old selection.
    ASSERT_GE(index, 0) << label.toStdString();
    box->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt keeps for user actions, so it is
    // emitted by hand. It is also emitted when the entry was already current, as when a user picks
    // the same entry again.
    emit box->activated(index);
}

// Plays the part of the calling page: it holds the chosen values, and the fields show what is
// handed back to them.
class MarketPickersTest : public AppTest {
protected:
    // Category fields whose callbacks record what they report and redraw, as a caller does.
    MarketCategoryFields *categoryFields(bool any, std::optional<QString> category = std::nullopt)
    {
        // The fields get no parent widget; `owned` deletes them, either with the fixture or when
        // this method is called again.
        auto *fields = new MarketCategoryFields(
            &form, category, std::nullopt, std::nullopt,
            [this](std::optional<QString> value) {
                reported << value;
                category_ = value;
                subcategory_.reset(); // the caller clears what depends on the category
                audience_.reset();
                // Runs while the drop-down's signal is still being handled, so setValues() must
                // cope with being called from inside a report.
                owned->setValues(category_, subcategory_, audience_);
            },
            [this](std::optional<QString> value) {
                reported << value;
                subcategory_ = value;
                owned->setValues(category_, subcategory_, audience_);
            },
            [this](std::optional<QString> value) {
                reported << value;
                audience_ = value;
                owned->setValues(category_, subcategory_, audience_);
            },
            MarketCategoryFields::Options{any, true});
        // The callbacks go through `owned`, which is set only after the constructor has returned.
        // They must therefore not run during construction.
        owned.reset(fields);
        category_ = category;
        return fields;
    }

    // Declared before `owned` and so destroyed after it: the fields were built with a pointer to
    // this form, which has to outlive them.
    FormState form;
    std::unique_ptr<MarketCategoryFields> owned;
    std::optional<QString> category_, subcategory_, audience_;
    // What the callbacks reported, in order; std::nullopt stands for a choice of no restriction.
    Values reported;
};

TEST_F(MarketPickersTest, EditingCategoryFieldsGrowWithTheCategoryAndRequireEachValue)
{
    MarketCategoryFields *fields = categoryFields(false);
    EXPECT_EQ(entriesOf(fields->categoryBox()), productCategories());
    // Nothing is preselected in editing mode; index −1 makes the user choose deliberately.
    EXPECT_EQ(fields->categoryBox()->currentIndex(), -1);
    EXPECT_TRUE(fields->subcategoryField()->isHidden());
    EXPECT_TRUE(fields->audienceField()->isHidden());
    // The form reaches the fields through the pointer they were built with, and the hidden fields
    // do not add errors of their own yet.
    EXPECT_FALSE(form.validate());
    EXPECT_EQ(fields->categoryField()->errorText(), "Choose a category");

    choose(fields->categoryBox(), "Clothing");
    EXPECT_EQ(reported, Values{QString("clothing")});
    EXPECT_FALSE(fields->subcategoryField()->isHidden());
    // Clothing is a category with an audience, so both dependent fields appear. They show up
    // because the callback handed the new category back.
    EXPECT_FALSE(fields->audienceField()->isHidden());
    EXPECT_EQ(entriesOf(fields->subcategoryBox()), labelEntries(*marketSubcategoriesOf("clothing")));
    EXPECT_EQ(entriesOf(fields->audienceBox()), QStringList({"Men=men", "Women=women", "Unisex=unisex"}));
    EXPECT_EQ(fields->subcategoryBox()->currentIndex(), -1);
    // Validating again clears the category's error from the first round and sets one on each of
    // the two fields that are still empty.
    EXPECT_FALSE(fields->validate());
    EXPECT_EQ(fields->categoryField()->errorText(), std::nullopt);
    EXPECT_EQ(fields->subcategoryField()->errorText(), "Choose a subcategory");
    EXPECT_EQ(fields->audienceField()->errorText(), "Choose men, women or unisex");

    choose(fields->subcategoryBox(), "Shoes");
    choose(fields->audienceBox(), "Women");
    // Three picks, three reports: filling the dependent fields afterwards does not itself report
    // anything.
    EXPECT_EQ(reported, (Values{QString("clothing"), QString("shoes"), QString("women")}));
    EXPECT_EQ(fields->subcategoryBox()->currentText(), "Shoes");
    EXPECT_TRUE(form.validate());

    // Another category: its own subcategories, no audience.
    choose(fields->categoryBox(), "Electronics");
    EXPECT_EQ(entriesOf(fields->subcategoryBox()), labelEntries(*marketSubcategoriesOf("electronics")));
    EXPECT_TRUE(fields->audienceField()->isHidden());
    // The callback dropped "shoes" with the old category, so a subcategory is required again. The
    // hidden audience is empty as well but is not asked for.
    EXPECT_FALSE(form.validate());
    EXPECT_EQ(fields->subcategoryField()->errorText(), "Choose a subcategory");
    EXPECT_EQ(fields->audienceField()->errorText(), std::nullopt);
}

TEST_F(MarketPickersTest, FilterCategoryFieldsStartWithNoRestrictionAndReportItAsNone)
{
    MarketCategoryFields *fields = categoryFields(true);
    EXPECT_EQ(entriesOf(fields->categoryBox()), QStringList{"All categories="} + productCategories());
    EXPECT_EQ(fields->categoryBox()->currentText(), "All categories");
    // With the extra entry selected, an empty value is valid, unlike in editing mode.
    EXPECT_TRUE(form.validate());

    choose(fields->categoryBox(), "Clothing");
    EXPECT_EQ(entriesOf(fields->subcategoryBox()),
              QStringList{"All subcategories="} + labelEntries(*marketSubcategoriesOf("clothing")));
    EXPECT_EQ(entriesOf(fields->audienceBox()), QStringList({"Everyone=", "Men=men", "Women=women", "Unisex=unisex"}));
    EXPECT_EQ(fields->subcategoryBox()->currentText(), "All subcategories");
    EXPECT_EQ(fields->audienceBox()->currentText(), "Everyone");
    EXPECT_TRUE(form.validate());

    choose(fields->subcategoryBox(), "Jewellery");
    choose(fields->subcategoryBox(), "All subcategories");
    choose(fields->audienceBox(), "Everyone");
    choose(fields->categoryBox(), "All categories");
    // Five picks give five reports. "Everyone" was already current and is still reported, and the
    // entries for no restriction arrive as std::nullopt, not as an empty string.
    EXPECT_EQ(reported, (Values{QString("clothing"), QString("jewellery"), std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_TRUE(fields->subcategoryField()->isHidden());
    EXPECT_TRUE(form.validate());
}

TEST_F(MarketPickersTest, DisabledFieldsShowTheirValuesButDoNotOpen)
{
    // Neither a form nor callbacks are needed to show values; the second option is the enabled
    // state.
    MarketCategoryFields fields(nullptr, QString("clothing"), QString("shoes"), QString("men"), nullptr, nullptr,
                                nullptr, MarketCategoryFields::Options{false, false});
    MarketCityPicker city(nullptr, QString("Gweru"), nullptr, MarketCityPicker::Options{false, false});
    for (QComboBox *box : {fields.categoryBox(), fields.subcategoryBox(), fields.audienceBox(), city.cityBox()})
        EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(fields.categoryBox()->currentText(), "Clothing");
    EXPECT_EQ(fields.subcategoryBox()->currentText(), "Shoes");
    EXPECT_EQ(fields.audienceBox()->currentText(), "Men");
    EXPECT_EQ(city.cityBox()->currentText(), "Gweru");

    // Enabling works after construction too and reaches the three category boxes and the city box
    // alike.
    fields.setFieldsEnabled(true);
    city.setFieldsEnabled(true);
    for (QComboBox *box : {fields.categoryBox(), fields.subcategoryBox(), fields.audienceBox(), city.cityBox()})
        EXPECT_TRUE(box->isEnabled());
}

TEST_F(MarketPickersTest, CityPickerEntriesInBothModes)
{
    // `shown` is the current text of the box, and `error` is the message after validation, or none
    // if the value is accepted.
    struct Case {
        const char *name;
        bool any;
        std::optional<QString> city;
        QStringList first; // the entries before the towns
        QString shown;
        std::optional<QString> error;
    };
    // A city that is not among the towns, here Kumasi, gets an entry of its own at the top, even
    // before "Any city", so a saved value is not lost. An optional that holds an empty string
    // counts as no city: an error when editing, "Any city" when filtering.
    const Case cases[] = {
        {"editing, no city", false, std::nullopt, {}, "", QString("Choose your city or town")},
        {"editing, empty city", false, QString(), {}, "", QString("Choose your city or town")},
        {"editing, a town", false, QString("Harare"), {}, "Harare", std::nullopt},
        {"editing, a saved city", false, QString("Kumasi"), {"Kumasi=Kumasi"}, "Kumasi", std::nullopt},
        {"filter, no city", true, std::nullopt, {"Any city="}, "Any city", std::nullopt},
        {"filter, empty city", true, QString(), {"Any city="}, "Any city", std::nullopt},
        {"filter, a town", true, QString("Harare"), {"Any city="}, "Harare", std::nullopt},
        {"filter, a saved city", true, QString("Kumasi"), {"Kumasi=Kumasi", "Any city="}, "Kumasi", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MarketCityPicker picker(nullptr, c.city, nullptr, MarketCityPicker::Options{c.any, true});
        EXPECT_EQ(entriesOf(picker.cityBox()), c.first + townEntries());
        EXPECT_EQ(picker.cityBox()->currentText(), c.shown);
        // The validation has to come before the error text is read, since it is what sets the
        // text. `!c.error` is true for the cases that expect none.
        EXPECT_EQ(picker.validate(), !c.error);
        EXPECT_EQ(picker.cityField()->errorText(), c.error);
    }
    // Fixes the length of the town list; adding or removing a town means changing this number as
    // well.
    EXPECT_EQ(selectableCities().size(), 46);
}

TEST_F(MarketPickersTest, CityChoicesReportTheTownOrNone)
{
    Values reported;
    // Hides the fixture's list of the same name. This callback only records and does not call
    // setCity(), so the entry for Kumasi stays in the box through the three picks and can be
    // chosen again at the end.
    MarketCityPicker picker(&form, QString("Kumasi"), [&reported](std::optional<QString> city) { reported << city; },
                            MarketCityPicker::Options{true, true});
    choose(picker.cityBox(), "Mutare");
    choose(picker.cityBox(), "Any city");
    choose(picker.cityBox(), "Kumasi");
    EXPECT_EQ(reported, (Values{QString("Mutare"), std::nullopt, QString("Kumasi")}));

    // The caller's new value replaces the saved city's entry.
    picker.setCity(QString("Mutare"));
    // With Mutare as the value, Kumasi is no longer needed, and "Any city" moves up to the first
    // place.
    EXPECT_EQ(picker.cityBox()->itemText(0), "Any city");
    EXPECT_EQ(picker.cityBox()->currentText(), "Mutare");
    EXPECT_TRUE(form.validate());
}

// An editing form after a failed validation beside a filter form with a saved city.
TEST_F(MarketPickersTest, ScreenshotsUnderLightAndDarkCatalogueThemes)
{
    for (const char *id : {"light", "dark"}) {
        // Set before the page is built, so its widgets take their colours from this theme from the
        // start.
        useCatalogueTheme(QString::fromLatin1(id));
        // Owns the widgets below through its layouts and destroys them at the end of the round,
        // while `form` lives on. Destroyed fields must be gone from the form by then, because the
        // next round validates it again.
        QWidget page;
        page.setProperty("role", "page");
        auto *row = new QHBoxLayout(&page);
        row->setContentsMargins(24, 24, 24, 24);
        row->setSpacing(32);
        auto *editing = new QVBoxLayout;
        auto *fields = new MarketCategoryFields(&form, QString("clothing"), std::nullopt, std::nullopt, nullptr,
                                                nullptr, nullptr, MarketCategoryFields::Options{false, true});
        auto *city = new MarketCityPicker(&form, std::nullopt, nullptr, MarketCityPicker::Options{false, true});
        editing->addWidget(fields);
        editing->addWidget(city);
        editing->addStretch();
        auto *filter = new QVBoxLayout;
        // Built without a form, so the validation below does not touch the filter side.
        filter->addWidget(new MarketCategoryFields(nullptr, QString("electronics"), QString("laptops"), std::nullopt,
                                                   nullptr, nullptr, nullptr, MarketCategoryFields::Options{true, false}));
        filter->addWidget(new MarketCityPicker(nullptr, QString("Kumasi"), nullptr, MarketCityPicker::Options{true, true}));
        filter->addStretch();
        row->addLayout(editing);
        row->addLayout(filter);
        // Must run before the picture is taken: it puts the messages for the missing subcategory,
        // audience and city on the editing side.
        EXPECT_FALSE(form.validate());
        EXPECT_FALSE(saveScreenshot(&page, QStringLiteral("market-pickers-") + id, QSize(760, 420)).isEmpty());
    }
}

} // namespace
} // namespace nestova::test
