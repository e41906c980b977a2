/*
 * Checks how the stay models read JSON and how they present themselves. Listings, pages and
 * profiles are built from replies and throw TypeException on values of the wrong type, while
 * absent optional values take defaults. The other direction is covered by the listing labels and
 * by the query pairs that StayFilters produces. All of it works on plain values, so no fixture is
 * needed.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "app/services/business/stay_filters.h"
#include "app/services/business/stay_listing.h"
#include "app/services/business/stay_page.h"
#include "app/services/business/stay_profile.h"
#include "app/utils/failures.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/qt_printers.h"

using namespace nestova;
using namespace nestova::test;

namespace {

// Changes one key of an otherwise valid listing, so that a refusal can only come from that key.
// Undefined removes the key, while null is stored as null; callers rely on this to test a missing
// key and a null one separately.
QJsonObject listingWith(const QString &key, const QJsonValue &value)
{
    QJsonObject listing = sampleListing("st1");
    if (value.isUndefined())
        listing.remove(key);
    else
        listing.insert(key, value);
    return listing;
}

// Sets only the price and the currency, the two fields these label tests vary; the rest keeps its
// defaults.
StayListing listingPriced(double price, const QString &currency = "USD")
{
    StayListing listing;
    listing.monthlyPrice = price;
    listing.currency = currency;
    return listing;
}

} // namespace

TEST(StayListingTest, ReadsEveryField)
{
    const StayListing listing = StayListing::fromJson(sampleListing("st1"));
    // The expected listing is built field by field and compared as a whole. Fields not set here,
    // such as the saved flag, must therefore come out of the JSON with their default values.
    StayListing expected;
    expected.id = "st1";
    expected.ownerId = "owner-1";
    expected.ownerName = "Kofi Owusu";
    expected.title = "Bright room near campus";
    expected.description = "Furnished, water included.";
    expected.propertyType = "room_2";
    expected.address = "12 College Road";
    expected.city = "Kumasi";
    expected.institutionId = "inst-1";
    expected.currency = "USD";
    expected.status = "active";
    expected.monthlyPrice = 120;
    expected.studentsNeeded = 2;
    expected.latitude = 6.67;
    expected.longitude = -1.57;
    expected.images = {"https://cdn.example/s1.jpg"};
    expected.availableFrom = "2024-09-01";
    expected.bookingFee = 15.5;
    expected.amenities = {"wifi", "water"};
    expected.studentGenders = {"female"};
    expected.contactPhone = "+233200000000";
    expected.vacancyGender = "female";
    EXPECT_TRUE(listing == expected);
}

TEST(StayListingTest, OptionalFieldsAndFlagsTakeTheirDefaults)
{
    QJsonObject json = sampleListing("st1");
    // Null in an optional field means the same as leaving the key out.
    for (const char *key : {"studentsNeeded", "latitude", "longitude", "availableFrom", "bookingFee", "amenities",
                            "studentGenders", "contactPhone", "vacancyGender"})
        json.insert(key, QJsonValue::Null);
    // The loop has just set these two to null. Removing them tests the absent form, so both forms
    // are covered.
    json.remove("studentGenders");
    json.remove("bookingFee");
    // Flags are true only for the JSON value true.
    json.insert("saved", "true");
    json.insert("bookingFeeIncluded", 1);
    // The only flag holding a real JSON true, and so the only one of the three that may read as
    // true.
    json.insert("stale", true);

    const StayListing listing = StayListing::fromJson(json);
    EXPECT_FALSE(listing.studentsNeeded);
    EXPECT_FALSE(listing.latitude);
    EXPECT_FALSE(listing.longitude);
    EXPECT_FALSE(listing.availableFrom);
    EXPECT_FALSE(listing.contactPhone);
    EXPECT_FALSE(listing.vacancyGender);
    // A missing booking fee becomes zero, whereas a missing count, coordinate, date or phone stays
    // an empty optional.
    EXPECT_EQ(listing.bookingFee, 0.0);
    EXPECT_TRUE(listing.amenities.isEmpty());
    EXPECT_TRUE(listing.studentGenders.isEmpty());
    EXPECT_FALSE(listing.saved);
    EXPECT_FALSE(listing.bookingFeeIncluded);
    EXPECT_TRUE(listing.stale);

    EXPECT_EQ(StayListing::fromJson(listingWith("monthlyPrice", 99)).monthlyPrice, 99.0);
}

TEST(StayListingTest, RefusesMissingRequiredKeysAndMistypedValues)
{
    // For required keys null is as bad as absent, in contrast to the optional fields above, where
    // both lead to the default.
    for (const char *key : {"id", "ownerId", "ownerName", "title", "description", "propertyType", "address", "city",
                            "institutionId", "currency", "status", "monthlyPrice", "images"}) {
        EXPECT_THROW(StayListing::fromJson(listingWith(key, QJsonValue::Undefined)), TypeException) << key;
        EXPECT_THROW(StayListing::fromJson(listingWith(key, QJsonValue::Null)), TypeException) << key;
    }
    struct Case {
        const char *key;
        QJsonValue value;
    };
    // Optional fields are lenient about null only: a value of the wrong type throws instead of
    // falling back to the default. Numbers are not read from text, a count of 2.5 is not cut to 2,
    // and lists are checked element by element.
    const QList<Case> mistyped{
        {"id", 7},
        {"monthlyPrice", "120"},
        {"studentsNeeded", "2"},
        {"studentsNeeded", 2.5},
        {"latitude", "6.6"},
        {"images", "https://cdn.example/a.jpg"},
        {"images", QJsonArray{1}},
        {"availableFrom", 20240901},
        {"bookingFee", "15"},
        {"amenities", "wifi"},
        {"studentGenders", QJsonArray{QJsonValue::Null}},
        {"contactPhone", 233},
        {"vacancyGender", QJsonArray{}},
    };
    for (const Case &c : mistyped)
        EXPECT_THROW(StayListing::fromJson(listingWith(c.key, c.value)), TypeException) << c.key;
}

TEST(StayListingTest, PriceLabel)
{
    struct Case {
        double price;
        const char *label;
    };
    // A whole price is shown without decimals and any other with two. 100.004 is not whole, so it
    // shows 100.00 and not 100. 10.125 is exactly representable in binary, so it is a true tie,
    // and it rounds up to 10.13; rounding half to even would give 10.12. Large prices get neither
    // digit grouping nor an exponent.
    for (const Case &c : {Case{120, "USD 120 / head / month"}, Case{99.5, "USD 99.50 / head / month"},
                          Case{100.004, "USD 100.00 / head / month"}, Case{0, "USD 0 / head / month"},
                          Case{1250000, "USD 1250000 / head / month"}, Case{10.125, "USD 10.13 / head / month"}})
        EXPECT_EQ(listingPriced(c.price).priceLabel(), c.label) << c.price;
    EXPECT_EQ(listingPriced(450, "GHS").priceLabel(), "GHS 450 / head / month");
}

TEST(StayListingTest, VacanciesLabel)
{
    struct Case {
        std::optional<qint64> needed;
        const char *label;
    };
    // An unset count and a count of zero have different labels. Only exactly 1 takes the singular,
    // and a negative count is shown as it is, not raised to zero.
    for (const Case &c : {Case{std::nullopt, "Vacancies not specified"}, Case{0, "No spaces available"},
                          Case{1, "1 space available"}, Case{2, "2 spaces available"}, Case{-1, "-1 spaces available"}}) {
        StayListing listing;
        listing.studentsNeeded = c.needed;
        EXPECT_EQ(listing.vacanciesLabel(), c.label);
    }
}

TEST(StayListingTest, WithSavedChangesOnlyTheSavedFlag)
{
    const StayListing listing = StayListing::fromJson(sampleListing("st1"));
    const StayListing saved = listing.withSaved(true);
    EXPECT_TRUE(saved.saved);
    EXPECT_FALSE(listing.saved);
    // withSaved() returns a changed copy. Setting the flag back must give a listing equal to the
    // original, which shows that no other compared field was touched.
    EXPECT_TRUE(saved.withSaved(false) == listing);
}

TEST(StayListingTest, SelectableRoomTypes)
{
    // The entry at index n stands for n + 1 students, so index 9 holds room_10. The size is
    // asserted first because the checks below index into the list.
    const auto &types = selectablePropertyTypes();
    ASSERT_EQ(types.size(), 10);
    EXPECT_EQ(types[0], (QPair<QString, QString>{"room_1", "Room for 1 student"}));
    EXPECT_EQ(types[1], (QPair<QString, QString>{"room_2", "Room for 2 students"}));
    EXPECT_EQ(types[9], (QPair<QString, QString>{"room_10", "Room for 10 students"}));
}

TEST(StayFiltersTest, QueryHoldsTheSetFiltersInOrder)
{
    EXPECT_TRUE(StayFilters().query().isEmpty());

    StayFilters all;
    all.search = "quiet";
    all.city = "Kumasi";
    all.currency = "USD";
    // A filter that is set to an empty text is still sent. What decides is whether the filter has
    // a value, not whether that value is empty.
    all.institutionId = "";
    all.propertyType = "room_1";
    all.maxPrice = 99.5;
    using Pairs = QList<QPair<QString, QString>>;
    // The order comes from query() and not from the order of assignment: the currency was set
    // before the institution, yet it follows the maximum price.
    EXPECT_EQ(all.query(), (Pairs{{"search", "quiet"},
                                  {"city", "Kumasi"},
                                  {"institutionId", ""},
                                  {"maxPrice", "99.5"},
                                  {"currency", "USD"},
                                  {"propertyType", "room_1"}}));

    // Filters that were never set leave no pair behind, not even an empty one.
    StayFilters cityOnly;
    cityOnly.city = "Accra";
    EXPECT_EQ(cityOnly.query(), (Pairs{{"city", "Accra"}}));
}

TEST(StayFiltersTest, MaxPriceIsTheShortestDecimalThatReadsBack)
{
    struct Case {
        double price;
        const char *text;
    };
    // A whole price keeps one decimal, so 250 becomes "250.0". Exponents are never used in these
    // texts: 1e21 is written out in full and 1e-7 becomes "0.0000001".
    for (const Case &c : {Case{250, "250.0"}, Case{0, "0.0"}, Case{99.5, "99.5"}, Case{0.1, "0.1"},
                          Case{1234.56, "1234.56"}, Case{1e21, "1000000000000000000000.0"}, Case{1e-7, "0.0000001"}}) {
        StayFilters filters;
        filters.maxPrice = c.price;
        // The price is the only filter set, so it is the first pair. value(0) yields an empty pair
        // if the list is empty, so the comparison fails instead of the test crashing.
        EXPECT_EQ(filters.query().value(0).second, c.text) << c.price;
    }
}

TEST(StayPageTest, ReadsListingsInOrderAndMoreOnlyWhenTrue)
{
    // "b" stands before "a" so that a page which sorted its listings would be noticed.
    const QJsonArray listings{sampleListing("b"), sampleListing("a")};
    const StayPage page = StayPage::fromReply(QJsonObject{{"listings", listings}, {"hasMore", true}});
    ASSERT_EQ(page.listings.size(), 2);
    EXPECT_EQ(page.listings[0].id, "b");
    EXPECT_TRUE(page.hasMore);
    // Only the JSON value true means that more follows. The text "true", the number 1 and a
    // missing key all read as no further page, without an error.
    for (const QJsonValue &more : {QJsonValue("true"), QJsonValue(1), QJsonValue(QJsonValue::Undefined)}) {
        QJsonObject reply{{"listings", listings}};
        if (!more.isUndefined())
            reply.insert("hasMore", more);
        EXPECT_FALSE(StayPage::fromReply(reply).hasMore);
    }
    // One unreadable listing fails the whole page.
    EXPECT_THROW(StayPage::fromReply(QJsonObject{{"listings", QJsonArray{sampleListing("a"), listingWith("title", 1)}}}),
                 TypeException);
}

TEST(StayProfileTest, ReadsTheUserAsAStaysActor)
{
    struct Case {
        const char *name;
        QJsonObject user;
        StayProfile expected;
    };
    // The first flag of the expected profile becomes true in two ways: "accommodation" is among
    // the activities, as for u2, or the account type is "landlord" and no activities are given, as
    // for u3. u4 meets neither condition. Its isStudent is the text "true", which does not count
    // as true, so the second flag stays false as well.
    const QList<Case> cases{
        {"student", QJsonObject{{"id", "u1"}, {"isStudent", true}, {"phone", "+1"}, {"campusIds", QJsonArray{"k1"}}},
         StayProfile{"u1", false, true, "+1", {"k1"}}},
        {"provider by activity", QJsonObject{{"id", "u2"}, {"activities", QJsonArray{"market", "accommodation"}}},
         StayProfile{"u2", true, false, std::nullopt, {}}},
        {"landlord without activities", QJsonObject{{"id", "u3"}, {"accountType", "landlord"}},
         StayProfile{"u3", true, false, std::nullopt, {}}},
        {"other activities", QJsonObject{{"id", "u4"}, {"activities", QJsonArray{"market"}}, {"accountType", "student"},
                                         {"isStudent", "true"}},
         StayProfile{"u4", false, false, std::nullopt, {}}},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(StayProfile::fromUser(c.user) == c.expected) << c.name;

    // The id is required and must be text. Activities and campus ids may be missing, but if
    // present they must be lists, and a number among the campus ids is refused.
    for (const QJsonObject &bad : {QJsonObject{}, QJsonObject{{"id", 1}}, QJsonObject{{"id", "u"}, {"activities", "x"}},
                                   QJsonObject{{"id", "u"}, {"campusIds", QJsonArray{1}}}})
        EXPECT_THROW(StayProfile::fromUser(bad), TypeException);
}
