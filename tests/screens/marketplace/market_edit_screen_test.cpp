/*
 * Drives the marketplace listing editor, for products and services, through a navigator and a fake
 * HTTP backend, and checks the form state, the dialogs and the requests it sends. The fixture
 * registers backend handlers that read its own fields when a request arrives, so a test steers
 * uploads, writes and store lists by changing a field, even after the editor is open. A typical
 * test opens a screen, fills it, publishes, and then reads the backend's request log and the
 * result the route was popped with. Asynchronous steps are held as pending results and waited for,
 * which lets some tests look at the form halfway through. The later tests cover the map pin field
 * by itself and save screenshots in both themes.
 */
#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QUuid>

#include "app/screens/marketplace/market_edit_screen.h"
#include "app/screens/marketplace/market_location_field.h"
#include "app/screens/marketplace/product_edit_screen.h"
#include "app/screens/marketplace/service_edit_screen.h"
#include "app/screens/shared/free_location_picker.h"
#include "app/screens/shared/image_preview_screen.h"
#include "app/screens/shared/photo_source_picker.h"
#include "app/services/business/marketplace_api.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/form_field.h"
#include "app/widgets/form_state.h"
#include "app/widgets/market_category_fields.h"
#include "engine/app_bar.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_image_picker.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/market_fixtures.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

using namespace std::chrono_literals;

