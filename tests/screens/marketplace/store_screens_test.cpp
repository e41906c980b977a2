/*
 * Drives the marketplace store screens against a fake backend, image picker, URL launcher and
 * clock, and checks both what the screens show and which requests they send. A screen is pushed on
 * the navigator, its action is started, the test waits for a condition, then compares the recorded
 * requests with the screen's state. The route handlers read the fixture's fields when a request
 * arrives, so a test changes a reply by setting a field first, and holds a reply to look at a
 * screen while it waits. The editor tests follow photos from the picker through upload to the
 * store write, and the directory tests cover search, filters, paging and the map. The last test
 * saves screenshots of these screens and the seller's tools in both themes.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "app/screens/chat/conversation_screen.h"
#include "app/screens/marketplace/store_detail_screen.h"
#include "app/screens/marketplace/store_directory.h"
#include "app/screens/marketplace/store_edit_screen.h"
#include "app/screens/shared/image_preview_screen.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/services/business/market_vocabulary.h"
#include "app/services/business/marketplace_api.h"
#include "app/widgets/failure_view.h"
#include "engine/plugin_registry.h"
#include "tests/screens/marketplace/marketplace_fixture.h"
#include "tests/support/fake_image_picker.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/screenshot.h"
#include "app/screens/marketplace/seller_dashboard_screen.h"
#include "app/screens/marketplace/seller_listings_screen.h"
#include "app/screens/marketplace/service_availability_screen.h"
#include "app/screens/marketplace/service_appointment_screen.h"
#include "app/screens/marketplace/owned_stores.h"
#include "engine/theme/theme_scope.h"
#include "app/widgets/form_field.h"
#include "app/widgets/market_basket_icon.h"
#include "app/widgets/market_city_picker.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/store_discovery_card.h"
#include "engine/app_bar.h"
#include "engine/async/detached.h"
#include "tests/support/fake_url_launcher.h"
#include <QImage>
#include <QToolButton>

namespace nestova::test {
namespace {

// The default owner "seller-1" differs from the signed-in "me", so a test is a visitor unless it
// changes userId or the owner. Both photo arrays are emptied together, because the editor pairs
// ids and images by position; a test that wants photos inserts both.
QJsonObject storeJson(const QString &id, const QString &ownerId = QStringLiteral("seller-1"))
{
    QJsonObject store = sampleMarketStore(id);
    store.insert("ownerId", ownerId);
    store.insert("images", QJsonArray());
    store.insert("photoIds", QJsonArray());
    return store;
}

// The index picks the hue, so a test can recognise a photo later by encoding the same index again.
// The hue step is 40 degrees modulo 360, so indexes nine apart give the same picture: 0 and 9 are
// both hue 0, and 20 gives hue 80 just as 2 does. Compare photos only between indexes that differ
// modulo 9.
QByteArray storePhotoBytes(int i)
{
    return encodedImage(QColor::fromHsv((i * 40) % 360, 200, 200), QSize(48, 36), "JPEG");
}

// The marketplace routes of the fixture, the signed-in user "me", one store "s1" and the store
// writes and photo uploads, each recorded.
class StoreScreensTest : public MarketplaceFixture {
protected:
    void SetUp() override
    {
        MarketplaceFixture::SetUp();
        picker = std::make_shared<FakeImagePicker>();
        PluginRegistry::instance().provide<ImagePicker>(picker);
        // userId and holdMe are read when the request comes in, not here. A test that wants
        // another viewer, or one whose id has not come yet, must set them before it opens the
        // page.
        backend->on("GET", "/auth/me", [this](const RecordedRequest &) {
            FakeReply reply = FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", userId}, {"username", "me"}}}});
            if (holdMe)
                reply.held();
            return reply;
        });
        backend->on("GET", "/marketplace/stores/*", [this](const RecordedRequest &request) {
            // The path starts with a slash, so section 0 is empty: "/marketplace/stores/s1" gives
            // "", "marketplace", "stores", "s1", and section 3 is the id.
            const QString id = request.path.section('/', 3, 3);
            if (!storeById.contains(id))
                return FakeReply::error(404, "NOT_FOUND", "That store is gone.");
            return FakeReply::json(QJsonObject{{"store", storeById.value(id)}});
        });
        backend->on("POST", "/marketplace/photos", [this](const RecordedRequest &) {
            // The first upload of a test gets "u1", the next "u2". Clearing the recorded requests
            // does not reset the counter, so a second attempt with two photos gets "u3" and "u4".
            ++uploads;
            return FakeReply::json(QJsonObject{{"photo", QJsonObject{{"id", QStringLiteral("u%1").arg(uploads)}}}}, 201);
        });
        backend->on("DELETE", "/marketplace/photos/*", FakeReply::json(QJsonObject{}));
        // Creating posts to the collection and editing puts to a store's own address, so one
        // handler is registered twice with different paths.
        for (const QByteArray &method : {QByteArray("POST"), QByteArray("PUT")}) {
            const QString path = method == "POST" ? QStringLiteral("/marketplace/stores") : QStringLiteral("/marketplace/stores/*");
            backend->on(method, path, [this](const RecordedRequest &request) {
                // A reply set by the test wins over the echo below and stays in force for later
                // writes until it is reset.
                if (writeReply)
                    return *writeReply;
                // Echoes the sent body as the saved store. A body without an id, as for a new
                // store, gets "s-new"; a null city becomes an empty string; and institutionId is
                // left out, so a null sent for it does not come back in the answer.
                QJsonObject saved = request.json().toObject();
                saved.insert("id", saved.value("id").toString("s-new"));
                saved.insert("ownerId", userId);
                saved.insert("images", QJsonArray());
                saved.insert("city", saved.value("city").toString());
                saved.remove("institutionId");
                return FakeReply::json(QJsonObject{{"store", saved}});
            });
        }
        storeById.insert("s1", storeJson("s1"));
    }

    // The page is built from a fresh storeJson, not from storeById, so it can open with a store
    // the server no longer has. Pass settle as false when a reply is held, since the page then
    // stays loading and the wait would fail. The check is an EXPECT because a fatal ASSERT cannot
    // be used in a function that returns a value.
    StoreDetailScreen *openStore(const QString &id = QStringLiteral("s1"), bool settle = true)
    {
        auto *page = new StoreDetailScreen(std::make_shared<MarketplaceApi>(), MarketStore::fromJson(storeJson(id)), false);
        // The pending result of the push is kept for the rest of the test. A test can take the
        // latest one from the back of the list to learn when that page has closed.
        pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(page, QStringLiteral("StoreDetailScreen"))));
        if (settle) {
            EXPECT_TRUE(waitUntil([&] { return !page->isLoading(); }));
        }
        return page;
    }

    // Without a store the editor starts a new one, with a store it edits that one. Nothing is
    // waited for beyond one turn of the event loop.
    StoreEditScreen *openEditor(std::optional<QJsonObject> store = std::nullopt)
    {
        std::optional<MarketStore> model;
        if (store)
            model = MarketStore::fromJson(*store);
        auto *editor = new StoreEditScreen(std::make_shared<MarketplaceApi>(), model);
        pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(editor, QStringLiteral("StoreEditScreen"))));
        QCoreApplication::processEvents();
        return editor;
    }

    // Runs a pick through the source sheet and the review page.
    void pickThroughSheets(StoreEditScreen *editor)
    {
        // The pick is started without waiting for its end, since it goes on only after the taps
        // below. An ASSERT in this helper returns from the helper, not from the test that called
        // it, so callers check the photo count themselves.
        Pending<void> picking(editor->pick());
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<PhotoSourceSheet *>(navigator.topRoute()) != nullptr; }));
        qobject_cast<PhotoSourceSheet *>(navigator.topRoute())->galleryTile()->click();
        // A pick can end without showing the preview page, so either outcome ends this wait.
        // Waiting for the preview alone would run into the time limit in that case.
        ASSERT_TRUE(waitUntil([&] {
            return picking.isDone() || qobject_cast<ImagePreviewScreen *>(navigator.topRoute()) != nullptr;
        }));
        if (auto *review = qobject_cast<ImagePreviewScreen *>(navigator.topRoute()))
            review->finish();
        ASSERT_TRUE(waitUntil([&] { return picking.isDone(); }));
    }

    // A complete form: name, address, a pin and the given photos.
    void complete(StoreEditScreen *editor)
    {
        // The spaces around the texts are there on purpose: the saving tests expect "Campus Mart"
        // and "Shop 4, Mount Pleasant" without them. Photos, phones, category and opening hours
        // are left as they are, so a caller that needs a valid form picks at least one photo
        // first.
        editor->nameField()->setText("  Campus Mart ");
        editor->addressField()->setText(" Shop 4, Mount Pleasant ");
        editor->descriptionField()->setPlainText(" Groceries and snacks. ");
        editor->setCity(QStringLiteral("Harare"));
        editor->setLocation(LatLng{-17.78, 31.05});
    }

    // Closes the error dialog on top, if one shows.
    void closeErrorDialog()
    {
        // The text is checked first because a pop with no dialog open would close the page under
        // test instead.
        if (!errorDialogText().isEmpty())
            navigator.pop();
    }

    // Bodies of the store writes in the order they were sent, creations and edits alike. Deletions
    // and reads under the same address are left out, and clearing the backend's requests empties
    // this list too.
    QList<QJsonObject> writes() const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : backend->requests())
            if (request.path.startsWith("/marketplace/stores") && (request.method == "POST" || request.method == "PUT"))
                bodies.append(request.json().toObject());
        return bodies;
    }

    // Photo ids the app asked the server to delete, in order: "/marketplace/photos/u1" gives "u1".
    QStringList discarded() const
    {
        QStringList ids;
        for (const RecordedRequest &request : backend->requestsTo("DELETE", "/marketplace/photos/*"))
            ids << request.path.section('/', 3, 3);
        return ids;
    }

    // The id that /auth/me answers. Set to "seller-1" it makes the viewer the owner of a default
    // store.
    QString userId = QStringLiteral("me");
    // Holds the answer of /auth/me, which keeps the viewer unknown to the page until the backend
    // releases it.
    bool holdMe = false;
    int uploads = 0;
    // Answers the store writes in place of the echo while it has a value.
    std::optional<FakeReply> writeReply;
    // What the server knows, by id. Removing an entry makes the single-store route answer 404, and
    // replacing one shows up on the page's next load.
    QHash<QString, QJsonObject> storeById;
    std::shared_ptr<FakeImagePicker> picker;
    std::vector<std::unique_ptr<Pending<QVariant>>> pages;
};

// The page asks for the store first and for its catalogue only once the store is found. So a 404
// leaves no list request and no catalogue client, and the retry button has to run both steps.
TEST_F(StoreScreensTest, ADeletedStoreShowsItsFailureAndAsksForNoCatalogueUntilRetryFindsIt)
{
    storeById.remove("s1");
    StoreDetailScreen *page = openStore();
    ASSERT_TRUE(page->error().has_value());
    EXPECT_EQ(*page->error(), "That store is gone. (NOT_FOUND, HTTP 404)");
    EXPECT_EQ(listRequests().size(), 0);
    EXPECT_EQ(page->catalogueClient(), nullptr);
    auto *failure = page->findChild<FailureView *>("storeDetailFailure");
    ASSERT_NE(failure, nullptr);

    // The rows and the store are put in place before the tap, because the handlers answer with
    // what they find when the retry's requests arrive.
    serveRows(3);
    storeById.insert("s1", storeJson("s1"));
    failure->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == 1 && !page->isLoading(); }));
    EXPECT_FALSE(page->error().has_value());
    EXPECT_EQ(page->currentUserId(), "me");
    const RecordedRequest catalogue = listRequests().first();
    EXPECT_EQ(catalogue.queryValue("storeId"), "s1");
    EXPECT_EQ(catalogue.queryValue("catalogueType"), "products");
    EXPECT_EQ(catalogue.queryValue("mode"), "browse");
    EXPECT_EQ(catalogue.queryValue("sort"), "random");
    EXPECT_FALSE(catalogue.queryValue("shuffleSeed").isEmpty());
    EXPECT_EQ(page->items().size(), 3);
}

// Two next-page requests are out together and their answers arrive in the order sent. The page
// must drop the older answer entirely: applying it would add rows, advance the page number and end
// the loading state while the newer request is still out.
TEST_F(StoreScreensTest, OfTwoQuickMoreRequestsOnlyTheSecondApplies)
{
    serveRows(12);
    StoreDetailScreen *page = openStore();
    ASSERT_EQ(page->items().size(), 10);
    ASSERT_TRUE(page->hasMore());

    // The extra row is set anew before each request, so the two held answers for the same page
    // differ in one row. The last id then tells which answer was applied.
    extraOnPage.insert(2, {marketRow("late", "First reply")});
    holdLists = true;
    Pending<void> first(page->load(true));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    extraOnPage.insert(2, {marketRow("wanted", "Second reply")});
    Pending<void> second(page->load(true));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));

    // The first reply arrives while the second is out: nothing changes, not even loading.
    backend->release(0);
    // The older request finishes its task, yet the page shows the state from before: ten items,
    // page 1, still loading.
    ASSERT_TRUE(waitUntil([&] { return first.isDone(); }));
    EXPECT_TRUE(page->isLoading());
    EXPECT_EQ(page->items().size(), 10);
    EXPECT_EQ(page->page(), 1);

    // Index 0 now means the second request, since the released one has left the held list.
    backend->release(0);
    ASSERT_TRUE(waitUntil([&] { return second.isDone(); }));
    EXPECT_FALSE(page->isLoading());
    // Ten rows from page 1, the two left of the twelve, and the one extra row make 13. With both
    // answers applied there would be 16, and "late" would be among them.
    ASSERT_EQ(page->items().size(), 13);
    EXPECT_EQ(page->items().last().id, "wanted");
    EXPECT_EQ(page->page(), 2);
    EXPECT_FALSE(page->hasMore());
}

// Messaging needs a known viewer who is not the owner and no conversation already opening. Each
// refusal is tried by calling messageStore directly as well, so a hidden or disabled button is not
// the only thing that stops it; the count of started conversations shows that no request went out.
TEST_F(StoreScreensTest, MessagingIsRefusedToTheOwnerBeforeTheUserIsKnownAndWhileOneIsOpening)
{
    // The handler holds references to these locals, so a test can read the count between steps.
    // The refusal is held to keep the opening state in view.
    int starts = 0;
    bool holdStart = true;
    backend->on("POST", "/social/conversations", [&](const RecordedRequest &) {
        ++starts;
        FakeReply reply = FakeReply::error(403, "BLOCKED", "You cannot message this seller.");
        if (holdStart)
            reply.held();
        return reply;
    });

    // The owner of the store.
    userId = "seller-1";
    StoreDetailScreen *own = openStore();
    EXPECT_EQ(own->messageButton(), nullptr);
    EXPECT_NE(own->findChild<QToolButton *>("storeEditAction"), nullptr); // the owner edits instead
    // Returns at once without a request. Had it gone on to start a conversation, the held reply
    // would keep this call from finishing.
    runSync(own->messageStore());
    EXPECT_FALSE(own->isMessaging());
    navigator.pop();

    // A user whose id has not come yet.
    userId = "me";
    holdMe = true;
    // The page is not awaited here: with /auth/me held it would go on loading. The wait below
    // makes sure the question is out and unanswered before messaging is tried.
    StoreDetailScreen *early = openStore("s1", false);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    runSync(early->messageStore());
    EXPECT_FALSE(early->isMessaging());
    EXPECT_EQ(early->messageButton(), nullptr);
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !early->isLoading(); }));
    navigator.pop();
    holdMe = false;
    // Covers both the owner and the unknown viewer, as neither may have reached the server.
    EXPECT_EQ(starts, 0);

    // A visitor: a second tap while the conversation opens sends nothing more.
    const QString storeId = QStringLiteral("0b7c1f7e-2d4a-4c2e-9a51-3f1e2d4c5b6a");
    // The store is registered under its own id, because the page loads it from the server before
    // it offers the message button.
    storeById.insert(storeId, storeJson(storeId));
    StoreDetailScreen *page = openStore(storeId);
    ASSERT_NE(page->messageButton(), nullptr);
    page->messageButton()->click();
    ASSERT_TRUE(waitUntil([&] { return starts == 1; }));
    EXPECT_TRUE(page->isMessaging());
    EXPECT_FALSE(page->messageButton()->isEnabled());
    EXPECT_EQ(page->messageButton()->text(), "Opening chat…");
    // The info area has a second message button. It is opened while the conversation is starting,
    // to show that it takes on the same busy text and disabled state as the main one.
    page->setInfoOpen(true);
    ASSERT_NE(page->inAppMessageButton(), nullptr);
    EXPECT_EQ(page->inAppMessageButton()->text(), "Opening chat…");
    EXPECT_FALSE(page->inAppMessageButton()->isEnabled());
    // The second attempt goes past the disabled buttons straight to the method, and must end
    // without another request while the first is still out.
    runSync(page->messageStore());
    EXPECT_EQ(starts, 1);
    // The refusal is shown by the conversation opener; the flag clears once it is done.
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    EXPECT_EQ(errorDialogText(), "You cannot message this seller. (BLOCKED, HTTP 403)");
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return !page->isMessaging(); }));
    EXPECT_TRUE(page->messageButton()->isEnabled());
    EXPECT_EQ(page->messageButton()->text(), "Message store");
    EXPECT_EQ(page->inAppMessageButton()->text(), "Message in app");
}

// The editor has to bring server data within the limits of its form. Here an unknown category, too
// many phones and unequal photo lists all come in one store, and a second store covers the case of
// no phone at all.
TEST_F(StoreScreensTest, TheEditorStartsFromTheStoreWithThreePhonesAKnownCategoryAndPairedPhotos)
{
    QJsonObject store = storeJson("s1");
    store.insert("category", "services"); // an item category, not a store category
    // Four numbers come in and three fields exist, so "071 4" gets no field.
    store.insert("phones", QJsonArray{"071 1", "071 2", "071 3", "071 4"});
    // Three ids but two images: only complete pairs become photos, (p1, 1.jpg) and (p2, 2.jpg). p3
    // has no image to show and is left out.
    store.insert("photoIds", QJsonArray{"p1", "p2", "p3"});
    store.insert("images", QJsonArray{"https://cdn.example/1.jpg", "https://cdn.example/2.jpg"});
    StoreEditScreen *editor = openEditor(store);
    ASSERT_EQ(editor->phoneFields().size(), 3);
    EXPECT_EQ(editor->phoneFields()[2]->text(), "071 3");
    EXPECT_EQ(editor->category(), "other");
    ASSERT_EQ(editor->photos().size(), 2);
    EXPECT_EQ(editor->photos()[1].id, "p2");
    EXPECT_EQ(editor->photos()[1].url, "https://cdn.example/2.jpg");
    EXPECT_EQ(editor->city(), "Harare");
    EXPECT_EQ(editor->institution(), "inst-1");
    ASSERT_TRUE(editor->location().has_value());
    EXPECT_DOUBLE_EQ(editor->location()->latitude, -17.8);

    QJsonObject food = storeJson("s2");
    food.insert("category", "food");
    // The list is emptied and the single number removed, so no phone can come from either. One
    // empty field must still be there to type in.
    food.insert("phones", QJsonArray());
    food.remove("phone");
    StoreEditScreen *second = openEditor(food);
    EXPECT_EQ(second->category(), "food");
    ASSERT_EQ(second->phoneFields().size(), 1);
    EXPECT_EQ(second->phoneFields()[0]->text(), "");
}

// The form holds ten photos. The room left is used twice: as the limit given to the picker, and
// again on what the picker returns, since it may hand back more than it was asked for.
TEST_F(StoreScreensTest, PickingAsksForTheRoomLeftAndAddsNothingWhenAPhotoIsTooLarge)
{
    StoreEditScreen *editor = openEditor();
    picker->files.clear();
    for (int i = 0; i < 8; ++i)
        picker->files.append(PickedFile{QStringLiteral("/p/%1.jpg").arg(i), QString(), storePhotoBytes(i)});
    pickThroughSheets(editor);
    ASSERT_EQ(editor->photos().size(), 8);

    // Two places left: the picker is asked for two; a third that arrives is not added.
    picker->files = {PickedFile{"/p/a.jpg", QString(), storePhotoBytes(20)}, PickedFile{"/p/b.jpg", QString(), storePhotoBytes(21)},
                     PickedFile{"/p/c.jpg", QString(), storePhotoBytes(22)}};
    // With 8 of 10 places taken the limit is 2, but the fake returns three files. The first two
    // are added in order, so index 21 is last and index 22 is dropped.
    pickThroughSheets(editor);
    ASSERT_EQ(picker->requests.size(), 2);
    EXPECT_EQ(picker->requests[1].options.limit, 2);
    ASSERT_EQ(editor->photos().size(), 10);
    EXPECT_EQ(editor->photos().last().bytes, storePhotoBytes(21));

    // Full: no source sheet at all.
    runSync(editor->pick());
    // Still two requests: a full form ends the pick before the picker is reached and leaves no
    // picking state behind.
    EXPECT_EQ(picker->requests.size(), 2);
    EXPECT_FALSE(editor->isPicking());

    // One photo over 5 MiB among good ones: none is added, and the error says why.
    StoreEditScreen *fresh = openEditor();
    // The picture is padded with zero bytes to one byte over the limit, and the other one to
    // exactly the limit. The padding length is the target minus the encoded size, so it holds
    // whatever size the encoder produces.
    QByteArray oversized = storePhotoBytes(1);
    oversized.append(QByteArray(StoreEditScreen::kMaxPhotoBytes + 1 - oversized.size(), '\0'));
    QByteArray exact = storePhotoBytes(2);
    exact.append(QByteArray(StoreEditScreen::kMaxPhotoBytes - exact.size(), '\0'));
    // The file at the exact limit comes first and would be accepted alone. An empty list
    // afterwards shows that one oversized file turns down the whole pick, not just itself or the
    // files after it.
    picker->files = {PickedFile{"/p/ok.jpg", QString(), exact}, PickedFile{"/p/big.jpg", QString(), oversized}};
    pickThroughSheets(fresh);
    EXPECT_TRUE(fresh->photos().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    EXPECT_EQ(errorDialogText(), "StateError: Each photo must be 5 MB or smaller.");
    EXPECT_FALSE(fresh->isPicking());
}

// Only the photo is lacking, so this also fixes the rule that a store needs at least one. The
// check runs before the uploads, hence neither an upload nor a write.
TEST_F(StoreScreensTest, AnIncompleteFormIsRefusedInlineAndInADialogWithNothingSent)
{
    StoreEditScreen *editor = openEditor();
    complete(editor); // no photo yet
    runSync(editor->save());
    EXPECT_EQ(editor->error(), StoreEditScreen::kIncompleteText);
    EXPECT_EQ(errorDialogText(), StoreEditScreen::kIncompleteText);
    EXPECT_EQ(uploads, 0);
    EXPECT_TRUE(writes().isEmpty());
}

// Follows a full save: the new photos are uploaded one after the other, then a single write
// carries the kept id and the new ones together. Photos that already have an id are not uploaded
// again.
TEST_F(StoreScreensTest, SavingUploadsNewPhotosInOrderAndWritesTheStore)
{
    QJsonObject store = storeJson("s1");
    store.insert("photoIds", QJsonArray{"old-1"});
    store.insert("images", QJsonArray{"https://cdn.example/old.jpg"});
    store.insert("phones", QJsonArray{"0771 000 001"});
    StoreEditScreen *editor = openEditor(store);
    picker->files = {PickedFile{"/p/a.jpg", QString(), storePhotoBytes(1)}, PickedFile{"/p/b.jpg", QString(), storePhotoBytes(2)}};
    pickThroughSheets(editor);
    complete(editor);
    // The store brings one field with a number, and two more make three. Field 0 is then blanked,
    // so the first filled number is in field 1: blanks are skipped, the others trimmed, and "0772
    // 000 002" becomes the main phone as well as the first of the list.
    editor->addPhoneField();
    editor->addPhoneField();
    editor->phoneFields()[0]->setText("   ");
    editor->phoneFields()[1]->setText(" 0772 000 002 ");
    editor->phoneFields()[2]->setText("0773 000 003");
    // Clearing the campus must reach the server as an explicit null. A key left out could not be
    // told from a field that was not edited.
    editor->setInstitution(std::nullopt);
    editor->setOpeningHours("Mon: 08:00–17:00");

    // Taken before the save, as it belongs to the editor's own push. It finishes when the editor
    // closes itself after a successful save.
    Pending<QVariant> *closing = pages.back().get();
    runSync(editor->save());
    ASSERT_TRUE(waitUntil([&] { return closing->isDone(); }));
    const QList<RecordedRequest> uploaded = backend->requestsTo("POST", "/marketplace/photos");
    ASSERT_EQ(uploaded.size(), 2);
    // The uploads are matched by content and not just counted, because their order decides which
    // of "u1" and "u2" each photo gets.
    EXPECT_EQ(uploaded[0].json().toObject().value("data").toString(), QString::fromLatin1(storePhotoBytes(1).toBase64()));
    EXPECT_EQ(uploaded[1].json().toObject().value("data").toString(), QString::fromLatin1(storePhotoBytes(2).toBase64()));
    ASSERT_EQ(backend->count("PUT", "/marketplace/stores/s1"), 1);
    // The whole body is compared, so an extra or absent key fails as well. The category was not
    // touched and comes from the sample store; "old-1" stays ahead of the uploads because new
    // photos are added at the end.
    const QJsonObject expected{
        {"id", "s1"},
        {"name", "Campus Mart"},
        {"category", "electronics"},
        {"description", "Groceries and snacks."},
        {"city", "Harare"},
        {"address", "Shop 4, Mount Pleasant"},
        {"phone", "0772 000 002"},
        {"phones", QJsonArray{"0772 000 002", "0773 000 003"}},
        {"openingHours", "Mon: 08:00–17:00"},
        {"institutionId", QJsonValue::Null},
        {"latitude", -17.78},
        {"longitude", 31.05},
        {"photoIds", QJsonArray{"old-1", "u1", "u2"}},
    };
    EXPECT_EQ(writes().first(), expected);
    EXPECT_TRUE(discarded().isEmpty());
}

// The defaults of a new store as the server sees them: no id, an empty string for the main phone
// and the hours, an empty list of phones, null for the campus, and "other" as the category.
TEST_F(StoreScreensTest, ANewStoreWithoutPhonesOrCampusSendsEmptyPhonesAndNulls)
{
    StoreEditScreen *editor = openEditor();
    picker->files = {PickedFile{"/p/a.jpg", QString(), storePhotoBytes(1)}};
    pickThroughSheets(editor);
    complete(editor);
    runSync(editor->save());
    ASSERT_EQ(backend->count("POST", "/marketplace/stores"), 1);
    const QJsonObject body = writes().first();
    EXPECT_FALSE(body.contains("id"));
    EXPECT_EQ(body.value("phone"), QJsonValue(""));
    EXPECT_EQ(body.value("phones"), QJsonValue(QJsonArray()));
    EXPECT_EQ(body.value("city"), QJsonValue("Harare"));
    EXPECT_EQ(body.value("institutionId"), QJsonValue(QJsonValue::Null));
    EXPECT_EQ(body.value("category"), QJsonValue("other"));
    EXPECT_EQ(body.value("openingHours"), QJsonValue(""));
}

// What happens to uploaded photos depends on what is known of the store write. A refusal means the
// store does not use them, so they are deleted. Without an answer the store may already refer to
// them, so deleting them could leave a saved store with dead photos.
TEST_F(StoreScreensTest, ARefusedWriteDiscardsThisAttemptsUploadsAndAWriteWithoutAReplyKeepsThem)
{
    StoreEditScreen *editor = openEditor();
    picker->files = {PickedFile{"/p/a.jpg", QString(), storePhotoBytes(1)}, PickedFile{"/p/b.jpg", QString(), storePhotoBytes(2)}};
    pickThroughSheets(editor);
    complete(editor);

    // The 422 is an answer, so it is certain that nothing was saved and both uploads can go.
    writeReply = FakeReply::error(422, "VALIDATION_ERROR", "Choose a store category.");
    runSync(editor->save());
    EXPECT_EQ(discarded(), (QStringList{"u1", "u2"}));
    EXPECT_EQ(editor->error(), "Choose a store category. (VALIDATION_ERROR, HTTP 422)");
    EXPECT_FALSE(editor->isSaving());
    // The photos remain in the form without an id. Keeping the ids would make the next save send
    // photos that have just been deleted.
    ASSERT_EQ(editor->photos().size(), 2);
    EXPECT_FALSE(editor->photos()[0].id.has_value()); // the bytes stay, to be uploaded again

    // The connection drops before the store answers: it may have been saved with these photos.
    backend->clearRequests();
    writeReply = FakeReply::drop();
    runSync(editor->save());
    // Both photos are uploaded again, now as "u3" and "u4", which follows from the ids having been
    // cleared after the refusal.
    EXPECT_EQ(backend->count("POST", "/marketplace/photos"), 2);
    EXPECT_TRUE(discarded().isEmpty());
    EXPECT_EQ(editor->error(), "Offline");
    EXPECT_FALSE(editor->isSaving());

    // The same when the write times out unanswered.
    backend->clearRequests();
    writeReply = FakeReply::stall();
    // Started without blocking, since the reply never comes and the request ends only when the
    // fake clock moves on. The clock is advanced only after the write has gone out, so it is the
    // write that times out and not an upload.
    Pending<void> stalled(editor->save());
    ASSERT_TRUE(waitUntil([&] { return backend->count("POST", "/marketplace/stores") == 1; }));
    EXPECT_TRUE(editor->isSaving());
    ASSERT_TRUE(clock->advanceUntil(std::chrono::seconds(46), [&] { return stalled.isDone(); }));
    EXPECT_TRUE(discarded().isEmpty());
    EXPECT_EQ(editor->error(), "Offline");

    // A failed upload discards what this attempt uploaded before it.
    backend->clearRequests();
    // Normal answers are back for the store write, so an empty list of writes below comes from the
    // failed upload and not from a refused write.
    writeReply.reset();
    int attempt = 0;
    // This handler takes the place of the fixture's. It accepts the first photo as "v1" and
    // refuses the second, so exactly one upload is left to clean up, and the store write must not
    // be tried with half the photos.
    backend->on("POST", "/marketplace/photos", [&](const RecordedRequest &) {
        if (++attempt == 2)
            return FakeReply::error(413, "TOO_LARGE", "Too large.");
        return FakeReply::json(QJsonObject{{"photo", QJsonObject{{"id", QStringLiteral("v%1").arg(attempt)}}}}, 201);
    });
    runSync(editor->save());
    EXPECT_EQ(discarded(), QStringList{"v1"});
    EXPECT_TRUE(writes().isEmpty());
}

// Walks the public directory through paging, a delayed search, filters and the return from the
// editor. The fake ignores the search and filter values, so these are checked on the requests and
// not by the stores shown.
TEST_F(StoreScreensTest, TheDirectorySearchesAfterAPauseAndPagesOn)
{
    QList<QJsonObject> all;
    for (int i = 1; i <= 12; ++i) {
        QJsonObject store = storeJson(QStringLiteral("s%1").arg(i));
        store.insert("name", QStringLiteral("Store %1").arg(i));
        all.append(store);
    }
    // Pages of ten, counted from 1: page 1 takes indexes 0 to 9 and has more, since 12 > 10; page
    // 2 takes 10 and 11 and has no more, since 12 > 20 is false.
    backend->on("GET", "/marketplace/stores", [&](const RecordedRequest &request) {
        const int page = request.queryValue("page").toInt();
        QJsonArray list;
        for (int i = (page - 1) * 10; i < std::min<int>(int(all.size()), page * 10); ++i)
            list.append(all[i]);
        return FakeReply::json(QJsonObject{{"stores", list}, {"hasMore", int(all.size()) > page * 10}});
    });
    auto *directory = new StoreDirectory(std::make_shared<MarketplaceApi>(), false);
    pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(directory, QStringLiteral("StoreDirectory"))));
    ASSERT_TRUE(waitUntil([&] { return !directory->isLoading(); }));
    ASSERT_EQ(directory->stores().size(), 10);
    ASSERT_TRUE(directory->moreButton()->isVisibleTo(directory));
    directory->moreButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !directory->isLoading() && directory->stores().size() == 12; }));
    EXPECT_EQ(directory->page(), 2);

    backend->clearRequests();
    directory->searchField()->setFocus();
    QTest::keyClicks(directory->searchField(), "  mart ");
    // The fake clock stops one millisecond short of the delay, where nothing may be sent yet. One
    // more millisecond sends a single request for the whole text, trimmed to "mart".
    clock->advance(std::chrono::milliseconds(StoreDirectory::kSearchDelayMs - 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(backend->count("GET", "/marketplace/stores"), 0);
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", "/marketplace/stores") == 1 && !directory->isLoading(); }));
    const RecordedRequest search = backend->requestsTo("GET", "/marketplace/stores").first();
    EXPECT_EQ(search.queryValue("search"), "mart");
    EXPECT_EQ(search.queryValue("page"), "1");
    // The search starts again at page 1 and replaces the twelve stores instead of adding to them.
    EXPECT_EQ(directory->stores().size(), 10);

    // The filters narrow the list; the campus goes into the client.
    directory->applyFilters(StoreFilterSelection{QStringLiteral("uz"), QStringLiteral("Gweru"), QStringLiteral("food")});
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", "/marketplace/stores") == 2 && !directory->isLoading(); }));
    const RecordedRequest narrowed = backend->requestsTo("GET", "/marketplace/stores").last();
    EXPECT_EQ(narrowed.queryValue("city"), "Gweru");
    EXPECT_EQ(narrowed.queryValue("category"), "food");
    EXPECT_EQ(narrowed.queryValue("institutionId"), "uz");
    EXPECT_EQ(narrowed.queryValue("search"), "mart");
    // The campus is kept on the API client and not only in this request. The client is shared, so
    // its later calls see the chosen campus too.
    EXPECT_EQ(directory->api()->institutionId, "uz");
    backend->clearRequests();

    // Creating a store reloads the first page when the editor closes.
    Pending<void> creating(directory->create());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<StoreEditScreen *>(navigator.topRoute()) != nullptr; }));
    // The editor is closed without saving and the list still reloads: it is the closing that
    // triggers it, not a saved store.
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return creating.isDone(); }));
    EXPECT_EQ(backend->count("GET", "/marketplace/stores"), 1);
}

// Goes through the form's rules as tables first, then checks on a real form that the same errors
// reach the fields and keep the save from being sent.
TEST_F(StoreScreensTest, TextFieldsAndPhonesAreCheckedByTheirRules)
{
    struct TextCase {
        const char *label;
        int minimum;
        const char *value;
        std::optional<QString> error;
    };
    // The length counts after trimming the ends: " a " is one character and fails a minimum of 2,
    // while "   123456789   " is nine and fails 10. Spaces inside count, so "a b" is three and
    // passes a minimum of 3. The error is "Enter " followed by the label in lower case.
    const TextCase texts[] = {
        {"Store name", 2, " a ", QStringLiteral("Enter store name")},
        {"Store name", 2, "ab", std::nullopt},
        {"About the store", 10, "   123456789   ", QStringLiteral("Enter about the store")},
        {"About the store", 10, "1234567890", std::nullopt},
        {"Shop address", 3, "ab ", QStringLiteral("Enter shop address")},
        {"Shop address", 3, "a b", std::nullopt},
    };
    for (const TextCase &c : texts)
        EXPECT_EQ(StoreEditScreen::textError(c.label, c.minimum, c.value), c.error) << c.label << " / " << c.value;

    const QString invalid = StoreEditScreen::kInvalidPhoneText;
    const QString duplicate = StoreEditScreen::kDuplicatePhoneText;
    struct PhoneCase {
        QStringList phones;
        int index;
        std::optional<QString> error;
    };
    // An empty field passes, as phones are optional. Five digits fail and six pass; thirty after a
    // plus pass and thirty-one fail. A plus is accepted once and only at the start, and letters
    // are refused. For duplicates only the digits are compared, so "0771 234 567" equals "(0771)
    // 234-567", and blank fields in between are passed over.
    const QList<PhoneCase> phones = {
        {{"   "}, 0, std::nullopt},
        {{"+263 77 123 4567"}, 0, std::nullopt},
        {{" (0771) 234-567 "}, 0, std::nullopt},
        {{"12345"}, 0, invalid},
        {{"123456"}, 0, std::nullopt},
        {{"++123456"}, 0, invalid},
        {{"0771 234 56x"}, 0, invalid},
        {{"123+456789"}, 0, invalid},
        {{"+" + QString(30, '1')}, 0, std::nullopt},
        {{QString(31, '1')}, 0, invalid},
        // Equal digits in two filled fields: both fail.
        {{"+263 771 234 567", "263771234567"}, 0, duplicate},
        {{"+263 771 234 567", "263771234567"}, 1, duplicate},
        {{"0771 234 567", "", "(0771) 234-567"}, 2, duplicate},
        {{"0771 234 567", "0771 234 568"}, 1, std::nullopt},
        // An invalid field reports its pattern first.
        {{"0771 234 567", "0771 234 567 x"}, 1, invalid},
    };
    // The failure message prints the phones and the index, as the rows carry no names of their
    // own.
    for (const PhoneCase &c : phones)
        EXPECT_EQ(StoreEditScreen::phoneError(c.phones, c.index), c.error) << c.phones.join('|').toStdString() << " @" << c.index;

    // On the form: a save with two equal numbers marks both fields and sends nothing.
    StoreEditScreen *editor = openEditor();
    picker->files = {PickedFile{"/p/a.jpg", QString(), storePhotoBytes(1)}};
    pickThroughSheets(editor);
    complete(editor);
    editor->addPhoneField();
    editor->phoneFields()[0]->setText("+263 77 123 4567");
    editor->phoneFields()[1]->setText("0263 (77) 1234567");
    // This text replaces the one set just before. Its digits are 263771234567, the same as in the
    // first field, whereas the earlier text began with an extra 0 and would have counted as
    // another number.
    editor->phoneFields()[1]->setText("263-77-123-4567");
    runSync(editor->save());
    EXPECT_EQ(editor->error(), StoreEditScreen::kIncompleteText);
    EXPECT_TRUE(writes().isEmpty());
    // The error text belongs to the FormField around the line edit, so it is read from the parent.
    // Both fields carry it, since neither is known to be the wrong one.
    for (QLineEdit *field : editor->phoneFields()) {
        auto *formField = qobject_cast<FormField *>(field->parentWidget());
        ASSERT_NE(formField, nullptr);
        EXPECT_EQ(formField->errorText(), duplicate);
    }
    // A city is required.
    editor->phoneFields()[1]->clear();
    // With the second number cleared and a photo present, the city is the one rule left to fail.
    editor->setCity(std::nullopt);
    // The dialog of the refused save is still on top and is closed before saving again.
    closeErrorDialog();
    runSync(editor->save());
    EXPECT_TRUE(writes().isEmpty());
    EXPECT_EQ(editor->cityPicker()->cityField()->errorText(), "Choose your city or town");
}

// Hours written as free text must come back unchanged when the user does not touch them. The form
// fill used here leaves the hours alone, so a changed text would mean that the editor rewrote them
// on its own.
TEST_F(StoreScreensTest, AnEditedStoreKeepsItsUntouchedFreeHoursAndSendsPhotosInTheirNewOrder)
{
    QJsonObject store = storeJson("s1");
    const QString freeHours = QStringLiteral("Mon 08:00-18:00; Sat by appointment");
    store.insert("openingHours", freeHours);
    store.insert("photoIds", QJsonArray{"p1", "p2"});
    store.insert("images", QJsonArray{"https://cdn.example/1.jpg", "https://cdn.example/2.jpg"});
    StoreEditScreen *editor = openEditor(store);
    picker->files = {PickedFile{"/p/a.jpg", QString(), storePhotoBytes(1)}};
    pickThroughSheets(editor);
    // The two stored photos and the picked one make three tiles, in that order. Removing the first
    // leaves p2 and the new photo, which is uploaded as "u1", so the store is written with p2, u1.
    ASSERT_EQ(editor->photoRemoveButtons().size(), 3);
    editor->photoRemoveButtons()[0]->click(); // p1 goes
    EXPECT_EQ(editor->photoCounter()->text(), "Store photos (2/10)");
    complete(editor);
    Pending<QVariant> *closing = pages.back().get();
    runSync(editor->save());
    ASSERT_TRUE(waitUntil([&] { return closing->isDone(); }));
    ASSERT_EQ(writes().size(), 1);
    const QJsonObject body = writes().first();
    EXPECT_EQ(body.value("openingHours").toString(), freeHours);
    EXPECT_EQ(body.value("photoIds"), QJsonValue(QJsonArray{"p2", "u1"}));
    EXPECT_EQ(body.value("id"), QJsonValue("s1"));
}

// The add controls disappear at the limits of ten photos and three phones and return once there is
// room. Removing an entry from the middle must close the gap without mixing up the others.
TEST_F(StoreScreensTest, PhotoTilesAndPhoneFieldsKeepTheirLimits)
{
    StoreEditScreen *editor = openEditor();
    EXPECT_EQ(editor->photoCounter()->text(), "Store photos (0/10)");
    picker->files.clear();
    for (int i = 0; i < 10; ++i)
        picker->files.append(PickedFile{QStringLiteral("/p/%1.jpg").arg(i), QString(), storePhotoBytes(i)});
    pickThroughSheets(editor);
    ASSERT_EQ(editor->photos().size(), 10);
    EXPECT_EQ(editor->photoCounter()->text(), "Store photos (10/10)");
    EXPECT_FALSE(editor->addPhotosButton()->isVisibleTo(editor));
    editor->photoRemoveButtons()[3]->click();
    ASSERT_EQ(editor->photos().size(), 9);
    // The photo that was at index 4 moves to 3. Its hue is 160 and the removed one's 120, so the
    // bytes tell them apart.
    EXPECT_EQ(editor->photos()[3].bytes, storePhotoBytes(4));
    EXPECT_TRUE(editor->addPhotosButton()->isVisibleTo(editor));

    // Phones: one field has no remove button; three have no add button.
    ASSERT_EQ(editor->phoneFields().size(), 1);
    EXPECT_TRUE(editor->phoneRemoveButtons().isEmpty());
    editor->addPhoneButton()->click();
    editor->addPhoneButton()->click();
    ASSERT_EQ(editor->phoneFields().size(), 3);
    EXPECT_FALSE(editor->addPhoneButton()->isVisibleTo(editor));
    EXPECT_EQ(editor->phoneRemoveButtons().size(), 3);
    editor->phoneFields()[2]->setText("0773 000 003");
    // The middle field goes. The third moves up with its text, and its object name and label are
    // numbered again from 1, so it is now "storePhoneField2" and "Phone number 2 (optional)".
    editor->phoneRemoveButtons()[1]->click();
    ASSERT_EQ(editor->phoneFields().size(), 2);
    EXPECT_EQ(editor->phoneFields()[1]->text(), "0773 000 003");
    EXPECT_EQ(editor->phoneFields()[1]->objectName(), "storePhoneField2");
    EXPECT_TRUE(editor->addPhoneButton()->isVisibleTo(editor));
    // Only labels with the role "fieldLabel" are collected, since a field's parent can hold other
    // labels as well.
    QStringList labels;
    for (QLineEdit *field : editor->phoneFields())
        for (QLabel *label : field->parentWidget()->findChildren<QLabel *>())
            if (label->property("role") == QStringLiteral("fieldLabel"))
                labels << label->text();
    EXPECT_EQ(labels, (QStringList{"Phone number 1 (optional)", "Phone number 2 (optional)"}));
}

// A refused deletion must leave the editor usable, with the error shown and saving possible. The
// second half then uses the same editor for a save, which proves that no busy state was left over.
TEST_F(StoreScreensTest, AFailedDeletionShowsItsFailureAndTheBackActionWaitsForASave)
{
    int deletes = 0;
    backend->on("DELETE", "/marketplace/stores/*", [&](const RecordedRequest &) {
        // Only the first deletion is refused; later ones would succeed.
        if (++deletes == 1)
            return FakeReply::error(403, "FORBIDDEN", "Only the owner can delete this store.");
        return FakeReply::json(QJsonObject{});
    });
    QJsonObject store = storeJson("s1");
    store.insert("photoIds", QJsonArray{"p1"});
    store.insert("images", QJsonArray{"https://cdn.example/1.jpg"});
    StoreEditScreen *editor = openEditor(store);
    ASSERT_NE(editor->deleteButton(), nullptr);
    EXPECT_EQ(editor->deleteButton()->text(), "Delete store profile");
    // Looks for a visible button by its text on the route on top, which is the dialog once it has
    // opened. It returns null while there is none, so it can be polled in a wait. The top route
    // itself may be null, in which case there is nothing to search.
    const auto dialogButton = [&](const QString &text) -> QPushButton * {
        QWidget *top = navigator.topRoute();
        for (QPushButton *button : top ? top->findChildren<QPushButton *>() : QList<QPushButton *>())
            if (button->text() == text && button->isVisible())
                return button;
        return nullptr;
    };
    // Runs until the user answers the dialog, so it is kept as a pending task and not run to its
    // end here.
    Pending<void> removing(editor->remove());
    ASSERT_TRUE(waitUntil([&] { return dialogButton("Delete") != nullptr; }));
    QStringList texts;
    for (QLabel *label : navigator.topRoute()->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("Delete store profile?")) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains("The store profile and its photos will be removed. Your products will remain in Market and "
                               "your services in Freelance."));
    dialogButton("Delete")->click();
    ASSERT_TRUE(waitUntil([&] { return removing.isDone(); }));
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(backend->requestsTo("DELETE", "/marketplace/stores/*").first().path, "/marketplace/stores/s1");
    EXPECT_EQ(editor->error(), "Only the owner can delete this store. (FORBIDDEN, HTTP 403)");
    EXPECT_TRUE(editor->errorLabel()->isVisibleTo(editor));
    EXPECT_FALSE(editor->isSaving());
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    // After the refusal the dialog is gone and the editor is on top again, not closed as it would
    // be after a deletion.
    EXPECT_EQ(navigator.topRoute(), editor);

    // While a save runs, the back action stays on the page.
    complete(editor);
    // The store already has photo p1, so there is nothing to upload and the one held reply is that
    // of the store write.
    writeReply = FakeReply::json(QJsonObject{{"store", storeJson("s1")}}).held();
    Pending<void> saving(editor->save());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_EQ(editor->saveButton()->text(), "Saving…");
    // maybePop asks the page first, and the editor refuses while it saves. Leaving now would hide
    // the outcome of a write that is already on its way.
    EXPECT_FALSE(runSync(navigator.maybePop()));
    EXPECT_EQ(navigator.topRoute(), editor);
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return saving.isDone(); }));
    // The editor closes by itself once the held write succeeds.
    EXPECT_NE(navigator.topRoute(), editor);
}

// The store page's controls by viewer (not yet known, owner, visitor), phones and hours.
TEST_F(StoreScreensTest, ThePageShowsItsControlsByViewerPhonesAndHours)
{
    // The dash is written as an escape inside a UTF-8 literal, so the text does not depend on how
    // the source is read by the compiler.
    const QString hours = QString::fromUtf8("Mon: 08:00\u201317:00; Tue: Closed; Wed: Closed; Thu: Closed; Fri: Closed; Sat: Closed; Sun: 24 hours");
    struct Case {
        const char *viewer; // "" = not known yet
        bool phones;
        bool hours;
        QStringList panels;
        QString phoneHeading;
    };
    // The contact panel appears when there are phones or when the viewer is a visitor, who can
    // write in the app even without a number. The heading says "Or call the store" only where the
    // in-app button stands before it, thus for a visitor with phones. An unknown viewer sees the
    // phones but no controls meant for an owner or a visitor.
    const Case cases[] = {
        {"", true, true, {"Visit the store", "Opening hours", "Contact the store"}, "Store phone numbers"},
        {"", false, false, {"Visit the store"}, ""},
        {"seller-1", true, false, {"Visit the store", "Contact the store"}, "Store phone numbers"},
        {"seller-1", false, true, {"Visit the store", "Opening hours"}, ""},
        {"me", true, true, {"Visit the store", "Opening hours", "Contact the store"}, "Or call the store"},
        {"me", false, false, {"Visit the store", "Contact the store"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.viewer) + (c.phones ? " phones" : "") + (c.hours ? " hours" : ""));
        QJsonObject store = storeJson("s1");
        store.insert("phones", c.phones ? QJsonArray{"+263 77 123 4505", "024 270 0101"} : QJsonArray());
        store.insert("openingHours", c.hours ? hours : QString());
        // A category the app does not know, expected to be shown as "Other".
        store.insert("category", "pharmacy-ish");
        storeById.insert("s1", store);
        const bool known = QString::fromLatin1(c.viewer).size() > 0;
        userId = known ? QString::fromLatin1(c.viewer) : QStringLiteral("me");
        // For the unknown viewer the answer of /auth/me is held. Owner and visitor must then both
        // be false: neither may be taken as the default.
        holdMe = !known;
        // Built here rather than with openStore, which would start the page from the plain sample.
        // With the reply held, the page shows the phones and hours it was given.
        auto *page = new StoreDetailScreen(std::make_shared<MarketplaceApi>(), MarketStore::fromJson(store), false);
        pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(page, QStringLiteral("StoreDetailScreen"))));
        if (known)
            ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
        else
            ASSERT_TRUE(waitUntil([&] { return backend->heldCount() >= 1; }));
        page->setInfoOpen(true);
        EXPECT_EQ(page->infoPanelTitles(), c.panels);
        EXPECT_EQ(page->phoneHeading(), c.phoneHeading);
        EXPECT_EQ(page->isOwner(), known && userId == "seller-1");
        EXPECT_EQ(page->isVisitor(), known && userId != "seller-1");
        const bool owner = known && userId == "seller-1";
        const bool visitor = known && !owner;
        EXPECT_EQ(page->findChild<QToolButton *>("storeEditAction") != nullptr, owner);
        EXPECT_EQ(page->addButton()->isVisibleTo(page), owner);
        EXPECT_EQ(page->messageButton() != nullptr, visitor);
        EXPECT_EQ(page->inAppMessageButton() != nullptr, visitor);
        EXPECT_EQ(page->findChild<SafetyActions *>() != nullptr, visitor);
        EXPECT_NE(page->findChild<QToolButton *>("storeShareAction"), nullptr);
        EXPECT_NE(page->findChild<QToolButton *>("storeBasketAction"), nullptr);
        EXPECT_EQ(page->findChild<QLabel *>("storeCategory")->text(), "Other");
        if (known && c.phones)
            EXPECT_EQ(page->phoneButtons().size(), 2);
        // The held answer is released and the page allowed to settle before it is popped, so that
        // no held reply is counted in the next round.
        backend->releaseAll();
        holdMe = false;
        ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
        navigator.pop();
    }
}

// The same page serves products and services, so the request, title, add button and basket icon
// must all follow the one flag. The second half covers the two ways in which a phone call can
// fail.
TEST_F(StoreScreensTest, ProductsAndServicesPagesAndARefusedCall)
{
    serveRows(3);
    QJsonObject store = storeJson("s1");
    store.insert("phones", QJsonArray{"+263 77 123 4505"});
    storeById.insert("s1", store);
    for (const bool services : {false, true}) {
        SCOPED_TRACE(services ? "services" : "products");
        // Clears the previous round's requests, so the last list request belongs to this page.
        backend->clearRequests();
        userId = "seller-1";
        auto *page = new StoreDetailScreen(std::make_shared<MarketplaceApi>(), MarketStore::fromJson(store), services);
        pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(page, QStringLiteral("StoreDetailScreen"))));
        ASSERT_TRUE(waitUntil([&] { return !page->isLoading() && page->items().size() == 3; }));
        EXPECT_EQ(listRequests().last().queryValue("catalogueType"), services ? "services" : "products");
        EXPECT_EQ(page->findChild<QLabel *>("storeCatalogueTitle")->text(),
                  services ? "Services from this store" : "Products from this store");
        EXPECT_EQ(page->addButton()->text(), services ? "Add a service" : "Add a product");
        EXPECT_EQ(page->orderKind(), services ? "service" : "product");
        EXPECT_EQ(page->findChild<MarketBasketIcon *>()->kind(), page->orderKind());
        navigator.pop();
    }

    // A visitor calls: the platform refuses, the page says so.
    userId = "me";
    StoreDetailScreen *page = openStore();
    page->setInfoOpen(true);
    ASSERT_EQ(page->phoneButtons().size(), 1);
    // The launcher reports that it could not open the address. Further down it fails with an error
    // instead, and both must end in the same message.
    urls->succeed = false;
    page->phoneButtons().first()->click();
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    EXPECT_EQ(errorDialogText(), StoreDetailScreen::kCallFailedText);
    ASSERT_EQ(urls->opened.size(), 1);
    EXPECT_EQ(urls->opened.first().scheme(), "tel");
    EXPECT_EQ(urls->opened.first().path(), "+263 77 123 4505");
    closeErrorDialog();
    // Both failures show the same text, so the next wait could be satisfied by the first dialog.
    // This waits until the navigator no longer marks an error as open before the second call
    // starts.
    ASSERT_TRUE(waitUntil([&] { return !navigator.property("nestovaAppErrorOpen").toBool(); }));
    urls->succeed = true;
    urls->failWith = QStringLiteral("ACTIVITY_NOT_FOUND");
    Pending<void> calling(page->call("+263 77 123 4505"));
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    EXPECT_EQ(errorDialogText(), StoreDetailScreen::kCallFailedText);
    // The launcher records the address on a failed attempt as well, hence two entries for two
    // calls.
    EXPECT_EQ(urls->opened.size(), 2);
}

// The store is renamed on the server while the editor is open, and the editor is then closed
// without saving. The new name can therefore reach the page and its title bar only by a reload.
TEST_F(StoreScreensTest, ThePageReloadsWhenTheEditorCloses)
{
    serveRows(2);
    userId = "seller-1";
    StoreDetailScreen *page = openStore();
    EXPECT_EQ(page->scaffold()->appBar()->title(), "Gadget Corner");
    Pending<void> editing(page->editStore());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<StoreEditScreen *>(navigator.topRoute()) != nullptr; }));
    QJsonObject renamed = storeJson("s1");
    renamed.insert("name", "Campus Mart Express");
    storeById.insert("s1", renamed);
    // Cleared just before the close, so the counts below belong to the reload: the store once and
    // its catalogue once.
    backend->clearRequests();
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return editing.isDone() && !page->isLoading(); }));
    EXPECT_EQ(backend->count("GET", "/marketplace/stores/s1"), 1);
    EXPECT_EQ(listRequests().size(), 1);
    EXPECT_EQ(page->store().name, "Campus Mart Express");
    EXPECT_EQ(page->scaffold()->appBar()->title(), "Campus Mart Express");
}

// The directory's search, seeds, filter sheet, summary, pins and owned mode.
class StoreDirectoryTest : public StoreScreensTest {
protected:
    void SetUp() override
    {
        StoreScreensTest::SetUp();
        // Shared by the directories of a test, so that the campus a filter leaves on the client
        // can be read from here.
        api = std::make_shared<MarketplaceApi>();
        // Twelve stores make one full page and a second of two. Odd numbers are in Harare and even
        // ones in Gweru; only d1 has a known category. The position follows the number: d2 lies at
        // latitude -17.2 and longitude 31.2.
        for (int i = 1; i <= 12; ++i) {
            QJsonObject store = storeJson(QStringLiteral("d%1").arg(i));
            store.insert("name", QStringLiteral("Store %1").arg(i));
            store.insert("city", i % 2 ? "Harare" : "Gweru");
            store.insert("category", i == 1 ? "food" : "mystery");
            store.insert("latitude", -17.0 - i * 0.1);
            store.insert("longitude", 31.0 + i * 0.1);
            all.append(store);
        }
        // One handler serves the public and the owned list and applies no filter. The failure is
        // checked first, so with both flags set the error is not held.
        const auto serve = [this](const RecordedRequest &request) {
            if (failStores)
                return FakeReply::error(500, "SERVER_ERROR", "The stores could not be listed.");
            const int page = request.queryValue("page").toInt();
            QJsonArray list;
            for (int i = (page - 1) * 10; i < std::min<int>(int(all.size()), page * 10); ++i)
                list.append(all[i]);
            FakeReply reply = FakeReply::json(QJsonObject{{"stores", list}, {"hasMore", int(all.size()) > page * 10}});
            if (holdStores)
                reply.held();
            return reply;
        };
        backend->on("GET", "/marketplace/stores", serve);
        backend->on("GET", "/marketplace/stores/owned", serve);
    }

    // Waits for the first page, so holdStores must be off when this is called or the wait fails.
    StoreDirectory *openDirectory(bool own = false)
    {
        auto *directory = new StoreDirectory(api, own);
        pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(directory, QStringLiteral("StoreDirectory"))));
        EXPECT_TRUE(waitUntil([&] { return !directory->isLoading(); }));
        return directory;
    }

    // Counts the public list only. Requests for the owned list or for a single store have other
    // addresses and are not included.
    QList<RecordedRequest> storeRequests() const { return backend->requestsTo("GET", "/marketplace/stores"); }

    std::shared_ptr<MarketplaceApi> api;
    QList<QJsonObject> all;
    bool failStores = false;
    bool holdStores = false;
};

// Each key restarts the pause, while Enter and the filters search at once and cancel what is
// pending. Without the cancelling the same search would be sent a second time when the pause runs
// out.
TEST_F(StoreDirectoryTest, TypingWaitsForAPauseAndEnterSearchesAtOnce)
{
    StoreDirectory *directory = openDirectory();
    backend->clearRequests();
    directory->searchField()->setFocus();
    QTest::keyClicks(directory->searchField(), "ma");
    // "r" comes 200 ms after "ma" and restarts the wait. One millisecond before the new pause
    // ends, more than the whole delay has passed since "ma", and still nothing may have been sent.
    clock->advance(std::chrono::milliseconds(200));
    QTest::keyClicks(directory->searchField(), "r");
    clock->advance(std::chrono::milliseconds(StoreDirectory::kSearchDelayMs - 1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(storeRequests().isEmpty());
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return storeRequests().size() == 1 && !directory->isLoading(); }));
    EXPECT_EQ(storeRequests().first().queryValue("search"), "mar");

    // Enter before the pause: one request at once, none after the pause.
    backend->clearRequests();
    // The field now holds "mart ", and the trimmed "mart" is sent.
    QTest::keyClicks(directory->searchField(), "t ");
    QTest::keyClick(directory->searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return storeRequests().size() == 1 && !directory->isLoading(); }));
    EXPECT_EQ(storeRequests().first().queryValue("search"), "mart");
    // Twice the delay is enough for any timer left running to fire and show up as a second
    // request.
    clock->advance(std::chrono::milliseconds(StoreDirectory::kSearchDelayMs * 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(storeRequests().size(), 1);

    // Applying filters cancels a pending search.
    backend->clearRequests();
    // The field still had its trailing space, so the text becomes "mart s". The filter request
    // carries it although its pause had not ended, which means the text is read from the field and
    // not from the last search.
    QTest::keyClicks(directory->searchField(), "s");
    directory->applyFilters(StoreFilterSelection{std::nullopt, QStringLiteral("Harare"), std::nullopt});
    ASSERT_TRUE(waitUntil([&] { return storeRequests().size() == 1 && !directory->isLoading(); }));
    clock->advance(std::chrono::milliseconds(StoreDirectory::kSearchDelayMs * 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(storeRequests().size(), 1);
    EXPECT_EQ(storeRequests().first().queryValue("search"), "mart s");
}

// The server's random order is tied to the seed, so further pages must repeat the seed and
// browseBefore of the first page; otherwise stores could come twice or be skipped. A fresh first
// page takes a new seed and thus a new order.
TEST_F(StoreDirectoryTest, EveryFirstPageRenewsTheSeedPairAndMoreKeepsIt)
{
    StoreDirectory *directory = openDirectory();
    ASSERT_EQ(directory->moreButton()->text(), "More stores");
    directory->moreButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !directory->isLoading() && directory->stores().size() == 12; }));
    startDetached(directory->load());
    ASSERT_TRUE(waitUntil([&] { return storeRequests().size() == 3 && !directory->isLoading(); }));
    // Nothing was cleared since the directory opened, so the three requests are the first page,
    // the second page and the reload.
    const QList<RecordedRequest> asked = storeRequests();
    EXPECT_EQ(asked[1].queryValue("page"), "2");
    EXPECT_FALSE(asked[0].queryValue("shuffleSeed").isEmpty());
    EXPECT_FALSE(asked[0].queryValue("browseBefore").isEmpty());
    EXPECT_EQ(asked[1].queryValue("shuffleSeed"), asked[0].queryValue("shuffleSeed"));
    EXPECT_EQ(asked[1].queryValue("browseBefore"), asked[0].queryValue("browseBefore"));
    EXPECT_NE(asked[2].queryValue("shuffleSeed"), asked[0].queryValue("shuffleSeed"));
    EXPECT_EQ(directory->stores().size(), 10);

    // A failed page hides the stores and keeps "More stores".
    failStores = true;
    directory->moreButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !directory->isLoading() && directory->error().has_value(); }));
    // The cards leave with the loop's deferred deletions.
    EXPECT_TRUE(waitUntil([&] { return directory->findChildren<StoreDiscoveryCard *>().isEmpty(); }));
    EXPECT_NE(directory->findChild<FailureView *>("storeDirectoryFailure"), nullptr);
    EXPECT_TRUE(directory->moreButton()->isVisibleTo(directory));
}

// The sheet works on its own copy of the selection. Closing it drops the changes, applying takes
// them over in one request, and the reset clears the three filters.
TEST_F(StoreDirectoryTest, TheFilterSheetClosesWithoutChangesResetsAndApplies)
{
    StoreDirectory *directory = openDirectory();
    directory->applyFilters(StoreFilterSelection{QStringLiteral("uz"), QStringLiteral("Harare"), QStringLiteral("food")});
    ASSERT_TRUE(waitUntil([&] { return !directory->isLoading(); }));
    EXPECT_EQ(directory->filterCount(), 3);
    EXPECT_EQ(directory->filtersButton()->text(), "Filters (3)");
    backend->clearRequests();

    const auto openSheet = [&]() -> StoreFilterSheet * {
        directory->filtersButton()->click();
        StoreFilterSheet *sheet = nullptr;
        // The sheet is stored from inside the wait: each poll looks under the current top route,
        // and the pointer stays null until it is found. Callers check for null, since this lambda
        // cannot use a fatal check.
        EXPECT_TRUE(waitUntil([&] { return (sheet = navigator.topRoute() ? navigator.topRoute()->findChild<StoreFilterSheet *>() : nullptr); }));
        return sheet;
    };
    StoreFilterSheet *sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->selection(), (StoreFilterSelection{QStringLiteral("uz"), QStringLiteral("Harare"), QStringLiteral("food")}));
    EXPECT_EQ(sheet->categoryBox()->itemText(0), "All categories");
    // "All categories" comes first and stands for no filter, so 13 store categories follow it.
    EXPECT_EQ(sheet->categoryBox()->count(), 14);
    EXPECT_EQ(sheet->categoryBox()->currentData().toString(), "food");
    EXPECT_EQ(sheet->closeButton()->toolTip(), "Close filters");
    sheet->chooseCategory(QStringLiteral("laundry"));
    sheet->closeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute() == directory; }));
    // Gives a wrongly sent request the chance to be recorded before the list is checked for being
    // empty.
    QCoreApplication::processEvents();
    EXPECT_TRUE(storeRequests().isEmpty());
    EXPECT_EQ(directory->categoryFilter(), "food");

    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->chooseCategory(std::nullopt);
    // Choosing a campus brings its city along, so one choice fills two filters. With the category
    // cleared the button counts 2.
    sheet->chooseCampus(QStringLiteral("nust"), QStringLiteral("Bulawayo"));
    sheet->applyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return storeRequests().size() == 1 && !directory->isLoading(); }));
    EXPECT_EQ(storeRequests().first().queryValue("institutionId"), "nust");
    EXPECT_EQ(storeRequests().first().queryValue("city"), "Bulawayo");
    EXPECT_EQ(storeRequests().first().queryValue("category"), "");
    EXPECT_EQ(directory->filtersButton()->text(), "Filters (2)");

    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // The reset takes effect by itself, without a tap on the apply button, and also clears the
    // campus from the shared client.
    sheet->resetButton()->click();
    ASSERT_TRUE(waitUntil([&] { return storeRequests().size() == 2 && !directory->isLoading(); }));
    EXPECT_EQ(directory->filterCount(), 0);
    EXPECT_EQ(directory->filtersButton()->text(), "Filters");
    EXPECT_FALSE(api->institutionId.has_value());
    EXPECT_EQ(directory->summaryText(), QString::fromUtf8("All campuses · Any city"));
}

// The summary has a part for campus and one for city even when these are not set; the category is
// added only when chosen. A campus whose name is not known gets a general wording instead of its
// raw id.
TEST_F(StoreDirectoryTest, TheSummaryNamesCampusCityAndCategory)
{
    StoreDirectory *directory = openDirectory();
    // The names are loaded separately from the stores, so a settled list does not mean that they
    // have come.
    ASSERT_TRUE(waitUntil([&] { return !directory->campusNames().isEmpty(); }));
    const QString campusId = directory->campusNames().keys().first();
    const QString campusName = directory->campusNames().value(campusId);
    struct Case {
        std::optional<QString> campus;
        std::optional<QString> city;
        std::optional<QString> category;
        QString summary;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, QString::fromUtf8("All campuses · Any city")},
        {campusId, std::nullopt, std::nullopt, campusName + QString::fromUtf8(" · Any city")},
        {QStringLiteral("no-such-campus"), QStringLiteral("Gweru"), std::nullopt, QString::fromUtf8("Selected campus · Gweru")},
        {std::nullopt, QStringLiteral("Harare"), QStringLiteral("laundry"), QString::fromUtf8("All campuses · Harare · Laundry & cleaning")},
    };
    for (const Case &c : cases) {
        directory->applyFilters(StoreFilterSelection{c.campus, c.city, c.category});
        // Checked before the reply arrives: the summary follows the selection and not the loaded
        // list. The wait after it lets the load finish before the next case starts.
        EXPECT_EQ(directory->summaryText(), c.summary);
        EXPECT_EQ(directory->summaryLabel()->text(), c.summary);
        ASSERT_TRUE(waitUntil([&] { return !directory->isLoading(); }));
    }
}

// Pins are made from the stores loaded so far, here 10 of the 12, and are not requested
// separately.
TEST_F(StoreDirectoryTest, TheMapPinsTheLoadedStoresAndOpensTheChosenOne)
{
    StoreDirectory *directory = openDirectory();
    const QList<ListingMapPin> pins = directory->pins();
    ASSERT_EQ(pins.size(), 10);
    EXPECT_EQ(pins[0].id, "d1");
    EXPECT_EQ(pins[0].label, "Store 1");
    EXPECT_EQ(pins[0].title, "Store 1");
    EXPECT_EQ(pins[0].subtitle, QString::fromUtf8("Food & drinks · Harare"));
    // d2 has the category "mystery", which is shown as "Other".
    EXPECT_EQ(pins[1].subtitle, QString::fromUtf8("Other · Gweru"));
    EXPECT_DOUBLE_EQ(pins[1].latitude, -17.2);
    EXPECT_DOUBLE_EQ(pins[1].longitude, 31.2);

    EXPECT_EQ(directory->viewButton()->text(), "Map");
    directory->viewButton()->click();
    EXPECT_EQ(directory->viewButton()->text(), "List");
    ASSERT_NE(directory->mapPanel(), nullptr);
    // The cards are removed by deferred deletion, which an ordinary turn of the event loop started
    // from here need not carry out. Sending these events directly makes the cards really go before
    // they are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(directory->findChildren<StoreDiscoveryCard *>().isEmpty());
    directory->viewButton()->click();
    EXPECT_EQ(directory->mapPanel(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(directory->findChildren<StoreDiscoveryCard *>().size(), 10);

    // Choosing a pin opens that store's page; the first page loads again when it closes.
    backend->clearRequests();
    // The page gets its store from the directory's list. storeById has no d2, so the page's own
    // load ends in a 404; the id checked here does not depend on it, and the wait is only for the
    // loading to end.
    directory->choosePin(pins[1]);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<StoreDetailScreen *>(navigator.topRoute()) != nullptr; }));
    auto *page = qobject_cast<StoreDetailScreen *>(navigator.topRoute());
    EXPECT_EQ(page->store().id, "d2");
    EXPECT_FALSE(page->services());
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return storeRequests().size() == 1 && !directory->isLoading(); }));
    EXPECT_EQ(storeRequests().first().queryValue("page"), "1");
}

// The same widget serves both modes. The list is emptied first, so that each mode also shows its
// own text for having no stores.
TEST_F(StoreDirectoryTest, TheOwnedModeListsTheSellersStoresWithoutSearchOrFilters)
{
    all.clear();
    StoreDirectory *directory = openDirectory(true);
    EXPECT_EQ(backend->count("GET", "/marketplace/stores/owned"), 1);
    EXPECT_EQ(directory->findChild<QLabel *>("storeDirectoryTitle")->text(), "Your stores");
    EXPECT_EQ(directory->actionButton()->text(), "Create store");
    EXPECT_FALSE(directory->searchField()->isVisibleTo(directory));
    EXPECT_FALSE(directory->filtersButton()->isVisibleTo(directory));
    EXPECT_FALSE(directory->viewButton()->isVisibleTo(directory));
    EXPECT_FALSE(directory->summaryLabel()->isVisibleTo(directory));
    EXPECT_EQ(directory->statusLabel()->text(), StoreDirectory::kOwnEmptyText);

    // The public directory's own empty text, and its way to the owned page.
    StoreDirectory *open = openDirectory(false);
    EXPECT_EQ(open->statusLabel()->text(), StoreDirectory::kEmptyText);
    EXPECT_EQ(open->actionButton()->text(), "My stores");
    backend->clearRequests();
    Pending<void> managing(open->manage());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<OwnedStores *>(navigator.topRoute()) != nullptr; }));
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return managing.isDone() && !open->isLoading(); }));
    // Only the public address is counted, so the requests of the owned page in between do not
    // matter. The one request is the reload after that page has closed.
    EXPECT_EQ(backend->count("GET", "/marketplace/stores"), 1);
}

// A next page asked while the first page reloads goes nowhere: the reload's list is the one
// shown, not the page before it with the next page of the new list appended.
TEST_F(StoreDirectoryTest, ANextPageAskedWhileTheFirstPageReloadsIsNotSentAndTheReloadLands)
{
    struct Case {
        // One table runs three screens through the same steps. Each row casts the widget to its
        // own type, which holds because its functions receive only what its own open returned.
        const char *name;
        std::function<QWidget *()> open; // settled, with a next page to ask for
        std::function<QCoro::Task<>(QWidget *, bool more)> load;
        std::function<QStringList(QWidget *)> shownIds;
        std::function<bool(QWidget *)> loading;
        std::function<QList<RecordedRequest>()> requests;
    };
    // Works on stores and on listings alike, since it needs no more than an id from each entry.
    const auto ids = [](const auto &list) {
        QStringList shown;
        for (const auto &entry : list)
            shown << entry.id;
        return shown;
    };
    const QList<Case> cases{
        {"store directory", [this] { return openDirectory(); },
         [](QWidget *w, bool more) { return static_cast<StoreDirectory *>(w)->load(more); },
         [ids](QWidget *w) { return ids(static_cast<StoreDirectory *>(w)->stores()); },
         [](QWidget *w) { return static_cast<StoreDirectory *>(w)->isLoading(); }, [this] { return storeRequests(); }},
        {"store page", [this] { return openStore(); },
         [](QWidget *w, bool more) { return static_cast<StoreDetailScreen *>(w)->load(more); },
         [ids](QWidget *w) { return ids(static_cast<StoreDetailScreen *>(w)->items()); },
         [](QWidget *w) { return static_cast<StoreDetailScreen *>(w)->isLoading(); }, [this] { return listRequests(); }},
        {"seller listings",
         [this] {
             auto *listings = new SellerListingsScreen(std::make_shared<MarketplaceApi>(), false);
             pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(listings, QStringLiteral("SellerListingsScreen"))));
             EXPECT_TRUE(waitUntil([&] { return !listings->isLoading(); }));
             return listings;
         },
         [](QWidget *w, bool more) { return static_cast<SellerListingsScreen *>(w)->load(more); },
         [ids](QWidget *w) { return ids(static_cast<SellerListingsScreen *>(w)->items()); },
         [](QWidget *w) { return static_cast<SellerListingsScreen *>(w)->isLoading(); }, [this] { return listRequests(); }},
    };
    // The ten ids of the renewed first page. If the next page had been appended to the old list, d
    // ids would come first or more than ten would be shown.
    QStringList renewed;
    for (int i = 1; i <= 10; ++i)
        renewed << QStringLiteral("n%1").arg(i);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each round sets both sources back to the old contents: the rows for the two listing
        // screens and the ids in all for the directory. The round before left them with the n ids.
        serveRows(12);
        for (int i = 0; i < int(all.size()); ++i)
            all[i].insert("id", QStringLiteral("d%1").arg(i + 1));
        QWidget *screen = c.open();
        ASSERT_EQ(c.shownIds(screen).size(), 10);

        // The lists change on the server; the reload's answer waits.
        serveRows(12, "n");
        for (int i = 0; i < int(all.size()); ++i)
            all[i].insert("id", QStringLiteral("n%1").arg(i + 1));
        // Both flags are set because the screens use different routes. They are read when a
        // request arrives, so turning them off again leaves the reload held, while a next-page
        // request slipping through would be answered at once and show in the result.
        holdLists = holdStores = true;
        Pending<void> reload(c.load(screen, false));
        ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
        holdLists = holdStores = false;
        // Counted after the reload has gone out, so any later request is one for the next page.
        // Unlike two next-page requests, where the newer wins, a next page asked during a reload
        // is not sent, since it would continue a list that is about to be replaced.
        const qsizetype asked = c.requests().size();
        Pending<void> more(c.load(screen, true));
        backend->releaseAll();
        ASSERT_TRUE(waitUntil([&] { return reload.isDone() && more.isDone() && !c.loading(screen); }));
        EXPECT_EQ(c.shownIds(screen), renewed);
        EXPECT_EQ(c.requests().size(), asked) << "no next page went out";
        navigator.pop();
    }
}

// The store page, directory, editor and the seller's tools, light and dark, wide and narrow.
TEST_F(StoreScreensTest, StoreAndSellerScreensInLightAndDarkWideAndNarrow)
{
    serveRows(4);
    QJsonObject store = storeJson("s1");
    store.insert("openingHours", QString::fromUtf8("Mon: 08:00\u201317:00; Tue: 08:00\u201317:00; Wed: 08:00\u201317:00; "
                                                   "Thu: 08:00\u201317:00; Fri: 08:00\u201317:00; Sat: Closed; Sun: Closed"));
    storeById.insert("s1", store);
    stores = {storeJson("s1"), storeJson("s2")};
    // Reports more pages whatever is asked, so the button for more stores is part of the pictures.
    backend->on("GET", "/marketplace/stores", [this](const RecordedRequest &) {
        QJsonArray list;
        for (const QJsonObject &entry : std::as_const(stores))
            list.append(entry);
        return FakeReply::json(QJsonObject{{"stores", list}, {"hasMore", true}});
    });
    backend->on("GET", "/marketplace/seller/dashboard",
                FakeReply::json(QJsonObject{{"totals", QJsonObject{{"pending", 2}, {"inProgress", 1}, {"completed", 9},
                                                                  {"completedValue", 184.5}, {"products", 6}, {"stores", 1}}},
                                            {"pendingOrders", QJsonArray{QJsonObject{{"title", "Maize meal, 10 kg"}, {"buyerUsername", "tendai"}}}},
                                            {"enquiries", QJsonArray{QJsonObject{{"username", "rudo"}}}}}));
    QJsonArray days;
    // The first five of the seven days are on and the last two off, so both looks appear in one
    // picture.
    for (int i = 0; i < 7; ++i)
        days.append(QJsonObject{{"enabled", i < 5}, {"start", 510}, {"end", 1020}});
    backend->on("GET", "/marketplace/availability/mine",
                FakeReply::json(QJsonObject{{"settings", QJsonObject{{"enabled", true}, {"durationMinutes", 60}, {"days", days},
                                                                      {"daysOff", QJsonArray{"2026-01-05"}}}}}));
    backend->on("GET", "/marketplace/availability/*/slots",
                FakeReply::json(QJsonObject{{"enabled", true}, {"durationMinutes", 60},
                                            {"slots", QJsonArray{"2026-01-01T07:00:00Z", "2026-01-01T08:00:00Z", "2026-01-01T12:30:00Z"}}}));
    QHash<QString, QColor> corners;
    // Resizes the navigator, lets the layout settle over a few turns, saves the picture and checks
    // a pixel near the bottom left corner. It must be within 10 of the top route's background, and
    // in the dark round also differ from the light picture by more than 24, so a screen that
    // ignores the theme is noticed. A fatal check in here leaves only this lambda.
    auto shoot = [&](const QString &name, QSize size, bool dark) {
        navigator.resize(size);
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        const QString file = saveScreenshot(&navigator, name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")), size);
        ASSERT_FALSE(file.isEmpty());
        const QColor corner = QImage(file).pixelColor(3, QImage(file).height() - 3);
        EXPECT_TRUE(nearColour(corner, QColor::fromRgba(ThemeScope::of(navigator.topRoute()).scaffoldBackground), 10)) << name.toStdString();
        if (dark)
            EXPECT_FALSE(nearColour(corner, corners.value(name), 24)) << name.toStdString();
        else
            corners.insert(name, corner);
    };
    // Light has to run first: the dark round compares against the corner colours the light round
    // stored under the same names.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Set before the round's pages are built, so each is created under the theme it is
        // pictured in.
        useCatalogueTheme(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        const QString visitor = QStringLiteral("0b7c1f7e-2d4a-4c2e-9a51-3f1e2d4c5b6a");
        storeById.insert(visitor, store);
        StoreDetailScreen *page = openStore(visitor);
        ASSERT_TRUE(waitUntil([&] { return page->items().size() == 4; }));
        page->setInfoOpen(true);
        shoot("store_page_wide", QSize(1100, 1400), dark);
        shoot("store_page_narrow", QSize(420, 1400), dark);
        navigator.pop();

        auto *owned = new OwnedStores(std::make_shared<MarketplaceApi>());
        pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(owned, QStringLiteral("OwnedStores"))));
        ASSERT_TRUE(waitUntil([&] { return !owned->directory()->isLoading(); }));
        shoot("store_owned_wide", QSize(1100, 800), dark);
        navigator.pop();

        auto *directory = new StoreDirectory(std::make_shared<MarketplaceApi>(), false);
        pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(directory, QStringLiteral("StoreDirectory"))));
        ASSERT_TRUE(waitUntil([&] { return !directory->isLoading(); }));
        shoot("store_directory_narrow", QSize(420, 900), dark);
        directory->applyFilters(StoreFilterSelection{QStringLiteral("uz"), QStringLiteral("Harare"), QStringLiteral("food")});
        ASSERT_TRUE(waitUntil([&] { return !directory->isLoading(); }));
        directory->setMapView(true);
        shoot("store_directory_map_wide", QSize(1100, 900), dark);
        directory->filtersButton()->click();
        ASSERT_TRUE(waitUntil([&] { return navigator.topRoute() && navigator.topRoute()->findChild<StoreFilterSheet *>(); }));
        shoot("store_filters_narrow", QSize(420, 900), dark);
        // Two pops: the first closes the filter sheet, the second the directory under it.
        navigator.pop();
        navigator.pop();

        StoreEditScreen *editor = openEditor(store);
        shoot("store_editor_wide", QSize(1100, 2000), dark);
        shoot("store_editor_narrow", QSize(420, 2200), dark);
        navigator.pop();

        auto *dashboard = new SellerDashboardScreen(std::make_shared<MarketplaceApi>());
        pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(dashboard, QStringLiteral("SellerDashboardScreen"))));
        // Waits for the data itself, so that the picture shows the totals and orders and not a
        // loading state.
        ASSERT_TRUE(waitUntil([&] { return dashboard->dashboard().has_value(); }));
        shoot("seller_dashboard_wide", QSize(1100, 800), dark);
        shoot("seller_dashboard_narrow", QSize(420, 900), dark);
        navigator.pop();

        auto *listings = new SellerListingsScreen(std::make_shared<MarketplaceApi>(), false);
        pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(listings, QStringLiteral("SellerListingsScreen"))));
        ASSERT_TRUE(waitUntil([&] { return !listings->isLoading(); }));
        shoot("seller_listings_wide", QSize(1100, 900), dark);
        navigator.pop();

        auto *availability = new ServiceAvailabilityScreen(std::make_shared<AccommodationApi>());
        pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(availability, QStringLiteral("ServiceAvailabilityScreen"))));
        ASSERT_TRUE(waitUntil([&] { return availability->settings().has_value(); }));
        shoot("service_availability_wide", QSize(1100, 900), dark);
        shoot("service_availability_narrow", QSize(420, 1000), dark);
        navigator.pop();

        // Shown for one seller; the slots route takes any id in its place and answers with the
        // same three times.
        auto *appointment = new ServiceAppointmentScreen(std::make_shared<AccommodationApi>(), "seller-1");
        pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(appointment, QStringLiteral("ServiceAppointmentScreen"))));
        ASSERT_TRUE(waitUntil([&] { return !appointment->isLoading(); }));
        shoot("service_appointment_narrow", QSize(420, 700), dark);
        navigator.pop();
        (void)editor;
    }
}

} // namespace
} // namespace nestova::test
