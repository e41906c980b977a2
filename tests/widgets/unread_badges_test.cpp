#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <QImage>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/config/campus_palette.h"
#include "app/widgets/app_scaffold.h"
#include "app/widgets/connect_unread_icon.h"
#include "engine/app_bar.h"
#include "engine/theme/theme_scope.h"
#include "app/services/communication/social_live.h"
#include "app/widgets/verification_badge.h"
#include "tests/support/fake_count.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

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
}

namespace {

// The box of the pixels of exactly `colour` inside `area` of `image`.
QRect inkBoxIn(const QImage &image, const QRect &area, QRgb colour)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixel(x, y) == colour)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

} // namespace

// In an app bar the icon lines up with the bar's other action icons, and a "99+" badge is drawn
// whole, inside the icon's own box and clear of the window's edge.
TEST_F(UnreadBadgesTest, IconLinesUpWithTheAppBarActionsAndKeepsItsBadgeInside)
{
    for (const char *theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        useCatalogueTheme(QString::fromLatin1(theme));
        FakeCount count;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *scaffold = new AppScaffold(new QWidget);
        layout->addWidget(scaffold);
        auto *bar = new AppBar(QStringLiteral("Connect"));
        scaffold->setAppBar(bar);
        QToolButton *neighbour = bar->addAction(QStringLiteral("forum"), QStringLiteral("Chats"), nullptr);
        const QColor foreground = QColor::fromRgba(ThemeScope::of(bar).appBar.foreground);
        auto *icon = new ConnectUnreadIcon(QStringLiteral("forum"), foreground, 24, count.fetch());
        bar->addActionWidget(icon);

        const auto areaOf = [&window](const QWidget *w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
        for (const qint64 answer : {0, 150}) {
            SCOPED_TRACE(answer);
            count.setAnswer(answer);
            runSync(icon->counter()->refresh());
            const QString path = saveScreenshot(&window, QStringLiteral("unread_icon-%1-%2").arg(QLatin1String(theme)).arg(answer),
                                                QSize(480, 160));
            ASSERT_FALSE(path.isEmpty());
            const QImage shot = QImage(path).convertToFormat(QImage::Format_RGB32);
            const QRgb ink = foreground.rgb();
            const QRect neighbourGlyph = inkBoxIn(shot, areaOf(neighbour), ink);
            const QRect iconGlyph = inkBoxIn(shot, areaOf(icon), ink);
            ASSERT_FALSE(neighbourGlyph.isEmpty());
            ASSERT_FALSE(iconGlyph.isEmpty());
            if (answer == 0) // the whole glyph is in sight: the same glyph at the same height
                EXPECT_NEAR(iconGlyph.center().y(), neighbourGlyph.center().y(), 1);
            EXPECT_NEAR(areaOf(icon).center().y(), areaOf(neighbour).center().y(), 1);
            if (answer == 0) {
                EXPECT_TRUE(icon->badgeRect().isEmpty());
                continue;
            }
            const QRect badge = icon->badgeRect();
            ASSERT_FALSE(badge.isEmpty());
            EXPECT_TRUE(icon->rect().contains(badge)) << "the badge is cut off by the icon's edge";
            const QRect inWindow = badge.translated(icon->mapTo(&window, QPoint(0, 0)));
            EXPECT_GE(window.width() - 1 - inWindow.right(), 6) << "the badge touches the window's edge";
            EXPECT_GE(inWindow.top(), areaOf(bar).top());
            // It is drawn where it says: the badge colour at both ends of its middle row.
            const QRgb fill = icon->palette().color(QPalette::Highlight).rgb();
            EXPECT_EQ(shot.pixel(inWindow.left() + 1, inWindow.center().y()), fill);
            EXPECT_EQ(shot.pixel(inWindow.right() - 1, inWindow.center().y()), fill);
            EXPECT_GT(badge.width(), badge.height()); // wider than the round badge of one digit
        }
    }
    ThemeScope::setAppTheme(MaterialTheme::fromSeed(0xFF6750A4, Brightness::Light));
}

TEST_F(UnreadBadgesTest, IconWithItsOwnCountDetachesWithTheView)
{
    FakeCount count;
    count.setAnswer(3);
    {
        ConnectUnreadIcon icon("groups", Qt::black, 24, count.fetch());
        EXPECT_EQ(icon.badgeText(), "3");
        EXPECT_FALSE(icon.badgeRect().isEmpty());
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
    badge.show();
    QCoreApplication::processEvents();
    // The red dot is drawn at the top right corner, over the child.
    EXPECT_EQ(badge.grab().toImage().pixel(32 - 4, 4), CampusPalette().attentionDot());
}