namespace nestova::test {
namespace {

// Builds a store whose id, name, address and latitude all derive from `n`, so a test can tell
// which one was used. For n = 3 the latitude is -17.8 - 0.003 = -17.803 and the address "Shop 3,
// Avondale", the values the store location test expects.
QJsonObject ownStore(int n)
{
    QJsonObject store = sampleMarketStore(QStringLiteral("store-%1").arg(n));
    store.insert("name", QStringLiteral("Store %1").arg(n));
    store.insert("address", QStringLiteral("Shop %1, Avondale").arg(n));
    store.insert("latitude", -17.8 - n / 1000.0);
    store.insert("longitude", 31.04);
    return store;
}

// Shared fixture for the editor tests. The handlers capture `this` and look at the switches at
// request time, so a switch counts from the next request on and stays in force until the test
// resets it.
class MarketEditScreenTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("access-token-0123456789-abcdefghijkl"), QStringLiteral("refresh-1"));
        picker = std::make_shared<FakeImagePicker>();
        PluginRegistry::instance().provide<ImagePicker>(picker);
        // The counter goes up before the comparison, so ids start at "up1" and a refused upload
        // uses up a number too. A test that resets `uploads` to 0 makes the ids start at "up1"
        // again.
        backend->on("POST", "/marketplace/photos", [this](const RecordedRequest &) {
            ++uploads;
            if (uploads == failUpload)
                return FakeReply::error(422, "PHOTO_UNREADABLE", "This photo could not be read. Choose another photo.");
            return FakeReply::json(QJsonObject{{"photo", QJsonObject{{"id", QStringLiteral("up%1").arg(uploads)},
                                                                     {"url", "https://cdn.example/u.jpg"}}}}, 201);
        });
        backend->on("DELETE", "/marketplace/photos/*", FakeReply::json(QJsonObject{}));
        // Stored photos all get the same small JPEG, whatever their name, so thumbnails can load
        // without a network.
        backend->on("GET", "/media/*", FakeReply::raw(encodedImage(Qt::darkCyan, QSize(40, 40), "JPEG"), "image/jpeg"));
        backend->on("POST", "/marketplace", [this](const RecordedRequest &request) { return saved(request, 201); });
        backend->on("PUT", "/marketplace/*", [this](const RecordedRequest &request) { return saved(request, 200); });
        // Serves pages of ten from `stores`, with pages counted from 1. With 25 stores, page 2
        // covers indexes 10 to 19 and reports more (25 > 20), while page 3 covers 20 to 24 and
        // reports none (25 > 30 is false).
        backend->on("GET", "/marketplace/stores/owned", [this](const RecordedRequest &request) {
            if (failStores)
                return FakeReply::error(503, "UNAVAILABLE", "Stores are resting.");
            const int page = request.queryValue("page").toInt();
            QJsonArray list;
            // The upper bound is cut to the list size, so a short last page or an empty list gives
            // fewer entries instead of reading past the end.
            for (int i = (page - 1) * 10; i < std::min<int>(int(stores.size()), page * 10); ++i)
                list.append(stores[i]);
            FakeReply reply = FakeReply::json(QJsonObject{{"stores", list}, {"hasMore", int(stores.size()) > page * 10}});
            // The body is already built when the reply is held back. It therefore shows the stores
            // as they were when the request came in, not when it is released, and the test with
            // two overlapping loads depends on that.
            if (holdStores)
                reply.held();
            return reply;
        });
        navigator.resize(1024, 900);
        navigator.show();
        // A blank page lies at the bottom of the stack, so an editor pushed by open() has
        // something to return to when it closes.
        navigator.push(new QWidget);
    }
    void TearDown() override
    {
        // Routes a test left open, such as an editor or an error dialog, are closed here while the
        // backend still exists.
        while (navigator.canPop())
            navigator.pop();
        // Runs pending deleteLater() calls now. Left in the queue, those widgets would outlive the
        // base class tear-down below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendTest::TearDown();
    }

    // The saved item: the body with an id, every photo id kept unless `dropFromSaved` names it.
    FakeReply saved(const RecordedRequest &request, int status)
    {
        // A scripted reply replaces the whole answer for creates and updates alike, until the test
        // resets it.
        if (writeReply)
            return *writeReply;
        // An update takes its id from the path: "/marketplace/item-7" splits into "",
        // "marketplace" and "item-7", so section 2 is the id. A create gets "new-1".
        QJsonObject item = sampleMarketItem(request.method == "PUT" ? request.path.section('/', 2, 2) : QStringLiteral("new-1"));
        QJsonArray ids;
        QJsonArray images;
        for (const QJsonValue &id : request.json().toObject().value("photoIds").toArray())
            if (id.toString() != dropFromSaved) {
                // Ids and image addresses are appended in pairs, because an item matches its
                // images to its photo ids by position.
                ids.append(id);
                images.append("https://cdn.example/" + id.toString() + ".jpg");
            }
        item.insert("photoIds", ids);
        item.insert("images", images);
        return FakeReply::json(QJsonObject{{"item", item}}, status);
    }

    template <typename Screen = ProductEditScreen>
    Screen *open(std::optional<MarketItem> item = std::nullopt, std::optional<MarketStore> store = std::nullopt)
    {
        // The screen type picks the product or service editor. For an existing item the item's own
        // category decides the form, whichever type is asked for here.
        auto *screen = new Screen(std::make_shared<MarketplaceApi>(), std::move(item), std::move(store));
        // `editor` and `pushed` always refer to the latest screen opened, so the helpers act on
        // that one and a second open() replaces both.
        editor = screen;
        pushed = std::make_unique<Pending<QVariant>>(navigator.push(screen, QStringLiteral("editor")));
        QCoreApplication::processEvents();
        // Opening starts a load of the store list, and tests should begin with it finished. A test
        // that holds store replies has to set `holdStores` after this call, or nothing would
        // release the reply being waited for. EXPECT is used because ASSERT cannot appear in a
        // function that returns a value.
        EXPECT_TRUE(waitUntil([&] { return !editor->isLoadingStores(); }));
        return screen;
    }

    // A listing of the seller's whose photos come from the fake backend.
    QJsonObject listing(const QString &id, QStringList photos = {"a", "b"}) const
    {
        // Turns each photo name into an image address on the fake backend and an id: "a" becomes
        // "/media/a.jpg" and "ph-a". Both arrays keep the order of `photos`.
        QJsonObject item = sampleMarketItem(id);
        QJsonArray images;
        QJsonArray ids;
        for (const QString &photo : photos) {
            images.append(backend->apiRoot() + "/media/" + photo + ".jpg");
            ids.append("ph-" + photo);
        }
        item.insert("images", images);
        item.insert("photoIds", ids);
        return item;
    }

    // The index sets the hue in steps of 40 degrees, so 0 to 8 give different colours and 9 comes
    // back to the first. The body test encodes the same index again to recognise an upload, so
    // equal indexes must give equal bytes.
    static QByteArray photoBytes(int i) { return encodedImage(QColor::fromHsv((i * 40) % 360, 200, 200), QSize(64, 48), "JPEG"); }

    // Picks `files` through the photo sheet and the review.
    void pickFiles(QList<QByteArray> files, bool review = true)
    {
        // The fake picker hands over whatever is in this list, so files from an earlier pick are
        // removed first.
        picker->files.clear();
        for (int i = 0; i < files.size(); ++i)
            picker->files.append(PickedFile{QStringLiteral("/p/%1.jpg").arg(i), QString(), files[i]});
        // pick() finishes only after the sheet and the review are done with, so it is kept as a
        // pending result while the lines below play the user's part.
        Pending<void> picking(editor->pick());
        // Each step waits for its route to be on top before touching it. A failed ASSERT leaves
        // this helper only; the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<PhotoSourceSheet *>(navigator.topRoute()) != nullptr; }));
        qobject_cast<PhotoSourceSheet *>(navigator.topRoute())->galleryTile()->click();
        if (review) {
            ASSERT_TRUE(waitUntil([&] { return qobject_cast<ImagePreviewScreen *>(navigator.topRoute()) != nullptr; }));
            qobject_cast<ImagePreviewScreen *>(navigator.topRoute())->finish();
        }
        ASSERT_TRUE(waitUntil([&] { return picking.isDone(); }));
    }

    // A new product that passes every check, with `photos` picked photos.
    void fillProduct(int photos = 2)
    {
        // The title, stock and description carry spaces around them on purpose: the body test
        // expects them trimmed, while the field itself must keep the text as typed.
        editor->titleEdit()->setText("  Samsung Galaxy A15  ");
        // The category has to come first, because changing it clears the subcategory and the
        // condition.
        editor->setCategory("electronics");
        editor->setSubcategory("phones");
        editor->setCondition("like_new");
        editor->priceEdit()->setText("120.50");
        editor->stockEdit()->setText(" 4 ");
        editor->setCity("Harare");
        editor->aboutEdit()->setPlainText("  Boxed, with charger and case.  ");
        QList<QByteArray> files;
        for (int i = 0; i < photos; ++i)
            files.append(photoBytes(i));
        // With no photos asked for, the photo sheet is never opened and the form stays without
        // any.
        if (photos > 0)
            pickFiles(files);
    }

    void fillService(const QString &pricing, const QString &delivery)
    {
        // Expects an open service form, which already has its category. The price and the area are
        // filled in whatever the pricing and delivery are, so tests can see what the body makes of
        // fields that are hidden.
        editor->titleEdit()->setText("Maths tutoring");
        editor->setSubcategory("tutoring");
        editor->setPricingType(pricing);
        // Choosing "online" also clears a pin that was set before this call.
        editor->setServiceDelivery(delivery);
        editor->priceEdit()->setText("8");
        editor->areaEdit()->setText("  Mount Pleasant  ");
        editor->setCity("Gweru");
        editor->aboutEdit()->setPlainText("First- and second-year courses.");
        pickFiles({photoBytes(1)});
    }

    void publishAndSettle()
    {
        // Returns once the attempt has ended in any way: saved, refused by the server or stopped
        // by the form's own checks. The caller has to look at the log, the dialog or `pushed` to
        // learn which.
        Pending<void> publishing(editor->publish());
        ASSERT_TRUE(waitUntil([&] { return publishing.isDone(); }));
        QCoreApplication::processEvents();
    }

    QList<RecordedRequest> requestsTo(const QByteArray &method, const QString &prefix) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : backend->requests())
            if (request.method == method && (prefix.endsWith('*') ? request.path.startsWith(prefix.chopped(1)) : request.path == prefix))
                found.append(request);
        return found;
    }
    QStringList discarded() const
    {
        // Collects the photo ids the editor asked to delete, in the order the requests were sent.
        // The id is the last part of the path.
        QStringList ids;
        for (const RecordedRequest &request : requestsTo("DELETE", "/marketplace/photos/*"))
            ids.append(request.path.section('/', -1));
        return ids;
    }
    QJsonObject lastWrite() const
    {
        // Updates are placed after creates regardless of when they were sent, so with both in the
        // log the last update wins. Clear the log between the two kinds if a test ever mixes them.
        // Without any write the result is an empty object.
        QList<RecordedRequest> writes = requestsTo("POST", "/marketplace") + requestsTo("PUT", "/marketplace/*");
        return writes.isEmpty() ? QJsonObject() : writes.last().json().toObject();
    }

    QString errorDialogText() const
    {
        // Looks at the top route only. An empty result therefore means that no error dialog is on
        // top, and tests use it in that sense.
        QWidget *top = navigator.topRoute();
        auto *label = top ? top->findChild<QLabel *>(QStringLiteral("appErrorMessage")) : nullptr;
        if (!label)
            return QString();
        // The label holds rich text, so it goes through a document to get the plain words the
        // tests compare.
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }
    void closeErrorDialog()
    {
        // Pops only if a dialog is really on top; otherwise this would close the editor itself.
        if (!errorDialogText().isEmpty())
            navigator.pop();
    }

    // Declared ahead of `pushed`, so it is destroyed after the pending route result.
    Navigator navigator;
    MarketEditScreen *editor = nullptr;
    // Completes when the editor's route is popped, with true after a successful save. While it is
    // not done, the form is still open.
    std::unique_ptr<Pending<QVariant>> pushed;
    std::shared_ptr<FakeImagePicker> picker;
    // The stores the backend owns up to, read afresh for each page request.
    QList<QJsonObject> stores;
    bool failStores = false;
    // Holds back store lists until the test releases them, so that two loads can overlap.
    bool holdStores = false;
    int uploads = 0;
    // The number of the upload to refuse, counted from 1. Zero refuses none, since the counter is
    // at least 1 when compared.
    int failUpload = 0;
    // A photo id the saved item leaves out, as if the server had not kept that photo.
    QString dropFromSaved;
    std::optional<FakeReply> writeReply;
};

