/*
 * Checks the account dashboard from its arithmetic up to the whole screen. The plain tests cover
 * how a period and a timeline become chart bars, how figures are written and how many cards fit in
 * a row. The screen tests then load insights from the fake backend, where the reply names the
 * period it belongs to, so that answers arriving out of order can be told apart. They also follow
 * a post from the top content list to the viewer and back.
 */
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/screens/forum/full_screen_reels_view.h"
#include "app/screens/user/account_dashboard_screen.h"
#include "app/screens/user/metric_card.h"
#include "app/screens/user/view_trend.h"
#include "app/services/communication/social_api.h"
#include "app/services/communication/social_live.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// An undefined value leaves its key out, whereas a null is stored as null, so both kinds of gap
// can be tested.
QJsonObject period(const QJsonValue &from, const QJsonValue &days)
{
    QJsonObject map;
    if (!from.isUndefined())
        map.insert("from", from);
    if (!days.isUndefined())
        map.insert("days", days);
    return map;
}

// The length of the period decides how many days a bar covers. With 90 days, twelve bars of 7 make
// 84 and the thirteenth takes the remaining 6; with 15 days, seven bars of 2 leave a last one of
// 1. Zero and negative periods give a single day, and 120 is cut to 90.
TEST(ViewTrendBuckets, TheirNumberAndLengths)
{
    struct Case {
        const char *name;
        QJsonValue days;
        int bars;
        int firstLength;
        int lastLength;
    };
    const Case cases[] = {
        {"no days: 30 in threes", QJsonValue::Null, 10, 3, 3},
        {"7 days", 7, 7, 1, 1},
        {"90 days", 90, 13, 7, 6},
        {"15 days", 15, 8, 2, 1},
        {"0 days", 0, 1, 1, 1},
        {"-3 days", -3, 1, 1, 1},
        {"120 days: the 90-day chart", 120, 13, 7, 6},
    };
    for (const Case &c : cases) {
        const QList<ChartBucket> buckets = ViewTrend::buckets(period("2025-01-05", c.days), {});
        ASSERT_EQ(buckets.size(), c.bars) << c.name;
        EXPECT_EQ(buckets.first().from, QDate(2025, 1, 5)) << c.name;
        // Both ends of a bucket belong to it, so a bucket of one day has equal dates, and 1 is
        // added to the difference.
        EXPECT_EQ(buckets.first().from.daysTo(buckets.first().to) + 1, c.firstLength) << c.name;
        EXPECT_EQ(buckets.last().from.daysTo(buckets.last().to) + 1, c.lastLength) << c.name;
    }
    // A start in another notation, a number, a missing one and a date that does not exist all give
    // no buckets, even though the timeline holds a readable day.
    for (const QJsonValue &from : {QJsonValue("05/01/2025"), QJsonValue(20250105), QJsonValue(QJsonValue::Undefined), QJsonValue("2025-02-30")})
        EXPECT_TRUE(ViewTrend::buckets(period(from, 7), QJsonArray{QJsonObject{{"day", "2025-01-05"}, {"views", 9}}}).isEmpty());
}

TEST(ViewTrendBuckets, SumsTheDaysAndTakesTheLaterEntryOfADay)
{
    const QJsonArray timeline{QJsonObject{{"day", "2025-01-05"}, {"views", 4}}, QJsonObject{{"day", "2025-01-06"}, {"views", 2}},
                              QJsonObject{{"day", "2025-01-05"}, {"views", 7}}, QJsonObject{{"day", "2025-01-08"}, {"views", QJsonValue::Null}},
                              QJsonObject{{"day", "2025-01-20"}, {"views", 5}}};
    // Fifteen days make bars of two days. For January 5 the later 7 replaces the 4, and adding the
    // 2 of January 6 gives 9. The null on January 8 counts as 0, so the second bar is empty.
    const QList<ChartBucket> buckets = ViewTrend::buckets(period("2025-01-05", 15), timeline);
    ASSERT_EQ(buckets.size(), 8);
    EXPECT_EQ(buckets[0], (ChartBucket{QDate(2025, 1, 5), QDate(2025, 1, 6), 9}));
    EXPECT_EQ(buckets[1].views, 0);
    EXPECT_EQ(buckets[7], (ChartBucket{QDate(2025, 1, 19), QDate(2025, 1, 19), 0})); // the 20th lies outside
    EXPECT_EQ(ViewTrend::dayText(QDate(2025, 1, 5)), "Jan 5");
    EXPECT_EQ(ViewTrend::dayText(QDate(2025, 12, 31)), "Dec 31");
}

