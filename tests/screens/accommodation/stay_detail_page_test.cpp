/*
 * Drives a stay's detail page on a real navigator against a fake HTTP backend, checking what the
 * page shows, which requests it sends and which route ends up on top. The base fixture's route
 * handlers read its members at request time, so a test changes the next answer by assigning a
 * member or by registering the route again. `open` builds a page, pushes it and waits for its
 * requests to finish; the tests then click buttons or hold the page's tasks in `Pending` and poll
 * with `waitUntil`. A derived fixture adds the contact sheet, and its last test takes screenshots
 * in two themes and two widths.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QUrlQuery>

#include "app/config/deployment_settings.h"
#include "app/providers/pending_applications.h"
#include "app/screens/accommodation/applications_screen.h"
#include "app/screens/accommodation/stay_contact.h"
#include "app/screens/accommodation/stay_detail_page.h"
#include "app/screens/shared/property_photo_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/widgets/photo_pager.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "app/services/utility/remote_content_cache.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/screenshot.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

// The sample listing with its photos emptied, so a page opened on it has no pager and loads no
// images. Callers get their own copy and overwrite single keys on it.
QJsonObject detailJson(const QString &id = QStringLiteral("s1"))
{
    QJsonObject listing = sampleListing(id);
    listing.insert("images", QJsonArray());
    return listing;
}

// A student ("u1") or the owner ("owner-1") on a shown navigator, with the stay and social
// routes of the fake backend; `serve` is what GET /accommodation/{id} answers.
class StayDetailTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("access-token-0123456789-abcdefghijkl"), QStringLiteral("refresh-1"));
        installStayRoutes(*backend);
        installSocialRoutes(*backend);
        // The handler captures `this` and reads `serve` at each request, so a test assigns the
        // member before the request it should answer and need not register the route again.
        backend->on("GET", "/accommodation/*", [this](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"listing", serve}});
        });
        // This path has the same shape as a detail path, so the list gets an exact route of its
        // own beside the wildcard one. Like `serve`, `applications` is read at each request.
        backend->on("GET", "/accommodation/applications", [this](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"applications", applications}});
        });
        backend->on("GET", "/accommodation/applications/pending-count",
                    FakeReply::json(QJsonObject{{"count", 0}}));
        backend->on("GET", "/expansion/badges/*", FakeReply::json(QJsonObject{{"items", QJsonArray()}}));
        navigator.resize(1000, 900);
        navigator.show();
        // A plain widget lies below the page, so a page that is popped or closes itself leaves
        // another route on top.
        navigator.push(new QWidget);
    }
    void TearDown() override
    {
        // Routes a test left open, dialogs included, are closed first. Popped widgets may be
        // waiting for deletion through the event queue, so those events are delivered by hand
        // while the backend still exists.
        while (navigator.canPop())
            navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendTest::TearDown();
    }

    // The id is not the listing owner's, which gives the contact and apply buttons, and the
    // student flag adds the save button. The backend's application check is made for this profile.
    StayProfile student() const
    {
        StayProfile p;
        p.id = "u1";
        p.isStudent = true;
        return p;
    }
    StayProfile owner() const
    {
        StayProfile p;
        p.id = "owner-1";
        p.isProvider = true;
        return p;
    }

    // Opens the page on `listing` and waits until its reload (and check) are over.
    StayDetailPage *open(const QJsonObject &listing, const StayProfile &profile, bool alreadyApplied = false,
                         bool settle = true)
    {
        // The page starts from the parsed listing and then reloads it. Serving the same JSON keeps
        // the reload from undoing what the test set up.
        serve = listing;
        const QString detailPath = QStringLiteral("/accommodation/") + listing.value("id").toString();
        // Taken before the push, because several tests open the same id more than once. On a
        // second opening the count is already 1, and waiting for more than 1 makes sure that the
        // reload seen is this page's own.
        const int loaded = count("GET", detailPath);
        api = std::make_shared<AccommodationApi>();
        page = new StayDetailPage(api, StayListing::fromJson(listing), profile,
                                  {CampusInstitution{"inst-1", "University of Ghana", "university"}}, alreadyApplied);
        // Held in a member so that the route's pending result outlives this function while the
        // page is open.
        pushed = std::make_unique<Pending<QVariant>>(navigator.push(page, QStringLiteral("StayDetailPage")));
        // A recorded request does not mean that its reply has been handled, hence the extra wait
        // for `idle`. EXPECT is used because ASSERT returns without a value, which does not
        // compile in a function that returns a pointer.
        if (settle)
            EXPECT_TRUE(waitUntil([&] { return count("GET", detailPath) > loaded && idle(); }));
        return page;
    }
    // Needs no open connection on the backend, no application check and no action running on the
    // page. `page` is tested before it is used, so a page that was already deleted gives false.
    bool idle() const { return backend->openConnections() == 0 && page && !page->isChecking() && !page->isBusy(); }
    // Compares the whole path, so a request to /accommodation/s1/status does not count for
    // /accommodation/s1. The total runs from the start of the test or from the last
    // `clearRequests`.
    int count(const QString &method, const QString &path) const
    {
        int n = 0;
        for (const RecordedRequest &request : backend->requests())
            if (request.method == method && request.path == path)
                ++n;
        return n;
    }
    // Gives an empty string while the top route has no error label, so tests can wait for the text
    // to become non-empty. The label holds markup; passing it through a text document drops the
    // tags and decodes the entities, which allows a comparison with plain text.
    QString errorDialogText() const
    {
        QWidget *top = navigator.topRoute();
        auto *label = top ? top->findChild<QLabel *>(QStringLiteral("appErrorMessage")) : nullptr;
        if (!label)
            return QString();
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }
    // Empty unless a snack bar is showing, so text left from an earlier one is not reported.
    QString snack() const
    {
        return navigator.snackBars()->isShowing() ? navigator.snackBars()->currentText() : QString();
    }
    // Looks in the top route alone: null means that the dialog is not open yet, and a button of
    // the page underneath is not found by mistake.
    QPushButton *dialogButton(const QString &name) const
    {
        QWidget *top = navigator.topRoute();
        return top ? top->findChild<QPushButton *>(name) : nullptr;
    }
    // ASSERT leaves just the function it stands in. When the button never appears, the failure is
    // recorded and nothing is clicked, but the calling test carries on.
    void clickDialogButtonWhenShown(const QString &name)
    {
        ASSERT_TRUE(waitUntil([&] { return dialogButton(name) != nullptr; }));
        dialogButton(name)->click();
    }

    QJsonObject serve = detailJson();
    QJsonArray applications;
    Navigator navigator;
    std::shared_ptr<AccommodationApi> api;
    // Becomes null when the page is deleted, which `idle` relies on. The navigator shows the page;
    // the fixture does not own it through this pointer.
    QPointer<StayDetailPage> page;
    // Declared after the navigator and therefore destroyed before it.
    std::unique_ptr<Pending<QVariant>> pushed;
};

// The fact lines, the fee line and the facilities follow the label tables.
TEST_F(StayDetailTest, TheBodyFollowsTheLabelTables)
{
    // Each case overlays its fields on the sample listing, and keys it leaves out keep the
    // sample's values. The last case names neither a room type nor facilities, so it expects the
    // sample's "Room for 2 students" and "Wi-Fi".
    struct Case {
        const char *name;
        QJsonObject fields;
        QStringList facts;
        QString fee;
        QStringList facilities;
    };
    // The two closing facts for the sample's institution and date. `open` passes a list with
    // inst-1 in it, which supplies the name; the third case uses inst-9, which is not in that
    // list, so the raw id is shown and the case spells out its facts.
    const QStringList tail{"For University of Ghana", "Available from 2024-09-01"};
    // Facility keys without a label are left out: "water" adds nothing beside "borehole_water",
    // and "pool" alone gives an empty list. An empty array is different and gives "Facilities not
    // specified". Fees of 0 and -3 both read as no fee, while 12.5 is printed as 12.50. A vacancy
    // gender of "either" adds a line after the spaces; "male" in the last case adds none.
    const Case cases[] = {
        {"mixed with an available-room line",
         {{"studentGenders", QJsonArray{"male", "female"}}, {"vacancyGender", "either"}, {"propertyType", "room_1"},
          {"bookingFee", 0}, {"amenities", QJsonArray{"wifi", "water", "borehole_water"}}},
         QStringList{"Room for 1 student", "2 spaces available", "Available room: Either boys or girls", "Mixed"} + tail,
         "No registration / booking fee",
         {"Wi-Fi", "Borehole water"}},
        {"girls only, no available-room line",
         {{"studentGenders", QJsonArray{"female"}}, {"propertyType", "room_10"}, {"bookingFee", 25},
          {"bookingFeeIncluded", false}, {"amenities", QJsonArray{"pool"}}},
         QStringList{"Room for 10 students", "2 spaces available", "Girls only"} + tail,
         "Registration / booking fee: USD 25.00 — charged separately from rent",
         {}},
        {"no preference, an unknown room type, a fee included, no facilities",
         {{"studentGenders", QJsonArray()}, {"propertyType", "cottage"}, {"bookingFee", 12.5},
          {"bookingFeeIncluded", true}, {"amenities", QJsonArray()}, {"institutionId", "inst-9"},
          {"availableFrom", QJsonValue::Null}},
         {"cottage", "2 spaces available", "Student preference not specified", "For inst-9", "Available now"},
         "Registration / booking fee: USD 12.50 — included in rent",
         {"Facilities not specified"}},
        {"a negative fee and an unknown single preference",
         {{"studentGenders", QJsonArray{"other"}}, {"vacancyGender", "male"}, {"bookingFee", -3}},
         QStringList{"Room for 2 students", "2 spaces available", "Student preference not specified"} + tail,
         "No registration / booking fee",
         {"Wi-Fi"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject listing = detailJson();
        // `insert` replaces a key that is already there. The null for `availableFrom` stays in the
        // object as an explicit null and must read "Available now".
        for (auto it = c.fields.begin(); it != c.fields.end(); ++it)
            listing.insert(it.key(), it.value());
        open(listing, student());
        EXPECT_EQ(page->factTexts(), c.facts);
        EXPECT_EQ(page->feeText(), c.fee);
        EXPECT_EQ(page->facilityTexts(), c.facilities);
        navigator.pop();
    }
    EXPECT_EQ(StayDetailPage::vacancyGenderLabel(QStringLiteral("female")), "Girls only");
    EXPECT_EQ(StayDetailPage::vacancyGenderLabel(std::nullopt), "Not specified");
    // Unknown types come back unchanged. "room_01" shows that the number is not simply parsed,
    // since it would then read as a room for 1 student.
    EXPECT_EQ(StayDetailPage::roomTypeLabel("room_11"), "room_11");
    EXPECT_EQ(StayDetailPage::roomTypeLabel("room_01"), "room_01");
}

TEST_F(StayDetailTest, ThePhotoChipFollowsThePagerAndAPlaceWithoutCoordinatesHasNoMapActions)
{
    QJsonObject listing = detailJson();
    // The chip and the index follow from the number of addresses, and nothing here waits for an
    // image to load.
    listing.insert("images", QJsonArray{"http://127.0.0.1:9/a.jpg", "http://127.0.0.1:9/b.jpg", "http://127.0.0.1:9/c.jpg"});
    open(listing, student());
    ASSERT_NE(page->pager(), nullptr);
    EXPECT_EQ(page->photoChipText(), "1 / 3");
    // The index counts from 0 and the chip from 1, so index 2 of three photos reads "3 / 3".
    page->pager()->setCurrentIndex(2);
    EXPECT_EQ(page->photoChipText(), "3 / 3");
    EXPECT_EQ(page->photoIndex(), 2);
    ASSERT_NE(page->locationActions(), nullptr);
    EXPECT_NE(page->locationActions()->copyButton(), nullptr);
    EXPECT_EQ(page->locationActions()->openButton()->text(), "Open in Google Maps");
    navigator.pop();

    // Starts again from the sample, which has no photos, so the pager is absent and the chip text
    // empty. Taking out the latitude alone is enough to remove the map actions, while the address
    // line stays.
    listing = detailJson();
    listing.remove("latitude");
    open(listing, student());
    EXPECT_EQ(page->pager(), nullptr);
    EXPECT_EQ(page->photoChipText(), "");
    EXPECT_EQ(page->locationActions(), nullptr);
    EXPECT_EQ(page->addressText(), "12 College Road, Kumasi");
}

// A tap on a photo opens the viewer at that photo; a drag across it only turns the page.
TEST_F(StayDetailTest, TappingAPhotoOpensTheViewerThere)
{
    QJsonObject listing = detailJson();
    listing.insert("images", QJsonArray{"http://127.0.0.1:9/a.jpg", "http://127.0.0.1:9/b.jpg", "http://127.0.0.1:9/c.jpg"});
    open(listing, student());
    ASSERT_NE(page->pager(), nullptr);
    // Moves away from the first photo, so that a viewer that started at 0 whatever was tapped
    // would fail the index check below.
    page->pager()->setCurrentIndex(2);
    QWidget *photo = page->pager()->page(2);
    const QPoint centre = photo->rect().center();
    // Press and release lie 40 pixels apart, which makes this a drag to the left and not a tap.
    QTest::mousePress(photo, Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseRelease(photo, Qt::LeftButton, Qt::NoModifier, centre - QPoint(40, 0));
    // Runs the queued events before the check, so a viewer opened by way of the event queue would
    // already be on top.
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator.topRoute(), page.data());

    // Press and release fall on the same point this time, so it counts as a tap.
    QTest::mouseClick(photo, Qt::LeftButton, Qt::NoModifier, centre);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<PropertyPhotoScreen *>(navigator.topRoute()) != nullptr; }));
    auto *viewer = qobject_cast<PropertyPhotoScreen *>(navigator.topRoute());
    // The viewer gets the page's whole list, not the tapped photo alone, so its index has the same
    // meaning as the pager's.
    EXPECT_EQ(viewer->images(), page->listing().images);
    EXPECT_EQ(viewer->index(), 2);
    navigator.pop();
}

// Who sees what: the owner manages, a student saves and applies, anyone else contacts and applies.
TEST_F(StayDetailTest, TheViewerDecidesTheBarsAndTheRequests)
{
    // Has an id that is not the owner's and sets neither the student nor the provider flag.
    StayProfile neither;
    neither.id = "u7";
    struct Case {
        const char *name;
        StayProfile profile;
        bool owner;
        bool save;
        int applicationRequests;
    };
    // The last number is how often the applications list is requested. An owner has nothing to
    // apply for, so the check is left out; the other two viewers cause one request each.
    const Case cases[] = {
        {"owner", owner(), true, false, 0},
        {"student", student(), false, true, 1},
        {"neither", neither, false, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one backend. Without this the third case would count 2 requests, the
        // student's and its own, where 1 is expected.
        backend->clearRequests();
        open(detailJson(), c.profile);
        // Controls that a viewer may not use are not there at all: their accessors return null, so
        // presence is checked before any text or enabled state.
        EXPECT_EQ(page->viewApplicationsButton() != nullptr, c.owner);
        EXPECT_EQ(page->manageButton() != nullptr, c.owner);
        EXPECT_EQ(page->contactButton() != nullptr, !c.owner);
        EXPECT_EQ(page->applyButton() != nullptr, !c.owner);
        EXPECT_EQ(page->safetyActions() != nullptr, !c.owner);
        EXPECT_EQ(page->saveButton() != nullptr, c.save);
        EXPECT_EQ(count("GET", "/accommodation/applications"), c.applicationRequests);
        // The entries are compared in order. The fourth depends on the status: an active listing
        // offers "Mark as rented", a rented one "Publish as available".
        if (c.owner) {
            QStringList entries;
            for (QAction *action : page->manageMenu()->actions())
                entries << action->text();
            EXPECT_EQ(entries, (QStringList{"Delete listing", "Edit listing", "Applications", "Mark as rented",
                                            "Unpublish listing"}));
        } else {
            EXPECT_EQ(page->applyButton()->text(), "Apply for this place");
            EXPECT_TRUE(page->applyButton()->isEnabled());
            EXPECT_EQ(page->contactButton()->text(), "Contact provider");
        }
        navigator.pop();
    }
}

TEST_F(StayDetailTest, AListingThatIsNotActiveShowsItsStatusAndDisablesTheActions)
{
    QJsonObject listing = detailJson();
    // The server's word "archived" is shown as "Unpublished". The status disables the three
    // actions, whereas the stale flag set next to it is what the icon stands for.
    listing.insert("status", "archived");
    listing.insert("stale", true);
    open(listing, student());
    EXPECT_EQ(page->statusChipText(), "Unpublished");
    EXPECT_FALSE(page->saveButton()->isEnabled());
    EXPECT_FALSE(page->contactButton()->isEnabled());
    EXPECT_FALSE(page->applyButton()->isEnabled());
    ASSERT_NE(page->staleIcon(), nullptr);
    EXPECT_EQ(page->staleIcon()->toolTip(), "Availability not recently confirmed");
    navigator.pop();

    // Passing true tells the page that the application is already known. It skips its own check,
    // so the total stays at the 1 request of the first page, and contacting is disabled along with
    // applying.
    open(detailJson(), student(), true);
    EXPECT_EQ(page->applyButton()->text(), "Already applied");
    EXPECT_FALSE(page->applyButton()->isEnabled());
    EXPECT_FALSE(page->contactButton()->isEnabled());
    EXPECT_EQ(count("GET", "/accommodation/applications"), 1) << "only the first page asked";
}

TEST_F(StayDetailTest, TheSaveToggleFlipsTheListingAndAFailureKeepsIt)
{
    open(detailJson(), student());
    EXPECT_EQ(page->saveButton()->toolTip(), "Save place");
    page->saveButton()->click();
    // Checked with no event loop in between, so the click itself must make the page busy. If that
    // came later, the wait below could end at once, before the PUT was recorded.
    EXPECT_TRUE(page->isBusy());
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
    EXPECT_EQ(count("PUT", "/accommodation/s1/saved"), 1);
    EXPECT_TRUE(page->listing().saved);
    EXPECT_EQ(page->saveButton()->toolTip(), "Remove saved place");

    // Registered after the first save has succeeded: the listing is now saved, so the next click
    // sends a DELETE, which is refused here.
    backend->on("DELETE", "/accommodation/*/saved", FakeReply::error(422, "save_paused", "Saving is paused."));
    page->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    EXPECT_EQ(errorDialogText(), "Saving is paused.");
    EXPECT_TRUE(page->listing().saved);
    // The page is free again while the error dialog is still open. A refused application behaves
    // differently and stays busy until its dialog is closed.
    EXPECT_FALSE(page->isBusy());
}

