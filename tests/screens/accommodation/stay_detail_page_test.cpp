#include <gtest/gtest.h>

#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>
#include <QUrlQuery>

#include "app/config/deployment_settings.h"
#include "app/providers/pending_applications.h"
#include "app/screens/accommodation/applications_screen.h"
#include "app/screens/accommodation/stay_contact.h"
#include "app/screens/accommodation/stay_detail_page.h"
#include "app/services/business/accommodation_api.h"
#include "app/widgets/photo_pager.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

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
        backend->on("GET", "/accommodation/*", [this](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"listing", serve}});
        });
        backend->on("GET", "/accommodation/applications", [this](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"applications", applications}});
        });
        backend->on("GET", "/accommodation/applications/pending-count",
                    FakeReply::json(QJsonObject{{"count", 0}}));
        backend->on("GET", "/expansion/badges/*", FakeReply::json(QJsonObject{{"items", QJsonArray()}}));
        navigator.resize(1000, 900);
        navigator.show();
        navigator.push(new QWidget);
    }
    void TearDown() override
    {
        while (navigator.canPop())
            navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendTest::TearDown();
    }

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
        serve = listing;
        api = std::make_shared<AccommodationApi>();
        page = new StayDetailPage(api, StayListing::fromJson(listing), profile,
                                  {CampusInstitution{"inst-1", "University of Ghana", "university"}}, alreadyApplied);
        pushed = std::make_unique<Pending<QVariant>>(navigator.push(page, QStringLiteral("StayDetailPage")));
        if (settle)
            EXPECT_TRUE(waitUntil([this] { return idle(); }));
        return page;
    }
    bool idle() const { return backend->openConnections() == 0 && page && !page->isChecking() && !page->isBusy(); }
    int count(const QString &method, const QString &path) const
    {
        int n = 0;
        for (const RecordedRequest &request : backend->requests())
            if (request.method == method && request.path == path)
                ++n;
        return n;
    }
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
    QString snack() const
    {
        return navigator.snackBars()->isShowing() ? navigator.snackBars()->currentText() : QString();
    }
    QPushButton *dialogButton(const QString &name) const
    {
        QWidget *top = navigator.topRoute();
        return top ? top->findChild<QPushButton *>(name) : nullptr;
    }
    void clickDialogButtonWhenShown(const QString &name)
    {
        ASSERT_TRUE(waitUntil([&] { return dialogButton(name) != nullptr; }));
        dialogButton(name)->click();
    }

    QJsonObject serve = detailJson();
    QJsonArray applications;
    Navigator navigator;
    std::shared_ptr<AccommodationApi> api;
    QPointer<StayDetailPage> page;
    std::unique_ptr<Pending<QVariant>> pushed;
};

// The fact lines, the fee line and the facilities follow the label tables.
TEST_F(StayDetailTest, TheBodyFollowsTheLabelTables)
{
    struct Case {
        const char *name;
        QJsonObject fields;
        QStringList facts;
        QString fee;
        QStringList facilities;
    };
    const QStringList tail{"For University of Ghana", "Available from 2024-09-01"};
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
    EXPECT_EQ(StayDetailPage::roomTypeLabel("room_11"), "room_11");
    EXPECT_EQ(StayDetailPage::roomTypeLabel("room_01"), "room_01");
}

TEST_F(StayDetailTest, ThePhotoChipFollowsThePagerAndAPlaceWithoutCoordinatesHasNoMapActions)
{
    QJsonObject listing = detailJson();
    listing.insert("images", QJsonArray{"http://127.0.0.1:9/a.jpg", "http://127.0.0.1:9/b.jpg", "http://127.0.0.1:9/c.jpg"});
    open(listing, student());
    ASSERT_NE(page->pager(), nullptr);
    EXPECT_EQ(page->photoChipText(), "1 / 3");
    page->pager()->setCurrentIndex(2);
    EXPECT_EQ(page->photoChipText(), "3 / 3");
    EXPECT_EQ(page->photoIndex(), 2);
    ASSERT_NE(page->locationActions(), nullptr);
    EXPECT_NE(page->locationActions()->copyButton(), nullptr);
    EXPECT_EQ(page->locationActions()->openButton()->text(), "Open in Google Maps");
    navigator.pop();

    listing = detailJson();
    listing.remove("latitude");
    open(listing, student());
    EXPECT_EQ(page->pager(), nullptr);
    EXPECT_EQ(page->photoChipText(), "");
    EXPECT_EQ(page->locationActions(), nullptr);
    EXPECT_EQ(page->addressText(), "12 College Road, Kumasi");
}

