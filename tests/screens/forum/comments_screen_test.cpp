/*
 * Tests the comments screen from its pure rules (order, number and time reading, change detection)
 * to whole flows against a small fake server. CommentStore holds what that server would send, and
 * the fixture's handlers read it when a request arrives, so a test changes the store to let the
 * server move on. open() pushes a screen and waits for its first load; secondLook() moves the fake
 * clock to run the delayed refresh. Navigator depth serves as a sign of messages and sheets: 1 is
 * the base route, 2 the screen, 3 something on top of it.
 */
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/screens/forum/comment_cards.h"
#include "app/screens/forum/post_comments_screen.h"
#include "app/screens/forum/wendrix_comments_screen.h"
#include "app/services/business/wendrix_comment_api.h"
#include "app/services/communication/social_api.h"
#include "app/utils/iso_time.h"
#include "app/widgets/segmented_control.h"
#include "app/widgets/timeline_view.h"
#include "engine/navigator.h"
#include "engine/async/detached.h"
#include "engine/plugin_registry.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_image_picker.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

const QString kPost = QStringLiteral("p1");
const QString kComments = QStringLiteral("/social/posts/p1/comments");
// A fixed present: the fake clock is set to it and ago() counts back from it, so ages and their
// texts are the same on every run.
const qint64 kNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();

// Negative seconds give a time ahead of kNow: ago(3600) is 2026-03-01T11:00:00Z, ago(-600) is
// 12:10.
QString ago(qint64 seconds)
{
    return QDateTime::fromMSecsSinceEpoch(kNow - seconds * 1000, Qt::UTC).toString(Qt::ISODate);
}

// Builds a record with the server's field names. The screen holds it under other names, so
// likeCount here is read back as likes_count, replyCount as replies_count, and body as content for
// a comment or comment for a reply. Mixing the two sets makes a lookup come back empty rather than
// fail.
QJsonObject item(const QString &id, int likes = 0, int replies = 0, qint64 secondsAgo = 3600, QJsonObject extra = {})
{
    QJsonObject made{{"id", id},         {"userId", "u-" + id}, {"username", "user" + id}, {"body", "Comment " + id},
                     {"likeCount", likes}, {"replyCount", replies}, {"createdAt", ago(secondsAgo)}, {"liked", false}};
    // insert() replaces a key that is already there, so `extra` can override a default such as
    // body or username as well as add a field such as parentId.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        made.insert(it.key(), it.value());
    return made;
}

// Each record is one second older than the one before: numbered("c", 3) gives c1 at 100 s, c2 at
// 101 s and c3 at 102 s. With equal counts the engagement order is newest first, so such a list
// keeps its order when the screen sorts it.
QList<QJsonObject> numbered(const QString &prefix, int count, int firstSecondsAgo = 100)
{
    QList<QJsonObject> items;
    for (int i = 0; i < count; ++i)
        items.append(item(prefix + QString::number(i + 1), 0, 0, firstSecondsAgo + i));
    return items;
}

QStringList idsOf(const QList<QJsonObject> &records)
{
    QStringList ids;
    for (const QJsonObject &record : records)
        ids << record.value("id").toString();
    return ids;
}

// A small comments server: top-level comments per view and order, replies per comment, paged
// by offset as the real one pages.
struct CommentStore {
    QHash<QString, QList<QJsonObject>> lists; // "view/sort" -> items; "all/default" is the fallback
    QHash<QString, QList<QJsonObject>> replies;

    QList<QJsonObject> list(const QString &view, const QString &sort) const
    {
        const QString key = view + QLatin1Char('/') + sort;
        // A key with an empty list counts as present. Storing {} under "mine/default" therefore
        // answers with no comments, while leaving the key out would answer with "all/default".
        return lists.contains(key) ? lists.value(key) : lists.value(QStringLiteral("all/default"));
    }
    // Cuts one page out of the list. With 44 records, offset 30 and limit 15 it sends indexes 30
    // to 43, which is 14 records, and an offset past the end sends none. No total goes with it, so
    // the screen has to tell from the length of a page whether more may follow.
    static FakeReply page(const QList<QJsonObject> &all, const RecordedRequest &request)
    {
        const int offset = request.queryValue("offset").toInt();
        const int limit = request.queryValue("limit").toInt();
        QJsonArray items;
        for (int i = offset; i < std::min<int>(int(all.size()), offset + limit); ++i)
            items.append(all[i]);
        return FakeReply::json(QJsonObject{{"items", items}});
    }
};

// Holds the server data, the navigator and the screen under test. `base` and `pending` are
// declared after `navigator` and so are destroyed before it.
class CommentsScreenTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        // Set before any screen exists, so that ages and delays start from kNow.
        clock->setNowMs(kNow);
        api = std::make_shared<SocialApi>();
        picker = std::make_shared<FakeImagePicker>();
        PluginRegistry::instance().provide<ImagePicker>(picker);
        serve();
        navigator.resize(700, 900);
        // The base route makes the depth 1. Tests rely on this when they wait for depth 3 to see a
        // sheet or an error message above the screen.
        base = std::make_unique<Pending<QVariant>>(navigator.push(new QWidget));
        navigator.show();
    }
    // The handlers capture the fixture and look into `store` at each request, so a change to the
    // store shows from the next request on without registering anything again. Tests that need
    // held, failing or oversized answers register the same pattern once more to take their place.
    void serve()
    {
        backend->onPattern("GET", QRegularExpression("^/social/posts/p1/comments$"), [this](const RecordedRequest &r) {
            return CommentStore::page(store.list(r.queryValue("view"), r.queryValue("sort")), r);
        });
        backend->onPattern("GET", QRegularExpression("^/social/posts/p1/comments/([^/]+)/replies$"),
                           [this](const RecordedRequest &r) {
                               // The path starts with a slash, so part 0 is empty: in
                               // /social/posts/p1/comments/c1/replies part 5 is c1.
                               const QString id = QString::fromLatin1(r.rawPath).section('/', 5, 5);
                               return CommentStore::page(store.replies.value(id), r);
                           });
    }
    // Replaces `screen` and `pending`, so a test that opens several screens pops the old one
    // first. The callback collects in `counts` the totals the screen reports.
    WendrixCommentsScreen *open(QJsonObject user = {{"id", "me"}}, QString kind = QStringLiteral("posts"))
    {
        screen = new WendrixCommentsScreen(kPost, api, user, [this](int n) { counts.append(n); }, kind);
        pending = std::make_unique<Pending<QVariant>>(navigator.push(screen));
        EXPECT_TRUE(waitUntil([&] { return !screen->loading(); }));
        return screen;
    }
    // Lets the delayed second look run and waits for its end.
    bool secondLook(const QString &commentId = {})
    {
        // Stays empty until the signal comes, which tells "not settled yet" from "settled without
        // a change".
        std::optional<bool> redrawn;
        // Connected before the clock moves, because a signal sent earlier would be missed and the
        // wait would run out. Signals for other comment ids are ignored, since an unfolded thread
        // can have a look of its own under way.
        auto connection = QObject::connect(screen, &WendrixCommentsScreen::secondLookSettled, screen,
                                           [&](const QString &id, bool changed) {
                                               if (id == commentId)
                                                   redrawn = changed;
                                           });
        clock->advance(WendrixCommentsScreen::kSecondLookDelay);
        EXPECT_TRUE(waitUntil([&] { return redrawn.has_value(); }));
        // The lambda refers to locals of this function, so the connection must not outlive the
        // call.
        QObject::disconnect(connection);
        return redrawn.value_or(false);
    }
    // The bodies come in the order the requests were recorded, so a comparison also checks the
    // order of sending.
    QList<QJsonObject> sentTo(const QByteArray &method, const QString &path) const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : backend->requestsTo(method, path))
            bodies.append(request.json().toObject());
        return bodies;
    }

    std::shared_ptr<SocialApi> api;
    std::shared_ptr<FakeImagePicker> picker;
    CommentStore store;
    Navigator navigator;
    // Points to the screen opened last and owns nothing; after a pop it must be set again before
    // it is used.
    WendrixCommentsScreen *screen = nullptr;
    std::unique_ptr<Pending<QVariant>> base;
    std::unique_ptr<Pending<QVariant>> pending;
    QList<int> counts;
};

