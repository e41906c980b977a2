/*
 * Covers the two places where a group invite can be taken up, a card and a full page, against a
 * fake backend, plus the function that reads the token out of a link. SetUp installs handlers that
 * look at the fixture's optional failures, preview body and hold flag when a request arrives, so a
 * test steers the server by setting those fields before it acts. A successful join goes through
 * the POST handler to a conversation opened on top, and popping that conversation ends the join.
 * Replies come in later, so the checks that depend on them sit behind waitUntil.
 */
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

#include "app/config/deployment_settings.h"
#include "app/screens/chat/chat_invite_card.h"
#include "app/screens/chat/conversation_screen.h"
#include "app/screens/connect/group_invite_card.h"
#include "app/screens/connect/group_join_screen.h"
#include "app/services/communication/social_api.h"
#include "app/utils/campus_links.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// 64 lower-case hex digits. The link cases below show that 63 or 65 digits, or one upper-case
// letter, give no token at all.
const QString kInviteToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

class GroupInviteTest : public LiveTest {
protected:
    void SetUp() override
    {
        LiveTest::SetUp();
        // Runs for each request, so setting or resetting meFailure between two loads changes the
        // second answer without registering the route again.
        backend->on("GET", "/auth/me", [this](const RecordedRequest &) {
            return meFailure ? *meFailure : FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u-me"}}}});
        });
        backend->on("GET", "/social/groups/invites/*", [this](const RecordedRequest &) {
            return previewFailure ? *previewFailure : FakeReply::json(previewReply);
        });
        backend->on("POST", "/social/groups/join", [this](const RecordedRequest &) {
            // The hold further down applies to whichever reply is picked here, so a refusal can be
            // held just like a success.
            FakeReply reply = joinFailure ? *joinFailure
                                          : FakeReply::json(QJsonObject{{"group", QJsonObject{{"id", "g1"}, {"kind", "group"}, {"name", "Fife Avenue"}}}});
            // holdJoin is read when the request comes in. Clearing it later does not free a reply
            // that is already held; that takes releaseAll().
            return holdJoin ? reply.held() : reply;
        });
        // A signed-out session cannot be renewed either.
        backend->on("POST", "/auth/refresh", FakeReply::error(401, "UNAUTHORIZED", "Sign in again"));
        // The conversation that a join opens.
        backend->on("GET", "/social/conversations/*/messages", FakeReply::json(QJsonObject{{"messages", QJsonArray()}, {"hasMore", false}}));
        // The id is the g1 of the join reply, which the card test expects as the id of the
        // conversation that opens.
        backend->on("GET", "/social/groups/*", FakeReply::json(QJsonObject{{"group", QJsonObject{{"id", "g1"}, {"name", "Fife Avenue"}, {"role", "member"}}}}));
        previewReply = QJsonObject{{"group", QJsonObject{{"name", "Fife Avenue"}, {"photoUrl", QJsonValue::Null}, {"memberCount", 1}}}};
        navigator = std::make_unique<Navigator>();
        navigator->resize(900, 760);
        // A route at the bottom of the stack, so that popping a tested page or card leaves
        // something beneath it.
        pushes.emplace_back(navigator->push(new QWidget, "opener"));
        navigator->show();
    }
    void TearDown() override
    {
        // The flag goes first: a join that arrived after releaseAll() with the flag still set
        // would be held again. The navigator and its screens go before the base class tears down
        // the rest.
        holdJoin = false;
        backend->releaseAll();
        navigator.reset();
        pushes.clear();
        LiveTest::TearDown();
    }
    GroupJoinScreen *openJoin()
    {
        join = new GroupJoinScreen(kInviteToken, std::make_shared<SocialApi>());
        pushes.emplace_back(navigator->push(join, "GroupJoinScreen"));
        // Comes back only when the first load is over, however it ended, so callers can check the
        // page's state at once. A timeout is recorded as a failure but the screen is still
        // returned.
        EXPECT_TRUE(waitUntil([this] { return !join->loading(); }));
        return join;
    }
    // Keeps the order in which the requests were recorded and spans the whole test, so last() is
    // the newest join and size() counts the earlier ones too.
    QList<RecordedRequest> joins() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : backend->requests())
            if (request.method == "POST" && request.path == "/social/groups/join")
                found << request;
        return found;
    }
    QString errorDialogText()
    {
        // Looks in the top route only, so the dialog must be the uppermost page. On a timeout the
        // empty string makes the caller's comparison fail instead of reading a null label.
        if (!waitUntil([this] { return navigator->topRoute()->findChild<QLabel *>("appErrorMessage") != nullptr; }))
            return {};
        // The label's text is treated as HTML. Passing it through a document drops the markup and
        // decodes entities, so tests can compare plain sentences.
        QTextDocument message;
        message.setHtml(navigator->topRoute()->findChild<QLabel *>("appErrorMessage")->text());
        return message.toPlainText();
    }

    QJsonObject previewReply;
    // Without a value the handler sends its normal reply. A set failure is not used up by one
    // request; it stays in force until the test resets it.
    std::optional<FakeReply> meFailure;
    std::optional<FakeReply> previewFailure;
    std::optional<FakeReply> joinFailure;
    bool holdJoin = false;
    std::unique_ptr<Navigator> navigator;
    std::vector<Pending<QVariant>> pushes;
    // Turns null when the screen is deleted. Tests wait for that after a pop, so that the old page
    // is gone before openJoin() stores the next one here.
    QPointer<GroupJoinScreen> join;
};

