/*
 * Exercises the freelance hub against a scripted backend: list queries, paging, switching views
 * and the pages opened from it. A test queues replies with serve(), opens the screen, clicks its
 * buttons and waits until loading ends, then compares the rows with the requests recorded so far.
 * The replies are used up in order, so the order of the clicks decides which one a request gets.
 * Pages opened from the hub are closed by popping the navigator, with true standing for success.
 */
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/screens/freelance/freelance_screen.h"
#include "app/screens/freelance/freelance_task_editor.h"
#include "app/screens/freelance/task_detail.h"
#include "app/screens/marketplace/market_orders_screen.h"
#include "app/screens/marketplace/marketplace_screen.h"
#include "app/screens/marketplace/service_edit_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/timeline_view.h"
#include "engine/navigator.h"
#include "tests/screens/freelance/freelance_fixture.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using Query = QList<QPair<QString, QString>>;

// Tasks are titled "Task a" for the id "a", or the prefix followed by the id, which lets a test
// tell from the titles which reply the rows came from.
QJsonArray taskArray(std::initializer_list<const char *> ids, const QString &prefix = {})
{
    QJsonArray tasks;
    for (const char *id : ids) {
        QJsonObject task = freelanceTask(QLatin1String(id));
        if (!prefix.isEmpty())
            task.insert("title", prefix + QLatin1String(id));
        tasks.append(task);
    }
    return tasks;
}

QStringList titlesOf(const QList<QJsonObject> &rows)
{
    QStringList titles;
    for (const QJsonObject &row : rows)
        titles << row.value("title").toString();
    return titles;
}

// Opens the hub in a signed-in session whose user is "me". The recorded list queries are the main
// evidence in these tests, since they show which mode, page, search and category the screen asked
// for.
class FreelanceScreenTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        clock->setNowMs(utcMs("2025-01-06T12:00:00.000Z"));
        // The screen takes its viewer id from this reply.
        backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "me"}, {"displayName", "Me"}}}}));
        navigator = std::make_unique<Navigator>();
        navigator->resize(1024, 720);
        navigator->show();
    }
    void TearDown() override
    {
        // Destroys the pages while the base fixture's backend is still there.
        navigator.reset();
        BackendTest::TearDown();
    }
    // Answers each task list request with the next reply given (the last one repeats).
    void serve(QList<FakeReply> replies)
    {
        // The handler outlives this call and is run once per request, so the queue is shared with
        // it. The list must not be empty, because the last reply is kept and read again. Calling
        // serve() anew replaces whatever was left in the queue.
        auto queue = std::make_shared<QList<FakeReply>>(std::move(replies));
        backend->on("GET", "/freelance/tasks", [queue](const RecordedRequest &) {
            return queue->size() > 1 ? queue->takeFirst() : queue->first();
        });
    }
    // The navigator owns the screen. The result of the push is kept so that it stays pending while
    // the screen is open.
    FreelanceScreen *open()
    {
        auto *screen = new FreelanceScreen(std::make_shared<AccommodationApi>());
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(screen, QStringLiteral("FreelanceScreen")));
        return screen;
    }
    // In order of arrival, counted from the start of the test and not from the last serve().
    QList<Query> queries() const
    {
        QList<Query> sent;
        for (const RecordedRequest &request : backend->requestsTo("GET", "/freelance/tasks"))
            sent << request.query;
        return sent;
    }
    // Tells that no load is running, but not which one has ended. Waits that follow a particular
    // request therefore also check a row or request count.
    static bool settled(FreelanceScreen *screen) { return !screen->loading(); }

    FixedZone zone{"EET-2"};
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<Pending<QVariant>> pushed;
};

FakeReply page(const QJsonArray &tasks, bool hasMore = false)
{
    return FakeReply::json(QJsonObject{{"tasks", tasks}, {"hasMore", hasMore}});
}

