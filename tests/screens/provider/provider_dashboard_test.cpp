/*
 * Tests the provider dashboard: its figures, listing and enquiry rows, column layout, confirmation
 * of a stay, live reloads and looks in both themes. The fixture answers the dashboard request from
 * members that a test changes between loads, so one screen can be led through success, delay and
 * failure. Tests open the screen, wait until it has data or an error, then read its state and its
 * widgets. Because a redraw may leave the replaced widgets alive until the event loop deletes
 * them, some lookups skip those or flush the deletions first.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QTextDocument>

#include "app/screens/marketplace/seller_dashboard_screen.h"
#include "app/screens/provider/provider_dashboard_screen.h"
#include "app/services/communication/social_live.h"
#include "app/widgets/failure_view.h"
#include "engine/theme/theme_scope.h"
#include "tests/screens/provider/ratings_fixture.h"
#include "tests/support/replaced_widgets.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// Builds one listing row. An undefined studentsNeeded leaves the key out entirely, which the
// screen treats differently from a 0: the one means vacancies not specified, the other none.
QJsonObject stayRow(const QString &id, const QString &status, const QJsonValue &stale = false,
                    const QJsonValue &studentsNeeded = QJsonValue::Undefined, const QString &type = QStringLiteral("stay"))
{
    QJsonObject row{{"id", id}, {"type", type}, {"title", "Room " + id}, {"city", "Harare"}, {"status", status}, {"stale", stale}};
    if (!studentsNeeded.isUndefined())
        row.insert("studentsNeeded", studentsNeeded);
    return row;
}

// The stays dashboard over the fake backend: GET /provider/dashboard answers `reply` (held
// while `hold` is set, or failing with `failWith`).
class ProviderDashboardTest : public RatingsFixture {
protected:
    void SetUp() override
    {
        RatingsFixture::SetUp();
        // The handler reads the members when a request arrives, not when it is registered. A test
        // can therefore change the answer between two loads without registering it again.
        backend->on("GET", "/provider/dashboard", [this](const RecordedRequest &) {
            if (failWith)
                return FakeReply::error(400, "DASHBOARD_FAILED", *failWith);
            FakeReply answer = FakeReply::json(reply);
            if (hold)
                answer.held();
            return answer;
        });
    }

    // Pushes the screen and, unless told otherwise, waits for its first data or error. Pass settle
    // as false when that will not come: while the reply is held, or for the marketplace kind,
    // which never asks for this dashboard.
    ProviderDashboardScreen *open(ProviderDashboardKind kind = ProviderDashboardKind::stays, bool settle = true)
    {
        auto *screen = new ProviderDashboardScreen(social(), kind);
        // The pending result of the pushed route is stored in the fixture, so it outlives this
        // call while the screen is open.
        pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(screen, QStringLiteral("ProviderDashboardScreen"))));
        QCoreApplication::processEvents();
        if (settle) {
            EXPECT_TRUE(waitUntil([&] { return screen->data().has_value() || screen->errorText().has_value(); }));
        }
        return screen;
    }

    int loads() const { return backend->count("GET", "/provider/dashboard"); }

    // The button of the screen's current drawing, not one of a replaced panel awaiting deletion.
    static QPushButton *shownButton(const QWidget *screen, const char *name)
    {
        for (QPushButton *button : screen->findChildren<QPushButton *>(QString::fromLatin1(name)))
            if (!isReplaced(screen, button))
                return button;
        return nullptr;
    }

    QString errorDialogText() const
    {
        // The message label holds markup, so it is passed through a QTextDocument to get the plain
        // text. Without a dialog the result is empty, which lets a test poll this method until the
        // error appears.
        QWidget *top = navigator.topRoute();
        auto *label = top ? top->findChild<QLabel *>(QStringLiteral("appErrorMessage")) : nullptr;
        if (!label)
            return QString();
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }

    QJsonObject reply{{"scope", "stay"}};
    bool hold = false;
    std::optional<QString> failWith;
};

TEST_F(ProviderDashboardTest, TheFiguresComeFromTheTotalsOnlyForTheStayScopeElseFromTheShownLists)
{
    // Counted from the lists, there are three applications, two active stays (a and b) and one
    // stale stay (a). Row c is stale but rented, and d is of another type, so neither adds to the
    // figures.
    const QJsonArray listings{stayRow("a", "active", true), stayRow("b", "active", false), stayRow("c", "rented", true),
                              stayRow("d", "active", true, QJsonValue::Undefined, "market")};
    const QJsonArray applications{QJsonObject{{"username", "rudo"}}, QJsonObject{{"username", "tino"}}, QJsonObject{{"username", "chipo"}}};
    // These totals differ from the counted values in each place, so a figure taken from the wrong
    // source cannot pass by chance.
    const QJsonObject totals{{"pendingApplications", 7}, {"activeListings", 5}, {"staleListings", 4}};
    struct Case {
        const char *name;
        QJsonObject reply;
        QStringList figures;
    };
    const QList<Case> cases{
        {"stay totals", {{"scope", "stay"}, {"totals", totals}, {"listings", listings}, {"applications", applications}}, {"7", "5", "4"}},
        {"no totals", {{"scope", "stay"}, {"listings", listings}, {"applications", applications}}, {"3", "2", "1"}},
        {"another scope", {{"scope", "market"}, {"totals", totals}, {"listings", listings}, {"applications", applications}}, {"3", "2", "1"}},
        {"nothing at all", {{"scope", "stay"}}, {"0", "0", "0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is set before the screen opens, because opening is what sends the request.
        reply = c.reply;
        ProviderDashboardScreen *screen = open();
        EXPECT_EQ(screen->statistics(), c.figures);
        // The panel drawn before the answer goes at the next turn of the loop; only the new one stays.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(screen->findChild<QLabel *>(QStringLiteral("providerStatValue%1").arg(i))->text(), c.figures[i]);
        navigator.pop();
    }

    // Before the first answer every figure is a dash.
    hold = true;
    ProviderDashboardScreen *waiting = open(ProviderDashboardKind::stays, false);
    EXPECT_EQ(waiting->statistics(), (QStringList{"—", "—", "—"}));
    EXPECT_EQ(waiting->findChild<QLabel *>("providerStatValue0")->text(), "—");
}

// Loads overlap (a refresh while a live change reloads): the newest answer stays shown, and an
// older one landing after it is dropped.
TEST_F(ProviderDashboardTest, AnOlderLoadAnsweringLateDoesNotReplaceTheNewerOne)
{
    auto withPending = [](int pending) {
        return QJsonObject{{"scope", "stay"}, {"totals", QJsonObject{{"pendingApplications", pending}, {"activeListings", 0}, {"staleListings", 0}}}};
    };
    reply = withPending(1);
    ProviderDashboardScreen *screen = open();
    hold = true;
    reply = withPending(2);
    Pending<void> older(screen->load());
    // The older request must have reached the handler before hold and reply change. Otherwise it
    // would pick up the newer answer, and there would be no late one to drop.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    hold = false;
    reply = withPending(3);
    Pending<void> newer(screen->load());
    ASSERT_TRUE(waitUntil([&] { return newer.isDone(); }));
    EXPECT_EQ(screen->statistics().value(0), "3");
    // The older answer, with 2 pending, arrives only now. Its load has to finish normally while
    // the figure stays at 3.
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return older.isDone(); }));
    EXPECT_EQ(screen->statistics().value(0), "3");
    // One load came from opening the screen and two from the explicit calls, so dropping an answer
    // does not cause another request.
    EXPECT_EQ(loads(), 3);
}

TEST_F(ProviderDashboardTest, SpacesTextsWarningsAndTheConfirmButtonFollowTheStatus)
{
    struct Case {
        QJsonObject listing;
        QString spaces;
        bool warning;
        bool stillAvailable;
    };
    // A rented stay has no spaces whatever its number says: the first row asks for 2 and still
    // reads as none. A number sent as text counts too, so "4" gives 4 spaces. The button to
    // confirm shows for active stays only, and so does the stale warning, which the archived row
    // lacks although it is stale.
    const QList<Case> cases{
        {stayRow("rented2", "rented", false, 2), "No spaces available", false, false},
        {stayRow("zero", "active", false, 0), "No spaces available", false, true},
        {stayRow("unknown", "active", false), "Vacancies not specified", false, true},
        {stayRow("one", "active", true, 1), "1 space available", true, true},
        {stayRow("three", "active", false, 3), "3 spaces available", false, true},
        {stayRow("text", "active", false, "4"), "4 spaces available", false, true},
        {stayRow("archived", "archived", true, 2), "2 spaces available", false, false},
    };
    QJsonArray listings;
    for (const Case &c : cases)
        listings.append(c.listing);
    reply.insert("listings", listings);
    ProviderDashboardScreen *screen = open();
    for (const Case &c : cases) {
        const QString id = c.listing.value("id").toString();
        SCOPED_TRACE(id.toStdString());
        // The wording is checked twice, from the static function and from the drawn row, so that
        // the row cannot drift away from the rule.
        EXPECT_EQ(ProviderDashboardScreen::spacesLabel(c.listing), c.spaces);
        QWidget *entry = screen->findChild<QWidget *>("providerListing-" + id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->findChild<QLabel *>("providerListingSpaces")->text(), c.spaces);
        EXPECT_EQ(entry->findChild<QWidget *>("providerStaleWarning") != nullptr, c.warning);
        EXPECT_EQ(entry->findChild<QPushButton *>("providerStillAvailable") != nullptr, c.stillAvailable);
    }
}

TEST_F(ProviderDashboardTest, OnlyStayListingsAndStayEnquiriesShowAndAnUnknownListingIsAnAccommodationEnquiry)
{
    // Only s1 is a stay that can be shown. The enquiry about m1 is dropped for its type, while the
    // one about "gone" stays, because it is a stay enquiry, and takes the general title since no
    // listing supplies one.
    reply.insert("listings", QJsonArray{stayRow("s1", "active"), stayRow("m1", "active", false, QJsonValue::Undefined, "market")});
    reply.insert("enquiries", QJsonArray{QJsonObject{{"username", "rudo"}, {"listingId", "s1"}, {"listingType", "stay"}, {"conversationId", "c1"}},
                                         QJsonObject{{"username", "tino"}, {"listingId", "m1"}, {"listingType", "market"}, {"conversationId", "c2"}},
                                         QJsonObject{{"username", "chipo"}, {"listingId", "gone"}, {"listingType", "stay"}, {"conversationId", "c3"}}});
    ProviderDashboardScreen *screen = open();
    ASSERT_EQ(screen->shownListings().size(), 1);
    EXPECT_EQ(screen->findChild<QWidget *>("providerListing-m1"), nullptr);
    QStringList titles;
    for (QLabel *title : screen->findChildren<QLabel *>("providerEnquiryTitle"))
        titles << title->text();
    EXPECT_EQ(titles, (QStringList{"Room s1", "Accommodation enquiry"}));
    // The second figure counts active listings, and the market row is left out of it as well.
    EXPECT_EQ(screen->statistics()[1], "1");
}

TEST_F(ProviderDashboardTest, TheSectionsStandInTwoColumnsFrom760PixelsOfWidth)
{
    reply.insert("listings", QJsonArray{stayRow("s1", "active")});
    ProviderDashboardScreen *screen = open();
    QWidget *sections = screen->sectionsArea();
    // Widens or narrows the window until the sections have `width`.
    auto settleAt = [&](int width) {
        // The sections are narrower than the window by margins that are not known here, so the
        // window is changed by the remaining difference. The attempt is repeated because the
        // layout can shift that difference, and six tries keep it from looping forever.
        for (int attempt = 0; attempt < 6 && sections->width() != width; ++attempt) {
            navigator.resize(navigator.width() + width - sections->width(), navigator.height());
            // A resize passes through nested layouts in several turns of the event loop, so one
            // turn may not be enough to read a final width.
            for (int turn = 0; turn < 5; ++turn)
                QCoreApplication::processEvents();
        }
        ASSERT_EQ(sections->width(), width);
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    };
    settleAt(759);
    EXPECT_FALSE(screen->isTwoColumns());
    QWidget *applications = screen->findChild<QWidget *>("providerApplications");
    QWidget *listings = screen->findChild<QWidget *>("providerListings");
    QWidget *enquiries = screen->findChild<QWidget *>("providerEnquiries");
    // In one column the order from top to bottom is applications, listings, enquiries.
    EXPECT_LT(applications->y(), listings->y());
    EXPECT_LT(listings->y(), enquiries->y());

    settleAt(760);
    EXPECT_TRUE(screen->isTwoColumns());
    // The widgets are looked up again because the change of columns may have replaced them, and
    // the earlier pointers would then be stale.
    applications = screen->findChild<QWidget *>("providerApplications");
    listings = screen->findChild<QWidget *>("providerListings");
    enquiries = screen->findChild<QWidget *>("providerEnquiries");
    EXPECT_EQ(listings->x(), 0);
    EXPECT_GT(applications->x(), listings->x() + listings->width());
    // With two columns the listings stand on the left and the gap to the right-hand column is
    // exactly 24 pixels.
    EXPECT_EQ(applications->x() - (listings->x() + listings->width()), 24);
    EXPECT_LT(applications->y(), enquiries->y());
    // The columns share the width at about three to two. The tolerance leaves room for rounding to
    // whole pixels.
    EXPECT_NEAR(double(listings->width()) / applications->width(), 1.5, 0.1);

    // A heading under 400 px puts its action below its text; at 400 px beside it.
    auto actionBelow = [&] {
        QWidget *section = screen->findChild<QWidget *>("providerApplications");
        QPushButton *all = nullptr;
        QLabel *title = nullptr;
        for (QPushButton *button : section->findChildren<QPushButton *>())
            if (button->text() == "View all applications")
                all = button;
        for (QLabel *label : section->findChildren<QLabel *>())
            if (label->text() == "Applications")
                title = label;
        EXPECT_TRUE(all && title);
        // Both positions are taken relative to the section, as the two widgets may have different
        // parents. The action counts as below when its top edge lies under the middle of the
        // title, so small differences in alignment within one row do not matter.
        return all && title && all->mapTo(section, QPoint()).y() > title->mapTo(section, QPoint()).y() + title->height() / 2;
    };
    settleAt(399);
    EXPECT_TRUE(actionBelow());
    settleAt(400);
    EXPECT_FALSE(actionBelow());
}

TEST_F(ProviderDashboardTest, ConfirmingMarksTheStayBusySendsOnePutWithoutABodyAndReloads)
{
    reply.insert("listings", QJsonArray{stayRow("s1", "active", true)});
    bool refuse = false;
    // Each answer to the confirmation is held, so the busy state can be seen before it ends. The
    // flag is captured by reference, which lets the second half of the test switch to a refusal.
    backend->on("PUT", "/provider/listings/stay/*/availability", [&](const RecordedRequest &) {
        FakeReply answer = refuse ? FakeReply::error(409, "RENTED", "This stay is rented.") : FakeReply::json(QJsonObject{{"ok", true}});
        answer.held();
        return answer;
    });
    ProviderDashboardScreen *screen = open();
    ASSERT_EQ(loads(), 1);
    QPushButton *still = shownButton(screen, "providerStillAvailable");
    ASSERT_NE(still, nullptr);
    still->click();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_EQ(screen->confirming(), QSet<QString>{"s1"});
    ASSERT_NE(shownButton(screen, "providerStillAvailable"), nullptr);
    // The button is fetched anew, since marking the stay as busy may have redrawn the row.
    EXPECT_FALSE(shownButton(screen, "providerStillAvailable")->isEnabled());
    // A second confirmation of the same stay finishes at once, although the first is still held,
    // and sends nothing. The count below stays at one.
    runSync(screen->confirm(stayRow("s1", "active")));
    EXPECT_EQ(backend->count("PUT", "/provider/listings/stay/s1/availability"), 1);
    EXPECT_TRUE(backend->requestsTo("PUT", "/provider/listings/stay/s1/availability").first().body.isEmpty());
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return screen->confirming().isEmpty(); }));
    // A successful confirmation reloads the dashboard, which makes the second load after the one
    // from opening.
    EXPECT_EQ(loads(), 2);
    ASSERT_NE(shownButton(screen, "providerStillAvailable"), nullptr);
    EXPECT_TRUE(shownButton(screen, "providerStillAvailable")->isEnabled());

    refuse = true;
    // The stay is free again by now, so this call does send a request. It is kept pending because
    // its answer is held too.
    Pending<void> refused(screen->confirm(stayRow("s1", "active")));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return refused.isDone(); }));
    EXPECT_TRUE(screen->confirming().isEmpty());
    // A refusal clears the busy mark but does not reload, so the count remains at two.
    EXPECT_EQ(loads(), 2);
    ASSERT_TRUE(waitUntil([&] { return !errorDialogText().isEmpty(); }));
    // The dialog joins the server's message with the error code and the HTTP status.
    EXPECT_EQ(errorDialogText(), "This stay is rented. (RENTED, HTTP 409)");
}