// ---- The form ----

TEST_F(MarketEditScreenTest, TheValidatorsOfTheFreeTextFields)
{
    using Check = std::optional<QString> (*)(const QString &);
    // The range messages contain an en dash (U+2013), not a hyphen, and the comparison is exact.
    const QString minutes = QString::fromUtf8("Enter 5\u20131440 minutes");
    const QString units = QString::fromUtf8("Enter 0\u20131000000 units");
    const QString phone = QStringLiteral("Enter a valid phone number");
    const QString title = QStringLiteral("Enter a title with at least 3 characters");
    const QString about = QStringLiteral("Add a description with at least 10 characters");
    // Limits are tried from both sides: 4 and 5, 1440 and 1441, 1000000 and 1000001. A blank
    // duration or phone number is fine because both are optional, while a blank stock is refused.
    // Titles and descriptions are trimmed before counting, so "  ab  " has length 2 and fails the
    // minimum of 3. The clef takes 2 UTF-16 units, and with the "a" that makes 3, which passes.
    const struct {
        Check check;
        QString text;
        QString error; // empty: valid
    } cases[] = {
        {&MarketEditScreen::durationError, "", ""},
        {&MarketEditScreen::durationError, "   ", ""},
        {&MarketEditScreen::durationError, "5", ""},
        {&MarketEditScreen::durationError, " 1440 ", ""},
        {&MarketEditScreen::durationError, "+30", ""},
        {&MarketEditScreen::durationError, "4", minutes},
        {&MarketEditScreen::durationError, "1441", minutes},
        {&MarketEditScreen::durationError, "30.5", minutes},
        {&MarketEditScreen::durationError, "half an hour", minutes},
        {&MarketEditScreen::stockError, "0", ""},
        {&MarketEditScreen::stockError, "1000000", ""},
        {&MarketEditScreen::stockError, "", units},
        {&MarketEditScreen::stockError, "1000001", units},
        {&MarketEditScreen::stockError, "-1", units},
        {&MarketEditScreen::stockError, "1e3", units},
        {&MarketEditScreen::contactError, "", ""},
        {&MarketEditScreen::contactError, "+12 (0) 34-567", ""},
        {&MarketEditScreen::contactError, " 0771234567 ", ""},
        {&MarketEditScreen::contactError, "12345", phone},
        {&MarketEditScreen::contactError, "call 0771234567", phone},
        {&MarketEditScreen::contactError, "++263771234567", phone},
        {&MarketEditScreen::titleError, "  ab  ", title},
        {&MarketEditScreen::titleError, "abc", ""},
        // Lengths count UTF-16 units: a clef outside the basic plane counts twice.
        {&MarketEditScreen::titleError, QString::fromUtf8("\U0001D11Ea"), ""},
        {&MarketEditScreen::aboutError, "  123456789  ", about},
        {&MarketEditScreen::aboutError, "1234567890", ""},
        {&MarketEditScreen::areaError, " a ", "Enter the area you serve"},
        {&MarketEditScreen::areaError, "CBD", ""},
    };
    // A validator returns nothing for valid text, which value_or() turns into the empty string the
    // table uses for "valid".
    for (const auto &c : cases)
        EXPECT_EQ(c.check(c.text).value_or(QString()), c.error) << c.text.toStdString();
}

// Publishing an untouched form must stop at its own checks and report the fields in form order.
// Hidden fields must not add errors.
TEST_F(MarketEditScreenTest, ANewServiceFormStartsWithItsDefaultsAndAsksForEveryRequiredField)
{
    auto *screen = open<ServiceEditScreen>();
    EXPECT_EQ(screen->appBar()->title(), "Offer a service");
    EXPECT_EQ(screen->category(), "services");
    EXPECT_EQ(screen->pricingType(), "fixed");
    EXPECT_EQ(screen->serviceDelivery(), "visit");
    EXPECT_EQ(screen->stockEdit()->text(), "1");
    EXPECT_FALSE(screen->stockEdit()->isVisibleTo(screen)) << "a service shows its duration";
    EXPECT_EQ(screen->durationEdit()->text(), "");
    EXPECT_TRUE(screen->durationEdit()->isVisibleTo(screen));
    EXPECT_FALSE(screen->subcategory());
    EXPECT_EQ(screen->publishText(), "Publish service");

    // Nothing has been filled in, so this attempt ends inside the form.
    publishAndSettle();
    const QList<FormField *> invalid = screen->form()->invalidFields();
    QStringList errors;
    for (FormField *field : invalid)
        errors << field->errorText().value_or(QString());
    EXPECT_EQ(errors, (QStringList{"Enter a title with at least 3 characters", "Choose a service type", "Enter a valid USD amount",
                                   "Choose your city or town", "Add a description with at least 10 characters"}))
        << "a blank duration passes";
    EXPECT_EQ(screen->photoError(), "Add at least one photo");
    EXPECT_TRUE(screen->photoErrorLabel()->isVisibleTo(screen));
    EXPECT_EQ(screen->lastRevealed(), screen->photoHeading()) << "without photos the heading is revealed";
    // The log may hold only the store list loads made on opening. An upload or a write would make
    // the total larger than that count.
    EXPECT_TRUE(backend->requests().size() == requestsTo("GET", "/marketplace/stores/owned").size()) << "nothing was sent";

    // With a photo, the first invalid field in the form's order is revealed.
    pickFiles({photoBytes(0)});
    // Picking a photo clears the photo error at once, before the next attempt to publish.
    EXPECT_FALSE(screen->photoError());
    publishAndSettle();
    EXPECT_EQ(screen->lastRevealed(), screen->fieldOf(screen->titleEdit()));
}