TEST(FreelanceMerge, RepeatedIdsReplaceTheirRowInPlace)
{
    // Builds records from id and title pairs, so that the table below shows just the two fields
    // that matter.
    const auto rows = [](std::initializer_list<std::pair<const char *, const char *>> list) {
        QList<QJsonObject> out;
        for (const auto &[id, title] : list) {
            QJsonObject task = freelanceTask(QLatin1String(id));
            task.insert("title", QLatin1String(title));
            out << task;
        }
        return out;
    };
    struct Case {
        const char *name;
        QList<QJsonObject> held;
        QList<QJsonObject> page;
        QStringList titles;
    };
    // A repeated id keeps its first position and takes the newest record. With A, B, C held and a
    // page of b, d, a, rows B and A are replaced where they stand and D goes to the end. The same
    // holds for an id that occurs twice within one page.
    const Case cases[] = {
        {"new ids are appended", rows({{"a", "A"}}), rows({{"b", "B"}, {"c", "C"}}), {"A", "B", "C"}},
        {"a repeat replaces its row where it stands", rows({{"a", "A"}, {"b", "B"}, {"c", "C"}}), rows({{"b", "B2"}, {"d", "D"}, {"a", "A2"}}),
         {"A2", "B2", "C", "D"}},
        {"a repeat inside one page", {}, rows({{"a", "A"}, {"b", "B"}, {"a", "A2"}}), {"A2", "B"}},
        {"an empty page", rows({{"a", "A"}}), {}, {"A"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(titlesOf(FreelanceScreen::mergeById(c.held, c.page)), c.titles);
    }
}

// The queries in the order the user causes them: first page, search after the pause, a category,
// the next page, a view switch (no category, empty search), and "Retry" after a failed next page.
TEST_F(FreelanceScreenTest, ListQueriesInOrder)
{
    // The single reply serves the five requests, and its hasMore keeps the "Load more" button in
    // use.
    serve({page(taskArray({"a", "b"}), true)});
    FreelanceScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return settled(screen) && screen->rows().size() == 2; }));
    EXPECT_EQ(screen->viewerId(), QStringLiteral("me"));

    // The leading space is trimmed before sending, so the server gets "lib". Four key presses lead
    // to one query.
    QTest::keyClicks(screen->searchField(), QStringLiteral(" lib"));
    // The pause is 300 ms on the fake clock: at 299 nothing may be sent, and one more millisecond
    // sends the search. The real wait in between gives a request that came too early time to be
    // recorded.
    clock->advance(std::chrono::milliseconds(299));
    letRealTimePass(std::chrono::milliseconds(30));
    EXPECT_EQ(queries().size(), 1); // still inside the pause
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return queries().size() == 2 && settled(screen); }));

    // A change of category starts again at page 1, and the load after it asks for page 2 with the
    // same search and category.
    screen->categoryChip(QStringLiteral("Errands"))->click();
    ASSERT_TRUE(waitUntil([&] { return queries().size() == 3 && settled(screen); }));
    screen->loadMoreButton()->click();
    ASSERT_TRUE(waitUntil([&] { return queries().size() == 4 && settled(screen); }));

    screen->headerButton(QStringLiteral("My work"))->click();
    ASSERT_TRUE(waitUntil([&] { return queries().size() == 5 && settled(screen); }));
    EXPECT_TRUE(screen->searchField()->text().isEmpty());
    EXPECT_EQ(screen->category(), QStringLiteral("errand")); // kept, not sent

    const QList<Query> expected{
        {{"mode", "browse"}, {"page", "1"}, {"search", ""}},
        {{"mode", "browse"}, {"page", "1"}, {"search", "lib"}},
        {{"mode", "browse"}, {"page", "1"}, {"search", "lib"}, {"category", "errand"}},
        {{"mode", "browse"}, {"page", "2"}, {"search", "lib"}, {"category", "errand"}},
        {{"mode", "mine"}, {"page", "1"}, {"search", ""}},
    };
    // Names and values are compared as ordered pairs, so a change in the order of the parameters
    // fails as well.
    EXPECT_EQ(queries(), expected);
    EXPECT_EQ(backend->count("GET", "/auth/me"), 1); // the viewer id is fetched once
}

TEST_F(FreelanceScreenTest, PagesMergeByIdAndRetryAsksTheFailedPageAgain)
{
    // The second page brings one new task and a changed copy of "a", as happens when the list
    // shifts between two requests.
    QJsonArray second = taskArray({"c"});
    QJsonObject repeat = freelanceTask("a");
    repeat.insert("title", "Task a, changed");
    second.append(repeat);
    serve({page(taskArray({"a", "b"}), true), FakeReply::error(500, "server_error", "Server error"), page(second, false)});
    FreelanceScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return settled(screen) && screen->rows().size() == 2; }));

    screen->loadMoreButton()->click();
    ASSERT_TRUE(waitUntil([&] { return settled(screen) && screen->error().has_value(); }));
    // A failed next page must not cost the user the rows already loaded, and hasMore stays true so
    // that the page can still be asked for.
    EXPECT_EQ(screen->rows().size(), 2); // kept
    EXPECT_TRUE(screen->hasMore());
    // isVisibleTo() looks at the button's state within the screen and doesn't depend on whether
    // the window itself is showing.
    EXPECT_TRUE(screen->retryButton()->isVisibleTo(screen));
    EXPECT_EQ(screen->footerText()->text(), screen->error().value());

    screen->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return settled(screen) && !screen->error() && screen->rows().size() == 3; }));
    // The changed "a" takes its old place at the top and "c" is appended, so four received records
    // give three rows.
    EXPECT_EQ(titlesOf(screen->rows()), QStringList({"Task a, changed", "Task b", "Task c"}));
    EXPECT_FALSE(screen->hasMore());
    EXPECT_FALSE(screen->loadMoreButton()->isVisibleTo(screen));
    EXPECT_EQ(screen->page(), 2);
    QStringList pages;
    // The page is the second pair of a query, after the mode. The failed page 2 is asked for
    // again, neither skipped nor replaced by page 1.
    for (const Query &query : queries())
        pages << query.value(1).second;
    EXPECT_EQ(pages, QStringList({"1", "2", "2"}));
}

