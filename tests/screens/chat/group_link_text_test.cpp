/*
 * Checks how links to the deployment's own site are found in a message, drawn together with search
 * highlights and opened, and how invite cards show their state. The fixture sets the site address
 * and gives the navigator a home page. A link is known by its position in the caption: links()
 * lists it, text() draws it as an anchor and activate(index) calls its handler or pushes its page,
 * which the tests see in topRoute().
 */
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "app/config/deployment_settings.h"
#include "app/screens/chat/chat_invite_card.h"
#include "app/screens/chat/dm_search_text.h"
#include "app/screens/chat/group_link_text.h"
#include "app/screens/connect/channel_link_screen.h"
#include "app/screens/connect/group_join_screen.h"
#include "app/screens/marketplace/listing_link_screen.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

const QString kLinkSite = QStringLiteral("https://campus.example.org");
// The same sixteen digits four times, 64 in all. They include letters, so toUpper() yields a
// different token, which the upper-case case needs.
const QString kLinkToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
const QString kLinkChannel = QStringLiteral("3f2a1b4c-5d6e-4f70-8a9b-0c1d2e3f4a5b");

class GroupLinkTextTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // findLinks takes only the caption, so the address it accepts comes from these settings;
        // they have to be in place before a test looks for links.
        DeploymentSettings settings = DeploymentSettings::defaults();
        settings.siteAddress = kLinkSite;
        DeploymentSettings::override(settings);
        navigator.resize(640, 480);
        home = new QWidget;
        navigator.push(home, "home");
    }
    Navigator navigator;
    QWidget *home = nullptr;
};

TEST_F(GroupLinkTextTest, LinksCountOnlyAtTheirBoundaries)
{
    const QString invite = kLinkSite + "/group-invite/" + kLinkToken;
    const QString channel = kLinkSite + "/channel/" + kLinkChannel;
    struct Case {
        const char *name;
        QString caption;
        QStringList tokens; // the links found, by token or id
    };
    // Trailing text such as "/more" or "?x=1" makes the whole address no link instead of being cut
    // off, while a closing full stop is left outside it. Invite tokens must be lower-case; channel
    // ids may be upper-case and come back as written.
    const QList<Case> cases{
        {"a link ending a sentence with a full stop", "Join us: " + invite + ".", {kLinkToken}},
        {"a link followed by a slash", "see " + channel + "/more", {}},
        {"a link followed by a query", "see " + channel + "?x=1", {}},
        {"a link glued to a preceding word", "see" + channel, {}},
        {"an invite with upper-case digits", kLinkSite + "/group-invite/" + kLinkToken.toUpper(), {}},
        {"a channel with upper-case digits", kLinkSite + "/channel/" + kLinkChannel.toUpper(), {kLinkChannel.toUpper()}},
        {"a listing and a channel", kLinkSite + "/listing/store/" + kLinkChannel + " and " + channel,
         {kLinkChannel, kLinkChannel}},
        {"another host", "https://elsewhere.example.org/channel/" + kLinkChannel, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList found;
        for (const GroupLinkText::Link &link : GroupLinkText::findLinks(c.caption))
            found << link.token;
        EXPECT_EQ(found, c.tokens);
    }
}

TEST_F(GroupLinkTextTest, TheQueryIsHighlightedInsideLinksButNotAcrossTheirEdges)
{
    const QString channel = kLinkSite + "/channel/" + kLinkChannel;
    GroupLinkText text("Our Channel: " + channel, "Channel");
    ASSERT_EQ(text.links().size(), 1);
    const QString html = text.text();
    // Once in the plain text, once inside the link (which stays a bold, underlined anchor).
    EXPECT_EQ(html.count("background-color:#ffe082"), 2) << html.toStdString();
    // The caption ends with the link, so a highlight found from the anchor's start onwards can
    // only be the one in the link.
    const int anchor = html.indexOf("<a href=");
    ASSERT_GE(anchor, 0);
    EXPECT_GT(html.indexOf("background-color:#ffe082", anchor), anchor);
    EXPECT_TRUE(html.mid(anchor, 120).contains("text-decoration:underline"));

    // ": https" spans the end of the plain text and the start of the link: no highlight.
    GroupLinkText spanning("Our Channel: " + channel, ": https");
    EXPECT_EQ(spanning.text().count("background-color:#ffe082"), 0);
    // A blank query highlights nothing; special characters are literal.
    EXPECT_EQ(GroupLinkText("a.b (c)", "  ").text(), "a.b (c)");
    EXPECT_EQ(GroupLinkText("a.b (c)", "(c)").text().count("background-color:#ffe082"), 1);
    // Read as a pattern, "." would match all three letters; read literally it does not occur.
    EXPECT_EQ(GroupLinkText("axb", ".").text().count("background-color:#ffe082"), 0);
}

TEST_F(GroupLinkTextTest, AMessageTextWithALinkIsDrawnAsLinkText)
{
    const QString invite = kLinkSite + "/group-invite/" + kLinkToken;
    // "join" occurs once here, in the plain part: the address holds no such word, so one highlight
    // is the full count.
    DmSearchText linked("Join: " + invite, "join");
    ASSERT_EQ(linked.links().size(), 1);
    EXPECT_TRUE(linked.text().contains("<a href=")) << linked.text().toStdString();
    EXPECT_EQ(linked.text().count("background-color:#ffe082"), 1);
    DmSearchText plain("Join us", "join");
    EXPECT_TRUE(plain.links().isEmpty());
    EXPECT_TRUE(plain.text().contains("font-weight:700; color:#17295c; background-color:#ffe082;"));
}

TEST_F(GroupLinkTextTest, TappingALinkCallsItsHandlerOrOpensItsPage)
{
    // activate() takes positions in this caption: 0 is the channel, 1 the invite and 2 the
    // listing.
    const QString caption = kLinkSite + "/channel/" + kLinkChannel + " " + kLinkSite + "/group-invite/" + kLinkToken +
                            " " + kLinkSite + "/listing/stay/" + kLinkChannel;
    QString handled;
    GroupLinkText::Options options;
    options.onChannelLink = [&](QString id) { handled = id; };
    auto *withHandler = new GroupLinkText(caption, {}, options, home);
    withHandler->activate(0);
    EXPECT_EQ(handled, kLinkChannel);
    EXPECT_EQ(navigator.topRoute(), home) << "a given handler pushes nothing";

    auto *plain = new GroupLinkText(caption, {}, {}, home);
    ASSERT_EQ(plain->links().size(), 3);
    plain->activate(1);
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute() != home; }));
    auto *join = qobject_cast<GroupJoinScreen *>(navigator.topRoute());
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->inviteToken(), kLinkToken);
    // The next wait is for a top route other than home. With the join page still on top it would
    // end at once, so the return to home is awaited first.
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute() == home; }));
    plain->activate(2);
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute() != home; }));
    auto *listing = qobject_cast<ListingLinkScreen *>(navigator.topRoute());
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(listing->kind(), "stay");
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute() == home; }));
    plain->activate(0);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ChannelLinkScreen *>(navigator.topRoute()) != nullptr; }));
}

