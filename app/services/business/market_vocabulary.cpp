/*
 * Holds the fixed tables that pair marketplace keys with their labels, and the lookups over them.
 * Each table is a local static of its function, built on the first call and shared by reference
 * from then on, so references and pointers into it stay valid while the program runs. Items and
 * stores have separate category tables, and the subcategories hang under the item categories. The
 * lookups scan a table from the front and compare keys exactly.
 */
#include "app/services/business/market_vocabulary.h"

namespace nestova {

namespace {

// Decodes as UTF-8 because a label may hold more than ASCII: the "é" of "Décor" is two bytes,
// which a Latin-1 reading would show as two characters.
QPair<QString, QString> entry(const char *key, const char *label)
{
    return {QString::fromUtf8(key), QString::fromUtf8(label)};
}

} // namespace

// Case counts: "Food" finds nothing where the key is "food". The caller must pass the table the
// key belongs to, since "other" gives "Other" in marketCategoryLabels but "Other groceries" among
// the subcategories of "groceries".
std::optional<QString> marketLabelOf(const MarketLabels &labels, const QString &key)
{
    for (const auto &[entryKey, label] : labels) {
        if (entryKey == key)
            return label;
    }
    return std::nullopt;
}

// These keys are repeated as the outer keys of marketSubcategoryLabels, and the compiler does not
// tie the two together. A category added here alone would get a null from marketSubcategoriesOf.
const MarketLabels &marketCategoryLabels()
{
    static const MarketLabels labels{
        entry("electronics", "Electronics"),
        entry("clothing", "Clothing"),
        entry("groceries", "Groceries"),
        entry("food", "Food & drinks"),
        entry("services", "Services"),
        entry("appliances", "Appliances"),
        entry("sports", "Sports"),
        entry("beauty", "Beauty & personal care"),
        entry("stationery", "Books & stationery"),
        entry("home", "Furniture & home"),
        entry("entertainment", "Gaming & entertainment"),
        entry("other", "Other"),
    };
    return labels;
}

// Each row is a category key followed by that category's own list. A subcategory key means
// something only together with its category: "drinks" stands under both "groceries" and "food",
// and "stationery" is a category as well as a subcategory of itself.
const QList<QPair<QString, MarketLabels>> &marketSubcategoryLabels()
{
    static const QList<QPair<QString, MarketLabels>> table{
        {QStringLiteral("electronics"),
         {entry("phones", "Phones"), entry("laptops", "Laptops"), entry("tablets", "Tablets"),
          entry("chargers", "Chargers & cables"), entry("phone_accessories", "Phone accessories"),
          entry("computer_accessories", "Computer accessories"), entry("audio", "Audio"), entry("gaming", "Gaming"),
          entry("other", "Other electronics")}},
        {QStringLiteral("clothing"),
         {entry("clothes", "Clothes"), entry("shoes", "Shoes"), entry("jewellery", "Jewellery"),
          entry("accessories", "Accessories"), entry("other", "Other clothing")}},
        {QStringLiteral("groceries"),
         {entry("pantry", "Pantry & essentials"), entry("fresh_produce", "Fresh produce"), entry("drinks", "Drinks"),
          entry("toiletries", "Toiletries"), entry("other", "Other groceries")}},
        {QStringLiteral("food"),
         {entry("meals", "Meals"), entry("snacks", "Snacks"), entry("bakery", "Bakery"), entry("drinks", "Drinks"),
          entry("other", "Other food")}},
        {QStringLiteral("services"),
         {entry("makeup", "Makeup"), entry("hairdressing", "Hairdressing"), entry("barber", "Barber"),
          entry("printing", "Printing"), entry("typing", "Typing"), entry("laptop_repairs", "Laptop repairs"),
          entry("phone_repairs", "Phone repairs"), entry("assignment_help", "Assignment help"),
          entry("tutoring", "Tutoring"), entry("laundry", "Laundry"), entry("photography", "Photography"),
          entry("other", "Other services")}},
        {QStringLiteral("appliances"),
         {entry("kitchen", "Kitchen appliances"), entry("personal_care", "Personal care"),
          entry("other", "Other appliances")}},
        {QStringLiteral("sports"),
         {entry("equipment", "Sports equipment"), entry("sportswear", "Sportswear"), entry("other", "Other sports")}},
        {QStringLiteral("beauty"),
         {entry("makeup", "Makeup"), entry("fragrances", "Perfumes & fragrances"),
          entry("skincare", "Skincare & lotions"), entry("haircare", "Haircare"),
          entry("grooming", "Grooming & hygiene"), entry("other", "Other beauty & personal care")}},
        {QStringLiteral("stationery"),
         {entry("textbooks", "Textbooks"), entry("books", "Other books"), entry("stationery", "Stationery"),
          entry("art_supplies", "Art supplies"), entry("other", "Other books & stationery")}},
        {QStringLiteral("home"),
         {entry("furniture", "Furniture"), entry("bedding", "Bedding"), entry("kitchenware", "Kitchenware"),
          entry("decor", "Décor"), entry("cleaning_supplies", "Cleaning supplies"),
          entry("other", "Other furniture & home")}},
        {QStringLiteral("entertainment"),
         {entry("video_games", "Video games"), entry("board_games", "Board games & puzzles"),
          entry("musical_instruments", "Musical instruments"), entry("hobby_supplies", "Hobby supplies"),
          entry("other", "Other gaming & entertainment")}},
        {QStringLiteral("other"), {entry("other", "Other")}},
    };
    return table;
}

// The loop binds by reference, so the address returned is that of the list inside the static
// table; looping over copies would leave the pointer dangling. Callers must test for null before
// they use it.
const MarketLabels *marketSubcategoriesOf(const QString &category)
{
    for (const auto &[key, labels] : marketSubcategoryLabels()) {
        if (key == category)
            return &labels;
    }
    return nullptr;
}

// The "not_applicable" of items without a condition is not a key here, so marketLabelOf gives no
// label for it.
const MarketLabels &marketConditionLabels()
{
    static const MarketLabels labels{entry("new", "New"), entry("like_new", "Like new"), entry("good", "Good"),
                                     entry("fair", "Fair")};
    return labels;
}

const MarketLabels &marketAudienceLabels()
{
    static const MarketLabels labels{entry("men", "Men"), entry("women", "Women"), entry("unisex", "Unisex")};
    return labels;
}

// Not interchangeable with marketCategoryLabels: "health", "laundry" and "general" exist only for
// stores, "services" and "appliances" only for items, and a shared key can read differently, as
// "electronics" does with "Electronics & repairs". Keep "other", which MarketStore::fromJson uses
// when a store comes without a category.
const MarketLabels &storeCategoryLabels()
{
    static const MarketLabels labels{
        entry("groceries", "Groceries & convenience"),
        entry("food", "Food & drinks"),
        entry("clothing", "Clothing & accessories"),
        entry("electronics", "Electronics & repairs"),
        entry("beauty", "Beauty & grooming"),
        entry("stationery", "Books & stationery"),
        entry("home", "Home & furniture"),
        entry("entertainment", "Gaming & entertainment"),
        entry("health", "Health & pharmacy"),
        entry("sports", "Sports & fitness"),
        entry("laundry", "Laundry & cleaning"),
        entry("general", "General store"),
        entry("other", "Other"),
    };
    return labels;
}

// Names the exceptions rather than the rule, so a category added to the tables states a condition
// until its key is listed here too.
bool marketNeedsCondition(const QString &category)
{
    return category != QLatin1String("services") && category != QLatin1String("food") &&
           category != QLatin1String("groceries");
}

} // namespace nestova