TEST_F(FreelanceScreenTest, FailedFirstPageRetriesPageOneAndEmptyListsSaySo)
{
    // The first reply is well-formed JSON but has no task list. It must count as a failure and not
    // as an empty list, or the user would be told that nothing matches.
    serve({FakeReply::json(QJsonObject{{"hasMore", false}}), page({}, false)});
    FreelanceScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return settled(screen) && screen->error().has_value(); }));
    EXPECT_TRUE(screen->rows().isEmpty());
    screen->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return settled(screen) && !screen->error(); }));
    EXPECT_EQ(queries().value(1).value(1).second, QStringLiteral("1"));
    // The text for an empty list depends on the view: Find work speaks of the search, My work of
    // the user's own tasks.
    EXPECT_EQ(screen->footerText()->text(), QStringLiteral("No open tasks match your search."));
    screen->headerButton(QStringLiteral("My work"))->click();
    ASSERT_TRUE(waitUntil([&] { return settled(screen) && queries().size() == 3; }));
    EXPECT_EQ(screen->footerText()->text(), QStringLiteral("Your posted tasks and offers will appear here."));
}

// A reply that arrives after a view switch changes nothing; "Load more" while loading sends nothing.
TEST_F(FreelanceScreenTest, LateRepliesAreDropped)
{
    serve({page(taskArray({"a"}), true)});
    FreelanceScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return settled(screen) && screen->rows().size() == 1; }));

    FakeReply held = page(taskArray({"late"}, "Late "), true);
    held.held();
    // Replaces the earlier queue: the next page gets the held reply, and the request after it,
    // from My work, is answered at once.
    serve({held, page(taskArray({"m"}, "Mine "), false)});
    screen->loadMoreButton()->click();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(screen->loading());
    // load() returns without sending while another load is running. If it did send, it would take
    // the reply meant for My work.
    runSync(screen->load(true)); // a second "Load more" while one runs
    EXPECT_EQ(queries().size(), 2);

    // A view switch, unlike "Load more", starts its request even though the held one is still
    // open.
    screen->headerButton(QStringLiteral("My work"))->click();
    ASSERT_TRUE(waitUntil([&] { return settled(screen) && queries().size() == 3; }));
    // Released after the new list is in place, when a late reply would do the most harm: it would
    // append "Late late" and set hasMore to true.
    backend->releaseAll();
    letRealTimePass(std::chrono::milliseconds(100));
    EXPECT_EQ(titlesOf(screen->rows()), QStringList({"Mine m"}));
    EXPECT_EQ(screen->view(), FreelanceView::mine);
    EXPECT_FALSE(screen->hasMore());
}

