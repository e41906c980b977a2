/*
 * Checks the two alert pages, for stays and for marketplace items, first through the pure
 * functions that word a summary and judge a price, then by driving the real screens in a navigator
 * against a fake backend. The fixture holds the server's list in memory, so a save, pause or
 * delete travels from the page to a handler, changes that list and comes back through the reload
 * the page makes. A test installs its replies before it opens a page, waits for the first load,
 * and runs the queued redraw before it reads rows. Replies that are held back let the tests look
 * at the page while a request is still running.
 */
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "app/screens/accommodation/stay_alerts_screen.h"
#include "app/screens/marketplace/market_alerts_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/campus_discovery_picker.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/form_field.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/toggle_switch.h"
#include "engine/app_bar.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// Malformed text, or JSON that is not an object, gives an empty object rather than an error. A
// typo in a literal therefore reads as an alert without filters.
QJsonObject parsed(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// ---- Summaries ----

struct LabelCase {
    // The alert's filters as JSON text. It is also streamed into the failure message, which shows
    // the row of the table that failed.
    const char *filters;
    // Decoded as UTF-8 by the tests, because the summaries hold middle dots and curly quotes.
    const char *expected;
};

// Knows the single id "mc". An id that is not in this map, such as "gone" in the tables below, has
// to read as "Selected campus" and not show the raw id.
const InstitutionNames kNames{{QStringLiteral("mc"), QStringLiteral("Main Campus")}};

// The parts come in a fixed order: campus, city, price, room type, keywords. A filter that is
// missing, null or an empty string adds no part and no separator, and with no part left the
// summary falls back to "All new places".
TEST(AlertLabels, StayAlertsReadEveryPartAloneAndTogether)
{
    // Prices drop a fraction of zero and keep any other: 150.0 reads "US$150" and 99.5 reads
    // "US$99.5". A price sent as the text "120" is read like the number. The count in "room_N"
    // picks singular or plural, so room_1 gives "1 student" and room_10 "10 students", while an
    // unknown type such as "shared_flat" is shown with its underscore turned into a space.
    const LabelCase cases[] = {
        {R"({"institutionId":"mc","city":"Harare","maxPrice":150,"propertyType":"room_2","search":"furnished"})",
         "Main Campus · Harare · Up to US$150 · Room for 2 students · “furnished”"},
        {R"({})", "All new places"},
        {R"({"institutionId":null,"city":null,"maxPrice":null,"propertyType":null,"search":null})", "All new places"},
        {R"({"city":"","search":""})", "All new places"},
        {R"({"institutionId":"mc"})", "Main Campus"},
        {R"({"institutionId":"gone"})", "Selected campus"},
        {R"({"city":"Bulawayo"})", "Bulawayo"},
        {R"({"maxPrice":150})", "Up to US$150"},
        {R"({"maxPrice":99.5})", "Up to US$99.5"},
        {R"({"maxPrice":150.0})", "Up to US$150"},
        {R"({"maxPrice":0.1})", "Up to US$0.1"},
        {R"({"maxPrice":"120"})", "Up to US$120"},
        {R"({"propertyType":"room_1"})", "Room for 1 student"},
        {R"({"propertyType":"room_10"})", "Room for 10 students"},
        {R"({"propertyType":"shared_flat"})", "shared flat"},
        {R"({"search":"near campus"})", "“near campus”"},
        {R"({"propertyType":"room_3","search":"quiet"})", "Room for 3 students · “quiet”"},
        // Only the stays' own filters count: a category is not theirs.
        {R"({"category":"electronics"})", "All new places"},
    };
    for (const LabelCase &c : cases)
        EXPECT_EQ(stayAlertLabel(parsed(c.filters), kNames), QString::fromUtf8(c.expected)) << c.filters;
}

// Here the order is campus, price, category, keywords, and the fallback is "All new items".
TEST(AlertLabels, MarketAlertsReadEveryPartAloneAndTogether)
{
    // A price of 0 is a filter that was set and reads "Up to US$0"; only null or a missing value
    // leaves the price out. Category keys have wordings of their own, as "food" becomes "Food &
    // drinks", and an unknown key is shown with spaces for its underscores.
    const LabelCase cases[] = {
        {R"({"institutionId":"mc","maxPrice":200,"category":"electronics","search":"laptop"})",
         "Main Campus · Up to US$200 · Electronics · “laptop”"},
        {R"({})", "All new items"},
        {R"({"institutionId":null,"maxPrice":null,"category":null,"search":null})", "All new items"},
        {R"({"institutionId":"gone","maxPrice":12.75})", "Selected campus · Up to US$12.75"},
        {R"({"maxPrice":0})", "Up to US$0"},
        {R"({"category":"services"})", "Services"},
        {R"({"category":"food"})", "Food & drinks"},
        {R"({"category":"entertainment"})", "Gaming & entertainment"},
        {R"({"category":"some_new_kind"})", "some new kind"},
        {R"({"search":"desk lamp"})", "“desk lamp”"},
        // A town and a room type belong to the stays' alerts.
        {R"({"city":"Harare","propertyType":"room_2"})", "All new items"},
    };
    for (const LabelCase &c : cases)
        EXPECT_EQ(marketAlertLabel(parsed(c.filters), kNames), QString::fromUtf8(c.expected)) << c.filters;
}

// An empty result means the text is acceptable, and that includes a blank field, as the price is
// optional.
TEST(AlertPriceCheck, AcceptsBlankOrAFiniteNumberFromZeroToAMillion)
{
    // Both ends belong to the range, blanks around the number are ignored, and exponents are read:
    // "1e3" is 1000 and passes.
    for (const char *good : {"", "   ", "0", "1000000", " 12.5 ", "1e3", ".5", "150"})
        EXPECT_EQ(AlertsPage::priceError(QString::fromLatin1(good)), std::nullopt) << good;
    // "1e7" is well formed but stands for 10000000, above the limit, and 1000000.01 misses it by a
    // cent. "inf" and "nan" must fail although number parsers commonly read them, and a decimal
    // comma or a currency sign is not accepted either.
    for (const char *bad : {"-1", "1000000.01", "abc", "inf", "nan", "12,5", "US$5", "1e7"})
        EXPECT_EQ(AlertsPage::priceError(QString::fromLatin1(bad)), std::optional<QString>("Enter a valid price")) << bad;
}

// ---- The page against the fake backend ----

// A backend that keeps alerts as the server does, so that every change shows after the reload.
class AlertsPageTest : public BackendTest {
protected:
    // The session is stored before a test opens a page, so the page's first load already finds it.
    // The navigator is shown at a fixed size, which screenshots later override with their own.
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        navigator.resize(720, 1000);
        navigator.show();
    }

    // Installs the four handlers for one alerts path. They read and change the fixture's list at
    // the moment a request arrives, not a copy taken here. A test can call this again, or replace
    // a single handler with backend->on afterwards, and the newer reply is then used.
    void serve(const QString &path, QList<QJsonObject> initial = {})
    {
        // There is one list for whichever path is served, so serving the second kind of alerts
        // replaces the entries of the first.
        alerts = std::move(initial);
        backend->on("GET", path, [this](const RecordedRequest &) {
            QJsonArray items;
            for (const QJsonObject &alert : std::as_const(alerts))
                items.append(alert);
            return FakeReply::json(QJsonObject{{"items", items}});
        });
        // Stores the request body unchanged as the new alert's filters, so the title after the
        // reload shows what the page really sent. The id comes from the length of the list: the
        // first alert saved into an empty list is "new0".
        backend->on("POST", path, [this](const RecordedRequest &request) {
            const QJsonObject alert{{"id", QStringLiteral("new%1").arg(alerts.size())},
                                    {"enabled", true},
                                    {"filters", request.json().toObject()}};
            alerts.append(alert);
            return FakeReply::json(QJsonObject{{"alert", alert}}, 201);
        });
        backend->on("PATCH", path + "/*", [this](const RecordedRequest &request) {
            // The raw path is split before it is decoded. For the id "a/1" the last segment is
            // "a%2F1", which decodes to the whole id; decoding first would leave only "1" after
            // the split.
            const QString id = QUrl::fromPercentEncoding(request.rawPath.split('/').last());
            for (QJsonObject &alert : alerts)
                if (alert.value("id").toString() == id)
                    alert.insert("enabled", request.json().toObject().value("enabled"));
            // An id that matches no alert changes nothing and gets the same reply.
            return FakeReply::json(QJsonObject{});
        });
        backend->on("DELETE", path + "/*", [this](const RecordedRequest &request) {
            const QString id = QUrl::fromPercentEncoding(request.rawPath.split('/').last());
            // remove_if moves the alerts to keep to the front and erase cuts off the rest; with no
            // match the range is empty and the list stays as it was.
            alerts.erase(std::remove_if(alerts.begin(), alerts.end(),
                                        [&](const QJsonObject &alert) { return alert.value("id").toString() == id; }),
                         alerts.end());
            return FakeReply::json(QJsonObject{});
        });
    }

    // Opens a screen of the given type and returns it under that type, while the fixture keeps it
    // as the common base for its helpers.
    template<class Screen>
    Screen *open()
    {
        auto *screen = new Screen(std::make_shared<AccommodationApi>());
        // Set before the push, because loaded(), titles() and the other helpers work on this
        // pointer.
        page = screen;
        // The result of the push is not waited for with get(), since the tests go on while the
        // page is still open.
        Pending<QVariant> pushed(navigator.push(screen));
        return screen;
    }

    // Gives false when the wait runs out, so callers wrap it in ASSERT_TRUE. It suits the first
    // load only: later loads leave isLoading() false while they run, and tests wait for those by
    // request counts or by runSync.
    bool loaded()
    {
        return waitUntil([&] { return !page->isLoading(); });
    }
    // Runs what a redraw left queued: new rows are shown by a queued call, replaced ones deleted
    // later.
    void settle()
    {
        // The redraw goes first, as it may itself queue deletions of the rows it replaces. A plain
        // call can leave deferred deletions in the queue, so the second one names that event type;
        // without it, findChildren could still return old rows.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Chooses the campus as a user does in its drop-down.
    void chooseCampus(const QString &id)
    {
        // The drop-down does not exist as soon as the page opens, so the helper waits for it
        // before it looks up the id.
        ASSERT_TRUE(waitUntil([&] { return page->campusPicker()->institutionBox() != nullptr; }));
        QComboBox *box = page->campusPicker()->institutionBox();
        const int index = box->findData(id);
        ASSERT_GE(index, 0) << id.toStdString();
        // setCurrentIndex does not send activated, the signal Qt keeps for a choice made by the
        // user, so the next line emits it by hand. Without it, code that listens to activated
        // would miss the choice.
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // The index is set without emitting activated, unlike for the campus. An empty key finds the
    // "Any" entry at the top.
    void chooseType(const QString &key)
    {
        const int index = page->typeBox()->findData(key);
        ASSERT_GE(index, 0) << key.toStdString();
        page->typeBox()->setCurrentIndex(index);
    }
    // The titles in the order findChildren returns them. isVisibleTo skips labels that are hidden
    // inside the page, whether or not the window itself is on screen.
    QStringList titles() const
    {
        QStringList out;
        for (QLabel *label : page->findChildren<QLabel *>("alertTitle"))
            if (label->isVisibleTo(page))
                out << label->text();
        return out;
    }
    // Gives an empty object both when nothing was sent and when the body was empty, so a test that
    // expects an empty body must check the request count as well.
    QJsonObject lastBody(const QByteArray &method, const QString &path) const
    {
        const QList<RecordedRequest> sent = backend->requestsTo(method, path);
        return sent.isEmpty() ? QJsonObject() : sent.last().json().toObject();
    }
    // A failure view can exist and be hidden, so only a visible one counts; null means that the
    // page shows no error.
    FailureView *errorRow() const
    {
        for (FailureView *view : page->findChildren<FailureView *>("alertError"))
            if (view->isVisibleTo(page))
                return view;
        return nullptr;
    }
    // Answers the question the save asks before an alert without filters.
    void answer(const char *button, const char *title)
    {
        // The dialog opens while the save is running, so it has to be awaited before its labels
        // and buttons are looked up on the top route.
        ASSERT_TRUE(waitUntil([&] { return navigator.topRouteKind() == Navigator::RouteKind::Dialog; }));
        EXPECT_EQ(navigator.topRoute()->findChild<QLabel *>("questionTitle")->text(), QString::fromUtf8(title));
        EXPECT_EQ(navigator.topRoute()->findChild<QPushButton *>("questionConfirm")->text(), "Create alert");
        EXPECT_EQ(navigator.topRoute()->findChild<QPushButton *>("questionCancel")->text(), "Cancel");
        // The button is chosen by object name, "questionConfirm" or "questionCancel", and the
        // click lets the waiting save go on.
        navigator.topRoute()->findChild<QPushButton *>(button)->click();
    }

    Navigator navigator;
    // The page opened last; each call of open() replaces it.
    AlertsPage *page = nullptr;
    // The server's side of the data, not the page's. A test may edit it directly, and the page
    // shows the edit only after its next load.
    QList<QJsonObject> alerts;
};

// Builds an alert in the shape the fake backend serves and stores: id, enabled and filters.
QJsonObject alert(const QString &id, bool enabled, const QJsonObject &filters)
{
    return QJsonObject{{"id", id}, {"enabled", enabled}, {"filters", filters}};
}

TEST_F(AlertsPageTest, TheStayFormShowsItsFieldsAndListsTheAlerts)
{
    // One active alert with a filter and one paused alert without, so that titles, switches and
    // state labels can be told apart by their order further down.
    serve("/accommodation/alerts", {alert("a1", true, {{"propertyType", "room_2"}}), alert("a2", false, {})});
    auto *screen = open<StayAlertsScreen>();
    EXPECT_EQ(screen->scaffold()->appBar()->title(), "Accommodation alerts");
    ASSERT_TRUE(loaded());
    settle();
    QComboBox *types = screen->typeBox();
    // "Any room type" plus one entry for each size from 1 to 10 students.
    ASSERT_EQ(types->count(), 11);
    EXPECT_EQ(types->itemText(0), "Any room type");
    EXPECT_EQ(types->itemText(1), "Room for 1 student");
    EXPECT_EQ(types->itemText(10), "Room for 10 students");
    EXPECT_EQ(screen->keywordsEdit()->placeholderText(), "e.g. furnished");
    EXPECT_EQ(screen->keywordsEdit()->maxLength(), 100);
    // The stay form has no price field and returns null here, so code shared by both kinds must
    // test the pointer before using it.
    EXPECT_EQ(screen->priceEdit(), nullptr);
    EXPECT_EQ(screen->saveButton()->text(), "Save alert");
    // The campus field offers universities only, "Any campus" first.
    ASSERT_TRUE(waitUntil([&] { return screen->campusPicker()->institutionBox() != nullptr; }));
    QComboBox *campus = screen->campusPicker()->institutionBox();
    EXPECT_EQ(campus->itemText(0), "Any campus");
    for (const CampusInstitution &institution : *screen->campusPicker()->institutions())
        EXPECT_EQ(institution.category, "university");
    // The names are waited for separately from the drop-down. The map must be larger than the
    // picker's list, because an alert may point to an institution that the picker does not offer
    // and still needs its name in the summary.
    ASSERT_TRUE(waitUntil([&] { return !screen->institutionNames().isEmpty(); }));
    EXPECT_GT(screen->institutionNames().size(), screen->campusPicker()->institutions()->size())
        << "the summaries know the names of every category";

    EXPECT_EQ(titles(), (QStringList{"Room for 2 students", "All new places"}));
    EXPECT_EQ(screen->findChild<QLabel *>("alertCount")->text(), "2");
    EXPECT_TRUE(screen->alertSwitch("a1")->isOn());
    EXPECT_FALSE(screen->alertSwitch("a2")->isOn());
    QStringList states;
    for (QLabel *label : screen->findChildren<QLabel *>("alertState"))
        states << label->text();
    EXPECT_EQ(states, (QStringList{"Active", "Paused"}));
}

TEST_F(AlertsPageTest, TheMarketFormOffersEveryCategoryAndThePrice)
{
    serve("/marketplace/alerts");
    auto *screen = open<MarketAlertsScreen>();
    EXPECT_EQ(screen->scaffold()->appBar()->title(), "Marketplace alerts");
    ASSERT_TRUE(loaded());
    settle();
    QStringList categories;
    for (int i = 0; i < screen->typeBox()->count(); ++i)
        categories << screen->typeBox()->itemText(i);
    // The order is part of the check: "Any category" leads and "Other" closes the list.
    EXPECT_EQ(categories, (QStringList{"Any category", "Electronics", "Clothing", "Groceries", "Food & drinks", "Services",
                                       "Appliances", "Sports", "Beauty & personal care", "Books & stationery",
                                       "Furniture & home", "Gaming & entertainment", "Other"}));
    EXPECT_EQ(screen->keywordsEdit()->placeholderText(), "e.g. laptop");
    ASSERT_NE(screen->priceEdit(), nullptr);
    auto *prefix = screen->priceEdit()->findChild<QLabel *>("fieldPrefix");
    ASSERT_NE(prefix, nullptr);
    EXPECT_EQ(prefix->text(), "US$");
    auto *empty = screen->findChild<QLabel *>("emptyText");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisibleTo(screen));
    EXPECT_EQ(empty->text(), "No alerts yet");
    // With no alerts the count is left blank instead of showing 0.
    EXPECT_EQ(screen->findChild<QLabel *>("alertCount")->text(), "");
}

TEST_F(AlertsPageTest, ASaveSendsOnlyTheSetFiltersThenReloadsAndKeepsTheForm)
{
    serve("/marketplace/alerts");
    auto *screen = open<MarketAlertsScreen>();
    ASSERT_TRUE(loaded());
    chooseCampus("uz");
    chooseType("electronics");
    // The blanks around the keywords and the price must be gone from the body, yet remain in the
    // fields after the save.
    screen->keywordsEdit()->setText("  laptop  ");
    screen->priceEdit()->setText(" 200 ");
    runSync(screen->save());
    EXPECT_EQ(lastBody("POST", "/marketplace/alerts"),
              parsed(R"({"institutionId":"uz","category":"electronics","search":"laptop","maxPrice":200})"));
    // The price has to go out as a JSON number, not as the text the user typed.
    EXPECT_TRUE(lastBody("POST", "/marketplace/alerts").value("maxPrice").isDouble());
    // One request for the first load and one for the reload after the save.
    EXPECT_EQ(backend->count("GET", "/marketplace/alerts"), 2);
    EXPECT_EQ(navigator.snackBars()->currentText(), "Alert saved");
    settle();
    // The campus was sent as the id "uz" and is shown by its name, and the price stands before the
    // category whatever the order of the fields in the body.
    EXPECT_EQ(titles(), QStringList{"University of Zimbabwe · Up to US$200 · Electronics · “laptop”"});
    // The entries stay for the next alert.
    EXPECT_EQ(screen->keywordsEdit()->text(), "  laptop  ");
    EXPECT_EQ(screen->priceEdit()->text(), " 200 ");
    EXPECT_EQ(screen->typeBox()->currentData().toString(), "electronics");
    EXPECT_EQ(screen->institutionId(), std::optional<QString>("uz"));
    EXPECT_EQ(screen->campusPicker()->institutionBox()->currentData().toString(), "uz");

    // Back to "Any": only the price is left, as a number with its fraction.
    chooseCampus(QString());
    chooseType(QString());
    screen->keywordsEdit()->clear();
    screen->priceEdit()->setText("99.5");
    runSync(screen->save());
    // Filters that were cleared are left out of the body altogether, not sent as null or as empty
    // text.
    EXPECT_EQ(lastBody("POST", "/marketplace/alerts"), parsed(R"({"maxPrice":99.5})"));
    EXPECT_EQ(backend->count("POST", "/marketplace/alerts"), 2);
}

// The room type travels under the key "propertyType", where the marketplace form sends "category";
// the blank after "furnished" is trimmed.
TEST_F(AlertsPageTest, AStaySaveSendsCampusRoomTypeAndKeywords)
{
    serve("/accommodation/alerts");
    auto *screen = open<StayAlertsScreen>();
    ASSERT_TRUE(loaded());
    chooseCampus("nust");
    chooseType("room_4");
    screen->keywordsEdit()->setText("furnished ");
    runSync(screen->save());
    EXPECT_EQ(lastBody("POST", "/accommodation/alerts"),
              parsed(R"({"institutionId":"nust","propertyType":"room_4","search":"furnished"})"));
}

TEST_F(AlertsPageTest, AnAlertWithoutFiltersIsAskedForFirst)
{
    struct Kind {
        const char *path;
        const char *question;
        // A function, because the screen type is a template argument and cannot be a plain value
        // in the table. Both screens come back as their base class.
        std::function<AlertsPage *()> open;
    };
    const Kind kinds[] = {
        {"/accommodation/alerts", "Create an alert for all new places?", [this] { return open<StayAlertsScreen>(); }},
        {"/marketplace/alerts", "Create an alert for all new items?", [this] { return open<MarketAlertsScreen>(); }},
    };
    for (const Kind &kind : kinds) {
        serve(kind.path);
        AlertsPage *screen = kind.open();
        ASSERT_TRUE(loaded());
        // Keywords of blanks alone count as none.
        screen->keywordsEdit()->setText("   ");
        // Only the marketplace form has a price. Its blank text has to count as no price, or the
        // save would not ask the question.
        if (screen->priceEdit())
            screen->priceEdit()->setText("  ");
        {
            // The save is started without waiting for its end, as it stays open until the dialog
            // is answered. Running it with runSync would never reach the answer on the next line.
            Pending<void> saving(screen->save());
            answer("questionCancel", kind.question);
            saving.get();
        }
        EXPECT_EQ(backend->count("POST", kind.path), 0) << kind.path;
        {
            Pending<void> saving(screen->save());
            answer("questionConfirm", kind.question);
            saving.get();
        }
        // The count comes first because the next line takes the last request. That line compares
        // the whole JSON value and not lastBody(), which would turn a missing body into an empty
        // object and hide the difference.
        ASSERT_EQ(backend->count("POST", kind.path), 1) << kind.path;
        EXPECT_EQ(backend->requestsTo("POST", kind.path).last().json(), QJsonValue(QJsonObject())) << kind.path;
        EXPECT_EQ(navigator.snackBars()->currentText(), "Alert saved");
        // Cleared so that the message of the first kind cannot satisfy the check for the second.
        navigator.snackBars()->clear();
        navigator.pop();
        settle();
    }
}

TEST_F(AlertsPageTest, AnInvalidPriceStopsTheSave)
{
    serve("/marketplace/alerts");
    auto *screen = open<MarketAlertsScreen>();
    ASSERT_TRUE(loaded());
    screen->priceEdit()->setText("abc");
    // runSync is enough here: the price is checked before the question about missing filters, so
    // no dialog holds the save up.
    runSync(screen->save());
    EXPECT_EQ(backend->count("POST", "/marketplace/alerts"), 0);
    EXPECT_EQ(screen->priceField()->errorText(), std::optional<QString>("Enter a valid price"));
    EXPECT_EQ(navigator.topRouteKind(), Navigator::RouteKind::Page) << "no question for a form that does not pass";
    // The upper end of the range is still a valid price, so the same form can be corrected and
    // saved.
    screen->priceEdit()->setText("1000000");
    runSync(screen->save());
    EXPECT_EQ(lastBody("POST", "/marketplace/alerts"), parsed(R"({"maxPrice":1000000})"));
}

TEST_F(AlertsPageTest, PauseResumeAndDeleteWaitForTheServer)
{
    // The slash in "a/1" is there to prove that the page encodes an id before it puts it into a
    // path.
    serve("/marketplace/alerts", {alert("a/1", true, {{"category", "food"}}), alert("a2", false, {{"search", "rice"}})});
    auto *screen = open<MarketAlertsScreen>();
    ASSERT_TRUE(loaded());
    settle();
    screen->alertSwitch("a/1")->click();
    // The second GET shows that the reload was sent, and isBusy() that the change has ended; the
    // rows are read only after both.
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && backend->count("GET", "/marketplace/alerts") == 2; }));
    const QList<RecordedRequest> patches = backend->requestsTo("PATCH", "/marketplace/alerts/*");
    ASSERT_EQ(patches.size(), 1);
    EXPECT_EQ(patches[0].rawPath, "/marketplace/alerts/a%2F1");
    // The body holds the new state alone, the opposite of the one the alert had.
    EXPECT_EQ(patches[0].json(), QJsonValue(parsed(R"({"enabled":false})")));
    settle();
    EXPECT_FALSE(screen->alertSwitch("a/1")->isOn());

    // change() takes the alert itself and flips its state: "a2" is paused, so true is sent.
    runSync(screen->change(alerts[1]));
    EXPECT_EQ(lastBody("PATCH", "/marketplace/alerts/*"), parsed(R"({"enabled":true})"));
    settle();
    EXPECT_TRUE(screen->alertSwitch("a2")->isOn());

    // "Delete" asks nothing.
    QToolButton *menu = screen->alertMenu("a/1");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->menu()->actions().size(), 1);
    EXPECT_EQ(menu->menu()->actions()[0]->text(), "Delete");
    menu->menu()->actions()[0]->trigger();
    // The fourth GET: the first load, then one reload each after the pause, the resume and the
    // delete.
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy() && backend->count("GET", "/marketplace/alerts") == 4; }));
    EXPECT_EQ(navigator.topRouteKind(), Navigator::RouteKind::Page);
    ASSERT_EQ(backend->count("DELETE", "/marketplace/alerts/*"), 1);
    EXPECT_EQ(backend->requestsTo("DELETE", "/marketplace/alerts/*")[0].rawPath, "/marketplace/alerts/a%2F1");
    settle();
    EXPECT_EQ(titles(), QStringList{"“rice”"});
}