TEST(ViewTrendBars, HeightsTooltipsAndTheEmptyChart)
{
    const QJsonArray oneDay{QJsonObject{{"day", "2025-01-07"}, {"views", 30}}};
    ViewTrend trend(period("2025-01-05", 7), oneDay);
    ASSERT_EQ(trend.bars().size(), 7);
    // Index 2 is two days after the start on January 5. A bar that covers one day still names both
    // ends.
    EXPECT_EQ(trend.bars()[2]->toolTip(), "Jan 7 – Jan 7: 30 views");
    EXPECT_EQ(trend.bars()[2]->accessibleName(), "Jan 7 to Jan 7, 30 views");
    // Heights are a share of 120: 15 of 30 views give 60. One of 1000 would give 0.12, so it is
    // raised to the least height of 2, which a day without views gets as well.
    EXPECT_EQ(ViewTrend::barHeight(30, 30), 120);
    EXPECT_EQ(ViewTrend::barHeight(0, 30), 2);
    EXPECT_EQ(ViewTrend::barHeight(1, 1000), 2);
    EXPECT_EQ(ViewTrend::barHeight(15, 30), 60);
    // The notice stands in for the chart when there are no views, and also when the start date
    // cannot be read, whatever the timeline holds.
    ViewTrend empty(period("2025-01-05", 7), {});
    ASSERT_NE(empty.emptyLabel(), nullptr);
    EXPECT_EQ(empty.emptyLabel()->text(), "Views will appear here when people watch your posts.");
    ViewTrend unreadable(period("soon", 7), oneDay);
    EXPECT_NE(unreadable.emptyLabel(), nullptr);
}

TEST(MetricCardFigures, AsTheServerSentThem)
{
    // Numbers are written without needless decimals and a text is passed on unchanged, while null
    // and a missing value both become 0.
    EXPECT_EQ(MetricCard::figureText(QJsonValue(12)), "12");
    EXPECT_EQ(MetricCard::figureText(QJsonValue(2.5)), "2.5");
    EXPECT_EQ(MetricCard::figureText(QJsonValue("1.2K")), "1.2K");
    EXPECT_EQ(MetricCard::figureText(QJsonValue(QJsonValue::Null)), "0");
    EXPECT_EQ(MetricCard::figureText(QJsonValue(QJsonValue::Undefined)), "0");
    EXPECT_EQ(AccountDashboardScreen::cardsPerRow(640), 2);
    // The step to three cards lies exactly between 649 and 650.
    EXPECT_EQ(AccountDashboardScreen::cardsPerRow(649), 2);
    EXPECT_EQ(AccountDashboardScreen::cardsPerRow(650), 3);
}

// The totals are deliberately uneven: interactions is null, published is a text and shares is left
// out, so the screen has to cope with all three. The days value is returned in the period, which
// tells a test whose reply is on screen.
QJsonObject insights(int days, const QJsonArray &content = {})
{
    return QJsonObject{{"totals", QJsonObject{{"views", 120}, {"reach", 80}, {"interactions", QJsonValue::Null}, {"followers", 12},
                                              {"newFollowers", 2}, {"published", "5"}, {"likes", 9}, {"comments", 3}, {"saves", 1}}},
                       {"period", QJsonObject{{"from", "2025-01-05"}, {"days", days}}},
                       {"timeline", QJsonArray{QJsonObject{{"day", "2025-01-06"}, {"views", 40}}, QJsonObject{{"day", "2025-01-08"}, {"views", 80}}}},
                       {"content", content}};
}

class AccountDashboardScreenTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("T1"), QStringLiteral("R1"));
        // The shared instance outlives a single test, so it is reset both before and after, and no
        // state passes from one test to the next.
        SocialLive::resetSharedForTesting();
        api = std::make_shared<SocialApi>();
        // Answers the view reports for whichever post is shown, so that they do not fail in tests
        // that are about something else.
        backend->on("PUT", "/social/posts/*/view", FakeReply::json(QJsonObject{}));
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 900);
        navigator->show();
    }
    void TearDown() override
    {
        // The pending push is dropped before the navigator it came from is destroyed, and the
        // backend goes last.
        pushed.reset();
        navigator.reset();
        SocialLive::resetSharedForTesting();
        BackendTest::TearDown();
    }
    // Returns as soon as the screen is pushed. The first load is still open then, so callers wait
    // for loading() to end.
    AccountDashboardScreen *open()
    {
        auto *screen = new AccountDashboardScreen(api);
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(screen, QStringLiteral("AccountDashboardScreen")));
        return screen;
    }
    // Lists the requested periods in the order of the requests, which shows both how many loads
    // were made and for what.
    QStringList daysSent() const
    {
        QStringList sent;
        for (const RecordedRequest &request : backend->requestsTo("GET", "/social/insights"))
            sent << request.queryValue("days");
        return sent;
    }
    // Searches just the route in front, so a button on a page beneath a dialog does not match.
    // Null means not there yet, which lets waitUntil poll it.
    QPushButton *dialogButton(const QString &text) const
    {
        for (QPushButton *button : navigator->topRoute()->findChildren<QPushButton *>())
            if (button->text() == text && button->isVisible())
                return button;
        return nullptr;
    }

    std::shared_ptr<SocialApi> api;
    std::unique_ptr<Navigator> navigator;
    std::unique_ptr<Pending<QVariant>> pushed;
};

// The figures as sent, the period field's items; the same period again sends nothing; the
// newest request wins when the period changes quickly.
TEST_F(AccountDashboardScreenTest, FiguresPeriodsAndTheNewestRequest)
{
    // The reply is built from the request itself, so the same handler serves the different
    // periods.
    backend->on("GET", "/social/insights", [](const RecordedRequest &request) { return FakeReply::json(insights(request.queryValue("days").toInt())); });
    AccountDashboardScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return !screen->loading() && screen->insights(); }));
    // Opening the screen asks for 30 days without any choice by the user.
    EXPECT_EQ(daysSent(), QStringList({"30"}));
    QStringList figures;
    for (MetricCard *card : screen->insights()->findChildren<MetricCard *>())
        figures << card->label() + "=" + card->valueText();
    EXPECT_EQ(figures, QStringList({"Views=120", "Accounts reached=80", "Interactions=0", "Followers=12", "New followers=2", "Posts published=5"}));
    // The server sent no shares at all, and the line still shows a figure.
    EXPECT_EQ(screen->insights()->findChild<QLabel *>("interaction-shares")->text(), "0");
    EXPECT_EQ(screen->insights()->findChild<QLabel *>("interaction-likes")->text(), "9");
    EXPECT_EQ(screen->insights()->findChild<QLabel *>("dashboardNoContent")->text(), "Share your first post to start seeing content insights.");
    QStringList items;
    for (int i = 0; i < screen->periodField()->count(); ++i)
        items << screen->periodField()->itemText(i);
    EXPECT_EQ(items, QStringList({"Last 7 days", "Last 30 days", "Last 90 days"}));
    EXPECT_EQ(screen->periodField()->objectName(), "insight-period");

    screen->choosePeriod(30);
    ASSERT_TRUE(waitUntil([&] { return !daysSent().isEmpty() && !screen->loading(); }));
    // Still the single request from opening: 30 was already the chosen period.
    EXPECT_EQ(daysSent().size(), 1);

    // From here on the replies are held, so the two quick choices below are both open at the same
    // time, 7 at position 0 and 90 at position 1.
    backend->on("GET", "/social/insights", [](const RecordedRequest &request) { return FakeReply::json(insights(request.queryValue("days").toInt())).held(); });
    screen->choosePeriod(7);
    screen->choosePeriod(90);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));
    EXPECT_FALSE(screen->refreshButton()->isEnabled());
    backend->release(1); // 90 first
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    backend->releaseAll();
    // Gives the late 7-day reply time to arrive. The data must go on naming 90, although 7 was
    // answered last.
    letRealTimePass(50ms);
    EXPECT_EQ(screen->data()->value("period").toObject().value("days").toInt(), 90);
    EXPECT_EQ(daysSent(), QStringList({"30", "7", "90"}));
    EXPECT_TRUE(screen->refreshButton()->isEnabled());

    // A failure shows its text and "Try again".
    backend->on("GET", "/social/insights", FakeReply::error(500, "server_error", "Server error"));
    runSync(screen->load());
    ASSERT_TRUE(screen->error());
    EXPECT_TRUE(screen->refreshButton()->isEnabled());
    EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("dashboard_failure_light"), navigator->size()).isEmpty());
    auto *again = navigator->topRoute()->findChild<QPushButton *>("dashboardTryAgain");
    ASSERT_NE(again, nullptr);
    // The good reply has to be in place before the click, because the click starts the new load.
    backend->on("GET", "/social/insights", FakeReply::json(insights(90)));
    again->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->loading() && !screen->error(); }));
}