TEST_F(MarketEditScreenTest, PricingDeliveryAndCategoryShapeTheForm)
{
    auto *service = open<ServiceEditScreen>();
    // The pin is set first so that switching to "online" further down has something to clear.
    service->setLocation(LatLng{-17.8, 31.0});
    EXPECT_EQ(service->priceNote()->text(), "Price per service. Describe what is included in About.");
    EXPECT_FALSE(service->areaEdit()->isVisibleTo(service));
    service->setPricingType("hourly");
    EXPECT_EQ(service->priceNote()->text(), "Price per hour. Describe what is included in About.");
    // A quote has no price up front, so the price row goes away and the note changes with it.
    service->setPricingType("quote");
    EXPECT_FALSE(service->priceRow()->isVisibleTo(service));
    EXPECT_EQ(service->priceNote()->text(), "Customers will contact you for a quote.");
    service->setServiceDelivery("mobile");
    EXPECT_TRUE(service->areaEdit()->isVisibleTo(service));
    EXPECT_TRUE(service->locationBlock()->isVisibleTo(service));
    // An online service has no place to visit: the location block is hidden and the pin is dropped
    // too, so a hidden value cannot end up in the body.
    service->setServiceDelivery("online");
    EXPECT_FALSE(service->locationBlock()->isVisibleTo(service));
    EXPECT_FALSE(service->location());
    EXPECT_FALSE(service->address());
    navigator.pop();

    auto *product = open();
    EXPECT_EQ(product->appBar()->title(), "Sell an item");
    EXPECT_EQ(product->priceNote()->text(), "Enter 0 if this listing is free.");
    EXPECT_TRUE(product->conditionBox()->isVisibleTo(product)) << "shown while no category is chosen";
    // Fills in the three choices that depend on the category, so the change to "food" can be seen
    // to clear them all. Food has no condition, so that box disappears as well.
    product->setCategory("clothing");
    product->setSubcategory("shoes");
    product->setAudience("women");
    product->setCondition("good");
    product->setCategory("food");
    EXPECT_FALSE(product->subcategory());
    EXPECT_FALSE(product->audience());
    EXPECT_FALSE(product->condition());
    EXPECT_FALSE(product->conditionBox()->isVisibleTo(product));
    product->setCategory("electronics");
    EXPECT_TRUE(product->conditionBox()->isVisibleTo(product));
    // The condition box returns without a selection; the earlier "good" must not come back with
    // it.
    EXPECT_EQ(product->conditionBox()->currentIndex(), -1);
}

TEST_F(MarketEditScreenTest, AnEditedItemFillsTheFormAndDecidesItsOwnMode)
{
    QJsonObject json = listing("item-9", {"1", "2", "3"});
    json.insert("category", "services");
    json.insert("subcategory", "tutoring");
    json.insert("price", 25);
    json.insert("durationMinutes", 45);
    // Three images but only two ids. Photos are paired by position, so the third image, which has
    // no id to send back, is left out of the form.
    json.insert("photoIds", QJsonArray{"ph-1", "ph-2"});
    // Opened through the product editor on purpose, to show that the item's category outweighs the
    // screen type.
    auto *screen = open<ProductEditScreen>(MarketItem::fromJson(json));
    EXPECT_TRUE(screen->serviceForm()) << "the item's own category decides";
    EXPECT_EQ(screen->appBar()->title(), "Edit service");
    EXPECT_EQ(screen->publishText(), "Save changes");
    EXPECT_EQ(screen->priceEdit()->text(), "25.0");
    EXPECT_EQ(screen->durationEdit()->text(), "45");
    EXPECT_EQ(screen->stockEdit()->text(), "3");
    EXPECT_EQ(screen->serviceTypeBox()->currentData().toString(), "tutoring");
    EXPECT_EQ(screen->deliveryBox()->currentData().toString(), "mobile");
    EXPECT_EQ(screen->areaEdit()->text(), "Campus");
    EXPECT_EQ(screen->location(), (LatLng{-17.78, 31.05}));
    EXPECT_EQ(screen->address(), "Stand 4, Mount Pleasant");
    ASSERT_EQ(screen->photos().size(), 2);
    // A stored photo has an id and an address but no bytes. A newly picked one has bytes, and gets
    // its id from the upload.
    EXPECT_EQ(screen->photos()[1], (DraftPhoto{QString("ph-2"), backend->apiRoot() + "/media/2.jpg", std::nullopt}));
    EXPECT_EQ(screen->photoHeading()->text(), QString::fromUtf8("Photos \u00b7 2 / 10"));
    navigator.pop();

    // A category the form does not offer becomes "other", and so does its subcategory. A known
    // category stays, but "cars" does not belong to "electronics" and falls back to "other". A
    // matching pair is left alone.
    const struct {
        const char *category;
        const char *subcategory;
        const char *wantCategory;
        const char *wantSubcategory;
    } cases[] = {
        {"vehicles", "cars", "other", "other"},
        {"electronics", "cars", "electronics", "other"},
        {"electronics", "phones", "electronics", "phones"},
    };
    for (const auto &c : cases) {
        QJsonObject product = listing("item-1");
        product.insert("category", c.category);
        product.insert("subcategory", c.subcategory);
        // The reverse of the case above: a product opened through the service editor still gets
        // the product form.
        auto *edit = open<ServiceEditScreen>(MarketItem::fromJson(product));
        EXPECT_FALSE(edit->serviceForm());
        EXPECT_EQ(edit->appBar()->title(), "Edit product");
        EXPECT_EQ(edit->category(), c.wantCategory) << c.category;
        EXPECT_EQ(edit->subcategory(), c.wantSubcategory) << c.subcategory;
        EXPECT_EQ(edit->stockEdit()->text(), "3");
        EXPECT_EQ(edit->priceEdit()->text(), "12.5");
        navigator.pop();
    }
}

// ---- Bodies ----

TEST_F(MarketEditScreenTest, ANewProductSendsTheWholeBodyWithItsUploadsInOrder)
{
    auto *screen = open();
    fillProduct(2);
    // Only the outer spaces are removed from the phone number; those between the digits are sent
    // as typed.
    editor->contactEdit()->setText(" 0771 234 567 ");
    editor->setInstitution("uz");
    // A pin set without an address sends the coordinates with a null address.
    editor->setLocation(LatLng{-17.5, 31.25});
    const QString clientId = screen->clientId(); // the screen closes on success
    publishAndSettle();
    EXPECT_EQ(requestsTo("POST", "/marketplace/photos").size(), 2);
    const QList<RecordedRequest> uploadsSent = requestsTo("POST", "/marketplace/photos");
    // Photos are uploaded in the order they were picked, as Base64 text. The ids are handed out in
    // that same order, so "up1" belongs to the first photo.
    EXPECT_EQ(uploadsSent[0].json().toObject().value("data").toString(), QString::fromLatin1(photoBytes(0).toBase64()));
    EXPECT_EQ(uploadsSent[1].json().toObject().value("data").toString(), QString::fromLatin1(photoBytes(1).toBase64()));
    // The whole object is compared, so an extra or a missing key fails as well. Fields that do not
    // apply to a product must be present as null rather than left out. The typed "120.50" and " 4
    // " arrive as the numbers 120.5 and 4.
    const QJsonObject expected{
        {"clientId", clientId}, {"title", "Samsung Galaxy A15"}, {"description", "Boxed, with charger and case."},
        {"price", 120.5}, {"latitude", -17.5}, {"longitude", 31.25}, {"address", QJsonValue::Null},
        {"storeId", QJsonValue::Null}, {"stockQuantity", 4}, {"durationMinutes", QJsonValue::Null},
        {"pricingType", "fixed"}, {"serviceDelivery", QJsonValue::Null}, {"serviceArea", QJsonValue::Null},
        {"contactPhone", "0771 234 567"}, {"city", "Harare"}, {"institutionId", "uz"}, {"category", "electronics"},
        {"subcategory", "phones"}, {"audience", QJsonValue::Null}, {"condition", "like_new"},
        {"photoIds", QJsonArray{"up1", "up2"}}};
    EXPECT_EQ(lastWrite(), expected) << QJsonDocument(lastWrite()).toJson().toStdString();
    EXPECT_TRUE(discarded().isEmpty());
    EXPECT_EQ(pushed->get(), QVariant(true));
}