TEST_F(AlertsPageTest, WhileOneChangeRunsNothingElseReacts)
{
    serve("/accommodation/alerts", {alert("a1", true, {}), alert("a2", true, {})});
    auto *screen = open<StayAlertsScreen>();
    ASSERT_TRUE(loaded());
    settle();
    // Replaces the handler that serve() installed. The reply is held, so the change stays
    // unfinished, and this handler does not touch the stored list.
    backend->on("PATCH", "/accommodation/alerts/*", FakeReply::json(QJsonObject{}).held());
    Pending<void> pausing(screen->change(alerts[0]));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // Runs the redraw that disables the controls, so that the checks below see the busy state.
    settle();
    EXPECT_TRUE(screen->isBusy());
    EXPECT_EQ(screen->saveButton()->text(), "Saving…");
    // The casts give the controls one common type, which the braced list needs.
    for (QWidget *control : {static_cast<QWidget *>(screen->saveButton()), static_cast<QWidget *>(screen->typeBox()),
                             static_cast<QWidget *>(screen->keywordsEdit()), static_cast<QWidget *>(screen->campusPicker()),
                             static_cast<QWidget *>(screen->alertSwitch("a1")), static_cast<QWidget *>(screen->alertSwitch("a2")),
                             static_cast<QWidget *>(screen->alertMenu("a1")), static_cast<QWidget *>(screen->alertMenu("a2"))})
        EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
    // The switch keeps its place until the reload.
    EXPECT_TRUE(screen->alertSwitch("a1")->isOn());
    // A second change, a delete and a save are no-ops while it runs.
    runSync(screen->change(alerts[1]));
    // With true as the second argument the call asks for a delete instead of a pause or resume.
    runSync(screen->change(alerts[1], true));
    // With keywords present, a save that got through would post at once and be counted below; with
    // an empty form it would stop at the question and block runSync.
    screen->keywordsEdit()->setText("x");
    runSync(screen->save());
    EXPECT_EQ(backend->count("PATCH", "/accommodation/alerts/*"), 1);
    EXPECT_EQ(backend->count("DELETE", "/accommodation/alerts/*"), 0);
    EXPECT_EQ(backend->count("POST", "/accommodation/alerts"), 0);

    // Done by hand because the held reply does not change the list, and before the release because
    // the reload after it reads this list.
    alerts[0].insert("enabled", false);
    backend->release();
    pausing.get();
    settle();
    EXPECT_FALSE(screen->isBusy());
    EXPECT_EQ(screen->saveButton()->text(), "Save alert");
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    EXPECT_FALSE(screen->alertSwitch("a1")->isOn());
    EXPECT_TRUE(screen->alertSwitch("a2")->isEnabled());
}