// ---- Pure rules ----

TEST(CommentRules, EngagementOrderPutsTheMostEngagedAndThenTheNewestFirstAndIsStable)
{
    // Engagement is likes plus replies. The first case has 3 + 1 against 0 + 4, a tie at 4, so the
    // newer b goes first.
    struct Case {
        const char *name;
        QList<QJsonObject> records;
        QStringList expected;
    };
    // These records use the screen's own field names, as the sorting works on records that are
    // already converted. An undefined time leaves the key out altogether.
    const auto record = [](const char *id, QJsonValue likes, QJsonValue replies, QJsonValue created) {
        QJsonObject made{{"id", id}, {"likes_count", likes}, {"replies_count", replies}};
        if (!created.isUndefined())
            made.insert("created_at", created);
        return made;
    };
    // In the text case "x" counts 0 and "7" counts 7, so the sums are a = 5, b = 7 and c = 6,
    // which gives b, c, a. In the last case all three sums are 2 and the times are equal, so only
    // a stable sort keeps a, b, c.
    const QList<Case> cases{
        {"equal engagement: the newer first",
         {record("a", 3, 1, "2026-01-01T10:00:00Z"), record("b", 0, 4, "2026-01-02T10:00:00Z")}, {"b", "a"}},
        {"more engagement wins over time",
         {record("a", 0, 0, "2026-02-01T10:00:00Z"), record("b", 1, 0, "2020-01-01T10:00:00Z")}, {"b", "a"}},
        {"a missing time counts as 1970",
         {record("a", 1, 0, QJsonValue::Undefined), record("b", 1, 0, "1999-01-01T00:00:00Z")}, {"b", "a"}},
        {"an unreadable time counts as 1970",
         {record("a", 1, 0, "yesterday"), record("b", 1, 0, "1970-01-02T00:00:00")}, {"b", "a"}},
        {"counts as text count; other text counts 0",
         {record("a", "x", 5, "2026-01-01T10:00:00Z"), record("b", "7", 0, "2026-01-01T10:00:00Z"),
          record("c", QJsonValue::Null, 6, "2026-01-01T10:00:00Z")},
         {"b", "c", "a"}},
        {"full ties keep the server's order",
         {record("a", 2, 0, "2026-01-01T10:00:00Z"), record("b", 1, 1, "2026-01-01T10:00:00Z"),
          record("c", 0, 2, "2026-01-01T10:00:00Z")},
         {"a", "b", "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The sort works in place, so it gets a copy of the constant case.
        QList<QJsonObject> records = c.records;
        WendrixCommentsScreen::sortCommentsByEngagement(records);
        EXPECT_EQ(idsOf(records), c.expected);
    }
}

TEST(CommentRules, ToIntReadsNumbersAndDecimalText)
{
    // Fractions are cut towards zero, so 3.9 gives 3 and -2.7 gives -2. Text may have blanks
    // around it but must be plain decimal digits, which is why "1e3" gives 0. A boolean is no
    // number here: true gives 0.
    const QList<std::pair<QJsonValue, qint64>> cases{
        {7, 7}, {3.9, 3}, {-2.7, -2}, {"12", 12}, {" 5 ", 5}, {"1e3", 0}, {"seven", 0},
        {QJsonValue::Null, 0}, {QJsonValue::Undefined, 0}, {true, 0}};
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(WendrixCommentsScreen::toInt(value), expected) << QJsonDocument(QJsonArray{value}).toJson().toStdString();
}

TEST(CommentRules, FormatTimeAtEachBoundary)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(kNow, Qt::UTC);
    // Each unit is rounded down: 90 s is 1m, 3599 s is still 59m, and 6 days and 86399 s is one
    // second short of a week and so 6d. 13 days make 1w, 14 make 2w. A time in the future reads
    // "now", and a value that is no time gives an empty text instead of a guess.
    const QList<std::pair<QJsonValue, QString>> cases{
        {ago(59), "now"},         {ago(90), "1m ago"},       {ago(3599), "59m ago"},  {ago(3600), "1h ago"},
        {ago(86399), "23h ago"},  {ago(86400), "1d ago"},    {ago(6 * 86400 + 86399), "6d ago"},
        {ago(7 * 86400), "1w ago"}, {ago(13 * 86400), "1w ago"}, {ago(14 * 86400), "2w ago"},
        {ago(-600), "now"},       {"", ""},                  {"soon", ""},            {QJsonValue::Null, ""}};
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(WendrixCommentsScreen::formatTime(value, now), expected) << value.toString().toStdString();
}

TEST(CommentRules, TheTimeReaderAgreesWithTheIsoReader)
{
    // The list mixes plain times with the edges where two readers could drift apart: fractions of
    // different lengths and with a comma, a leap day in 2024 and the same day in 2023, hours,
    // minutes and seconds just out of range, a time shortly before 1970, stray blanks and letters,
    // offsets and missing parts. What counts is agreement, so a change to one reader needs the
    // same change in the other.
    const QStringList cases{
        "2026-03-01T10:05:07Z", "2026-03-01T10:05:07z", "2026-03-01 10:05:07Z", "2026-03-01T10:05:07.5Z",
        "2026-03-01T10:05:07.123Z", "2026-03-01T10:05:07.123456Z", "2026-03-01T10:05:07,25Z", "2024-02-29T23:59:59Z",
        "2023-02-29T10:00:00Z", "2026-13-01T10:00:00Z", "2026-03-01T24:00:00Z", "2026-03-01T10:60:00Z",
        "2026-03-01T10:05:60Z", "0000-01-01T00:00:00Z", "1969-12-31T23:59:59.999Z", "2026-03-01T10:05:07.Z",
        "2026-03-01T10:05:07.1x3Z", " 2026-03-01T10:05:07Z", "2026-03-01T10:05:07Z ", "2026-03-01T10:05:07+02:00",
        "2026-03-01T10:05:07", "2026-03-01", "2026-03-01T10:05Z", "2026-3-01T10:05:07Z", "yesterday", ""};
    for (const QString &text : cases) {
        const std::optional<QDateTime> general = readIsoTime(text);
        const std::optional<qint64> read = WendrixCommentsScreen::readTimeMs(text);
        // Both must accept or both refuse; the test stops on a difference, because the values are
        // read from the optionals next.
        ASSERT_EQ(read.has_value(), general.has_value()) << text.toStdString();
        if (read)
            EXPECT_EQ(*read, general->toMSecsSinceEpoch()) << text.toStdString();
    }
}

TEST(CommentRules, ChangesAreSeenOnlyInTheComparedFields)
{
    // Holds both `content` and `comment`, because comments are compared by the first and replies
    // by the second. One base record can then show that each check ignores the other's text field.
    const QJsonObject base{{"id", "c1"}, {"likes_count", 3}, {"user_liked", QJsonValue::Null}, {"content", "Hi"},
                           {"comment", "Hi"}, {"image_url", QJsonValue::Null}, {"has_image", false}, {"full_name", "A"}};
    // Copies the base and changes one key, so a reported change can come from that field alone.
    const auto with = [&](const char *key, QJsonValue value) {
        QJsonObject changed = base;
        changed.insert(key, value);
        return changed;
    };
    struct Case {
        const char *name;
        QJsonObject fresh;
        bool comments;
        bool replies;
    };
    const QList<Case> cases{
        {"nothing", base, false, false},
        {"a count written as 3.0", with("likes_count", 3.0), false, false},
        {"a field nobody compares", with("full_name", "B"), false, false},
        {"the like count", with("likes_count", 4), true, true},
        {"the like mark", with("user_liked", 1), true, true},
        {"the comment text", with("content", "Hey"), true, false},
        {"the reply text", with("comment", "Hey"), false, true},
        {"a picture", with("image_url", "https://x/p.png"), true, true},
        {"a picture flag of 1", with("has_image", 1), true, true},
        {"another id", with("id", "c2"), true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WendrixCommentsScreen::hasCommentsChanged({base}, {c.fresh}), c.comments);
        EXPECT_EQ(WendrixCommentsScreen::hasRepliesChanged({base}, {c.fresh}), c.replies);
    }
    // Equal records but one more of them: a different length is a change too.
    EXPECT_TRUE(WendrixCommentsScreen::hasCommentsChanged({base}, {base, base}));
}

// ---- Loading, paging, second look ----

TEST_F(CommentsScreenTest, PagesOfFifteenUntilAShortPageAndTheEmptyStatesPerView)
{
    // 44 records make two full pages and one of 14, so the last page is short.
    store.lists["all/newest"] = numbered("c", 44);
    // An explicit empty list, so the view that opens first has nothing to show.
    store.lists["all/default"] = {};
    store.lists["mine/default"] = {};
    open();
    // The title's parent is the whole empty state, which must be the page the stack shows.
    EXPECT_EQ(screen->listArea()->currentWidget(), screen->emptyTitle()->parentWidget());
    EXPECT_EQ(screen->emptyTitle()->text(), QStringLiteral("No comments yet"));
    EXPECT_EQ(screen->emptyText()->text(), QStringLiteral("Be the first to comment!"));
    clock->advance(5s); // an empty page takes no second look
    EXPECT_EQ(backend->count("GET", kComments), 1);

    screen->viewSwitch()->button("mine")->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    EXPECT_EQ(screen->emptyTitle()->text(), QStringLiteral("You have not commented here yet"));
    EXPECT_EQ(screen->emptyText()->text(), QStringLiteral("Your comments and replies appear here."));
    screen->chooseView("all");
    screen->chooseOrder("newest");
    // Waits for records as well as for the end of loading, because the list is still empty from
    // the view before.
    ASSERT_TRUE(waitUntil([&] { return !screen->loading() && !screen->comments().isEmpty(); }));
    EXPECT_EQ(screen->comments().size(), 15);
    EXPECT_TRUE(screen->moreAvailable());
    // 15 + 15 = 30, then the short page adds 14 to make 44. The third call finds no more pages and
    // leaves the list as it is.
    for (const int expected : {30, 44, 44}) {
        runSync(screen->loadMoreComments());
        EXPECT_EQ(screen->comments().size(), expected);
    }
    EXPECT_FALSE(screen->moreAvailable());
    // Pages count from 0, so after offsets 0, 15 and 30 the page is 2.
    EXPECT_EQ(screen->page(), 2);
    QStringList offsets;
    for (const RecordedRequest &request : backend->requestsTo("GET", kComments))
        if (request.queryValue("sort") == QLatin1String("newest"))
            offsets << request.queryValue("offset");
    EXPECT_EQ(offsets, (QStringList{"0", "15", "30"})); // nothing asked after the short page
    // Looks at the seam between the first two pages: nothing is lost or repeated there.
    EXPECT_EQ(idsOf(screen->comments()).mid(14, 2), (QStringList{"c15", "c16"}));
}

TEST_F(CommentsScreenTest, TheFirstPageIsSortedByEngagementAndAppendedPagesKeepTheServersOrder)
{
    QList<QJsonObject> items = numbered("c", 20);
    // Two well-liked records, one on each page: c4 lies in the first fifteen and c18 in the second
    // page.
    items[3] = item("c4", 9);
    items[17] = item("c18", 50);
    store.lists["all/default"] = items;
    open();
    EXPECT_EQ(screen->comments().first().value("id").toString(), QStringLiteral("c4"));
    runSync(screen->loadMoreComments());
    // c18 has 50 likes, more than any other, and still stays between c17 and c19. Sorting the
    // whole list again would move rows the user has already passed.
    EXPECT_EQ(idsOf(screen->comments()).mid(15), (QStringList{"c16", "c17", "c18", "c19", "c20"}));
}

TEST_F(CommentsScreenTest, TheSecondLookRedrawsOnlyOnACompareFieldAndReplacesTheFirstFifteenAsABlock)
{
    // 45 records are three full pages, so the screen still expects more after the last one. The
    // check on paging at the end depends on this.
    store.lists["all/oldest"] = numbered("c", 45);
    store.lists["all/default"] = {};
    open();
    screen->chooseOrder("oldest");
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    runSync(screen->loadMoreComments());
    runSync(screen->loadMoreComments());
    ASSERT_EQ(screen->comments().size(), 45);

    // A field that is not compared changes nothing on screen.
    store.lists["all/oldest"][0].insert("displayName", "Renamed");
    EXPECT_FALSE(secondLook());
    // The record on screen has not taken the new name over either: full_name is still missing or
    // null.
    EXPECT_FALSE(screen->comments().first().contains("full_name") && !screen->comments().first().value("full_name").isNull());

    // A like count does, and only the first fifteen are replaced; page and paging stay.
    screen->chooseOrder("default");
    // Set after the order is chosen and still in time, because the handler reads the store when
    // the request arrives, during the wait below.
    store.lists["all/default"] = numbered("c", 45);
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    runSync(screen->loadMoreComments());
    runSync(screen->loadMoreComments());
    // Ten records with other ids stand in for the first fifteen, so the block shrinks as well as
    // changes.
    QList<QJsonObject> fresh = numbered("n", 10);
    fresh[0].insert("likeCount", 3);
    store.lists["all/default"] = fresh;
    EXPECT_TRUE(secondLook());
    const QStringList ids = idsOf(screen->comments());
    // The first fifteen give way to the ten new ones and the thirty from the later pages stay. c16
    // therefore moves from index 15 to index 10.
    EXPECT_EQ(ids.size(), 10 + 30);
    EXPECT_EQ(ids.first(), QStringLiteral("n1"));
    EXPECT_EQ(ids.mid(10, 2), (QStringList{"c16", "c17"}));
    EXPECT_EQ(ids.last(), QStringLiteral("c45"));
    EXPECT_EQ(screen->page(), 2);
    // The second look brought just ten records, but a short answer to it does not count as the end
    // of the list.
    EXPECT_TRUE(screen->moreAvailable());
}

TEST_F(CommentsScreenTest, ALateAnswerOfAnEarlierOrderIsDropped)
{
    store.lists["all/default"] = numbered("old", 3);
    store.lists["all/newest"] = numbered("new", 2);
    backend->onPattern("GET", QRegularExpression("^/social/posts/p1/comments$"), [this](const RecordedRequest &r) {
        FakeReply reply = CommentStore::page(store.list(r.queryValue("view"), r.queryValue("sort")), r);
        // Holds back the answer for the first order and lets the one for "newest" through, so the
        // answers arrive in the reverse order of the requests.
        if (r.queryValue("sort") == QLatin1String("default"))
            reply.held();
        return reply;
    });
    // Built by hand because open() waits for the end of loading, and the held answer would keep it
    // waiting.
    screen = new WendrixCommentsScreen(kPost, api, QJsonObject{{"id", "me"}}, nullptr, "posts");
    pending = std::make_unique<Pending<QVariant>>(navigator.push(screen));
    // The first request must have reached the server before the order changes; otherwise there
    // would be no late answer to drop.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    screen->chooseOrder("newest");
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 0; }));
    // A dropped answer gives no sign to wait for, so some real time passes in which a wrong one
    // would show.
    letRealTimePass(30ms);
    EXPECT_EQ(idsOf(screen->comments()), (QStringList{"new1", "new2"}));
    EXPECT_EQ(screen->order(), QStringLiteral("newest"));
}