TEST_F(StayDetailTest, AFailedReloadKeepsTheListingAndSaysWhy)
{
    QJsonObject listing = detailJson();
    listing.insert("title", "Shown first");
    backend->on("GET", "/accommodation/*", FakeReply::error(404, "not_found", "This listing is no longer available."));
    serve = listing;
    api = std::make_shared<AccommodationApi>();
    // Pushed by hand, because the thing to wait for is the error dialog and not a page that has
    // settled as in `open`.
    page = new StayDetailPage(api, StayListing::fromJson(listing), student(), {}, false);
    pushed = std::make_unique<Pending<QVariant>>(navigator.push(page, QStringLiteral("StayDetailPage")));
    ASSERT_TRUE(waitUntil([&] { return errorDialogText() == "This listing is no longer available."; }));
    EXPECT_EQ(page->listing().title, "Shown first");
    // The first pop closes the error dialog, the second the page below it.
    navigator.pop();
    navigator.pop();

    backend->on("GET", "/accommodation/*", FakeReply::drop());
    page = new StayDetailPage(api, StayListing::fromJson(listing), student(), {}, false);
    pushed = std::make_unique<Pending<QVariant>>(navigator.push(page, QStringLiteral("StayDetailPage")));
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    EXPECT_EQ(errorDialogText(), kOfflineText) << "the client's own sentence for a dropped connection";
    EXPECT_EQ(page->listing().title, "Shown first");
}