// A whole reply to a load with a single alert. The city becomes the title, so the page shows which
// reply it took.
QJsonObject itemsOf(const QString &id, const QString &city)
{
    return QJsonObject{{"items", QJsonArray{alert(id, true, {{"city", city}})}}};
}

TEST_F(AlertsPageTest, OnlyTheNewestLoadChangesThePage)
{
    // This reply stays held almost to the end of the test, so the load made by opening the page is
    // overtaken by each later one.
    backend->on("GET", "/accommodation/alerts", FakeReply::json(itemsOf("first", "Gweru")).held());
    auto *screen = open<StayAlertsScreen>();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    settle();
    // The first load shows the placeholder of two cards.
    QList<LoadingSkeleton *> skeletons = screen->findChildren<LoadingSkeleton *>();
    ASSERT_EQ(skeletons.size(), 1);
    EXPECT_EQ(skeletons[0]->layout(), SkeletonLayout::cards);
    EXPECT_EQ(skeletons[0]->count(), 2);
    EXPECT_TRUE(screen->isLoading());
    // Each load raises the counter, and opening the page counts as the first.
    EXPECT_EQ(screen->loadCounter(), 1u);

    backend->on("GET", "/accommodation/alerts", FakeReply::json(itemsOf("second", "Mutare")));
    runSync(screen->load());
    EXPECT_EQ(screen->loadCounter(), 2u);
    // The newer load ends the loading state although the first request is still unanswered.
    EXPECT_FALSE(screen->isLoading());
    settle();
    EXPECT_EQ(titles(), QStringList{"Mutare"});

    // A load whose answer comes after a newer one's is dropped, and later loads show no
    // placeholder: the list stays while they run.
    backend->on("GET", "/accommodation/alerts", FakeReply::json(itemsOf("late", "Kwekwe")).held());
    Pending<void> late(screen->load());
    // Two held replies: "late" and the very first one, which has not been released yet.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));
    settle();
    EXPECT_FALSE(screen->isLoading());
    skeletons = screen->findChildren<LoadingSkeleton *>();
    EXPECT_TRUE(skeletons.isEmpty() || !skeletons[0]->isVisibleTo(screen));
    EXPECT_EQ(titles(), QStringList{"Mutare"});
    backend->on("GET", "/accommodation/alerts", FakeReply::json(itemsOf("newest", "Masvingo")));
    runSync(screen->load());
    // Both old answers arrive now, after "newest" is on the page, and neither may replace it.
    backend->releaseAll();
    late.get();
    settle();
    // The stored alerts are checked as well as the titles, so an old answer cannot slip into the
    // data unseen.
    EXPECT_EQ(screen->alerts().size(), 1);
    EXPECT_EQ(screen->alerts()[0].value("id").toString(), "newest");
    EXPECT_EQ(titles(), QStringList{"Masvingo"});
}

