/*
 * Tests a paged list of a user's connections against a fake backend, from the merge rule up to the
 * opened screen. A test first registers replies on the backend, then pushes a screen on the
 * navigator, which begins to load without being told to, and then polls with waitUntil until the
 * list settles. Replies are looked up at the moment of each request, so a test changes what the
 * next load gets by changing the reply before it triggers that load. The recorded requests show
 * which cursors went out, and a short pause comes before checks that nothing more was sent.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "app/screens/user/profile_social_summary.h"
#include "app/screens/user/user_connections_screen.h"
#include "app/screens/user/user_reels_screen.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/loading_skeleton.h"
#include "app/widgets/timeline_row.h"
#include "app/widgets/timeline_view.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// Without a name the display name is built from the id, so account("a1") reads "Name of a1". Names
// given by the tests begin with "new" where a record has to be told apart from an earlier one with
// the same id.
QJsonObject account(const QString &id, const QString &name = {})
{
    return QJsonObject{{"id", id}, {"username", id}, {"displayName", name.isEmpty() ? "Name of " + id : name}, {"photoUrl", QJsonValue::Null}};
}

// The range is half open: accounts(3, 5) gives a3 and a4, and equal bounds give an empty array.
// Adjoining pages can therefore share a bound without repeating an account.
QJsonArray accounts(int from, int to)
{
    QJsonArray users;
    for (int i = from; i < to; ++i)
        users.append(account(QStringLiteral("a%1").arg(i)));
    return users;
}

// Folds order, identity and record version into one comparable list. The id gets a "*" when the
// display name starts with "new", so account("b", "new b") becomes "b*". The match is case
// sensitive, which keeps the default "Name of b" unmarked.
QStringList connectionIdsOf(const QList<QJsonObject> &users)
{
    QStringList ids;
    for (const QJsonObject &user : users)
        ids << user.value("id").toString() + (user.value("displayName").toString().startsWith("new") ? "*" : "");
    return ids;
}

class UserConnectionsScreenTest : public BackendTest {
protected:
    // The base fixture comes first because the tests register their replies on its backend. The
    // window size is part of the tests: at 600 high, six rows leave the list asking for more,
    // while fifty rows do not.
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        api = std::make_shared<SocialApi>();
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 600);
        navigator->show();
    }
    // Runs in the reverse order of SetUp, so the navigator is gone before the base fixture takes
    // down what the screens were talking to.
    void TearDown() override
    {
        navigator.reset();
        BackendTest::TearDown();
    }
    // Serves the pages by the cursor sent ("" for the first).
    void serve(std::shared_ptr<QHash<QString, FakeReply>> pages)
    {
        // The handler shares the hash with the test and reads it on each request, so an insert
        // made after serve() changes later replies. A cursor with no entry gets a 404, which turns
        // an unexpected page request into a visible error.
        backend->on("GET", "/social/users/*/connections", [pages](const RecordedRequest &request) {
            return pages->value(request.queryValue(QStringLiteral("before")), FakeReply::error(404, "not_found", "No such page"));
        });
    }
    // Returns before the first page has arrived, so the caller has to wait for the state it needs.
    // Each call replaces the pending result kept from the push before it.
    UserConnectionsScreen *open(const QString &kind = QStringLiteral("followers"))
    {
        auto *screen = new UserConnectionsScreen(api, QStringLiteral("u7"), kind);
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(screen, QStringLiteral("UserConnectionsScreen")));
        return screen;
    }
    // Lists the cursors in the order the requests came, with "" standing for a first page. The
    // path is fixed to u7, the user that open() passes to the screen.
    QStringList cursorsSent() const
    {
        QStringList sent;
        for (const RecordedRequest &request : backend->requestsTo("GET", "/social/users/u7/connections"))
            sent << request.queryValue(QStringLiteral("before"));
        return sent;
    }

    std::shared_ptr<SocialApi> api;
    std::unique_ptr<Navigator> navigator;
    // Holds the result of the latest push for as long as its route is up; the screenshot test lets
    // go of it before popping the route.
    std::unique_ptr<Pending<QVariant>> pushed;
};

