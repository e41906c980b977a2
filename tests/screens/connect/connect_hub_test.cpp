/*
 * Exercises the tab strip by itself first, then the whole Connect hub screen against canned
 * backend replies. The strip tests wrap a plain scroll area, pass in scroll metrics by hand and
 * read back the stored scroll flags and the two edge cues. Storing happens after the call returns,
 * so they wait for the flags before judging the cues. The hub tests share a fixture that registers
 * its replies before pushing the screen, then follow a tab choice through controller, page stack
 * and sections, and unread counts into badges.
 */
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QJsonArray>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include "app/screens/chat/messages_screen.h"
#include "app/screens/connect/campus_connect_screen.h"
#include "app/screens/connect/campus_directory.h"
#include "app/screens/connect/community_board_screen.h"
#include "app/screens/connect/campus_activity_screen.h"
#include "app/screens/connect/connect_tab_strip.h"
#include "app/screens/connect/groups_screen.h"
#include "app/widgets/active_tab_heroes.h"
#include "app/widgets/connect_unread_icon.h"
#include "app/widgets/timeline_view.h"
#include "engine/navigator.h"
#include "engine/tab_controller.h"
#include "app/services/data/dm_store.h"
#include "tests/support/live_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// Goes into both the stored preferences and the /auth/me reply, so the two agree on who is signed
// in.
const QString kHubViewer = QStringLiteral("2c4e6a8b-0d1f-4a3b-8c5d-7e9f0a1b2c3d");

// A bare scroll area as the strip's tab bar: a row `content` px wide.
QAbstractScrollArea *stripBar(int content)
{
    // The bar is returned without a parent, so the caller must pass it on to an owner. setWidget()
    // gives the row to the bar, which deletes it along with itself. With both scroll bars off,
    // neither takes space from the 64 px height.
    auto *bar = new QScrollArea;
    bar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bar->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *row = new QWidget;
    row->setFixedSize(content, 64);
    bar->setWidget(row);
    bar->setFixedHeight(64);
    return bar;
}

class ConnectTabStripTest : public AppTest {};

TEST_F(ConnectTabStripTest, NarrowBelow784WithTheHintAndCuesWideFrom784WithNeither)
{
    struct Case {
        int width;
        bool narrow;
    };
    // The two widths sit on either side of the switch: 783 is still narrow, 784 is already wide.
    // The row is 6 * 128 = 768 px, so the strip counts as narrow even at 783, where the row would
    // fit.
    for (const Case c : {Case{783, true}, Case{784, false}}) {
        SCOPED_TRACE(c.width);
        ConnectTabStrip strip(stripBar(6 * 128));
        strip.resize(c.width, 64);
        strip.show();
        EXPECT_EQ(strip.isNarrow(), c.narrow);
        EXPECT_EQ(strip.accessibleDescription(), c.narrow ? ConnectTabStrip::kHint : QString());
        // Before any metrics arrive the right cue shows on a narrow strip.
        EXPECT_EQ(strip.isRightCueShown(), c.narrow);
        EXPECT_FALSE(strip.isLeftCueShown());
    }
}

TEST_F(ConnectTabStripTest, ACueShowsOnlyBeyondTwoPixelsFromItsEnd)
{
    ConnectTabStrip strip(stripBar(6 * 128));
    strip.resize(700, 64);
    strip.show();
    // A cue needs more than 2 px left on its side. At 2 the left side has 2 and stays hidden, at 3
    // it shows; at 66 the right side has 68 - 66 = 2 and hides, at 65 it has 3 and shows. From the
    // second case on, each step flips exactly one flag, so the wait cannot pass on values left by
    // the step before.
    struct Case {
        double pixels;
        bool left;
        bool right;
    };
    // The bar scrolls from 0 to 68.
    for (const Case c : {Case{2, false, true}, Case{3, true, true}, Case{66, true, false}, Case{65, true, true},
                         Case{0, false, true}}) {
        SCOPED_TRACE(c.pixels);
        strip.update(ConnectTabStrip::ScrollMetrics{Qt::Horizontal, c.pixels, 0, 68});
        ASSERT_TRUE(waitUntil([&] { return strip.canScrollLeft() == c.left && strip.canScrollRight() == c.right; }));
        EXPECT_EQ(strip.isLeftCueShown(), c.left);
        EXPECT_EQ(strip.isRightCueShown(), c.right);
    }
    // Vertical metrics are not the strip's.
    strip.update(ConnectTabStrip::ScrollMetrics{Qt::Vertical, 40, 0, 68});
    // Storing is deferred, so an immediate check would prove nothing. If the vertical position 40
    // were taken, canScrollLeft() would turn true within this pause; the last horizontal position
    // was 0.
    letRealTimePass(20ms);
    EXPECT_FALSE(strip.canScrollLeft());
}