// Top content: "Photo post" for a blank caption, the views and likes line; a post reply without a
// post shows "This post is unavailable."; one opens in the viewer, one at a time.
TEST_F(AccountDashboardScreenTest, TopContentOpensOnePostAtATime)
{
    // The first entry has a blank caption and no views. The second has a number as its id, and its
    // tile must still be found under the text "42".
    const QJsonArray content{QJsonObject{{"id", "p1"}, {"caption", "   "}, {"likes", 3}},
                             QJsonObject{{"id", 42}, {"caption", " Sunset "}, {"views", 9}, {"likes", 1}, {"imageUrl", "http://127.0.0.1:1/x.jpg"}}};
    backend->on("GET", "/social/insights", FakeReply::json(insights(30, content)));
    backend->on("GET", "/social/posts/*", FakeReply::json(QJsonObject{}));
    AccountDashboardScreen *screen = open();
    ASSERT_TRUE(waitUntil([&] { return !screen->loading() && screen->insights(); }));
    QWidget *first = screen->insights()->findChild<QWidget *>("dashboardContent-p1");
    ASSERT_NE(first, nullptr);
    // The missing view count is written as 0 and does not drop out of the line.
    EXPECT_EQ(first->findChild<QLabel *>("dashboardContentSubtitle")->text(), "0 views · 3 likes");
    EXPECT_NE(screen->insights()->findChild<QWidget *>("dashboardContent-42"), nullptr);

    QTest::mouseClick(first, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dialogButton("Got it") != nullptr; }));
    auto *message = navigator->topRoute()->findChild<QLabel *>("appErrorMessage");
    ASSERT_NE(message, nullptr);
    // The label's text holds markup, so the sentence is looked for between the brackets that
    // surround it.
    EXPECT_TRUE(message->text().contains(">This post is unavailable.<")) << message->text().toStdString();
    dialogButton("Got it")->click();
    // The marker for the post being opened must be cleared after the failure too, or the next
    // openPost() would be ignored.
    ASSERT_TRUE(waitUntil([&] { return !screen->openingPost(); }));

    backend->on("GET", "/social/posts/*", FakeReply::json(QJsonObject{{"post", QJsonObject{{"id", "42"}, {"caption", "Sunset"}}}}).held());
    // The first call remains open for as long as its viewer is in front. The second returns at
    // once and sends nothing, which is why one held request is expected and not two.
    auto opening = std::make_unique<Pending<void>>(screen->openPost("42"));
    auto second = std::make_unique<Pending<void>>(screen->openPost("p1"));
    EXPECT_TRUE(second->isDone()); // ignored while one opens
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_EQ(screen->openingPost(), std::optional<QString>("42"));
    backend->releaseAll();
    FullScreenReelsView *viewer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (viewer = qobject_cast<FullScreenReelsView *>(navigator->topRoute())) != nullptr; }));
    // The viewer gets just the post that was opened, with no owner set in its options.
    EXPECT_EQ(viewer->originals().size(), 1);
    EXPECT_FALSE(viewer->options().ownerId);
    // Closing the viewer is what lets the first call finish and frees the screen to open another
    // post.
    navigator->pop();
    ASSERT_TRUE(opening->waitDone());
    EXPECT_FALSE(screen->openingPost());
}

TEST_F(AccountDashboardScreenTest, Screenshots)
{
    // One entry has a caption and one has none, so both forms of the title appear in the pictures.
    const QJsonArray content{QJsonObject{{"id", "p1"}, {"caption", "Library at sunset"}, {"views", 120}, {"likes", 8}},
                             QJsonObject{{"id", "p2"}, {"caption", ""}, {"views", 40}, {"likes", 1}}};
    backend->on("GET", "/social/insights", FakeReply::json(insights(30, content)));
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const int width : {1280, 800, 640}) {
            navigator->resize(width, 1000);
            AccountDashboardScreen *screen = open();
            ASSERT_TRUE(waitUntil([&] { return !screen->loading() && screen->insights(); }));
            // Real time for layout and painting to settle before the picture is taken.
            letRealTimePass(50ms);
            saveScreenshot(navigator.get(), QStringLiteral("dashboard_%1_%2").arg(width).arg(QLatin1String(theme)), navigator->size());
            // The finished screen is let go and popped before the next size, so that each picture
            // shows a newly opened dashboard.
            pushed.reset();
            navigator->pop();
        }
    }
}

} // namespace
} // namespace nestova::test
