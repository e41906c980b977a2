/*
 * Runs the campus poll cards, editor, detail page and list page against a scripted backend, a
 * clock set by hand and scripted date and time pickers. The fixture's route handlers read its
 * fields when a request arrives, so a test sets the poll, the failures or the held answers first
 * and then makes the page send the request. Pages go onto a real Navigator, and the task of each
 * push is kept so that a test can await the page's result. Held answers are released in a chosen
 * order to play out races between loads, votes and deletions.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QToolButton>
#include <QUuid>
#include <cstdlib>
#include <ctime>

#include "app/screens/connect/campus_activity_detail_screen.h"
#include "app/screens/connect/campus_activity_editor.h"
#include "app/screens/connect/campus_activity_rows.h"
#include "app/screens/connect/campus_activity_screen.h"
#include "app/widgets/campus_poll_card.h"
#include "app/widgets/campus_poll_option.h"
#include "app/widgets/campus_discovery_picker.h"
#include "app/services/communication/social_live.h"
#include "app/widgets/form_field.h"
#include "app/widgets/institution_picker.h"
#include "app/widgets/poll_audience.h"
#include "app/widgets/poll_status.h"
#include "app/widgets/time_date_pickers.h"
#include "app/widgets/timeline_view.h"
#include "app/widgets/toggle_switch.h"
#include "engine/app_lifecycle.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/endpoint_table.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"
#include "tests/support/scripted_pickers.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// The user id that /auth/me answers with. A poll whose userId equals it belongs to the viewer;
// pollMap's default owner "u-2" makes the poll someone else's.
const QString kPollViewer = QStringLiteral("me-1");
// 2026-03-02 10:00:00 UTC.
const qint64 kPollNow = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();

// Times are offsets from the fixed kPollNow, so they don't depend on the day the tests run:
// pollIso(-1000) is 2026-03-02T09:59:59.000Z, one second past.
QString pollIso(qint64 offsetMs)
{
    return QDateTime::fromMSecsSinceEpoch(kPollNow + offsetMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Builds a poll as the server would send it. The defaults give an open poll that ends three days
// after kPollNow and isn't owned by the viewer.
QJsonObject pollMap(const QString &id, const QString &status = QStringLiteral("open"), qint64 endsInMs = 86400000LL * 3,
                    const QString &owner = QStringLiteral("u-2"))
{
    // The choice indexes 4 and 9 differ from the list positions 0 and 1, so code that mixes up
    // index and position fails the vote test. myChoice 9 marks the second option, and totalVotes 3
    // is the sum of 2 and 1.
    return QJsonObject{{"id", id},
                       {"kind", "poll"},
                       {"title", QStringLiteral("Poll %1: should the library stay open later?").arg(id)},
                       {"description", "The council takes the result to the library committee."},
                       {"status", status},
                       {"endsAt", pollIso(endsInMs)},
                       {"institutionId", "all"},
                       {"restrictToCampus", false},
                       {"totalVotes", 3},
                       {"choices", QJsonArray{QJsonObject{{"index", 4}, {"label", "Yes"}, {"votes", 2}},
                                              QJsonObject{{"index", 9}, {"label", "No"}, {"votes", 1}}}},
                       {"myChoice", 9},
                       {"userId", owner},
                       {"username", "tendai"}};
}

// Runs a test in a zone ahead of UTC (UTC+2, no daylight saving).
class PollZone {
public:
    // Keeps both the old value and whether TZ was set at all, because qgetenv returns an empty
    // array for an unset variable as well as for an empty one.
    PollZone() : m_saved(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        // POSIX reverses the sign in TZ: "CAT-2" means two hours ahead of UTC, so 10:00 UTC reads
        // as 12:00 local.
        qputenv("TZ", "CAT-2");
        // The C library has to read TZ again before local time conversions follow the new zone;
        // the destructor needs the same call after it puts the old value back.
        tzset();
    }
    ~PollZone()
    {
        // An unset variable must be unset again: an empty TZ is not the same as none, and later
        // tests in this process would inherit it.
        if (m_had)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray m_saved;
    bool m_had;
};

// Fixture for the whole suite: a signed-in viewer, the campus activity routes, and a shown
// navigator with one plain page at the bottom. Its data fields act as the server's state.
class CampusPollsTest : public BackendTest {
protected:
    // The base set-up runs first because the steps below use its clock, backend and instances. The
    // clock is set before a page exists, so deadlines from pollIso and the page's idea of now
    // share one starting point.
    void SetUp() override
    {
        BackendTest::SetUp();
        clock->setNowMs(kPollNow);
        storeSession("T1", "R1");
        pickers = std::make_shared<ScriptedPickers>();
        // Registered under the interface type for the pages to find, while the fixture keeps its
        // own pointer to script the answers and read the recorded requests.
        instances->set<TimeDatePickers>(pickers);
        backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kPollViewer}}}}));
        // Answers one list request: first decide on failure, then use up the failure, then hold
        // the answer if asked. A held answer can be an error too.
        backend->on("GET", "/campus-activities", [this](const RecordedRequest &request) {
            const int page = request.queryValue("page").toInt();
            // Worked out before the counters below change. With listFailures at 1, the first
            // request gets the 409 and brings it to 0, and the second gets a normal page. Page
            // numbers start at 1, so 0 in failPage or holdPage matches none of them.
            const bool fail = listFailures > 0 || page == failPage;
            FakeReply reply = fail ? FakeReply::error(409, "UNAVAILABLE", "Polls unavailable") : FakeReply::json(pages(request));
            if (listFailures > 0)
                --listFailures;
            if (page == failPage)
                failPage = 0;
            return holdList || page == holdPage ? reply.held() : reply;
        });
        // The wildcard also catches the subscriptions path, so that one is told apart by its
        // ending before the rest is treated as a single poll.
        backend->on("GET", "/campus-activities/*", [this](const RecordedRequest &request) {
            if (request.path.endsWith("/subscriptions")) {
                QJsonArray items;
                for (const QJsonObject &item : std::as_const(subscriptionItems))
                    items.append(item);
                return FakeReply::json(QJsonObject{{"items", items}});
            }
            // The answer is built from detailPoll as it is when the request arrives. A held answer
            // keeps that content even if the test changes detailPoll before releasing it, which
            // the race tests rely on.
            FakeReply reply = FakeReply::json(QJsonObject{{"activity", detailPoll}});
            return holdDetail ? reply.held() : reply;
        });
        // Changes the list that the GET above returns, so a page that loads its subscriptions
        // again sees the result of its own switch. Enabling leaves a single entry, and disabling
        // empties the list whatever the institution.
        backend->on("PUT", "/campus-activities/subscriptions", [this](const RecordedRequest &request) {
            const QJsonObject body = request.json().toObject();
            if (body.value("enabled").toBool())
                subscriptionItems = {QJsonObject{{"institutionId", body.value("institutionId")}, {"kind", "poll"}}};
            else
                subscriptionItems.clear();
            return FakeReply::json(QJsonObject{{"ok", true}});
        });
        // The id is a single path segment, hence [^/]+. Voting and status changes succeed without
        // touching detailPoll; a test that expects a new state after the reload sets it itself.
        backend->onPattern("PUT", QRegularExpression("^/campus-activities/[^/]+/vote$"),
                           [](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"ok", true}}); });
        backend->onPattern("PATCH", QRegularExpression("^/campus-activities/[^/]+/status$"),
                           [](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"ok", true}}); });
        // Both flags are read on arrival, so a test must set deleteFails or holdDelete before the
        // deletion is confirmed.
        backend->on("DELETE", "/campus-activities/*", [this](const RecordedRequest &) {
            FakeReply reply = deleteFails ? FakeReply::error(409, "LOCKED", "The poll is locked")
                                          : FakeReply::json(QJsonObject{{"ok", true}});
            return holdDelete ? reply.held() : reply;
        });
        // Refuses as many times as createFailures says, then answers 201. The id "new-1" is what
        // the editor hands back as its result when it closes.
        backend->on("POST", "/campus-activities", [this](const RecordedRequest &) {
            if (createFailures > 0) {
                --createFailures;
                return FakeReply::error(409, "BUSY", "Try later");
            }
            return FakeReply::json(QJsonObject{{"id", "new-1"}}, 201);
        });
        navigator = std::make_unique<Navigator>();
        navigator->resize(1280, 900);
        pushes.emplace_back(navigator->push(new QWidget, "Below")); // the page under the ones tested
        navigator->show();
    }
    // The order matters. The hold flags go off first, so that a request sent in reply to a
    // released answer isn't held by them again; then the waiting calls get their answers, the
    // navigator goes with its pages, and the push tasks are dropped before the base takes down the
    // rest.
    void TearDown() override
    {
        holdList = holdDetail = holdDelete = false;
        backend->releaseAll();
        navigator.reset();
        pushes.clear();
        BackendTest::TearDown();
    }

    // Puts a page on top and returns it, typed, for the test to drive. Its task lands at the back
    // of pushes, which is where a test awaits the page's result. A test that looks at the page
    // after it may have closed needs a QPointer.
    template<class Page>
    Page *push(Page *page, const char *name)
    {
        pushes.emplace_back(navigator->push(page, QString::fromLatin1(name)));
        // Delivers what the page left for its next turn: its pop guard is installed by a queued call, and
        // the fields it rebuilt are deleted later.
        runPostedEvents();
        return page;
    }
    QList<RecordedRequest> listRequests() const { return backend->requestsTo("GET", "/campus-activities"); }
    // Counts loads of single polls. The ids used here start with "p", so the prefix leaves out the
    // GET for subscriptions, which shares the same parent path.
    int detailRequests() const
    {
        int n = 0;
        for (const RecordedRequest &request : backend->requests())
            n += request.method == "GET" && request.path.startsWith("/campus-activities/p");
        return n;
    }
    // Keeps the screen's order and any repeats, so one comparison checks merging, order and
    // duplicates together.
    QStringList shownIds(const CampusActivityScreen *screen) const
    {
        QStringList ids;
        for (const QJsonObject &poll : screen->items())
            ids << poll.value("id").toString();
        return ids;
    }
    // Builds a list answer from default polls. The hasMore value tells the screen whether another
    // page can be asked for. Being static, it can be called from lambdas that don't capture the
    // fixture.
    static QJsonObject page(QStringList ids, bool more)
    {
        QJsonArray items;
        for (const QString &id : ids)
            items.append(pollMap(id));
        return QJsonObject{{"items", items}, {"hasMore", more}};
    }

    // Called for each list request that isn't made to fail. Tests replace it, even halfway
    // through, to change what the server holds.
    std::function<QJsonObject(const RecordedRequest &)> pages = [](const RecordedRequest &) {
        return page({"p1", "p2"}, false);
    };
    QJsonObject detailPoll = pollMap("p1");
    QList<QJsonObject> subscriptionItems;
    // How many of the coming list requests fail, whatever page they ask for; failPage instead
    // picks out one page number.
    int listFailures = 0;
    int failPage = 0; // a page that fails once
    int holdPage = 0; // a page whose answers are held
    int createFailures = 0;
    // Holds the answer to list requests of any page, unlike holdPage. An answer already held stays
    // held when its flag is switched off, until the test releases it.
    bool holdList = false;
    bool holdDetail = false;
    bool holdDelete = false;
    bool deleteFails = false;
    std::shared_ptr<ScriptedPickers> pickers;
    std::unique_ptr<Navigator> navigator;
    // One task per push, in order, starting with the page under the ones tested. A task moved out
    // to be awaited leaves a spent entry behind, so the tests that do this clear the vector
    // afterwards.
    std::vector<QCoro::Task<QVariant>> pushes;
};

} // namespace

// ---- Cards ----

TEST_F(CampusPollsTest, CardsNameStatusActionAndDeadlineByState)
{
    struct Case {
        const char *name;
        QJsonObject poll;
        const char *chip;
        const char *action;
        const char *prefix;
    };
    // The default poll is unrestricted, so this copy is the one case where the restricted label
    // should show.
    QJsonObject restricted = pollMap("r");
    restricted.insert("restrictToCampus", true);
    // The second case still has the status "open", but its deadline is one second past: the card
    // must read as closed and not trust the status alone. A cancelled poll offers "View poll",
    // since it has no results to announce.
    const QList<Case> cases{
        {"open", pollMap("a"), "Voting open", "View & vote", "Closes "},
        {"open past its deadline", pollMap("b", "open", -1000), "Closed", "View results", "Deadline "},
        {"closed", pollMap("c", "closed"), "Closed", "View results", "Deadline "},
        {"cancelled", pollMap("d", "cancelled"), "Cancelled", "View poll", "Deadline "},
        {"completed", pollMap("e", "completed", -86400000), "Closed", "View results", "Deadline "},
        {"restricted", restricted, "Voting open", "View & vote", "Closes "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Decided once and given to both the card and the date text, so the two can't disagree
        // about whether the poll is open.
        const bool open = activityOpen(c.poll);
        CampusPollCard card(c.poll, open, activityDate(c.poll.value("endsAt"), open), {}, {});
        // The card's height depends on its width, so it is laid out at the height it asks for at
        // 600 pixels.
        card.resize(600, card.heightForWidth(600));
        EXPECT_EQ(card.statusChip()->text(), QString::fromLatin1(c.chip));
        EXPECT_TRUE(card.actionText()->text().startsWith(QString::fromLatin1(c.action)));
        EXPECT_TRUE(card.deadlineLabel()->text().startsWith(QString::fromLatin1(c.prefix)));
        // The card is never shown, so isVisible would be false for any label in it. isVisibleTo
        // tells whether the label would appear if the card did.
        EXPECT_EQ(card.restrictedLabel()->isVisibleTo(&card), QString::fromLatin1(c.name) == QLatin1String("restricted"));
    }
}

// Checks the vote text and the share behind it, including an empty poll and more votes than the
// total, then how an option's enabled and checked states follow from its arguments.
TEST_F(CampusPollsTest, OptionsShowTheirShareRoundedHalfAwayFromZero)
{
    struct Case {
        int votes;
        int total;
        const char *text;
        double share;
    };
    // 1 of 8 is 12.5% and shows 13%, and 1 of 200 is 0.5% and shows 1%; rounding half to even
    // would give 12% and 0%. With a total of 0 the share is 0 instead of a division by zero, and 5
    // of 4 is capped at 1.0.
    const QList<Case> cases{
        {1, 8, "1 vote \u00b7 13%", 0.125},   {3, 8, "3 votes \u00b7 38%", 0.375}, {1, 3, "1 vote \u00b7 33%", 1.0 / 3},
        {0, 0, "0 votes \u00b7 0%", 0.0},      {5, 4, "5 votes \u00b7 100%", 1.0},   {1, 200, "1 vote \u00b7 1%", 0.005},
        {2, 2, "2 votes \u00b7 100%", 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CampusPollOption::countText(c.votes, c.total), QString::fromUtf8(c.text));
        EXPECT_DOUBLE_EQ(CampusPollOption::share(c.votes, c.total), c.share);
    }
    // An option can be tapped when it is given a callback; the one below gets an empty callback
    // and is disabled. The fourth argument sets the checked state.
    CampusPollOption tappable("Yes", 1, 2, true, [] {});
    EXPECT_TRUE(tappable.isEnabled());
    EXPECT_TRUE(tappable.isChecked());
    CampusPollOption still("No", 1, 2, false, {});
    EXPECT_FALSE(still.isEnabled());
}

TEST_F(CampusPollsTest, AudienceNamesTheCampusAndNeverLoadsForAllCampuses)
{
    // The list is optional because it may not have loaded. An id that isn't in the list, no id,
    // and no list yet end in the same unknown text, while "all" needs no list.
    const QList<CampusInstitution> list{CampusInstitution{"uz", "University of Zimbabwe", "university"}};
    EXPECT_EQ(PollAudience::textFor(QStringLiteral("all"), std::nullopt), PollAudience::kAllText);
    EXPECT_EQ(PollAudience::textFor(QStringLiteral("uz"), list), QStringLiteral("University of Zimbabwe"));
    EXPECT_EQ(PollAudience::textFor(QStringLiteral("zz"), list), PollAudience::kUnknownText);
    EXPECT_EQ(PollAudience::textFor(std::nullopt, list), PollAudience::kUnknownText);
    EXPECT_EQ(PollAudience::textFor(QStringLiteral("uz"), std::nullopt), PollAudience::kUnknownText);
    // grab() paints the widget without showing it. Painting makes the label for "uz" ask for the
    // institutions, and the label for all campuses must paint without asking.
    PollAudience all(QStringLiteral("all"));
    all.resize(200, 20);
    all.grab();
    EXPECT_FALSE(all.hasRequested());
    PollAudience one(QStringLiteral("uz"));
    one.resize(200, 20);
    one.grab();
    EXPECT_TRUE(one.hasRequested());
}

// ---- Editor ----

TEST_F(CampusPollsTest, EditorChecksOneThingAtATimeInOrderAndSendsTheBody)
{
    // Must come before the editor and stay until the end, since the deadline below is given in
    // local time and checked in UTC.
    PollZone zone;
    auto *editor = push(new CampusActivityEditor(std::make_shared<CampusActivityApi>(), "poll"), "CampusActivityEditor");
    // The institutions arrive some time after the push, so the test waits for them before it
    // touches the form.
    ASSERT_TRUE(waitUntil([&] { return !editor->institutions().isEmpty(); }));
    // An empty form marks its fields together and sends nothing. The page's own error comes once
    // the fields pass, in this order: missing deadline, past deadline, options that aren't
    // distinct.
    runSync(editor->save());
    EXPECT_EQ(editor->questionField()->errorText(), QStringLiteral("Use at least 3 characters"));
    EXPECT_EQ(editor->detailsField()->errorText(), QStringLiteral("Add a short description"));
    EXPECT_EQ(editor->optionField(0)->errorText(), QStringLiteral("Add an option"));
    EXPECT_EQ(backend->count("POST", "/campus-activities"), 0);

    // The texts carry spaces at their ends, which the request body further down must not have. "
    // Yes " and "yes " count as the same option because the comparison ignores outer spaces and
    // case.
    editor->questionEdit()->setText("  Library hours?  ");
    editor->detailsEdit()->setPlainText(" Tell us when. ");
    editor->optionEdit(0)->setText(" Yes ");
    editor->optionEdit(1)->setText("yes ");
    // The campus field checks itself with the form, before the page's own checks.
    runSync(editor->save());
    EXPECT_EQ(editor->campusPicker()->errorText(), QStringLiteral("Choose a university / college"));
    EXPECT_EQ(editor->errorText(), std::nullopt);
    editor->setCampus(QStringLiteral("uz"));
    editor->setCampusUsersOnly(true);
    runSync(editor->save());
    EXPECT_EQ(editor->errorText(), CampusActivityEditor::kChooseDeadline);
    // One minute before the clock's now: a deadline is present, so the missing-deadline check
    // passes and the next one speaks.
    editor->setDeadline(QDateTime::fromMSecsSinceEpoch(kPollNow - 60000));
    runSync(editor->save());
    EXPECT_EQ(editor->errorText(), CampusActivityEditor::kFutureDeadline);
    // 18:30 local at UTC+2 is 16:30 UTC.
    editor->setDeadline(QDateTime(QDate(2026, 3, 5), QTime(18, 30), Qt::LocalTime));
    runSync(editor->save());
    EXPECT_EQ(editor->errorText(), CampusActivityEditor::kDistinctOptions);
    // One extra character is enough to make the options distinct, so this is the last obstacle
    // before the poll can be sent.
    editor->optionEdit(1)->setText("Yes!");
    // Read before the save, because a successful save closes the editor.
    const QString clientId = editor->clientId();
    EXPECT_EQ(QUuid::fromString(clientId).version(), QUuid::Random);
    runSync(editor->save());
    ASSERT_EQ(backend->count("POST", "/campus-activities"), 1);
    const QJsonObject body = backend->requestsTo("POST", "/campus-activities").first().json().toObject();
    // Comparing the whole object also fails on a key too many. The deadline must be in UTC with
    // milliseconds, and the options go as plain trimmed strings in row order.
    EXPECT_EQ(body, (QJsonObject{{"clientId", clientId},
                                 {"kind", "poll"},
                                 {"title", "Library hours?"},
                                 {"description", "Tell us when."},
                                 {"institutionId", "uz"},
                                 {"restrictToCampus", true},
                                 {"endsAt", "2026-03-05T16:30:00.000Z"},
                                 {"options", QJsonArray{"Yes", "Yes!"}}}));
    // The task of the push ends when the editor closes, and its value is the id the server gave
    // the new poll.
    EXPECT_EQ(runSync(std::move(pushes.back())).toString(), QStringLiteral("new-1"));
    pushes.clear();
}

TEST_F(CampusPollsTest, EditorAllCampusesSendsAllUnrestrictedAndKeepsItsClientIdAfterAFailure)
{
    auto *editor = push(new CampusActivityEditor(std::make_shared<CampusActivityApi>(), "poll"), "CampusActivityEditor");
    ASSERT_TRUE(waitUntil([&] { return !editor->institutions().isEmpty(); }));
    editor->questionEdit()->setText("Shuttle times");
    editor->detailsEdit()->setPlainText("Pick a departure.");
    editor->optionEdit(0)->setText("6:30");
    editor->optionEdit(1)->setText("7:00");
    // A campus and the restriction are chosen first and then overridden. The request must still
    // say "all" and false, so neither earlier choice may leak into the body.
    editor->setCampus(QStringLiteral("uz"));
    editor->setCampusUsersOnly(true);
    editor->setAllCampuses(true);
    EXPECT_FALSE(editor->campusUsersRow()->isVisibleTo(editor));
    editor->setDeadline(QDateTime::fromMSecsSinceEpoch(kPollNow + 86400000));
    // The first save meets one refusal and the second goes through, which gives two requests from
    // the same editor to compare.
    createFailures = 1;
    runSync(editor->save());
    ASSERT_TRUE(editor->errorText().has_value());
    // Checks just the start, since the shown message can go on after the server's text, as the
    // list's "Polls unavailable (UNAVAILABLE, HTTP 409)" does.
    EXPECT_TRUE(editor->errorText()->startsWith("Try later")) << editor->errorText()->toStdString();
    EXPECT_FALSE(editor->isSaving());
    EXPECT_EQ(editor->questionEdit()->text(), QStringLiteral("Shuttle times"));
    // The editor closes once the poll is created: its id is read while it is still there.
    const QString clientId = editor->clientId();
    ASSERT_FALSE(clientId.isEmpty());
    runSync(editor->save());
    const QList<RecordedRequest> sent = backend->requestsTo("POST", "/campus-activities");
    ASSERT_EQ(sent.size(), 2);
    // Both tries must carry the same clientId. An id made anew for each save would make the retry
    // look like a different poll.
    for (const RecordedRequest &request : sent) {
        const QJsonObject body = request.json().toObject();
        EXPECT_EQ(body.value("clientId").toString(), clientId);
        EXPECT_EQ(body.value("institutionId").toString(), QStringLiteral("all"));
        EXPECT_EQ(body.value("restrictToCampus"), QJsonValue(false));
    }
}

TEST_F(CampusPollsTest, EditorOptionRowsStayBetweenTwoAndEight)
{
    auto *editor = push(new CampusActivityEditor(std::make_shared<CampusActivityApi>(), "poll"), "CampusActivityEditor");
    ASSERT_TRUE(waitUntil([&] { return !editor->institutions().isEmpty(); }));
    EXPECT_EQ(editor->optionCount(), 2);
    EXPECT_FALSE(editor->removeOptionButton(0)->isVisibleTo(editor));
    // Calls the method directly, past the hidden button: the lower limit of two has to hold in
    // removeOption itself, as the upper limit of eight does in addOption below.
    editor->removeOption(0);
    EXPECT_EQ(editor->optionCount(), 2);
    // k is the number of rows after the click. Fields count from 0 and labels from 1, so the third
    // row is optionField(2) and reads "Option 3".
    for (int k = 3; k <= 8; ++k) {
        editor->addOptionButton()->click();
        EXPECT_EQ(editor->optionCount(), k);
        EXPECT_TRUE(editor->removeOptionButton(0)->isVisibleTo(editor));
        EXPECT_EQ(editor->optionField(k - 1)->findChild<QLabel *>()->text(), QStringLiteral("Option %1").arg(k));
    }
    EXPECT_FALSE(editor->addOptionButton()->isVisibleTo(editor));
    editor->addOption();
    EXPECT_EQ(editor->optionCount(), 8);
    // Removing row 0 shifts the rest up by one: the text typed in row 7 must move to row 6, and
    // its label must change from "Option 8" to "Option 7".
    editor->optionEdit(7)->setText("last");
    editor->removeOptionButton(0)->click();
    EXPECT_EQ(editor->optionCount(), 7);
    EXPECT_EQ(editor->optionEdit(6)->text(), QStringLiteral("last"));
    EXPECT_EQ(editor->optionField(6)->findChild<QLabel *>()->text(), QStringLiteral("Option 7"));
    EXPECT_TRUE(editor->addOptionButton()->isVisibleTo(editor));
    EXPECT_EQ(editor->questionEdit()->maxLength(), 120);
    EXPECT_EQ(editor->optionEdit(0)->maxLength(), 120);
}

TEST_F(CampusPollsTest, TheDeadlineIsADateUpTo89DaysAheadThenA24HourTime)
{
    PollZone zone;
    auto *editor = push(new CampusActivityEditor(std::make_shared<CampusActivityApi>(), "poll"), "CampusActivityEditor");
    ASSERT_TRUE(waitUntil([&] { return !editor->institutions().isEmpty(); }));
    // The scripted user takes the last date the picker allows, so the chosen deadline also tests
    // the upper limit.
    pickers->answerDate = [](const ScriptedPickers::DateRequest &request) { return request.last; };
    pickers->answerTime = [](const ScriptedPickers::TimeRequest &) { return QTime(18, 30); };
    runSync(editor->pickDeadline());
    ASSERT_EQ(pickers->dateRequests.size(), 1);
    const ScriptedPickers::DateRequest date = pickers->dateRequests.first();
    // Now is 12:00 local on 2 March, so the range starts today. Adding 89 days gives 29 to the end
    // of March, 30 for April and 30 more, which is 30 May.
    EXPECT_EQ(date.first, QDate(2026, 3, 2));
    EXPECT_EQ(date.last, QDate(2026, 5, 30)); // 12:00 local plus 89 days
    EXPECT_EQ(date.helpText, QStringLiteral("Closing date"));
    ASSERT_EQ(pickers->timeRequests.size(), 1);
    EXPECT_EQ(pickers->timeRequests.first().initial, std::nullopt);
    EXPECT_EQ(pickers->timeRequests.first().helpText, QStringLiteral("Closing time"));
    EXPECT_TRUE(pickers->timeRequests.first().use24Hour);
    ASSERT_TRUE(editor->deadline().has_value());
    // 18:30 local at UTC+2 is stored as 16:30 UTC on the same day.
    EXPECT_EQ(editor->deadline()->toUTC(), QDateTime(QDate(2026, 5, 30), QTime(16, 30), Qt::UTC));

    // A second pick starts from the chosen deadline; a dismissed time keeps it.
    pickers->answerTime = nullptr;
    // With no time answer scripted, the time picker is dismissed after a date has been chosen. The
    // half-finished pick must not replace the old deadline.
    runSync(editor->pickDeadline());
    EXPECT_EQ(pickers->dateRequests.last().initial, QDate(2026, 5, 30));
    EXPECT_EQ(pickers->timeRequests.last().initial, QTime(18, 30));
    EXPECT_EQ(editor->deadline()->toUTC(), QDateTime(QDate(2026, 5, 30), QTime(16, 30), Qt::UTC));
}

// ---- Detail ----

TEST_F(CampusPollsTest, DetailDropsALateNormalLoadAndADeletionDropsARunningLoad)
{
    auto api = std::make_shared<CampusActivityApi>();
    // Set before the push, since the page starts its first load by itself and that answer has to
    // be held.
    holdDetail = true;
    auto *detail = push(new CampusActivityDetailScreen(api, "p1"), "CampusActivityDetailScreen");
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // The first answer, already held, still says "open"; the one asked for next says "closed". The
    // status on the page therefore shows which answer was used.
    detailPoll = pollMap("p1", "closed");
    // Started without waiting, because the load can't finish until its answer is released.
    startDetached(detail->load());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));
    // The second answer lands first; the first, late, changes nothing.
    backend->release(1);
    ASSERT_TRUE(waitUntil([&] { return detail->poll().has_value(); }));
    EXPECT_EQ(detail->poll()->value("status").toString(), QStringLiteral("closed"));
    backend->release(0);
    // When nothing is expected to change there is no condition to wait for, so the late answer
    // gets a short real delay in which it could do harm.
    letRealTimePass(20ms);
    EXPECT_EQ(detail->poll()->value("status").toString(), QStringLiteral("closed"));
    EXPECT_FALSE(detail->isLoading());

    // The owner deletes while a load runs: the load's answer is dropped.
    detailPoll = pollMap("p1", "open", 86400000, kPollViewer);
    holdDetail = false;
    // This load must finish first: it makes the page know that the viewer is the owner, and it
    // leaves "open" on show for the check further down.
    runSync(detail->load());
    ASSERT_TRUE(detail->isOwner());
    holdDetail = true;
    // The load now held will say "cancelled" while the page still shows "open", so "open" after
    // its release proves that the answer was dropped.
    detailPoll = pollMap("p1", "cancelled", 86400000, kPollViewer);
    startDetached(detail->load());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    holdDelete = true;
    startDetached(detail->deletePoll());
    // Deleting asks first, and the question is a route of its own on top of the page.
    ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() != detail; }));
    QWidget *dialog = navigator->topRoute();
    ASSERT_NE(dialog, detail);
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->text() == "Confirm")
            button->click();
    // Two held answers mean the deletion was sent while the load was still waiting. The load came
    // first, so it is number 0; after its release the deletion takes that place, hence release(0)
    // twice.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));
    EXPECT_TRUE(detail->isBusy());
    // A successful deletion closes the page and may destroy it, so the raw pointer can't be used
    // to find out.
    QPointer<CampusActivityDetailScreen> guard(detail);
    backend->release(0); // the load
    letRealTimePass(20ms);
    ASSERT_TRUE(guard);
    EXPECT_EQ(detail->poll()->value("status").toString(), QStringLiteral("open"));
    backend->release(0); // the deletion
    ASSERT_TRUE(waitUntil([&] { return !guard || navigator->topRoute() != detail; }));
    // The dialog wasn't pushed through the fixture, so the last task is still the detail page's.
    // It yields true after a deletion.
    EXPECT_EQ(runSync(std::move(pushes.back())), QVariant(true));
    pushes.clear();
}

TEST_F(CampusPollsTest, DetailReloadsQuietlyEvery30SecondsOnlyOnTopAndWhileResumed)
{
    auto *detail = push(new CampusActivityDetailScreen(std::make_shared<CampusActivityApi>(), "p1"), "CampusActivityDetailScreen");
    ASSERT_TRUE(waitUntil([&] { return detail->poll().has_value() && !detail->isLoading(); }));
    // Drops the first load from the count, so what remains comes from the clock.
    backend->clearRequests();
    for (int tick = 0; tick < 3; ++tick) {
        // Each round moves the clock one full interval and waits for that load to end, so three
        // rounds must give exactly three requests.
        clock->advance(30s);
        ASSERT_TRUE(waitUntil([&] { return detailRequests() == tick + 1 && !detail->isLoading(); }));
    }
    EXPECT_EQ(detailRequests(), 3);

    backend->clearRequests();
    // The same three intervals while paused must send nothing. The short real delays give an
    // unwanted request time to show up.
    AppLifecycle::shared().setState(AppLifecycle::State::Paused);
    for (int tick = 0; tick < 3; ++tick) {
        clock->advance(30s);
        letRealTimePass(10ms);
    }
    EXPECT_EQ(detailRequests(), 0);
    // The lifecycle object is shared by the process, so the state is put back for the rest of this
    // test and for the tests after it.
    AppLifecycle::shared().setState(AppLifecycle::State::Resumed);

    // With another page on top, neither the timer nor a live notice may load. The count hasn't
    // been cleared since before the pause, so the 0 below also covers the return to the resumed
    // state.
    push(new QWidget, "Above");
    for (int tick = 0; tick < 3; ++tick) {
        clock->advance(30s);
        letRealTimePass(10ms);
    }
    SocialLive::shared().notifyListeners();
    letRealTimePass(10ms);
    EXPECT_EQ(detailRequests(), 0);
    navigator->pop();
    letRealTimePass(10ms);
    // The clock isn't moved here: after the pop, the live notice alone is enough to bring a
    // reload.
    SocialLive::shared().notifyListeners();
    ASSERT_TRUE(waitUntil([&] { return detailRequests() == 1; }));
}

TEST_F(CampusPollsTest, DetailOffersTheOwnerControlsByStatus)
{
    // closeNow and cancel say whether each button exists, and line is the text under the options.
    struct Case {
        const char *status;
        qint64 endsIn;
        bool closeNow;
        bool cancel;
        const char *line;
    };
    // The second row is open by status but one second past its deadline: voting is over, yet the
    // owner can still close or cancel it. A closed poll can still be cancelled; cancelled and
    // completed ones offer neither button.
    const QList<Case> cases{
        {"open", 86400000, true, true, "Tap an option to vote or change your vote."},
        {"open", -1000, true, true, "Voting has closed. These are the final results."},
        {"closed", 86400000, false, true, "Voting has closed. These are the final results."},
        {"cancelled", 86400000, false, false, "This poll was cancelled. Voting is unavailable."},
        {"completed", -86400000, false, false, "Voting has closed. These are the final results."},
    };
    for (const Case &c : cases) {
        // Two cases share the status "open", so the suffix tells them apart in a failure message.
        SCOPED_TRACE(std::string(c.status) + (c.endsIn < 0 ? " past" : ""));
        detailPoll = pollMap("p1", c.status, c.endsIn, kPollViewer);
        auto *detail = push(new CampusActivityDetailScreen(std::make_shared<CampusActivityApi>(), "p1"), "CampusActivityDetailScreen");
        ASSERT_TRUE(waitUntil([&] { return detail->poll().has_value() && !detail->isLoading(); }));
        EXPECT_TRUE(detail->isOwner());
        EXPECT_TRUE(detail->deleteAction()->isVisibleTo(detail));
        EXPECT_EQ(detail->safetyActions(), nullptr);
        // A control that isn't offered doesn't exist at all, so these compare with nullptr. The
        // delete action is there for the owner in each of these states.
        EXPECT_EQ(detail->closeNowButton() != nullptr, c.closeNow);
        EXPECT_EQ(detail->cancelPollButton() != nullptr, c.cancel);
        EXPECT_EQ(detail->closingLabel()->text(), QString::fromLatin1(c.line));
        // Derived from the case and not read from the page, so the page's own idea of open is what
        // gets tested.
        const bool open = QLatin1String(c.status) == QLatin1String("open") && c.endsIn > 0;
        for (CampusPollOption *option : detail->options())
            EXPECT_EQ(option->isEnabled(), open);
        // Takes this page off before the next case pushes its own, so the pages don't pile up on
        // each other.
        navigator->pop();
        letRealTimePass(5ms);
    }
}

TEST_F(CampusPollsTest, DetailVotesByIndexAndShowsTheServersCountsAfterTheReload)
{
    auto *detail = push(new CampusActivityDetailScreen(std::make_shared<CampusActivityApi>(), "p1"), "CampusActivityDetailScreen");
    ASSERT_TRUE(waitUntil([&] { return detail->poll().has_value() && !detail->isLoading(); }));
    EXPECT_NE(detail->safetyActions(), nullptr);
    EXPECT_FALSE(detail->deleteAction()->isVisibleTo(detail));
    EXPECT_EQ(detail->headingLabel()->text(), QStringLiteral("3 votes \u2022 One vote per person"));
    ASSERT_EQ(detail->options().size(), 2);
    // myChoice is 9, the index of the second choice, so position 1 is the checked one.
    EXPECT_FALSE(detail->options().at(0)->isChecked());
    EXPECT_TRUE(detail->options().at(1)->isChecked());
    // The server's new total is 1, down from 3. A page that merely added a vote to its own count
    // would show 4, so the heading "1 vote" can come only from the reload.
    QJsonObject voted = pollMap("p1");
    voted.insert("myChoice", 4);
    voted.insert("totalVotes", 1);
    voted.insert("choices", QJsonArray{QJsonObject{{"index", 4}, {"label", "Yes"}, {"votes", 1}},
                                       QJsonObject{{"index", 9}, {"label", "No"}, {"votes", 0}}});
    detailPoll = voted;
    detail->options().at(0)->click();
    // The vote is counted before the page is done with it. Waiting for isBusy to end as well lets
    // the reload after the vote finish.
    ASSERT_TRUE(waitUntil([&] { return backend->count("PUT", "/campus-activities/p1/vote") == 1 && !detail->isBusy(); }));
    const QList<RecordedRequest> votes = backend->requestsTo("PUT", "/campus-activities/p1/vote");
    ASSERT_EQ(votes.size(), 1);
    // Tapping position 0 must send its index, 4.
    EXPECT_EQ(votes.first().json().toObject(), (QJsonObject{{"choice", 4}}));
    EXPECT_TRUE(detail->options().at(0)->isChecked());
    EXPECT_EQ(detail->headingLabel()->text(), QStringLiteral("1 vote \u2022 One vote per person"));

    // The poll is still open, but canVote is false: the options are disabled and the line gives
    // the campus as the reason.
    QJsonObject elsewhere = pollMap("p1");
    elsewhere.insert("canVote", false);
    detailPoll = elsewhere;
    QPointer<CampusActivityDetailScreen> alive(detail);
    ASSERT_TRUE(alive);
    runSync(detail->load());
    EXPECT_EQ(detail->closingLabel()->text(), QStringLiteral("Only users at this campus can vote."));
    for (CampusPollOption *option : detail->options())
        EXPECT_FALSE(option->isEnabled());

    // An answer that isn't a poll is turned into an error with a retry button, while what was
    // loaded earlier stays on the page.
    QJsonObject event = pollMap("p1");
    event.insert("kind", "event");
    detailPoll = event;
    runSync(detail->load());
    ASSERT_TRUE(detail->errorText().has_value());
    EXPECT_EQ(*detail->errorText(), QStringLiteral("StateError: This poll is unavailable."));
    EXPECT_NE(detail->retryButton(), nullptr);
    EXPECT_NE(detail->summary(), nullptr); // the poll shown before stays
}

TEST_F(CampusPollsTest, AFailedDeletionLeavesThePageAsItWasAndQuietReloadsGoOn)
{
    detailPoll = pollMap("p1", "open", 86400000, kPollViewer);
    auto *detail = push(new CampusActivityDetailScreen(std::make_shared<CampusActivityApi>(), "p1"), "CampusActivityDetailScreen");
    ASSERT_TRUE(waitUntil([&] { return detail->poll().has_value() && !detail->isLoading(); }));
    // Keeps a load waiting while the deletion runs and fails, so the test covers the loading state
    // as well as the busy one.
    holdDetail = true;
    startDetached(detail->load());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    deleteFails = true;
    startDetached(detail->deletePoll());
    ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() != detail; }));
    for (QPushButton *button : navigator->topRoute()->findChildren<QPushButton *>())
        if (button->text() == "Confirm")
            button->click();
    // The error dialog of the failed deletion.
    ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() != detail && backend->count("DELETE", "/campus-activities/p1") == 1; }));
    // Lets the interrupted load get its answer while the error dialog is still open; the page must
    // not be left loading for good.
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !detail->isLoading(); }));
    // Closes the error dialog. The page counts as free again once the dialog is gone and it is
    // back on top.
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return !detail->isBusy() && navigator->topRoute() == detail; }));
    EXPECT_FALSE(detail->isLoading());
    EXPECT_TRUE(detail->deleteAction()->isEnabled());
    // The hold must be off before the clock moves, so that the timed load can complete. One
    // request after 30 seconds shows that the failed deletion didn't stop the timer.
    holdDetail = false;
    backend->clearRequests();
    clock->advance(30s);
    ASSERT_TRUE(waitUntil([&] { return detailRequests() == 1; }));
}

// ---- List ----

TEST_F(CampusPollsTest, ListSearchesOnce300msAfterTheLastKeyWithTheTrimmedText)
{
    auto *screen = push(new CampusActivityScreen(std::make_shared<SocialApi>(), "poll"), "CampusActivityScreen");
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    // Fixes the exact order and defaults of the query: the search is sent even when empty, and
    // institutionId is left out while no campus is chosen.
    EXPECT_EQ(queryString(listRequests().first().query), "kind=poll&search=&mine=false&status=all&page=1");
    backend->clearRequests();
    // Five keys come 100 ms apart, so 500 ms go by in the loop. A wait that didn't start again
    // with each key would already have searched in here.
    for (const char *text : {"l", "li", "lib", " libr", " libra "}) {
        screen->searchController()->setText(QString::fromLatin1(text));
        screen->searchChanged(QString::fromLatin1(text));
        clock->advance(100ms);
    }
    // The loop moved the clock 100 ms past the last key. Another 199 makes 299, one short of the
    // wait, and the next single millisecond completes the 300.
    clock->advance(199ms);
    letRealTimePass(10ms);
    EXPECT_TRUE(listRequests().isEmpty());
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == 1 && !screen->isLoading(); }));
    EXPECT_EQ(listRequests().first().queryValue("search"), QStringLiteral("libra"));

    backend->clearRequests();
    // Unlike typing, the chips and the campus load without the clock being moved. Each of the
    // three changes adds one request, starts at page 1 and keeps the filters chosen before it.
    screen->mineChip()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    screen->statusChip("closed")->click();
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == 2 && !screen->isLoading(); }));
    screen->setCampus(QStringLiteral("uz"));
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == 3 && !screen->isLoading(); }));
    EXPECT_EQ(queryString(listRequests().at(0).query), "kind=poll&search=libra&mine=true&status=all&page=1");
    EXPECT_EQ(queryString(listRequests().at(1).query), "kind=poll&search=libra&mine=true&status=closed&page=1");
    EXPECT_EQ(queryString(listRequests().at(2).query),
              "kind=poll&search=libra&mine=true&status=closed&page=1&institutionId=uz");
}

TEST_F(CampusPollsTest, ListMergesPagesByIdAndAFirstPageBeatsARunningNextPage)
{
    pages = [](const RecordedRequest &request) {
        // This local name hides the fixture's page function, so the calls below need the class
        // name in front.
        const int page = request.queryValue("page").toInt();
        if (page == 1)
            return CampusPollsTest::page({"p1", "p2", "p3"}, true);
        // Page 2 repeats p2 with a new status ahead of the new p4. The merge must update p2 where
        // it stands, without adding it twice or moving it to the end.
        QJsonObject again = pollMap("p2", "closed");
        QJsonObject reply = CampusPollsTest::page({"p4"}, false);
        QJsonArray items = reply.value("items").toArray();
        items.prepend(again);
        reply.insert("items", items);
        return reply;
    };
    auto *screen = push(new CampusActivityScreen(std::make_shared<SocialApi>(), "poll"), "CampusActivityScreen");
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading() && !screen->isLoadingMore() && screen->page() == 2; }));
    EXPECT_EQ(shownIds(screen), (QStringList{"p1", "p2", "p3", "p4"}));
    EXPECT_EQ(screen->items().at(1).value("status").toString(), QStringLiteral("closed"));
    EXPECT_FALSE(screen->hasMore());

    // A next page still running when a first page starts is dropped.
    int firstPages = 0;
    pages = [&firstPages](const RecordedRequest &request) {
        // The first call for page 1 says there is more, which sets off page 2; later calls say
        // there isn't. The second load therefore can't start another next page and blur the
        // result.
        if (request.queryValue("page") == "1")
            return CampusPollsTest::page({"p1"}, firstPages++ == 0);
        return CampusPollsTest::page({"p9"}, false);
    };
    holdPage = 2;
    runSync(screen->load());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(screen->isLoadingMore());
    // Switched off for later requests. The page 2 answer already held stays held and becomes the
    // late one.
    holdPage = 0;
    runSync(screen->load());
    EXPECT_EQ(shownIds(screen), (QStringList{"p1"}));
    EXPECT_FALSE(screen->isLoadingMore());
    // The late page would add p9. The list must keep p1 alone and stay on page 1, and loading more
    // must already have ended before this answer comes.
    backend->releaseAll();
    letRealTimePass(20ms);
    EXPECT_EQ(shownIds(screen), (QStringList{"p1"}));
    EXPECT_EQ(screen->page(), 1);
    // The lambda above holds a reference to firstPages, which ends with this function, while the
    // fixture could still call pages during tear-down. An empty page that captures nothing takes
    // its place.
    pages = [](const RecordedRequest &) { return CampusPollsTest::page({}, false); };
}

TEST_F(CampusPollsTest, ListRetryLoadsTheNextPageWhenItHasItemsElsePageOne)
{
    // The first load fails with nothing on show, which is the case where a retry must start from
    // page 1.
    listFailures = 1;
    auto *screen = push(new CampusActivityScreen(std::make_shared<SocialApi>(), "poll"), "CampusActivityScreen");
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading() && screen->errorText().has_value(); }));
    EXPECT_TRUE(screen->items().isEmpty());
    EXPECT_EQ(*screen->errorText(), QStringLiteral("Polls unavailable (UNAVAILABLE, HTTP 409)"));
    backend->clearRequests();
    pages = [](const RecordedRequest &request) {
        return request.queryValue("page") == "1" ? CampusPollsTest::page({"p1", "p2"}, true) : CampusPollsTest::page({"p3"}, false);
    };
    failPage = 2; // the next page the first page sets off fails
    // One retry gives two requests: page 1 succeeds and says there is more, then page 2 fails. The
    // polls of page 1 stay on show beside the error.
    screen->retry();
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == 2 && !screen->isLoadingMore() && !screen->isLoading(); }));
    EXPECT_EQ(listRequests().at(0).queryValue("page"), QStringLiteral("1"));
    EXPECT_EQ(listRequests().at(1).queryValue("page"), QStringLiteral("2"));
    EXPECT_EQ(shownIds(screen), (QStringList{"p1", "p2"}));
    ASSERT_TRUE(screen->errorText().has_value());
    // While the error shows, reaching the end loads nothing.
    screen->onScroll();
    letRealTimePass(10ms);
    EXPECT_EQ(listRequests().size(), 2);
    // Now there are items, so the retry asks for page 2 and not page 1 again. failPage was reset
    // by the failure, so the request succeeds and p3 is added.
    screen->retry();
    ASSERT_TRUE(waitUntil([&] { return listRequests().size() == 3 && !screen->isLoadingMore(); }));
    EXPECT_EQ(listRequests().at(2).queryValue("page"), QStringLiteral("2"));
    EXPECT_FALSE(screen->errorText().has_value());
    EXPECT_EQ(shownIds(screen), (QStringList{"p1", "p2", "p3"}));
}

TEST_F(CampusPollsTest, ListNotificationSwitchFollowsTheSubscriptionsAndReloads)
{
    // "hit" is subscribed for events and not for polls, so its switch must be off on the poll
    // list: the institution and the kind both have to match.
    subscriptionItems = {QJsonObject{{"institutionId", "uz"}, {"kind", "poll"}},
                         QJsonObject{{"institutionId", "hit"}, {"kind", "event"}}};
    auto *screen = push(new CampusActivityScreen(std::make_shared<SocialApi>(), "poll"), "CampusActivityScreen");
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    EXPECT_FALSE(screen->notifyRow()->isVisibleTo(screen));
    screen->setCampus(QStringLiteral("hit"));
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    EXPECT_TRUE(screen->notifyRow()->isVisibleTo(screen));
    EXPECT_FALSE(screen->notifySwitch()->isOn());
    screen->setCampus(QStringLiteral("uz"));
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    EXPECT_TRUE(screen->notifySwitch()->isOn());
    backend->clearRequests();
    // The switch is on, so the click sends enabled as false. The handler then empties the
    // subscriptions, and the page loads its list exactly once more.
    screen->notifySwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->isSubscribing() && !screen->isLoading(); }));
    const QList<RecordedRequest> puts = backend->requestsTo("PUT", "/campus-activities/subscriptions");
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts.first().json().toObject(), (QJsonObject{{"institutionId", "uz"}, {"kind", "poll"}, {"enabled", false}}));
    EXPECT_EQ(listRequests().size(), 1);
    EXPECT_FALSE(screen->notifySwitch()->isOn());
    screen->setCampus(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    EXPECT_FALSE(screen->notifyRow()->isVisibleTo(screen));
}

TEST_F(CampusPollsTest, ScreenshotsOfTheListDetailAndEditor)
{
    // Five hours before its deadline and limited to one campus. Together with the others, the list
    // shows an open, a cancelled, a restricted and an expired poll.
    QJsonObject restricted = pollMap("p3", "open", 3600000 * 5);
    restricted.insert("restrictToCampus", true);
    restricted.insert("institutionId", "uz");
    pages = [=](const RecordedRequest &) {
        return QJsonObject{{"items", QJsonArray{pollMap("p1"), pollMap("p2", "cancelled"), restricted,
                                                pollMap("p4", "open", -60000)}},
                           {"hasMore", false}};
    };
    // Two themes at two widths make four rounds of three pictures. The file names carry the theme
    // and width, so no picture replaces another.
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (int width : {1280, 800}) {
            navigator->resize(width, 900);
            auto *screen = push(new CampusActivityScreen(std::make_shared<SocialApi>(), "poll"), "CampusActivityScreen");
            ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
            letRealTimePass(20ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("campus_polls_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        navigator->size())
                             .isEmpty());
            auto *detail = push(new CampusActivityDetailScreen(screen->activities(), "p1"), "CampusActivityDetailScreen");
            ASSERT_TRUE(waitUntil([&] { return detail->poll().has_value() && !detail->isLoading(); }));
            letRealTimePass(20ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("campus_poll_detail_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        navigator->size())
                             .isEmpty());
            // Takes the detail page away so that the editor opens straight over the list. Both use
            // the list's activities object, so the list stays until the round ends.
            navigator->pop();
            letRealTimePass(5ms);
            auto *editor = push(new CampusActivityEditor(screen->activities(), "poll"), "CampusActivityEditor");
            // Saving the empty form puts its field errors into the picture.
            runSync(editor->save());
            letRealTimePass(20ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("campus_poll_editor_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        navigator->size())
                             .isEmpty());
            navigator->pop();
            letRealTimePass(5ms);
            navigator->pop();
            letRealTimePass(5ms);
            pushes.clear();
        }
    }
}

TEST_F(CampusPollsTest, ListHeadScrollsWithTheCardsAndGrowsWithTheSwitch)
{
    // Eight cards make the list taller than the window, so it can scroll by the 100 pixels used
    // below.
    pages = [](const RecordedRequest &) {
        return CampusPollsTest::page({"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8"}, false);
    };
    auto *screen = push(new CampusActivityScreen(std::make_shared<SocialApi>(), "poll"), "CampusActivityScreen");
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    TimelineView *list = screen->list();
    ASSERT_TRUE(waitUntil([&] {
        // A row has a live widget only while the list keeps one for it. Waiting for the measuring
        // to end as well keeps row heights from shifting during the position checks.
        return list->liveRow(QStringLiteral("polls:head")) && list->liveRow(QStringLiteral("poll:p1")) && !list->measuringInBackground();
    }));
    QWidget *head = list->liveRow(QStringLiteral("polls:head"));
    ASSERT_NE(head, nullptr);
    for (QWidget *part : {static_cast<QWidget *>(screen->searchController()), static_cast<QWidget *>(screen->campusPicker()),
                          static_cast<QWidget *>(screen->mineChip()), screen->notifyRow()})
        EXPECT_TRUE(head->isAncestorOf(part));
    QWidget *firstCard = list->liveRow(QStringLiteral("poll:p1"));
    ASSERT_NE(firstCard, nullptr);
    // QRect::bottom() is top plus height minus 1, so a head from 0 with height 200 ends at 199 and
    // a card at 200 passes. A larger bottom would mean the card is covered.
    EXPECT_LE(head->geometry().bottom(), firstCard->geometry().top());

    // Measured against the screen and not the head, so the chip's position changes only if the
    // head really moves with the scroll.
    const int before = screen->mineChip()->mapTo(screen, QPoint(0, 0)).y();
    list->verticalScrollBar()->setValue(100);
    ASSERT_TRUE(waitUntil([&] { return screen->mineChip()->mapTo(screen, QPoint(0, 0)).y() == before - 100; }));
    EXPECT_EQ(screen->mineChip()->mapTo(screen, QPoint(0, 0)).y(), before - 100);
    // Back to the top, so the growth checked next isn't mixed up with a scroll offset.
    list->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(waitUntil([&] { return screen->mineChip()->mapTo(screen, QPoint(0, 0)).y() == before; }));

    // Choosing a campus shows the notification switch: the head's row grows and the cards move
    // down under it instead of being covered.
    const int headHeight = head->height();
    screen->setCampus(QStringLiteral("uz"));
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    ASSERT_TRUE(waitUntil([&] { return list->liveRow(QStringLiteral("polls:head"))->height() > headHeight; }));
    // Both rows are looked up again, since the list may have replaced their widgets while it laid
    // the rows out anew.
    head = list->liveRow(QStringLiteral("polls:head"));
    firstCard = list->liveRow(QStringLiteral("poll:p1"));
    ASSERT_NE(firstCard, nullptr);
    EXPECT_LE(head->geometry().bottom(), firstCard->geometry().top());
    EXPECT_TRUE(screen->notifyRow()->isVisible());
}