TEST_F(ProviderDashboardTest, LiveEventsReloadOnce250MsAfterTheLastAndAFailureKeepsTheData)
{
    reply.insert("listings", QJsonArray{stayRow("s1", "active")});
    ProviderDashboardScreen *screen = open();
    ASSERT_EQ(loads(), 1);
    EXPECT_EQ(backend->requestsTo("GET", "/provider/dashboard").first().queryValue("type"), "stay");
    // Ten events come 200 ms apart, less than the delay, so each one restarts the wait. Two
    // seconds pass without a single reload.
    for (int i = 0; i < 10; ++i) {
        SocialLive::shared().notifyListeners();
        clock->advance(std::chrono::milliseconds(200));
    }
    // The loop already spent 200 ms after the last event. Adding the delay less 201 brings the
    // wait to one millisecond short of its end, for instance 200 + 49 = 249 with a delay of 250.
    clock->advance(std::chrono::milliseconds(ProviderDashboardScreen::kReloadDelayMs - 201));
    QCoreApplication::processEvents();
    EXPECT_EQ(loads(), 1);
    // The failure is set before the last millisecond runs, so it meets the one reload that all ten
    // events share.
    failWith = QStringLiteral("The dashboard is resting.");
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return screen->errorText().has_value(); }));
    EXPECT_EQ(loads(), 2);
    // A failed reload leaves the earlier data and its listing in place, and the error is shown
    // along with them.
    ASSERT_TRUE(screen->data().has_value());
    EXPECT_EQ(screen->shownListings().size(), 1);
    auto *failure = screen->findChild<FailureView *>("providerDashboardFailure");
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->retryButton()->text(), "The dashboard is resting. (DASHBOARD_FAILED, HTTP 400) · Retry");

    // The failure is lifted before the click, so the retry succeeds, and a successful answer
    // clears the error text.
    failWith.reset();
    failure->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->errorText().has_value(); }));
    EXPECT_EQ(loads(), 3);
}