TEST(GroupInviteTokenTest, OnlyAWholeHttpsLinkOnTheSiteHostCarriesAToken)
{
    // The accepted host comes from the deployment settings, so the test fixes its own address
    // instead of leaning on the defaults.
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.siteAddress = QStringLiteral("https://campus.example.org");
    DeploymentSettings::override(settings);
    const QString link = QStringLiteral("https://campus.example.org/group-invite/") + kInviteToken;
    struct Case {
        QString text;
        bool accepted;
    };
    // White space around the link is ignored, but the rest has to match letter for letter. An
    // upper-case scheme or host and an explicit :443 are refused, although URL rules treat them as
    // the same address.
    const Case cases[] = {
        {link, true},
        {" \n" + link + "\t\n", true},
        {link.chopped(1), false},                                      // 63 digits
        {link + "a", false},                                           // 65 digits
        {link.left(link.size() - 1) + "A", false},                     // upper case
        {link + "/", false},
        {link + "?ref=chat", false},
        {link + "#top", false},
        {"Join us: " + link, false},
        {"http://campus.example.org/group-invite/" + kInviteToken, false},
        {"HTTPS://campus.example.org/group-invite/" + kInviteToken, false},
        {"https://Campus.example.org/group-invite/" + kInviteToken, false},
        {"https://campus.example.org:443/group-invite/" + kInviteToken, false},
        {"https://campus.example.org/x/group-invite/" + kInviteToken, false},
        {"https://other.example.org/group-invite/" + kInviteToken, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(groupInviteToken(c.text), c.accepted ? std::optional<QString>(kInviteToken) : std::nullopt)
            << c.text.toStdString();
    // Invites live on the site as configured, port and path included, as the server writes them.
    settings.siteAddress = QStringLiteral("https://campus.example.org:8443/app");
    DeploymentSettings::override(settings);
    EXPECT_EQ(groupInviteToken("https://campus.example.org:8443/app/group-invite/" + kInviteToken), kInviteToken);
    // The token is still well formed; the link fails because the configured address now has a port
    // and a path that it lacks.
    EXPECT_EQ(groupInviteToken(link), std::nullopt);
    // The override is static state that outlives this test, so it is taken back for the tests that
    // run after it.
    DeploymentSettings::reset();
}

TEST_F(GroupInviteTest, TheCardPreviewsOnceAndStillJoinsWithoutAPreview)
{
    struct Case {
        const char *name;
        std::optional<FakeReply> failure;
        QJsonObject reply;
        QString title;
        QString subtitle;
    };
    // previewReply is copied into the table before the loop starts overwriting the field, so the
    // first case keeps the body from SetUp.
    const std::vector<Case> cases{
        {"preview", std::nullopt, previewReply, "Fife Avenue", "Group invite · 1 members"},
        {"no group", std::nullopt, QJsonObject{}, "Group invite", "Nestova group invite"},
        {"signed out", FakeReply::error(401, "UNAUTHORIZED", "Sign in."), QJsonObject{}, "Group invite", "Nestova group invite"},
        {"gone", FakeReply::error(404, "NOT_FOUND", "This invitation was not found."), QJsonObject{}, "Group invite",
         "Nestova group invite"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        previewFailure = c.failure;
        previewReply = c.reply;
        auto *card = new GroupInviteCard(std::make_shared<SocialApi>(), kInviteToken);
        // The plain pointer cannot tell when the card is deleted. This one turns null, which the
        // end of each round waits for.
        QPointer<GroupInviteCard> shown(card);
        auto *page = new QWidget;
        card->setParent(page);
        pushes.emplace_back(navigator->push(page, "cardPage"));
        // Read before any wait: while the preview is outstanding the card has the neutral title,
        // even in the case that later shows Fife Avenue.
        EXPECT_EQ(card->titleText(), "Group invite");
        ASSERT_TRUE(waitUntil([&] { return card->previewDone(); }));
        EXPECT_EQ(card->card()->params().title, c.title);
        EXPECT_EQ(card->card()->params().subtitle, c.subtitle);
        EXPECT_EQ(card->card()->actionButton()->text(), "Join group");
        EXPECT_FALSE(card->card()->params().postStyle);

        // Joining, whatever the preview, sends the token and opens the group's conversation.
        previewFailure.reset();
        // Holding the reply keeps the join in flight long enough to look at the busy label and the
        // disabled button.
        holdJoin = true;
        card->card()->actionButton()->click();
        EXPECT_TRUE(card->joining());
        EXPECT_EQ(card->card()->actionButton()->text(), "Joining…");
        EXPECT_FALSE(card->card()->actionButton()->isEnabled());
        ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
        holdJoin = false;
        backend->releaseAll();
        ASSERT_TRUE(waitUntil([this] { return qobject_cast<ConversationScreen *>(navigator->topRoute()) != nullptr; }));
        EXPECT_EQ(qobject_cast<ConversationScreen *>(navigator->topRoute())->id(), "g1");
        EXPECT_EQ(joins().last().json().toObject(), QJsonObject({{"token", kInviteToken}}));
        // The first pop closes the conversation, which lets the card's join finish; the second
        // closes the page that owns the card.
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return !card->joining(); }));
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return !shown; }));
    }
    // Each comparison adds 0 or 1. Four cards have to give exactly 4, so neither a failed preview
    // nor a join may ask for the preview a second time.
    qsizetype previews = 0;
    for (const RecordedRequest &request : backend->requests())
        previews += request.path == "/social/groups/invites/" + kInviteToken;
    EXPECT_EQ(previews, qsizetype(cases.size())) << "one preview per card";

    // A refused join shows the error and lets the card join again.
    joinFailure = FakeReply::error(410, "GONE", "This invitation has expired.");
    auto *card = new GroupInviteCard(std::make_shared<SocialApi>(), kInviteToken);
    auto *page = new QWidget;
    card->setParent(page);
    pushes.emplace_back(navigator->push(page, "cardPage"));
    // The result is kept so that get() can wait for the end of the join once the dialog has been
    // closed.
    Pending<void> joining(card->join());
    // The text is built from the server's message, its code and the HTTP status, here GONE and
    // 410.
    EXPECT_EQ(errorDialogText(), "This invitation has expired. (GONE, HTTP 410)");
    navigator->pop();
    joining.get();
    EXPECT_FALSE(card->joining());
}