TEST_F(StayDetailTest, RentedAndUnpublishedAskFirstWhilePublishingSendsAtOnce)
{
    open(detailJson(), owner());
    // Declined: nothing is sent.
    auto declining = std::make_unique<Pending<void>>(page->status("rented"));
    clickDialogButtonWhenShown("statusCancel");
    // Waits for the whole task and not just for the dialog to close, so a request sent after the
    // answer would already be counted.
    ASSERT_TRUE(waitUntil([&] { return declining->isDone(); }));
    EXPECT_EQ(count("PATCH", "/accommodation/s1/status"), 0);

    auto renting = std::make_unique<Pending<void>>(page->status("rented"));
    ASSERT_TRUE(waitUntil([&] { return dialogButton("statusConfirm") != nullptr; }));
    EXPECT_EQ(dialogButton("statusConfirm")->text(), "Mark rented");
    dialogButton("statusConfirm")->click();
    ASSERT_TRUE(waitUntil([&] { return renting->isDone(); }));
    ASSERT_EQ(count("PATCH", "/accommodation/s1/status"), 1);
    // Reads the last recorded request, so it holds as long as the page sends nothing after the
    // PATCH. The new status must come from the page's own update of its listing and not from
    // another load.
    EXPECT_EQ(backend->requests().last().json().toObject().value("status").toString(), "rented");
    EXPECT_EQ(page->listing().status, "rented");
    EXPECT_EQ(page->statusChipText(), "Rented");
    // The menu is read again because its fourth entry must have changed with the status.
    QStringList entries;
    for (QAction *action : page->manageMenu()->actions())
        entries << action->text();
    EXPECT_EQ(entries, (QStringList{"Delete listing", "Edit listing", "Applications", "Publish as available",
                                    "Unpublish listing"}));

    // `runSync` runs the task to its end and nobody answers a dialog here, so finishing shows that
    // publishing does not ask. The total of 2 is one request for "rented" and one for "active";
    // the declined attempt added none.
    runSync(page->status("active"));
    EXPECT_EQ(count("PATCH", "/accommodation/s1/status"), 2);
    EXPECT_EQ(page->listing().status, "active");
}