// Calls the merge directly, with no screen or backend, so the order and the choice of record are
// checked apart from paging.
TEST(UserConnectionsMerge, ById)
{
    struct Case {
        const char *name;
        QList<QJsonObject> held;
        QList<QJsonObject> page;
        QStringList expected; // "*" marks the newer record
    };
    // In the second case b and a are already held, so their new records go into places 1 and 0, c
    // is untouched and d is appended: a*, b*, c, d. The third case starts with nothing held, which
    // shows that repeats are also found among the rows the same page has just added.
    const Case cases[] = {
        {"plain append", {account("a"), account("b")}, {account("c")}, {"a", "b", "c"}},
        {"repeats keep their first place with the newer record",
         {account("a"), account("b"), account("c")},
         {account("b", "new b"), account("d"), account("a", "new a")},
         {"a*", "b*", "c", "d"}},
        {"a repeat inside one page", {}, {account("a"), account("b"), account("a", "new a")}, {"a*", "b"}},
        {"nothing new", {account("a")}, {}, {"a"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(connectionIdsOf(UserConnectionsScreen::mergeById(c.held, c.page)), c.expected);
    }
}

// The list fills a screen too short to scroll, stops at a repeated cursor, and shows each account once.
TEST_F(UserConnectionsScreenTest, PagesUntilTheCursorRepeats)
{
    auto pages = std::make_shared<QHash<QString, FakeReply>>();
    pages->insert("", FakeReply::json(QJsonObject{{"users", accounts(0, 3)}, {"nextCursor", "c1"}}));
    // This page brings a3, a4 and a newer a1. The list grows from three to five, not six, because
    // a1 is replaced where it stands.
    QJsonArray second = accounts(3, 5);
    second.append(account("a1", "new a1"));
    pages->insert("c1", FakeReply::json(QJsonObject{{"users", second}, {"nextCursor", "c2"}}));
    // The reply to c2 names c2 as its next cursor. Its account a5 still joins the list, making
    // six, but the cursor is dropped; following it would ask for the same page forever.
    pages->insert("c2", FakeReply::json(QJsonObject{{"users", accounts(5, 6)}, {"nextCursor", "c2"}}));
    serve(pages);
    UserConnectionsScreen *screen = open();
    // All three conditions are needed, since the sixth user alone would not show that loading had
    // ended and the cursor was cleared.
    ASSERT_TRUE(waitUntil([&] { return screen->users().size() == 6 && !screen->loading() && !screen->cursor(); }));
    EXPECT_EQ(connectionIdsOf(screen->users()), QStringList({"a0", "a1*", "a2", "a3", "a4", "a5"}));
    // Gives a fourth request time to show up before the list of cursors is compared.
    letRealTimePass(std::chrono::milliseconds(100));
    EXPECT_EQ(cursorsSent(), QStringList({"", "c1", "c2"}));
    EXPECT_EQ(backend->requestsTo("GET", "/social/users/u7/connections").value(0).queryValue("kind"), "followers");
    EXPECT_EQ(screen->placeholder(), nullptr);
    EXPECT_FALSE(screen->emptyLabel()->isVisibleTo(screen));
}

// A failed next page waits for "Retry", which asks for that page again; pulling down after a
// failure starts from the first page; an empty first page says so.
TEST_F(UserConnectionsScreenTest, FailureRetryAndEmpty)
{
    auto pages = std::make_shared<QHash<QString, FakeReply>>();
    pages->insert("", FakeReply::json(QJsonObject{{"users", accounts(0, 2)}, {"nextCursor", "c1"}}));
    // Two rows do not fill the window, so the screen asks for c1 by itself and runs into this
    // error without any scrolling.
    pages->insert("c1", FakeReply::error(500, "server_error", "Server error"));
    serve(pages);
    UserConnectionsScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->error().has_value() && !screen->loading(); }));
    EXPECT_EQ(screen->users().size(), 2);
    EXPECT_TRUE(screen->retryButton()->isVisibleTo(screen));
    letRealTimePass(std::chrono::milliseconds(100));
    EXPECT_EQ(cursorsSent(), QStringList({"", "c1"})); // the automatic paging waits while the error shows

    // Replaced before the click, because the retry reads the hash when its request arrives.
    pages->insert("c1", FakeReply::json(QJsonObject{{"users", accounts(2, 4)}, {"nextCursor", QJsonValue::Null}}));
    screen->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->users().size() == 4 && !screen->loading(); }));
    EXPECT_FALSE(screen->error());
    EXPECT_FALSE(screen->retryButton()->isVisibleTo(screen));
    // The second c1 shows that the retry resumed at the failed page and did not start over, which
    // would have sent "".
    EXPECT_EQ(cursorsSent(), QStringList({"", "c1", "c1"}));

    // A first page that fails, then "Retry" on an empty list asks for the first page.
    pages->insert("", FakeReply::error(500, "server_error", "Server error"));
    runSync(screen->load());
    EXPECT_TRUE(screen->error());
    EXPECT_EQ(screen->users().size(), 4); // the users held stay
    // Four users are still held when the retry goes out. The empty first page replaces them, where
    // merging it would have left all four in place.
    pages->insert("", FakeReply::json(QJsonObject{{"users", QJsonArray{}}, {"nextCursor", QJsonValue::Null}}));
    screen->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->users().isEmpty() && !screen->loading(); }));
    // Skips the three requests checked above, leaving the failed first page and its retry.
    EXPECT_EQ(cursorsSent().mid(3), QStringList({"", ""}));
    EXPECT_TRUE(screen->emptyLabel()->isVisibleTo(screen));
    EXPECT_EQ(screen->emptyLabel()->text(), "No accounts yet.");
}

