/*
 * Exercises the sample backend from both sides: through the app's own API classes, and through
 * plain HTTP requests that show the raw status and body. Each test gets a new server on the fake
 * clock, with the deployment settings pointed at its addresses before the client is built.
 * signIn() links the two paths: it logs in with a plain request, stores the session for the client
 * and returns the body, whose token the plain requests need passed explicitly. Expected refusals
 * are read from an Exchange on the plain path and from a caught AccommodationException on the
 * client path.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/config/deployment_settings.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/http_client.h"
#include "app/services/business/session_store.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "app/utils/campus_institution.h"
#include "tests/support/app_test.h"
#include "tests/support/live_test.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tools/sample_backend/sample_backend.h"
#include "tools/sample_backend/sample_context.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;
using nestova::sample::SampleAccount;
using nestova::sample::SampleBackend;
using nestova::sample::SampleBackendOptions;

namespace {

// Kept short so that one step of the fake clock outlives a token; the sign-in reply must report
// the same number as expiresIn.
constexpr qint64 kLifetimeSeconds = 60;

// What a plain request brought back. The body is an empty object when the reply is not a JSON
// object, so lookups in it give undefined values instead of failing.
struct Exchange {
    int status = 0;
    QJsonObject body;
};

// The parts of a caught AccommodationException. Code and status stay optional, so comparing one
// with a plain value also fails when the exception carried none.
struct Failure {
    QString message;
    std::optional<QString> code;
    std::optional<int> status;
    FieldErrors fields;
};

// Runs the task to its end and turns the expected exception into a value, so that a test can check
// several of its parts. If the task succeeds, a test failure is recorded and an empty Failure
// returned, whose missing status then fails the caller's checks as well.
template<class T>
Failure failureOf(QCoro::Task<T> task)
{
    try {
        runSync(std::move(task));
    } catch (const AccommodationException &e) {
        return {e.message(), e.code(), e.statusCode(), e.fieldErrors()};
    }
    ADD_FAILURE() << "expected an AccommodationException";
    return {};
}

// The real client against the sample backend, on the test's fake clock (the backend's tokens
// expire on the same clock, so expiry is a matter of advancing it).
class SampleBackendTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        LiveTest::resetLiveServices();
        AccommodationApi::refreshes().clear();
        SampleBackendOptions options;
        options.accessLifetimeSeconds = kLifetimeSeconds;
        options.nowMs = [clock = clock] { return clock->nowMs(); };
        // The server must be running before the settings are filled in, since the four addresses
        // below are asked of it.
        server = std::make_unique<SampleBackend>(options);
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.apiRoot = server->apiRoot();
        settings.socketUrl = server->socketUrl();
        settings.updateManifestUrl = server->updateManifestUrl();
        settings.mapStyleUrl = server->mapStyleUrl();
        DeploymentSettings::override(settings);
        api = std::make_shared<AccommodationApi>();
    }
    void TearDown() override
    {
        // Live services are reset while the client and the server still exist; then the client
        // goes, then the server.
        LiveTest::resetLiveServices();
        api.reset();
        server.reset();
        AppTest::TearDown();
    }

    // Returns the first account of the kind, although several may share it. An unknown kind
    // records a failure and gives an empty account, so the test goes on with blank credentials.
    SampleAccount account(const QString &kind) const
    {
        for (const SampleAccount &a : server->accounts())
            if (a.kind == kind)
                return a;
        ADD_FAILURE() << "no sample account of kind " << kind.toStdString();
        return {};
    }

    // A request as any HTTP client sends it, with `token` as the bearer when given.
    Exchange send(const QByteArray &method, const QString &path, const QJsonValue &body = QJsonValue::Undefined,
                  const QString &token = QString())
    {
        QNetworkRequest request(QUrl(server->apiRoot() + path));
        request.setRawHeader("Content-Type", "application/json");
        // An empty token means no Authorization header at all, which is how the tests send a
        // request that is not signed in. The session stored for the client plays no part here.
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        std::optional<QByteArray> bytes;
        // Only an object is sent as the body. Undefined, null and the {} that some calls pass all
        // leave the request without one.
        if (body.isObject())
            bytes = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
        // The last argument answers true for every status, and the tests read refusals such as 401
        // or 409 from the reply returned here. The ten seconds cover the whole exchange.
        const HttpReply reply = runSync(http.exchange(request, method, bytes, 10s, HttpClient::TimeoutScope::WholeExchange,
                                                      [](int) { return true; }));
        return {reply.status, QJsonDocument::fromJson(reply.body).object()};
    }

    // Signs in as the sample account and stores the session as the sign-in page does.
    QJsonObject signIn(const SampleAccount &who)
    {
        // Goes through send() and not through the client, so the raw body with both tokens can be
        // returned to the test.
        const Exchange reply = send("POST", "/auth/login",
                                    QJsonObject{{"identifier", who.username}, {"password", who.password}, {"remember", true}});
        EXPECT_EQ(reply.status, 200);
        // From here on the client's requests run as this account. Signing in as another one saves
        // over this session.
        runSync(SessionStore::save(reply.body));
        return reply.body;
    }

    HttpClient http;
    std::unique_ptr<SampleBackend> server;
    // Shared because the social API objects are built on the same client; one test replaces it to
    // act as a second user.
    std::shared_ptr<AccommodationApi> api;
};

} // namespace

TEST_F(SampleBackendTest, SignInGivesASessionThatTheClientUses)
{
    const SampleAccount student = account("student");
    const QJsonObject session = signIn(student);
    EXPECT_GE(session["accessToken"].toString().size(), 32) << "the shell starts the live services only for long tokens";
    EXPECT_EQ(session["expiresIn"].toInt(), kLifetimeSeconds);

    const QJsonObject me = runSync(api->currentUser());
    EXPECT_EQ(me["username"].toString(), student.username);
    // The user object in the sign-in reply and the one read back with the token must be the same
    // account.
    EXPECT_EQ(me["id"], session["user"].toObject()["id"]);
    // What the access gate needs to let a student into the shell.
    EXPECT_EQ(me["accountType"].toString(), "student");
    // Trimmed first, so an id made of blanks does not pass as an institution.
    EXPECT_FALSE(me["institutionId"].toString().trimmed().isEmpty());
    EXPECT_EQ(me["accountSetupRequired"], QJsonValue(false));
    EXPECT_EQ(me["accountVerificationRequired"], QJsonValue(false));

    // The e-mail address signs in too, in any case.
    EXPECT_EQ(send("POST", "/auth/login", QJsonObject{{"identifier", student.email.toUpper()}, {"password", student.password}}).status, 200);
}

TEST_F(SampleBackendTest, EveryKindOfAccountIsSeededAndSignsIn)
{
    // A set, because several accounts may be of one kind. It is compared whole at the end, so a
    // kind that is missing and a kind that was added both fail.
    QSet<QString> kinds;
    for (const SampleAccount &a : server->accounts()) {
        kinds.insert(a.kind);
        EXPECT_EQ(send("POST", "/auth/login", QJsonObject{{"identifier", a.username}, {"password", a.password}}).status, 200)
            << a.username.toStdString();
    }
    EXPECT_EQ(kinds, (QSet<QString>{"student", "landlord", "student landlord", "shop", "service provider", "needs setup"}));
}

TEST_F(SampleBackendTest, AnAccountThatNeedsSetupIsHeldAtSetupUntilItsProfileIsSaved)
{
    // The token is kept for the plain requests, which are made between the client's calls and must
    // run as the same account.
    const QString token = signIn(account("needs setup"))["accessToken"].toString();
    QJsonObject me = runSync(api->currentUser());
    EXPECT_EQ(me["accountSetupRequired"], QJsonValue(true));
    EXPECT_EQ(me["accountVerificationRequired"], QJsonValue(false));
    // This request stands for the parts closed to an unfinished account. Sent again at the end
    // with the same token it must answer 200, so saving the profile lifts the hold without a new
    // sign-in.
    const Exchange held = send("GET", "/accommodation/applications/pending-count", QJsonValue::Undefined, token);
    EXPECT_EQ(held.status, 403);
    EXPECT_EQ(held.body["error"].toObject()["code"].toString(), "ACCOUNT_SETUP_REQUIRED");

    // A student without an institution is refused with the field named.
    const Exchange refused = send("PUT", "/auth/profile",
                                  QJsonObject{{"accountType", "student"}, {"isStudent", true}, {"businessName", QJsonValue::Null},
                                              {"activities", QJsonArray()}, {"campusIds", QJsonArray()}}, token);
    EXPECT_EQ(refused.status, 400);

    // The body differs from the refused one only in its institutionId, so that field decides the
    // outcome.
    const QJsonObject saved = runSync(api->updateCampusProfile(
        QJsonObject{{"accountType", "student"}, {"isStudent", true}, {"institutionId", "uz"},
                    {"businessName", QJsonValue::Null}, {"activities", QJsonArray()}, {"campusIds", QJsonArray()}}));
    EXPECT_EQ(saved["accountSetupRequired"], QJsonValue(false));
    // Read again from the server, so the check covers what was stored and not only the reply to
    // the save.
    me = runSync(api->currentUser());
    EXPECT_EQ(me["institutionId"].toString(), "uz");
    EXPECT_EQ(send("GET", "/accommodation/applications/pending-count", QJsonValue::Undefined, token).status, 200);
}

TEST_F(SampleBackendTest, RefusedSignInsSayWhy)
{
    const SampleAccount student = account("student");
    // The first two cases expect the same status and code, so the reply does not tell a wrong
    // password from an unknown user. An empty field means the case names none; the other two must
    // name the field at fault, and an identifier of three spaces counts as blank.
    struct Case {
        const char *name;
        QJsonObject body;
        int status;
        QString code;
        QString field;
    } cases[] = {
        {"wrong password", {{"identifier", student.username}, {"password", "not-it"}}, 401, "INVALID_CREDENTIALS", {}},
        {"unknown user", {{"identifier", "nobody"}, {"password", "whatever"}}, 401, "INVALID_CREDENTIALS", {}},
        {"blank identifier", {{"identifier", "   "}, {"password", "whatever"}}, 400, "VALIDATION_ERROR", "identifier"},
        {"no password", {{"identifier", student.username}}, 400, "VALIDATION_ERROR", "password"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Exchange reply = send("POST", "/auth/login", c.body);
        EXPECT_EQ(reply.status, c.status);
        const QJsonObject error = reply.body["error"].toObject();
        EXPECT_EQ(error["code"].toString(), c.code);
        EXPECT_FALSE(error["message"].toString().isEmpty());
        if (!c.field.isEmpty()) {
            // Looks at the first entry of the error's list of fields only.
            EXPECT_EQ(error["fields"].toArray().at(0).toObject()["field"].toString(), c.field);
        }
    }
}

TEST_F(SampleBackendTest, RequestsWithoutALiveTokenAre401)
{
    // Two requests without a token and one with a token that was never issued get the same status.
    EXPECT_EQ(send("GET", "/auth/me").status, 401);
    EXPECT_EQ(send("GET", "/accommodation").status, 401);
    EXPECT_EQ(send("GET", "/social/conversations", QJsonValue::Undefined, "made-up-token").status, 401);
    // The public parts need none.
    EXPECT_EQ(send("GET", "/apk/version.json").status, 200);

    // A stored session the server does not know: the client refreshes, is refused, and says so.
    secure->values.insert("accessToken", "made-up-token-0123456789-0123456789");
    secure->values.insert("refreshToken", "made-up-refresh");
    const Failure failure = failureOf(api->currentUser());
    // The failure seen by the caller comes after the refresh was tried and refused too: it still
    // has status 401, and its message is the session-expired text.
    EXPECT_EQ(failure.status, 401);
    EXPECT_EQ(failure.code, QStringLiteral("INVALID_TOKEN"));
    EXPECT_EQ(failure.message, kSessionExpiredText);
}

TEST_F(SampleBackendTest, AnExpiredTokenIsRefusedAndTheRefreshRotatesTheSession)
{
    const QJsonObject first = signIn(account("landlord"));
    const QString firstAccess = first["accessToken"].toString();
    const QString firstRefresh = first["refreshToken"].toString();
    // With a lifetime of 60 seconds this moves the clock 61 seconds on, just past the end of the
    // first token. No real time is spent waiting.
    clock->advance(std::chrono::seconds(kLifetimeSeconds + 1));
    EXPECT_EQ(send("GET", "/auth/me", QJsonValue::Undefined, firstAccess).status, 401);

    // The client does not know the expiry here, so it finds out from the 401, refreshes and resends.
    prefs->values.remove("accessTokenExpiresAt");
    const QJsonObject me = runSync(api->currentUser());
    EXPECT_EQ(me["username"].toString(), account("landlord").username);
    // Taken from the secure store, because the client refreshed by itself and returned only the
    // user. A value different from the first shows that the new session was saved.
    const QString secondAccess = secure->values.value("accessToken");
    EXPECT_NE(secondAccess, firstAccess);
    EXPECT_EQ(send("GET", "/auth/me", QJsonValue::Undefined, secondAccess).status, 200);

    // A refresh token buys one new session only.
    EXPECT_EQ(send("POST", "/auth/refresh", QJsonObject{{"refreshToken", firstRefresh}}).status, 401);
}

TEST_F(SampleBackendTest, StaysAreListedNearKnownInstitutions)
{
    signIn(account("student"));
    StayFilters filters;
    filters.institutionId = QStringLiteral("uz");
    const StayPage page = runSync(api->listings(filters, "browse", 1));
    // Fatal, because the code below takes the first listing of the page.
    ASSERT_FALSE(page.listings.isEmpty());
    for (const StayListing &listing : page.listings) {
        EXPECT_EQ(listing.institutionId, "uz");
        EXPECT_EQ(listing.status, "active");
        EXPECT_FALSE(listing.images.isEmpty());
    }
    // Uses an id from the list, which ties the detail route to the same stay.
    const StayListing detail = runSync(api->detail(page.listings.first().id));
    EXPECT_EQ(detail.title, page.listings.first().title);

    // Every stay names an institution of the list the app ships.
    QSet<QString> known;
    for (const CampusInstitution &institution : runSync(CampusInstitution::load()))
        known.insert(institution.id);
    for (const StayListing &listing : runSync(api->listings(StayFilters(), "browse", 1)).listings)
        EXPECT_TRUE(known.contains(listing.institutionId)) << listing.institutionId.toStdString();

    // Saving is kept per user.
    runSync(api->save(detail.id, true));
    // Read from the server again, so the flag comes from what it stored and not from the reply to
    // save().
    EXPECT_TRUE(runSync(api->detail(detail.id)).saved);
    const StayPage saved = runSync(api->listings(StayFilters(), "saved", 1));
    // Exactly one entry, so the saved list holds the stay just saved and no seeded one.
    ASSERT_EQ(saved.listings.size(), 1);
    EXPECT_EQ(saved.listings.first().id, detail.id);
}

TEST_F(SampleBackendTest, AStudentContactsAStaysOwnerAndAppliesOnce)
{
    signIn(account("student"));
    const StayPage page = runSync(api->listings(StayFilters(), "browse", 1));
    SocialApi social(api);
    // The seed may already hold applications by this student. Their stays are gathered first,
    // since applying to one of them would be refused on the first try and not on the second.
    QSet<QString> applied;
    for (const QJsonObject &application : runSync(social.applications()))
        applied.insert(application.value("listingId").toString());
    // Takes the first stay not yet applied for; once one is chosen the remaining candidates are
    // passed over.
    std::optional<StayListing> chosen;
    for (const StayListing &candidate : page.listings)
        if (!chosen && !applied.contains(candidate.id))
            chosen = candidate;
    ASSERT_TRUE(chosen.has_value()) << "a stay the student has not applied for";
    const StayListing listing = *chosen;

    const QJsonObject contact = runSync(api->contact(listing.id));
    EXPECT_FALSE(contact.value("displayName").toString().isEmpty());
    EXPECT_TRUE(contact.value("email").toString().contains('@'));
    // The contact gives its name under displayName, so a reply that also carries a plain name key
    // fails.
    EXPECT_FALSE(contact.contains("name"));

    const QJsonObject conversation = runSync(social.listingEnquiry("stay", listing.id));
    EXPECT_FALSE(conversation.value("id").toString().isEmpty());
    EXPECT_EQ(runSync(social.listingEnquiry("stay", listing.id)).value("id"), conversation.value("id"))
        << "a second enquiry opens the same conversation";

    // This first application stands outside the try block: if it is refused, the exception ends
    // the test instead of passing for the expected 409.
    runSync(social.apply(listing.id));
    try {
        runSync(social.apply(listing.id));
        ADD_FAILURE() << "a second application was accepted";
    } catch (const AccommodationException &e) {
        EXPECT_EQ(e.statusCode(), 409);
    }
    // Looks for the stay anywhere in the list, so the order of the applications does not matter.
    bool listed = false;
    for (const QJsonObject &application : runSync(social.applications()))
        listed = listed || application.value("listingId").toString() == listing.id;
    EXPECT_TRUE(listed);
}

TEST_F(SampleBackendTest, ListingFieldsAreCheckedAsTheRealApiDoes)
{
    // Two things are wrong on purpose: the title has 4 characters where 5 are needed, and there is
    // no photo. The rest stays valid, so that the test can repair one field after another.
    QJsonObject fields{{"title", "Room"},
                       {"description", "A bright room close to the main gate of campus."},
                       {"propertyType", "room_1"},
                       {"address", "1 Main Road"},
                       {"city", "Harare"},
                       {"institutionId", "uz"},
                       {"currency", "USD"},
                       {"monthlyPrice", 100},
                       {"photoIds", QJsonArray{}}};

    signIn(account("student"));
    // The fields are faulty as well, yet the answer is 403 and not 400, so the role is checked
    // before the fields.
    EXPECT_EQ(failureOf(api->create(fields)).status, 403) << "only providers list stays";

    // The student's session is dropped before the landlord signs in, so nothing of it is left for
    // the client to use.
    runSync(SessionStore::clear());
    signIn(account("landlord"));
    const Failure malformed = failureOf(api->create(fields));
    EXPECT_EQ(malformed.status, 400);
    // Title and photos are reported in the same reply, so the check does not stop at the first
    // faulty field.
    EXPECT_EQ(malformed.fields.value("title"), "Listing title must contain at least 5 characters.");
    EXPECT_TRUE(malformed.fields.contains("photoIds"));

    // Photos are uploaded ahead of the listing, which then names them by id. This id is used in
    // two attempts: the first is refused for its institution, and the second must still be able to
    // use the photo.
    const QString photoId = runSync(api->uploadPhoto(QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")));
    fields.insert("title", "Room by the main gate");
    fields.insert("photoIds", QJsonArray{photoId});
    fields.insert("institutionId", "no-such-campus");
    const Failure unknown = failureOf(api->create(fields));
    // An institution id that is well formed but unknown gives 422, while the malformed fields
    // above gave 400.
    EXPECT_EQ(unknown.status, 422);
    EXPECT_EQ(unknown.fields.value("institutionId"), "Choose an institution from the list.");

    fields.insert("institutionId", "uz");
    const StayListing created = runSync(api->create(fields));
    EXPECT_EQ(created.title, "Room by the main gate");
    ASSERT_EQ(created.images.size(), 1);
    const StayPage mine = runSync(api->listings(StayFilters(), "mine", 1));
    // Searches the list by id, because the landlord has seeded stays in it as well.
    EXPECT_TRUE(std::any_of(mine.listings.cbegin(), mine.listings.cend(),
                            [&](const StayListing &l) { return l.id == created.id; }));
}

TEST_F(SampleBackendTest, AListingIsEditedAgainstItsKeptPhotosAndThePlacesItStartedFrom)
{
    signIn(account("landlord"));
    const QByteArray pixel = QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
    // Leaves the description out, which the server accepts and returns as an empty string. The
    // studentsNeeded of 2 is the number that the edits below are measured against.
    QJsonObject fields{{"title", "Cottage room by the lake"}, {"propertyType", "room_2"}, {"address", "3 Lake Drive"},
                       {"city", "Kariba"}, {"institutionId", "uz"}, {"currency", "USD"}, {"monthlyPrice", 90.5},
                       {"bookingFee", 0}, {"bookingFeeIncluded", false}, {"studentsNeeded", 2},
                       {"amenities", QJsonArray{"wifi"}}, {"studentGenders", QJsonArray{"male", "female"}},
                       {"vacancyGender", "either"}, {"contactPhone", "+263 77 123 4567"}, {"latitude", -16.52},
                       {"longitude", 28.8}, {"availableFrom", QJsonValue()},
                       {"photoIds", QJsonArray{runSync(api->uploadPhoto(pixel)), runSync(api->uploadPhoto(pixel))}}};
    const StayListing created = runSync(api->create(fields));
    ASSERT_EQ(created.images.size(), 2);
    EXPECT_EQ(created.description, "");
    EXPECT_EQ(created.vacancyGender, std::optional<QString>("either"));

    // A second listing under the same title is refused on the title.
    fields.insert("photoIds", QJsonArray{runSync(api->uploadPhoto(pixel))});
    const Failure repeated = failureOf(api->create(fields));
    EXPECT_EQ(repeated.status, 422);
    EXPECT_EQ(repeated.fields.value("title"), "You already have a listing with this title.");

    // An edit keeps the first photo, adds none, and is made against the places it started from.
    QJsonObject edit = fields;
    edit.insert("studentGenders", QJsonArray{"female"});
    edit.insert("vacancyGender", QJsonValue());
    edit.insert("studentsNeeded", 1);
    // States how many places the editor saw when starting. The listing still needs 2, so the edit
    // is accepted and lowers the number to 1.
    edit.insert("expectedStudentsNeeded", 2);
    edit.insert("retainedPhotoUrls", QJsonArray{created.images.first()});
    edit.insert("photoIds", QJsonArray());
    const StayListing edited = runSync(api->editListing(created.id, edit));
    // Of the two photos only the retained one is left; the other is dropped because the edit does
    // not name it.
    EXPECT_EQ(edited.images, QStringList{created.images.first()});
    EXPECT_EQ(edited.studentsNeeded, std::optional<qint64>(1));
    // The null sent for vacancyGender clears the earlier value "either".
    EXPECT_FALSE(edited.vacancyGender.has_value());

    // The same edit again started from 2 places, which are 1 by now.
    const Failure stale = failureOf(api->editListing(created.id, edit));
    EXPECT_EQ(stale.status, 422);
    EXPECT_TRUE(stale.fields.contains("studentsNeeded"));
    // Keeping no photo and adding none leaves the listing without any.
    edit.insert("expectedStudentsNeeded", 1);
    edit.insert("retainedPhotoUrls", QJsonArray());
    EXPECT_TRUE(failureOf(api->editListing(created.id, edit)).fields.contains("photoIds"));
}

TEST_F(SampleBackendTest, AMessageReachesTheOtherSideLiveAndIsMarkedDelivered)
{
    // The landlord's client is the one running here, with its live connection open.
    const SampleAccount landlord = account("landlord");
    signIn(landlord);
    SocialApi social(api);
    const QList<QJsonObject> conversations = runSync(social.conversations());
    ASSERT_FALSE(conversations.isEmpty());
    const QJsonObject conversation = conversations.first();
    const QString conversationId = conversation["id"].toString();
    // Seen from the landlord, the other user of the conversation is the student, whose id picks
    // the right account below.
    const QString studentId = conversation["otherUser"].toObject()["id"].toString();

    int changes = 0;
    QObject::connect(&SocialLive::shared(), &SocialLive::changed, [&changes] { ++changes; });
    SocialLive::shared().start();
    // The message must not be sent before the server counts the live connection, or there might be
    // nobody to pass it on to.
    ASSERT_TRUE(waitUntil([&] { return server->liveSessions() == 1; }));

    // The student writes from another device.
    QString studentToken;
    // There can be several student accounts and they do not carry their ids, so each is signed in
    // until the reply shows the id from the conversation. These logins use send() alone, which
    // leaves the landlord's stored session in place.
    for (const SampleAccount &a : server->accounts())
        if (a.kind == "student") {
            const Exchange login = send("POST", "/auth/login", QJsonObject{{"identifier", a.username}, {"password", a.password}});
            if (login.body["user"].toObject()["id"].toString() == studentId)
                studentToken = login.body["accessToken"].toString();
        }
    ASSERT_FALSE(studentToken.isEmpty());
    // Changes may already have been signalled while connecting, so only those after this count
    // prove that the message arrived.
    const int before = changes;
    const Exchange sent = send("POST", "/social/conversations/" + conversationId + "/messages",
                               QJsonObject{{"body", "Is Thursday still fine?"}, {"clientId", "task-1"}}, studentToken);
    ASSERT_EQ(sent.status, 201);
    // The sequence number places the message in its conversation. The delivery receipt below is
    // compared with it by >=, since a receipt for a later message covers this one too.
    const qint64 sequence = sent.body["message"].toObject()["message_sequence"].toInteger();
    EXPECT_TRUE(waitUntil([&] { return changes > before; })) << "the live connection passed the new message on";

    // The landlord's client reported it delivered; the student's next page shows it.
    EXPECT_TRUE(waitUntil([&] {
        const Exchange page = send("GET", "/social/conversations/" + conversationId + "/messages", QJsonValue::Undefined, studentToken);
        return page.body["receipts"].toObject()["last_delivered_sequence"].toInteger() >= sequence;
    }));

    // Sending the same outbox task again makes no second message.
    const Exchange resent = send("POST", "/social/conversations/" + conversationId + "/messages",
                                 QJsonObject{{"body", "Is Thursday still fine?"}, {"clientId", "task-1"}}, studentToken);
    // The resend has the same clientId, task-1, and the server answers with the message it already
    // has instead of storing another.
    EXPECT_EQ(resent.body["message"].toObject()["id"], sent.body["message"].toObject()["id"]);
    // The live connection is closed while the server is still there; TearDown takes the server
    // away later.
    runSync(SocialLive::shared().stop());
}

TEST_F(SampleBackendTest, HomeFeedPagesAndCounts)
{
    signIn(account("student"));
    SocialApi social(api);
    const QJsonObject first = runSync(social.posts());
    const QJsonArray posts = first["posts"].toArray();
    // A full page holds three posts, and its cursor leads to the next one.
    ASSERT_EQ(posts.size(), 3);
    for (const QJsonValue &post : posts) {
        EXPECT_FALSE(post["imageUrl"].toString().isEmpty());
        EXPECT_FALSE(post["username"].toString().isEmpty());
    }
    ASSERT_TRUE(first["nextCursor"].isString());
    const QJsonObject second = runSync(social.posts(first["nextCursor"].toString()));
    // A cursor that was ignored would give the first page again, with the same first id.
    EXPECT_NE(second["posts"].toArray().first()["id"], posts.first()["id"]);

    // A photo address from the feed is served to the client's own HTTP client.
    QNetworkRequest photo(QUrl(posts.first()["imageUrl"].toString()));
    const HttpReply image = runSync(http.exchange(photo, "GET", std::nullopt, 10s, HttpClient::TimeoutScope::WholeExchange,
                                                  [](int) { return true; }));
    EXPECT_EQ(image.status, 200);
    // The bytes must decode as an image; a status of 200 with some other content would not do.
    EXPECT_FALSE(QImage::fromData(image.body).isNull());

    // Only shows that the count can be read and is not negative, while the notifications below
    // must include unread ones from the seed.
    EXPECT_GE(runSync(social.unreadCount()), 0);
    const qint64 unreadActivity = runSync(social.unreadNotifications());
    EXPECT_GT(unreadActivity, 0);
}

TEST_F(SampleBackendTest, RegistrationRefusesTakenNamesAndTheNewAccountSignsIn)
{
    const SampleAccount student = account("student");
    // Asks the server whether a value is still free. A reply without the available key reads as
    // false, that is as taken.
    const auto available = [&](const QString &field, const QString &value) {
        const Exchange reply = send("POST", "/auth/availability", QJsonObject{{"field", field}, {"value", value}});
        EXPECT_EQ(reply.status, 200);
        return reply.body["available"].toBool();
    };
    // Names are taken whatever their case; phone numbers whatever their spacing.
    EXPECT_FALSE(available("username", student.username.toUpper()));
    EXPECT_FALSE(available("email", student.email.toUpper()));
    // The student's number written without spaces.
    EXPECT_FALSE(available("phone", "+263771234501"));
    EXPECT_TRUE(available("username", "new.student"));

    // The e-mail address and phone number are new and only the username is taken, so the refusal
    // must name the username.
    QJsonObject body{{"accountType", "student"}, {"isStudent", true},        {"activities", QJsonArray()},
                     {"businessName", QJsonValue::Null}, {"email", "New.Student@example.com"},
                     {"username", student.username},     {"password", "pass"},   {"displayName", "New Student"},
                     {"phone", "+263 77 555 0101"},      {"institutionId", "uz"}, {"campusIds", QJsonArray()},
                     {"remember", true}};
    const Exchange taken = send("POST", "/auth/register", body);
    EXPECT_EQ(taken.status, 409);
    EXPECT_EQ(taken.body["error"].toObject()["fields"].toArray().at(0).toObject()["field"].toString(), "username");

    // Nothing of the refused attempt may have been kept, since the same e-mail address and phone
    // number must now be accepted.
    body.insert("username", "New.Student");
    const Exchange created = send("POST", "/auth/register", body);
    ASSERT_EQ(created.status, 201);
    EXPECT_GE(created.body["accessToken"].toString().size(), 32);
    EXPECT_FALSE(created.body["refreshToken"].toString().isEmpty());
    EXPECT_EQ(created.body["user"].toObject()["displayName"].toString(), "New Student");
    // The account was registered as New.Student, and the lower-case spelling counts as the same
    // name.
    EXPECT_FALSE(available("username", "new.student"));
    EXPECT_FALSE(available("email", "new.student@example.com"));
    EXPECT_EQ(send("POST", "/auth/login", QJsonObject{{"identifier", "new.student@example.com"}, {"password", "pass"}}).status, 200);
    // Names ignore case but passwords do not: the account was made with "pass", so "Pass" is
    // refused.
    EXPECT_EQ(send("POST", "/auth/login", QJsonObject{{"identifier", "New.Student"}, {"password", "Pass"}}).status, 401);
}

TEST_F(SampleBackendTest, APasswordIsResetWithTheSixDigitCodeFromTheLog)
{
    const SampleAccount student = account("student");
    // The capture lives for one call, so a code logged by an earlier request cannot be picked up.
    // The result is empty when no code was logged, while the status has to be 200 either way.
    const auto requestCode = [&](const QString &email) {
        LogCapture log;
        EXPECT_EQ(send("POST", "/auth/password/forgot", QJsonObject{{"email", email}}).status, 200);
        for (const LogCapture::Line &line : log.lines()) {
            const QRegularExpressionMatch m = QRegularExpression("password reset code for (\\S+) is ([0-9]{6})$").match(line.text);
            if (m.hasMatch())
                return m.captured(2);
        }
        return QString();
    };
    const auto reset = [&](const QString &code, const QString &password) {
        return send("POST", "/auth/password/reset", QJsonObject{{"email", student.email}, {"code", code}, {"password", password}}).status;
    };
    // Hides the fixture's signIn() inside this test: it only returns the status and stores no
    // session.
    const auto signIn = [&](const QString &password) {
        return send("POST", "/auth/login", QJsonObject{{"identifier", student.username}, {"password", password}}).status;
    };

    // An unknown address gets the same answer and no code.
    EXPECT_TRUE(requestCode("nobody@example.com").isEmpty());

    // The log says when a reset has ended the account's sessions, and only then.
    const auto resetLogged = [&](const QString &code, const QString &password) {
        LogCapture log;
        const int status = reset(code, password);
        bool ended = false;
        for (const LogCapture::Line &line : log.lines())
            ended = ended || line.text.endsWith("password reset of " + student.username + " ended its sessions");
        return std::make_pair(status, ended);
    };

    const QString code = requestCode(student.email.toUpper());
    ASSERT_EQ(code.size(), 6);
    // A wrong guess has to differ from a random code, so the second value steps in if the code
    // happens to be all zeros.
    const QString wrong = code == "000000" ? "111111" : "000000";
    EXPECT_EQ(resetLogged(wrong, "new-pass"), std::make_pair(422, false));
    // The right code still works after one wrong guess, so a single mistake does not use it up.
    EXPECT_EQ(resetLogged(code, "new-pass"), std::make_pair(200, true));
    // The reset replaces the password: the old one stops working and the new one signs in.
    EXPECT_EQ(signIn(student.password), 401);
    EXPECT_EQ(signIn("new-pass"), 200);
    EXPECT_EQ(reset(code, "again"), 422) << "a code works once";

    // Five wrong guesses use a code up.
    const QString second = requestCode(student.email);
    const QString other = second == "000000" ? "111111" : "000000";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(reset(other, "x-pass"), 422);
    // Even the right code is refused now, since the five guesses before it spent it.
    EXPECT_EQ(reset(second, "x-pass"), 422);

    // A code lasts 15 minutes.
    const QString third = requestCode(student.email);
    // The clock moves exactly 15 minutes, so the code is already dead at the limit itself and not
    // only after it.
    clock->advance(15min);
    EXPECT_EQ(reset(third, "late-pass"), 422);
    // None of the refused resets changed the password set by the first one.
    EXPECT_EQ(signIn("new-pass"), 200);
}

TEST_F(SampleBackendTest, FiveFailedSignInsLockTheNameForAWhile)
{
    const SampleAccount student = account("student");
    // Returns the bare status and hides the fixture's signIn(), since this test needs failed
    // logins and no stored session.
    const auto signIn = [&](const QString &identifier, const QString &password) {
        const Exchange reply = send("POST", "/auth/login", QJsonObject{{"identifier", identifier}, {"password", password}});
        return reply.status;
    };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(signIn(student.username, "wrong"), 401);
    // The sixth try has the right password and is still refused. It is written in upper case, so
    // failures are counted for the name whatever its spelling.
    EXPECT_EQ(signIn(student.username.toUpper(), student.password), 429);
    // The e-mail address belongs to the same account, so the account itself stays open while its
    // username is locked.
    EXPECT_EQ(signIn(student.email, student.password), 200) << "the lock is on the name that failed";
    // At exactly 15 minutes the lock is over, and the right password works again.
    clock->advance(15min);
    EXPECT_EQ(signIn(student.username, student.password), 200);
}

TEST_F(SampleBackendTest, TheStaysTabHasAnAccountOfEveryRoleAndTheListingsAClientMustCopeWith)
{
    // What the profile should say for an account kind. The flags are independent: the student
    // landlord has both and the shop has neither.
    struct Role {
        const char *kind;
        bool student;
        bool provider;
    };
    for (const Role role : {Role{"student", true, false}, Role{"landlord", false, true}, Role{"student landlord", true, true},
                            Role{"shop", false, false}}) {
        signIn(account(QLatin1String(role.kind)));
        const StayProfile profile = runSync(api->profile());
        EXPECT_EQ(profile.isStudent, role.student) << role.kind;
        EXPECT_EQ(profile.isProvider, role.provider) << role.kind;
        // Only the account with both roles gets here. It must have campuses and exactly one stay,
        // owned by the same id as its profile.
        if (role.student && role.provider) {
            EXPECT_FALSE(profile.campusIds.isEmpty());
            const StayPage mine = runSync(api->listings(StayFilters(), "mine", 1));
            ASSERT_EQ(mine.listings.size(), 1);
            EXPECT_EQ(mine.listings.first().ownerId, profile.id);
        }
        // Each round ends signed out, so the next account does not start with this one's session.
        runSync(SessionStore::clear());
    }

    signIn(account("student"));
    const QList<StayListing> browse = runSync(api->listings(StayFilters(), "browse", 1)).listings;
    // Looks a stay up by its exact title on the first browse page. An empty result means it is not
    // there, which the last two checks expect; the other stays are asserted before their fields
    // are read.
    const auto find = [&](const QString &title) {
        for (const StayListing &listing : browse)
            if (listing.title == title)
                return std::optional<StayListing>(listing);
        return std::optional<StayListing>();
    };
    ASSERT_TRUE(find("Studio flat in Eastlea"));
    EXPECT_TRUE(find("Studio flat in Eastlea")->stale);
    EXPECT_EQ(find("Studio flat in Eastlea")->propertyType, "studio") << "a type key the client does not know";
    ASSERT_TRUE(find("Quiet room in Hatfield"));
    EXPECT_FALSE(find("Quiet room in Hatfield")->latitude.has_value());
    ASSERT_TRUE(find("Room near Ascot shops"));
    // value(0) gives an empty string for a stay without photos, where first() would need one to
    // exist.
    const QString gone = find("Room near Ascot shops")->images.value(0);
    const HttpReply photo = runSync(http.exchange(QNetworkRequest(QUrl(gone)), "GET", std::nullopt, 10s,
                                                  HttpClient::TimeoutScope::WholeExchange, [](int) { return true; }));
    EXPECT_EQ(photo.status, 404) << "a photo address that answers 404";
    EXPECT_FALSE(find("Marlborough house for five")) << "archived stays are not browsed";
    EXPECT_FALSE(find("Two-room flat in Avondale")) << "rented stays are not browsed";
    runSync(SessionStore::clear());

    // The landlord sees every stay of theirs, whatever its status.
    signIn(account("landlord"));
    // All statuses are gathered before checking, so the test depends neither on the order of the
    // stays nor on their number.
    QStringList statuses;
    for (const StayListing &listing : runSync(api->listings(StayFilters(), "mine", 1)).listings)
        statuses << listing.status;
    EXPECT_TRUE(statuses.contains("rented"));
    EXPECT_TRUE(statuses.contains("archived"));
    EXPECT_TRUE(statuses.contains("active"));
}

// A stay its owner marks as rented has no space left to show.
TEST_F(SampleBackendTest, AStayMarkedRentedHasNoSpaceLeft)
{
    // The user id and the token are both taken from the login body, since the list below is
    // fetched with a plain request.
    const QJsonObject session = signIn(account("landlord"));
    const QString owner = session.value("user").toObject().value("id").toString();
    QString open;
    for (const QJsonValue &value :
         send("GET", "/accommodation/mine", {}, session.value("accessToken").toString()).body.value("listings").toArray()) {
        const QJsonObject listing = value.toObject();
        // Picks the first stay that is active, needs at least one student and belongs to this
        // landlord. A stay already rented or full would show no spaces without the change being
        // tested.
        if (open.isEmpty() && listing.value("status") == "active" && listing.value("studentsNeeded").toInt() >= 1
            && listing.value("ownerId") == owner)
            open = listing.value("id").toString();
    }
    ASSERT_FALSE(open.isEmpty());
    const StayListing rented = runSync(api->setStatus(open, "rented"));
    EXPECT_EQ(rented.status, "rented");
    EXPECT_EQ(rented.vacanciesLabel(), "No spaces available");
    // The detail is fetched anew, so the label must also follow from what the server stored.
    EXPECT_EQ(runSync(api->detail(open)).vacanciesLabel(), "No spaces available");
}

// Applications carry the keys the applications screen reads; accepting the last space rents the
// stay and declines the others; notices keep their read time per user.
TEST_F(SampleBackendTest, AcceptingTheLastSpaceRentsTheStayAndNoticesKeepTheirReadTime)
{
    signIn(account("landlord"));
    SocialApi social(api);
    // Holds a pending application to a stay that needs exactly one student, so that accepting it
    // fills the stay. If several fit, the last one is kept.
    QJsonObject lastSpace;
    for (const QJsonObject &application : runSync(social.applications()))
        if (application.value("status") == "pending" && application.value("studentsNeeded").toInt() == 1)
            lastSpace = application;
    ASSERT_FALSE(lastSpace.isEmpty()) << "a pending application for a stay's last space";
    // Only the presence of each key is checked, so a null value passes. This keeps optional
    // details such as the coordinates from failing the test.
    for (const char *key : {"id", "listingId", "listingTitle", "listingStatus", "status", "studentId", "studentName",
                            "studentPhone", "ownerId", "address", "city", "propertyType", "studentGenders",
                            "vacancyGender", "studentsNeeded", "latitude", "longitude", "monthlyPrice", "bookingFee",
                            "bookingFeeIncluded"})
        EXPECT_TRUE(lastSpace.contains(QLatin1String(key))) << key;
    const QString listingId = lastSpace.value("listingId").toString();
    // The seed must cover each of the three states. They are read before the decision below, which
    // would change them.
    QStringList statuses;
    for (const QJsonObject &application : runSync(social.applications()))
        statuses << application.value("status").toString();
    for (const char *status : {"pending", "accepted", "rejected"})
        EXPECT_TRUE(statuses.contains(QLatin1String(status))) << status;

    runSync(social.decide(lastSpace.value("id").toString(), "accepted"));
    // The stay's status was not set directly: accepting the application changed it.
    EXPECT_EQ(runSync(api->detail(listingId)).status, "rented");
    try {
        // The second decision is the opposite of the first, and the 409 means that an accepted
        // application cannot be turned round.
        runSync(social.decide(lastSpace.value("id").toString(), "rejected"));
        ADD_FAILURE() << "a decided application was decided again";
    } catch (const AccommodationException &e) {
        EXPECT_EQ(e.statusCode(), 409);
    }

    // The student sees the decision and a notice of it, unread until marked.
    api = std::make_shared<AccommodationApi>();
    signIn(account("student"));
    SocialApi student(api);
    bool accepted = false;
    for (const QJsonObject &application : runSync(student.applications()))
        accepted = accepted || (application.value("listingId") == listingId && application.value("status") == "accepted");
    EXPECT_TRUE(accepted);
    QJsonObject notice;
    // Keeps the first notice with this title and passes over the rest. Its id is what the second
    // read below goes by.
    for (const QJsonObject &n : runSync(student.notifications()))
        if (notice.isEmpty() && n.value("title") == "Application accepted")
            notice = n;
    ASSERT_FALSE(notice.isEmpty());
    EXPECT_TRUE(notice.value("readAt").isNull());
    runSync(student.readNotification(notice.value("id").toString()));
    // The list is fetched again, and readAt must have gone from null to a string for this one
    // notice.
    for (const QJsonObject &n : runSync(student.notifications()))
        if (n.value("id") == notice.value("id"))
            EXPECT_TRUE(n.value("readAt").isString());
}

// Started again on its ports with its state file, the backend goes on where it stopped: the
// client's session still holds, what the run made keeps its ids, and a delayed change (the
// seeded answers to a new question) happened once. A change after the restart is kept in turn.
TEST_F(SampleBackendTest, RestartedOnItsPortsWithItsStateFileItGoesOnWhereItStopped)
{
    // Declared first, so the folder with the state file outlasts the options and the lambdas that
    // use it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SampleBackendOptions options;
    // An hour instead of the fixture's 60 seconds, so that the token's lifetime does not get in
    // the way of the restarts.
    options.accessLifetimeSeconds = 3600;
    options.nowMs = [clock = clock] { return clock->nowMs(); };
    options.stateFile = dir.filePath("state.jsonl");
    // The fixture's server was started without a state file, so it is replaced by one that has
    // one. The client and the settings still hold the old addresses, and this test therefore talks
    // to the server through send() alone.
    server.reset();
    server = std::make_unique<SampleBackend>(options);
    // The first start leaves the choice of ports open; they are read from the addresses here and
    // asked for again at each restart.
    const QUrl apiRoot(server->apiRoot());
    const QUrl socket(server->socketUrl());
    SampleAccount tendai;
    for (const SampleAccount &a : server->accounts())
        if (a.username == "tendai")
            tendai = a;
    const QString token = signIn(tendai).value("accessToken").toString();
    ASSERT_FALSE(token.isEmpty());

    const QString group = send("POST", "/social/groups", QJsonObject{{"name", "Night owls"}}, token)
                              .body.value("group").toObject().value("id").toString();
    ASSERT_FALSE(group.isEmpty());
    // Any notice will do, so the first is taken. Marking it as read gives the restart a change to
    // a seeded item to keep, besides the new group and prompt.
    const QString notice =
        send("GET", "/social/notifications", {}, token).body.value("notifications").toArray().first().toObject().value("id").toString();
    ASSERT_EQ(send("PUT", "/social/notifications/" + notice + "/read", QJsonObject{}, token).status, 200);
    // The channel is seeded, so its id can be worked out from its key with stableId() instead of
    // being looked up.
    const QString news = "/social/channels/" + sample::stableId("channel/campus-news") + "/spillbox";
    const QString prompt = send("POST", news + "/prompts",
                                QJsonObject{{"question", "Where do you study best?"}, {"clientId", "client-4242"}, {"mode", "question"}},
                                token)
                               .body.value("prompt").toObject().value("id").toString();
    ASSERT_FALSE(prompt.isEmpty());
    // Fetches the ids of the pending answers to this one prompt, in the order the server lists
    // them.
    const auto answers = [&] {
        QStringList ids;
        for (const QJsonValue &item :
             send("GET", news + "?mode=question&status=pending&promptId=" + prompt, {}, token).body.value("items").toArray())
            ids << item.toObject().value("id").toString();
        return ids;
    };
    ASSERT_TRUE(waitUntil([&] { return answers().size() == 3; })); // the members answer a moment later
    // Taken once all three answers are there, as the list that both restarts must give back.
    const QStringList answered = answers();

    // The old server is destroyed before the new one is made, since both need the same ports and
    // the same state file. The options are shared with the first start, so the clock and the
    // lifetime stay as they were.
    const auto restart = [&] {
        server.reset();
        options.httpPort = quint16(apiRoot.port());
        options.socketPort = quint16(socket.port());
        server = std::make_unique<SampleBackend>(options);
    };
    restart();
    EXPECT_EQ(server->apiRoot(), apiRoot.toString());
    EXPECT_EQ(server->socketUrl(), socket.toString());
    // The token was issued before the restart and no new sign-in took place, so the session itself
    // must have been restored.
    EXPECT_EQ(send("GET", "/auth/me", {}, token).status, 200);
    EXPECT_EQ(send("GET", "/social/groups/" + group, {}, token).body.value("group").toObject().value("name"), "Night owls");
    bool read = false;
    for (const QJsonValue &n : send("GET", "/social/notifications", {}, token).body.value("notifications").toArray())
        read = read || (n.toObject().value("id") == notice && n.toObject().value("read").toBool());
    EXPECT_TRUE(read);
    // The same ids in the same order: an answer that was lost, or a question answered a second
    // time after the restart, would change the list.
    EXPECT_EQ(answers(), answered);

    // A deletion made by the restarted server. After one more restart the group must stay away, so
    // the record of its creation does not bring it back.
    ASSERT_EQ(send("DELETE", "/social/groups/" + group, {}, token).status, 200);
    restart();
    EXPECT_EQ(send("GET", "/social/groups/" + group, {}, token).status, 404);
    EXPECT_EQ(answers(), answered);
}
