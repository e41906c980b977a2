/*
 * Tests the page of a shared board post against a scripted backend. Each test shapes a post, and
 * the fixture pushes its page onto a real navigator and waits until the page knows who is looking
 * at it, because the message button depends on that answer. The tests then read the page's labels
 * and buttons, or use them and look at the recorded requests, opened addresses and snack bar
 * texts. A page is popped before the next one is opened.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>

#include "app/screens/connect/community_board_rows.h"
#include "app/screens/connect/shared_board_post_screen.h"
#include "app/services/communication/social_api.h"
#include "engine/app_bar.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

using namespace nestova;
using namespace nestova::test;
using namespace std::chrono_literals;

namespace {

// The base post has no budget, photos or phone number, so a test adds just the keys it is about.
// The default poster, u-2, differs from the viewer me-1 that the backend reports.
QJsonObject sharedPost(const QString &kind, const QString &userId = QStringLiteral("u-2"))
{
    return QJsonObject{{"id", "00000000-0000-4000-8000-000000000042"},
                       {"kind", kind},
                       {"title", "Desk lamp"},
                       {"description", "Looking for a desk lamp for the exam weeks."},
                       {"status", "open"},
                       {"userId", userId},
                       {"username", "tendai"}};
}

class SharedBoardPostTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession("T1", "R1");
        // `meFails` is read when the request arrives, not when the handler is set, so a test can
        // still switch it on after SetUp, as long as it does so before open().
        backend->on("GET", "/auth/me", [this](const RecordedRequest &) {
            return meFails ? FakeReply::error(500, "SERVER", "Try later")
                           : FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "me-1"}}}});
        });
        navigator = std::make_unique<Navigator>();
        navigator->resize(1000, 800);
        QObject::connect(navigator->snackBars(), &SnackBarHost::shown, navigator.get(),
                         [this](const QString &text) { snacks << text; });
        navigator->show();
    }
    void TearDown() override
    {
        // The navigator goes first, then the push tasks it was serving, and the base class takes
        // down the backend last.
        navigator.reset();
        pushes.clear();
        BackendTest::TearDown();
    }
    SharedBoardPostScreen *open(QJsonObject post)
    {
        // Forgets the requests of earlier pages, so that the count of one below belongs to this
        // page alone.
        backend->clearRequests();
        screen = new SharedBoardPostScreen(std::make_shared<SocialApi>(), std::move(post));
        bool settled = false;
        // Connected before the push, so a signal sent while the page is being pushed is not
        // missed. It has to come after a failed /auth/me as well, since the test with `meFails`
        // waits here too.
        QObject::connect(screen, &SharedBoardPostScreen::viewerSettled, screen, [&settled] { settled = true; });
        pushes.emplace_back(navigator->push(screen, "SharedBoardPostScreen"));
        EXPECT_TRUE(waitUntil([&settled] { return settled; }));
        EXPECT_EQ(backend->count("GET", "/auth/me"), 1);
        return screen;
    }

    bool meFails = false;
    std::unique_ptr<Navigator> navigator;
    std::vector<QCoro::Task<QVariant>> pushes;
    // Becomes null when the page is deleted, so it does not dangle after a pop.
    QPointer<SharedBoardPostScreen> screen;
    QStringList snacks;
};

} // namespace

TEST_F(SharedBoardPostTest, ThePageFollowsThePostItShows)
{
    struct Case {
        const char *name;
        QJsonObject post;
        QString title;
        QString budget;     // empty: none shown
        bool resolved;
        QString poster;
        bool pager;
        bool phone;
        bool message;
    };
    // The four posts cover the edges. A phone number of blanks counts as none, while one with
    // blanks around it still gives a button. An unknown kind falls back to the title "Found item",
    // and a missing user name to "@User". The last post belongs to me-1, the viewer, so it offers
    // no message button.
    QJsonObject request = sharedPost("request");
    request.insert("budget", 40);
    request.insert("contactPhone", "   ");
    QJsonObject lost = sharedPost("lost");
    lost.insert("images", QJsonArray{"https://127.0.0.1:1/x.jpg"});
    lost.insert("contactPhone", " +44 7700 900123 ");
    lost.insert("budget", 12.5);
    QJsonObject other = sharedPost("other");
    other.remove("username");
    other.insert("status", "resolved");
    const QJsonObject own = sharedPost("found", "me-1");
    const QList<Case> cases{
        {"a request with a budget", request, "Request", "Budget: USD 40", false, "@tendai", false, false, true},
        {"a lost post with photos", lost, "Lost item", "Budget: USD 12.5", false, "@tendai", true, true, true},
        {"another kind, resolved, no user name", other, "Found item", "", true, "@User", false, false, true},
        {"the viewer's own post", own, "Found item", "", false, "@tendai", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.post);
        EXPECT_EQ(screen->appBar()->title(), c.title);
        // A hidden label counts as empty whatever text it holds. isVisibleTo() asks about the
        // label's own state within the page, so the answer does not depend on whether the window
        // is on screen.
        EXPECT_EQ(screen->budgetLabel()->isVisibleTo(screen) ? screen->budgetLabel()->text() : QString(), c.budget);
        EXPECT_EQ(screen->resolvedLabel()->isVisibleTo(screen), c.resolved);
        EXPECT_EQ(screen->posterButton()->text(), c.poster);
        EXPECT_EQ(screen->photoPager() != nullptr, c.pager);
        EXPECT_EQ(screen->phoneButton() != nullptr, c.phone);
        EXPECT_EQ(screen->messageButton() != nullptr, c.message);
        navigator->pop();
        letRealTimePass(5ms);
    }
}

TEST_F(SharedBoardPostTest, WithoutTheViewersIdThereIsNoMessageButton)
{
    // Without the viewer's id the page can't tell whether the post is the viewer's own, so it
    // leaves the button out, although u-2 wrote this one.
    meFails = true;
    open(sharedPost("lost"));
    EXPECT_FALSE(screen->me().has_value());
    EXPECT_EQ(screen->messageButton(), nullptr);
}

TEST_F(SharedBoardPostTest, MessagingAndCallingThePoster)
{
    backend->on("POST", "/social/conversations", FakeReply::json(QJsonObject{{"conversation", QJsonObject{{"id", "c-1"}}}}));
    QJsonObject post = sharedPost("request");
    post.insert("contactPhone", "+1 (555) 010-0199");
    open(post);
    ASSERT_NE(screen->messageButton(), nullptr);
    screen->messageButton()->click();
    ASSERT_TRUE(waitUntil([this] { return backend->count("POST", "/social/conversations") == 1; }));
    EXPECT_EQ(backend->requestsTo("POST", "/social/conversations").first().json(),
              QJsonValue(QJsonObject{{"recipientId", "u-2"}}));
    // The new conversation opens over the post. Popping it brings the post back for the call
    // below.
    ASSERT_TRUE(waitUntil([this] { return navigator->topRoute() != screen; }));
    navigator->pop();
    letRealTimePass(5ms);

    // The opener still records the address but reports failure, so one call shows both the number
    // dialled and the error text. Only the plus sign and the digits are kept: "+1 (555) 010-0199"
    // becomes "tel:+15550100199".
    urls->succeed = false;
    runSync(screen->call());
    ASSERT_EQ(urls->opened.size(), 1);
    EXPECT_EQ(urls->opened.first().toString(), QStringLiteral("tel:+15550100199"));
    EXPECT_TRUE(waitUntil([this] { return snacks == QStringList{"Could not open the phone app."}; }));
}

TEST_F(SharedBoardPostTest, ScreenshotsOfASharedPostLightAndDark)
{
    QJsonObject post = sharedPost("lost");
    post.insert("images", QJsonArray{"https://127.0.0.1:1/a.jpg", "https://127.0.0.1:1/b.jpg"});
    post.insert("contactPhone", "+44 7700 900123");
    post.insert("budget", 20);
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        open(post);
        // Only a non-empty result is asked for; the picture is not compared with a stored one.
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("board_shared_%1").arg(QLatin1String(theme)),
                                    navigator->size())
                         .isEmpty());
        navigator->pop();
        letRealTimePass(5ms);
    }
}