// Who sees what: the owner manages, a student saves and applies, anyone else contacts and applies.
TEST_F(StayDetailTest, TheViewerDecidesTheBarsAndTheRequests)
{
    StayProfile neither;
    neither.id = "u7";
    struct Case {
        const char *name;
        StayProfile profile;
        bool owner;
        bool save;
        int applicationRequests;
    };
    const Case cases[] = {
        {"owner", owner(), true, false, 0},
        {"student", student(), false, true, 1},
        {"neither", neither, false, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend->clearRequests();
        open(detailJson(), c.profile);
        EXPECT_EQ(page->viewApplicationsButton() != nullptr, c.owner);
        EXPECT_EQ(page->manageButton() != nullptr, c.owner);
        EXPECT_EQ(page->contactButton() != nullptr, !c.owner);
        EXPECT_EQ(page->applyButton() != nullptr, !c.owner);
        EXPECT_EQ(page->safetyActions() != nullptr, !c.owner);
        EXPECT_EQ(page->saveButton() != nullptr, c.save);
        EXPECT_EQ(count("GET", "/accommodation/applications"), c.applicationRequests);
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
    EXPECT_TRUE(page->isBusy());
    ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
    EXPECT_EQ(count("PUT", "/accommodation/s1/saved"), 1);
    EXPECT_TRUE(page->listing().saved);
    EXPECT_EQ(page->saveButton()->toolTip(), "Remove saved place");

    backend->on("DELETE", "/accommodation/*/saved", FakeReply::error(422, "save_paused", "Saving is paused."));
    page->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    EXPECT_EQ(errorDialogText(), "Saving is paused.");
    EXPECT_TRUE(page->listing().saved);
    EXPECT_FALSE(page->isBusy());
}

TEST_F(StayDetailTest, AFailedReloadKeepsTheListingAndSaysWhy)
{
    QJsonObject listing = detailJson();
    listing.insert("title", "Shown first");
    backend->on("GET", "/accommodation/*", FakeReply::error(404, "not_found", "This listing is no longer available."));
    serve = listing;
    api = std::make_shared<AccommodationApi>();
    page = new StayDetailPage(api, StayListing::fromJson(listing), student(), {}, false);
    pushed = std::make_unique<Pending<QVariant>>(navigator.push(page, QStringLiteral("StayDetailPage")));
    ASSERT_TRUE(waitUntil([&] { return errorDialogText() == "This listing is no longer available."; }));
    EXPECT_EQ(page->listing().title, "Shown first");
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
    ASSERT_TRUE(waitUntil([&] { return declining->isDone(); }));
    EXPECT_EQ(count("PATCH", "/accommodation/s1/status"), 0);

    auto renting = std::make_unique<Pending<void>>(page->status("rented"));
    ASSERT_TRUE(waitUntil([&] { return dialogButton("statusConfirm") != nullptr; }));
    EXPECT_EQ(dialogButton("statusConfirm")->text(), "Mark rented");
    dialogButton("statusConfirm")->click();
    ASSERT_TRUE(waitUntil([&] { return renting->isDone(); }));
    ASSERT_EQ(count("PATCH", "/accommodation/s1/status"), 1);
    EXPECT_EQ(backend->requests().last().json().toObject().value("status").toString(), "rented");
    EXPECT_EQ(page->listing().status, "rented");
    EXPECT_EQ(page->statusChipText(), "Rented");
    QStringList entries;
    for (QAction *action : page->manageMenu()->actions())
        entries << action->text();
    EXPECT_EQ(entries, (QStringList{"Delete listing", "Edit listing", "Applications", "Publish as available",
                                    "Unpublish listing"}));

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
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute() && navigator.topRoute()->objectName() == "confirmRemoval"; }));
    const QList<QLabel *> labels = navigator.topRoute()->findChildren<QLabel *>();
    QStringList texts;
    for (QLabel *label : labels)
        texts << label->text();
    EXPECT_TRUE(texts.contains("Delete listing?"));
    EXPECT_TRUE(texts.contains("Remove “Garden flat” from availability? If it has applications, it will be archived "
                               "with its history preserved. Otherwise, the listing and its photos will be deleted."));
    navigator.pop(); // dismissed
    ASSERT_TRUE(waitUntil([&] { return declining->isDone(); }));
    EXPECT_EQ(count("DELETE", "/accommodation/s1"), 0);

    PendingApplications::shared().attach();
    ASSERT_TRUE(waitUntil([&] { return count("GET", "/accommodation/applications/pending-count") == 1; }));
    const int counts = count("GET", "/accommodation/applications/pending-count");
    auto deleting = std::make_unique<Pending<void>>(page->deleteListing());
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute() && navigator.topRoute()->objectName() == "confirmRemoval"; }));
    QPushButton *remove = nullptr;
    for (QPushButton *button : navigator.topRoute()->findChildren<QPushButton *>())
        if (button->text() == "Delete")
            remove = button;
    ASSERT_NE(remove, nullptr);
    remove->click();
    ASSERT_TRUE(waitUntil([&] { return deleting->isDone(); }));
    EXPECT_EQ(count("DELETE", "/accommodation/s1"), 1);
    EXPECT_EQ(count("GET", "/accommodation/applications/pending-count"), counts + 1);
    EXPECT_EQ(snack(), StayDetailPage::kDeletedText);
    EXPECT_NE(navigator.topRouteName(), "StayDetailPage");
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
    ASSERT_TRUE(waitUntil([&] { return errorDialogText() == "Only the owner can delete this listing."; }));
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return deleting->isDone(); }));
    EXPECT_EQ(navigator.topRouteName(), "StayDetailPage");
    EXPECT_FALSE(page->isBusy());
}

TEST_F(StayDetailTest, ViewApplicationsOpensTheProviderViewAndReloadsOnReturn)
{
    open(detailJson(), owner());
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

} // namespace
} // namespace nestova::test