TEST_F(StayDetailTest, DeleteAsksThenRefreshesTheCounterNotifiesAndCloses)
{
    QJsonObject listing = detailJson();
    listing.insert("title", "Garden flat");
    open(listing, owner());
    auto declining = std::make_unique<Pending<void>>(page->deleteListing());
    // The dialog is recognised by the object name of its route. Its labels are then collected as a
    // list, so the check does not depend on their order.
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute() && navigator.topRoute()->objectName() == "confirmRemoval"; }));
    const QList<QLabel *> labels = navigator.topRoute()->findChildren<QLabel *>();
    QStringList texts;
    for (QLabel *label : labels)
        texts << label->text();
    EXPECT_TRUE(texts.contains("Delete listing?"));
    EXPECT_TRUE(texts.contains("Remove “Garden flat” from availability? If it has applications, it will be archived "
                               "with its history preserved. Otherwise, the listing and its photos will be deleted."));
    navigator.pop(); // dismissed
    // Closing the dialog without choosing counts as a refusal: the task ends and no DELETE is
    // sent.
    ASSERT_TRUE(waitUntil([&] { return declining->isDone(); }));
    EXPECT_EQ(count("DELETE", "/accommodation/s1"), 0);

    // Attaching makes the counter send a first request. It is waited for, so that it cannot be
    // mistaken for the refresh that the deletion causes.
    PendingApplications::shared().attach();
    ASSERT_TRUE(waitUntil([&] { return count("GET", "/accommodation/applications/pending-count") == 1; }));
    // This is 1 here, so the deletion must bring the total to 2.
    const int counts = count("GET", "/accommodation/applications/pending-count");
    auto deleting = std::make_unique<Pending<void>>(page->deleteListing());
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute() && navigator.topRoute()->objectName() == "confirmRemoval"; }));
    QPushButton *remove = nullptr;
    for (QPushButton *button : navigator.topRoute()->findChildren<QPushButton *>())
        if (button->text() == "Delete")
            remove = button;
    ASSERT_NE(remove, nullptr);
    remove->click();
    // The counts below are read without another wait, so the refresh of the counter must have
    // reached the backend before the task ends.
    ASSERT_TRUE(waitUntil([&] { return deleting->isDone(); }));
    EXPECT_EQ(count("DELETE", "/accommodation/s1"), 1);
    EXPECT_EQ(count("GET", "/accommodation/applications/pending-count"), counts + 1);
    // The snack bar belongs to the navigator, not to the page, so it can still be read after the
    // page has closed.
    EXPECT_EQ(snack(), StayDetailPage::kDeletedText);
    EXPECT_NE(navigator.topRouteName(), "StayDetailPage");
    // The counter is shared by the whole process; detaching keeps it from staying attached in the
    // tests that follow.
    PendingApplications::shared().detach();
}

