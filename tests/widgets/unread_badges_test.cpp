#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "app/widgets/connect_unread_icon.h"
#include "app/services/communication/social_live.h"
#include "app/widgets/verification_badge.h"
#include "tests/support/fake_count.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"

using namespace nestova;
using namespace nestova::test;

namespace {

using UnreadBadgesTest = LiveTest;

} // namespace

TEST_F(UnreadBadgesTest, IconLabelsTheCount)
{
    struct Case {
        qint64 answer;
        bool visible;
        QString text;
    };
    FakeCount count;
    ConnectUnreadIcon icon("forum", Qt::black, 24, count.fetch());
    for (const Case &c : {Case{2'000'000, true, "99+"}, Case{100, true, "99+"}, Case{99, true, "99"},
                          Case{1, true, "1"}, Case{0, false, ""}, Case{-3, false, ""}}) {
        count.setAnswer(c.answer);
        runSync(icon.counter()->refresh());
        EXPECT_EQ(icon.isBadgeVisible(), c.visible) << c.answer;
        EXPECT_EQ(icon.badgeText(), c.text) << c.answer;
    }
    icon.grab(); // paints without a badge and with one
}

TEST_F(UnreadBadgesTest, IconWithItsOwnCountDetachesWithTheView)
{
    FakeCount count;
    count.setAnswer(3);
    {
        ConnectUnreadIcon icon("groups", Qt::black, 24, count.fetch());
        EXPECT_EQ(icon.badgeText(), "3");
        EXPECT_FALSE(icon.grab().isNull());
        EXPECT_EQ(ConnectUnread::shared().attachments(), 0);
    }
    EXPECT_EQ(clock->pendingCount(), 0);
}

TEST_F(UnreadBadgesTest, IconWithoutACountShowsTheSharedChatsCounter)
{
    backend->on("GET", "/social/conversations/unread-count", FakeReply::json(QJsonObject{{"unreadCount", 4}}));
    {
        ConnectUnreadIcon first("forum", Qt::black, 24);
        ConnectUnreadIcon second("forum", Qt::black, 24);
        EXPECT_EQ(ConnectUnread::shared().attachments(), 2);
        ASSERT_TRUE(waitUntil([&] { return second.badgeText() == "4"; }));
    }
    EXPECT_EQ(ConnectUnread::shared().attachments(), 0);
    EXPECT_EQ(ConnectUnread::shared().value(), 0);
}

TEST_F(UnreadBadgesTest, VerificationBadgeShowsADotWhileNoticesAreUnread)
{
    backend->on("GET", "/social/notifications/verification", FakeReply::json(QJsonObject{{"notifications", QJsonArray{}}}));
    auto *child = new QWidget;
    VerificationBadge badge(child);
    EXPECT_EQ(badge.child(), child);
    ASSERT_TRUE(backend->waitForRequests(1));
    EXPECT_EQ(VerificationUnread::shared().attachments(), 1);
    EXPECT_FALSE(badge.isDotVisible());
    EXPECT_EQ(badge.accessibleName(), "");

    backend->on("GET", "/social/notifications/verification",
                FakeReply::json(QJsonObject{{"notifications", QJsonArray{QJsonObject{{"id", "v1"}}}}}));
    SocialLive::shared().notifyListeners();
    clock->advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(waitUntil([&] { return badge.isDotVisible(); }));
    EXPECT_EQ(badge.accessibleName(), "Unread verification update");
    badge.resize(32, 32);
    EXPECT_FALSE(badge.grab().isNull());
}
