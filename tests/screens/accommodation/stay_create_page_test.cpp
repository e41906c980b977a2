/*
 * Drives the stay editing page through its accessors against a fake backend, for new listings and
 * for edits of existing ones. The fixture scripts the replies, and open() or openFilled() pushes a
 * page onto a navigator. A test then fills fields, submits, and compares the recorded requests,
 * the revealed widget, the error dialog and the snack bar notices. The upload count and the
 * notices are shared by all steps of a test, so tests with several stages reset what they compare.
 * A page still on the stack is popped before the next one opens.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include "app/screens/accommodation/stay_create_page.h"
#include "app/screens/shared/image_preview_screen.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/services/business/accommodation_api.h"
#include "app/widgets/current_location_button.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/institution_picker.h"
#include "app/widgets/property_location_actions.h"
#include "app/widgets/toggle_switch.h"
#include "engine/app_bar.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_geolocation.h"
#include "tests/support/fake_image_picker.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"
#include "tests/support/scripted_pickers.h"

using namespace std::chrono_literals;

namespace nestova::test {
namespace {

// The profile's number. A new stay starts with it, and an edit falls back to it when the listing
// has no contact number.
const QString kPhone = QStringLiteral("+263 77 123 4567");

// One institution more than the profile serves: "nust" is known here but absent from the profile's
// campusIds, so a test can tell whether the page filters the list.
QList<CampusInstitution> editorInstitutions()
{
    return {CampusInstitution{"uz", "University of Zimbabwe", "university"},
            CampusInstitution{"nust", "National University of Science and Technology", "university"},
            CampusInstitution{"msu", "Midlands State University", "university"}};
}

// Serves "uz" and "msu" out of the three institutions above. The id matches the ownerId of the
// listings built below.
StayProfile editorProfile()
{
    StayProfile profile;
    profile.id = "u1";
    profile.isProvider = true;
    profile.phone = kPhone;
    profile.campusIds = {"uz", "msu"};
    return profile;
}

// A listing of the provider's, as the stay page hands it over.
StayListing editableListing(QJsonObject changes = {})
{
    // A complete listing that passes the page's checks except for its empty images, so a test
    // names just the values it cares about.
    QJsonObject json{{"id", "stay-1"},
                     {"ownerId", "u1"},
                     {"ownerName", "Tendai Moyo"},
                     {"title", "Garden cottage room"},
                     {"description", ""},
                     {"propertyType", "room_3"},
                     {"address", "14 Churchill Avenue"},
                     {"city", "Harare"},
                     {"institutionId", "uz"},
                     {"currency", "USD"},
                     {"status", "active"},
                     {"monthlyPrice", 120},
                     {"studentsNeeded", 2},
                     {"latitude", -17.78},
                     {"longitude", 31.05},
                     {"images", QJsonArray{}},
                     {"availableFrom", "2031-03-01"},
                     {"bookingFee", 15.5},
                     {"bookingFeeIncluded", true},
                     {"amenities", QJsonArray{"solar_backup", "wifi"}},
                     {"studentGenders", QJsonArray{"male", "female"}},
                     {"contactPhone", "+263 71 000 0000"},
                     {"vacancyGender", "either"}};
    // insert() replaces the value of a key that is already there, so a change wins over the
    // default. Passing QJsonValue() leaves the key in place with null, which is how the tests
    // describe a listing without a phone or without places.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        json.insert(it.key(), it.value());
    return StayListing::fromJson(json);
}

// Gives each test a signed-in session, scripted pickers, working replies for photos and listings,
// and a navigator to push pages on. A test that needs another reply registers it for the same
// method and path, and that one then answers.
class StayCreatePageTest : public BackendTest {
protected:
    void SetUp() override
    {
        // The base goes first because the lines below already use its backend and instances.
        BackendTest::SetUp();
        storeSession(QStringLiteral("access-token-0123456789-abcdefghijkl"), QStringLiteral("refresh-1"));
        picker = std::make_shared<FakeImagePicker>();
        PluginRegistry::instance().provide<ImagePicker>(picker);
        dates = std::make_shared<ScriptedPickers>();
        instances->set<TimeDatePickers>(dates);
        // Counts the request before deciding on the reply, so a refused upload uses up a number
        // too. With failUpload at 2 the first photo becomes p1, the second is refused, and the
        // next upload gets p3. The count is at least 1 at the comparison, so a failUpload of 0
        // matches nothing.
        backend->on("POST", "/accommodation/photos", [this](const RecordedRequest &) {
            ++uploads;
            if (uploads == failUpload)
                return FakeReply::error(422, "PHOTO_UNREADABLE", "This photo could not be read. Choose another photo.");
            return FakeReply::json(QJsonObject{{"photo", QJsonObject{{"id", QStringLiteral("p%1").arg(uploads)}}}}, 201);
        });
        backend->on("DELETE", "/accommodation/photos/*", FakeReply::json(QJsonObject{}));
        // Echoes the submitted fields as the saved listing, so the reply agrees with whatever the
        // test entered. The id is put in first and savedListing() keeps it.
        backend->on("POST", "/accommodation", [](const RecordedRequest &request) {
            QJsonObject listing = request.json().toObject();
            listing.insert("id", "stay-new");
            return FakeReply::json(QJsonObject{{"listing", savedListing(listing)}}, 201);
        });
        // An edit's body has no id of its own, so savedListing() fills in "stay-1", the id that
        // editableListing() uses.
        backend->on("PUT", "/accommodation/*", [](const RecordedRequest &request) {
            return FakeReply::json(QJsonObject{{"listing", savedListing(request.json().toObject())}});
        });
        // Every media path gets the same small picture, so kept photos with made-up names still
        // load.
        backend->on("GET", "/media/*", FakeReply::raw(encodedImage(Qt::darkCyan, QSize(40, 40), "JPEG"), "image/jpeg"));
        navigator.resize(1024, 900);
        navigator.show();
        // A plain route at the bottom gives the page something to return to when it pops itself
        // after a successful save.
        navigator.push(new QWidget);
        // Collects the notices in the order they appear. Tests compare the whole list, so an
        // unexpected extra notice fails them as well.
        QObject::connect(navigator.snackBars(), &SnackBarHost::shown, navigator.snackBars(), [this](const QString &text) { notices << text; });
    }
    void TearDown() override
    {
        // Leaves the pages first, then delivers the pending deferred deletions, so that widgets
        // are destroyed while the base fixture's services still exist. Calling the base earlier
        // would let page destructors run after its teardown.
        while (navigator.canPop())
            navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendTest::TearDown();
    }

    // Turns a request body into the listing a reply carries: adds the values the client does not
    // send, removes the keys that belong to requests alone, and drops nulls. It takes the body by
    // value, so the recorded request stays as it was sent.
    static QJsonObject savedListing(QJsonObject body)
    {
        // Keeps an id that is a string and otherwise uses "stay-1". A create arrives here with
        // "stay-new", an update with none.
        body.insert("id", body.value("id").toString("stay-1"));
        body.insert("ownerId", "u1");
        body.insert("ownerName", "Tendai Moyo");
        body.insert("description", "");
        body.insert("status", "active");
        body.insert("images", QJsonArray());
        body.remove("photoIds");
        body.remove("retainedPhotoUrls");
        body.remove("expectedStudentsNeeded");
        // The page sends null for a choice not made, whereas the reply leaves such a key out
        // altogether.
        for (const char *key : {"vacancyGender", "availableFrom", "institutionId"})
            if (body.value(key).isNull())
                body.remove(key);
        return body;
    }

    QString mediaUrl(const QString &name) const
    {
        return backend->apiRoot() + QStringLiteral("/media/") + name;
    }

    // Pushes a page and makes it the current one for the helpers. Without a listing the page
    // creates a stay, with one it edits that listing.
    StayCreatePage *open(std::optional<StayListing> listing = std::nullopt)
    {
        // A plain pointer to the newest page. The helpers below follow it, so after a pop they
        // must not be used until open() has run again.
        page = new StayCreatePage(std::make_shared<AccommodationApi>(), editorProfile(), editorInstitutions(),
                                  CurrentLocationService(), std::move(listing));
        // Holds the result the route will finish with. It is replaced by each open(), so a test
        // must read the result of one page before opening the next.
        pushed = std::make_unique<Pending<QVariant>>(navigator.push(page, QStringLiteral("StayCreatePage")));
        QCoreApplication::processEvents();
        return page;
    }

    // A new stay that passes every check but the photos, which `photos` gives.
    StayCreatePage *openFilled(int photos = 1)
    {
        // Opens a page without a listing, so the contact number, the fee, the room type and the
        // number of students keep their defaults, which already pass.
        open();
        page->titleEdit()->setText("Sunny room near campus");
        page->setInstitution({"uz"});
        page->setCity("Gweru");
        page->addressEdit()->setText("8 Lobengula Street");
        // The latitude has seven decimals on purpose: the submitted body is expected to hold
        // -19.456789, which shows the rounding to six.
        page->applyLocation(LatLng{-19.4567891, 29.8});
        page->rentEdit()->setText("150.50");
        // A single-gender audience keeps the vacancy choice off the page, so nothing more has to
        // be answered.
        page->chooseAudience("female");
        QList<PickedFile> files;
        for (int i = 0; i < photos; ++i)
            files.append(PickedFile{QStringLiteral("/p/%1.jpg").arg(i), QString(), photoBytes(i)});
        // Waits until the files are taken in, so the photos are already held when the caller
        // submits.
        runSync(page->addFiles(files));
        return page;
    }

    // The hue moves on by 40 degrees per index and wraps at 360, so indexes 0 to 8 give nine
    // different colours and 9 repeats 0. The same arguments give the same bytes, which lets tests
    // compare a held or uploaded photo with a fresh call.
    static QByteArray photoBytes(int i, QSize size = QSize(64, 48))
    {
        return encodedImage(QColor::fromHsv((i * 40) % 360, 200, 200), size, "JPEG");
    }

    // Reads the error the field shows now without running its check. The result is empty both when
    // the field has no error and when the page has no such field, so expecting an empty string
    // does not prove that the field exists.
    QString errorOf(const QString &key) const
    {
        FormField *field = page->fieldOf(key);
        return field && field->errorText() ? *field->errorText() : QString();
    }

    // Runs the field's check first and then reads the result, for rules that no edit or submit has
    // triggered yet. The key must name a field that is on the page at that moment, because the
    // pointer is used directly.
    QString validated(const QString &key)
    {
        FormField *field = page->fieldOf(key);
        field->validate();
        return field->errorText().value_or(QString());
    }

    // Looks for the message in the top route alone, so an empty result means that no error dialog
    // is in front. Tests poll it to wait for the dialog.
    QString errorDialogText() const
    {
        QWidget *top = navigator.topRoute();
        auto *label = top ? top->findChild<QLabel *>(QStringLiteral("appErrorMessage")) : nullptr;
        if (!label)
            return QString();
        // The label holds rich text. Passing it through a document removes the markup and turns
        // its line breaks into newlines, so two messages read as "Unknown facility.\nToo large.".
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }

    void closeErrorDialog()
    {
        // Pops only when a message is in front. Without this condition a missing dialog would cost
        // the page itself.
        if (!errorDialogText().isEmpty())
            navigator.pop();
    }

    // Returns matching requests in the order they were received. A path ending in '*' matches by
    // prefix, any other must be equal, so "/accommodation" does not pick up the uploads to
    // "/accommodation/photos".
    QList<RecordedRequest> requestsTo(const QByteArray &method, const QString &path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : backend->requests())
            if (request.method == method && (path.endsWith('*') ? request.path.startsWith(path.chopped(1)) : request.path == path))
                found.append(request);
        return found;
    }

    // Takes the last path segment, so a DELETE of "/accommodation/photos/p1" yields "p1".
    QStringList deletedPhotos() const
    {
        QStringList ids;
        for (const RecordedRequest &request : requestsTo("DELETE", "/accommodation/photos/*"))
            ids.append(request.path.section('/', -1));
        return ids;
    }

    // Submits and waits until the attempt is over.
    void submitAndSettle()
    {
        // A failed ASSERT here leaves this helper but not the test that called it, so the checks
        // after the call still run and may fail as a consequence.
        Pending<void> submitting(page->submit());
        ASSERT_TRUE(waitUntil([&] { return submitting.isDone(); }));
        QCoreApplication::processEvents();
    }

    Navigator navigator;
    // The page opened last, owned by the widget side and not by the fixture.
    StayCreatePage *page = nullptr;
    // The pending result of the page opened last: done once that page has left the navigator, and
    // holding true after a successful save.
    std::unique_ptr<Pending<QVariant>> pushed;
    std::shared_ptr<FakeImagePicker> picker;
    std::shared_ptr<ScriptedPickers> dates;
    QStringList notices;
    // Uploads received since the test began or since it last reset the count. The number also
    // forms the photo id in the reply.
    int uploads = 0;
    // Which upload to refuse, counted from 1. With 0 all of them succeed.
    int failUpload = 0;
};

// ---- Validators ----

TEST_F(StayCreatePageTest, RentMustBeAPlainAmountAboveZeroAndAtMostAMillion)
{
    // The bounds are tried from both sides: 0.01 and 1000000 pass, 0.00 and 1000000.01 do not. The
    // rest concerns the form: a point needs digits before and after it, at most two may follow,
    // and signs, spaces, commas and exponents are refused.
    const struct {
        const char *text;
        bool valid;
    } cases[] = {
        {"120", true},        {"120.5", true},     {"120.50", true},      {"1000000", true},   {"0.01", true},
        {"120.505", false},   {"-5", false},       {"0", false},          {"0.00", false},     {" 120", false},
        {"120 ", false},      {"1000000.01", false}, {"1e3", false},      {"", false},         {"12,5", false},
        {"+12", false},       {".5", false},       {"12.", false},
    };
    // rentError() returns a message for a refused text and nothing for an accepted one, hence the
    // negation. The text is printed on failure because all cases share this line.
    for (const auto &c : cases)
        EXPECT_EQ(StayCreatePage::rentError(c.text).has_value(), !c.valid) << c.text;
    EXPECT_EQ(StayCreatePage::rentError("0").value_or(""), "Enter a valid rent");
}

// An empty expected string means the fee is accepted. Unlike the rent, a fee of 0 is fine, even
// when it is included in an empty rent, because 0 does not exceed 0.
TEST_F(StayCreatePageTest, FeeNeedsTwoDecimalsAtMostAndAnIncludedFeeStaysWithinTheRent)
{
    const QString twoDecimals = "Enter a valid USD fee with at most 2 decimal places";
    const QString aboveRent = "An included fee cannot exceed rent";
    const struct {
        const char *fee;
        bool included;
        const char *rent;
        QString expected;
    } cases[] = {
        {"0", false, "", QString()},
        {"12.34", false, "", QString()},
        {"12.345", false, "100", twoDecimals},
        {"-1", false, "100", twoDecimals},
        {"1000000.01", false, "", twoDecimals},
        {"abc", false, "100", twoDecimals},
        {"", false, "100", twoDecimals},
        {"0.1", false, "", QString()},   // 100 × 0.1 is not exactly 10 in binary, yet within the tolerance
        {"19.99", false, "", QString()},
        {"150", false, "100", QString()}, // charged separately: the rent is no bound
        {"150", true, "100", aboveRent},
        {"100", true, "100", QString()},
        {"12.345", true, "1", twoDecimals}, // the format is checked first
        {"5", true, "", aboveRent},         // an empty rent counts as 0
        {"5", true, "lots", aboveRent},
        {"0", true, "", QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StayCreatePage::feeError(c.fee, c.included, c.rent).value_or(QString()), c.expected)
            << c.fee << " included " << c.included << " rent " << c.rent;
}

// The bound follows the type: room_3 takes 1 to 3, room_10 takes 1 to 10, and a hostel up to 50.
// room_10 makes sure that the whole number is read and not just its first digit.
TEST_F(StayCreatePageTest, StudentsNeededIsBoundByTheRoomSize)
{
    const struct {
        const char *type;
        const char *text;
        QString expected;
    } cases[] = {
        {"room_3", "3", QString()},
        {"room_3", "4", QString::fromUtf8("Enter 1\u20133 students")},
        {"room_3", "0", QString::fromUtf8("Enter 1\u20133 students")},
        {"room_1", "1", QString()},
        {"room_10", "10", QString()},
        {"room_10", "11", QString::fromUtf8("Enter 1\u201310 students")},
        {"hostel", "50", QString()},
        {"hostel", "51", QString::fromUtf8("Enter 1\u201350 students")},
        {"room_2", "1.5", QString::fromUtf8("Enter 1\u20132 students")},
        {"room_2", "", QString::fromUtf8("Enter 1\u20132 students")},
        {"room_2", "two", QString::fromUtf8("Enter 1\u20132 students")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StayCreatePage::studentsError(c.text, c.type).value_or(QString()), c.expected) << c.type << " " << c.text;

    // On the page, the type chosen last sets the bound.
    open();
    // The text stays "4" throughout. It is refused while the room holds 3 and accepted once the
    // type is room_5, so the check has to read the type when it runs and not when the text was
    // entered.
    page->setPropertyType("room_3");
    page->studentsEdit()->setText("4");
    EXPECT_EQ(validated("studentsNeeded"), QString::fromUtf8("Enter 1\u20133 students"));
    page->setPropertyType("room_5");
    EXPECT_EQ(validated("studentsNeeded"), "");
}

TEST_F(StayCreatePageTest, TheContactNumberIsCheckedAsTheUserTypes)
{
    open();
    // Spaces and hyphens may separate the digits, but brackets and letters are refused. "12345" is
    // too short with 5 digits, and the longest case is too long with 17. Blanks alone count as no
    // number at all.
    const struct {
        const char *text;
        QString expected;
    } cases[] = {
        {"", "Phone number is required"},
        {"   ", "Phone number is required"},
        {"+263 77 123 4567", QString()},
        {"077-123-4567", QString()},
        {"(077) 123-4567", "Enter a valid phone number"},
        {"12345", "Enter a valid phone number"},
        {"+263 77 123 4567 890 12", "Enter a valid phone number"},
        {"077 ABC 4567", "Enter a valid phone number"},
    };
    for (const auto &c : cases) {
        // clear() changes the text without emitting textEdited, while typed keys do emit it. The
        // empty case therefore has to send the signal itself, or the field would go on showing the
        // result of the previous case.
        page->phoneEdit()->clear();
        if (*c.text)
            QTest::keyClicks(page->phoneEdit(), c.text);
        else
            page->phoneEdit()->textEdited(QString()); // a field emptied by the user
        EXPECT_EQ(errorOf("contactPhone"), c.expected) << c.text;
    }
}

// ---- Defaults and the edit fill ----

TEST_F(StayCreatePageTest, ANewStayStartsWithTheDefaults)
{
    open();
    EXPECT_EQ(page->appBar()->title(), "List a place");
    EXPECT_EQ(page->submitButton()->text(), "Publish listing");
    EXPECT_EQ(page->feeEdit()->text(), "0");
    EXPECT_EQ(page->studentsEdit()->text(), "1");
    EXPECT_EQ(page->propertyType(), "room_1");
    EXPECT_EQ(page->typeBox()->currentText(), "Room for 1 student");
    EXPECT_EQ(page->phoneEdit()->text(), kPhone);
    EXPECT_EQ(page->availableFromText(), "Available now");
    // Index -1 means that nothing is chosen: the city and the audience must be picked by the user
    // and have no preset.
    EXPECT_EQ(page->cityBox()->currentIndex(), -1);
    // The number of towns on offer. The edit test builds on it, as a city from outside the list
    // becomes entry 47.
    EXPECT_EQ(page->cityBox()->count(), 46);
    EXPECT_EQ(page->audienceBox()->currentIndex(), -1);
    // The vacancy choice is created for a mixed audience and is a null pointer otherwise, so
    // callers have to set the audience before they use the box.
    EXPECT_EQ(page->vacancyBox(), nullptr);
    EXPECT_EQ(page->photosHeading()->text(), "Photos (0/10)");
    EXPECT_FALSE(page->institutionId().has_value());
    EXPECT_EQ(page->coordinatesCard(), nullptr);
    EXPECT_FALSE(page->progressRow()->isVisibleTo(page));
    // The institution picker offers only the campuses the provider serves.
    EXPECT_EQ(page->institutionPicker()->displayName("nust"), "nust");
    // An id the picker does not know is shown as it stands, which is why "nust" came back
    // unchanged above while "msu" has its full name.
    EXPECT_EQ(page->institutionPicker()->displayName("msu"), "Midlands State University");
    QStringList anchors;
    for (const auto &entry : page->listingFieldAnchors())
        anchors << entry.first;
    // The order matters as well as the names. When the server complains about several fields, the
    // page is expected to reveal the one that stands first here, for example bookingFee before
    // amenities.
    EXPECT_EQ(anchors, (QStringList{"photoIds", "title", "propertyType", "institutionId", "city", "address", "latitude",
                                    "monthlyPrice", "studentsNeeded", "bookingFee", "contactPhone", "studentGenders",
                                    "vacancyGender", "amenities"}));
    EXPECT_EQ(page->anchor("latitude")->property("anchorLabel").toString(), "listing-error-latitude");
}

TEST_F(StayCreatePageTest, AnEditStartsFromTheListing)
{
    // "Mkoba North" is deliberately not one of the 46 towns, and the two pictures make the page
    // start with photos that are already on the server.
    StayListing listing = editableListing({{"city", "Mkoba North"}, {"images", QJsonArray{mediaUrl("a.jpg"), mediaUrl("b.jpg")}}});
    open(listing);
    EXPECT_EQ(page->appBar()->title(), "Edit listing");
    EXPECT_EQ(page->submitButton()->text(), "Save changes");
    EXPECT_EQ(page->titleEdit()->text(), "Garden cottage room");
    EXPECT_EQ(page->addressEdit()->text(), "14 Churchill Avenue");
    // A whole amount is shown with one decimal, so 120 reads "120.0", while 99.5 further down
    // stays "99.5".
    EXPECT_EQ(page->rentEdit()->text(), "120.0");
    EXPECT_EQ(page->feeEdit()->text(), "15.5");
    EXPECT_TRUE(page->feeIncluded());
    EXPECT_EQ(page->studentsEdit()->text(), "2");
    // Coordinates are written with six decimals whatever the listing holds, so -17.78 becomes
    // "-17.780000".
    EXPECT_EQ(page->latitudeText(), "-17.780000");
    EXPECT_EQ(page->longitudeText(), "31.050000");
    EXPECT_EQ(page->findChild<QLabel *>("coordinatesText")->text(), "-17.780000, 31.050000");
    EXPECT_NE(page->locationActions(), nullptr);
    EXPECT_EQ(page->propertyType(), "room_3");
    EXPECT_EQ(page->institutionPicker()->ids(), QStringList{"uz"});
    EXPECT_EQ(page->availableFromText(), "2031-03-01");
    EXPECT_TRUE(page->clearDateButton()->isVisibleTo(page));
    EXPECT_EQ(page->amenities(), (QStringList{"solar_backup", "wifi"}));
    EXPECT_TRUE(page->findChild<QCheckBox *>("listing-option-box-wifi")->isChecked());
    EXPECT_FALSE(page->findChild<QCheckBox *>("listing-option-box-cupboards")->isChecked());
    // The listing stores both genders, which the page shows as the single choice "mixed". That in
    // turn brings up the vacancy box checked next.
    EXPECT_EQ(page->audienceBox()->currentData().toString(), "mixed");
    ASSERT_NE(page->vacancyBox(), nullptr);
    EXPECT_EQ(page->vacancyBox()->currentData().toString(), "either");
    EXPECT_EQ(page->phoneEdit()->text(), "+263 71 000 0000");
    EXPECT_EQ(page->retainedPhotoUrls(), (QStringList{mediaUrl("a.jpg"), mediaUrl("b.jpg")}));
    // Photos kept from the listing count towards the limit of ten just as new ones do.
    EXPECT_EQ(page->photosHeading()->text(), "Photos (2/10)");
    // A city that is not one of the towns is the last entry, and chosen.
    EXPECT_EQ(page->cityBox()->count(), 47);
    EXPECT_EQ(page->cityBox()->itemText(46), "Mkoba North");
    // The towns take indexes 0 to 45, so the added city sits at 46.
    EXPECT_EQ(page->cityBox()->currentIndex(), 46);

    // Without a phone of its own the listing falls back to the profile's; without places, 1.
    navigator.pop();
    // The listing still says "either" for the vacancy, yet with male students alone the box stays
    // away. The text "soon" is no date and is treated like a missing one.
    open(editableListing({{"contactPhone", QJsonValue()}, {"studentsNeeded", QJsonValue()}, {"studentGenders", QJsonArray{"male"}},
                          {"monthlyPrice", 99.5}, {"availableFrom", "soon"}}));
    EXPECT_EQ(page->phoneEdit()->text(), kPhone);
    EXPECT_EQ(page->studentsEdit()->text(), "1");
    EXPECT_EQ(page->audienceBox()->currentData().toString(), "male");
    EXPECT_EQ(page->vacancyBox(), nullptr);
    EXPECT_EQ(page->rentEdit()->text(), "99.5");
    EXPECT_EQ(page->availableFromText(), "Available now");
}

// ---- Who the place is for ----

TEST_F(StayCreatePageTest, MixedAsksForTheAvailableRoomWhichValidatesAfterTheFieldsShownFromTheStart)
{
    openFilled();
    page->chooseAudience("mixed");
    EXPECT_EQ(page->studentGenders(), (QStringList{"male", "female"}));
    ASSERT_NE(page->vacancyBox(), nullptr);
    // The contact field and the room choice are both wrong: the contact, shown from the start,
    // comes first although the room choice sits above it.
    page->phoneEdit()->clear();
    // Everything else on the page is valid, so the revealed widget depends on just the two wrong
    // fields.
    submitAndSettle();
    EXPECT_EQ(page->lastRevealed(), page->fieldOf("contactPhone"));
    EXPECT_EQ(errorOf("vacancyGender"), "Choose who the available room is for.");
    // The fields are checked before the first upload, so a refused form leaves nothing on the
    // server.
    EXPECT_EQ(backend->count("POST", "/accommodation/photos"), 0);

    page->chooseVacancyGender("female");
    EXPECT_EQ(page->vacancyGender(), std::optional<QString>("female"));
    // Boys only hides the choice and forgets it: the body carries none.
    page->chooseAudience("male");
    EXPECT_EQ(page->studentGenders(), QStringList{"male"});
    EXPECT_EQ(page->vacancyBox(), nullptr);
    EXPECT_FALSE(page->vacancyGender().has_value());
    // For a missing key value() would return an undefined value, for which isNull() is false. The
    // check thus shows that the key is sent and that it holds null.
    EXPECT_TRUE(page->listingFields().value("vacancyGender").isNull());

    // Nothing chosen reads its own message.
    navigator.pop();
    open();
    EXPECT_EQ(validated("studentGenders"), "Choose mixed, boys only or girls only.");
}

// ---- The date ----

TEST_F(StayCreatePageTest, TheDateIsPickedFromTodayToTheFirstOfJanuaryThreeYearsOn)
{
    // Sets the test clock to 14:00 on 20 May 2026, so "today" is a known day and the range can be
    // stated as fixed dates.
    clock->setNowMs(QDateTime(QDate(2026, 5, 20), QTime(14, 0)).toMSecsSinceEpoch());
    open();
    dates->answerDate = [](const ScriptedPickers::DateRequest &) { return QDate(2026, 8, 1); };
    runSync(page->chooseAvailableFrom());
    ASSERT_EQ(dates->dateRequests.size(), 1);
    EXPECT_EQ(dates->dateRequests[0].first, QDate(2026, 5, 20));
    // The year of today plus three, at its first day: 2026 gives 1 January 2029, not 20 May 2029.
    EXPECT_EQ(dates->dateRequests[0].last, QDate(2029, 1, 1));
    EXPECT_EQ(dates->dateRequests[0].initial, QDate(2026, 5, 20));
    EXPECT_EQ(page->availableFromText(), "2026-08-01");
    EXPECT_EQ(page->listingFields().value("availableFrom").toString(), "2026-08-01");

    // A chosen date ahead starts the picker; dismissing it keeps the date.
    dates->answerDate = nullptr;
    // With no answer scripted the picker is dismissed. The request is still recorded, so its
    // initial date can be checked.
    runSync(page->chooseAvailableFrom());
    EXPECT_EQ(dates->dateRequests[1].initial, QDate(2026, 8, 1));
    EXPECT_EQ(page->availableFromText(), "2026-08-01");

    // A date that has passed starts the picker at today.
    page->setAvailableFrom(QDate(2026, 1, 2));
    // The date was set directly, past the picker's range. 2 January lies before the first
    // selectable day, so the picker has to start at 20 May instead.
    runSync(page->chooseAvailableFrom());
    EXPECT_EQ(dates->dateRequests[2].initial, QDate(2026, 5, 20));

    page->clearDateButton()->click();
    EXPECT_EQ(page->availableFromText(), "Available now");
    // "Available now" is sent as null and not as today's date.
    EXPECT_TRUE(page->listingFields().value("availableFrom").isNull());
}

// ---- Submitting ----

TEST_F(StayCreatePageTest, ANewStayUploadsItsPhotosThenCreatesTheListing)
{
    // Two photos are enough to show that the uploads keep their order in photoIds.
    openFilled(2);
    page->setAmenity("wifi", true);
    page->setAmenity("cupboards", true);
    page->setFeeIncluded(true);
    page->feeEdit()->setText("20");
    submitAndSettle();
    ASSERT_EQ(requestsTo("POST", "/accommodation/photos").size(), 2);
    // The picture travels inside the JSON body as base64 text and is not altered on the way: the
    // encoded bytes equal those that were picked.
    EXPECT_EQ(requestsTo("POST", "/accommodation/photos")[0].json().toObject().value("data").toString(),
              QString::fromLatin1(photoBytes(0).toBase64()));
    ASSERT_EQ(requestsTo("POST", "/accommodation").size(), 1);
    const QJsonObject body = requestsTo("POST", "/accommodation")[0].json().toObject();
    // The whole body is compared, so a key added or lost fails the test too. The rent typed as
    // "150.50" arrives as the number 150.5, and choices not made arrive as null.
    const QJsonObject expected{{"title", "Sunny room near campus"},
                               {"propertyType", "room_1"},
                               {"address", "8 Lobengula Street"},
                               {"city", "Gweru"},
                               {"institutionId", "uz"},
                               {"monthlyPrice", 150.5},
                               {"bookingFee", 20},
                               {"bookingFeeIncluded", true},
                               {"currency", "USD"},
                               {"studentsNeeded", 1},
                               {"amenities", QJsonArray{"wifi", "cupboards"}},
                               {"studentGenders", QJsonArray{"female"}},
                               {"vacancyGender", QJsonValue()},
                               {"contactPhone", kPhone},
                               {"latitude", -19.456789},
                               {"longitude", 29.8},
                               {"availableFrom", QJsonValue()},
                               {"photoIds", QJsonArray{"p1", "p2"}}};
    EXPECT_EQ(body, expected);
    // Once the listing is saved the uploads belong to it and must stay.
    EXPECT_TRUE(deletedPhotos().isEmpty());
    ASSERT_TRUE(pushed->isDone());
    EXPECT_EQ(pushed->get(), QVariant(true));
    EXPECT_EQ(notices, QStringList{"Your place is published."});
}

TEST_F(StayCreatePageTest, AnEditSendsTheKeptPhotosAndThePlacesItStartedFrom)
{
    // expectedStudentsNeeded has to carry the number the listing had when it was opened, not the 3
    // typed afterwards. A listing without a number sends null there, although the field itself
    // starts at 1.
    const struct {
        QJsonValue studentsNeeded;
        QJsonValue expected;
    } cases[] = {{2, 2}, {QJsonValue(), QJsonValue()}};
    for (const auto &c : cases) {
        // Both rounds share one backend and one notice list, so each starts from empty. No pop is
        // needed between them, because a successful save closes the page.
        backend->clearRequests();
        navigator.snackBars()->clear();
        notices.clear();
        open(editableListing({{"studentsNeeded", c.studentsNeeded},
                              {"images", QJsonArray{mediaUrl("a.jpg"), mediaUrl("b.jpg"), mediaUrl("c.jpg")}}}));
        // Removing index 1 of a, b and c leaves a and c, in their old order.
        page->removeRetainedPhoto(1);
        page->studentsEdit()->setText("3");
        submitAndSettle();
        EXPECT_EQ(backend->count("POST", "/accommodation/photos"), 0);
        ASSERT_EQ(requestsTo("PUT", "/accommodation/stay-1").size(), 1);
        const QJsonObject body = requestsTo("PUT", "/accommodation/stay-1")[0].json().toObject();
        // Without new photos the list is still sent, as an empty array, next to the addresses of
        // the kept ones.
        EXPECT_EQ(body.value("photoIds"), QJsonArray());
        EXPECT_EQ(body.value("retainedPhotoUrls"), (QJsonArray{mediaUrl("a.jpg"), mediaUrl("c.jpg")}));
        EXPECT_EQ(body.value("expectedStudentsNeeded"), c.expected);
        EXPECT_EQ(body.value("studentsNeeded"), 3);
        EXPECT_EQ(body.value("vacancyGender"), "either");
        EXPECT_EQ(body.value("studentGenders"), (QJsonArray{"male", "female"}));
        EXPECT_EQ(body.value("availableFrom"), "2031-03-01");
        EXPECT_EQ(body.value("monthlyPrice"), 120);
        EXPECT_EQ(body.value("bookingFee"), 15.5);
        EXPECT_EQ(body.value("latitude"), -17.78);
        // The 18 keys of a new stay plus retainedPhotoUrls and expectedStudentsNeeded.
        EXPECT_EQ(body.size(), 20);
        EXPECT_EQ(pushed->get(), QVariant(true));
        EXPECT_EQ(notices, QStringList{"Listing updated."});
    }
}

TEST_F(StayCreatePageTest, TheProgressNamesEachStep)
{
    openFilled(2);
    // Held replies stop the page at each request until the test lets go, which makes it possible
    // to look at the label of every step.
    backend->on("POST", "/accommodation/photos", [this](const RecordedRequest &) {
        ++uploads;
        return FakeReply::json(QJsonObject{{"photo", QJsonObject{{"id", QStringLiteral("p%1").arg(uploads)}}}}).held();
    });
    backend->on("POST", "/accommodation", [](const RecordedRequest &request) {
        return FakeReply::json(QJsonObject{{"listing", savedListing(request.json().toObject())}}, 201).held();
    });
    QStringList seen;
    // Connected before submit() is called, because the first text appears before any request is
    // sent.
    QObject::connect(page, &StayCreatePage::progressChanged, page, [&seen](const QString &text) { seen << text; });
    Pending<void> submitting(page->submit());
    // Three requests are held in turn, two uploads and the create. They account for three of the
    // four texts; the first one, for the preparation, has no request of its own.
    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
        EXPECT_EQ(page->progressLabel()->text(), seen.last());
        EXPECT_TRUE(page->progressRow()->isVisibleTo(page));
        backend->releaseAll();
    }
    ASSERT_TRUE(waitUntil([&] { return submitting.isDone(); }));
    EXPECT_EQ(seen, (QStringList{QString::fromUtf8("Preparing your listing\u2026"), QString::fromUtf8("Uploading photo 1 of 2\u2026"),
                                 QString::fromUtf8("Uploading photo 2 of 2\u2026"), QString::fromUtf8("Publishing your place\u2026")}));
}

TEST_F(StayCreatePageTest, AFailedUploadDeletesTheEarlierOnesAndRevealsThePhotos)
{
    openFilled(3);
    // The second upload is refused, so the third is not sent and the listing is not created. Just
    // p1 has to be removed, since the refused photo was given no id.
    failUpload = 2;
    submitAndSettle();
    EXPECT_EQ(backend->count("POST", "/accommodation/photos"), 2);
    EXPECT_EQ(backend->count("POST", "/accommodation"), 0);
    EXPECT_EQ(deletedPhotos(), QStringList{"p1"});
    ASSERT_TRUE(waitUntil([&] { return page->lastRevealed() != nullptr; }));
    EXPECT_EQ(page->lastRevealed(), page->photosHeading());
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    EXPECT_EQ(errorDialogText(), "This photo could not be read. Choose another photo.");
    EXPECT_FALSE(page->isSaving());
    // The picked photos stay on the page after the failure, so the user can submit again without
    // choosing them anew.
    EXPECT_EQ(page->newPhotos().size(), 3);
    EXPECT_TRUE(page->submitButton()->isEnabled());
    closeErrorDialog();

    // The next attempt uploads all three again.
    backend->clearRequests();
    failUpload = 0;
    submitAndSettle();
    EXPECT_EQ(backend->count("POST", "/accommodation/photos"), 3);
    ASSERT_EQ(requestsTo("POST", "/accommodation").size(), 1);
    // The count was left at 2 by the first attempt, so the three new uploads are numbered p3 to
    // p5. The deleted p1 must not turn up again.
    EXPECT_EQ(requestsTo("POST", "/accommodation")[0].json().toObject().value("photoIds"), (QJsonArray{"p3", "p4", "p5"}));
    EXPECT_EQ(pushed->get(), QVariant(true));
}

TEST_F(StayCreatePageTest, OnlyARefusedSaveDeletesItsUploads)
{
    // An error reply says that the listing was not saved, so its photos can go. After a time-out
    // or a lost connection the outcome is unknown: the listing may exist and use these photos, so
    // they must be kept.
    const struct {
        const char *name;
        FakeReply reply;
        bool deleted;
        QString message;
    } cases[] = {
        {"refused", FakeReply::error(409, "CONFLICT", "Someone changed this listing."), true, "Someone changed this listing."},
        {"server error", FakeReply::error(500, "INTERNAL", "Nestova could not save this listing."), true,
         "Nestova is temporarily unavailable. Please try again shortly."},
        {"time-out", FakeReply::stall(), false, QString()},
        {"connection lost", FakeReply::drop(), false, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        backend->clearRequests();
        // Starting again at 0 gives each case the ids p1 and p2, whatever the case before it did.
        uploads = 0;
        openFilled(2);
        backend->on("POST", "/accommodation", c.reply);
        Pending<void> submitting(page->submit());
        ASSERT_TRUE(waitUntil([&] { return backend->count("POST", "/accommodation") >= 1; }));
        // The stalled request gets no answer, so the test clock is moved forward, by at most 45
        // seconds, until the page gives up waiting.
        if (c.reply.kind == FakeReply::Kind::Stall)
            ASSERT_TRUE(clock->advanceUntil(45s, [&] { return submitting.isDone(); }));
        ASSERT_TRUE(waitUntil([&] { return submitting.isDone(); }));
        EXPECT_EQ(deletedPhotos().size(), c.deleted ? 2 : 0);
        if (c.deleted) {
            const QStringList deleted = deletedPhotos();
            // Compared as a set, so the test does not depend on the order in which the deletions
            // arrive.
            EXPECT_EQ(QSet<QString>(deleted.begin(), deleted.end()), (QSet<QString>{"p1", "p2"}));
        }
        ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
        // An empty message in the table means that the text is left open. That a dialog appears at
        // all was checked just before.
        if (!c.message.isEmpty())
            EXPECT_EQ(errorDialogText(), c.message);
        EXPECT_FALSE(page->isSaving());
        EXPECT_FALSE(pushed->isDone());
        EXPECT_EQ(page->newPhotos().size(), 2);
        EXPECT_EQ(page->titleEdit()->text(), "Sunny room near campus");
        // The dialog has to go first. As the top route it would otherwise be what pop() removes,
        // and the page would stay on the stack.
        closeErrorDialog();
        navigator.pop();
    }
}

TEST_F(StayCreatePageTest, FieldErrorsOfTheServerRevealTheirField)
{
    // The server may name a field that has no place of its own on the page. currency leads to the
    // rent, longitude to the shared location anchor, and an index such as ".1" is ignored. With
    // two errors the messages keep the server's order, while the anchor order decides which one is
    // revealed: bookingFee, although amenities.0 was reported first.
    const struct {
        QList<QPair<QString, QString>> fields;
        QString revealed;
        QString message;
    } cases[] = {
        {{{"currency", "Only USD is accepted."}}, "monthlyPrice", "Only USD is accepted."},
        {{{"longitude", "Pin the property again."}}, "latitude", "Pin the property again."},
        {{{"photoIds.1", "This photo was not uploaded. Add it again."}}, "photoIds", "This photo was not uploaded. Add it again."},
        {{{"amenities.0", "Unknown facility."}, {"bookingFee", "Too large."}}, "bookingFee", "Unknown facility.\nToo large."},
    };
    for (const auto &c : cases) {
        backend->clearRequests();
        openFilled(2);
        backend->on("POST", "/accommodation", FakeReply::error(422, "UNPROCESSABLE_ENTITY", "Some fields cannot be accepted.", c.fields));
        submitAndSettle();
        ASSERT_TRUE(waitUntil([&] { return page->lastRevealed() != nullptr; }));
        EXPECT_EQ(page->lastRevealed(), page->anchor(c.revealed)) << c.revealed.toStdString();
        ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
        EXPECT_EQ(errorDialogText(), c.message);
        // A reply that refuses single fields counts as a refused save, so both uploads are
        // deleted.
        EXPECT_EQ(deletedPhotos().size(), 2);
        closeErrorDialog();
        navigator.pop();
    }
}

TEST_F(StayCreatePageTest, TheServersMessageOnTitleCityAndAddressStaysWithTheRejectedValue)
{
    openFilled();
    // Any town but Gweru will do here, since the test switches to Gweru later as the differing
    // value.
    page->setCity("Kwekwe");
    backend->on("POST", "/accommodation",
                FakeReply::error(422, "UNPROCESSABLE_ENTITY", "Some fields cannot be accepted.",
                                 {{"title", "This title is already used by another of your listings."},
                                  {"city", "We do not list stays in this town yet."},
                                  {"address", "Add a street or house number."}}));
    submitAndSettle();
    ASSERT_TRUE(waitUntil([&] { return page->lastRevealed() != nullptr; }));
    EXPECT_EQ(page->lastRevealed(), page->fieldOf("title"));
    EXPECT_EQ(errorOf("title"), "This title is already used by another of your listings.");
    EXPECT_EQ(errorOf("city"), "We do not list stays in this town yet.");
    EXPECT_EQ(errorOf("address"), "Add a street or house number.");
    // The page remembers the refused text next to the message. Comparing the current text with it
    // decides whether the message applies.
    EXPECT_EQ(page->rejectedValues().value("title"), "Sunny room near campus");
    closeErrorDialog();

    // One edit takes each message away; the old value brings it back.
    QTest::keyClick(page->titleEdit(), Qt::Key_Backspace);
    EXPECT_EQ(errorOf("title"), "");
    // Backspace took the final "s" of "campus", and typing it again restores exactly the refused
    // title.
    QTest::keyClick(page->titleEdit(), 's');
    EXPECT_EQ(errorOf("title"), "This title is already used by another of your listings.");

    QTest::keyClick(page->addressEdit(), 'A');
    EXPECT_EQ(errorOf("address"), "");
    QTest::keyClick(page->addressEdit(), Qt::Key_Backspace);
    EXPECT_EQ(errorOf("address"), "Add a street or house number.");

    const int gweru = page->cityBox()->findText("Gweru");
    page->cityBox()->setCurrentIndex(gweru);
    // setCurrentIndex() does not emit activated(), which a choice made by the user would, so the
    // test sends it by hand.
    emit page->cityBox()->activated(gweru);
    EXPECT_EQ(errorOf("city"), "");
    const int kwekwe = page->cityBox()->findText("Kwekwe");
    page->cityBox()->setCurrentIndex(kwekwe);
    emit page->cityBox()->activated(kwekwe);
    EXPECT_EQ(errorOf("city"), "We do not list stays in this town yet.");

    // The local rule still speaks first.
    page->titleEdit()->clear();
    QTest::keyClicks(page->titleEdit(), "Room");
    // "Room" has 4 characters, one too few. The page's own rule answers before any comparison with
    // the refused title.
    EXPECT_EQ(errorOf("title"), "Listing title must contain at least 5 characters.");
}

TEST_F(StayCreatePageTest, SubmitChecksTheFieldsThenTheLocationThenThePhotos)
{
    // The fields first.
    open();
    // Submitted untouched, so several fields fail together. All of them show their error, but the
    // page moves to the first, the title.
    submitAndSettle();
    EXPECT_EQ(page->lastRevealed(), page->fieldOf("title"));
    EXPECT_EQ(errorOf("title"), "Listing title must contain at least 5 characters.");
    EXPECT_EQ(errorOf("institutionId"), "Choose a university / college");
    EXPECT_EQ(errorOf("city"), "Enter the city or town.");
    EXPECT_EQ(errorOf("address"), "Enter the property address.");
    EXPECT_EQ(errorOf("monthlyPrice"), "Enter a valid rent");
    // Mistakes in fields are shown at the fields. Notices are kept for the location and the
    // photos, which have no text field to carry an error.
    EXPECT_TRUE(notices.isEmpty());

    // Then the coordinates, which are never typed.
    navigator.pop();
    openFilled();
    runSync(page->addFiles({}));
    // Latitudes end at 90, so 95 is no place on earth. The photo and the fields are valid, which
    // leaves the location as the one thing to complain about.
    page->applyLocation(LatLng{95, 10});
    submitAndSettle();
    EXPECT_EQ(notices, QStringList{"Use your current location while at the property before publishing."});
    EXPECT_EQ(page->lastRevealed(), page->locationButton());

    // Then the photos: an edit whose photos were all removed sends nothing.
    navigator.snackBars()->clear();
    notices.clear();
    navigator.pop();
    open(editableListing({{"images", QJsonArray{mediaUrl("a.jpg")}}}));
    page->removeRetainedPhoto(0);
    submitAndSettle();
    EXPECT_EQ(notices, QStringList{"Add at least one photo of the place."});
    EXPECT_EQ(page->lastRevealed(), page->photosHeading());
    // The check comes before the request, so the listing on the server keeps its photo.
    EXPECT_EQ(backend->count("PUT", "/accommodation/stay-1"), 0);
}

// ---- Photos ----

TEST_F(StayCreatePageTest, PickingAsksForTheFreeSlotsAndKeepsWhatFits)
{
    // Eight photos are held before the picker opens, which leaves two of the ten slots free.
    open();
    QList<PickedFile> eight;
    for (int i = 0; i < 8; ++i)
        eight.append(PickedFile{QString(), QStringLiteral("%1.jpg").arg(i), photoBytes(i)});
    runSync(page->addFiles(eight));
    ASSERT_EQ(page->photoCount(), 8);

    // Hands over three files although the page asks for two, to see that the page enforces the
    // limit itself.
    picker->files = {PickedFile{"/p/a.jpg", QString(), photoBytes(20)}, PickedFile{"/p/b.jpg", QString(), photoBytes(21)},
                     PickedFile{"/p/c.jpg", QString(), photoBytes(22)}};
    // The pick is now waiting for the source sheet, so the states in between can be checked:
    // submitting is blocked and the tile shows that it is busy.
    Pending<void> picking(page->pick());
    EXPECT_TRUE(page->isPicking());
    EXPECT_FALSE(page->submitButton()->isEnabled());
    EXPECT_EQ(page->addPhotosTile()->text(), QString::fromUtf8("Opening\u2026"));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<PhotoSourceSheet *>(navigator.topRoute()) != nullptr; }));
    qobject_cast<PhotoSourceSheet *>(navigator.topRoute())->galleryTile()->click();
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ImagePreviewScreen *>(navigator.topRoute()) != nullptr; }));
    // Confirms the preview. The photos are added after this step and not when the gallery returns
    // them.
    qobject_cast<ImagePreviewScreen *>(navigator.topRoute())->finish();
    ASSERT_TRUE(waitUntil([&] { return picking.isDone(); }));
    ASSERT_EQ(picker->requests.size(), 1);
    EXPECT_EQ(picker->requests[0].options.limit, 2);
    EXPECT_EQ(page->photoCount(), 10);
    // The second of the three files took the last slot. The third was dropped, and without a
    // notice, as the end of the test checks.
    EXPECT_EQ(page->newPhotos().last().bytes, photoBytes(21));
    EXPECT_EQ(page->photosHeading()->text(), "Photos (10/10)");
    // A full page offers no tile for adding more, so the accessor returns null.
    EXPECT_EQ(page->addPhotosTile(), nullptr);
    EXPECT_FALSE(page->isPicking());
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(StayCreatePageTest, AnOversizedPhotoIsSkippedWithOneNotice)
{
    open();
    // Zero bytes after a JPEG make the file larger without touching the picture, so just the size
    // differs from a normal photo.
    QByteArray oversized = photoBytes(1);
    oversized.append(QByteArray(6 * 1024 * 1024, '\0'));
    QByteArray exact = photoBytes(2);
    // Padded to exactly the limit, which is still allowed. Together with the oversized file this
    // pins the comparison to "larger than".
    exact.append(QByteArray(StayCreatePage::kMaxPhotoBytes - exact.size(), '\0'));
    runSync(page->addFiles({PickedFile{"/p/a.jpg", QString(), photoBytes(0)}, PickedFile{"/p/big.jpg", QString(), oversized},
                            PickedFile{"/p/c.jpg", QString(), exact}}));
    EXPECT_EQ(notices, QStringList{"Each photo must be 5 MB or smaller."});
    ASSERT_EQ(page->newPhotos().size(), 2);
    EXPECT_EQ(page->newPhotos()[0].bytes, photoBytes(0));
    EXPECT_EQ(page->newPhotos()[1].bytes.size(), StayCreatePage::kMaxPhotoBytes);

    // A file that cannot be read ends the pick with its notice; what was held stays.
    picker->files = {PickedFile{"/no/such/photo.jpg", QString(), std::nullopt}};
    navigator.snackBars()->clear();
    notices.clear();
    Pending<void> picking(page->pick());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<PhotoSourceSheet *>(navigator.topRoute()) != nullptr; }));
    qobject_cast<PhotoSourceSheet *>(navigator.topRoute())->galleryTile()->click();
    // No preview is confirmed in this round: the failed read ends the pick before that step.
    ASSERT_TRUE(waitUntil([&] { return picking.isDone(); }));
    EXPECT_EQ(notices, QStringList{"Could not open photos. Check photo access and try again."});
    EXPECT_EQ(page->newPhotos().size(), 2);
}

TEST_F(StayCreatePageTest, NewPhotosAreDecodedForTheirTilesAndUnreadableOnesShowABrokenTile)
{
    open();
    runSync(page->addFiles({PickedFile{"/p/a.jpg", QString(), photoBytes(0, QSize(1600, 1200))},
                            PickedFile{"/p/b.jpg", QString(), QByteArray("not a picture")}}));
    // decoded means that the attempt is over, not that it succeeded. The unreadable file sets it
    // too and is told apart by its null thumbnail.
    ASSERT_TRUE(waitUntil([&] { return page->newPhotos()[0].decoded && page->newPhotos()[1].decoded; }));
    const QImage thumbnail = page->newPhotos()[0].thumbnail;
    // The 4:3 picture becomes a square no wider than 400 pixels, yet no smaller than the tile it
    // has to fill.
    EXPECT_EQ(thumbnail.width(), thumbnail.height());
    EXPECT_LE(thumbnail.width(), 400);
    EXPECT_GE(thumbnail.width(), StayCreatePage::kTileSize);
    EXPECT_TRUE(page->newPhotos()[1].thumbnail.isNull());
    QStringList states;
    for (QWidget *tile : page->photoTiles()->findChildren<QWidget *>("newPhoto"))
        if (!tile->property("photoState").isNull())
            states << tile->property("photoState").toString();
    EXPECT_TRUE(states.contains("shown"));
    EXPECT_TRUE(states.contains("broken"));
    page->removeNewPhoto(0);
    EXPECT_EQ(page->newPhotos().size(), 1);
    EXPECT_EQ(page->photosHeading()->text(), "Photos (1/10)");
}

// ---- While saving ----

TEST_F(StayCreatePageTest, WhileSavingBackDoesNothingAndTheControlsAreDisabled)
{
    // One photo and a mixed audience keep the add tile and the vacancy box on the page. Both are
    // in the list of controls below and would otherwise be null.
    openFilled(1);
    page->chooseAudience("mixed");
    page->chooseVacancyGender("male");
    // Keeps the upload unanswered, so the page remains in its saving state for as long as the
    // checks need.
    backend->on("POST", "/accommodation/photos", FakeReply::json(QJsonObject{{"photo", QJsonObject{{"id", "p1"}}}}).held());
    Pending<void> submitting(page->submit());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(page->isSaving());
    // maybePop() asks the page first and reports false when it refuses, so the running save cannot
    // be left behind.
    EXPECT_FALSE(runSync(navigator.maybePop()));
    EXPECT_EQ(navigator.topRoute(), page);

    const QList<QWidget *> controls{page->titleEdit(),   page->typeBox(),      page->cityBox(),       page->addressEdit(),
                                    page->locationButton(), page->pinButton(), page->rentEdit(),      page->studentsEdit(),
                                    page->feeEdit(),     page->feeSwitch(),    page->audienceBox(),   page->vacancyBox(),
                                    page->phoneEdit(),   page->availableFromRow(), page->submitButton(), page->addPhotosTile()};
    for (QWidget *control : controls)
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    for (QCheckBox *box : page->findChildren<QCheckBox *>())
        EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
    for (QAbstractButton *remove : page->photoTiles()->findChildren<QAbstractButton *>("removePhoto"))
        EXPECT_FALSE(remove->isEnabled());
    // The institution picker stays as it is.
    EXPECT_TRUE(page->institutionPicker()->isEnabled());
    // A second submit starts nothing.
    runSync(page->submit());
    EXPECT_EQ(backend->count("POST", "/accommodation/photos"), 1);

    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return submitting.isDone(); }));
    EXPECT_EQ(pushed->get(), QVariant(true));
}

TEST_F(StayCreatePageTest, PinningWritesSixDecimalsAndShowsTheMapActions)
{
    open();
    EXPECT_EQ(page->locationActions(), nullptr);
    // Four decimals go in and six are written, padded with zeros. Before this call there is
    // neither a card nor any map action.
    page->applyLocation(LatLng{-17.8252, 31.0335});
    EXPECT_EQ(page->latitudeText(), "-17.825200");
    EXPECT_EQ(page->longitudeText(), "31.033500");
    ASSERT_NE(page->coordinatesCard(), nullptr);
    EXPECT_EQ(page->findChild<QLabel *>("coordinatesText")->text(), "-17.825200, 31.033500");
    auto *actions = qobject_cast<PropertyLocationActions *>(page->locationActions());
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->openButton()->text(), "Open in Google Maps");
    ASSERT_NE(actions->copyButton(), nullptr);
    EXPECT_EQ(actions->copyButton()->text(), "Copy coordinates");
}

TEST_F(StayCreatePageTest, WhileLocatingTheLocationControlsAndSubmitWait)
{
    // Registered before the page opens, so the page's location service finds this one. The
    // position is held back until the test releases it.
    auto geolocation = std::make_shared<FakeGeolocation>();
    geolocation->holdPositions = true;
    // More decimals than the page keeps: -19.4512345678 has to round to -19.451235, where cutting
    // it off would give -19.451234.
    geolocation->position = PlatformPosition{-19.4512345678, 29.8167891};
    PluginRegistry::instance().provide<Geolocation>(geolocation);
    openFilled();
    page->locationButton()->click();
    ASSERT_TRUE(waitUntil([&] { return geolocation->heldCount() == 1; }));
    EXPECT_TRUE(page->isLocating());
    for (QWidget *control : QList<QWidget *>{page->cityBox(), page->addressEdit(), page->pinButton(), page->submitButton()})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    // Locating blocks what the result may change, and submitting. The other fields can still be
    // edited, unlike while saving.
    EXPECT_TRUE(page->titleEdit()->isEnabled());
    runSync(page->submit());
    EXPECT_EQ(backend->count("POST", "/accommodation/photos"), 0);
    // Nothing was revealed, so submit() gave up before the field checks and not because of one.
    EXPECT_EQ(page->lastRevealed(), nullptr);

    geolocation->releasePosition();
    ASSERT_TRUE(waitUntil([&] { return !page->isLocating(); }));
    EXPECT_EQ(page->latitudeText(), "-19.451235");
    EXPECT_EQ(page->longitudeText(), "29.816789");
    EXPECT_TRUE(page->submitButton()->isEnabled());
    EXPECT_TRUE(page->cityBox()->isEnabled());
}

// ---- Screenshots ----

TEST_F(StayCreatePageTest, Screenshots)
{
    for (const char *theme : {"light", "dark"}) {
        // Set before the page is opened, so the page is built in the theme under test.
        useCatalogueTheme(QString::fromLatin1(theme));
        open(editableListing({{"images", QJsonArray{mediaUrl("a.jpg")}}}));
        runSync(page->addFiles({PickedFile{"/p/a.jpg", QString(), photoBytes(3, QSize(800, 600))}}));
        // Waits for the decoding, so the pictures show the new photo itself next to the one kept
        // from the listing.
        ASSERT_TRUE(waitUntil([&] { return page->newPhotos()[0].decoded; }));
        letRealTimePass(100ms);
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("stay_editor_wide_%1").arg(theme), QSize(1280, 900)).isEmpty());
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("stay_editor_narrow_%1").arg(theme), QSize(420, 900)).isEmpty());
        // Scrolls to the end, so the third picture covers the lower part of the form.
        page->scrollArea()->verticalScrollBar()->setValue(page->scrollArea()->verticalScrollBar()->maximum());
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("stay_editor_lower_%1").arg(theme), QSize(1024, 1400)).isEmpty());
        navigator.pop();
        open();
        // Submitting the empty page fills it with field errors, which the last picture records.
        submitAndSettle();
        letRealTimePass(450ms);
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("stay_editor_errors_%1").arg(theme), QSize(1024, 900)).isEmpty());
        navigator.pop();
    }
}

} // namespace
} // namespace nestova::test