TEST_F(StayDetailTest, AFailedDeleteKeepsThePage)
{
    open(detailJson(), owner());
    backend->on("DELETE", "/accommodation/*", FakeReply::error(403, "forbidden", "Only the owner can delete this listing."));
    auto deleting = std::make_unique<Pending<void>>(page->deleteListing());
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute() && navigator.topRoute()->objectName() == "confirmRemoval"; }));
    for (QPushButton *button : navigator.topRoute()->findChildren<QPushButton *>())
        if (button->text() == "Delete")
            button->click();
    // Waits for the exact message, because the confirmation dialog may still be on top just after
    // the click.
    ASSERT_TRUE(waitUntil([&] { return errorDialogText() == "Only the owner can delete this listing."; }));
    // Closes the error dialog. After that the task must end with the page on top again and not
    // busy.
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return deleting->isDone(); }));
    EXPECT_EQ(navigator.topRouteName(), "StayDetailPage");
    EXPECT_FALSE(page->isBusy());
}

TEST_F(StayDetailTest, ViewApplicationsOpensTheProviderViewAndReloadsOnReturn)
{
    open(detailJson(), owner());
    // Taken once `open` has settled. With 1 load so far, the return from the applications screen
    // must bring it to 2.
    const int loads = count("GET", "/accommodation/s1");
    page->viewApplicationsButton()->click();
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteName() == "ApplicationsScreen"; }));
    auto *screen = qobject_cast<ApplicationsScreen *>(navigator.topRoute());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isProviderView());
    EXPECT_EQ(screen->listingId(), std::optional<QString>("s1"));
    navigator.pop();
    EXPECT_TRUE(waitUntil([&] { return count("GET", "/accommodation/s1") == loads + 1; }))
        << count("GET", "/accommodation/s1") << " " << loads;
}

// ---- Applying ----

TEST_F(StayDetailTest, TheApplicationCheckFollowsTheServerAndCanBeRetried)
{
    // An application for another listing must not count: the check compares each `listingId` with
    // the page's own id.
    applications = QJsonArray{QJsonObject{{"listingId", "s9"}}};
    open(detailJson(), student());
    EXPECT_FALSE(page->alreadyApplied());
    EXPECT_TRUE(page->applyButton()->isEnabled());
    navigator.pop();

    // The matching entry stands second, so looking at the first one alone would not be enough.
    applications = QJsonArray{QJsonObject{{"listingId", "s9"}}, QJsonObject{{"listingId", "s1"}}};
    open(detailJson(), student());
    EXPECT_TRUE(page->alreadyApplied());
    EXPECT_EQ(page->applyButton()->text(), "Already applied");
    EXPECT_FALSE(page->applyButton()->isEnabled());
    EXPECT_TRUE(page->contactButton()->isEnabled()) << "only the applications screen's flag disables contacting";
    navigator.pop();

    // After a failed check it is unknown whether the student has applied. Apply therefore stays
    // disabled and a retry button takes over the way forward.
    backend->on("GET", "/accommodation/applications", FakeReply::error(503, "down", "Try later"));
    open(detailJson(), student());
    EXPECT_TRUE(page->checkFailed());
    EXPECT_FALSE(page->applyButton()->isEnabled());
    ASSERT_NE(page->retryCheckButton(), nullptr);
    EXPECT_EQ(page->retryCheckButton()->text(), "Retry application check");

    applications = QJsonArray();
    // The fixed 503 replaced the fixture's handler, so the handler is registered again before the
    // retry.
    backend->on("GET", "/accommodation/applications", [this](const RecordedRequest &) {
        return FakeReply::json(QJsonObject{{"applications", applications}});
    });
    // The wait relies on the click starting the check before it returns; otherwise `idle` could
    // already be true from the failed one.
    page->retryCheckButton()->click();
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_FALSE(page->checkFailed());
    EXPECT_EQ(page->retryCheckButton(), nullptr);
    EXPECT_TRUE(page->applyButton()->isEnabled());
}

TEST_F(StayDetailTest, ApplyingAsksFirstAndCancellingSendsNothing)
{
    open(detailJson(), student());
    page->applyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialogButton("applyCancel") != nullptr; }));
    EXPECT_TRUE(page->isBusy()) << "busy through the dialog";
    EXPECT_EQ(page->contactButton()->text(), "Please wait…");
    dialogButton("applyCancel")->click();
    // After cancelling, the page must leave the busy state by itself and offer Apply again, which
    // the second attempt below uses.
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
    EXPECT_EQ(count("POST", "/accommodation/s1/applications"), 0);
    EXPECT_EQ(page->applyButton()->text(), "Apply for this place");

    page->applyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialogButton("applyConfirm") != nullptr; }));
    dialogButton("applyConfirm")->click();
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
    ASSERT_EQ(count("POST", "/accommodation/s1/applications"), 1);
    // The POST is still the last request when the page is free again, so the page marks the place
    // as applied without asking the server once more. The body holds the message and nothing else.
    EXPECT_EQ(backend->requests().last().json().toObject(),
              (QJsonObject{{"message", "I would like to apply for this place."}}));
    EXPECT_TRUE(page->alreadyApplied());
    EXPECT_EQ(page->applyButton()->text(), "Already applied");
    EXPECT_EQ(snack(), StayDetailPage::kAppliedText);
}