TEST_F(CommentsScreenTest, AThreadLongerThanFifteenUnfoldsPagesDropsRepeatsAndFoldsWithoutAsking)
{
    // Seventeen replies are one full page of fifteen and two more, so the thread gets its "more"
    // row.
    store.lists["all/default"] = {item("c1", 0, 17)};
    QList<QJsonObject> replies;
    for (int i = 1; i <= 17; ++i)
        replies.append(item("r" + QString::number(i), 0, 0, 100 + i, {{"parentId", "c1"}}));
    store.replies["c1"] = replies;
    open();
    const QString repliesPath = kComments + "/c1/replies";
    runSync(screen->toggleReplies("c1"));
    EXPECT_TRUE(screen->showReplies("c1"));
    EXPECT_EQ(screen->repliesCache().value("c1").size(), 15);
    EXPECT_TRUE(screen->moreReplies("c1"));
    ASSERT_NE(screen->rows()->find("more_c1"), nullptr);
    // The server moved on meanwhile: the next page repeats r15, which shows once.
    store.replies["c1"].insert(0, item("r0", 0, 0, 50, {{"parentId", "c1"}}));
    runSync(screen->loadMoreReplies("c1"));
    EXPECT_EQ(backend->requestsTo("GET", repliesPath).last().queryValue("offset"), QStringLiteral("15"));
    // With r0 put in front, index 15 on the server is r15 again, so the second page brings r15,
    // r16 and r17. r15 is already held, which leaves 15 + 2 = 17. r0 lies before the offset and is
    // not fetched. Three records are a short page, so the "more" row goes.
    const QStringList ids = idsOf(screen->repliesCache().value("c1"));
    EXPECT_EQ(ids.size(), 17);
    EXPECT_EQ(ids.mid(14), (QStringList{"r15", "r16", "r17"}));
    EXPECT_FALSE(screen->moreReplies("c1"));
    EXPECT_EQ(screen->rows()->find("more_c1"), nullptr);

    // Counted before folding; unfolding again must show the held replies without another request.
    const int asked = backend->count("GET", repliesPath);
    runSync(screen->toggleReplies("c1"));
    EXPECT_FALSE(screen->showReplies("c1"));
    EXPECT_EQ(screen->rows()->find("reply_r1"), nullptr);
    runSync(screen->toggleReplies("c1"));
    EXPECT_TRUE(screen->showReplies("c1"));
    EXPECT_NE(screen->rows()->find("reply_r1"), nullptr);
    EXPECT_EQ(backend->count("GET", repliesPath), asked);
}