TEST_F(MarketEditScreenTest, AProductEditSendsTheStockItOpenedWithAndKeepsStoredPhotos)
{
    QJsonObject json = listing("item-7");
    json.insert("category", "clothing");
    json.insert("subcategory", "shoes");
    // The fake backend owns no stores here, so this store is missing from the loaded list.
    json.insert("storeId", "store-elsewhere");
    auto *screen = open(MarketItem::fromJson(json));
    screen->stockEdit()->setText("9");
    // Removes "ph-a". The stored "ph-b" stays in front and the new upload goes behind it, which
    // gives ["ph-b", "up1"].
    screen->removePhoto(0);
    pickFiles({photoBytes(3)});
    publishAndSettle();
    ASSERT_EQ(requestsTo("PUT", "/marketplace/item-7").size(), 1);
    const QJsonObject body = lastWrite();
    // The item was opened with a stock of 3 and changed to 9. Sending both lets the server notice
    // that the stock changed while the form was open.
    EXPECT_EQ(body.value("expectedStockQuantity"), QJsonValue(3));
    EXPECT_EQ(body.value("stockQuantity"), QJsonValue(9));
    EXPECT_EQ(body.value("photoIds"), (QJsonArray{"ph-b", "up1"}));
    EXPECT_EQ(body.value("audience"), "unisex");
    EXPECT_EQ(body.value("condition"), "new");
    EXPECT_EQ(body.value("storeId"), "store-elsewhere") << "an unlisted store stays selected";
    EXPECT_EQ(body.value("address"), "Stand 4, Mount Pleasant");
    EXPECT_EQ(body.value("serviceArea"), QJsonValue::Null);
    EXPECT_EQ(pushed->get(), QVariant(true));

    // Replacing every stored photo with one picked photo sends the new id alone.
    uploads = 0;
    // With the log emptied, lastWrite() can only see the second edit, and the counter reset above
    // makes its upload "up1" again.
    backend->clearRequests();
    auto *again = open(MarketItem::fromJson(json));
    // The higher index goes first. Removing a photo shifts the later ones down, so after removing
    // index 0 there would be no index 1 left.
    again->removePhoto(1);
    again->removePhoto(0);
    pickFiles({photoBytes(4)});
    publishAndSettle();
    EXPECT_EQ(lastWrite().value("photoIds"), QJsonArray{"up1"});
}

TEST_F(MarketEditScreenTest, ServiceBodiesByPricingAndDelivery)
{
    // `price` is what the body must carry although "8" is typed each time: a quote sends 0
    // instead. `pinned` is false for "online", where the pin set before filling is cleared again.
    const struct {
        const char *pricing;
        const char *delivery;
        QJsonValue price;
        bool pinned;
    } cases[] = {
        {"quote", "visit", 0.0, true},
        {"hourly", "online", 8.0, false},
        {"from", "mobile", 8.0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.delivery);
        backend->clearRequests();
        auto *screen = open<ServiceEditScreen>();
        // Set before fillService(), because the delivery chosen in there decides whether the pin
        // survives.
        screen->setLocation(LatLng{-19.45, 29.81});
        fillService(c.pricing, c.delivery);
        screen->durationEdit()->setText(" 90 ");
        publishAndSettle();
        const QJsonObject body = lastWrite();
        EXPECT_EQ(body.value("price"), c.price);
        EXPECT_EQ(body.value("pricingType"), c.pricing);
        EXPECT_EQ(body.value("serviceDelivery"), c.delivery);
        // Without a pin the coordinates are sent as null, not as zeros, which would be a real
        // place.
        EXPECT_EQ(body.value("latitude"), c.pinned ? QJsonValue(-19.45) : QJsonValue(QJsonValue::Null));
        EXPECT_EQ(body.value("longitude"), c.pinned ? QJsonValue(29.81) : QJsonValue(QJsonValue::Null));
        EXPECT_EQ(body.value("address"), QJsonValue::Null);
        EXPECT_EQ(body.value("durationMinutes"), 90);
        EXPECT_EQ(body.value("serviceArea"), "Mount Pleasant") << "trimmed, also while hidden";
        EXPECT_EQ(body.value("category"), "services");
        EXPECT_EQ(body.value("subcategory"), "tutoring");
        EXPECT_EQ(body.value("condition"), "not_applicable");
        EXPECT_EQ(body.value("audience"), QJsonValue::Null);
        // A service leaves the stock keys out altogether, unlike a product, which sends its unused
        // duration as null.
        EXPECT_FALSE(body.contains("stockQuantity"));
        EXPECT_FALSE(body.contains("expectedStockQuantity"));
        EXPECT_EQ(pushed->get(), QVariant(true));
    }
}

// ---- Publishing ----

