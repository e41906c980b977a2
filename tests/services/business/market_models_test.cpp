/*
 * Checks how market items, stores and pages of them are read from JSON, and the labels and
 * vocabulary built on top. Most reading tests start from a complete sample object, replace one or
 * more keys through withKey and look at the value read or at the TypeException thrown. Pages read
 * their entries by the same rules, so one malformed entry fails the whole page. The label tests
 * skip JSON and set only the fields a label depends on.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "app/services/business/market_item.h"
#include "app/services/business/market_page.h"
#include "app/services/business/market_store.h"
#include "app/services/business/market_store_page.h"
#include "app/services/business/market_vocabulary.h"
#include "app/utils/failures.h"
#include "tests/support/market_fixtures.h"
#include "tests/support/qt_printers.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// Undefined is how Qt writes a key that isn't there, and null is a key present without a value.
// They are kept apart because a reader could handle one and trip over the other.
const QJsonValue kMissing(QJsonValue::Undefined);
const QJsonValue kNull(QJsonValue::Null);

// Sets just the fields the price tests vary; the rest keep the defaults of a new MarketItem.
MarketItem pricedItem(const QString &category, const QString &pricing, double price)
{
    MarketItem item;
    item.category = category;
    item.pricingType = pricing;
    item.price = price;
    return item;
}

} // namespace

TEST(MarketItemTest, ReadsEveryField)
{
    // The whole item is compared with ==, so a failure says only that the two differ, not in which
    // field. A field added to MarketItem and to the sample needs its line here too.
    const MarketItem item = MarketItem::fromJson(sampleMarketItem("it1"));
    MarketItem expected;
    expected.averageRating = 4.5;
    expected.ratingCount = 12;
    expected.id = "it1";
    expected.sellerId = "seller-1";
    expected.sellerUsername = "tendai";
    expected.title = "Phone case";
    expected.description = "Hard shell, fits most phones.";
    expected.category = "electronics";
    expected.subcategory = "phone_accessories";
    expected.condition = "new";
    expected.city = "Harare";
    expected.status = "active";
    expected.latitude = -17.78;
    expected.longitude = 31.05;
    expected.address = "Stand 4, Mount Pleasant";
    expected.storeId = "store-1";
    expected.serviceArea = "Campus";
    expected.stockQuantity = 3;
    expected.durationMinutes = 30;
    expected.pricingType = "fixed";
    expected.serviceDelivery = "mobile";
    expected.sellerPhotoUrl = "https://cdn.example/seller.jpg";
    expected.audience = "unisex";
    expected.contactPhone = "+263771000001";
    // Two entries, the first equal to contactPhone: a reader that took the single phone in place
    // of the list would come up one short.
    expected.contactPhones = {"+263771000001", "+263771000002"};
    expected.price = 12.5;
    // True because the default is false, so a reader that skipped the key would be noticed. The
    // same goes for stale below.
    expected.saved = true;
    expected.institutionId = "inst-1";
    expected.stale = true;
    expected.images = {"https://cdn.example/a.jpg", "https://cdn.example/b.jpg"};
    expected.photoIds = {"ph-a", "ph-b"};
    EXPECT_TRUE(item == expected);
}

TEST(MarketItemTest, MissingOrNullOptionalValuesTakeTheirDefaults)
{
    // contactPhone has to be in this list along with contactPhones, since a phone left in place
    // would fill the empty list checked below.
    const char *optional[] = {"averageRating", "ratingCount",   "sellerUsername", "subcategory",    "latitude",
                              "longitude",     "address",       "storeId",        "serviceArea",    "stockQuantity",
                              "durationMinutes", "pricingType", "serviceDelivery", "sellerPhotoUrl", "audience",
                              "contactPhone",  "contactPhones", "saved",          "institutionId",  "stale",
                              "images",        "photoIds"};
    for (const QJsonValue &absent : {kMissing, kNull}) {
        SCOPED_TRACE(absent.isNull() ? "null" : "missing");
        QJsonObject json = sampleMarketItem("it1");
        // The changes pile up in one object, so the item is read with every listed key absent at
        // once.
        for (const char *key : optional)
            json = withKey(json, key, absent);
        const MarketItem item = MarketItem::fromJson(json);
        EXPECT_EQ(item.averageRating, 0);
        EXPECT_EQ(item.ratingCount, 0);
        EXPECT_EQ(item.sellerUsername, "User");
        EXPECT_EQ(item.subcategory, "other");
        EXPECT_EQ(item.stockQuantity, 1);
        EXPECT_EQ(item.pricingType, "fixed");
        EXPECT_EQ(item.serviceDelivery, "visit");
        // Fields such as address and storeId get no substitute value and must read as unset. A
        // single one that is set makes the whole chain true and fails the check.
        EXPECT_FALSE(item.latitude || item.longitude || item.address || item.storeId || item.serviceArea ||
                     item.durationMinutes || item.sellerPhotoUrl || item.audience || item.contactPhone ||
                     item.institutionId);
        EXPECT_TRUE(item.contactPhones.isEmpty());
        EXPECT_FALSE(item.saved);
        EXPECT_FALSE(item.stale);
        EXPECT_TRUE(item.images.isEmpty());
        EXPECT_TRUE(item.photoIds.isEmpty());
    }
}

TEST(MarketItemTest, AMissingRequiredKeyOrAValueOfAnotherKindFails)
{
    struct Case {
        const char *key;
        QJsonValue value;
    };
    // Optional keys appear here too: they may be absent, but a value of another kind is an error
    // and not a reason to use the default. Text holding a number is not converted, so "4.5" fails
    // as a rating. Lists are checked down to their entries, which is why an array holding a number
    // fails for contactPhones.
    const Case cases[] = {
        {"id", kMissing},           {"id", 7},
        {"sellerId", kMissing},     {"sellerId", kNull},
        {"title", kMissing},        {"description", kMissing},
        {"category", kMissing},     {"condition", kMissing},
        {"city", kMissing},         {"status", kMissing},
        {"price", kMissing},        {"price", "12"},
        {"price", kNull},           {"averageRating", "4.5"},
        {"ratingCount", "3"},       {"stockQuantity", "2"},
        {"durationMinutes", "30"},  {"latitude", "-17.7"},
        {"address", 5},             {"storeId", QJsonArray{}},
        {"sellerUsername", false},  {"pricingType", 1},
        {"subcategory", 2},         {"contactPhone", 771000001},
        {"contactPhones", "+263771000001"}, {"contactPhones", QJsonArray{771000001}},
        {"images", "https://cdn.example/a.jpg"}, {"photoIds", QJsonArray{1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // Each row starts from a fresh sample, so the one replaced key is the only possible cause
        // of the exception.
        EXPECT_THROW(MarketItem::fromJson(withKey(sampleMarketItem("it1"), c.key, c.value)), TypeException);
    }
}

TEST(MarketItemTest, RealsTruncateIntoWholeNumbersAndFlagsNeedTheValueTrue)
{
    QJsonObject json = sampleMarketItem("it1");
    json.insert("ratingCount", 3.9);
    json.insert("stockQuantity", 2.7);
    // The negative value shows that the fraction is cut off towards zero: -45.5 becomes -45, where
    // rounding down would give -46.
    json.insert("durationMinutes", -45.5);
    json.insert("price", 7); // a whole price reads as the real 7
    // Text and numbers don't count as true, yet they don't throw either. Flags are more lenient
    // here than number fields, which refuse text.
    json.insert("saved", "true");
    json.insert("stale", 1);
    const MarketItem item = MarketItem::fromJson(json);
    EXPECT_EQ(item.ratingCount, 3);
    EXPECT_EQ(item.stockQuantity, 2);
    EXPECT_EQ(item.durationMinutes, -45);
    EXPECT_EQ(item.price, 7.0);
    EXPECT_FALSE(item.saved);
    EXPECT_FALSE(item.stale);
}

TEST(MarketItemTest, PhonesComeFromTheListOrElseFromTheOnePhone)
{
    struct Case {
        const char *name;
        QJsonValue phones;
        QJsonValue phone;
        QStringList expected;
    };
    // A list that is present wins even when it is empty, and its order is kept, so "2" stays
    // before "1". The single phone steps in only for a missing or null list, and an empty phone
    // adds no entry.
    const Case cases[] = {
        {"the list as sent", QJsonArray{"2", "1"}, "3", {"2", "1"}},
        {"an empty list stays empty", QJsonArray{}, "3", {}},
        {"no list: the phone", kMissing, "+263771000001", {"+263771000001"}},
        {"a null list: the phone", kNull, "+263771000001", {"+263771000001"}},
        {"no list, empty phone", kMissing, "", {}},
        {"no list, no phone", kMissing, kMissing, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both keys are set for each row because the sample carries both, and its own phone would
        // otherwise show up in the fallback rows.
        const QJsonObject json = withKey(withKey(sampleMarketItem("it1"), "contactPhones", c.phones), "contactPhone", c.phone);
        EXPECT_EQ(MarketItem::fromJson(json).contactPhones, c.expected);
    }
}

TEST(MarketItemTest, PriceLabels)
{
    struct Case {
        const char *category;
        const char *pricing;
        double price;
        // What amountLabel() gives: the bare amount, whatever the pricing type. The field after it
        // is for priceLabel(), which adds the wording for services.
        QString amount;
        QString price_;
    };
    // Whole amounts show no decimals and others show two, with no separators between thousands.
    // Only a price of zero is "Free": 0.499 is rounded to "USD 0.50". The wording is wrapped
    // around the finished amount, so a service priced "from" 0 reads "From Free". A pricing type
    // without wording of its own, such as "per_visit", shows the plain amount.
    const Case cases[] = {
        {"electronics", "fixed", 0, "Free", "Free"},
        {"electronics", "fixed", 12, "USD 12", "USD 12"},
        {"electronics", "fixed", 12.5, "USD 12.50", "USD 12.50"},
        {"electronics", "fixed", 0.499, "USD 0.50", "USD 0.50"},
        {"electronics", "fixed", 12.345, "USD 12.35", "USD 12.35"}, // 12.345 is stored just above
        {"electronics", "fixed", 1234567.25, "USD 1234567.25", "USD 1234567.25"},
        {"electronics", "fixed", 1500000, "USD 1500000", "USD 1500000"},
        {"electronics", "quote", 20, "USD 20", "USD 20"}, // a product always shows its amount
        {"electronics", "hourly", 20, "USD 20", "USD 20"},
        {"services", "quote", 20, "USD 20", "Ask for a quote"},
        {"services", "from", 15.5, "USD 15.50", "From USD 15.50"},
        {"services", "from", 0, "Free", "From Free"},
        {"services", "hourly", 8, "USD 8", "USD 8 / hour"},
        {"services", "hourly", 0, "Free", "Free / hour"},
        {"services", "fixed", 30, "USD 30", "USD 30"},
        {"services", "per_visit", 30, "USD 30", "USD 30"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.category) + " " + c.pricing + " " + std::to_string(c.price));
        const MarketItem item = pricedItem(c.category, c.pricing, c.price);
        EXPECT_EQ(item.amountLabel(), c.amount);
        EXPECT_EQ(item.priceLabel(), c.price_);
        // The category alone decides this; "quote" or "hourly" on electronics doesn't make the
        // item a service.
        EXPECT_EQ(item.isService(), QLatin1String(c.category) == QLatin1String("services"));
    }
}

TEST(MarketItemTest, CategoryLabelsFallBackToTheCategoryThenOther)
{
    struct Case {
        const char *category;
        const char *subcategory;
        QString label;
    };
    // The subcategory is looked up within its own category first, then the category's label is
    // used, then "Other". So electronics with "shoes" gives "Electronics", and food with an empty
    // subcategory gives "Food & drinks". The unknown "vehicles" has no label to fall back on, even
    // with the subcategory "other".
    const Case cases[] = {
        {"electronics", "phones", "Phones"},
        {"electronics", "other", "Other electronics"},
        {"electronics", "shoes", "Electronics"}, // a key of another category
        {"services", "makeup", "Makeup"},
        {"beauty", "fragrances", "Perfumes & fragrances"},
        {"home", "decor", "Décor"},
        {"food", "drinks", "Drinks"},
        {"food", "", "Food & drinks"},
        {"vehicles", "other", "Other"},
        {"", "", "Other"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.category) + "/" + c.subcategory);
        MarketItem item;
        item.category = c.category;
        item.subcategory = c.subcategory;
        EXPECT_EQ(item.categoryLabel(), c.label);
    }
}

TEST(MarketVocabularyTest, EveryCategoryHasSubcategoriesEndingInOther)
{
    // Asserted because the loop below indexes both lists with one counter. They must name the same
    // categories in the same order, so a category added to one needs its entry at the same place
    // in the other.
    ASSERT_EQ(marketSubcategoryLabels().size(), marketCategoryLabels().size());
    for (qsizetype i = 0; i < marketCategoryLabels().size(); ++i) {
        const QString category = marketCategoryLabels()[i].first;
        EXPECT_EQ(marketSubcategoryLabels()[i].first, category);
        const MarketLabels *subcategories = marketSubcategoriesOf(category);
        // Stops the test before the pointer is used. A null result is the normal answer for an
        // unknown category, as the last check shows.
        ASSERT_NE(subcategories, nullptr) << category.toStdString();
        // An item sent without a subcategory reads as "other", so each known category needs a
        // label for that key.
        EXPECT_EQ(subcategories->last().first, "other") << category.toStdString();
    }
    EXPECT_EQ(marketSubcategoriesOf("vehicles"), nullptr);
}

TEST(MarketVocabularyTest, OnlyServicesFoodAndGroceriesGoWithoutACondition)
{
    for (const char *category : {"services", "food", "groceries"})
        EXPECT_FALSE(marketNeedsCondition(category)) << category;
    // The match is exact and the answer for anything unlisted is true: "Food" with a capital, an
    // empty text and an unknown category all need a condition.
    for (const char *category : {"clothing", "electronics", "other", "", "Food", "vehicles"})
        EXPECT_TRUE(marketNeedsCondition(category)) << category;
}

TEST(MarketStoreTest, ReadsEveryFieldAndDefaults)
{
    const MarketStore store = MarketStore::fromJson(sampleMarketStore("s1"));
    MarketStore expected;
    expected.averageRating = 3.5;
    expected.ratingCount = 4;
    expected.id = "s1";
    expected.category = "electronics";
    expected.ownerId = "seller-1";
    expected.name = "Gadget Corner";
    expected.description = "Phones and repairs.";
    expected.city = "Harare";
    expected.address = "Shop 2, Avondale";
    expected.openingHours = "Mon 08:00-17:00";
    expected.institutionId = "inst-1";
    expected.latitude = -17.8;
    expected.longitude = 31.04;
    expected.images = {"https://cdn.example/s.jpg"};
    expected.photoIds = {"ph-s"};
    // Two numbers can only have come from the list, as the single phone would give one at most.
    expected.phones = {"+263771000009", "+263771000010"};
    EXPECT_TRUE(store == expected);

    QJsonObject bare = sampleMarketStore("s1");
    // "phone" is removed together with "phones", or the fallback would put one number into the
    // list expected to be empty.
    for (const char *key : {"averageRating", "ratingCount", "category", "openingHours", "institutionId", "images",
                            "photoIds", "phone", "phones"})
        bare.remove(key);
    // Put back with a fraction, so ratingCount shows truncation to 2 here and not its default.
    bare.insert("ratingCount", 2.9);
    const MarketStore minimal = MarketStore::fromJson(bare);
    EXPECT_EQ(minimal.averageRating, 0);
    EXPECT_EQ(minimal.ratingCount, 2);
    EXPECT_EQ(minimal.category, "other");
    // Missing opening hours read as empty text, while a missing institution stays unset.
    EXPECT_EQ(minimal.openingHours, "");
    EXPECT_FALSE(minimal.institutionId);
    EXPECT_TRUE(minimal.images.isEmpty() && minimal.photoIds.isEmpty() && minimal.phones.isEmpty());
}

TEST(MarketStoreTest, AMissingRequiredKeyOrAValueOfAnotherKindFails)
{
    struct Case {
        const char *key;
        QJsonValue value;
    };
    // Address and coordinates are required for a store, though an item may lack them, so a null
    // longitude fails here. The phone is checked even when the list supplies the numbers: the
    // sample has a good list, and a number as "phone" still fails the store.
    const Case cases[] = {
        {"id", kMissing},          {"ownerId", kMissing},      {"name", kMissing},
        {"description", kMissing}, {"city", kMissing},         {"address", kMissing},
        {"address", 12},           {"latitude", kMissing},     {"longitude", kNull},
        {"latitude", "-17.8"},     {"ratingCount", "4"},       {"openingHours", 8},
        {"category", 3},           {"phone", 771000009},       {"phones", QJsonArray{771000009}},
        {"images", "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_THROW(MarketStore::fromJson(withKey(sampleMarketStore("s1"), c.key, c.value)), TypeException);
    }
}

TEST(MarketStoreTest, PhonesOfAnotherKindFallBackToThePhone)
{
    struct Case {
        const char *name;
        QJsonValue phones;
        QJsonValue phone;
        QStringList expected;
    };
    // Unlike an item's contactPhones, a value here that isn't a list is passed over without an
    // exception, and the phone is used. The text "1, 2" is not split into numbers. A list with an
    // entry of the wrong kind still fails, as the test above shows.
    const Case cases[] = {
        {"a list", QJsonArray{"1", "2", "3"}, "9", {"1", "2", "3"}},
        {"an empty list", QJsonArray{}, "9", {}},
        {"a text", "1, 2", "9", {"9"}},
        {"a number", 5, "9", {"9"}},
        {"a map", QJsonObject{{"a", "1"}}, "9", {"9"}},
        {"missing", kMissing, "9", {"9"}},
        {"a text, empty phone", "1", "", {}},
        {"missing, no phone", kMissing, kMissing, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject json = withKey(withKey(sampleMarketStore("s1"), "phones", c.phones), "phone", c.phone);
        EXPECT_EQ(MarketStore::fromJson(json).phones, c.expected);
    }
}

TEST(MarketPageTest, ALongPageIsReadInParts)
{
    // Long enough to be read in several parts side by side: the order stays the server's, and a
    // malformed item anywhere fails the page with the earliest failure.
    QJsonArray items;
    // The id carries the position, so an item out of place shows up as a mismatch at its index.
    for (int k = 0; k < 3000; ++k)
        items.append(sampleMarketItem(QStringLiteral("i%1").arg(k)));
    const MarketPage page = MarketPage::fromReply(QJsonObject{{"items", items}});
    ASSERT_EQ(page.items.size(), 3000);
    for (int k = 0; k < 3000; ++k)
        ASSERT_EQ(page.items[k].id, QStringLiteral("i%1").arg(k));

    struct Case {
        const char *name;
        // The index of an item without a price; untitled is the index of one without a title. The
        // two faults have different messages, so the message tells which item failed the page.
        int unpriced; // -1 for none
        int untitled;
        QString failure;
    };
    // The second and third rows swap the same two positions, 700 and 2500. The fault at 700 must
    // be reported in both, whichever part of the list finishes first.
    const QList<Case> cases{
        {"late in the list", -1, 2900, QStringLiteral("The reply has no text \"title\"")},
        {"first of two in different parts", 700, 2500, QStringLiteral("The reply has no number \"price\"")},
        {"first of two the other way round", 2500, 700, QStringLiteral("The reply has no text \"title\"")},
        {"the very first", 0, 2999, QStringLiteral("The reply has no number \"price\"")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy for each case, so faults from one row don't remain in the next.
        QJsonArray broken = items;
        if (c.unpriced >= 0)
            broken[c.unpriced] = withKey(sampleMarketItem("x"), "price", kMissing);
        // No check for -1 here, because every row gives an untitled index.
        broken[c.untitled] = withKey(sampleMarketItem("y"), "title", kMissing);
        try {
            MarketPage::fromReply(QJsonObject{{"items", broken}});
            ADD_FAILURE() << "a malformed item was read";
        } catch (const TypeException &failure) {
            EXPECT_EQ(failure.message(), c.failure);
        }
    }
}

TEST(MarketPageTest, OneBadEntryFailsThePageAndHasMoreNeedsTheValueTrue)
{
    const QJsonArray items{sampleMarketItem("a"), sampleMarketItem("b")};
    const MarketPage page = MarketPage::fromReply(QJsonObject{{"items", items}, {"hasMore", true}});
    ASSERT_EQ(page.items.size(), 2);
    EXPECT_EQ(page.items[1].id, "b");
    EXPECT_TRUE(page.hasMore);

    // Only the JSON value true means that there are more pages. Other kinds read as false and
    // leave the page valid, and store pages follow the same rule.
    for (const QJsonValue &more : {kMissing, QJsonValue("true"), QJsonValue(1), kNull}) {
        const QJsonObject reply = withKey(QJsonObject{{"items", items}}, "hasMore", more);
        EXPECT_FALSE(MarketPage::fromReply(reply).hasMore);
        const QJsonObject storeReply = withKey(QJsonObject{{"stores", QJsonArray{}}}, "hasMore", more);
        EXPECT_FALSE(MarketStorePage::fromReply(storeReply).hasMore);
    }

    // One good entry precedes the bad one, so a reader that returned the entries read so far would
    // be caught.
    const QJsonObject unpriced = withKey(sampleMarketItem("c"), "price", kMissing);
    EXPECT_THROW(MarketPage::fromReply(QJsonObject{{"items", QJsonArray{sampleMarketItem("a"), unpriced}}}),
                 TypeException);
    // An entry that isn't an object fails, and so does "items" when it is an object or is missing;
    // a missing list is not read as an empty page.
    EXPECT_THROW(MarketPage::fromReply(QJsonObject{{"items", QJsonArray{sampleMarketItem("a"), "b"}}}), TypeException);
    EXPECT_THROW(MarketPage::fromReply(QJsonObject{{"items", QJsonObject{}}}), TypeException);
    EXPECT_THROW(MarketPage::fromReply(QJsonObject{}), TypeException);

    // Store pages keep their entries under "stores", and a store without a latitude can't be read.
    const QJsonObject unplaced = withKey(sampleMarketStore("t"), "latitude", kMissing);
    EXPECT_THROW(MarketStorePage::fromReply(QJsonObject{{"stores", QJsonArray{sampleMarketStore("s"), unplaced}}}),
                 TypeException);
    // The same good store on its own is accepted, so the failure above comes from the second
    // entry.
    EXPECT_EQ(MarketStorePage::fromReply(QJsonObject{{"stores", QJsonArray{sampleMarketStore("s")}}}).stores.size(), 1);
}