TEST_F(CommentsScreenTest, TheListKeepsWhatTheUserReadsAcrossTheSecondLookAndUnfolding)
{
    QList<QJsonObject> items = numbered("c", 15);
    // The thread sits above c8, the row the user is reading, so unfolding it pushes rows in before
    // that one.
    items[5] = item("c6", 0, 3);
    store.lists["all/oldest"] = items;
    store.lists["all/default"] = {};
    store.replies["c6"] = numbered("r", 3);
    open();
    screen->chooseOrder("oldest");
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    TimelineView *list = screen->list();
    // Brings c8 into view and remembers where it stands; its top edge is then compared after both
    // changes.
    list->reveal(QStringLiteral("comment_c8"), 0);
    const QRect before = list->rowRect(QStringLiteral("comment_c8"));
    runSync(screen->toggleReplies("c6")); // rows appear above what the user reads
    EXPECT_EQ(list->rowRect(QStringLiteral("comment_c8")).top(), before.top());
    // A like count is a compared field, so the second look really redraws and the position is put
    // to the test.
    store.lists["all/oldest"][0].insert("likeCount", 5);
    EXPECT_TRUE(secondLook());
    EXPECT_EQ(list->rowRect(QStringLiteral("comment_c8")).top(), before.top());
}

// A server that sends more than a page at once: the first comments show at once, the rest follow
// in order, and a thread unfolded before its comment showed comes with it.
TEST_F(CommentsScreenTest, ALongFirstPageShowsItsFirstCommentsAtOnceAndTheRestInOrder)
{
    QList<QJsonObject> items;
    // The likes run through 0, 2, 4, 1, 3 again and again, so the order by engagement differs from
    // the order sent.
    for (int i = 0; i < 1200; ++i)
        items.append(item("c" + QString::number(i + 1), (i * 7) % 5, 0, 100 + i));
    // No likes and 2 replies make an engagement of 2, and with 5000 s it is the oldest of that
    // group. 240 comments have 4 likes, 240 have 3 and 240 others have 2, so it lands at position
    // 720, far from the top. Its reply r2 is newer than r1 and is still expected second, because
    // replies keep the server's order.
    items[1190] = item("c1191", 0, 2, 5000);
    store.replies["c1191"] = {item("r1", 0, 0, 100, {{"parentId", "c1191"}}), item("r2", 0, 0, 90, {{"parentId", "c1191"}})};
    backend->onPattern("GET", QRegularExpression("^/social/posts/p1/comments$"), [&](const RecordedRequest &r) {
        QJsonArray all;
        // Ignores the limit and sends everything for offset 0; any other offset gets an empty
        // page.
        if (r.queryValue("offset") == QLatin1String("0"))
            for (const QJsonObject &one : items)
                all.append(one);
        return FakeReply::json(QJsonObject{{"items", all}});
    });
    open();
    ASSERT_EQ(screen->comments().size(), 1200);
    const QStringList order = idsOf(screen->comments());
    EXPECT_TRUE(screen->list()->isLive("comment_" + order.first()));
    // Unfolded at once: most likely before its comment has a row.
    const QString late = QStringLiteral("c1191");
    runSync(screen->toggleReplies(late));
    // The remaining rows are added after the first ones show, so the test waits for 1200 comments
    // and the 2 replies.
    ASSERT_TRUE(waitUntil([&] { return screen->rows()->count() == 1200 + 2; }));
    QStringList expected;
    for (const QString &id : order) {
        expected << "comment_" + id;
        if (id == late)
            expected << "reply_r1" << "reply_r2";
    }
    EXPECT_EQ(screen->rows()->ids(), expected);
    // `position` counts comments and not rows: behind the unfolded thread the comment at position
    // 1000 is in row 1002. The values around 40 and the last one would show a slip where groups of
    // rows join.
    for (int position : {0, 39, 40, 41, 1000, 1199})
        EXPECT_EQ(screen->rows()->find("comment_" + order[position])->position, position);
    EXPECT_EQ(screen->rows()->find("comment_" + late)->repliesLink, QStringLiteral("Hide replies"));
    // Folding it again takes only its rows.
    runSync(screen->toggleReplies(late));
    EXPECT_EQ(screen->rows()->count(), 1200);
    EXPECT_EQ(screen->rows()->rowOf("comment_" + order.last()), 1199);
}

