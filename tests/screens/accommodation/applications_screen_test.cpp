/*
 * Checks the applications screen from its text helpers up to whole user flows against the fake
 * backend. The first two tests call pure functions with the values a server may send; the others
 * open the screen through the fixture, act by clicks or direct calls, and compare both what is
 * shown and which requests were sent. Many of them hold a reply to freeze a load or a decision
 * halfway, inspect the state in between, then release it. Since the work is asynchronous, each
 * such step is followed by a wait before anything is compared.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "engine/async/detached.h"
#include "app/providers/pending_applications.h"
#include "app/services/communication/social_live.h"
#include "tests/screens/accommodation/applications_fixture.h"

namespace nestova::test {
namespace {

// The texts a card is drawn from, for the values the server may send.
TEST(ApplicationTextsTest, LabelsChipsAndPricesFollowTheServersValues)
{
    using namespace applicationTexts;
    EXPECT_EQ(statusLabel("pending"), "Awaiting review");
    EXPECT_EQ(statusLabel("accepted"), "Accepted");
    EXPECT_EQ(statusLabel("rejected"), "Declined");
    // A status without a label of its own is shown as the server wrote it.
    EXPECT_EQ(statusLabel("withdrawn"), "withdrawn");

    // The second argument tells whether the provider is looking, so one status gives different
    // advice to each side. A status without advice, such as "withdrawn", falls back to a general
    // line.
    EXPECT_EQ(hint("pending", true), "Review the student’s profile, then accept or decline.");
    EXPECT_EQ(hint("pending", false), "Your application is with the provider. You can message them below.");
    EXPECT_EQ(hint("accepted", true), "Contact the student to arrange their move-in.");
    EXPECT_EQ(hint("accepted", false), "Contact the provider to agree on move-in details.");
    EXPECT_EQ(hint("rejected", false), "This application was declined.");
    EXPECT_EQ(hint("withdrawn", true), "View the application details below.");

    // Only whole sizes from 1 to 10 without a leading zero count as a room: "room_10" is read,
    // "room_11" and "room_02" are not. No value means that there is no text to show, which differs
    // from an empty text.
    EXPECT_EQ(roomType("room_1"), QString("Room for 1 student"));
    EXPECT_EQ(roomType("room_10"), QString("Room for 10 students"));
    EXPECT_EQ(roomType("room_11"), std::nullopt);
    EXPECT_EQ(roomType("room_02"), std::nullopt);
    EXPECT_EQ(roomType("studio"), std::nullopt);

    // A filled list of unknown values still gives a "not specified" text, while an empty list or a
    // null gives none at all.
    EXPECT_EQ(genders(QJsonArray{"male", "female"}), QString("Mixed accommodation"));
    EXPECT_EQ(genders(QJsonArray{"female"}), QString("Girls only"));
    EXPECT_EQ(genders(QJsonArray{"other"}), QString("Accommodation preference not specified"));
    EXPECT_EQ(genders(QJsonArray{}), std::nullopt);
    EXPECT_EQ(genders(QJsonValue()), std::nullopt);

    // The same split holds here: an unknown value is reported as not specified, an absent one
    // yields nothing.
    EXPECT_EQ(openRoom("either"), QString("Available room: Either boys or girls"));
    EXPECT_EQ(openRoom("male"), QString("Available room: Boys only"));
    EXPECT_EQ(openRoom("couples"), QString("Available room: Not specified"));
    EXPECT_EQ(openRoom(QJsonValue(QJsonValue::Undefined)), std::nullopt);

    // Counts may come as numbers or as numeric text, and 1 takes the singular. A fraction such as
    // 2.5 is refused rather than rounded.
    EXPECT_EQ(spacesChip(0), QString("No spaces available"));
    EXPECT_EQ(spacesChip(1), QString("1 space available"));
    EXPECT_EQ(spacesChip("3"), QString("3 spaces available"));
    EXPECT_EQ(spacesChip(2.5), std::nullopt);
    EXPECT_EQ(spacesChip(QJsonValue()), std::nullopt);

    // Prices are written as the server sent them.
    EXPECT_EQ(serverNumber(120), "120");
    // A text keeps its trailing zeros, so "120.00" is not shortened to "120".
    EXPECT_EQ(serverNumber(99.5), "99.5");
    EXPECT_EQ(serverNumber("120.00"), "120.00");
    EXPECT_TRUE(feeIncluded(1));
    EXPECT_TRUE(feeIncluded(true));
    EXPECT_FALSE(feeIncluded(0));
    EXPECT_FALSE(feeIncluded(false));
    // Only the number 1 and a true boolean mean included; the text "1" does not, although counts
    // above are accepted as text.
    EXPECT_FALSE(feeIncluded("1"));
    EXPECT_FALSE(feeIncluded(QJsonValue()));
}

// A point needs both coordinates, each a finite number or a text holding one, with latitude within
// 90 and longitude within 180 degrees either way. Anything else gives no point instead of a
// corrected one.
TEST(ApplicationPointTest, AcceptsNumbersAndNumericTextsWithinTheBounds)
{
    struct Case {
        QJsonValue latitude, longitude;
        std::optional<LatLng> point;
    };
    // The bounds themselves are valid, so 90 and -180 pass while 91 and 180.5 fail. Spaces around
    // a text are ignored. "nan" and "inf" are listed because Qt's text conversion reads them as
    // numbers, so a successful conversion alone is not enough. A boolean must not pass as 1.
    const Case cases[] = {
        {-33.9, 18.4, LatLng{-33.9, 18.4}},
        {"-33.9", " 18.4 ", LatLng{-33.9, 18.4}},
        {90, -180, LatLng{90, -180}},
        {91, 10, std::nullopt},
        {10, 180.5, std::nullopt},
        {-33.9, QJsonValue(QJsonValue::Undefined), std::nullopt},
        {"north", 18.4, std::nullopt},
        {"nan", 18.4, std::nullopt},
        {"inf", 18.4, std::nullopt},
        {true, 18.4, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{c.latitude, c.longitude}).toJson(QJsonDocument::Compact).toStdString());
        QJsonObject application{{"latitude", c.latitude}};
        // An undefined longitude stands for a key that was never sent, so it is left out of the
        // object.
        if (!c.longitude.isUndefined())
            application.insert("longitude", c.longitude);
        EXPECT_EQ(applicationPoint(application), c.point);
    }
}

class ApplicationsScreenTest : public ApplicationsFixture {};

// The provider sees what they received, the student what they sent; one stay narrows either.
TEST_F(ApplicationsScreenTest, BothViewsKeepTheirOwnApplicationsAndOneListingNarrowsThem)
{
    // User "u1" owns a1 and a2 and is the student of a3; a4 involves neither role. That is why L1
    // narrows the provider's view to a1, and leaves the student's view empty even though two
    // applications name L1.
    applications = {applicationJson("a1", "L1", "u1", "s2"), applicationJson("a2", "L2", "u1", "s3"),
                    applicationJson("a3", "L3", "p9", "u1"), applicationJson("a4", "L1", "p9", "s4")};
    struct Case {
        std::optional<QString> listing;
        bool provider;
        QStringList ids;
    };
    const Case cases[] = {
        {std::nullopt, true, {"a1", "a2"}},
        {QStringLiteral("L1"), true, {"a1"}},
        {std::nullopt, false, {"a3"}},
        {QStringLiteral("L1"), false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.listing.value_or("all").toStdString() + (c.provider ? " provider" : " student"));
        open(c.listing, c.provider);
        EXPECT_EQ(itemIds(), c.ids);
        // An empty result has a page of its own. Otherwise the first card must really be placed in
        // the list, not just be present in the data.
        if (c.ids.isEmpty())
            EXPECT_EQ(screen->shownBody()->objectName(), "applicationsEmpty");
        else
            EXPECT_NE(row(c.ids.first()), nullptr);
        // Each case opens a new screen, so the previous one is removed first.
        navigator.pop();
    }
    // A list long enough to be sorted out in parts side by side keeps the same ones, in order
    // (some owners and students are given as the number 1, which names nobody here).
    applications = {};
    // The expected ids are collected in the order in which the applications are added, so the
    // comparison below also catches parts that are joined in the wrong order.
    QStringList ownByProvider, ownByStudent;
    for (int i = 0; i < 2600; ++i) {
        const QString id = QStringLiteral("b%1").arg(i);
        // The remainder by 3 picks the role of "u1": owner at 0, student at 1, neither at 2.
        QJsonObject application = i % 3 == 0   ? applicationJson(id, "L1", "u1", "s2")
                                  : i % 3 == 1 ? applicationJson(id, "L2", "p9", "u1")
                                               : applicationJson(id, "L1", "p9", "s4");
        // Every seventh entry has one id replaced by a number. b0 loses its owner and b7 its
        // student, so both drop out of the lists, while b3 stays with the provider and b1 with the
        // student. For b14 the change makes no difference, as it belonged to neither.
        if (i % 7 == 0)
            application.insert(i % 3 == 0 ? "ownerId" : "studentId", 1);
        if (i % 3 == 0 && i % 7 != 0)
            ownByProvider << id;
        if (i % 3 == 1 && i % 7 != 0)
            ownByStudent << id;
        applications.append(application);
    }
    for (const bool provider : {true, false}) {
        SCOPED_TRACE(provider ? "long, provider" : "long, student");
        open(std::nullopt, provider);
        EXPECT_EQ(itemIds(), provider ? ownByProvider : ownByStudent);
        navigator.pop();
    }

    // Each screen asked for the user once; a reload does not ask again.
    const int lookups = backend->count("GET", "/auth/me");
    // The new screen accounts for the one extra lookup. The load after it must reuse that answer,
    // or the count would be two higher.
    open(std::nullopt, true);
    Pending<void> again(screen->load());
    ASSERT_TRUE(again.waitDone());
    EXPECT_EQ(backend->count("GET", "/auth/me"), lookups + 1);
}

// Events that arrive during a load are merged: however many there are, they ask for a single load
// after the running one.
TEST_F(ApplicationsScreenTest, TenLiveEventsDuringOneLoadGiveExactlyOneMoreLoad)
{
    applications = {applicationJson("a1", "L1", "u1", "s2")};
    // Holding the first reply keeps the load running while the events arrive. The screen is opened
    // without settling, since it cannot finish yet.
    holdApplications = true;
    open(std::nullopt, true, false);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    for (int i = 0; i < 10; ++i)
        SocialLive::shared().notifyListeners();
    // Cleared before the release, so that the follow-up load is answered directly instead of being
    // held as well.
    holdApplications = false;
    backend->releaseAll();
    // Two requests in total: the one from opening and one for all ten events.
    ASSERT_TRUE(waitUntil([&] { return applicationLoads() == 2 && !screen->isLoadInFlight(); }));
    EXPECT_EQ(itemIds(), QStringList{"a1"});
    // One event after the loads ends starts one load of its own.
    SocialLive::shared().notifyListeners();
    // The merging must leave no mark behind: an event that finds no load running starts one
    // itself, which brings the total to three.
    ASSERT_TRUE(waitUntil([&] { return applicationLoads() == 3 && !screen->isLoadInFlight(); }));
    EXPECT_EQ(applicationLoads(), 3);
}

// A load asked for while one runs, from anywhere (a decision's reload, "Retry"), is not lost: the
// list the server has after it is the one shown.
TEST_F(ApplicationsScreenTest, ALoadAskedDuringALoadShowsTheNewerList)
{
    // The held reply is already built with a1 alone. Only a second request can bring a2, so seeing
    // both ids proves that the load asked for in between was carried out.
    applications = {applicationJson("a1", "L1", "u1", "s2")};
    holdApplications = true;
    open(std::nullopt, true, false);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    holdApplications = false;
    applications = {applicationJson("a1", "L1", "u1", "s2"), applicationJson("a2", "L1", "u1", "s3")};
    // Started without waiting, because the first load cannot end until the reply is released
    // below.
    startDetached(screen->load());
    backend->releaseAll();
    // Both the count and the idle state are needed: the second request is counted before its
    // answer has been applied.
    ASSERT_TRUE(waitUntil([&] { return applicationLoads() == 2 && !screen->isLoadInFlight(); }));
    EXPECT_EQ(itemIds(), (QStringList{"a1", "a2"}));
}

// A stay's application notices are marked read by loads while its applications are in front,
// never while another page covers them; a failure to mark them changes nothing on screen.
TEST_F(ApplicationsScreenTest, MarksTheStaysNoticesReadOnlyWhileOnTop)
{
    applications = {applicationJson("a1", "L1", "u1", "s2")};
    // Counts the requests that mark the notices of L1 as read.
    const auto marks = [&] { return backend->count("PUT", "/social/notifications/applications/L1/read"); };
    open(QStringLiteral("L1"), true);
    // The load made by opening the screen marks them once.
    EXPECT_EQ(marks(), 1);

    // With another page on top, the load still fetches the list, so the number of loads grows to 2
    // while the number of marks stays at 1.
    Pending<QVariant> cover(navigator.push(new QWidget, QStringLiteral("Cover")));
    Pending<void> covered(screen->load());
    ASSERT_TRUE(covered.waitDone());
    EXPECT_EQ(applicationLoads(), 2);
    EXPECT_EQ(marks(), 1);
    navigator.pop();

    // From here on marking fails. The attempt is still made and counted, but neither the error
    // text nor the list may show a trace of it.
    backend->on("PUT", "/social/notifications/applications/*/read",
                FakeReply::error(500, QStringLiteral("BROKEN"), QStringLiteral("Broken")));
    Pending<void> onTop(screen->load());
    ASSERT_TRUE(onTop.waitDone());
    EXPECT_EQ(marks(), 2);
    EXPECT_EQ(screen->errorText(), std::nullopt);
    EXPECT_EQ(itemIds(), QStringList{"a1"});

    // All stays: nothing to mark.
    navigator.pop();
    open(std::nullopt, true);
    // The wildcard matches any stay. The two requests are the ones made earlier for L1, so the
    // view of all stays has added none.
    EXPECT_EQ(backend->count("PUT", "/social/notifications/applications/*/read"), 2);
}

