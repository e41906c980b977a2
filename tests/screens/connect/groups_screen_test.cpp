/*
 * Exercises the groups list screen against a fake backend, the local cache and the notifier for
 * chat deletions. One GET handler serves the fixture's list and can fail the next request or hold
 * a number of replies, which lets a test look at the screen while a load is still out. open()
 * pushes a screen, which loads by itself, and settle() waits until nothing is in flight or held.
 * The shared DmStore is reset before and after each test, so that no state leaks from one to the
 * next.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>

#include "app/screens/connect/groups_screen.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/deletion_record_notifier.h"
#include "app/services/data/local_cache_service.h"
#include "app/services/data/dm_store.h"
#include "engine/navigator.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// The cache is keyed by this id and deletion records are compared with it, so the stored
// preference and the test data must use the same value.
const QString kGroupsViewer = QStringLiteral("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d");

// The null defaults describe a group without messages or a count, which the screen shows as "Open
// group" with no badge.
QJsonObject groupRecord(const QString &id, const QString &name, QJsonValue lastMessage = QJsonValue::Null,
                        QJsonValue unread = QJsonValue::Null)
{
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"otherUser", QJsonObject{{"id", id}, {"username", name}}},
                       {"lastMessage", lastMessage},
                       {"unreadCount", unread}};
}

QStringList rowNames(const GroupsScreen *screen)
{
    QStringList names;
    // Follows the order on screen, so a comparison checks the order as well as the names. It
    // relies on each row having a label called groupName.
    for (QWidget *row : screen->rows())
        names << row->findChild<QLabel *>("groupName")->text();
    return names;
}

class GroupsScreenTest : public LiveTest {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        DmStore::resetShared();
        storeSession("T1", "R1");
        // Set before a screen opens, since storeSession is given no user id here and the screen
        // needs one to find the viewer's cached groups and deletions.
        prefs->values.insert("userId", kGroupsViewer);
        backend->on("GET", "/social/groups", [this](const RecordedRequest &) {
            FakeReply reply = failNext ? FakeReply::error(500, "SERVER", "Groups unavailable")
                                       : FakeReply::json(QJsonObject{{"groups", served}});
            // Used up by a single request, so a retry after the failure gets the served list
            // without the test having to reset anything.
            failNext = false;
            // Counts down per request. With 1, the first load is held and a follow-up load is
            // answered straight away.
            if (holdNext > 0) {
                --holdNext;
                return reply.held();
            }
            return reply;
        });
        navigator = std::make_unique<Navigator>();
        navigator->resize(800, 700);
        navigator->show();
    }
    void TearDown() override
    {
        // Zeroed first, so that a load arriving during the teardown is not held after releaseAll()
        // has run.
        holdNext = 0;
        backend->releaseAll();
        pushes.clear();
        navigator.reset();
        DmStore::resetShared();
        LiveTest::TearDown();
    }
    GroupsScreen *open()
    {
        screen = new GroupsScreen(std::make_shared<SocialApi>());
        pushes.emplace_back(navigator->push(screen, "GroupsScreen"));
        return screen;
    }
    void settle()
    {
        // Cannot succeed while a reply is held, so a test that uses holdNext has to call
        // releaseAll() before this.
        EXPECT_TRUE(waitUntil([this] { return !screen->isInFlight() && backend->heldCount() == 0; }));
    }
    // Goes by what reached the backend, so rows read from the cache add nothing to the count.
    int groupRequests() const
    {
        int count = 0;
        for (const RecordedRequest &request : backend->requests())
            if (request.path == "/social/groups")
                ++count;
        return count;
    }

    QJsonArray served;
    bool failNext = false;
    int holdNext = 0;
    std::unique_ptr<Navigator> navigator;
    QPointer<GroupsScreen> screen;
    std::vector<Pending<QVariant>> pushes;
};

TEST_F(GroupsScreenTest, AnEmptyCacheShowsTheSkeletonThenTheServerList)
{
    served = QJsonArray{groupRecord("g1", "Study group")};
    // With the reply held and nothing in the cache there are no rows to draw, which is the state
    // that brings up the skeleton.
    holdNext = 1;
    open();
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(screen->skeleton());
    EXPECT_TRUE(screen->isLoading());
    backend->releaseAll();
    settle();
    EXPECT_FALSE(screen->skeleton());
    EXPECT_EQ(rowNames(screen), QStringList{"Study group"});
    // The server's list went to the cache.
    const QJsonArray cached = runSync(LocalCacheService::shared()->getCachedGroups(kGroupsViewer));
    EXPECT_EQ(cached, served);
}

TEST_F(GroupsScreenTest, CachedRowsShowFirstAndAreReplacedByTheServerRows)
{
    runSync(LocalCacheService::shared()->cacheGroups(kGroupsViewer, QJsonArray{groupRecord("g0", "Cached group")}));
    served = QJsonArray{groupRecord("g1", "Server group")};
    holdNext = 1;
    open();
    // Waits for both the cached row and the held request, so the checks below see a load that is
    // still out while the screen counts as neither loading nor empty.
    ASSERT_TRUE(waitUntil([this] { return rowNames(screen) == QStringList{"Cached group"} && backend->heldCount() == 1; }));
    EXPECT_FALSE(screen->isLoading());
    EXPECT_FALSE(screen->skeleton());
    backend->releaseAll();
    settle();
    EXPECT_EQ(rowNames(screen), QStringList{"Server group"});
}

TEST_F(GroupsScreenTest, ABurstOfLiveEventsDuringALoadGivesExactlyOneMoreLoad)
{
    holdNext = 1;
    open();
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    // The five calls fall into one pending reload: the held load plus one follow-up gives 2
    // requests, not 6.
    for (int k = 0; k < 5; ++k)
        screen->refresh();
    EXPECT_TRUE(screen->isReloadPending());
    backend->releaseAll();
    settle();
    // settle() only sees that no load is in flight at that moment, so the follow-up is awaited by
    // its count as well.
    ASSERT_TRUE(waitUntil([this] { return groupRequests() == 2 && !screen->isInFlight(); }));
    // The wait above ends as soon as the second load is done. The extra time gives a third request
    // the chance to show up before the count is checked again.
    letRealTimePass(30ms);
    EXPECT_EQ(groupRequests(), 2);
}

TEST_F(GroupsScreenTest, ADeletionHidesTheGroupForGoodOnlyForThisUserAndTextIds)
{
    served = QJsonArray{groupRecord("g1", "Study group"), groupRecord("g2", "Hiking club")};
    open();
    settle();
    ASSERT_EQ(rowNames(screen), (QStringList{"Study group", "Hiking club"}));
    // The checks follow each call without a wait, so the screen has to react to the record within
    // setValue().
    const auto apply = [](const QJsonObject &record) { ChatDeletionEvents::changes().setValue(record); };
    // Another user's deletion, a kind that is not a chat, and an id that is not text change nothing.
    apply(QJsonObject{{"userId", "someone-else"}, {"kind", "conversation"}, {"conversationId", "g1"}});
    apply(QJsonObject{{"userId", kGroupsViewer}, {"kind", "message"}, {"conversationId", "g1"}});
    apply(QJsonObject{{"userId", kGroupsViewer}, {"kind", "conversation"}, {"conversationId", 7}});
    EXPECT_EQ(rowNames(screen), (QStringList{"Study group", "Hiking club"}));
    apply(QJsonObject{{"userId", kGroupsViewer}, {"kind", "conversation"}, {"conversationId", "g1"}});
    EXPECT_EQ(rowNames(screen), QStringList{"Hiking club"});
    // The server still lists it.
    runSync(screen->load());
    EXPECT_EQ(rowNames(screen), QStringList{"Hiking club"});
    // The screen remembers the id and filters later lists by it; the server's reply still contains
    // g1.
    EXPECT_TRUE(screen->deletedIds().contains("g1"));
}

TEST_F(GroupsScreenTest, RowTextsAndBadges)
{
    // Only a message that is exactly this marker counts as a poll. With one space after it the
    // text is shown as it stands, and the id may mix upper-case and lower-case hex digits.
    const QString poll = QStringLiteral("[[nestova:poll:0A1b2C3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d]]");
    struct Case {
        QJsonValue lastMessage;
        QString subtitle;
    };
    for (const Case &c : {Case{poll, "Poll"}, Case{poll + " ", poll + " "}, Case{"See you at six", "See you at six"},
                          Case{QJsonValue::Null, "Open group"}, Case{QJsonValue(), "Open group"}}) {
        EXPECT_EQ(GroupsScreen::subtitle(QJsonObject{{"lastMessage", c.lastMessage}}), c.subtitle) << c.subtitle.toStdString();
    }
    // Null and 0 both mean no badge, a small count shows its digits, and 100 is cut to "99+".
    EXPECT_EQ(GroupsScreen::badgeText(QJsonValue::Null), "");
    EXPECT_EQ(GroupsScreen::badgeText(0), "");
    EXPECT_EQ(GroupsScreen::badgeText(4), "4");
    EXPECT_EQ(GroupsScreen::badgeText(100), "99+");

    served = QJsonArray{groupRecord("g1", "Study group", poll, 3), groupRecord("g2", "Hiking club", QJsonValue::Null, 0)};
    open();
    settle();
    const QList<QWidget *> rows = screen->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0)->findChild<QLabel *>("groupSubtitle")->text(), "Poll");
    EXPECT_EQ(rows.at(0)->findChild<QLabel *>("groupUnread")->text(), "3");
    EXPECT_EQ(rows.at(1)->findChild<QLabel *>("groupSubtitle")->text(), "Open group");
    // A count of 0 leaves the label out altogether; it is not there with an empty text.
    EXPECT_EQ(rows.at(1)->findChild<QLabel *>("groupUnread"), nullptr);
    EXPECT_EQ(screen->createButton()->text(), "Create group");
    EXPECT_EQ(screen->createButton()->toolTip(), "New group");
}

TEST_F(GroupsScreenTest, AFailedLoadWithAnEmptyListShowsTheErrorLineAndTheEmptyTextAndRetries)
{
    // Nothing is cached either, so the failed request leaves no rows and the error line and the
    // empty text appear together.
    failNext = true;
    open();
    settle();
    ASSERT_TRUE(screen->errorButton());
    EXPECT_FALSE(screen->errorButton()->text().isEmpty());
    ASSERT_TRUE(screen->emptyLabel());
    EXPECT_EQ(screen->emptyLabel()->text(), "No groups yet. Create one or open an invitation sent to you.");
    // The failure was used up by the first request, so the click below is answered with this list.
    served = QJsonArray{groupRecord("g1", "Study group")};
    screen->errorButton()->click();
    settle();
    EXPECT_FALSE(screen->errorButton());
    EXPECT_EQ(rowNames(screen), QStringList{"Study group"});
}

TEST_F(GroupsScreenTest, ScreenshotsLightAndDark)
{
    // The rows cover a poll with a small count, plain text with a count above 99, and a group with
    // neither message nor unread count.
    served = QJsonArray{groupRecord("g1", "Study group", "[[nestova:poll:0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d]]", 3),
                        groupRecord("g2", "Hiking club", "Meet at the gate at seven", 120),
                        groupRecord("g3", "Flat 4B", QJsonValue::Null, 0)};
    open();
    settle();
    // The rows are built before either theme is set and the screen stays open, so they have to
    // follow each change of theme.
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        useCatalogueTheme(theme);
        EXPECT_FALSE(saveScreenshot(navigator.get(), "groups-screen-" + theme, QSize(800, 600)).isEmpty());
    }
}

} // namespace