// ---- Writing ----

TEST_F(CommentsScreenTest, EachModeSendsItsBody)
{
    store.lists["all/default"] = {item("c1", 0, 1)};
    store.replies["c1"] = {item("r1", 0, 0, 100, {{"parentId", "c1"}})};
    backend->on("POST", kComments, FakeReply::json(QJsonObject{{"id", "c9"}}));
    backend->on("POST", kComments + "/c1/replies", FakeReply::json(QJsonObject{}));
    backend->on("PATCH", kComments + "/*", FakeReply::json(QJsonObject{}));
    open();
    runSync(screen->loadReplies("c1"));
    // Copies, taken before the sends below change the lists.
    const QJsonObject comment = screen->comments().first();
    const QJsonObject reply = screen->repliesCache().value("c1").first();

    screen->setText("   ");
    runSync(screen->postComment()); // only blanks and no picture: nothing
    EXPECT_TRUE(backend->requestsTo("POST", kComments).isEmpty());

    screen->setText("  ");
    // A picture is enough to send a comment without text. The bytes "hi" go out in Base64 as
    // "aGk=", and the blank text is trimmed to an empty body.
    screen->setPicture(QByteArray("hi"));
    runSync(screen->postComment());
    screen->startReply(comment);
    screen->setText(" Agreed ");
    runSync(screen->postComment());
    // An answer to a reply goes to the thread of the parent comment c1 and names the reply in
    // replyToId; there is no deeper level.
    screen->startReplyToReply(reply);
    screen->setText("Me too");
    runSync(screen->postComment());
    // Editing puts the present text into the input, which the next line checks.
    screen->startEditComment(comment, 0);
    EXPECT_EQ(screen->text(), QStringLiteral("Comment c1"));
    screen->setText("Edited");
    runSync(screen->postComment());
    screen->startEditReply(reply, "c1", 0);
    screen->setText("Edited reply");
    runSync(screen->postComment());

    EXPECT_EQ(sentTo("POST", kComments), (QList<QJsonObject>{{{"body", ""}, {"data", "aGk="}}}));
    EXPECT_EQ(sentTo("POST", kComments + "/c1/replies"),
              (QList<QJsonObject>{{{"body", "Agreed"}}, {{"body", "Me too"}, {"replyToId", "r1"}}}));
    EXPECT_EQ(sentTo("PATCH", kComments + "/c1"), (QList<QJsonObject>{{{"body", "Edited"}}}));
    // A reply is edited at the address of a comment, with its own id and without its parent.
    EXPECT_EQ(sentTo("PATCH", kComments + "/r1"), (QList<QJsonObject>{{{"body", "Edited reply"}}}));
    // The store still has the old text, so the new one comes from the screen's own record: under
    // `content` for a comment and under `comment` for a reply.
    EXPECT_EQ(screen->comments().first().value("content").toString(), QStringLiteral("Edited"));
    EXPECT_EQ(screen->repliesCache().value("c1").first().value("comment").toString(), QStringLiteral("Edited reply"));
    // The server's count is still 1; the screen has added one for each of the two replies it sent.
    EXPECT_EQ(screen->comments().first().value("replies_count").toInt(), 3);
    EXPECT_TRUE(screen->showReplies("c1"));
    EXPECT_FALSE(screen->posting());
    EXPECT_FALSE(screen->editedReplyId());
}