TEST_F(GroupLinkTextTest, InviteCardsShowTheirIconAndStopWhileBusy)
{
    int actions = 0;
    ChatInviteCard::Params params{"Hall 7 residents", "Group · 48 members", "Join group", QString(), true, false, false,
                                  [&] { ++actions; }};
    ChatInviteCard idle(params);
    EXPECT_EQ(idle.picture()->objectName(), "inviteCardIcon");
    idle.actionButton()->click();
    EXPECT_EQ(actions, 1);
    // A new card is built for the busy state. Qt ignores click() on a disabled button, so the
    // count stays at 1.
    params.busy = true;
    ChatInviteCard busy(params);
    EXPECT_FALSE(busy.actionButton()->isEnabled());
    busy.actionButton()->click();
    EXPECT_EQ(actions, 1);
    params.busy = false;
    params.photoUrl = "https://cdn.example.org/g.jpg";
    EXPECT_EQ(ChatInviteCard(params).picture()->objectName(), "inviteCardPhoto");

    // The four forms, light and dark.
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    // The columns differ in the fifth value, true for a group and false for a channel, and the
    // rows in the seventh. Empty callbacks are enough because these cards are only drawn.
    grid->addWidget(new ChatInviteCard({"Hall 7 residents", "Group · 48 members", "Join group", {}, true, false, false, {}}), 0, 0);
    grid->addWidget(new ChatInviteCard({"Campus radio", "Channel · 1,204 followers", "View channel", {}, false, false, false, {}}),
                    0, 1);
    grid->addWidget(new ChatInviteCard({"Hall 7 residents", "Group · 48 members", "Join group", {}, true, false, true, {}}), 1, 0);
    grid->addWidget(new ChatInviteCard({"Campus radio", "Channel · 1,204 followers", "Follow channel", {}, false, false, true, {}}),
                    1, 1);
    // Puts a link, the full stop after it and a highlighted word into one label across both
    // columns.
    grid->addWidget(new GroupLinkText("Join: " + kLinkSite + "/group-invite/" + kLinkToken + ". Our channel too.", "channel"),
                    2, 0, 1, 2);
    navigator.push(page, "cards");
    navigator.show();
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(theme);
        // Lets the widgets take up the new theme before the picture is made.
        QCoreApplication::processEvents();
        EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("invite-cards-%1").arg(theme), QSize(800, 640)).isEmpty());
    }
    // The theme outlives the page, so it is set back for the tests that follow.
    useCatalogueTheme("light");
}

} // namespace
} // namespace nestova::test