// Posting from Find work switches to My work; a new service in Services gives a fresh marketplace.
TEST_F(FreelanceScreenTest, PostingAndOfferingSwitchViews)
{
    serve({page(taskArray({"a"}), false)});
    FreelanceScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return settled(screen); }));

    Pending<void> posting(screen->postTask());
    ASSERT_TRUE(waitUntil([&] { return navigator->findChild<FreelanceTaskEditor *>() != nullptr; }));
    // Closes the editor with the value it gives after a successful post, without filling in the
    // form.
    navigator->pop(true);
    ASSERT_TRUE(posting.waitDone());
    ASSERT_TRUE(waitUntil([&] { return settled(screen) && queries().size() == 2; }));
    EXPECT_EQ(screen->view(), FreelanceView::mine);
    EXPECT_EQ(queries().last().value(0).second, QStringLiteral("mine"));
    screen->headerButton(QStringLiteral("Service bookings"))->click();
    MarketOrdersScreen *bookings = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (bookings = navigator->findChild<MarketOrdersScreen *>()) != nullptr; }));
    // The button opens the bookings from the buyer's side, for services, with no status filter.
    EXPECT_EQ(bookings->mode(), QStringLiteral("buying"));
    EXPECT_EQ(bookings->status(), std::nullopt);
    EXPECT_EQ(bookings->kind(), QStringLiteral("service"));
    navigator->pop();
    // Waits until the bookings page is really gone, so that the next pages open over the hub
    // alone.
    ASSERT_TRUE(waitUntil([&] { return navigator->findChild<MarketOrdersScreen *>() == nullptr; }));

    // Back from the editor without a result changes nothing.
    Pending<void> leaving(screen->postTask());
    ASSERT_TRUE(waitUntil([&] { return navigator->findChild<FreelanceTaskEditor *>() != nullptr; }));
    // Popping without a value means that the user left the editor, so the screen keeps its view
    // and sends no new query. The short wait gives a wrong one time to show up.
    navigator->pop();
    ASSERT_TRUE(leaving.waitDone());
    letRealTimePass(std::chrono::milliseconds(50));
    EXPECT_EQ(queries().size(), 2);

    Pending<void> offering(screen->offerService());
    ASSERT_TRUE(waitUntil([&] { return navigator->findChild<ServiceEditScreen *>() != nullptr; }));
    navigator->pop(true);
    ASSERT_TRUE(offering.waitDone());
    EXPECT_EQ(screen->view(), FreelanceView::services);
    ASSERT_NE(screen->services(), nullptr);
    EXPECT_TRUE(screen->services()->isServices());
    // A QPointer turns null when its object is destroyed, so it can tell later whether this
    // marketplace was replaced.
    const QPointer<MarketplaceScreen> first = screen->services();

    Pending<void> again(screen->offerService());
    ASSERT_TRUE(waitUntil([&] { return navigator->findChild<ServiceEditScreen *>() != nullptr; }));
    navigator->pop(true);
    ASSERT_TRUE(again.waitDone());
    // The second offer was made with Services already showing, where a switch of view alone would
    // leave the old list without the new service. The old marketplace is destroyed and another
    // takes its place.
    EXPECT_EQ(screen->servicesKey(), 1);
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(screen->services(), nullptr);
    EXPECT_EQ(queries().size(), 2); // the Services view loads no tasks
}

// Coming back from a task's detail reloads the first page.
TEST_F(FreelanceScreenTest, ReturningFromADetailReloads)
{
    serve({page(taskArray({"a"}), false)});
    // The pattern covers the detail path of a task, while the list path stays with the handler set
    // by serve().
    backend->on("GET", "/freelance/tasks/*", FakeReply::json(QJsonObject{{"task", freelanceTask("a")}, {"offers", QJsonArray()}}));
    FreelanceScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return settled(screen) && screen->rows().size() == 1; }));
    Pending<void> opening(screen->openTask(screen->rows().first()));
    ASSERT_TRUE(waitUntil([&] { return navigator->findChild<TaskDetail *>() != nullptr; }));
    navigator->pop();
    ASSERT_TRUE(opening.waitDone());
    // Checked without waiting, so the reload must have been sent by the time openTask() finishes.
    EXPECT_EQ(queries().size(), 2);
    EXPECT_EQ(backend->count("GET", "/freelance/tasks/a"), 1);
}

TEST_F(FreelanceScreenTest, Screenshots)
{
    QJsonArray tasks;
    const char *statuses[] = {"open", "assigned", "delivered", "completed", "cancelled"};
    for (int i = 0; i < 5; ++i) {
        // The deadline is two days after the clock's time, so the open task is pictured as open
        // and not as expired.
        QJsonObject task = freelanceTask(QString::number(i), QLatin1String(statuses[i]), "2025-01-08T13:05:00.000Z");
        task.insert("title", QStringLiteral("Pick up my printed notes %1").arg(i));
        task.insert("location", "HIT library");
        task.insert("budgetCents", 500 + i * 250);
        tasks.append(task);
    }
    serve({page(tasks, true)});
    for (const char *theme : {"light", "dark"}) {
        // The theme is chosen before the screen is built, so its widgets are created under it.
        useCatalogueTheme(QLatin1String(theme));
        FreelanceScreen *screen = open();
        ASSERT_TRUE(waitUntil([&] { return settled(screen) && screen->rows().size() == 5; }));
        for (int width : {1280, 800}) {
            navigator->resize(width, 800);
            letRealTimePass(std::chrono::milliseconds(30));
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("freelance_hub_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        QSize(width, 800)).isEmpty());
        }
        screen->headerButton(QStringLiteral("Services"))->click();
        ASSERT_NE(screen->services(), nullptr);
        letRealTimePass(std::chrono::milliseconds(100));
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("freelance_services_%1").arg(QLatin1String(theme)), QSize(1280, 800)).isEmpty());
        // Drops the old result and replaces the navigator, which destroys the screen with it, so
        // the next theme starts without the previous screen underneath. The width loop gives the
        // new window its size.
        pushed.reset();
        navigator = std::make_unique<Navigator>();
        navigator->show();
    }
}

} // namespace
} // namespace nestova::test