TEST_F(CommentsScreenTest, ANewCommentBelowTheThirdPlaceShowsThirdAndPagingStartsAgain)
{
    struct Case {
        int at;
        int expected;
    };
    // The number is the index at which the reload finds the new comment. Index 4 is below the
    // third place, so it is shown at index 2; at 1 and 2 it stays where it is.
    for (const Case c : {Case{4, 2}, Case{1, 1}, Case{2, 2}}) {
        SCOPED_TRACE(c.at);
        QList<QJsonObject> items;
        // Likes fall from 20 by one per record, so the server's order is also the order by
        // engagement. The new record gets the like count of the one it is put before, and the
        // stable sort leaves it in front of that one.
        for (int i = 0; i < 16; ++i)
            items.append(item("c" + QString::number(i), 20 - i));
        store.lists["all/default"] = items;
        open();
        // Added after open(), so the new comment first appears in the reload that follows the
        // send.
        store.lists["all/default"].insert(c.at, item("new", 20 - c.at));
        backend->on("POST", kComments, FakeReply::json(QJsonObject{{"id", "new"}}));
        screen->setText("Hello");
        runSync(screen->postComment());
        EXPECT_EQ(idsOf(screen->comments()).indexOf("new"), c.expected);
        EXPECT_EQ(screen->page(), 0);
        EXPECT_TRUE(screen->moreAvailable());
        // The reload holds one page, so the reported total is 15, and the next page is asked from
        // offset 15.
        EXPECT_EQ(counts.last(), 15);
        EXPECT_TRUE(screen->text().isEmpty());
        runSync(screen->loadMoreComments());
        EXPECT_EQ(backend->requestsTo("GET", kComments).last().queryValue("offset"), QStringLiteral("15"));
        // Back to the base route with no reported totals, so the next case does not see the values
        // of this one.
        navigator.pop();
        counts.clear();
    }
}

TEST_F(CommentsScreenTest, AFailedSendKeepsEverythingAndAStoredCommentWithAFailedReloadEmptiesTheComposer)
{
    store.lists["all/default"] = {item("c1")};
    open();
    backend->on("POST", kComments + "/c1/replies", FakeReply::error(500, "server_error", "Boom"));
    screen->startReply(screen->comments().first());
    screen->setText("Reply text");
    screen->setPicture(QByteArray("pic"));
    runSync(screen->postComment());
    EXPECT_EQ(screen->text(), QStringLiteral("Reply text"));
    EXPECT_EQ(screen->picture(), std::optional<QByteArray>("pic"));
    EXPECT_TRUE(screen->replyTarget());
    EXPECT_FALSE(screen->posting());
    // The error message is a route of its own above the screen and has to go before the test
    // continues.
    ASSERT_TRUE(waitUntil([&] { return navigator.depth() == 3; }));
    navigator.pop();
    screen->cancelReply();

    backend->on("POST", kComments, FakeReply::json(QJsonObject{{"id", "c2"}}));
    backend->onPattern("GET", QRegularExpression("^/social/posts/p1/comments$"),
                       [](const RecordedRequest &) { return FakeReply::error(503, "unavailable", "Try later"); });
    screen->setText("Stored once");
    runSync(screen->postComment());
    // The comment is stored although the reload fails. Sending it again, or leaving the text in
    // the input, would lead to a second copy.
    EXPECT_EQ(backend->count("POST", kComments), 1);
    EXPECT_TRUE(screen->text().isEmpty());
    EXPECT_FALSE(screen->picture());
    EXPECT_FALSE(screen->posting());
    EXPECT_TRUE(waitUntil([&] { return navigator.depth() == 3; })); // the failure still shows
}

TEST_F(CommentsScreenTest, TwoQuickTogglesLeaveServerAndScreenAgreeing)
{
    store.lists["all/default"] = {item("c1", 2)};
    open();
    const QString path = kComments + "/c1/like";
    backend->on("PUT", path, FakeReply::json(QJsonObject{}).held());
    // Both toggles come before any answer. The screen counts at once, 2 to 3 and back to 2.
    screen->toggleCommentLike("c1", 0);
    screen->toggleCommentLike("c1", 0);
    EXPECT_EQ(screen->comments().first().value("likes_count").toInt(), 2);
    for (int i = 0; i < 2; ++i) {
        // One request is held at a time: the second goes out after the first is answered, so the
        // server cannot take them in the wrong order.
        ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
        backend->releaseAll();
    }
    ASSERT_TRUE(waitUntil([&] { return backend->count("PUT", path) == 2 && backend->heldCount() == 0; }));
    EXPECT_EQ(sentTo("PUT", path), (QList<QJsonObject>{{{"liked", true}}, {{"liked", false}}}));
    // The default true stands for a missing entry, so the wait ends when c1 is present and false.
    ASSERT_TRUE(waitUntil([&] { return !screen->forum().likeStates().value("c1", true); }));
    EXPECT_TRUE(screen->comments().first().value("user_liked").isNull());
}

TEST_F(CommentsScreenTest, RollBacksAndDeletionsFindTheirRecordByIdAfterAReorder)
{
    store.lists["all/default"] = {item("a", 5), item("b", 4), item("c", 3)};
    open();
    // Both answers are held, so the list can be reordered while the like and the deletion of b are
    // under way.
    backend->on("PUT", kComments + "/b/like", FakeReply::error(500, "server_error", "Boom").held());
    backend->on("DELETE", kComments + "/b", FakeReply::json(QJsonObject{}).held());
    screen->toggleCommentLike("b", 1);
    EXPECT_EQ(screen->comments()[1].value("likes_count").toInt(), 5);
    // Makes sure the like is the first held answer, because release(0) below picks it by its
    // place.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; })); // the like is held first
    Pending<void> deleting(screen->deleteComment(screen->comments()[1], 1));
    // A reload puts b at the top before the answers come.
    store.lists["all/default"] = {item("b", 9), item("a", 5), item("c", 3)};
    // Two changes of order force a reload under the default order. It brings b with 9 likes at
    // index 0 and moves a to index 1, where b was when both requests started.
    screen->chooseOrder("newest");
    screen->chooseOrder("default");
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));
    backend->release(0); // the like fails
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    letRealTimePass(20ms);
    // Undoing the like by index would take one from a, and putting the old copy of b back would
    // replace the 9. The failed like must touch neither.
    EXPECT_EQ(screen->comments()[0].value("likes_count").toInt(), 9); // b, untouched by another's copy
    EXPECT_EQ(screen->comments()[1].value("likes_count").toInt(), 5); // a keeps its count
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return deleting.isDone(); }));
    // The deletion started with index 1, where a is now, and still removes b because it looks for
    // the id.
    EXPECT_EQ(idsOf(screen->comments()), (QStringList{"a", "c"}));
    // Three comments less the deleted one.
    EXPECT_EQ(counts.last(), 2);
}