// A failure shows the server's message followed by its code and HTTP status. Only the list failed
// here, so the user found by the first load is kept for the retry.
TEST_F(ApplicationsScreenTest, AFailedLoadShowsItsDetailAndRetryKeepsTheUser)
{
    applications = {applicationJson("a1", "L1", "u1", "s2")};
    failApplications = true;
    // Settling works for a failed load too, since it waits for the load to end and not for it to
    // succeed.
    open(std::nullopt, true);
    EXPECT_EQ(screen->errorText(), QString("The service is busy. (UNAVAILABLE, HTTP 409)"));
    auto *retry = screen->findChild<QPushButton *>("applicationsRetry");
    ASSERT_NE(retry, nullptr);
    ASSERT_TRUE(retry->isVisible());
    EXPECT_TRUE(screen->shownBody()->isAncestorOf(retry)) << "the failure is the page shown";
    failApplications = false;
    QTest::mouseClick(retry, Qt::LeftButton);
    // Waiting for items as well keeps the test from going on at a moment when the error is gone
    // but the new list has not arrived.
    ASSERT_TRUE(waitUntil([&] { return !screen->errorText() && !screen->isLoadInFlight() && !screen->items().isEmpty(); }));
    EXPECT_EQ(itemIds(), QStringList{"a1"});
    // Still the lookup of the failed load; the retry asked for the list alone.
    EXPECT_EQ(backend->count("GET", "/auth/me"), 1);
}

