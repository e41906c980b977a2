/*
 * Checks marketplace ratings from three sides: the requests the panel sends for items and stores,
 * the report menu beside a review, and the label that shows an average and its count. The panel
 * tests run on the ratings fixture, with a fake backend whose handlers remember the viewer's own
 * rating, so a reload returns what was last saved. The order of requests is itself part of what is
 * tested, since the change callback must come after the reload. The key and label tests need no
 * backend.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QToolButton>

#include "app/screens/marketplace/market_ratings_panel.h"
#include "app/services/business/marketplace_api.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/market_rating_label.h"
#include "app/widgets/safety_actions.h"
#include "tests/screens/provider/ratings_fixture.h"

namespace nestova::test {
namespace {

// Adds the marketplace service to the ratings fixture. Each call builds a new service object, and
// its requests still reach the fixture's backend.
class MarketRatingsTest : public RatingsFixture {
protected:
    std::shared_ptr<MarketplaceApi> market() const { return std::make_shared<MarketplaceApi>(std::make_shared<AccommodationApi>()); }
};

// Items and stores: each request goes to its marketplace path (never a provider path), only a
// further page carries `before`, and the change callback runs after the reload that follows a
// save or delete.
TEST_F(MarketRatingsTest, ItemsAndStoresUseTheirOwnPathsAndTheCallbackFollowsTheReload)
{
    const struct {
        bool store;
        QString word;
        QString path;
        QString key;
    } cases[] = {
        {false, "product", "/marketplace/i-7/ratings", "market-ratings-false-i-7"},
        {true, "store", "/marketplace/stores/i-7/ratings", "market-ratings-true-i-7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The log is emptied for each case, because the positions and counts checked below start
        // from the case's first request.
        backend->clearRequests();
        // The three handlers share this value by reference: a PUT stores the sent rating, a DELETE
        // sets it back to null, and the next GET returns it. That is how the button's text can
        // change after the reload.
        QJsonValue mine = QJsonValue::Null;
        backend->on("GET", c.path, [&mine](const RecordedRequest &request) {
            if (request.queryValue("before").isEmpty())
                return FakeReply::json(ratingsPageJson(4, 3, {reviewJson("a", 4), reviewJson("b", 4)}, "cur-1", true, mine));
            return FakeReply::json(ratingsPageJson(4, 3, {reviewJson("c", 4)}, QJsonValue::Null, true, mine));
        });
        backend->on("PUT", c.path, [&mine](const RecordedRequest &request) {
            mine = request.json().toObject();
            return FakeReply::json(QJsonObject{});
        });
        backend->on("DELETE", c.path, [&mine](const RecordedRequest &) {
            mine = QJsonValue::Null;
            return FakeReply::json(QJsonObject{});
        });
        QList<int> changedAfterRequests;
        // The callback records how many requests had been made when it ran, which fixes its place
        // in the sequence without measuring time.
        auto *view = show(new MarketRatingsPanel(market(), "i-7", c.word, c.store, [&]() -> QCoro::Task<> {
            changedAfterRequests << int(backend->requests().size());
            co_return;
        }));
        ProviderRatingsPanel *panel = view->panel();
        EXPECT_EQ(panel->objectName(), c.key);
        ASSERT_TRUE(waitUntil([&] { return !panel->initialLoading() && !panel->loading(); }));
        EXPECT_EQ(panel->titleLabel()->text(), "Ratings & reviews");
        EXPECT_EQ(panel->rateButton()->text(), "Rate " + c.word);
        // The first page holds two reviews and a cursor, so this click asks for the third with
        // before=cur-1.
        panel->moreButton()->click();
        ASSERT_TRUE(waitUntil([&] { return panel->ratings().size() == 3 && !panel->loading(); }));

        panel->rateButton()->click();
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
        EXPECT_EQ(dialog()->titleLabel()->text(), "Rate this " + c.word);
        dialog()->starButton(4)->click();
        // The outer spaces are there to be trimmed: the body sent is checked below as "Works
        // well".
        dialog()->reviewField()->setPlainText("  Works well ");
        dialog()->saveButton()->click();
        ASSERT_TRUE(waitUntil([&] { return changedAfterRequests.size() == 1 && !panel->saving(); }));
        EXPECT_EQ(panel->rateButton()->text(), "Edit your rating");

        // Deleting asks for confirmation first, so the request goes out only once Delete is
        // pressed in the dialog.
        panel->deleteButton()->click();
        ASSERT_TRUE(waitUntil([&] { return navigator.topRouteKind() == Navigator::RouteKind::Dialog; }));
        ASSERT_TRUE(pressInTop("Delete"));
        ASSERT_TRUE(waitUntil([&] { return changedAfterRequests.size() == 2 && !panel->saving(); }));

        const QList<RecordedRequest> requests = backend->requests();
        QStringList seen;
        for (const RecordedRequest &request : requests) {
            EXPECT_EQ(request.path, c.path);
            seen << QString::fromLatin1(request.method) + QLatin1Char(' ') + QString::fromLatin1(request.rawQuery);
        }
        // Two page reads, then each change followed by its reload. The reloads carry no cursor, so
        // they begin at the first page again.
        EXPECT_EQ(seen, QStringList({"GET ", "GET before=cur-1", "PUT ", "GET ", "DELETE ", "GET "}));
        // Position 2 is the PUT, after the two page reads.
        EXPECT_EQ(requests[2].json().toObject(), (QJsonObject{{"stars", 4}, {"review", "Works well"}}));
        // The callback ran once the reload after each change had been answered.
        EXPECT_EQ(changedAfterRequests, QList<int>({4, 6}));
        // Popping the page only schedules its widgets for deletion. Sending the deferred deletes
        // removes them now, before the next case sets up its own panel.
        navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// An item and a store with the same id are panels of their own.
TEST(MarketRatingsKeyTest, AnItemAndAStoreWithOneIdHaveDifferentKeys)
{
    EXPECT_EQ(MarketRatingsPanel::panelKey(false, "x1"), "market-ratings-false-x1");
    EXPECT_EQ(MarketRatingsPanel::panelKey(true, "x1"), "market-ratings-true-x1");
    EXPECT_NE(MarketRatingsPanel::panelKey(false, "x1"), MarketRatingsPanel::panelKey(true, "x1"));
}

// The report menu shows on others' reviews only, carrying the review and its author.
TEST_F(MarketRatingsTest, TheReportMenuShowsOnOthersReviewsOnly)
{
    // Ids may arrive as numbers or as text and are compared as text, so reviewer 42 is viewer "42"
    // and gets no menu. Without a page the viewer is unknown, and the menu still shows, with no
    // current user.
    const struct {
        const char *name;
        QJsonObject rating;
        QJsonObject page;
        bool menu;
        QString targetId;
        QString author;
        std::optional<QString> viewer;
    } cases[] = {
        {"no reviewer", {{"id", "r1"}}, {{"viewerId", "me"}}, false, {}, {}, {}},
        {"null reviewer", {{"id", "r1"}, {"reviewerId", QJsonValue::Null}}, {{"viewerId", "me"}}, false, {}, {}, {}},
        {"own review", {{"id", "r1"}, {"reviewerId", "me"}}, {{"viewerId", "me"}}, false, {}, {}, {}},
        {"own review, numeric ids", {{"id", 5}, {"reviewerId", 42}}, {{"viewerId", "42"}}, false, {}, {}, {}},
        {"another's review", {{"id", "r1"}, {"reviewerId", "u2"}}, {{"viewerId", "me"}}, true, "r1", "u2", QString("me")},
        {"numeric ids as text", {{"id", 12}, {"reviewerId", 7}}, {{"viewerId", "me"}}, true, "12", "7", QString("me")},
        {"no page yet", {{"id", "r1"}, {"reviewerId", "u2"}}, {}, true, "r1", "u2", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The trailer is handed over without an owner, so the test keeps it in a unique_ptr. Null
        // means that the review has no menu.
        std::unique_ptr<QWidget> trailer(MarketRatingsPanel::reviewTrailer(social(), c.rating, c.page));
        ASSERT_EQ(trailer != nullptr, c.menu);
        if (!trailer)
            continue;
        auto *actions = qobject_cast<SafetyActions *>(trailer.get());
        ASSERT_NE(actions, nullptr);
        EXPECT_EQ(actions->inputs().targetType, "market_rating");
        EXPECT_EQ(actions->inputs().targetId, c.targetId);
        EXPECT_EQ(actions->inputs().ownerUserId, std::optional<QString>(c.author));
        EXPECT_EQ(actions->inputs().currentUserId, c.viewer);
        EXPECT_NE(actions->button(), nullptr);
    }

    // In the panel: the viewer's own review has no menu, the others have one each.
    QJsonObject own = reviewJson("r-own", 5, "me_myself");
    own.insert("reviewerId", "me");
    QJsonObject other = reviewJson("r-other", 2, "tendai");
    other.insert("reviewerId", "u2");
    // This review is given no reviewerId, so there is no author to report and it is expected to
    // have no menu either.
    const QJsonObject anonymous = reviewJson("r-anon", 3, QString());
    QJsonObject page = ratingsPageJson(3.3, 3, {own, other, anonymous});
    page.insert("viewerId", "me");
    backend->on("GET", "/marketplace/stores/s1/ratings", FakeReply::json(page));
    auto *view = show(new MarketRatingsPanel(market(), "s1", "store", true));
    ASSERT_TRUE(waitUntil([&] { return view->panel()->reviewEntries().size() == 3; }));
    QList<bool> menus;
    for (QWidget *entry : view->panel()->reviewEntries())
        menus << (entry->findChild<SafetyActions *>() != nullptr);
    EXPECT_EQ(menus, QList<bool>({false, true, false}));
}

// The label: nothing at a count of 0, else the average with one decimal and the count in
// brackets; screen readers hear one sentence.
TEST(MarketRatingLabelTest, TheLabelReadsTheAverageAndCountOrShowsNothing)
{
    // The average is rounded to one decimal, so 4.26 reads 4.3 and 3.04 reads 3.0, and a whole 5
    // still shows as 5.0. A count of 1 is spoken as "1 rating". With a count of 0 nothing shows,
    // even when an average of 4.8 is passed.
    const struct {
        double average;
        qint64 count;
        QString text;   // empty: nothing shows
        QString spoken;
    } cases[] = {
        {4.5, 12, "4.5 (12)", "Rated 4.5 out of 5 from 12 ratings"},
        {4.26, 8, "4.3 (8)", "Rated 4.3 out of 5 from 8 ratings"},
        {5, 1, "5.0 (1)", "Rated 5.0 out of 5 from 1 rating"},
        {3.04, 1000, "3.0 (1000)", "Rated 3.0 out of 5 from 1000 ratings"},
        {0, 0, "", ""},
        {4.8, 0, "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        MarketRatingLabel label(c.average, c.count);
        EXPECT_EQ(label.isShown(), !c.text.isEmpty());
        if (c.text.isEmpty()) {
            EXPECT_EQ(label.textLabel(), nullptr);
            EXPECT_TRUE(label.isHidden());
            // A hidden label must not leave a gap either, so it has to ask for no width or be
            // limited to none.
            EXPECT_EQ(label.sizeHint().width() <= 0 || label.maximumWidth() == 0, true);
            continue;
        }
        ASSERT_NE(label.textLabel(), nullptr);
        EXPECT_EQ(label.textLabel()->text(), c.text);
        EXPECT_EQ(label.accessibleName(), c.spoken);
        EXPECT_EQ(MarketRatingLabel::text(c.average, c.count), c.text);
        EXPECT_EQ(MarketRatingLabel::spokenText(c.average, c.count), c.spoken);
    }

    // Too narrow for its text, the line is cut with an ellipsis.
    MarketRatingLabel narrow(4.5, 123456789);
    narrow.resize(60, 20);
    narrow.show();
    // The new size reaches the inner text label through the event loop, so the cut can be checked
    // only after the events have run.
    QCoreApplication::processEvents();
    EXPECT_TRUE(narrow.textLabel()->isElided());
}

} // namespace
} // namespace nestova::test