TEST_F(MarketEditScreenTest, OnlyASurelyRefusedAttemptDeletesItsUploadsAndRetriesKeepTheClientId)
{
    // An error reply shows the listing was refused, so its uploads are of no more use and are
    // deleted. After a time-out or a lost connection the listing may have been stored all the
    // same, and deleting its photos could damage it, so they are kept.
    const struct {
        const char *name;
        FakeReply reply;
        bool deleted;
    } cases[] = {
        {"refused", FakeReply::error(422, "UNPROCESSABLE_ENTITY", "Some fields cannot be accepted."), true},
        {"server error", FakeReply::error(500, "INTERNAL", "Nestova could not save this listing."), true},
        {"time-out", FakeReply::stall(), false},
        {"connection lost", FakeReply::drop(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        backend->clearRequests();
        uploads = 0;
        auto *screen = open();
        fillProduct(2);
        writeReply = c.reply;
        if (c.reply.kind == FakeReply::Kind::Normal)
            writeReply->held(); // answered once back was tried
        // publish() is not awaited yet, because the next checks look at the form while the attempt
        // is still running.
        Pending<void> publishing(screen->publish());
        EXPECT_TRUE(screen->isSaving());
        EXPECT_EQ(screen->publishText(), QString::fromUtf8("Publishing\u2026"));
        EXPECT_FALSE(screen->publishButton()->isEnabled());
        EXPECT_TRUE(screen->publishIndicator()->isVisibleTo(screen));
        // Waits for the write to reach the backend, after both uploads. Only then is the form in
        // the middle of the write that the scripted reply answers.
        ASSERT_TRUE(waitUntil([&] { return !requestsTo("POST", "/marketplace").isEmpty() || backend->heldCount() == 1; }));
        if (c.reply.kind != FakeReply::Kind::Drop) { // a dropped connection ends the attempt at once
            EXPECT_FALSE(runSync(navigator.maybePop())) << "back is refused while saving";
            EXPECT_EQ(navigator.topRoute(), screen);
        }
        backend->releaseAll();
        // A stalled request gets no answer, so the attempt can end only through its own time-out.
        // The test clock is moved forward, by up to 45 seconds, until it does.
        if (c.reply.kind == FakeReply::Kind::Stall)
            ASSERT_TRUE(clock->advanceUntil(45s, [&] { return publishing.isDone(); }));
        ASSERT_TRUE(waitUntil([&] { return publishing.isDone(); }));
        const QStringList gone = discarded();
        // The ids come from the two uploads of this attempt; the counter was reset at the start of
        // the case.
        EXPECT_EQ(gone, c.deleted ? QStringList({"up1", "up2"}) : QStringList());
        ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
        // After a failure the form is usable again, still open and unchanged, so that the user can
        // try once more.
        EXPECT_FALSE(screen->isSaving());
        EXPECT_FALSE(pushed->isDone());
        EXPECT_EQ(screen->titleEdit()->text(), "  Samsung Galaxy A15  ");
        EXPECT_EQ(screen->photos().size(), 2);
        closeErrorDialog();

        // The retry uploads the photos again, with the same client id.
        const QString clientId = screen->clientId();
        // Back to the normal handler, so the second attempt succeeds.
        writeReply.reset();
        publishAndSettle();
        const QList<RecordedRequest> creates = requestsTo("POST", "/marketplace");
        // At least two, not exactly two, so an attempt that reached the backend more than once
        // passes too. The client id must be the same in each of them.
        ASSERT_GE(creates.size(), 2);
        for (const RecordedRequest &create : creates)
            EXPECT_EQ(create.json().toObject().value("clientId"), clientId);
        // The counter was not reset after the failed attempt, so the two fresh uploads are numbers
        // 3 and 4. The earlier ids are not reused, even where they were not deleted.
        EXPECT_EQ(creates.last().json().toObject().value("photoIds"), (QJsonArray{"up3", "up4"}));
        EXPECT_EQ(pushed->get(), QVariant(true));
    }
}

TEST_F(MarketEditScreenTest, AFailedUploadDeletesTheEarlierOnesAndSendsNoWrite)
{
    auto *screen = open();
    fillProduct(3);
    // The first photo becomes "up1" and the second is refused. The third is then not sent, which
    // leaves two upload requests in the log.
    failUpload = 2;
    publishAndSettle();
    EXPECT_EQ(requestsTo("POST", "/marketplace/photos").size(), 2);
    EXPECT_TRUE(requestsTo("POST", "/marketplace").isEmpty());
    EXPECT_EQ(discarded(), QStringList{"up1"});
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    EXPECT_EQ(errorDialogText(), "This photo could not be read. Choose another photo. (PHOTO_UNREADABLE, HTTP 422)");
    // The photos stay in the form, so the user can replace the bad one without picking the others
    // again.
    EXPECT_EQ(screen->photos().size(), 3);
}

TEST_F(MarketEditScreenTest, AfterSuccessTheUploadsTheSavedItemLacksAreDeleted)
{
    open();
    fillProduct(3);
    // The server's item comes back with "up1" and "up3". The editor compares that with what it
    // uploaded and deletes the one left over.
    dropFromSaved = "up2";
    publishAndSettle();
    EXPECT_EQ(discarded(), QStringList{"up2"});
    EXPECT_EQ(pushed->get(), QVariant(true));
    EXPECT_TRUE(errorDialogText().isEmpty()) << "no message on success";
}

TEST_F(MarketEditScreenTest, TwoFormsCarryDifferentClientIds)
{
    // The id is copied out of the screen, so it can still be compared after the screen has closed.
    const QString first = open()->clientId();
    navigator.pop();
    const QString second = open()->clientId();
    EXPECT_NE(first, second);
    // The id is a random (version 4) UUID, which makes it distinct without asking the server.
    EXPECT_EQ(QUuid::fromString(first).version(), QUuid::Random);
}

// ---- Photos ----

TEST_F(MarketEditScreenTest, PickingStopsAtTheFirstPhotoOverTheLimit)
{
    auto *screen = open();
    QByteArray oversized = photoBytes(1);
    // Padding behind the JPEG data brings the file to an exact size: its own length plus (limit +
    // 1 - length) is limit + 1, one byte too many. The next file is padded to the limit itself.
    oversized.append(QByteArray(int(MarketEditScreen::kMaxPhotoBytes) + 1 - int(oversized.size()), '\0'));
    QByteArray exact = photoBytes(2);
    exact.append(QByteArray(int(MarketEditScreen::kMaxPhotoBytes) - int(exact.size()), '\0'));
    // The third file is small enough but comes after the oversized one. One photo in the list
    // shows that picking stopped there instead of skipping ahead.
    pickFiles({exact, oversized, photoBytes(3)});
    ASSERT_EQ(screen->photos().size(), 1);
    EXPECT_EQ(screen->photos()[0].bytes->size(), MarketEditScreen::kMaxPhotoBytes) << "exactly 5 MiB is accepted";
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    EXPECT_EQ(errorDialogText(), "Each photo must be 5 MB or smaller. Choose a smaller image.");
    // The picking flag must be lowered after a refusal too, or the form would seem busy from then
    // on.
    EXPECT_FALSE(screen->isPicking());
    closeErrorDialog();

    // A file that cannot be read: the list stays as it was.
    picker->files = {PickedFile{"/no/such/photo.jpg", QString(), std::nullopt}};
    // Driven by hand, since pickFiles() hands over bytes and this file has only a path. The pick
    // ends in an error, so no review screen is waited for.
    Pending<void> picking(screen->pick());
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<PhotoSourceSheet *>(navigator.topRoute()) != nullptr; }));
    qobject_cast<PhotoSourceSheet *>(navigator.topRoute())->galleryTile()->click();
    ASSERT_TRUE(waitUntil([&] { return picking.isDone(); }));
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    EXPECT_EQ(errorDialogText(), "Could not open photos. Check photo access and try again.");
    EXPECT_EQ(screen->photos().size(), 1);
}