// The list is asked beside the user's first lookup, but the user's answer comes first: its failure
// is the load's whatever the list's, and the next load asks for the user again.
TEST_F(ApplicationsScreenTest, TheUsersFailureIsTheLoadsAndTheNextLoadAsksAgain)
{
    // Both requests fail with different messages, which shows whose failure is reported.
    applications = {applicationJson("a1", "L1", "u1", "s2")};
    failApplications = true;
    backend->on("GET", "/auth/me", FakeReply::error(409, QStringLiteral("SIGNIN"), QStringLiteral("Sign-in is down.")));
    open(std::nullopt, true);
    EXPECT_EQ(screen->errorText(), QString("Sign-in is down. (SIGNIN, HTTP 409)"));
    // One request each: the list was asked for even though the user's lookup failed, and neither
    // was repeated.
    EXPECT_EQ(backend->count("GET", "/auth/me"), 1);
    EXPECT_EQ(applicationLoads(), 1);

    failApplications = false;
    // Installs the working user route over the failing one. Clearing the flag alone would only
    // repair the list.
    serveUserAndApplications();
    Pending<void> again(screen->load());
    ASSERT_TRUE(again.waitDone());
    // A failed lookup is not remembered, so the second load has to ask for the user again, unlike
    // after a failure of the list.
    EXPECT_EQ(backend->count("GET", "/auth/me"), 2);
    EXPECT_EQ(screen->errorText(), std::nullopt);
    EXPECT_EQ(itemIds(), QStringList{"a1"});
}

