/*
 * Tests the card that stands for a shared channel link and the landing page that holds a large
 * form of it. The channel fixture answers requests from shared fields such as `details`,
 * `detailsFailure` and `meFailure`, so a test sets these before it builds the widget or clicks.
 * The card loads its details once for display and asks again when it is opened, and the tests give
 * the two requests different answers. The landing page first checks the session and then shows
 * either the card or a message with a button.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/screens/chat/chat_invite_card.h"
#include "app/screens/connect/channel_link_screen.h"
#include "app/screens/connect/shared_channel_preview.h"
#include "engine/snack_bar_host.h"
#include "tests/screens/connect/channel_fixture.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

class SharedChannelPreviewTest : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        QObject::connect(navigator->snackBars(), &SnackBarHost::shown, navigator.get(),
                         [this](const QString &text) { snacks << text; });
    }
    // The card gets no parent here, so the caller deletes it. It is returned only after its
    // details have arrived or failed, so title and subtitle are final.
    SharedChannelPreview *showCard(bool large = false)
    {
        auto *card = new SharedChannelPreview(social, large, kChannelId, opener);
        card->show();
        EXPECT_TRUE(waitUntil([card] { return card->previewDone(); }));
        return card;
    }
    QStringList snacks;
};

TEST_F(SharedChannelPreviewTest, TheCardNamesTheChannelOrStaysAPlaceholder)
{
    struct Case {
        const char *name;
        // When set, the details request fails with this reply, and `details` plays no part.
        std::optional<FakeReply> failure;
        QJsonObject details;
        QString title;
        QString subtitle;
    };
    // The count is left out when it is not a number: "many" gives just "Nestova channel". One
    // follower takes the singular, 1204 the plural without a thousands separator. If the details
    // fail, the card keeps its general texts instead of showing an error.
    const std::vector<Case> cases{
        {"details", {}, {{"id", kChannelId}, {"name", "Campus radio"}, {"followerCount", 1204}}, "Campus radio",
         QString::fromUtf8("Nestova channel · 1204 followers")},
        {"one follower", {}, {{"id", kChannelId}, {"name", "Campus radio"}, {"followerCount", 1}}, "Campus radio",
         QString::fromUtf8("Nestova channel · 1 follower")},
        {"no number of followers", {}, {{"id", kChannelId}, {"name", "Campus radio"}, {"followerCount", "many"}},
         "Campus radio", "Nestova channel"},
        {"details failed", FakeReply::error(404, "NOT_FOUND", "Channel not found"), {}, "Channel link", "Nestova channel"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        detailsFailure = c.failure;
        details = c.details;
        SharedChannelPreview *card = showCard();
        EXPECT_EQ(card->card()->params().title, c.title);
        EXPECT_EQ(card->card()->params().subtitle, c.subtitle);
        EXPECT_EQ(card->card()->actionButton()->text(), "View channel");
        delete card;
    }
}

TEST_F(SharedChannelPreviewTest, OpeningFetchesTheChannelAgainAndWaitsForItsScreen)
{
    // The card's own details fail; opening still works once the channel can be had.
    detailsFailure = FakeReply::error(500, "SERVER", "Try later");
    SharedChannelPreview *card = showCard();
    ASSERT_EQ(card->card()->params().title, "Channel link");
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "own channel" : "someone else's");
        detailsFailure.reset();
        // Only the owner may administer: with ownerId equal to kChannelViewer canAdmin() must be
        // true, with "someone" false.
        details = QJsonObject{{"id", kChannelId}, {"name", "Campus radio"}, {"ownerId", own ? kChannelViewer : "someone"}};
        pages.insert("", page(channelUpdates(0, 1)));
        backend->clearRequests();
        QTest::mouseClick(card->card()->actionButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<CampusChannelScreen *>(navigator->topRoute()) != nullptr; }));
        auto *channelScreen = qobject_cast<CampusChannelScreen *>(navigator->topRoute());
        EXPECT_EQ(channelScreen->canAdmin(), own);
        // The card counts as opening for as long as the channel's page is up, not just until the
        // data has arrived. Its button stays disabled until the pop below.
        EXPECT_TRUE(card->opening());
        EXPECT_EQ(card->card()->actionButton()->text(), QString::fromUtf8("Opening…"));
        EXPECT_FALSE(card->card()->actionButton()->isEnabled());
        // A second tap while opening does nothing.
        const int depth = navigator->depth();
        // Called directly because the disabled button would swallow a click. It is detached
        // because a wrongly started second opening would wait for its page to be popped and block
        // the test; the unchanged depth shows that no page was pushed.
        startDetached(card->open());
        letRealTimePass(20ms);
        EXPECT_EQ(navigator->depth(), depth);
        navigator->pop();
        // The card learns of the pop through the event loop, so its reset is waited for. The
        // second round needs the button enabled again.
        ASSERT_TRUE(waitUntil([&] { return !card->opening(); }));
        EXPECT_EQ(card->card()->actionButton()->text(), "View channel");
    }

    // A failed opening says why and the card can be tapped again.
    detailsFailure = FakeReply::error(403, "FORBIDDEN", "This channel is private");
    // No page is pushed this time, so open() finishes by itself and can be run to its end. The
    // snack bar text is the server's message followed by the error code and the HTTP status.
    runSync(card->open());
    ASSERT_TRUE(waitUntil([&] { return !snacks.isEmpty(); }));
    EXPECT_EQ(snacks.last(), "This channel is private (FORBIDDEN, HTTP 403)");
    EXPECT_FALSE(card->opening());
    EXPECT_TRUE(card->card()->actionButton()->isEnabled());
    delete card;
}

TEST_F(SharedChannelPreviewTest, TheLandingPageShowsTheCardOrAWayIn)
{
    struct Case {
        const char *name;
        std::optional<FakeReply> me;
        ChannelLinkScreen::SessionState state;
        QString message;
        QString action;
    };
    // A 401 and a 500 must lead to different offers: signing in helps only with the first, trying
    // again only with the second. The signed-in case leaves message and action empty because they
    // are not compared.
    const std::vector<Case> cases{
        {"signed in", {}, ChannelLinkScreen::SessionState::signedIn, {}, {}},
        {"not signed in", FakeReply::error(401, "UNAUTHORIZED", "Sign in again"), ChannelLinkScreen::SessionState::signedOut,
         "Sign in to view this channel.", "Sign in"},
        {"server failure", FakeReply::error(500, "SERVER", "Try later"), ChannelLinkScreen::SessionState::failed,
         "Could not load this channel.", "Try again"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        meFailure = c.me;
        // A refused refresh leaves the session unusable, as an expired sign-in would.
        if (c.me && c.me->status == 401)
            backend->on("POST", "/auth/refresh", FakeReply::error(401, "UNAUTHORIZED", "Sign in again"));
        auto *landing = new ChannelLinkScreen(kChannelId);
        pushes.emplace_back(navigator->push(landing, "ChannelLinkScreen"));
        // The page starts out checking the session, and its card or message means nothing until
        // that state has ended.
        ASSERT_TRUE(waitUntil([&] { return landing->sessionState() != ChannelLinkScreen::SessionState::checking; }));
        EXPECT_EQ(landing->sessionState(), c.state);
        if (c.state == ChannelLinkScreen::SessionState::signedIn) {
            ASSERT_NE(landing->preview(), nullptr);
            EXPECT_TRUE(landing->preview()->large());
            EXPECT_TRUE(landing->preview()->isVisibleTo(landing));
        } else {
            EXPECT_EQ(landing->messageLabel()->text(), c.message);
            EXPECT_EQ(landing->actionButton()->text(), c.action);
            EXPECT_TRUE(landing->actionButton()->isVisibleTo(landing));
        }
        // "Try again" checks afresh; this time the server answers.
        if (c.state == ChannelLinkScreen::SessionState::failed) {
            // Cleared before the click, because the click sends the new request at once.
            meFailure.reset();
            QTest::mouseClick(landing->actionButton(), Qt::LeftButton);
            ASSERT_TRUE(waitUntil([&] { return landing->sessionState() == ChannelLinkScreen::SessionState::signedIn; }));
            EXPECT_NE(landing->preview(), nullptr);
        }
        navigator->pop();
        letRealTimePass(10ms);
    }
}

TEST_F(SharedChannelPreviewTest, ScreenshotsOfTheLandingPage)
{
    details = QJsonObject{{"id", kChannelId}, {"name", "Campus radio"}, {"followerCount", 1204}};
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (int width : {1280, 700}) {
            auto *landing = new ChannelLinkScreen(kChannelId);
            pushes.emplace_back(navigator->push(landing, "ChannelLinkScreen"));
            navigator->resize(width, 800);
            // There is no preview until the session check has passed, so the pointer is tested
            // first. Waiting for previewDone() puts the channel's name in the picture instead of
            // the general title.
            ASSERT_TRUE(waitUntil([&] { return landing->preview() && landing->preview()->previewDone(); }));
            letRealTimePass(30ms);
            // Two themes and two widths give four pictures, from channel_link_light_1280 to
            // channel_link_dark_700. The check asks only for a non-empty result.
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("channel_link_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        navigator->size()).isEmpty());
            navigator->pop();
            letRealTimePass(10ms);
        }
    }
}

} // namespace
} // namespace nestova::test