TEST_F(AlertsPageTest, LoadSaveAndChangeFailuresShareOneRow)
{
    backend->on("GET", "/marketplace/alerts", FakeReply::error(500, "SERVER_ERROR", "Something went wrong."));
    auto *screen = open<MarketAlertsScreen>();
    ASSERT_TRUE(loaded());
    settle();
    ASSERT_NE(errorRow(), nullptr);
    // For this status the row shows the app's own wording in place of the server's text and gives
    // only the HTTP status in brackets.
    EXPECT_EQ(errorRow()->message(), "Nestova is temporarily unavailable. Please try again shortly. (HTTP 500)");
    EXPECT_EQ(errorRow()->retryButton()->text(), "Retry");
    // A failed load must not claim that there are no alerts.
    EXPECT_EQ(screen->findChild<QLabel *>("emptyText"), nullptr);

    // Retry, and the good load clears it.
    serve("/marketplace/alerts", {alert("a1", true, {{"category", "home"}})});
    // The good reply is in place before the click, since Retry sends its request right away.
    errorRow()->retryButton()->click();
    // The error clears when the load starts; the list comes with its answer.
    ASSERT_TRUE(waitUntil([&] { return !screen->error().has_value() && !screen->isLoading(); }));
    settle();
    EXPECT_EQ(errorRow(), nullptr);
    EXPECT_EQ(titles(), QStringList{"Furniture & home"});

    // A refused save: the same row, the form as it was, the runner clear, no reload.
    backend->on("POST", "/marketplace/alerts",
                FakeReply::error(422, "UNPROCESSABLE_ENTITY", "Some fields cannot be accepted.",
                                 {{"institutionId", "Choose an institution from the list."}}));
    screen->keywordsEdit()->setText("sofa");
    runSync(screen->save());
    settle();
    ASSERT_NE(errorRow(), nullptr);
    // The message for the single field takes the place of the general one, "Some fields cannot be
    // accepted.", and the code and status follow in brackets.
    EXPECT_EQ(errorRow()->message(), "Choose an institution from the list. (UNPROCESSABLE_ENTITY, HTTP 422)");
    EXPECT_EQ(screen->keywordsEdit()->text(), "sofa");
    EXPECT_FALSE(screen->isBusy());
    // The failed load and the retry; a refused save adds no third request.
    EXPECT_EQ(backend->count("GET", "/marketplace/alerts"), 2);
    EXPECT_FALSE(navigator.snackBars()->isShowing());
    EXPECT_EQ(titles(), QStringList{"Furniture & home"}) << "the alerts shown stay";

    // A failed change says so in the same row.
    backend->on("PATCH", "/marketplace/alerts/*", FakeReply::error(404, "NOT_FOUND", "This alert was not found."));
    runSync(screen->change(alerts[0]));
    settle();
    ASSERT_NE(errorRow(), nullptr);
    EXPECT_EQ(errorRow()->message(), "This alert was not found. (NOT_FOUND, HTTP 404)");
    // The server refused the change, so the switch shows the old state and can be used again.
    EXPECT_TRUE(screen->alertSwitch("a1")->isOn());
    EXPECT_TRUE(screen->alertSwitch("a1")->isEnabled());

    // A reply without the list fails like any other load.
    backend->on("GET", "/marketplace/alerts", FakeReply::json(QJsonObject{{"items", "none"}}));
    // "items" is present but holds text instead of an array, which counts as a failed load and not
    // as an empty list.
    runSync(screen->load());
    EXPECT_TRUE(screen->error().has_value());
    EXPECT_EQ(screen->alerts().size(), 1) << "the alerts shown stay";
}