// Accepting asks with the text of the spaces that remain; with none open it only says why.
TEST_F(ApplicationsScreenTest, AcceptTextsFollowTheRemainingSpaces)
{
    struct Case {
        QJsonValue spaces;
        QString text; // empty: the snack bar and no dialog
    };
    // The text counts what is left after this student: 3 open spaces leave 2, and 2 leave 1, which
    // takes the singular. With 1 the listing becomes rented and the other applicants are declined,
    // so the text changes altogether. A missing count is treated like 0.
    const Case cases[] = {
        {1, "This reserves the last space for Tendai Moyo and marks the listing as rented. Other pending applications "
            "will be declined. No payment is collected by the app."},
        {2, "This reserves one space for Tendai Moyo. 1 space will remain available, and other applications will stay "
            "pending. No payment is collected by the app."},
        {3, "This reserves one space for Tendai Moyo. 2 spaces will remain available, and other applications will stay "
            "pending. No payment is collected by the app."},
        {0, QString()},
        {QJsonValue(QJsonValue::Undefined), QString()},
    };
    applications = {applicationJson("a1", "L1", "u1", "s2")};
    open(std::nullopt, true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spaces.toVariant().toString().toStdString());
        QJsonObject application = applicationJson("a1", "L1", "u1", "s2");
        if (c.spaces.isUndefined())
            application.remove("studentsNeeded");
        else
            application.insert("studentsNeeded", c.spaces);
        // The changed object is passed in directly, so the count used is the one in this argument
        // and not the 2 in the list on screen.
        Pending<void> deciding(screen->decide(application, "accepted"));
        if (c.text.isEmpty()) {
            ASSERT_TRUE(deciding.waitDone());
            EXPECT_EQ(snack(), ApplicationsScreen::kNoSpaceText);
            // The screen is still the top route, so no dialog was opened over it.
            EXPECT_EQ(navigator.topRoute(), screen);
        } else {
            // The decision stays pending until the dialog is answered, so the test waits for the
            // dialog here and for the decision only after the click.
            ASSERT_TRUE(waitUntil([&] { return topButton("applicationDialogCancel") != nullptr; }));
            EXPECT_EQ(topText("applicationDialogTitle"), "Accept this student?");
            EXPECT_EQ(topText("applicationDialogBody"), c.text);
            EXPECT_EQ(topButton("applicationDialogConfirm")->text(), "Accept student");
            QTest::mouseClick(topButton("applicationDialogCancel"), Qt::LeftButton);
            ASSERT_TRUE(deciding.waitDone());
        }
        // Without this, a later case could read the text left by an earlier one.
        navigator.snackBars()->clear();
    }
    // Each case above was either cancelled or refused, so no decision may have reached the server.
    EXPECT_EQ(backend->count("PATCH", "/accommodation/applications/*"), 0);

    // Declining is always asked, spaces or not.
    QJsonObject none = applicationJson("a1", "L1", "u1", "s2");
    // The same zero that blocks an acceptance must not block a refusal, which takes no space.
    none.insert("studentsNeeded", 0);
    Pending<void> declining(screen->decide(none, "rejected"));
    ASSERT_TRUE(waitUntil([&] { return topButton("applicationDialogConfirm") != nullptr; }));
    EXPECT_EQ(topText("applicationDialogTitle"), "Decline this application?");
    EXPECT_EQ(topText("applicationDialogBody"), "The student will be notified of your decision.");
    EXPECT_EQ(topButton("applicationDialogConfirm")->text(), "Decline");
    QTest::mouseClick(topButton("applicationDialogConfirm"), Qt::LeftButton);
    ASSERT_TRUE(declining.waitDone());
    const auto patches = backend->requestsTo("PATCH", "/accommodation/applications/a1");
    ASSERT_EQ(patches.size(), 1);
    // The whole body is compared, so an additional key would fail the test as well.
    EXPECT_EQ(patches.first().json().toObject(), (QJsonObject{{"status", "rejected"}}));
}