TEST_F(StayDetailTest, ARefusedApplicationShowsTheDetailsAndAConflictChecksAgain)
{
    open(detailJson(), student());
    backend->on("POST", "/accommodation/*/applications",
                FakeReply::error(409, "already_applied", "You already applied for this place."));
    // The page's first check has already run and found nothing, so any rise from here comes from
    // the refused application.
    const int checks = count("GET", "/accommodation/applications");
    page->applyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialogButton("applyConfirm") != nullptr; }));
    // Changed after the first check and before the confirmation, so a second check is needed to
    // see it. This puts the page in the position of a student who applied from elsewhere in the
    // meantime.
    applications = QJsonArray{QJsonObject{{"listingId", "s1"}}};
    dialogButton("applyConfirm")->click();
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    // Apply errors add the code and the HTTP status in brackets to the server's message, whereas
    // the save error above shows the message alone.
    EXPECT_EQ(errorDialogText(), "You already applied for this place. (already_applied, HTTP 409)");
    EXPECT_TRUE(page->isBusy());
    // Closing the dialog lets the page finish. After the 409 it asks for the applications once
    // more, finds s1 and turns the button to "Already applied".
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(count("GET", "/accommodation/applications"), checks + 1);
    EXPECT_EQ(page->applyButton()->text(), "Already applied");

    // Any other refusal shows its details and checks nothing.
    navigator.pop();
    // Emptied again, so the new page's check finds nothing and Apply is enabled.
    applications = QJsonArray();
    open(detailJson(), student());
    backend->on("POST", "/accommodation/*/applications", FakeReply::error(422, "closed", "Applications are closed."));
    const int before = count("GET", "/accommodation/applications");
    page->applyButton()->click();
    clickDialogButtonWhenShown("applyConfirm");
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    EXPECT_EQ(errorDialogText(), "Applications are closed. (closed, HTTP 422)");
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    // A 422 says nothing about an earlier application, so the number of checks stays where it was
    // and the place remains open to apply for.
    EXPECT_EQ(count("GET", "/accommodation/applications"), before);
    EXPECT_FALSE(page->alreadyApplied());
}