TEST_F(CommentsScreenTest, AFailedLikeRestoresMarkAndCountSilently)
{
    store.lists["all/default"] = {item("c1", 1, 0, 100, {{"liked", true}})};
    store.replies["c1"] = {item("r1", 0, 0, 100, {{"parentId", "c1"}})};
    open();
    runSync(screen->loadReplies("c1"));
    backend->on("PUT", kComments + "/*/like", FakeReply::error(500, "server_error", "Boom"));
    // c1 was liked and loses its like, r1 was not and gains one, so the undo is checked in both
    // directions.
    screen->toggleCommentLike("c1", 0);
    screen->toggleReplyLike("r1", "c1", 0);
    // The change shows before the server has answered.
    EXPECT_EQ(screen->comments().first().value("likes_count").toInt(), 0);
    EXPECT_EQ(screen->repliesCache().value("c1").first().value("user_liked").toInt(), 1);
    ASSERT_TRUE(waitUntil([&] { return backend->count("PUT", kComments + "/*/like") == 2; }));
    ASSERT_TRUE(waitUntil([&] { return screen->comments().first().value("likes_count").toInt() == 1; }));
    EXPECT_EQ(screen->comments().first().value("user_liked").toInt(), 1);
    ASSERT_TRUE(waitUntil([&] { return screen->repliesCache().value("c1").first().value("user_liked").isNull(); }));
    // A failed send pushes a message to depth 3; a failed like leaves the depth at 2.
    EXPECT_EQ(navigator.depth(), 2); // no message
}

TEST_F(CommentsScreenTest, SheetEntriesForTheAuthorTheOwnerAndOthers)
{
    // The falling like counts fix the order, so positions 0 to 3 are the user's own text, the
    // user's own picture without text, a stranger's comment on the user's content, and one the
    // user has no part in.
    store.lists["all/default"] = {item("mine", 3, 0, 100, {{"userId", "me"}}),
                                  item("pic", 2, 0, 100, {{"userId", "me"}, {"body", ""}, {"imageUrl", "https://x/p.png"}}),
                                  item("theirs", 1, 0, 100, {{"contentOwnerId", "me"}}),
                                  item("other", 0, 0, 100, {{"contentOwnerId", "u-9"}})};
    open();
    const auto entries = [&](int position) {
        // longPress() goes on until the sheet is answered, so it is started without waiting for
        // its end.
        startDetached(screen->longPress(screen->comments()[position], QString(), position));
        EXPECT_TRUE(waitUntil([&] { return navigator.depth() == 3; }));
        QStringList names;
        // Without the action sheet, the route at depth 3 is taken as the report dialog, which the
        // last position must open directly.
        if (QWidget *sheet = navigator.findChild<QWidget *>("commentActions"))
            for (QToolButton *button : sheet->findChildren<QToolButton *>())
                names << button->text();
        else
            names << QStringLiteral("(report dialog)");
        navigator.pop();
        EXPECT_TRUE(waitUntil([&] { return navigator.depth() == 2; }));
        // Carries out pending deletions, so the sheet just closed is not found again in the next
        // round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return names;
    };
    EXPECT_EQ(entries(0), (QStringList{"Edit", "Delete", "Cancel"}));
    // A comment without text offers no "Edit", even to its author.
    EXPECT_EQ(entries(1), (QStringList{"Delete", "Cancel"}));
    EXPECT_EQ(entries(2), (QStringList{"Delete", "Cancel"}));
    EXPECT_EQ(entries(3), (QStringList{"(report dialog)"}));

    struct Owner {
        const char *name;
        QJsonObject user;
        QJsonObject record;
        bool author;
        bool owner;
    };
    // Ids are compared as text, so 42 and "42" are the same user. A missing id and the text "null"
    // are both unknown, and two unknown ids do not match. The second case has no contentOwnerId
    // and still expects true, because the author counts as owner too.
    const QList<Owner> owners{
        {"both ids unknown", QJsonObject{}, QJsonObject{{"user_id", "null"}}, false, false},
        {"a numeric id against its text", QJsonObject{{"id", 42}}, QJsonObject{{"user_id", "42"}}, true, true},
        {"owner by a numeric id", QJsonObject{{"id", "42"}}, QJsonObject{{"user_id", "7"}, {"contentOwnerId", 42}}, false, true},
        {"no owner id", QJsonObject{{"id", "42"}}, QJsonObject{{"user_id", "7"}}, false, false},
    };
    for (const Owner &o : owners) {
        SCOPED_TRACE(o.name);
        WendrixCommentsScreen probe(kPost, api, o.user, nullptr, "posts");
        EXPECT_EQ(probe.canEdit(o.record), o.author);
        EXPECT_EQ(probe.isCurrentUserContentOwner(o.record), o.owner);
    }
}

TEST_F(CommentsScreenTest, RepliesAnswerRulesAndThePictureButton)
{
    store.lists["all/default"] = {item("1000000000001"), item("1000000000000"), item("abc")};
    open();
    // A numeric id above 1000000000000 cannot be replied to, while exactly that number can. An id
    // that is not a number, such as "abc", is accepted as well.
    screen->startReply(screen->comments()[0]);
    EXPECT_FALSE(screen->replyTarget());
    screen->startReply(screen->comments()[1]);
    EXPECT_TRUE(screen->replyTarget());
    EXPECT_EQ(screen->bannerTexts(), QStringList{"Replying to @user1000000000000"});
    EXPECT_EQ(screen->input()->placeholderText(), QStringLiteral("Add a reply..."));
    screen->startReply(screen->comments()[2]);
    EXPECT_EQ(screen->replyTarget()->value("id").toString(), QStringLiteral("abc"));
    EXPECT_TRUE(screen->pictureButton()->isVisibleTo(screen));
    screen->startEditComment(screen->comments()[2], 2);
    // Editing changes the text alone, so the picture button goes away until the edit ends.
    EXPECT_FALSE(screen->pictureButton()->isVisibleTo(screen));
    EXPECT_EQ(screen->bannerTexts(), QStringList{"Editing comment"});
    EXPECT_EQ(screen->sendButton()->toolTip(), QStringLiteral("Save comment"));
    screen->cancelEdit();
    EXPECT_TRUE(screen->text().isEmpty());

    auto *moments = new WendrixCommentsScreen(QStringLiteral("77"), api, QJsonObject{{"id", "me"}}, nullptr, "moments");
    EXPECT_FALSE(moments->pictureButton()->isVisibleTo(moments));
    // This screen was not pushed, so the navigator does not own it and the test deletes it.
    delete moments;
}

TEST_F(CommentsScreenTest, APickedPictureIsAskedAtQuality85Within1920)
{
    store.lists["all/default"] = {};
    open();
    picker->files = {PickedFile{QString(), QStringLiteral("a.jpg"), QByteArray("jpeg")}};
    // pickImage() waits for a choice on the sheet, so it is kept pending while the test makes that
    // choice.
    Pending<void> picking(screen->pickImage());
    ASSERT_TRUE(waitUntil([&] { return navigator.depth() == 3; })); // the source sheet
    // This is the first button found and not the sheet itself. The check makes sure the list taken
    // next is not empty before its last entry is clicked.
    auto *sheet = navigator.topRoute()->findChild<QToolButton *>();
    ASSERT_NE(sheet, nullptr);
    QList<QToolButton *> tiles = navigator.topRoute()->findChildren<QToolButton *>();
    tiles.last()->click(); // the gallery
    ASSERT_TRUE(waitUntil([&] { return picker->requests.size() == 1; }));
    EXPECT_EQ(picker->requests.first().options.imageQuality, 85);
    EXPECT_EQ(picker->requests.first().options.maxWidth, 1920);
    EXPECT_EQ(picker->requests.first().options.maxHeight, 1920);
}