TEST_F(ConnectTabStripTest, ValuesAreStoredAfterTheFrameNotDuringIt)
{
    ConnectTabStrip strip(stripBar(6 * 128));
    strip.resize(700, 64);
    strip.show();
    // Position 30 of 68 leaves room on both sides. The first check runs before control returns to
    // the event loop and must still see the old value.
    strip.update(ConnectTabStrip::ScrollMetrics{Qt::Horizontal, 30, 0, 68});
    EXPECT_FALSE(strip.canScrollLeft()) << "stored only once the frame is done";
    ASSERT_TRUE(waitUntil([&] { return strip.canScrollLeft(); }));
}

TEST_F(ConnectTabStripTest, AResizeFromNarrowToWideHidesBothCues)
{
    ConnectTabStrip strip(stripBar(6 * 128));
    strip.resize(600, 64);
    strip.show();
    // A 768 px row in a 600 px strip can scroll by 168. At 50 there are 50 px to the left and 118
    // to the right, so both cues show.
    strip.update(ConnectTabStrip::ScrollMetrics{Qt::Horizontal, 50, 0, 168});
    ASSERT_TRUE(waitUntil([&] { return strip.isLeftCueShown() && strip.isRightCueShown(); }));
    strip.resize(900, 64);
    EXPECT_FALSE(strip.isLeftCueShown());
    EXPECT_FALSE(strip.isRightCueShown());
    // A cue depends on two things, the stored flag and the narrow layout. Widening hides the cues
    // through the layout alone, so the flags are still there when the strip shrinks again.
    EXPECT_TRUE(strip.canScrollLeft()) << "the stored values stay";
    // The cues leave the indicator's last pixel row and never take the pointer.
    strip.resize(600, 64);
    // The cues are 63 px high in a 64 px strip, which keeps the bottom row free. The right one
    // starts at 600 - 28 = 572.
    EXPECT_EQ(strip.leftCue()->geometry(), QRect(0, 0, 28, 63));
    EXPECT_EQ(strip.rightCue()->geometry(), QRect(572, 0, 28, 63));
    EXPECT_TRUE(strip.leftCue()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(strip.leftCue()->toolTip(), "More sections to the left");
    EXPECT_EQ(strip.rightCue()->toolTip(), "More sections to the right");
}

class ConnectHubTest : public LiveTest {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        // The store is shared by the whole process, so it is reset here and again in TearDown() to
        // keep one test's conversations out of the next.
        DmStore::resetShared();
        storeSession("T1", "R1");
        prefs->values.insert("userId", kHubViewer);
        backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kHubViewer}}}}));
        // A different count per scope shows which counter feeds which badge: 3 for channels, 120
        // for groups, 7 when no scope is given and 0 for other scopes.
        backend->on("GET", "/social/conversations/unread-count", [](const RecordedRequest &request) {
            const QString scope = request.queryValue("scope");
            const int count = scope == "channels" ? 3 : scope == "groups" ? 120 : scope.isEmpty() ? 7 : 0;
            return FakeReply::json(QJsonObject{{"unreadCount", count}});
        });
        const QJsonObject empty{{"items", QJsonArray()}, {"nextCursor", QJsonValue::Null}};
        backend->on("GET", "/social/channels", FakeReply::json(empty));
        backend->on("GET", "/social/events", FakeReply::json(empty));
        backend->on("GET", "/social/groups", FakeReply::json(QJsonObject{{"groups", QJsonArray()}}));
        backend->on("GET", "/social/conversations", FakeReply::json(QJsonObject{{"conversations", QJsonArray()}}));
        backend->on("GET", "/social/boards", FakeReply::json(QJsonObject{{"items", QJsonArray()}, {"hasMore", false}}));
        navigator = std::make_unique<Navigator>();
        navigator->resize(1280, 800);
        hub = new CampusConnectScreen;
        pushes.emplace_back(navigator->push(hub, "CampusConnectScreen"));
        navigator->show();
    }
    void TearDown() override
    {
        pushes.clear();
        navigator.reset();
        DmStore::resetShared();
        LiveTest::TearDown();
    }

    std::unique_ptr<Navigator> navigator;
    QPointer<CampusConnectScreen> hub;
    std::vector<Pending<QVariant>> pushes;
};