TEST_F(StayDetailTest, TheFeeLinesOfThePageAndTheDialogDiffer)
{
    struct Case {
        double fee;
        bool included;
        QString page;
        QString dialog;
    };
    // The page separates the parts with a dash, the dialog uses brackets and a full stop. At 0
    // both report no fee, but at -2 the page still does while the dialog prints the amount, so a
    // change to one line does not carry over to the other.
    const Case cases[] = {
        {0, false, "No registration / booking fee", "No registration / booking fee."},
        {25, false, "Registration / booking fee: USD 25.00 — charged separately from rent",
         "Registration / booking fee: USD 25.00 (additional to rent)."},
        {7.5, true, "Registration / booking fee: USD 7.50 — included in rent",
         "Registration / booking fee: USD 7.50 (included in rent)."},
        {-2, false, "No registration / booking fee", "Registration / booking fee: USD -2.00 (additional to rent)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fee);
        // The fee is set on the parsed listing itself, and both functions take nothing but a
        // listing, so no page is opened here.
        StayListing listing = StayListing::fromJson(detailJson());
        listing.bookingFee = c.fee;
        listing.bookingFeeIncluded = c.included;
        EXPECT_EQ(stayPageFeeLine(listing), c.page);
        EXPECT_EQ(applyDialogFeeLine(listing), c.dialog);
    }
    // The dialog is built but never shown; its labels exist from construction on. The lines must
    // appear in the order title, price, fee, prompt, with the price taken from `priceLabel` so
    // that the sample's amount is not repeated here.
    ApplyForPlaceDialog dialog(StayListing::fromJson(detailJson()));
    QStringList lines;
    for (QLabel *label : dialog.findChildren<QLabel *>(QStringLiteral("applyLine")))
        lines << label->text();
    EXPECT_EQ(lines, (QStringList{"Bright room near campus", StayListing::fromJson(detailJson()).priceLabel(),
                                  "Registration / booking fee: USD 15.50 (additional to rent).",
                                  ApplyForPlaceDialog::kPrompt}));
}

// ---- Contacting ----

class StayContactTest : public StayDetailTest {
protected:
    // Sets the answer to the next contact request. The sheet's rows follow from it, so a test that
    // needs certain details calls this before `openSheet`.
    void serveContact(const QJsonObject &contact)
    {
        backend->on("GET", "/accommodation/*/contact", FakeReply::json(QJsonObject{{"contact", contact}}));
    }
    // Opens the sheet and leaves it open.
    void openSheet()
    {
        // The task stays pending while the sheet is open, so it is kept in a member and the wait
        // is for the sheet's widget instead.
        sheet = std::make_unique<Pending<void>>(page->contact());
        ASSERT_TRUE(waitUntil([&] { return navigator.topRoute() && navigator.topRoute()->findChild<QWidget *>("contactSheet"); }));
    }
    // Null stands for a row that the sheet does not offer, which tests compare with what a case
    // expects. As it searches the top route, it works just while the sheet is there.
    QPushButton *row(const QString &name) const
    {
        return navigator.topRoute() ? navigator.topRoute()->findChild<QPushButton *>(name) : nullptr;
    }
    // Done once the sheet has closed. Tests wait for that before they expect the page to be free
    // or open the next sheet.
    std::unique_ptr<Pending<void>> sheet;
};

TEST_F(StayContactTest, TheRowsFollowThePhoneAndTheLinksCarryTheirPartsEncoded)
{
    // Changes one field on a copy of the current settings, so the host of the chat link is known
    // to the test and the other settings keep their values.
    DeploymentSettings settings = DeploymentSettings::current();
    settings.whatsAppHost = QStringLiteral("chat.example.org");
    DeploymentSettings::override(settings);
    struct Case {
        const char *name;
        QJsonValue phone;
        bool call;
        QString whatsAppPath; // empty: no row
    };
    // The chat path needs bare digits with the country code: "+263 77 123 4567" loses its plus and
    // blanks, "00263…" its two zeros, and "077 123 4567" gets 263 in place of the 0, so the three
    // give the same path. "+ () -" has no digit left and gets no chat row, yet it is not empty and
    // keeps its call row.
    const Case cases[] = {
        {"international with a plus and blanks", "+263 77 123 4567", true, "/263771234567"},
        {"local with a leading 0", "077 123 4567", true, "/263771234567"},
        {"with a leading 00", "00263 77 123 4567", true, "/263771234567"},
        {"symbols only", "+ () -", true, ""},
        {"empty", "", false, ""},
        {"absent", QJsonValue::Undefined, false, ""},
    };
    QJsonObject listing = detailJson();
    // Each sign in this title has a meaning in a URL: & separates query items, # starts the
    // fragment, % starts an escape, and + can be read as a blank.
    listing.insert("title", "Room & board #2 at 100% + more?");
    open(listing, student());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Left unescaped in a mailto link, the "?cc=" in this address would start the query and
        // add a copy header.
        QJsonObject contact{{"displayName", "Kofi Owusu"}, {"email", "kofi+stays@example.com?cc=evil@example.com"}};
        // An undefined value leaves the key out, so "absent" differs from the empty string of the
        // case before it.
        if (!c.phone.isUndefined())
            contact.insert("phone", c.phone);
        serveContact(contact);
        // Each case counts its opened links from 0: the mail is the first, the call the second.
        urls->opened.clear();
        openSheet();
        EXPECT_TRUE(page->isBusy()) << "busy while the sheet is open";
        EXPECT_EQ(page->contactButton()->text(), "Please wait…");
        EXPECT_EQ(navigator.topRoute()->findChild<QLabel *>("contactTitle")->text(), "Contact Kofi Owusu");
        EXPECT_EQ(row("contactCall") != nullptr, c.call);
        EXPECT_EQ(row("contactWhatsApp") != nullptr, !c.whatsAppPath.isEmpty());

        row("contactEmail")->click();
        ASSERT_TRUE(waitUntil([&] { return urls->opened.size() == 1; }));
        const QUrl mail = urls->opened.last();
        EXPECT_EQ(mail.scheme(), "mailto");
        // The whole address comes back as the path, so its question mark was encoded and did not
        // end the address.
        EXPECT_EQ(mail.path(QUrl::FullyDecoded), "kofi+stays@example.com?cc=evil@example.com");
        const QUrlQuery mailQuery(mail);
        EXPECT_EQ(mailQuery.queryItems(QUrl::FullyDecoded).size(), 2) << "no part of the data adds a header";
        EXPECT_EQ(mailQuery.queryItemValue("subject", QUrl::FullyDecoded), "Enquiry: Room & board #2 at 100% + more?");
        EXPECT_EQ(mailQuery.queryItemValue("body", QUrl::FullyDecoded),
                  "Hello, I am interested in Room & board #2 at 100% + more? on Nestova. Is it still available?");
        // An unencoded # would have cut the subject after "Room & board " and turned the rest into
        // a fragment.
        EXPECT_FALSE(mail.hasFragment());
        // A re-parse of the text the launcher hands on gives the same parts.
        EXPECT_EQ(QUrlQuery(QUrl(mail.toString(QUrl::FullyEncoded))).queryItemValue("subject", QUrl::FullyDecoded),
                  "Enquiry: Room & board #2 at 100% + more?");

        if (c.call) {
            row("contactCall")->click();
            ASSERT_TRUE(waitUntil([&] { return urls->opened.size() == 2; }));
            const QUrl tel = urls->opened.last();
            EXPECT_EQ(tel.scheme(), "tel");
            // The call link keeps the blanks and the plus; the clean-up to bare digits is for the
            // chat link.
            EXPECT_EQ(tel.path(QUrl::FullyDecoded), c.phone.toString()) << "the phone as received";
        }
        if (!c.whatsAppPath.isEmpty()) {
            // Measured here so that the chat check does not depend on how many links this case has
            // opened before.
            const qsizetype before = urls->opened.size();
            row("contactWhatsApp")->click();
            ASSERT_TRUE(waitUntil([&] { return urls->opened.size() == before + 1; }));
            const QUrl chat = urls->opened.last();
            EXPECT_EQ(chat.scheme(), "https");
            EXPECT_EQ(chat.host(), "chat.example.org");
            EXPECT_EQ(chat.path(), c.whatsAppPath);
            // Parsed again from the encoded text, as a receiving app would do it. A bare & in the
            // title would split the text and give more than one item.
            const QUrlQuery chatQuery(QUrl(chat.toString(QUrl::FullyEncoded)));
            EXPECT_EQ(chatQuery.queryItems(QUrl::FullyDecoded).size(), 1);
            EXPECT_EQ(chatQuery.queryItemValue("text", QUrl::FullyDecoded),
                      "Hello, I am interested in Room & board #2 at 100% + more? on Nestova. Is it available?");
        }
        EXPECT_TRUE(navigator.topRoute()->findChild<QWidget *>("contactSheet")) << "the links leave the sheet open";
        // Closing the sheet ends the task, and the page must be free before the next case can open
        // its own.
        navigator.pop();
        ASSERT_TRUE(waitUntil([&] { return sheet->isDone(); }));
        EXPECT_FALSE(page->isBusy());
    }
}

TEST_F(StayContactTest, ALinkThatOpensNothingIsReportedAndTheSheetStays)
{
    open(detailJson(), student());
    // Two ways for a link to fail: the opener reports no success, or it fails with an error code.
    // Both must lead to the same message.
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        urls->succeed = false;
        urls->failWith = failing ? QStringLiteral("no_app") : QString();
        // Takes away the message of the first round; otherwise the wait in the second round would
        // be met by the old text.
        navigator.snackBars()->clear();
        openSheet();
        row("contactCall")->click();
        ASSERT_TRUE(waitUntil([&] { return !snack().isEmpty(); }));
        EXPECT_EQ(snack(), "Could not open an app for this contact method.");
        EXPECT_TRUE(navigator.topRoute()->findChild<QWidget *>("contactSheet"));
        navigator.pop();
        ASSERT_TRUE(waitUntil([&] { return sheet->isDone(); }));
    }
}