// A pull while a next page is on its way is sent at once, and the older page, landing late, does
// not join the list it asked for.
TEST_F(UserConnectionsScreenTest, APullWhileANextPageLoadsIsSentAndTheLatePageDropped)
{
    auto pages = std::make_shared<QHash<QString, FakeReply>>();
    pages->insert("", FakeReply::json(QJsonObject{{"users", accounts(0, 2)}, {"nextCursor", "c1"}}));
    // A held reply stays back until releaseAll(), which keeps the request for c1 open while the
    // list is pulled.
    pages->insert("c1", FakeReply::json(QJsonObject{{"users", accounts(2, 4)}, {"nextCursor", QJsonValue::Null}}).held());
    serve(pages);
    UserConnectionsScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return cursorsSent() == QStringList({"", "c1"}); }));

    // These ids share nothing with a0 to a3, so a row left over from the old list or brought by
    // the late page would show up in the comparison.
    pages->insert("", FakeReply::json(QJsonObject{{"users", accounts(7, 9)}, {"nextCursor", QJsonValue::Null}}));
    // Kept as a pending value so that the test can poll it; it has to finish while the reply to c1
    // is still held.
    Pending<void> pulled(screen->load());
    ASSERT_TRUE(waitUntil([&] { return pulled.isDone(); }));
    EXPECT_EQ(cursorsSent(), QStringList({"", "c1", ""}));
    EXPECT_EQ(connectionIdsOf(screen->users()), QStringList({"a7", "a8"}));

    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    // Lets work queued by the released reply run first, as the next check is that it changed
    // nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(connectionIdsOf(screen->users()), QStringList({"a7", "a8"}));
    EXPECT_FALSE(screen->error());
}

// Thousands of followers: the list pages on as it is scrolled to its end, and a row opens the account.
TEST_F(UserConnectionsScreenTest, ScrollPagesAndRowOpensAccount)
{
    // Here the cursor is a plain offset and the pages never end: no cursor gives a0 to a49 with
    // "50" next, and "50" gives a50 to a99 with "100" next. What stops the paging is the scroll
    // position, not the data.
    backend->on("GET", "/social/users/*/connections", [](const RecordedRequest &request) {
        const int from = request.queryValue("before").isEmpty() ? 0 : request.queryValue("before").toInt();
        return FakeReply::json(QJsonObject{{"users", accounts(from, from + 50)}, {"nextCursor", QString::number(from + 50)}});
    });
    // These replies are for the screen that the row opens, which loads the account's profile,
    // counts and posts.
    backend->on("GET", "/social/users/*/profile", FakeReply::json(QJsonObject{{"profile", QJsonObject{{"id", "a3"}, {"username", "a3"}}}}));
    backend->on("GET", "/social/users/*/stats", FakeReply::json(QJsonObject{}));
    backend->on("GET", "/social/posts", FakeReply::json(QJsonObject{{"posts", QJsonArray{}}, {"nextCursor", QJsonValue::Null}}));
    UserConnectionsScreen *screen = open(QStringLiteral("following"));
    ASSERT_TRUE(waitUntil([&] { return screen->users().size() == 50 && !screen->loading(); }));
    letRealTimePass(std::chrono::milliseconds(100));
    EXPECT_EQ(screen->users().size(), 50); // a full screen asks for no more by itself
    screen->list()->scrollToEnd();
    ASSERT_TRUE(waitUntil([&] { return screen->users().size() == 100; }));
    EXPECT_EQ(backend->requestsTo("GET", "/social/users/u7/connections").value(0).queryValue("kind"), "following");

    // A row may have no live widget while it is out of view, so the list returns to the start,
    // where a3 is the fourth row.
    screen->list()->scrollToStart();
    QCoreApplication::processEvents();
    TimelineRow *row = screen->list()->liveRow("a3");
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    UserReelsScreen *reels = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (reels = qobject_cast<UserReelsScreen *>(navigator->topRoute())) != nullptr; }));
    EXPECT_EQ(reels->userId(), "a3");
}

