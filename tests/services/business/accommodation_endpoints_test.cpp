/*
 * Exercises AccommodationApi against a fake backend, checking the requests it sends and the
 * results it makes of the replies. Two functions build tables in which a row pairs a call with the
 * verb and path it should produce and, where relevant, the query, body, canned reply, expected
 * result and malformed replies. One test walks both tables with those canned replies, and another
 * runs the same calls against the shared fake routes. The last two tests cover what a table can't
 * express: a stored preference that changes only on a good reply, and a call that outlasts its API
 * object. The fixture must set up the backend and session before it builds the API object.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "app/services/business/accommodation_api.h"
#include "app/utils/failures.h"
#include "tests/support/app_test.h"
#include "tests/support/endpoint_table.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

namespace {

using Case = EndpointCase<AccommodationApi>;

QJsonObject listingReply(const QJsonObject &listing)
{
    return QJsonObject{{"listing", listing}};
}

// Starts from a complete sample and drops one key, so the missing description is the only reason
// such a listing can be refused.
QJsonObject undescribedListing()
{
    QJsonObject listing = sampleListing("st1");
    listing.remove("description");
    return listing;
}

// Rows are aggregates filled by position, so a row may leave out trailing fields but not middle
// ones; that is why {} and QJsonValue::Undefined appear as placeholders for no query and no body.
QList<Case> accountCases()
{
    // Here isProvider is derived, not sent: the activities include "accommodation", and the
    // expected profile has isProvider true even though the account type is student.
    const QJsonObject student{{"id", "u1"},
                              {"activities", QJsonArray{"marketplace", "accommodation"}},
                              {"accountType", "student"},
                              {"isStudent", true},
                              {"phone", "+233200000001"},
                              {"campusIds", QJsonArray{"k1", "k2"}}};
    const QJsonObject studentProfile{{"id", "u1"},
                                     {"isProvider", true},
                                     {"isStudent", true},
                                     {"phone", "+233200000001"},
                                     {"campusIds", QJsonArray{"k1", "k2"}}};
    // A sparse reply that pins down the defaults. The string "true" is not a JSON boolean, so
    // isStudent is expected to be false; the absent phone becomes null and the absent campusIds an
    // empty array. This account lists no activities, yet isProvider is still expected to be true.
    const QJsonObject landlord{{"id", "u2"}, {"accountType", "landlord"}, {"isStudent", "true"}};
    const QJsonObject landlordProfile{
        {"id", "u2"}, {"isProvider", true}, {"isStudent", false}, {"phone", QJsonValue::Null}, {"campusIds", QJsonArray{}}};
    const QJsonObject fields{{"displayName", "Ama M."}, {"bio", "Hi"}};
    // Lambdas capture fields by value because the rows are called after this function has
    // returned. The profile rows expect a reduced object, while updateCampusProfile expects the
    // user from the reply whole, activities included. In the image bytes, the escape \xd8 ends at
    // "j" since that is no hex digit; a following letter from a to f would be swallowed into it.
    return {
        {"profile", [](AccommodationApi &a) { return resultJson(a.profile()); }, "GET", "/auth/me", {},
         QJsonValue::Undefined, QJsonObject{{"user", student}}, studentProfile,
         {QJsonObject{}, QJsonObject{{"user", "u1"}}, QJsonObject{{"user", QJsonObject{{"campusIds", QJsonArray{}}}}},
          QJsonObject{{"user", QJsonObject{{"id", "u1"}, {"campusIds", "k1"}}}},
          QJsonObject{{"user", QJsonObject{{"id", "u1"}, {"phone", 233}}}}}},
        {"profile of a landlord", [](AccommodationApi &a) { return resultJson(a.profile()); }, "GET", "/auth/me", {},
         QJsonValue::Undefined, QJsonObject{{"user", landlord}}, landlordProfile},
        {"updateCampusProfile", [fields](AccommodationApi &a) { return resultJson(a.updateCampusProfile(fields)); },
         "PUT", "/auth/profile", {}, fields, QJsonObject{{"user", student}}, student, lackingOrWrong("user")},
        {"updateDetails", [fields](AccommodationApi &a) { return resultJson(a.updateDetails(fields)); }, "PATCH",
         "/profile/details", {}, fields, QJsonObject{{"user", fields}}, fields,
         {QJsonObject{}, QJsonObject{{"user", "u1"}}, QJsonObject{{"user", QJsonObject{{"displayName", 7}}}}}},
        {"changePassword", [](AccommodationApi &a) { return resultJson(a.changePassword("old pw", "new pw")); },
         "POST", "/profile/password", {}, QJsonObject{{"currentPassword", "old pw"}, {"password", "new pw"}}},
        {"requestEmailVerification", [](AccommodationApi &a) { return resultJson(a.requestEmailVerification()); },
         "POST", "/auth/verify/request", {}, QJsonObject{}},
        {"confirmEmailVerification",
         [](AccommodationApi &a) { return resultJson(a.confirmEmailVerification("ama@uni.edu", "123456")); }, "POST",
         "/auth/verify/confirm", {}, QJsonObject{{"email", "ama@uni.edu"}, {"code", "123456"}}},
        {"uploadProfileImage", [](AccommodationApi &a) { return resultJson(a.uploadProfileImage("\xff\xd8jpg")); },
         "POST", "/profile/image", {}, QJsonObject{{"data", QString::fromLatin1(QByteArray("\xff\xd8jpg").toBase64())}},
         QJsonObject{{"imageUrl", "https://cdn.example/me.jpg"}}, "https://cdn.example/me.jpg",
         lackingOrWrong("imageUrl", 5)},
        {"removeProfileImage", [](AccommodationApi &a) { return resultJson(a.removeProfileImage()); }, "DELETE",
         "/profile/image"},
    };
}

QList<Case> stayCases()
{
    // The slash in the id is deliberate: it has to arrive as st%2F1, one path segment, or the path
    // would address a different resource.
    const QJsonObject listing = sampleListing("st/1");
    // The expected value goes through the same StayListing parser, so rows using it check that the
    // right listing comes back, not that the parser reads each field correctly.
    const QJsonObject summary = listingSummary(StayListing::fromJson(listing));
    const QJsonObject page{{"listings", QJsonArray{sampleListing("a"), sampleListing("b")}}, {"hasMore", true}};
    const QJsonObject pageSummary{{"ids", QJsonArray{"a", "b"}}, {"hasMore", true}};
    // The last page mixes one good listing with one lacking its description: a single bad entry is
    // meant to fail the whole page, not to be skipped.
    const QList<QJsonObject> badPages{QJsonObject{}, QJsonObject{{"listings", QJsonArray{"a"}}},
                                      QJsonObject{{"listings", QJsonArray{sampleListing("a"), undescribedListing()}}}};
    const QList<QJsonObject> badListings{QJsonObject{}, QJsonObject{{"listing", "st1"}}, listingReply(undescribedListing())};
    const QJsonObject fields{{"title", "Room"}, {"monthlyPrice", 90}};
    StayFilters filters;
    filters.search = "near gate";
    filters.city = "Accra";
    filters.currency = "GHS";
    filters.institutionId = "inst/1";
    filters.propertyType = "room_2";
    filters.maxPrice = 250;
    // Default filters add nothing to the query, leaving just page and limit, and the limit stays
    // 20 for all three scopes. In the saved row maxPrice 250 is sent as "250.0", and a hasMore of
    // 1 reads as false because it is a number, not a boolean. For uploadPhoto, the three bytes
    // "png" become "cG5n" in base64.
    return {
        {"listings, first browse page",
         [](AccommodationApi &a) { return resultJson(a.listings(StayFilters(), "browse", 1)); }, "GET", "/accommodation",
         {{"page", "1"}, {"limit", "20"}}, QJsonValue::Undefined, page, pageSummary, badPages},
        {"listings, saved with every filter",
         [filters](AccommodationApi &a) { return resultJson(a.listings(filters, "saved", 3)); }, "GET",
         "/accommodation/saved",
         {{"search", "near gate"},
          {"city", "Accra"},
          {"institutionId", "inst/1"},
          {"maxPrice", "250.0"},
          {"currency", "GHS"},
          {"propertyType", "room_2"},
          {"page", "3"},
          {"limit", "20"}},
         QJsonValue::Undefined, QJsonObject{{"listings", QJsonArray{}}, {"hasMore", 1}},
         QJsonObject{{"ids", QJsonArray{}}, {"hasMore", false}}},
        {"listings, mine", [](AccommodationApi &a) { return resultJson(a.listings(StayFilters(), "mine", 2)); }, "GET",
         "/accommodation/mine", {{"page", "2"}, {"limit", "20"}}, QJsonValue::Undefined, page, pageSummary},
        {"detail", [](AccommodationApi &a) { return resultJson(a.detail("st/1")); }, "GET", "/accommodation/st%2F1", {},
         QJsonValue::Undefined, listingReply(listing), summary, badListings},
        {"setStatus", [](AccommodationApi &a) { return resultJson(a.setStatus("st/1", "rented")); }, "PATCH",
         "/accommodation/st%2F1/status", {}, QJsonObject{{"status", "rented"}}, listingReply(listing), summary,
         badListings},
        {"save", [](AccommodationApi &a) { return resultJson(a.save("st1", true)); }, "PUT", "/accommodation/st1/saved"},
        {"save, removing", [](AccommodationApi &a) { return resultJson(a.save("st1", false)); }, "DELETE",
         "/accommodation/st1/saved"},
        {"contact", [](AccommodationApi &a) { return resultJson(a.contact("st1")); }, "GET",
         "/accommodation/st1/contact", {}, QJsonValue::Undefined, QJsonObject{{"contact", QJsonObject{{"phone", "1"}}}},
         QJsonObject{{"phone", "1"}}, lackingOrWrong("contact")},
        {"deleteListing", [](AccommodationApi &a) { return resultJson(a.deleteListing("st1")); }, "DELETE",
         "/accommodation/st1"},
        {"create", [fields](AccommodationApi &a) { return resultJson(a.create(fields)); }, "POST", "/accommodation", {},
         fields, listingReply(listing), summary, badListings},
        {"editListing", [fields](AccommodationApi &a) { return resultJson(a.editListing("st1", fields)); }, "PUT",
         "/accommodation/st1", {}, fields, listingReply(listing), summary, badListings},
        {"uploadPhoto", [](AccommodationApi &a) { return resultJson(a.uploadPhoto("png")); }, "POST",
         "/accommodation/photos", {}, QJsonObject{{"data", "cG5n"}}, QJsonObject{{"photo", QJsonObject{{"id", "ph1"}}}},
         "ph1",
         {QJsonObject{}, QJsonObject{{"photo", "ph1"}}, QJsonObject{{"photo", QJsonObject{}}},
          QJsonObject{{"photo", QJsonObject{{"id", 1}}}}}},
        {"discardPhoto", [](AccommodationApi &a) { return resultJson(a.discardPhoto("ph/1")); }, "DELETE",
         "/accommodation/photos/ph%2F1"},
    };
}

// The instance reads the API root when built, so build it after the fixture set the root.
class AccommodationEndpointsTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession("T1", "R1");
        api = std::make_unique<AccommodationApi>();
    }
    // Empty until SetUp runs. GoogleTest builds a new fixture object for each test, so a test may
    // reset this pointer without affecting the others.
    std::unique_ptr<AccommodationApi> api;
};

} // namespace

TEST_F(AccommodationEndpointsTest, EveryEndpointSendsItsRequestAndReadsItsReply)
{
    walkEndpoints(*backend, *api, accountCases() + stayCases());
}

// Results are not compared here; the point is that the paths and verbs in the tables also match
// the shared fake routes, so the two cannot drift apart unnoticed.
TEST_F(AccommodationEndpointsTest, EveryEndpointFindsItsRouteOnTheFakeBackend)
{
    installStayRoutes(*backend);
    for (const Case &c : accountCases() + stayCases()) {
        // Without this, requests left over from the previous row would satisfy the check below
        // even if this call sent nothing.
        backend->clearRequests();
        EXPECT_NO_THROW(runSync(c.call(*api))) << c.name;
        // It reached the fake backend, whose routes answered it (an unrouted request fails).
        EXPECT_FALSE(backend->requests().isEmpty()) << c.name;
    }
}

TEST_F(AccommodationEndpointsTest, UpdateDetailsKeepsTheNewDisplayNameOnlyWhenTheReplyHoldsIt)
{
    // Seeds a known old value, so an unchanged preference can be told apart from one that was
    // never written.
    prefs->values.insert("displayName", "Old Name");
    const QJsonObject fields{{"displayName", "New Name"}};

    // The reply is well formed but has no displayName, so the call must throw before it touches
    // the stored name.
    backend->on("PATCH", "/profile/details", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u1"}}}}));
    EXPECT_THROW(runSync(api->updateDetails(fields)), TypeException);
    EXPECT_EQ(prefs->values.value("displayName"), "Old Name");

    const QJsonObject user{{"id", "u1"}, {"displayName", "New Name"}};
    // Registers the same verb and path again; the test relies on this later reply replacing the
    // first one.
    backend->on("PATCH", "/profile/details", FakeReply::json(QJsonObject{{"user", user}}));
    EXPECT_EQ(runSync(api->updateDetails(fields)), user);
    EXPECT_EQ(prefs->values.value("displayName"), "New Name");
}

TEST_F(AccommodationEndpointsTest, ACallOutlivesTheInstanceThatStartedIt)
{
    installStayRoutes(*backend);
    // The pending result is taken before the API object is destroyed and collected afterwards, so
    // the call must own whatever it still needs, such as the id, instead of reaching back through
    // the instance.
    Pending<StayListing> detail(api->detail("st1"));
    api.reset();
    EXPECT_EQ(detail.get().id, "st1");
}