TEST_F(GroupInviteTest, TheJoinPageInItsStates)
{
    struct Case {
        const char *name;
        std::optional<FakeReply> meFailure;
        std::optional<FakeReply> previewFailure;
        QJsonObject reply;
        QString headline;
        QString body;
        QString button;
    };
    // The signed-out case leaves the preview reply good, which shows that a 401 from /auth/me is
    // enough to bring up the sign-in state.
    const std::vector<Case> cases{
        {"preview", std::nullopt, std::nullopt, previewReply, "Fife Avenue", "1 members · Nestova group", "Join group"},
        {"no group", std::nullopt, std::nullopt, QJsonObject{}, "Group invitation", "Nestova group", "Join group"},
        {"signed out", FakeReply::error(401, "UNAUTHORIZED", "Sign in."), std::nullopt, previewReply, "You’re invited",
         "Sign in to view this invitation and join the group.", "Sign in"},
        {"error", std::nullopt, FakeReply::error(404, "NOT_FOUND", "This invitation was not found."), QJsonObject{},
         "Invitation unavailable", "This invitation was not found. (NOT_FOUND, HTTP 404)", "Try again"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        meFailure = c.meFailure;
        previewFailure = c.previewFailure;
        previewReply = c.reply;
        openJoin();
        EXPECT_EQ(join->findChild<QLabel *>("groupJoinHeadline")->text(), c.headline);
        EXPECT_EQ(join->findChild<QLabel *>("groupJoinBody")->text(), c.body);
        EXPECT_EQ(join->button()->text(), c.button);
        // c.name is a char pointer, so one side is made a std::string to compare the text and not
        // the addresses.
        EXPECT_EQ(join->signInNeeded(), c.name == std::string("signed out"));
        navigator->pop();
        ASSERT_TRUE(waitUntil([this] { return !join; }));
    }

    // "Try again" loads again.
    previewFailure = FakeReply::error(503, "UNAVAILABLE", "Try later.");
    openJoin();
    previewFailure.reset();
    // Four members instead of the one from SetUp, so the text checked below can only come from the
    // second load.
    previewReply = QJsonObject{{"group", QJsonObject{{"name", "Fife Avenue"}, {"memberCount", 4}}}};
    join->button()->click();
    ASSERT_TRUE(waitUntil([this] { return !join->loading() && join->preview().has_value(); }));
    EXPECT_EQ(join->bodyText(), "4 members · Nestova group");

    // Joining: busy until the conversation is up, which opens above the page; back again, the
    // page offers the join once more.
    holdJoin = true;
    // The join stays busy until the conversation is popped, so it is started without waiting for
    // its end; a blocking wait here would not get to that pop.
    startDetached(join->join());
    EXPECT_EQ(join->button()->text(), "Joining…");
    EXPECT_FALSE(join->button()->isEnabled());
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    holdJoin = false;
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<ConversationScreen *>(navigator->topRoute()) != nullptr; }));
    EXPECT_TRUE(join->joining());
    navigator->pop();
    ASSERT_TRUE(waitUntil([this] { return !join->joining(); }));
    EXPECT_EQ(join->buttonText(), "Join group");
    EXPECT_EQ(joins().size(), 1);

    joinFailure = FakeReply::error(403, "FORBIDDEN", "You were removed from this group.");
    startDetached(join->join());
    EXPECT_EQ(errorDialogText(), "You were removed from this group. (FORBIDDEN, HTTP 403)");
    navigator->pop();
    ASSERT_TRUE(waitUntil([this] { return !join->joining(); }));
    // The accepted join and the refused one: a failure is not sent again by itself.
    EXPECT_EQ(joins().size(), 2);
}