TEST_F(ConnectHubTest, SixSectionsInOrderEachInItsOwnActiveTabHeroes)
{
    ASSERT_EQ(hub->tabBar()->count(), 6);
    const QStringList labels{"Hummora", "Chats", "Groups", "Campus polls", "Events", "Lost & Found"};
    for (int index = 0; index < 6; ++index) {
        EXPECT_EQ(hub->tabBar()->tabButton(index)->accessibleName(), labels.at(index));
        EXPECT_EQ(hub->tabBar()->tabButton(index)->width(), 128);
        ASSERT_TRUE(hub->section(index));
        EXPECT_EQ(hub->section(index)->index(), index);
        EXPECT_EQ(hub->section(index)->controller(), hub->controller());
    }
    // Channels and events are told apart by isEvents(), so both the identity of the child and its
    // mode are checked.
    EXPECT_EQ(hub->section(0)->child(), hub->channels());
    EXPECT_FALSE(hub->channels()->isEvents());
    EXPECT_EQ(hub->section(1)->child(), hub->messages());
    EXPECT_EQ(hub->section(2)->child(), hub->groupsScreen());
    EXPECT_TRUE(qobject_cast<CampusActivityScreen *>(hub->section(3)->child()));
    EXPECT_EQ(qobject_cast<CampusActivityScreen *>(hub->section(3)->child())->kind(), "poll");
    EXPECT_EQ(hub->section(4)->child(), hub->eventsDirectory());
    EXPECT_TRUE(hub->eventsDirectory()->isEvents());
    EXPECT_TRUE(qobject_cast<CommunityBoardScreen *>(hub->section(5)->child()));
    EXPECT_NE(hub->channels()->list(), hub->eventsDirectory()->list()) << "separate lists and scroll positions";

    EXPECT_TRUE(hub->section(0)->isActive());
    // The tab is chosen from the keyboard. Controller index, visible page and the sections' active
    // flags must all move together from 0 to 4.
    hub->tabBar()->tabButton(4)->setFocus();
    QTest::keyClick(hub->tabBar()->tabButton(4), Qt::Key_Return);
    EXPECT_EQ(hub->controller()->index(), 4);
    EXPECT_EQ(hub->pages()->currentIndex(), 4);
    EXPECT_TRUE(hub->section(4)->isActive());
    EXPECT_FALSE(hub->section(0)->isActive());
}

TEST_F(ConnectHubTest, TheFirstThreeTabsCarryBadgesFromTheirOwnCounters)
{
    // The counts arrive asynchronously, hence the wait. The 120 for groups is shown capped as
    // "99+".
    ASSERT_TRUE(waitUntil([this] {
        return hub->tabBar()->badge(0)->badgeText() == "3" && hub->tabBar()->badge(1)->badgeText() == "7"
               && hub->tabBar()->badge(2)->badgeText() == "99+";
    }));
    for (int index = 0; index < 3; ++index)
        EXPECT_NE(hub->tabBar()->badge(index)->counter(), &ConnectUnread::shared()) << index;
    for (int index = 3; index < 6; ++index)
        EXPECT_EQ(hub->tabBar()->badge(index), nullptr) << index;
}

TEST_F(ConnectHubTest, ScreenshotsLightAndDarkWideAndNarrow)
{
    // Two themes at two widths give four images, such as connect-hub-dark-700. An empty result
    // from saveScreenshot() counts as a failure.
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        useCatalogueTheme(theme);
        for (const int width : {1280, 700}) {
            navigator->resize(width, 800);
            EXPECT_EQ(hub->strip()->isNarrow(), width < 784);
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("connect-hub-%1-%2").arg(theme).arg(width),
                                        QSize(width, 800))
                             .isEmpty());
        }
    }
}

} // namespace