TEST_F(ProviderDashboardTest, TheMarketplaceKindShowsTheSellerDashboardAndAsksNothingOfItsOwn)
{
    backend->on("GET", "/marketplace/seller/dashboard", FakeReply::json(QJsonObject{{"totals", QJsonObject{{"pending", 2}}}}));
    // There is no settling here, because this kind never fills the screen's own data. The embedded
    // seller dashboard is waited for instead.
    ProviderDashboardScreen *screen = open(ProviderDashboardKind::marketplace, false);
    ASSERT_NE(screen->sellerDashboard(), nullptr);
    EXPECT_TRUE(screen->market());
    ASSERT_TRUE(waitUntil([&] { return screen->sellerDashboard()->dashboard().has_value(); }));
    EXPECT_EQ(loads(), 0);
}

// The stays dashboard with every kind of entry, light and dark, wide and narrow, and its error line.
TEST_F(ProviderDashboardTest, TheStaysDashboardInLightAndDarkWideAndNarrow)
{
    reply = QJsonObject{
        {"scope", "stay"},
        {"totals", QJsonObject{{"pendingApplications", 2}, {"activeListings", 2}, {"staleListings", 1}}},
        {"listings", QJsonArray{stayRow("a", "active", true, 1), stayRow("b", "active", false), stayRow("c", "rented", false, 0)}},
        {"applications", QJsonArray{QJsonObject{{"username", "tendai"}, {"title", "Room a"}, {"listingId", "a"}},
                                    QJsonObject{{"username", "rudo"}, {"title", "Room b"}, {"listingId", "b"}}}},
        {"enquiries", QJsonArray{QJsonObject{{"username", "chipo"}, {"listingId", "a"}, {"listingType", "stay"}, {"conversationId", "c1"}}}}};
    // Keeps the corner colour of the light pictures under the name of each size. The light pass
    // must come first, as the dark one compares itself with these.
    QHash<QString, QColor> corners;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        useCatalogueTheme(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        // The light pass ends with a failure set, which would otherwise carry over into the dark
        // pass.
        failWith.reset();
        ProviderDashboardScreen *screen = open();
        for (const auto &[name, size] : {std::pair<QString, QSize>{"provider_dashboard_wide", QSize(1200, 900)},
                                         std::pair<QString, QSize>{"provider_dashboard_narrow", QSize(420, 1500)}}) {
            navigator.resize(size);
            // The new size and a possible change of columns need several turns of the event loop
            // before the picture shows the final layout.
            for (int turn = 0; turn < 8; ++turn)
                QCoreApplication::processEvents();
            const QString file = saveScreenshot(&navigator, name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")), size);
            ASSERT_FALSE(file.isEmpty());
            // The pixel lies three in from the bottom left corner, where the page's background is
            // expected. It must be close to the theme's colour and, in the dark pass, clearly
            // apart from the light one.
            const QColor corner = QImage(file).pixelColor(3, QImage(file).height() - 3);
            EXPECT_TRUE(nearColour(corner, QColor::fromRgba(ThemeScope::of(screen).scaffoldBackground), 10)) << name.toStdString();
            if (dark)
                EXPECT_FALSE(nearColour(corner, corners.value(name), 24)) << name.toStdString();
            else
                corners.insert(name, corner);
        }
        // The failing load runs on a screen that already has data, so the picture shows the error
        // line together with the kept entries.
        failWith = QStringLiteral("The dashboard is resting.");
        runSync(screen->load());
        navigator.resize(QSize(1200, 900));
        QCoreApplication::processEvents();
        ASSERT_FALSE(saveScreenshot(&navigator, dark ? "provider_dashboard_error-dark" : "provider_dashboard_error-light", QSize(1200, 900)).isEmpty());
        navigator.pop();
    }
}

} // namespace
} // namespace nestova::test