// A decision holds its card busy until the pending count and the list are fetched again; a
// failed decision says why and frees the card.
TEST_F(ApplicationsScreenTest, ADecisionIsBusyUntilTheCounterAndListAreFetchedAgain)
{
    applications = {applicationJson("a1", "L1", "u1", "s2"), applicationJson("a2", "L2", "u1", "s3")};
    // The stays tab keeps the provider's counter attached.
    PendingApplications &counter = PendingApplications::shared();
    // The counter is shared and outlives this test, so the attachment is undone at the end.
    counter.attach();
    open(std::nullopt, true);
    // The counter's own first request has to be over with before the number is noted below, or it
    // could be mistaken for the one that follows the decision.
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", "/accommodation/applications/pending-count") >= 1; }));
    ApplicationRow *card = row("a1");
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(card->button(ApplicationAction::accept)->isVisible());
    // The held answer freezes the decision after it was sent, which is when the busy state can be
    // looked at.
    backend->on("PATCH", "/accommodation/applications/*", FakeReply::json(QJsonObject()).held());
    const int counts = backend->count("GET", "/accommodation/applications/pending-count");
    QTest::mouseClick(card->button(ApplicationAction::accept), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return topButton("applicationDialogConfirm") != nullptr; }));
    QTest::mouseClick(topButton("applicationDialogConfirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // Busy is kept per application: a1 is locked while a2 can still be decided.
    EXPECT_TRUE(screen->isBusy("a1"));
    EXPECT_FALSE(screen->isBusy("a2"));
    // The card is looked up again instead of relying on the pointer from before the change.
    card = row("a1");
    EXPECT_FALSE(card->button(ApplicationAction::accept)->isEnabled());
    EXPECT_FALSE(card->button(ApplicationAction::decline)->isEnabled());
    // Only the deciding buttons are locked; looking at the profile remains possible.
    EXPECT_TRUE(card->button(ApplicationAction::viewProfile)->isEnabled());
    EXPECT_TRUE(row("a2")->button(ApplicationAction::accept)->isEnabled());

    // The server's list changes before the release, so the reload that follows the decision
    // already finds the new status.
    applications[0].insert("status", "accepted");
    backend->releaseAll();
    // The card is freed last, so once this wait ends both follow-up requests have been answered.
    ASSERT_TRUE(waitUntil([&] { return !screen->isBusy("a1"); }));
    // After the decision: the counter, then the list.
    const QList<RecordedRequest> sent = backend->requests();
    // Positions in the request log, with -1 for not found. The counter and the list are looked for
    // only after the PATCH, and the first match is kept, so the requests made while opening the
    // screen are skipped.
    qsizetype patch = -1, count = -1, list = -1;
    for (qsizetype i = 0; i < sent.size(); ++i) {
        if (sent[i].method == "PATCH")
            patch = i;
        else if (patch >= 0 && count < 0 && sent[i].path == "/accommodation/applications/pending-count")
            count = i;
        else if (patch >= 0 && list < 0 && sent[i].method == "GET" && sent[i].path == "/accommodation/applications")
            list = i;
    }
    ASSERT_GE(patch, 0);
    // Strictly rising positions prove the order: decision, counter, list.
    EXPECT_GT(count, patch);
    EXPECT_GT(list, count);
    EXPECT_GT(backend->count("GET", "/accommodation/applications/pending-count"), counts);
    // One load from opening and one from the decision.
    EXPECT_EQ(applicationLoads(), 2);
    EXPECT_EQ(screen->items().first().value("status").toString(), "accepted");
    // An application that is already accepted can no longer be accepted, so its button is hidden
    // and not merely disabled.
    EXPECT_FALSE(row("a1")->button(ApplicationAction::accept)->isVisible());
    EXPECT_EQ(backend->requestsTo("PATCH", "/accommodation/applications/a1").first().json().toObject(),
              (QJsonObject{{"status", "accepted"}}));

    backend->on("PATCH", "/accommodation/applications/*",
                FakeReply::error(409, QStringLiteral("NO_SPACE"), QStringLiteral("This stay has no open space.")));
    // This decision is on a2, which is still pending, and is confirmed like the first one but
    // answered with an error.
    Pending<void> failing(screen->decide(applications[1], "accepted"));
    ASSERT_TRUE(waitUntil([&] { return topButton("applicationDialogConfirm") != nullptr; }));
    QTest::mouseClick(topButton("applicationDialogConfirm"), Qt::LeftButton);
    ASSERT_TRUE(failing.waitDone());
    // The failure comes up as a page of its own on top, so its text is read from the top route.
    ASSERT_TRUE(waitUntil([&] { return !topText("appErrorMessage").isEmpty(); }));
    EXPECT_EQ(topText("appErrorMessage"), "This stay has no open space. (NO_SPACE, HTTP 409)");
    EXPECT_FALSE(screen->isBusy("a2"));
    // Still the two loads from before: a failed decision changes nothing on the server, so the
    // list is not fetched again.
    EXPECT_EQ(applicationLoads(), 2);
    counter.detach();
}

// The student's three changes: what each asks, what it sends, and which cards offer them.
TEST_F(ApplicationsScreenTest, TheStudentsDialogsAskThenSendAndReload)
{
    QJsonObject declined = applicationJson("d1", "L1", "p9", "u1", "rejected");
    QJsonObject accepted = applicationJson("c1", "L2", "p9", "u1", "accepted");
    QJsonObject pending = applicationJson("p1", "L3", "p9", "u1", "pending");
    QJsonObject closed = applicationJson("x1", "L4", "p9", "u1", "rejected");
    // This one is declined like d1, but its listing is rented and it names no owner. It separates
    // the conditions for the buttons below.
    closed.insert("listingStatus", "rented");
    closed.remove("ownerId");
    applications = {declined, accepted, pending, closed};
    open(std::nullopt, false);

    struct Offer {
        QString id;
        bool reapply;
        QString remove;
        bool provider;
    };
    // Reapplying needs a declined application on an active listing, so d1 offers it and x1 does
    // not. An accepted application can be hidden but not deleted, hence the other wording for c1.
    // Without an owner id, x1 has nobody to show or to message, so both provider buttons are
    // hidden.
    const Offer offers[] = {
        {"d1", true, "Delete application", true},
        {"c1", false, "Hide application", true},
        {"p1", false, "Delete application", true},
        {"x1", false, "Delete application", false},
    };
    for (const Offer &o : offers) {
        SCOPED_TRACE(o.id.toStdString());
        ApplicationRow *card = row(o.id);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->button(ApplicationAction::reapply)->isVisible(), o.reapply);
        EXPECT_EQ(card->button(ApplicationAction::remove)->text(), o.remove);
        EXPECT_EQ(card->button(ApplicationAction::listerProfile)->isVisible(), o.provider);
        EXPECT_EQ(card->button(ApplicationAction::messageProvider)->isVisible(), o.provider);
        // Deciding is left to the provider, so the student's card does not offer it, whatever the
        // status.
        EXPECT_FALSE(card->button(ApplicationAction::accept)->isVisible());
    }

    struct Case {
        QJsonObject application;
        bool reapply;
        QString title, text, action;
        QByteArray method;
        QString path;
    };
    // Reapplying posts under the listing's id, as it creates a new application, while hiding and
    // deleting address the application itself. Hiding and deleting send the same kind of request
    // and differ only in their wording.
    const Case cases[] = {
        {declined, true, "Reapply for this place?",
         "Send a new application using your student profile? The provider will be notified. Current rent and booking fees "
         "will apply. No payment is collected.",
         "Reapply", "POST", "/accommodation/L1/applications"},
        {accepted, false, "Hide application?",
         "Remove this application from your list? This does not cancel your accepted place or release its space.", "Hide",
         "DELETE", "/accommodation/applications/c1"},
        {pending, false, "Delete application?",
         "Remove this application? A pending application will be withdrawn and the provider will be notified.", "Delete",
         "DELETE", "/accommodation/applications/p1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // Noted anew for each case, because the loads add up over the loop.
        const int loads = applicationLoads();
        Pending<void> asking(screen->manageApplication(c.application, c.reapply));
        ASSERT_TRUE(waitUntil([&] { return topButton("applicationDialogConfirm") != nullptr; }));
        EXPECT_EQ(topText("applicationDialogTitle"), c.title);
        EXPECT_EQ(topText("applicationDialogBody"), c.text);
        EXPECT_EQ(topButton("applicationDialogConfirm")->text(), c.action);
        // Cancel sends nothing.
        QTest::mouseClick(topButton("applicationDialogCancel"), Qt::LeftButton);
        ASSERT_TRUE(asking.waitDone());
        // Each case has a path of its own, so requests of earlier cases cannot blur this count.
        EXPECT_EQ(backend->count(c.method, c.path), 0);

        // The same question is asked a second time, now to be confirmed.
        Pending<void> confirming(screen->manageApplication(c.application, c.reapply));
        ASSERT_TRUE(waitUntil([&] { return topButton("applicationDialogConfirm") != nullptr; }));
        QTest::mouseClick(topButton("applicationDialogConfirm"), Qt::LeftButton);
        ASSERT_TRUE(confirming.waitDone());
        const auto sent = backend->requestsTo(c.method, c.path);
        ASSERT_EQ(sent.size(), 1);
        if (c.reapply)
            EXPECT_EQ(sent.first().json().toObject(),
                      (QJsonObject{{"message", "I would like to apply for this place."}, {"reapply", true}}));
        // Exactly one reload for both rounds: the confirmed change fetches the list again, the
        // cancelled one does not.
        EXPECT_EQ(applicationLoads(), loads + 1);
        EXPECT_FALSE(screen->isBusy(c.application.value("id").toString()));
    }
    // The student's changes leave the provider's counter alone.
    EXPECT_EQ(backend->count("GET", "/accommodation/applications/pending-count"), 0);
}

// The caller knows only the listing, so the view is derived from the applications: owning one
// opens the provider's view, having sent one opens the student's. If neither is found, an error is
// shown instead of an empty screen.
TEST_F(ApplicationsScreenTest, OpenStayApplicationsChoosesTheViewOrSaysItIsGone)
{
    // "u1" owns the application on MINE and is the student of the one on SENT; no application
    // names GONE.
    applications = {applicationJson("a1", "MINE", "u1", "s2"), applicationJson("a2", "SENT", "p9", "u1")};
    struct Case {
        QString listing;
        std::optional<bool> provider; // none: the error dialog
    };
    const Case cases[] = {{"SENT", false}, {"MINE", true}, {"GONE", std::nullopt}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.listing.toStdString());
        // The fixture's opening helper is not used here, so this is the plain first page, and the
        // screen has to be created by the function under test.
        QWidget *caller = navigator.topRoute();
        Pending<void> opening(openStayApplications(caller, api, c.listing));
        if (c.provider) {
            ASSERT_TRUE(waitUntil([&] { return qobject_cast<ApplicationsScreen *>(navigator.topRoute()) != nullptr; }));
            auto *opened = qobject_cast<ApplicationsScreen *>(navigator.topRoute());
            EXPECT_EQ(opened->isProviderView(), *c.provider);
            EXPECT_EQ(opened->listingId(), c.listing);
            ASSERT_TRUE(waitUntil([&] { return !opened->isLoading(); }));
            // The other application is left out by the narrowing to one listing.
            EXPECT_EQ(opened->items().size(), 1);
            navigator.pop();
        } else {
            ASSERT_TRUE(waitUntil([&] { return !topText("appErrorMessage").isEmpty(); }));
            EXPECT_EQ(topText("appErrorMessage"), ApplicationsScreen::kGoneText);
            navigator.pop();
        }
        // Waited for only after the pop in both branches, once the opened page or the dialog has
        // been closed.
        ASSERT_TRUE(opening.waitDone());
    }
}