// ---- Screenshots ----

TEST_F(AlertsPageTest, ScreenshotsOfBothKindsLightAndDarkWideAndNarrow)
{
    // The samples cover a summary with every part, an unknown room type on a paused alert, and an
    // alert without filters.
    const QList<QJsonObject> stays{
        alert("s1", true, parsed(R"({"institutionId":"uz","city":"Harare","maxPrice":150,"propertyType":"room_2","search":"furnished"})")),
        alert("s2", false, parsed(R"({"propertyType":"shared_flat"})")), alert("s3", true, {})};
    const QList<QJsonObject> items{
        alert("m1", true, parsed(R"({"institutionId":"uz","maxPrice":200,"category":"electronics","search":"laptop"})")),
        alert("m2", false, parsed(R"({"category":"some_new_kind"})"))};
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const bool market : {false, true}) {
            serve(market ? "/marketplace/alerts" : "/accommodation/alerts", market ? items : stays);
            // The two screens are different types, and the conditional needs both sides to have
            // the same pointer type.
            AlertsPage *screen = market ? static_cast<AlertsPage *>(open<MarketAlertsScreen>())
                                        : static_cast<AlertsPage *>(open<StayAlertsScreen>());
            ASSERT_TRUE(loaded());
            // The drop-down can come later than the alerts, and the picture should include it.
            ASSERT_TRUE(waitUntil([&] { return screen->campusPicker()->institutionBox() != nullptr; }));
            settle();
            const QString name = QStringLiteral("alerts_%1-%2").arg(market ? "market" : "stays", theme);
            for (const auto &[suffix, size] : {std::pair{"wide", QSize(1024, 1100)}, std::pair{"narrow", QSize(400, 1300)}}) {
                const QString file = saveScreenshot(&navigator, name + QLatin1Char('-') + QLatin1String(suffix), size);
                // An empty file name means that the screenshot could not be saved.
                ASSERT_FALSE(file.isEmpty());
                // An active alert's switch is filled with the theme's primary colour, a paused one is not.
                ToggleSwitch *on = screen->alertSwitch(market ? "m1" : "s1");
                ToggleSwitch *off = screen->alertSwitch(market ? "m2" : "s2");
                const QRgb primary = ThemeScope::of(screen).scheme.primary;
                // Sampled 10 pixels from the left edge at half height; the paused switch is
                // sampled 10 pixels from its right edge.
                EXPECT_TRUE(nearColour(drawnColour(&navigator, on, QPoint(10, on->height() / 2)), QColor::fromRgba(primary)))
                    << theme << suffix;
                EXPECT_FALSE(nearColour(drawnColour(&navigator, off, QPoint(off->width() - 10, off->height() / 2)),
                                        QColor::fromRgba(primary)))
                    << theme << suffix;
            }
            // Closes the page, so that the next round starts without the last one beneath it.
            navigator.pop();
            settle();
        }
    }
}