// ---- Cards and the wrapper ----

TEST_F(CommentsScreenTest, CardsShowCountsLinksAndTheirGestures)
{
    // Engagement is 1 for c1, 3 for c2 and 0 for c3, so c2 is shown first and is comments()[0]
    // further down. A picture address made of blanks counts as no picture.
    store.lists["all/default"] = {item("c1", 0, 1, 100, {{"username", QJsonValue::Null}}), item("c2", 1, 2),
                                  item("c3", 0, 0, 100, {{"body", ""}, {"imageUrl", "   "}})};
    store.replies["c2"] = {item("r1", 0, 0, 100, {{"parentId", "c2"}}),
                           item("r2", 0, 0, 100, {{"parentId", "c2"}, {"replyToId", "r1"}}),
                           item("r3", 0, 0, 100, {{"parentId", "c2"}, {"replyToId", "gone"}})};
    open();
    const CommentRowData *c1 = screen->rows()->find("comment_c1");
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(c1->name, QStringLiteral("unknown"));
    EXPECT_EQ(c1->repliesLink, QStringLiteral("View 1 reply"));
    EXPECT_EQ(screen->rows()->find("comment_c2")->repliesLink, QStringLiteral("View 2 replies"));
    EXPECT_TRUE(screen->rows()->find("comment_c3")->pictureUrl.isEmpty());
    EXPECT_TRUE(screen->rows()->find("comment_c3")->text.isEmpty());

    runSync(screen->toggleReplies("c2"));
    EXPECT_EQ(screen->rows()->find("comment_c2")->repliesLink, QStringLiteral("Hide replies"));
    // The name is found through replyToId among the held replies: r1 was written by "userr1".
    EXPECT_EQ(screen->rows()->find("reply_r2")->replyingTo, QStringLiteral("userr1"));
    EXPECT_TRUE(screen->rows()->find("reply_r3")->replyingTo.isEmpty());
    // The reply card as the screen builds it for one held reply, by its parent and position.
    const QList<QJsonObject> held = screen->repliesCache().value("c2");
    ASSERT_EQ(held.size(), 3);
    const CommentRowData built = screen->buildReplyCard(held[1], "c2", 1);
    EXPECT_EQ(built.id, QStringLiteral("r2"));
    EXPECT_EQ(built.kind, CommentRowData::Kind::Reply);
    EXPECT_EQ(built.parentId, QStringLiteral("c2"));
    EXPECT_EQ(built.position, 1);
    EXPECT_EQ(built.replyingTo, QStringLiteral("userr1"));
    EXPECT_TRUE(screen->buildReplyCard(held[2], "c2", 2).replyingTo.isEmpty());

    // A double tap on a live card likes it and shows one burst.
    screen->list()->reveal("comment_c2", 0);
    auto *card = qobject_cast<CommentCardRow *>(screen->list()->liveRow("comment_c2"));
    ASSERT_NE(card, nullptr);
    backend->on("PUT", kComments + "/c2/like", FakeReply::json(QJsonObject{}));
    QTest::mouseDClick(card, Qt::LeftButton, {}, card->rect().center());
    EXPECT_EQ(navigator.findChildren<HeartBurst *>().size(), 1);
    EXPECT_EQ(screen->comments()[0].value("id").toString(), QStringLiteral("c2"));
    EXPECT_EQ(screen->comments()[0].value("user_liked").toInt(), 1);
    // The burst runs on the fake clock, so moving the clock past its length ends it without real
    // waiting.
    clock->advance(std::chrono::milliseconds(HeartBurst::kDurationMs + 50));
    ASSERT_TRUE(waitUntil([&] { return navigator.findChildren<HeartBurst *>().isEmpty(); }));
    // A tap on Reply starts a reply to that comment.
    card = qobject_cast<CommentCardRow *>(screen->list()->liveRow("comment_c2"));
    // Taps the middle of the area the card itself reports for "Reply", so the test does not depend
    // on fixed coordinates.
    card->tapAt(card->cardGeometry().reply.center());
    EXPECT_EQ(screen->replyTarget()->value("id").toString(), QStringLiteral("c2"));
}

TEST_F(CommentsScreenTest, TheWrapperWaitsForTheUserAndOffersRetry)
{
    store.lists["all/default"] = {item("c1")};
    // Without the user the wrapper cannot build the comments screen, so it stays without one and
    // offers the retry button.
    backend->on("GET", "/auth/me", FakeReply::error(503, "unavailable", "Down"));
    auto *page = new PostCommentsScreen(api, kPost, "posts");
    pending = std::make_unique<Pending<QVariant>>(navigator.push(page));
    ASSERT_TRUE(waitUntil([&] { return !page->waiting(); }));
    EXPECT_EQ(page->comments(), nullptr);
    EXPECT_TRUE(page->retryButton()->isVisibleTo(page));
    // Takes the place of the failing answer, so the retry goes through.
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "me"}}}}));
    page->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page->comments() != nullptr; }));
    // The inner screen exists before its comments are loaded, so its own loading needs a second
    // wait.
    ASSERT_TRUE(waitUntil([&] { return !page->comments()->loading(); }));
    EXPECT_EQ(idsOf(page->comments()->comments()), QStringList{"c1"});
}

TEST_F(CommentsScreenTest, Screenshots)
{
    // The ages give different units in the picture: 300 s is 5m, 7200 s is 2h and 90000 s is 1d.
    QList<QJsonObject> items{item("c1", 4, 2, 300, {{"username", "tendai"}, {"body", "The sunset from the library steps is unreal tonight. Who else saw it?"}}),
                             item("c2", 1, 0, 7200, {{"username", "rudo.c"}, {"liked", true}}),
                             item("c3", 0, 0, 90000, {{"username", "farai"}, {"body", "Count me in for the next one!"}})};
    store.lists["all/default"] = items;
    store.replies["c1"] = {item("r1", 1, 0, 200, {{"parentId", "c1"}, {"username", "rudo.c"}, {"body", "Same here"}}),
                           item("r2", 0, 0, 100, {{"parentId", "c1"}, {"replyToId", "r1"}, {"username", "tendai"}, {"body", "Next week again?"}})};
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        // Two widths in two themes make four pictures, named like comments_1280_light.
        for (const int width : {1280, 800}) {
            navigator.resize(width, 900);
            open();
            runSync(screen->toggleReplies("c1"));
            // Opens the reply banner too, so the pictures show the thread and the composer in use.
            screen->startReply(screen->comments()[0]);
            letRealTimePass(30ms);
            EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("comments_%1_%2").arg(width).arg(QLatin1String(theme)),
                                        navigator.size())
                             .isEmpty());
            navigator.pop();
        }
    }
}

} // namespace
} // namespace nestova::test