TEST_F(MarketEditScreenTest, ThePickerIsOfferedTheFreeSlotsAndTheAddTileGoesAtTen)
{
    auto *screen = open();
    // Nine photos leave exactly one free slot, the case where the picker is asked for a single
    // image.
    QList<QByteArray> nine;
    for (int i = 0; i < 9; ++i)
        nine.append(photoBytes(i));
    pickFiles(nine);
    ASSERT_EQ(screen->photos().size(), 9);
    ASSERT_NE(screen->addTile(), nullptr);
    pickFiles({photoBytes(10)});
    ASSERT_EQ(picker->requests.size(), 2);
    // The limit handed to the picker is the number of free slots, all ten on an empty form.
    EXPECT_EQ(picker->requests[0].options.limit, 10);
    EXPECT_FALSE(picker->requests[1].multiple) << "one free slot takes one image";
    EXPECT_EQ(screen->photos().size(), 10);
    // With the list full there is no tile to add more, so the accessor returns null.
    EXPECT_EQ(screen->addTile(), nullptr);
    EXPECT_EQ(screen->photoHeading()->text(), QString::fromUtf8("Photos \u00b7 10 / 10"));
    const QList<QAbstractButton *> closes = screen->photoStrip()->findChildren<QAbstractButton *>("removePhoto");
    ASSERT_EQ(closes.size(), 10);
    // Labels count from 1, so the tenth button is "Remove photo 10".
    EXPECT_EQ(closes.last()->toolTip(), "Remove photo 10");
}

// ---- Stores ----

TEST_F(MarketEditScreenTest, AllOwnedStoresAreLoadedPageAfterPage)
{
    // 25 stores make pages of 10, 10 and 5. The editor must keep asking until a page reports that
    // no more follow.
    for (int i = 1; i <= 25; ++i)
        stores.append(ownStore(i));
    auto *screen = open(std::nullopt, MarketStore::fromJson(ownStore(3)));
    QStringList pages;
    for (const RecordedRequest &request : requestsTo("GET", "/marketplace/stores/owned"))
        pages << request.queryValue("page");
    EXPECT_EQ(pages, (QStringList{"1", "2", "3"}));
    ASSERT_EQ(screen->stores().size(), 25);
    // One entry more than there are stores, because "No store" comes first.
    ASSERT_EQ(screen->storeBox()->count(), 26);
    EXPECT_EQ(screen->storeBox()->itemText(0), "No store");
    EXPECT_EQ(screen->storeBox()->currentText(), "Store 3") << "the preset store";
    ASSERT_TRUE(screen->ownStore());
    ASSERT_TRUE(screen->storeLocationButton()->isVisibleTo(screen));
    // Copies the store's pin and its address into the form together.
    screen->storeLocationButton()->click();
    EXPECT_EQ(screen->location(), (LatLng{-17.803, 31.04}));
    EXPECT_EQ(screen->address(), "Shop 3, Avondale");

    // "No store" clears the choice; the store button goes with it.
    screen->storeBox()->setCurrentIndex(0);
    // Changing the index from code does not make Qt send activated(), which is meant for user
    // choices, so the test sends it to act as the user.
    emit screen->storeBox()->activated(0);
    EXPECT_FALSE(screen->storeId());
    EXPECT_FALSE(screen->storeLocationButton()->isVisibleTo(screen));
}

TEST_F(MarketEditScreenTest, AFailedStoreListSaysSoAndRetryLoadsIt)
{
    // Set before opening, since the first load starts with the screen.
    failStores = true;
    auto *screen = open(std::nullopt, MarketStore::fromJson(ownStore(1)));
    EXPECT_EQ(screen->storeError(), MarketEditScreen::kStoreError);
    ASSERT_TRUE(screen->storeErrorRow()->isVisibleTo(screen));
    EXPECT_EQ(screen->storeErrorLabel()->text(), "Store linking is unavailable. Retry to list under your store.");
    EXPECT_EQ(screen->storeRetryButton()->text(), "Retry");
    EXPECT_EQ(screen->stores().size(), 1) << "the preset store stays selectable";
    EXPECT_TRUE(screen->storeBox()->isVisibleTo(screen));

    failStores = false;
    stores = {ownStore(1), ownStore(2)};
    screen->storeRetryButton()->click();
    // Checked right after the click, before events are processed: loading has to show at once.
    EXPECT_TRUE(screen->isLoadingStores());
    EXPECT_TRUE(screen->storeLoadingBar()->isVisibleTo(screen));
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoadingStores(); }));
    EXPECT_FALSE(screen->storeError());
    EXPECT_FALSE(screen->storeErrorRow()->isVisibleTo(screen));
    EXPECT_EQ(screen->stores().size(), 2);
}

// A load of the store list asked while one is on its way is sent at once, and the older
// answer, landing last, is dropped.
TEST_F(MarketEditScreenTest, ANewerStoreListLoadWinsOverOneOnItsWay)
{
    stores = {ownStore(1)};
    auto *screen = open();
    // With an empty log, the counts waited for below refer to the two overlapping loads only.
    backend->clearRequests();
    // Only now are replies held back; open() has already waited for its own load to finish.
    holdStores = true;
    Pending<void> older(screen->loadStore());
    ASSERT_TRUE(backend->waitForRequests(1));
    // Changed after the first request arrived, so the older reply lists one store and the newer
    // one lists two. The size of the list then tells which answer was used.
    stores = {ownStore(1), ownStore(2)};
    Pending<void> newer(screen->loadStore());
    ASSERT_TRUE(backend->waitForRequests(2)) << "the newer load does not wait for the older one";
    EXPECT_TRUE(screen->isLoadingStores());
    // Held replies are addressed in order of arrival, so 1 is the newer load. Its answer also ends
    // the loading state, although the older request is still open.
    backend->release(1);
    ASSERT_TRUE(newer.waitDone());
    EXPECT_FALSE(screen->isLoadingStores());
    ASSERT_EQ(screen->stores().size(), 2);
    // The late answer of the older load must neither replace the list nor start the loading state
    // again.
    backend->release(0);
    ASSERT_TRUE(older.waitDone());
    EXPECT_EQ(screen->stores().size(), 2) << "the older list landed over the newer one";
    EXPECT_FALSE(screen->isLoadingStores());
}

TEST_F(MarketEditScreenTest, AStoreOutsideTheListShowsNoStoreButStaysSelected)
{
    stores = {ownStore(1)};
    auto *screen = open(MarketItem::fromJson(listing("item-2")));
    EXPECT_EQ(screen->storeId(), "store-1");
    // The item's store drops out of the list while the form is open.
    stores = {ownStore(5)};
    runSync(screen->loadStore());
    EXPECT_EQ(screen->storeBox()->currentText(), "No store");
    // The box only shows what the list contains. The stored id is kept, so saving the item would
    // not unlink it from its store.
    EXPECT_EQ(screen->storeId(), "store-1");
    // Without the store's data there is no location to copy, so the button is hidden as well.
    EXPECT_FALSE(screen->ownStore());
    EXPECT_FALSE(screen->storeLocationButton()->isVisibleTo(screen));
}

