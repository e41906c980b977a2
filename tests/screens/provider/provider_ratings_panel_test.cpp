/*
 * Checks the ratings panel and its rating dialog: paging, failures, what a viewer may do, saving
 * and deleting, and what happens when these overlap. Some tests script replies for the ratings
 * routes on the fake backend, while others pass hooks that stand in for those routes and write
 * their calls to a list, so that the order itself can be compared. Held replies and latches stop a
 * load half way, which lets a test look at the panel before it goes on. As a load redraws the
 * panel, widgets are fetched through the accessors again afterwards.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include "app/services/communication/social_live.h"
#include "app/widgets/failure_view.h"
#include "engine/async/detached.h"
#include "engine/async/latch.h"
#include "tests/screens/provider/ratings_fixture.h"

namespace nestova::test {
namespace {

// Both paths carry the subject id p1 that open() gives the panel. The plural path lists the
// ratings with GET; the singular one takes PUT and DELETE for the viewer's own.
const QString kPath = QStringLiteral("/social/users/p1/ratings");
const QString kRatingPath = QStringLiteral("/social/users/p1/rating");

QStringList ids(const QList<QJsonObject> &ratings)
{
    QStringList out;
    for (const QJsonObject &rating : ratings)
        out << rating.value("id").toString();
    return out;
}

// Reads the labels star1 to star5 in turn, so the result is ordered by number and not by how the
// row happens to store its children. The row must hold all five.
QStringList glyphs(QWidget *row)
{
    QStringList out;
    for (int i = 1; i <= 5; ++i)
        out << row->findChild<QLabel *>(QStringLiteral("star%1").arg(i))->property("glyph").toString();
    return out;
}

class ProviderRatingsPanelTest : public RatingsFixture {
protected:
    // Hooks are optional one by one: with only ratingTrailing set, for instance, pages still come
    // from the backend. A second call points panel at the newer one.
    ProviderRatingsPanel *open(bool ownView = false, ProviderRatingsHooks hooks = {})
    {
        panel = show(new ProviderRatingsPanel(social(), QStringLiteral("p1"), ownView, QStringLiteral("lister"), std::move(hooks)));
        return panel;
    }
    // Waits for the first-load flag as well as the loading flag. It has to come after the load has
    // started, or it may find both down and return at once.
    void settle() { ASSERT_TRUE(waitUntil([&] { return !panel->loading() && !panel->initialLoading(); })); }
    void serve(const QJsonObject &page) { backend->on("GET", kPath, FakeReply::json(page)); }
    int loads() const { return backend->count("GET", kPath); }

    ProviderRatingsPanel *panel = nullptr;
};

// Replies the panel cannot read fail with its own sentence; failed requests speak through their
// one-line detail. Either way the page, the list and the cursor it held stay, with "Retry".
TEST_F(ProviderRatingsPanelTest, AnUnreadableOrFailedPageKeepsWhatWasShownAndOffersRetry)
{
    const QString unreadable = ProviderRatingsPanel::kUnreadableText;
    // The first six replies succeed as requests and break one field each; the last is a refusal.
    // Numbers sent as text are turned down and not converted, so "4.5" is as unreadable as no
    // average at all.
    const struct {
        const char *name;
        FakeReply reply;
        QString text;
    } cases[] = {
        {"no average", FakeReply::json(QJsonObject{{"count", 1}, {"ratings", QJsonArray{}}}), unreadable},
        {"average as text", FakeReply::json(QJsonObject{{"average", "4.5"}, {"count", 1}, {"ratings", QJsonArray{}}}), unreadable},
        {"null count", FakeReply::json(QJsonObject{{"average", 4}, {"count", QJsonValue::Null}, {"ratings", QJsonArray{}}}), unreadable},
        {"count as text", FakeReply::json(QJsonObject{{"average", 4}, {"count", "3"}, {"ratings", QJsonArray{}}}), unreadable},
        {"no ratings", FakeReply::json(QJsonObject{{"average", 4}, {"count", 1}}), unreadable},
        {"ratings as a map", FakeReply::json(QJsonObject{{"average", 4}, {"count", 1}, {"ratings", QJsonObject{}}}), unreadable},
        {"server refusal", FakeReply::error(409, "UNAVAILABLE", "Ratings are resting."), "Ratings are resting. (UNAVAILABLE, HTTP 409)"},
    };
    serve(ratingsPageJson(4.5, 2, {reviewJson("r1", 5), reviewJson("r2", 4)}, "c1"));
    open();
    settle();
    const QJsonObject held = *panel->page();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        backend->on("GET", kPath, c.reply);
        Pending<void> loading(panel->load());
        ASSERT_TRUE(waitUntil([&] { return loading.isDone(); }));
        ASSERT_TRUE(panel->error().has_value());
        EXPECT_EQ(*panel->error(), c.text);
        ASSERT_NE(panel->errorLabel(), nullptr);
        EXPECT_EQ(panel->errorLabel()->text(), c.text);
        ASSERT_NE(panel->retryButton(), nullptr);
        EXPECT_EQ(panel->retryButton()->text(), "Retry");
        EXPECT_TRUE(panel->retryButton()->isEnabled());
        EXPECT_EQ(*panel->page(), held);
        EXPECT_EQ(ids(panel->ratings()), QStringList({"r1", "r2"}));
        // The cursor survives as well, so the further pages can still go on from c1 after a
        // failure.
        EXPECT_EQ(panel->nextCursor(), std::optional<QString>("c1"));
        EXPECT_EQ(panel->reviewEntries().size(), 2);
        EXPECT_EQ(panel->averageLabel()->text(), "4.5");
    }

    // Retry asks for the first page again and clears the failure.
    serve(ratingsPageJson(3, 1, {reviewJson("r9", 3)}));
    panel->retryButton()->click();
    settle();
    EXPECT_FALSE(panel->error().has_value());
    EXPECT_EQ(panel->errorLabel(), nullptr);
    EXPECT_EQ(ids(panel->ratings()), QStringList({"r9"}));
}

// The very first load failing still ends the placeholder and shows the failure with Retry.
TEST_F(ProviderRatingsPanelTest, AFirstLoadThatFailsEndsThePlaceholder)
{
    // The body lacks the ratings array, so it is unreadable once released; holding it first keeps
    // the placeholder up long enough to be checked.
    backend->on("GET", kPath, FakeReply::json(QJsonObject{{"average", 4}, {"count", 1}}).held());
    open();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_NE(panel->skeleton(), nullptr);
    EXPECT_FALSE(panel->refreshButton()->isEnabled());
    backend->releaseAll();
    settle();
    EXPECT_EQ(panel->skeleton(), nullptr);
    // No page was ever accepted, so there is no summary to draw, unlike a failure after a good
    // load.
    EXPECT_EQ(panel->summaryBox(), nullptr);
    EXPECT_EQ(panel->errorLabel()->text(), ProviderRatingsPanel::kUnreadableText);
    EXPECT_TRUE(panel->refreshButton()->isEnabled());
}

// Further pages merge by id: a repeated id replaces its entry in place, new ones follow. A
// first page replaces the list. Only further pages carry `before`.
TEST_F(ProviderRatingsPanelTest, FurtherPagesMergeByIdAndAFirstPageReplacesTheList)
{
    // The replies form a chain: no cursor gives a, b, a and c1; c1 gives c, b, d and c2; c2 gives
    // e and no cursor, which ends it.
    backend->on("GET", kPath, [](const RecordedRequest &request) {
        const QString before = request.queryValue("before");
        if (before.isEmpty())
            return FakeReply::json(ratingsPageJson(4, 5, {reviewJson("a", 5), reviewJson("b", 4), reviewJson("a", 3)}, "c1"));
        if (before == "c1")
            return FakeReply::json(ratingsPageJson(4, 5, {reviewJson("c", 4), reviewJson("b", 1, "tendai"), reviewJson("d", 2)}, "c2"));
        return FakeReply::json(ratingsPageJson(4, 5, {reviewJson("e", 5)}));
    });
    open();
    settle();
    // An id repeated within one page keeps one entry too.
    EXPECT_EQ(ids(panel->ratings()), QStringList({"a", "b"}));
    // The later copy wins in the earlier one's position: a came with 5 stars, then with 3.
    EXPECT_EQ(panel->ratings()[0].value("stars").toInt(), 3);
    ASSERT_NE(panel->moreButton(), nullptr);
    EXPECT_EQ(panel->moreButton()->text(), "More ratings");

    panel->moreButton()->click();
    settle();
    // c and d follow the old entries in the order received, while b, sent between them, stays
    // second.
    EXPECT_EQ(ids(panel->ratings()), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(panel->ratings()[1].value("username").toString(), "tendai");
    EXPECT_EQ(panel->reviewEntries().size(), 4);
    EXPECT_EQ(panel->nextCursor(), std::optional<QString>("c2"));

    // load(true) asks for the page after the held cursor, as the button does; without the argument
    // the first page is asked for.
    Pending<void> last(panel->load(true));
    ASSERT_TRUE(waitUntil([&] { return last.isDone(); }));
    EXPECT_EQ(ids(panel->ratings()), QStringList({"a", "b", "c", "d", "e"}));
    EXPECT_FALSE(panel->nextCursor().has_value());
    EXPECT_EQ(panel->moreButton(), nullptr);

    panel->refreshButton()->click();
    settle();
    // Five entries shrink to two: the refresh drops c, d and e, which only the further pages
    // brought.
    EXPECT_EQ(ids(panel->ratings()), QStringList({"a", "b"}));

    const QList<RecordedRequest> asked = backend->requestsTo("GET", kPath);
    ASSERT_EQ(asked.size(), 4);
    EXPECT_TRUE(asked[0].query.isEmpty());
    EXPECT_EQ(asked[1].query, (QList<QPair<QString, QString>>{{"before", "c1"}}));
    EXPECT_EQ(asked[2].query, (QList<QPair<QString, QString>>{{"before", "c2"}}));
    EXPECT_TRUE(asked[3].query.isEmpty());
}

// A reload redraws the panel: the new view shows in the same turn as the old one goes, so a page
// scrolled down to the ratings never sees the panel collapse and jump up (after deleting a rating,
// "Rate lister" stays where the user's pointer is).
TEST_F(ProviderRatingsPanelTest, ARedrawNeverLeavesThePanelWithoutItsView)
{
    serve(ratingsPageJson(4, 2, {reviewJson("a", 5), reviewJson("b", 3)}));
    open();
    settle();
    // Both loads bring the same page, so any change in height would come from the redraw itself.
    const int height = panel->height();
    Pending<void> reload(panel->load());
    // Checked right after the call with no wait, since the gap this test guards against could
    // close again once the event loop had run.
    ASSERT_NE(panel->titleLabel(), nullptr);
    // isVisibleTo asks whether the label would show if the panel did, so the answer does not hang
    // on the window being on the screen.
    EXPECT_TRUE(panel->titleLabel()->isVisibleTo(panel));
    ASSERT_NE(panel->summaryBox(), nullptr);
    EXPECT_TRUE(panel->summaryBox()->isVisibleTo(panel));
    ASSERT_TRUE(waitUntil([&] { return reload.isDone(); }));
    EXPECT_EQ(panel->height(), height);
}

// Loads run one at a time: asking again while one runs does nothing, and any number of live
// changes during a load bring exactly one first-page load after it, which replaces the list
// even when the load it followed was a further page.
TEST_F(ProviderRatingsPanelTest, LiveChangesDuringALoadBringExactlyOneFirstPageLoad)
{
    // Captured by reference and read for each request: switching it off lets later replies through
    // at once, while those already held still need releaseAll().
    bool hold = true;
    backend->on("GET", kPath, [&](const RecordedRequest &request) {
        FakeReply reply = request.queryValue("before").isEmpty()
                              ? FakeReply::json(ratingsPageJson(4, 3, {reviewJson("a", 4), reviewJson("b", 4)}, "c1"))
                              : FakeReply::json(ratingsPageJson(4, 3, {reviewJson("c", 4)}));
        if (hold)
            reply.held();
        return reply;
    });
    open();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // Three notifications here and the two direct calls below make five requests to load while one
    // is running. The total must still end at two loads: the held one and a single reload.
    for (int i = 0; i < 3; ++i)
        SocialLive::shared().notifyListeners();
    startDetached(panel->load());
    startDetached(panel->load(true));
    EXPECT_TRUE(panel->reloadPending());
    // Has to be lowered before the release, or the reload that follows would be held too and
    // settle() would not finish.
    hold = false;
    backend->releaseAll();
    // Must return after both loads and not between them, because the count is read straight away.
    settle();
    EXPECT_EQ(loads(), 2);
    EXPECT_FALSE(panel->reloadPending());

    // A live change while "More ratings" loads: the further page lands, then a first page
    // replaces the list.
    hold = true;
    panel->moreButton()->click();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_EQ(panel->moreButton()->text(), "Loading…");
    EXPECT_FALSE(panel->moreButton()->isEnabled());
    SocialLive::shared().notifyListeners();
    hold = false;
    backend->releaseAll();
    settle();
    const QList<RecordedRequest> asked = backend->requestsTo("GET", kPath);
    ASSERT_EQ(asked.size(), 4);
    EXPECT_EQ(asked[2].queryValue("before"), "c1");
    EXPECT_TRUE(asked[3].query.isEmpty());
    // c came with the further page and is gone again, as the reload replaces the whole list.
    EXPECT_EQ(ids(panel->ratings()), QStringList({"a", "b"}));

    // Without a load running, a live change loads at once.
    SocialLive::shared().notifyListeners();
    settle();
    EXPECT_EQ(loads(), 5);
}

// What the summary and the viewer's part show for the own view, for canRate and for the
// viewer's own rating.
TEST_F(ProviderRatingsPanelTest, TheOwnViewAndCanRateDecideWhatOfTheViewersRatingShows)
{
    const QJsonObject mine{{"stars", 4}, {"review", "Nice"}, {"hidden", false}};
    const QJsonObject hiddenMine{{"stars", 2}, {"review", "Hidden"}, {"hidden", true}};
    // Rows pair the two switches with the viewer's rating. The own view wins over canRate, and
    // without canRate an existing rating is not shown either.
    const struct {
        const char *name;
        bool ownView;
        bool canRate;
        QJsonValue myRating;
        QString title;
        QString button;  // empty: no rate button
        QString yours;   // empty: no "Your rating" line
        bool hidden;
        bool deletable;
        int entries;
    } cases[] = {
        {"own view, could rate", true, true, mine, "My lister ratings", "", "", false, false, 0},
        {"own view, cannot rate", true, false, QJsonValue::Null, "My lister ratings", "", "", false, false, 0},
        {"cannot rate, has a rating", false, false, mine, "Ratings & reviews", "", "", false, false, 2},
        {"can rate, no rating yet", false, true, QJsonValue::Null, "Ratings & reviews", "Rate lister", "", false, false, 2},
        {"can rate, rated", false, true, mine, "Ratings & reviews", "Edit your rating", "Your rating: 4 / 5", false, true, 2},
        {"can rate, review hidden", false, true, hiddenMine, "Ratings & reviews", "Edit your rating", "Your rating: 2 / 5", true, true, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        serve(ratingsPageJson(3.5, 2, {reviewJson("a", 4), reviewJson("b", 3)}, "c1", c.canRate, c.myRating));
        open(c.ownView);
        settle();
        EXPECT_EQ(panel->titleLabel()->text(), c.title);
        EXPECT_EQ(panel->refreshButton()->toolTip(), "Refresh ratings");
        ASSERT_NE(panel->summaryBox(), nullptr);
        // A missing button is read as a null QString, which compares equal to the empty text in
        // the table.
        EXPECT_EQ(panel->rateButton() ? panel->rateButton()->text() : QString(), c.button);
        EXPECT_EQ(panel->yourRatingLabel() ? panel->yourRatingLabel()->text() : QString(), c.yours);
        EXPECT_EQ(panel->hiddenLabel() != nullptr, c.hidden);
        if (panel->hiddenLabel())
            EXPECT_EQ(panel->hiddenLabel()->text(), "Your review is hidden from public view.");
        EXPECT_EQ(panel->deleteButton() != nullptr, c.deletable);
        if (panel->deleteButton())
            EXPECT_EQ(panel->deleteButton()->text(), "Delete your rating");
        // Two reviews are served to each row, so the zero for the own view means that they are
        // left out, not absent.
        EXPECT_EQ(panel->reviewEntries().size(), c.entries);
        // The page carries cursor c1 in each row; the own view still offers no further pages.
        EXPECT_EQ(panel->moreButton() != nullptr, !c.ownView);
        navigator.pop();
        // Carries out deferred deletions now, so the popped panel does not linger into the next
        // row.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The summary: "—" and "No ratings yet" without ratings, the count's wording, the average with
// one decimal, and bars as each entry over the count.
TEST_F(ProviderRatingsPanelTest, TheSummaryReadsTheCountAverageAndDistribution)
{
    // With a count of 0 the average and the distribution are both ignored, so nothing is divided
    // by zero. Otherwise a bar is its entry over the count: 3 of 4 gives 0.75. The entry "1" sent
    // as text counts as 0, and 4.26 reads as 4.3.
    const struct {
        double average;
        int count;
        QJsonValue distribution;
        QString averageText;
        QString countText;
        QList<double> bars; // 5 down to 1
    } cases[] = {
        {0, 0, QJsonObject{{"5", 0}}, "—", "No ratings yet", {0, 0, 0, 0, 0}},
        {4.5, 0, QJsonObject{{"5", 3}}, "—", "No ratings yet", {0, 0, 0, 0, 0}},
        {5, 1, QJsonObject{{"5", 1}}, "5.0", "1 rating", {1, 0, 0, 0, 0}},
        {3.5, 2, QJsonObject{{"4", 1}, {"3", 1}}, "3.5", "2 ratings", {0, 0.5, 0.5, 0, 0}},
        {4.26, 4, QJsonObject{{"5", 3}, {"2", "1"}}, "4.3", "4 ratings", {0.75, 0, 0, 0, 0}},
        {4, 3, QJsonValue::Undefined, "4.0", "3 ratings", {0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.averageText.toStdString() + " / " + c.countText.toStdString());
        QJsonObject page = ratingsPageJson(c.average, c.count, {});
        // Undefined marks the row whose page has no distribution at all; its bars stay at 0 while
        // the average and count still show.
        if (c.distribution.isUndefined())
            page.remove("distribution");
        else
            page.insert("distribution", c.distribution);
        serve(page);
        open();
        settle();
        EXPECT_EQ(panel->averageLabel()->text(), c.averageText);
        EXPECT_EQ(panel->countLabel()->text(), c.countText);
        EXPECT_EQ(panel->barFractions(), c.bars);
        navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Each of the five stars: full at or above its number, half at or above its number less a half.
TEST(ProviderRatingStarsTest, StarsAreFullHalfOrEmptyByTheirNumber)
{
    using S = ProviderRatingsPanel::Star;
    // Star 4 turns half at 3.5 and full at 4, so 3.99 still draws a half: nothing is rounded up.
    // For 4.2 the fifth star would need 4.5, so it stays empty. Values below 0.5, negative ones
    // included, give five empty stars.
    const struct {
        double value;
        QList<S> stars;
    } cases[] = {
        {0, {S::Empty, S::Empty, S::Empty, S::Empty, S::Empty}},
        {0.49, {S::Empty, S::Empty, S::Empty, S::Empty, S::Empty}},
        {0.5, {S::Half, S::Empty, S::Empty, S::Empty, S::Empty}},
        {1, {S::Full, S::Empty, S::Empty, S::Empty, S::Empty}},
        {3.5, {S::Full, S::Full, S::Full, S::Half, S::Empty}},
        {3.74, {S::Full, S::Full, S::Full, S::Half, S::Empty}},
        {3.99, {S::Full, S::Full, S::Full, S::Half, S::Empty}},
        {4.2, {S::Full, S::Full, S::Full, S::Full, S::Empty}},
        {5, {S::Full, S::Full, S::Full, S::Full, S::Full}},
        {-1, {S::Empty, S::Empty, S::Empty, S::Empty, S::Empty}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ProviderRatingsPanel::stars(c.value), c.stars);
    }
}

// The drawn row: amber glyphs of the given size, in the star order above.
TEST_F(ProviderRatingsPanelTest, AStarRowDrawsItsGlyphsAtItsSize)
{
    serve(ratingsPageJson(3.5, 2, {}));
    open();
    settle();
    // The test takes ownership of this extra row, so the unique_ptr frees it at the end.
    std::unique_ptr<QWidget> row(panel->starRow(3.5, 15));
    EXPECT_EQ(glyphs(row.get()), QStringList({"star", "star", "star", "star_half", "star_border"}));
    EXPECT_EQ(row->findChild<QLabel *>("star1")->size(), QSize(15, 15));
    // The summary's row is the average's at 18.
    QWidget *summaryRow = panel->summaryBox()->findChild<QWidget *>("starRow");
    EXPECT_EQ(glyphs(summaryRow), QStringList({"star", "star", "star", "star_half", "star_border"}));
    EXPECT_EQ(summaryRow->findChild<QLabel *>("star1")->size(), QSize(18, 18));
}

// A review shows the reviewer's handle (or "Anonymous user"), its stars, its date as a medium
// US-English date, its text when there is one, and the trailing view of the hook.
TEST_F(ProviderRatingsPanelTest, AReviewShowsItsReviewerStarsDateAndTrailer)
{
    // Everything optional is taken away from this review: a null username, a null text and a date
    // that cannot be parsed. The panel must leave out or replace each part and still show the
    // entry.
    QJsonObject anonymous = reviewJson("b", 2, QString(), QString());
    anonymous.insert("username", QJsonValue::Null);
    anonymous.insert("updatedAt", "yesterday");
    anonymous.insert("review", QJsonValue::Null);
    QJsonObject withPhoto = reviewJson("a", 5);
    withPhoto.insert("photoUrl", "http://127.0.0.1:9/rudo.jpg");
    serve(ratingsPageJson(3.5, 2, {withPhoto, anonymous}));
    QList<QPair<QString, QJsonObject>> trailed;
    ProviderRatingsHooks hooks;
    // Called with the rating and the page it came in. A returned widget becomes part of that
    // entry, which is where it is looked up below; a null adds nothing.
    hooks.ratingTrailing = [&](const QJsonObject &rating, const QJsonObject &page) -> QWidget * {
        trailed.append({rating.value("id").toString(), page});
        if (rating.value("id") != "a")
            return nullptr;
        auto *mark = new QLabel(QStringLiteral("trailer"));
        mark->setObjectName("trailer");
        return mark;
    };
    serve(ratingsPageJson(3.5, 2, {withPhoto, anonymous}));
    open(false, hooks);
    settle();
    ASSERT_EQ(panel->reviewEntries().size(), 2);
    QWidget *first = panel->reviewEntries()[0];
    QWidget *second = panel->reviewEntries()[1];
    EXPECT_EQ(first->findChild<QLabel *>("reviewerName")->text(), "@rudo");
    EXPECT_EQ(second->findChild<QLabel *>("reviewerName")->text(), "Anonymous user");
    EXPECT_NE(first->findChild<QWidget *>("reviewerPhoto"), nullptr);
    EXPECT_NE(second->findChild<QLabel *>("reviewerIcon"), nullptr);
    EXPECT_EQ(glyphs(first->findChild<QWidget *>("starRow")), QStringList({"star", "star", "star", "star", "star"}));
    // Compared with the panel's own date function, so the time zone of the machine does not
    // matter; the format is checked in the date test further down.
    EXPECT_EQ(first->findChild<QLabel *>("reviewDate")->text(), ProviderRatingsPanel::reviewDate("2026-01-05T12:00:00Z"));
    EXPECT_EQ(second->findChild<QLabel *>("reviewDate"), nullptr);
    EXPECT_EQ(first->findChild<QLabel *>("reviewText")->text(), "Lovely place.");
    EXPECT_EQ(second->findChild<QLabel *>("reviewText"), nullptr);
    EXPECT_NE(first->findChild<QLabel *>("trailer"), nullptr);
    EXPECT_EQ(second->findChild<QLabel *>("trailer"), nullptr);
    ASSERT_FALSE(trailed.isEmpty());
    // The last call is used because a redraw may ask the hook again for the same entry.
    EXPECT_EQ(trailed.last().second, *panel->page());
}

// Medium US-English dates in local time, whatever the form of the instant; nothing for text
// that is no date.
TEST(ProviderRatingDateTest, ReviewDatesAreMediumUsEnglishDatesInLocalTime)
{
    // Noon UTC is turned into local time before the date is taken, so the expected text holds in
    // whatever zone the test runs.
    const QDateTime noon(QDate(2026, 1, 5), QTime(12, 0), Qt::UTC);
    const QString local = QLocale(QLocale::English, QLocale::UnitedStates).toString(noon.toLocalTime().date(), "MMM d, yyyy");
    // The first three rows are one instant: 14:00 at +02:00 is 12:00 UTC. Null, the number 12345
    // and unreadable text all give an empty string; a number is not taken as a timestamp.
    const struct {
        QJsonValue value;
        QString text;
    } cases[] = {
        {"2026-01-05T12:00:00Z", local},
        {"2026-01-05T12:00:00.000Z", local},
        {"2026-01-05T14:00:00+02:00", local},
        {"2026-11-30T12:00:00Z", QLocale(QLocale::English, QLocale::UnitedStates)
                                     .toString(QDateTime(QDate(2026, 11, 30), QTime(12, 0), Qt::UTC).toLocalTime().date(), "MMM d, yyyy")},
        {"not a date", QString()},
        {"", QString()},
        {QJsonValue::Null, QString()},
        {12345, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toVariant().toString().toStdString());
        EXPECT_EQ(ProviderRatingsPanel::reviewDate(c.value), c.text);
    }
    // The expected text was itself made with a format string, so this compares it with written-out
    // dates. Zones move noon UTC by less than a day; at +14 hours it is 02:00 on the 6th.
    EXPECT_TRUE(local == "Jan 5, 2026" || local == "Jan 6, 2026" || local == "Jan 4, 2026") << local.toStdString();
}

// The dialog: star tooltips, "Choose a rating" until a star is chosen with "Save rating"
// disabled meanwhile, at most 500 characters, and the review trimmed.
TEST_F(ProviderRatingsPanelTest, TheDialogNeedsAStarAndTrimsAndLimitsTheReview)
{
    // 0 stands for no star chosen, which is what keeps the save button disabled at first.
    Pending<std::optional<ProviderRatingsPanel::Choice>> asking(
        ProviderRatingDialog::ask(&navigator, 0, QString(), QStringLiteral("Rate this lister")));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    ProviderRatingDialog *d = dialog();
    EXPECT_EQ(d->titleLabel()->text(), "Rate this lister");
    const QStringList tips{"1 star", "2 stars", "3 stars", "4 stars", "5 stars"};
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(d->starButton(i)->toolTip(), tips[i - 1]);
    EXPECT_EQ(d->starsLabel()->text(), "Choose a rating");
    EXPECT_FALSE(d->saveButton()->isEnabled());
    // Qt ignores a click() on a disabled button, so the dialog stays open and unanswered.
    d->saveButton()->click();
    EXPECT_FALSE(asking.isDone());

    d->starButton(3)->click();
    EXPECT_EQ(d->starsLabel()->text(), "3 / 5");
    EXPECT_EQ(d->starButton(3)->property("glyph").toString(), "star");
    EXPECT_EQ(d->starButton(4)->property("glyph").toString(), "star_border");
    EXPECT_TRUE(d->saveButton()->isEnabled());

    // Setting the text in one go bypasses the keyboard, so the limit has to act on the content and
    // not on key presses: 600 characters are cut to 500.
    d->reviewField()->setPlainText(QString(600, QLatin1Char('x')));
    EXPECT_EQ(d->reviewField()->toPlainText().size(), 500);
    EXPECT_EQ(d->counterLabel()->text(), "500/500");
    // The inner space stays; only the blanks and the line break at the ends go.
    d->reviewField()->setPlainText(QStringLiteral("  Good landlord \n "));
    d->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return asking.isDone(); }));
    EXPECT_EQ(asking.get(), std::optional<ProviderRatingsPanel::Choice>({3, "Good landlord"}));

    // Cancel gives nothing.
    Pending<std::optional<ProviderRatingsPanel::Choice>> cancelled(ProviderRatingDialog::ask(&navigator, 4, "Old", "Rate"));
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->starsLabel()->text(), "4 / 5");
    EXPECT_EQ(dialog()->reviewField()->toPlainText(), "Old");
    dialog()->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return cancelled.isDone(); }));
    // Opened with 4 stars and a text, yet cancelling returns no choice at all and not the
    // unchanged one.
    EXPECT_EQ(cancelled.get(), std::nullopt);
}

// Rating through the provider endpoints: the dialog's choice goes out as PUT (review trimmed,
// empty as ""), then the first page is loaded again; deleting asks first, then DELETE and a load.
TEST_F(ProviderRatingsPanelTest, SavingAndDeletingUseTheProviderEndpointsThenReload)
{
    // Plays the server's stored rating: PUT writes it, DELETE clears it and GET reads it, so the
    // label after a reload shows what was really sent.
    QJsonValue mine = QJsonValue::Null;
    backend->on("GET", kPath, [&](const RecordedRequest &) { return FakeReply::json(ratingsPageJson(4, 1, {}, QJsonValue::Null, true, mine)); });
    backend->on("PUT", kRatingPath, [&](const RecordedRequest &request) {
        const QJsonObject body = request.json().toObject();
        mine = QJsonObject{{"stars", body.value("stars")}, {"review", body.value("review")}, {"hidden", false}};
        return FakeReply::json(QJsonObject{});
    });
    backend->on("DELETE", kRatingPath, [&](const RecordedRequest &) {
        mine = QJsonValue::Null;
        return FakeReply::json(QJsonObject{});
    });
    open();
    settle();
    EXPECT_EQ(panel->rateButton()->text(), "Rate lister");

    // Blanks alone are trimmed to an empty text, and the review is still sent as "" rather than
    // left out.
    const struct {
        int stars;
        QString typed;
        QString sent;
    } saves[] = {{4, "  Close to campus  ", "Close to campus"}, {2, "   ", ""}};
    for (const auto &save : saves) {
        SCOPED_TRACE(save.stars);
        backend->clearRequests();
        panel->rateButton()->click();
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
        dialog()->starButton(save.stars)->click();
        dialog()->reviewField()->setPlainText(save.typed);
        dialog()->saveButton()->click();
        // Two recorded requests are not enough to go on: the GET can be logged before its reply
        // has been drawn, so both flags must be down too.
        ASSERT_TRUE(waitUntil([&] { return backend->requests().size() == 2 && !panel->saving() && !panel->loading(); }));
        const QList<RecordedRequest> requests = backend->requests();
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests[0].method, "PUT");
        EXPECT_EQ(requests[0].json().toObject(), (QJsonObject{{"stars", save.stars}, {"review", save.sent}}));
        EXPECT_EQ(requests[1].method, "GET");
        EXPECT_TRUE(requests[1].query.isEmpty());
        EXPECT_EQ(panel->rateButton()->text(), "Edit your rating");
        EXPECT_EQ(panel->yourRatingLabel()->text(), QStringLiteral("Your rating: %1 / 5").arg(save.stars));
        // A choice that was saved is forgotten; one whose save failed is kept.
        EXPECT_FALSE(panel->pendingChoice().has_value());
    }

    // The dialog opens with the rating as saved.
    panel->rateButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->stars(), 2);
    EXPECT_EQ(dialog()->titleLabel()->text(), "Rate this lister");
    dialog()->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));

    // "Cancel" in the confirmation deletes nothing; "Delete" does.
    backend->clearRequests();
    // Cancel goes first because a real deletion takes the delete button away. The log is not
    // cleared between the passes, so the two requests checked at the end are those of Delete
    // alone.
    for (const QString answer : {QStringLiteral("Cancel"), QStringLiteral("Delete")}) {
        const int before = int(backend->requests().size());
        panel->deleteButton()->click();
        ASSERT_TRUE(waitUntil([&] { return navigator.topRoute()->findChild<QLabel *>() != nullptr &&
                                           navigator.topRouteKind() == Navigator::RouteKind::Dialog; }));
        QStringList texts;
        for (QLabel *label : navigator.topRoute()->findChildren<QLabel *>())
            texts << label->text();
        EXPECT_TRUE(texts.contains("Delete your rating?"));
        EXPECT_TRUE(texts.contains("Your stars and review will be removed."));
        ASSERT_TRUE(pressInTop(answer));
        const int expected = before + (answer == "Delete" ? 2 : 0);
        ASSERT_TRUE(waitUntil([&] { return navigator.topRouteKind() == Navigator::RouteKind::Page && !panel->saving() &&
                                           !panel->loading() && backend->requests().size() == expected; }));
    }
    const QList<RecordedRequest> requests = backend->requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, "DELETE");
    EXPECT_EQ(requests[0].path, kRatingPath);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(panel->rateButton()->text(), "Rate lister");
    EXPECT_EQ(panel->deleteButton(), nullptr);
}

// With hooks, no provider endpoint is called, and the change callback runs only after the
// reload that follows a save or delete; the buttons read "Saving…" until it has run.
TEST_F(ProviderRatingsPanelTest, HooksRunInOrderSaveOrDeleteThenReloadThenTheCallback)
{
    QStringList calls;
    std::optional<QJsonObject> mine;
    auto changedGate = std::make_shared<Latch>();
    ProviderRatingsHooks hooks;
    // "load -" stands for a first page; a further page would be logged with its cursor.
    hooks.loadPage = [&](std::optional<QString> before) -> QCoro::Task<QJsonObject> {
        calls << QStringLiteral("load %1").arg(before.value_or("-"));
        co_return ratingsPageJson(4, 1, {}, QJsonValue::Null, true, mine ? QJsonValue(*mine) : QJsonValue::Null);
    };
    hooks.saveRating = [&](int stars, QString review) -> QCoro::Task<> {
        calls << QStringLiteral("save %1 %2").arg(stars).arg(review);
        mine = QJsonObject{{"stars", stars}, {"review", review}};
        co_return;
    };
    hooks.deleteRating = [&]() -> QCoro::Task<> {
        calls << QStringLiteral("delete");
        mine.reset();
        co_return;
    };
    // Waits on a gate the test opens later, which keeps the panel saving for as long as the checks
    // need. The captures of a coroutine lambda live in the lambda object, not in the coroutine's
    // frame, so the hook has to outlive the wait.
    hooks.onRatingsChanged = [&calls, changedGate]() -> QCoro::Task<> {
        calls << QStringLiteral("changed");
        co_await waitFor(*changedGate);
    };
    open(false, hooks);
    settle();
    EXPECT_EQ(calls, QStringList({"load -"}));

    calls.clear();
    Pending<void> editing(panel->edit());
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    dialog()->starButton(5)->click();
    dialog()->reviewField()->setPlainText(" Great ");
    dialog()->saveButton()->click();
    // The third entry is written before the wait on the gate, so the callback has begun but cannot
    // have finished.
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 3; }));
    EXPECT_EQ(calls, QStringList({"save 5 Great", "load -", "changed"}));
    // The callback is still running: the panel is still saving.
    EXPECT_TRUE(panel->saving());
    EXPECT_EQ(panel->rateButton()->text(), "Saving…");
    EXPECT_FALSE(panel->rateButton()->isEnabled());
    EXPECT_FALSE(panel->deleteButton()->isEnabled());
    EXPECT_FALSE(panel->refreshButton()->isEnabled());
    // The latch stays set, so the callback after the delete below passes it without stopping.
    changedGate->set();
    ASSERT_TRUE(waitUntil([&] { return editing.isDone(); }));
    EXPECT_FALSE(panel->saving());
    EXPECT_EQ(panel->rateButton()->text(), "Edit your rating");

    calls.clear();
    Pending<void> removing(panel->remove());
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteKind() == Navigator::RouteKind::Dialog; }));
    ASSERT_TRUE(pressInTop("Delete"));
    ASSERT_TRUE(waitUntil([&] { return removing.isDone(); }));
    EXPECT_EQ(calls, QStringList({"delete", "load -", "changed"}));
    EXPECT_EQ(backend->count("GET", kPath), 0);
    EXPECT_EQ(backend->count("PUT", kRatingPath), 0);
    EXPECT_EQ(backend->count("DELETE", kRatingPath), 0);
}

// A save that lands while a load runs waits for that load and the reload it then owes before
// the change callback runs.
TEST_F(ProviderRatingsPanelTest, ASaveDuringALoadWaitsForTheReloadItOwes)
{
    QStringList calls;
    // One latch for each load in order, so gates[1] releases the second load alone.
    std::vector<std::shared_ptr<Latch>> gates;
    ProviderRatingsHooks hooks;
    hooks.loadPage = [&calls, &gates](std::optional<QString>) -> QCoro::Task<QJsonObject> {
        calls << QStringLiteral("load");
        auto gate = std::make_shared<Latch>();
        gates.push_back(gate);
        co_await waitFor(*gate);
        co_return ratingsPageJson(4, 1, {});
    };
    hooks.saveRating = [&](int, QString) -> QCoro::Task<> {
        calls << QStringLiteral("save");
        co_return;
    };
    hooks.onRatingsChanged = [&]() -> QCoro::Task<> {
        calls << QStringLiteral("changed");
        co_return;
    };
    open(false, hooks);
    // No wait is needed: the hook has already run up to its latch by the time open() returns.
    ASSERT_EQ(gates.size(), 1u);
    gates[0]->set();
    settle();

    panel->refreshButton()->click();
    ASSERT_EQ(gates.size(), 2u);
    Pending<void> editing(panel->edit());
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    dialog()->starButton(3)->click();
    dialog()->saveButton()->click();
    // The save is done, but its reload cannot start while the second load runs, so it is noted as
    // pending.
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 3; }));
    EXPECT_EQ(calls, QStringList({"load", "load", "save"}));
    EXPECT_TRUE(panel->reloadPending());

    // That load was asked for before the save, so its answer may be out of date; a third load has
    // to follow before the callback.
    gates[1]->set();
    ASSERT_TRUE(waitUntil([&] { return gates.size() == 3; }));
    EXPECT_EQ(calls, QStringList({"load", "load", "save", "load"}));
    EXPECT_FALSE(editing.isDone());
    gates[2]->set();
    ASSERT_TRUE(waitUntil([&] { return editing.isDone(); }));
    EXPECT_EQ(calls, QStringList({"load", "load", "save", "load", "changed"}));
    EXPECT_FALSE(panel->saving());
}

// A failed save shows its detail for 4 seconds, keeps the choice for the next dialog and
// enables the actions again; a failed delete keeps the rating.
TEST_F(ProviderRatingsPanelTest, AFailedSaveKeepsTheChoiceForTheNextDialog)
{
    backend->on("GET", kPath, FakeReply::json(ratingsPageJson(4, 1, {}, QJsonValue::Null, true,
                                                              QJsonObject{{"stars", 5}, {"review", "Was great"}})));
    backend->on("PUT", kRatingPath, FakeReply::error(422, "REVIEW_REJECTED", "That review cannot be posted."));
    backend->on("DELETE", kRatingPath, FakeReply::error(409, "RATING_LOCKED", "Something broke."));
    open();
    settle();
    panel->rateButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(dialog()->stars(), 5);
    EXPECT_EQ(dialog()->reviewField()->toPlainText(), "Was great");
    dialog()->starButton(2)->click();
    dialog()->reviewField()->setPlainText(" Went downhill ");
    dialog()->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !snack().isEmpty(); }));
    EXPECT_EQ(snack(), "That review cannot be posted. (REVIEW_REJECTED, HTTP 422)");
    ASSERT_TRUE(waitUntil([&] { return !panel->saving(); }));
    EXPECT_EQ(panel->pendingChoice(), std::optional<ProviderRatingsPanel::Choice>({2, "Went downhill"}));
    EXPECT_TRUE(panel->rateButton()->isEnabled());
    EXPECT_EQ(panel->rateButton()->text(), "Edit your rating");
    EXPECT_EQ(backend->count("GET", kPath), 1); // no reload after a failure
    // The clock is advanced by hand: at 3900 ms the message is still there, and 200 ms more takes
    // it past the 4000 ms mark.
    clock->advance(std::chrono::milliseconds(3900));
    EXPECT_FALSE(snack().isEmpty());
    clock->advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(waitUntil([&] { return snack().isEmpty(); }));

    panel->rateButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
    // The server still reports 5 stars; the kept choice takes precedence over it when the dialog
    // opens.
    EXPECT_EQ(dialog()->stars(), 2);
    EXPECT_EQ(dialog()->reviewField()->toPlainText(), "Went downhill");
    dialog()->cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
    // Cancelling leaves the kept choice alone, so it is still there for another attempt.
    EXPECT_EQ(panel->pendingChoice(), std::optional<ProviderRatingsPanel::Choice>({2, "Went downhill"}));

    panel->deleteButton()->click();
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteKind() == Navigator::RouteKind::Dialog; }));
    ASSERT_TRUE(pressInTop("Delete"));
    ASSERT_TRUE(waitUntil([&] { return snack() == "Something broke. (RATING_LOCKED, HTTP 409)"; }));
    ASSERT_TRUE(waitUntil([&] { return !panel->saving(); }));
    EXPECT_TRUE(panel->deleteButton()->isEnabled());
    // The line shows the rating the server holds, not the unsaved choice of 2 stars.
    EXPECT_EQ(panel->yourRatingLabel()->text(), "Your rating: 5 / 5");
}

// A panel closed while its load runs drops the late answer.
TEST_F(ProviderRatingsPanelTest, AnAnswerAfterThePanelClosedChangesNothing)
{
    backend->on("GET", kPath, FakeReply::json(ratingsPageJson(4, 1, {reviewJson("a", 4)})).held());
    open();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    navigator.pop();
    // Destroys the panel while its load is unfinished; popping alone may leave the deletion
    // queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    backend->releaseAll();
    // Nothing left to wait for: the answer lands on no panel and the event loop stays sound.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 0; }));
    // A destroyed panel must no longer listen: one that did would load again and raise the count
    // to 2.
    SocialLive::shared().notifyListeners();
    QCoreApplication::processEvents();
    EXPECT_EQ(backend->count("GET", kPath), 1);
}

} // namespace
} // namespace nestova::test