TEST_F(AlertsPageTest, APageBuiltLightTurnsDark)
{
    useCatalogueTheme(QStringLiteral("light"));
    serve("/marketplace/alerts", {alert("m1", true, {})});
    auto *screen = open<MarketAlertsScreen>();
    ASSERT_TRUE(loaded());
    settle();
    saveScreenshot(&navigator, QStringLiteral("alerts_theme_switch-light"), QSize(720, 900));
    // The same pointer is used after the theme changes, so the row has to be restyled in place and
    // not rebuilt.
    ToggleSwitch *toggle = screen->alertSwitch("m1");
    const QColor lightPrimary = QColor::fromRgba(ThemeScope::of(toggle).scheme.primary);
    // Copied as an image now, to be compared with the icon drawn after the change.
    const QImage lightIcon = screen->findChild<QLabel *>("alertIcon")->pixmap().toImage();
    useCatalogueTheme(QStringLiteral("dark"));
    settle();
    saveScreenshot(&navigator, QStringLiteral("alerts_theme_switch-dark"), QSize(720, 900));
    const QColor darkPrimary = QColor::fromRgba(ThemeScope::of(toggle).scheme.primary);
    // If both themes had nearly the same primary colour, the next check would pass without any
    // repaint, so the test stops here in that case.
    ASSERT_FALSE(nearColour(lightPrimary, darkPrimary));
    EXPECT_TRUE(nearColour(drawnColour(&navigator, toggle, QPoint(10, toggle->height() / 2)), darkPrimary));
    // The icon is a pixmap and keeps its old colours until it is drawn again, so the change has to
    // replace it.
    EXPECT_NE(screen->findChild<QLabel *>("alertIcon")->pixmap().toImage(), lightIcon);
}

TEST_F(AlertsPageTest, ScreenshotsOfTheQuestionAndTheErrorRow)
{
    useCatalogueTheme(QStringLiteral("light"));
    serve("/accommodation/alerts");
    auto *screen = open<StayAlertsScreen>();
    ASSERT_TRUE(loaded());
    // The form is empty, so the save opens the question and waits there while the picture is
    // taken.
    Pending<void> saving(screen->save());
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteKind() == Navigator::RouteKind::Dialog; }));
    EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("alerts_question-light"), QSize(720, 700)).isEmpty());
    // Cancelling lets the save finish without a request, so nothing is running when the failing
    // load starts.
    navigator.topRoute()->findChild<QPushButton *>("questionCancel")->click();
    saving.get();
    backend->on("GET", "/accommodation/alerts", FakeReply::error(503, "UNAVAILABLE", "The service is busy. Try again shortly."));
    // The load fails on the page that is already open, so the error row appears in place.
    runSync(screen->load());
    settle();
    EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("alerts_error-light"), QSize(720, 900)).isEmpty());
}

} // namespace
} // namespace nestova::test