// ---- Location field ----

class MarketLocationFieldTest : public MarketEditScreenTest {};

TEST_F(MarketLocationFieldTest, ItsTextsFollowThePinAndTheWording)
{
    // Covers both wordings with and without a pin. The pin at 0, 0 must count as selected: what
    // matters is whether there is a value, not what it is. Coordinates show five decimals, so
    // 12.345 reads "12.34500".
    const struct {
        std::optional<LatLng> pin;
        bool store;
        QString title;
        QString status;
        QString coordinates;
        QString button;
    } cases[] = {
        {std::nullopt, false, "Pickup or meeting point", QString::fromUtf8("Optional \u00b7 choose a public place to meet customers."), "",
         "Choose on map"},
        {std::nullopt, true, "Shop location", "Pin your shop so customers can find it.", "", "Choose on map"},
        {LatLng{12.345, -5}, false, "Pickup or meeting point", "Location selected", "12.34500, -5.00000", "Change location"},
        {LatLng{0, 0}, true, "Shop location", "Location selected", "0.00000, 0.00000", "Change location"},
    };
    for (const auto &c : cases) {
        MarketLocationField field(c.pin, {}, true, c.store);
        EXPECT_EQ(field.titleLabel()->text(), c.title);
        EXPECT_EQ(field.statusLabel()->text(), c.status);
        // The field is never shown here, so isVisible() would be false throughout. isVisibleTo()
        // asks whether the label would appear along with its parent.
        EXPECT_EQ(field.coordinatesLabel()->isVisibleTo(&field), c.pin.has_value());
        if (c.pin)
            EXPECT_EQ(field.coordinatesLabel()->text(), c.coordinates);
        EXPECT_EQ(field.chooseButton()->text(), c.button);
        EXPECT_EQ(field.removeButton()->isVisibleTo(&field), c.pin.has_value());
        EXPECT_EQ(field.removeButton()->text(), "Remove pin");
    }
}

TEST_F(MarketLocationFieldTest, ThePickerReportsAConfirmedPinAndLeavingItKeepsTheOldOne)
{
    // Collects what the field reports: a position for a chosen pin, an empty value for a removed
    // one.
    QList<std::optional<LatLng>> reported;
    auto *field = new MarketLocationField(LatLng{-17.1, 31.2}, [&](std::optional<LatLng> pin) { reported.append(pin); }, true, false);
    navigator.push(field);
    QCoreApplication::processEvents();

    Pending<void> leaving(field->choose());
    auto *page = qobject_cast<FreeLocationPicker *>(navigator.topRoute());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->scaffold()->appBar()->title(), "Pin your pickup point");
    // Closing the picker without confirming ends choose() with no report, so the old pin stands.
    page->closePage();
    ASSERT_TRUE(waitUntil([&] { return leaving.isDone(); }));
    EXPECT_TRUE(reported.isEmpty());

    Pending<void> choosing(field->choose());
    page = qobject_cast<FreeLocationPicker *>(navigator.topRoute());
    ASSERT_NE(page, nullptr);
    // Popping the picker with a position as its result stands for the user confirming that point.
    navigator.popRoute(page, QVariant::fromValue(LatLng{-18, 30}));
    ASSERT_TRUE(waitUntil([&] { return choosing.isDone(); }));
    EXPECT_EQ(reported, (QList<std::optional<LatLng>>{LatLng{-18, 30}}));

    field->removeButton()->click();
    // The removal is the second report, after the one for the chosen pin.
    EXPECT_EQ(reported.size(), 2);
    EXPECT_FALSE(reported.last());

    // Disabled: neither button reacts.
    field->setFieldEnabled(false);
    EXPECT_FALSE(field->chooseButton()->isEnabled());
    EXPECT_FALSE(field->removeButton()->isEnabled());
    // On a disabled field choose() must finish by itself, with no picker opened to wait for.
    runSync(field->choose());
    EXPECT_EQ(navigator.topRoute(), field);
}

TEST_F(MarketLocationFieldTest, TheEditorDropsTheAddressWhenThePinChanges)
{
    auto *screen = open(MarketItem::fromJson(listing("item-3")));
    ASSERT_TRUE(screen->address());
    // The address described the old pin, so it has to go when the pin does; otherwise the listing
    // would keep an address without a place.
    screen->locationField()->removeButton()->click();
    EXPECT_FALSE(screen->location());
    EXPECT_FALSE(screen->address());
    EXPECT_EQ(screen->locationField()->chooseButton()->text(), "Choose on map");
}

// ---- Screenshots ----

TEST_F(MarketEditScreenTest, ScreenshotsLightAndDarkWideAndNarrow)
{
    stores = {ownStore(1), ownStore(2)};
    for (const char *theme : {"light", "dark"}) {
        // The theme is set before the screens are created, so they are built with it.
        useCatalogueTheme(QString::fromLatin1(theme));
        auto *product = open();
        fillProduct(2);
        product->setLocation(LatLng{-17.78, 31.05});
        for (const int width : {1024, 420}) {
            navigator.resize(width, 1400);
            // Lets the new size work its way through the layout before the picture is taken.
            QCoreApplication::processEvents();
            ASSERT_FALSE(saveScreenshot(&navigator, QStringLiteral("market_editor_product_%1-%2").arg(width).arg(QLatin1String(theme)),
                                        QSize(width, 1400)).isEmpty());
            // The lower half: location, store and description, and the publish button.
            product->scrollArea()->verticalScrollBar()->setValue(product->scrollArea()->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
            ASSERT_FALSE(saveScreenshot(&navigator, QStringLiteral("market_editor_product_%1_end-%2").arg(width).arg(QLatin1String(theme)),
                                        QSize(width, 1400)).isEmpty());
            // Back to the top, so the first picture at the next width starts there as well.
            product->scrollArea()->verticalScrollBar()->setValue(0);
        }
        navigator.pop();
        auto *service = open<ServiceEditScreen>();
        service->setServiceDelivery("mobile");
        // Publishing an almost empty form makes its error messages appear, which is what this
        // picture is for.
        publishAndSettle();
        // The loop above left the window at 420 wide, so the full width is restored first.
        navigator.resize(1024, 1400);
        QCoreApplication::processEvents();
        ASSERT_FALSE(saveScreenshot(&navigator, QStringLiteral("market_editor_service_errors-%1").arg(QLatin1String(theme)),
                                    QSize(1024, 1400)).isEmpty());
        navigator.pop();
    }
}

} // namespace
} // namespace nestova::test