// The followers count opens the list once the counts are held; the posts count never does; the
// counts reload when the list closes.
TEST_F(UserConnectionsScreenTest, SummaryOpensTheLists)
{
    backend->on("GET", "/social/users/*/stats", FakeReply::json(QJsonObject{{"postCount", 1}, {"followerCount", 2}, {"followingCount", 3},
                                                                          {"canFollow", false}, {"isFollowing", false}}));
    backend->on("GET", "/social/users/*/connections", FakeReply::json(QJsonObject{{"users", accounts(0, 2)}, {"nextCursor", QJsonValue::Null}}));
    auto *page = new QWidget;
    auto *summary = new ProfileSocialSummary(api, QStringLiteral("u7"), true, nullptr, nullptr, nullptr, page);
    summary->resize(600, 120);
    pushed = std::make_unique<Pending<QVariant>>(navigator->push(page, QStringLiteral("Host")));
    // Waits for the counts first, because clicks made before they are held would prove nothing
    // about the cells.
    ASSERT_TRUE(waitUntil([&] { return summary->stats().has_value(); }));
    // Cell 0 is the posts count. The depth is compared after events have run, so a route pushed
    // from the event loop would be noticed too.
    const int depth = navigator->depth();
    QTest::mouseClick(summary->countCell(0), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->depth(), depth);
    QTest::mouseClick(summary->countCell(1), Qt::LeftButton);
    UserConnectionsScreen *list = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (list = qobject_cast<UserConnectionsScreen *>(navigator->topRoute())) != nullptr; }));
    EXPECT_EQ(list->kind(), "followers");
    // Taken while the list is still open, so the check counts one reload caused by closing it,
    // however many came before.
    const int statsBefore = backend->count("GET", "/social/users/u7/stats");
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", "/social/users/u7/stats") == statsBefore + 1; }));
}

// Saves the list in two themes at two widths, then the empty and the failed state. Each theme is
// set before its screen is opened.
TEST_F(UserConnectionsScreenTest, Screenshots)
{
    QJsonArray users = accounts(0, 12);
    QJsonObject verified = account("campus_radio", "Campus Radio");
    verified.insert("isVerified", true);
    // Goes in at index 1, so the verified account is the second of 13 rows.
    users.insert(1, verified);
    backend->on("GET", "/social/users/*/connections", FakeReply::json(QJsonObject{{"users", users}, {"nextCursor", QJsonValue::Null}}));
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const int width : {1280, 800}) {
            navigator->resize(width, 700);
            UserConnectionsScreen *screen = open();
            ASSERT_TRUE(waitUntil([&] { return screen->users().size() == 13 && !screen->loading(); }));
            letRealTimePass(std::chrono::milliseconds(50));
            saveScreenshot(navigator.get(), QStringLiteral("user_connections_%1_%2").arg(width).arg(QLatin1String(theme)), navigator->size());
            pushed.reset();
            navigator->pop();
        }
    }
    // The empty list and a failed first page.
    useCatalogueTheme(QStringLiteral("light"));
    navigator->resize(800, 700);
    // Registering the same route again takes the place of the earlier reply, for this screen and
    // again for the failed one below.
    backend->on("GET", "/social/users/*/connections", FakeReply::json(QJsonObject{{"users", QJsonArray{}}, {"nextCursor", QJsonValue::Null}}));
    UserConnectionsScreen *empty = open();
    ASSERT_TRUE(waitUntil([&] { return !empty->loading() && empty->emptyLabel()->isVisibleTo(empty); }));
    saveScreenshot(navigator.get(), QStringLiteral("user_connections_empty_light"), navigator->size());
    pushed.reset();
    navigator->pop();
    backend->on("GET", "/social/users/*/connections", FakeReply::error(500, "server_error", "Server error"));
    UserConnectionsScreen *failed = open();
    ASSERT_TRUE(waitUntil([&] { return !failed->loading() && failed->error(); }));
    saveScreenshot(navigator.get(), QStringLiteral("user_connections_error_light"), navigator->size());
    pushed.reset();
    navigator->pop();
}

} // namespace
} // namespace nestova::test