TEST_F(StayContactTest, MessageInNestovaClosesTheSheetAndOpensTheEnquiry)
{
    // The conversation's first message carries the stay's marker, which names a server id.
    const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    // The same id appears in the path of the enquiry request checked below.
    open(detailJson(id), student());
    openSheet();
    row("contactMessage")->click();
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteName() == "ConversationScreen"; }));
    EXPECT_EQ(count("POST", "/provider/listings/stay/" + id + "/enquiry"), 1);
    // Read without a wait: by the time the conversation is on top, the sheet and its task must
    // already be finished.
    EXPECT_TRUE(sheet->isDone());
}

TEST_F(StayContactTest, AFailedContactRequestShowsTheReasonAndNoSheet)
{
    open(detailJson(), student());
    backend->on("GET", "/accommodation/*/contact", FakeReply::error(403, "hidden", "The provider hides contact details."));
    // Goes through the button, unlike `openSheet`, which calls the page directly and then waits
    // for a sheet that never comes in this case.
    page->contactButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    EXPECT_EQ(errorDialogText(), "The provider hides contact details.");
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
    EXPECT_EQ(navigator.topRouteName(), "StayDetailPage");
}

// ---- Screenshots ----

// The student's page with photos, the contact sheet and the apply dialog, and the owner's page of
// a rented stay; light and dark, wide and narrow.
TEST_F(StayContactTest, TheStayPageInLightAndDarkWideAndNarrow)
{
    // Gives this test a cache object of its own; `resetShared` at the end puts an end to its use.
    RemoteContentCache::setShared(std::make_shared<RemoteContentCache>(QString()));
    // Three different colours, so the photos can be told apart in the pictures.
    const QColor colours[] = {QColor(0x5C, 0x8D, 0xD6), QColor(0xE0, 0x9F, 0x5A), QColor(0x6B, 0xB3, 0x7E)};
    QJsonArray images;
    for (int i = 0; i < 3; ++i) {
        backend->on("GET", QStringLiteral("/photos/%1.png").arg(i),
                    FakeReply::raw(encodedImage(colours[i], QSize(640, 400)), "image/png"));
        // The fake backend serves the photos too, so their addresses start with its own root.
        images.append(backend->apiRoot() + QStringLiteral("/photos/%1.png").arg(i));
    }
    QJsonObject listing = detailJson();
    listing.insert("images", images);
    listing.insert("title", "Garden room in Mount Pleasant");
    listing.insert("city", "Harare");
    listing.insert("studentGenders", QJsonArray{"male", "female"});
    listing.insert("vacancyGender", "either");
    listing.insert("amenities", QJsonArray{"wifi", "solar_backup", "chairs_desks", "borehole_water", "cupboards"});
    listing.insert("description", "A quiet garden room ten minutes' walk from the main gate. Water and electricity included.");
    // Filled during the light pass and read during the dark one, so light must come first in the
    // loop. The key is the name up to the hyphen, for example "stay_detail_student_1280", which
    // pairs shots of the same width.
    QHash<QString, QColor> lightBackground;
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const int width : {1280, 600}) {
            navigator.resize(width, 900);
            open(listing, student());
            // Lets queued layout and paint events run before the picture is taken.
            QCoreApplication::processEvents();
            const QString name = QStringLiteral("stay_detail_student_%1-%2").arg(width).arg(QLatin1String(theme));
            const QString file = saveScreenshot(&navigator, name, QSize(width, 900));
            ASSERT_FALSE(file.isEmpty());
            const QImage shot(file);
            // A point 4 pixels from the left edge at half height, where the page's background is
            // expected to show and not its content.
            const QColor background = shot.pixelColor(4, shot.height() / 2);
            EXPECT_TRUE(nearColour(background, QColor::fromRgba(ThemeScope::of(page).scaffoldBackground))) << name.toStdString();
            // The dark background must differ from the light one by more than the tolerance of 24,
            // which catches a theme switch that did not reach the page.
            if (QLatin1String(theme) == QLatin1String("light"))
                lightBackground.insert(name.section('-', 0, 0), background);
            else
                EXPECT_FALSE(nearColour(background, lightBackground.value(name.section('-', 0, 0)), 24)) << name.toStdString();
            // A second picture shows the end of the page. Scrolling back to 0 afterwards gives the
            // sheet and dialog pictures the same starting view.
            if (auto *body = page->findChild<QScrollArea *>(QStringLiteral("stayDetailBody"))) {
                body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
                saveScreenshot(&navigator, QStringLiteral("stay_detail_student_end_%1-%2").arg(width).arg(QLatin1String(theme)),
                               QSize(width, 900));
                body->verticalScrollBar()->setValue(0);
            }
            // The sheet and the dialog are taken at one width per theme, which is why their names
            // carry no width.
            if (width == 1280) {
                openSheet();
                saveScreenshot(&navigator, QStringLiteral("stay_detail_contact_sheet-%1").arg(QLatin1String(theme)), QSize(width, 900));
                navigator.pop();
                // The contact task has to end before Apply is clicked, as the page is busy while
                // the sheet is open.
                ASSERT_TRUE(waitUntil([&] { return sheet->isDone(); }));
                page->applyButton()->click();
                ASSERT_TRUE(waitUntil([&] { return dialogButton("applyCancel") != nullptr; }));
                saveScreenshot(&navigator, QStringLiteral("stay_detail_apply_dialog-%1").arg(QLatin1String(theme)), QSize(width, 900));
                // Cancelling closes the dialog without sending an application, and the page has to
                // be free again before it is popped.
                dialogButton("applyCancel")->click();
                ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
            }
            navigator.pop();

            // Changes a copy, so the next width starts again from the active listing.
            QJsonObject rented = listing;
            rented.insert("status", "rented");
            open(rented, owner());
            saveScreenshot(&navigator, QStringLiteral("stay_detail_owner_%1-%2").arg(width).arg(QLatin1String(theme)),
                           QSize(width, 900));
            navigator.pop();
        }
    }
    RemoteContentCache::resetShared();
}

} // namespace
} // namespace nestova::test