TEST_F(GroupInviteTest, SigningInFromThePageLoadsThePreview)
{
    meFailure = FakeReply::error(401, "UNAUTHORIZED", "Sign in.");
    // An empty widget is enough, because only the name of the route that the button opens is
    // checked.
    navigator->registerRoute("/login", [](const QVariant &) { return new QWidget; });
    openJoin();
    ASSERT_TRUE(join->signInNeeded());
    join->button()->click();
    ASSERT_TRUE(waitUntil([this] { return navigator->topRouteName() == "/login"; }));
    // Coming back from the login route is what makes the page load again, so the failure has to be
    // lifted before the pop; otherwise the new load would end signed out once more.
    meFailure.reset();
    navigator->pop();
    ASSERT_TRUE(waitUntil([this] { return !join->loading() && join->preview().has_value(); }));
    EXPECT_FALSE(join->signInNeeded());
    EXPECT_EQ(join->headline(), "Fife Avenue");
}

TEST_F(GroupInviteTest, ScreenshotsLightAndDark)
{
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        openJoin();
        letRealTimePass(30ms);
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("group_join_%1").arg(QLatin1String(theme)), navigator->size()).isEmpty());
        navigator->pop();
        ASSERT_TRUE(waitUntil([this] { return !join; }));
        auto *page = new QWidget;
        auto *card = new GroupInviteCard(std::make_shared<SocialApi>(), kInviteToken, page);
        // The page has no layout, so the card is placed by hand, 24 pixels from the left and the
        // top.
        card->move(24, 24);
        pushes.emplace_back(navigator->push(page, "cardPage"));
        ASSERT_TRUE(waitUntil([&] { return card->previewDone(); }));
        letRealTimePass(30ms);
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("group_invite_card_%1").arg(QLatin1String(theme)), QSize(340, 220)).isEmpty());
        navigator->pop();
        // The page picture takes the navigator's current size, so the window goes back to 900 by
        // 760 after the 340 by 220 card picture, and both themes start from the same size.
        navigator->resize(900, 760);
    }
}

} // namespace
} // namespace nestova::test