// The detail page opens with the application known, institutions loaded only for the owner,
// and the list is fetched again when it closes.
TEST_F(ApplicationsScreenTest, ViewListingOpensTheStayOnceAndReloadsAfter)
{
    installStayRoutes(*backend);
    // Repeated because the stay routes were installed after the fixture's own and may have
    // replaced them.
    serveUserAndApplications();
    applications = {applicationJson("a1", "L1", "p9", "u1")};
    open(std::nullopt, false);
    QJsonObject stay = sampleListing("L1");
    // The owner is somebody else, in line with the application, so "u1" views the stay as a
    // student.
    stay.insert("ownerId", "p9");
    stay.insert("images", QJsonArray());
    // Holding the listing keeps the screen in its opening state long enough to check the button
    // and a second tap.
    backend->on("GET", "/accommodation/L1", FakeReply::json(QJsonObject{{"listing", stay}}).held());
    ApplicationRow *card = row("a1");
    ASSERT_NE(card, nullptr);
    QTest::mouseClick(card->button(ApplicationAction::viewListing), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // Opening is tracked by listing id, not by application id.
    EXPECT_TRUE(screen->isOpening("L1"));
    card = row("a1");
    EXPECT_EQ(card->button(ApplicationAction::viewListing)->text(), "Opening listing…");
    EXPECT_FALSE(card->button(ApplicationAction::viewListing)->isEnabled());
    // A second tap while it opens does nothing.
    Pending<void> second(screen->viewListing(applications[0]));
    // The second call ends while the first is still held, and the count below shows that it sent
    // no request.
    ASSERT_TRUE(second.waitDone());
    EXPECT_EQ(backend->count("GET", "/accommodation/L1"), 1);
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteName() == "StayDetailPage"; }));
    auto *page = qobject_cast<StayDetailPage *>(navigator.topRoute());
    ASSERT_NE(page, nullptr);
    // The page is told about the application, so the student is not treated as someone who has yet
    // to apply.
    EXPECT_TRUE(page->alreadyApplied());
    // Noted while the page is open, so the one additional load expected below can only come from
    // closing it.
    const int loads = applicationLoads();
    navigator.pop();
    // The listing counts as opening until its page is closed again; after that the button gets its
    // normal text back.
    ASSERT_TRUE(waitUntil([&] { return !screen->isOpening("L1") && applicationLoads() == loads + 1; }));
    EXPECT_EQ(row("a1")->button(ApplicationAction::viewListing)->text(), "View full listing");
}

} // namespace
} // namespace nestova::test
