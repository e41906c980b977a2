/*
 * Turns notification payloads into pushed screens and opens listing enquiries, against a fake
 * backend and a shown navigator. The fixture answers the routes and pushes a bare context page; a
 * test starts a task from that context, waits until another page is on top or the task has ended,
 * and inspects what it finds. A task that pushed a page stays pending until that page is popped,
 * so the tests pop first and only then expect completion. The table tests run their cases on one
 * navigator, so a case has to leave the stack as it found it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>

#include "app/screens/accommodation/stay_detail_page.h"
#include "app/screens/chat/conversation_screen.h"
#include "app/screens/chat/open_listing_enquiry.h"
#include "app/screens/connect/campus_activity_detail_screen.h"
#include "app/screens/connect/campus_channel_screen.h"
#include "app/screens/connect/campus_event_screen.h"
#include "app/screens/expansion/creator_studio_screen.h"
#include "app/screens/expansion/verification_screen.h"
#include "app/screens/forum/full_screen_reels_view.h"
#include "app/screens/forum/post_comments_screen.h"
#include "app/screens/home/activity_navigation.h"
#include "app/screens/marketplace/market_detail_screen.h"
#include "app/screens/marketplace/market_order_screen.h"
#include "app/screens/moments/moments_viewer_screen.h"
#include "app/screens/provider/provider_dashboard_screen.h"
#include "app/screens/spotlights/spotlight_viewer_screen.h"
#include "app/screens/user/public_user_profile_screen.h"
#include "app/services/business/accommodation_api.h"
#include "app/services/communication/social_api.h"
#include "app/utils/failure_details.h"
#include "app/utils/listing_marker.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/market_fixtures.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

// A well-formed UUID, which the enquiry accepts as a listing id; the failure test sets it against
// an id of another form that is never sent.
const QString kListingUuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// Supplies the signed-in user, the canned routes and the context page that the tests open from.
// Route handlers that capture `this` read the fixture's flags when a request arrives, so a test
// can change a flag after SetUp and still affect the reply.
class ActivityRoutingTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("access-token-0123456789-abcdefghijkl"), QStringLiteral("refresh-1"));
        installSocialRoutes(*backend);
        installStayRoutes(*backend);
        // This reply is built here from the current `me`; unlike the flags below, changing `me`
        // later would not change the answer.
        backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", me}}));
        // The last path segment becomes the item's id, so GET /marketplace/m1 answers with item m1
        // and the opened page shows which id was asked for.
        backend->on("GET", "/marketplace/*", [](const RecordedRequest &request) {
            const QString id = request.path.section('/', -1);
            return FakeReply::json(QJsonObject{{"item", sampleMarketItem(id)}});
        });
        backend->on("GET", "/social/channels/*", [this](const RecordedRequest &request) {
            return FakeReply::json(QJsonObject{{"channel", QJsonObject{{"id", request.path.section('/', -1)},
                                                                       {"name", "Campus News"},
                                                                       {"isAdmin", channelAdmin}}}});
        });
        // The owner is u1, the same id as in `me`; that match is what makes the event screen
        // report the signed-in user as owner.
        backend->on("GET", "/social/events/*", [](const RecordedRequest &request) {
            return FakeReply::json(QJsonObject{{"event", QJsonObject{{"id", request.path.section('/', -1)},
                                                                     {"title", "Open mic"},
                                                                     {"ownerId", "u1"}}}});
        });
        backend->on("GET", "/social/spotlights/*", [](const RecordedRequest &request) {
            return FakeReply::json(QJsonObject{{"spotlight", QJsonObject{{"id", request.path.section('/', -1)},
                                                                         {"userId", "u1"},
                                                                         {"name", "Weekend"},
                                                                         {"posts", QJsonArray()}}}});
        });
        backend->on("GET", "/social/moments/*", [this](const RecordedRequest &request) {
            // An expired moment is an ordinary reply holding null, not an HTTP error, so the
            // caller has to notice the missing object itself.
            if (!momentLive)
                return FakeReply::json(QJsonObject{{"moment", QJsonValue::Null}});
            // The id goes out as a number: the segment "42" becomes 42. The author is u2, so a
            // test can tell the author from the signed-in u1.
            return FakeReply::json(QJsonObject{{"moment", QJsonObject{{"id", request.path.section('/', -1).toLongLong()},
                                                                      {"user_id", "u2"},
                                                                      {"text", "Sunset"},
                                                                      {"created_at", "2026-12-16T05:00:00Z"}}}});
        });
        navigator.resize(900, 800);
        navigator.show();
        // Stands for the view a notice is opened from. Being on top of the navigator, it also
        // serves as the mark for "nothing was pushed".
        context = new QWidget;
        navigator.push(context);
        QCoreApplication::processEvents();
        api = std::make_shared<SocialApi>(std::make_shared<AccommodationApi>());
    }
    void TearDown() override
    {
        // Closing the pages also lets tasks that wait for them finish before the fixture goes
        // away.
        while (navigator.canPop())
            navigator.pop();
        // No event loop is running here to carry out deleteLater, so its deletions are flushed by
        // hand before the base tears down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BackendTest::TearDown();
    }

    // Waits for a page over the context, or for the task to end without one.
    template<class T>
    QWidget *pushedBy(const Pending<T> &pending)
    {
        // Both conditions are needed: a task that pushes a page does not end until the page
        // closes, and one that pushes nothing never changes the top route. If the wait gives up,
        // the context is still on top and the result is null, as for a task without a page.
        waitUntil([&] { return navigator.topRoute() != context || pending.isDone(); });
        QWidget *top = navigator.topRoute();
        return top == context ? nullptr : top;
    }

    // The requests among `of` in the order sent (pages opened earlier may still be loading).
    QStringList loads(const QStringList &of) const
    {
        // Keeps repeats: a listed request sent twice appears twice and breaks an equality check.
        // Requests outside `of` are dropped, so they neither help nor disturb the comparison.
        QStringList paths;
        for (const RecordedRequest &request : backend->requests()) {
            // Uses the raw path, where percent-encoding is still visible; a decoded path could not
            // show that an id stayed within one segment.
            const QString sent = QString::fromLatin1(request.method + ' ' + request.rawPath);
            if (of.contains(sent))
                paths << sent;
        }
        return paths;
    }

    QJsonObject me{{"id", "u1"}, {"username", "tendai"}, {"displayName", "Tendai Moyo"}};
    bool channelAdmin = true;
    // When false, the moments route answers with a null moment.
    bool momentLive = true;
    std::shared_ptr<SocialApi> api;
    Navigator navigator;
    // The view handed to the functions under test. One test replaces it for each case, because it
    // closes the view while a load is running.
    QWidget *context = nullptr;
};

// Each payload: whether it is social activity, and what the routes push with which arguments.
TEST_F(ActivityRoutingTest, EachPayloadOpensItsScreen)
{
    struct Case {
        QJsonObject route;
        // The expected answer of isSocialActivity, checked for each case, including those that are
        // not opened.
        bool social;
        // Checks the pushed page; none when nothing must be pushed.
        std::function<void(QWidget *)> check;
    };
    // The payload's type and resource together choose the screen: social_like on a post opens the
    // reels view, social_comment on the same post its comments. For the moment, the page's userId
    // is the signed-in u1, not the author u2.
    const Case cases[] = {
        {{{"type", "campus_activity"}, {"kind", "poll"}, {"activityId", "p1"}}, true,
         [](QWidget *page) {
             auto *screen = qobject_cast<CampusActivityDetailScreen *>(page);
             ASSERT_NE(screen, nullptr);
             EXPECT_EQ(screen->pollId(), "p1");
         }},
        {{{"type", "campus_activity"}, {"kind", "event"}, {"activityId", "e1"}}, false, nullptr},
        {{{"type", "market_alert"}, {"listingId", "m1"}}, true,
         [](QWidget *page) {
             auto *screen = qobject_cast<MarketDetailScreen *>(page);
             ASSERT_NE(screen, nullptr);
             EXPECT_EQ(screen->item().id, "m1");
         }},
        {{{"type", "user_follow"}, {"userId", "u2"}}, true,
         [](QWidget *page) {
             auto *screen = qobject_cast<PublicUserProfileScreen *>(page);
             ASSERT_NE(screen, nullptr);
             EXPECT_EQ(screen->userId(), "u2");
         }},
        {{{"type", "stay_alert"}, {"listingId", "s1"}}, true,
         [](QWidget *page) {
             auto *screen = qobject_cast<StayDetailPage *>(page);
             ASSERT_NE(screen, nullptr);
             EXPECT_EQ(screen->listing().id, "s1");
             EXPECT_FALSE(screen->alreadyApplied());
         }},
        {{{"type", "channel_update"}, {"channelId", "c1"}, {"updateId", "up1"}}, true,
         [](QWidget *page) {
             auto *screen = qobject_cast<CampusChannelScreen *>(page);
             ASSERT_NE(screen, nullptr);
             EXPECT_EQ(screen->channelId(), "c1");
         }},
        {{{"type", "social_like"}, {"resource", "spotlights"}, {"targetId", "sp1"}}, true,
         [](QWidget *page) { EXPECT_NE(qobject_cast<SpotlightViewerScreen *>(page), nullptr); }},
        {{{"type", "social_like"}, {"resource", "moments"}, {"targetId", "42"}}, true,
         [](QWidget *page) {
             auto *screen = qobject_cast<MomentsViewerScreen *>(page);
             ASSERT_NE(screen, nullptr);
             ASSERT_EQ(screen->moments().size(), 1);
             EXPECT_EQ(screen->moments()[0]->value("text").toString(), "Sunset");
             EXPECT_EQ(screen->userId(), "u1");
         }},
        {{{"type", "social_like"}, {"resource", "posts"}, {"targetId", "t1"}}, true,
         [](QWidget *page) {
             auto *screen = qobject_cast<FullScreenReelsView *>(page);
             ASSERT_NE(screen, nullptr);
             // The viewer opens on just the linked post, with cursor, owner and query unset.
             ASSERT_EQ(screen->originals().size(), 1);
             EXPECT_EQ(screen->originals()[0]->map().value("id").toString(), "t1");
             EXPECT_FALSE(screen->cursor());
             EXPECT_FALSE(screen->options().ownerId);
             EXPECT_FALSE(screen->options().query);
         }},
        // Any other social type on the same post opens its comments.
        {{{"type", "social_comment"}, {"resource", "posts"}, {"targetId", "t1"}}, true,
         [](QWidget *page) {
             auto *screen = qobject_cast<PostCommentsScreen *>(page);
             ASSERT_NE(screen, nullptr);
             EXPECT_EQ(screen->itemId(), "t1");
             EXPECT_EQ(screen->kind(), "posts");
         }},
        {{{"type", "social_like"}, {"resource", "stores"}, {"targetId", "t1"}}, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QJsonDocument(c.route).toJson(QJsonDocument::Compact).toStdString());
        EXPECT_EQ(isSocialActivity(c.route), c.social);
        // Payloads that are not social are not opened, except campus_activity: its event kind
        // still goes through the router, to show that the task ends without a page or a crash.
        if (!c.social && c.route.value("type") != "campus_activity")
            continue;
        Pending<void> opening(openSocialActivity(context, api, c.route));
        QWidget *page = pushedBy(opening);
        if (!c.check) {
            EXPECT_EQ(page, nullptr);
            EXPECT_TRUE(opening.isDone());
            continue;
        }
        ASSERT_NE(page, nullptr);
        // An ASSERT inside a check returns from the lambda only, so the page is still popped below
        // and the next case starts from the context.
        c.check(page);
        // The route completes when its page closes.
        EXPECT_FALSE(opening.isDone());
        navigator.pop();
        EXPECT_TRUE(opening.waitDone());
        EXPECT_EQ(opening.error(), nullptr);
    }
}

TEST_F(ActivityRoutingTest, ProviderNoticesOpenTheirScreens)
{
    struct Case {
        QJsonObject route;
        bool handled;
        // Null when the notice must push nothing, in which case the task has to answer false.
        std::function<void(QWidget *)> check;
    };
    // Ids of the wrong JSON type are treated differently by route: verify with the number 7 still
    // opens its list, while booking_reminder with the number 5 opens nothing. An
    // availability_reminder without a listingType opens the dashboard with market() false.
    const Case cases[] = {
        {{{"module", "verify"}, {"id", "v1"}}, true,
         [](QWidget *page) {
             auto *screen = qobject_cast<VerificationDetail *>(page);
             ASSERT_NE(screen, nullptr);
             EXPECT_EQ(screen->requestId(), "v1");
         }},
        // A numeric id opens the list, not a detail.
        {{{"module", "verify"}, {"id", 7}}, true,
         [](QWidget *page) { EXPECT_NE(qobject_cast<VerificationScreen *>(page), nullptr); }},
        {{{"module", "studio"}}, true, [](QWidget *page) { EXPECT_NE(qobject_cast<CreatorStudioScreen *>(page), nullptr); }},
        // Another module falls through to the type.
        {{{"module", "other"}, {"type", "booking_reminder"}, {"orderId", "o1"}}, true,
         [](QWidget *page) { EXPECT_NE(qobject_cast<MarketOrderScreen *>(page), nullptr); }},
        {{{"type", "booking_reminder"}, {"orderId", 5}}, false, nullptr},
        {{{"type", "availability_reminder"}, {"listingType", "market"}}, true,
         [](QWidget *page) {
             auto *screen = qobject_cast<ProviderDashboardScreen *>(page);
             ASSERT_NE(screen, nullptr);
             EXPECT_TRUE(screen->market());
         }},
        {{{"type", "availability_reminder"}}, true,
         [](QWidget *page) {
             auto *screen = qobject_cast<ProviderDashboardScreen *>(page);
             ASSERT_NE(screen, nullptr);
             EXPECT_FALSE(screen->market());
         }},
        {{{"type", "event_reminder"}, {"eventId", "e1"}}, true,
         [](QWidget *page) {
             auto *screen = qobject_cast<CampusEventScreen *>(page);
             ASSERT_NE(screen, nullptr);
             EXPECT_EQ(screen->event().value("id").toString(), "e1");
             // Holds because the event's ownerId and the id from /auth/me are both u1.
             EXPECT_TRUE(screen->isOwner());
         }},
        {{{"type", "general"}}, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QJsonDocument(c.route).toJson(QJsonDocument::Compact).toStdString());
        Pending<bool> opening(openProviderNotification(context, api, c.route));
        QWidget *page = pushedBy(opening);
        if (!c.check) {
            EXPECT_EQ(page, nullptr);
            EXPECT_FALSE(opening.get());
            continue;
        }
        ASSERT_NE(page, nullptr);
        c.check(page);
        // The answer true comes only after the page closes, so it is read after the pop; asking
        // for it earlier would wait on a page nobody closes.
        EXPECT_FALSE(opening.isDone());
        navigator.pop();
        EXPECT_TRUE(opening.get());
    }
}

// What each route loads, in order, before it pushes.
TEST_F(ActivityRoutingTest, LoadsInOrder)
{
    struct Case {
        QJsonObject route;
        bool provider;
        // Serves twice: as the filter given to loads() and as the exact order expected from it.
        QStringList requests;
    };
    // The order differs by route: the stay and the event are fetched before the user, the
    // spotlight and the moment after. In the last case "../auth/me?x=1" leaves as
    // "..%2Fauth%2Fme%3Fx%3D1": with slashes, question mark and equals sign encoded, it can
    // neither climb to /auth/me nor add a query.
    const Case cases[] = {
        {{{"type", "stay_alert"}, {"listingId", "s1"}}, false, {"GET /accommodation/s1", "GET /auth/me"}},
        {{{"type", "social_like"}, {"resource", "spotlights"}, {"targetId", "sp1"}}, false,
         {"GET /auth/me", "GET /social/spotlights/sp1"}},
        {{{"type", "social_like"}, {"resource", "moments"}, {"targetId", "42"}}, false,
         {"GET /auth/me", "GET /social/moments/42"}},
        {{{"type", "event_reminder"}, {"eventId", "e1"}}, true, {"GET /social/events/e1", "GET /auth/me"}},
        // Ids go in as one segment.
        {{{"type", "market_alert"}, {"listingId", "../auth/me?x=1"}}, false, {"GET /marketplace/..%2Fauth%2Fme%3Fx%3D1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QJsonDocument(c.route).toJson(QJsonDocument::Compact).toStdString());
        // Drops what earlier cases sent; several of them share GET /auth/me, which would otherwise
        // be counted again here.
        backend->clearRequests();
        QWidget *page = nullptr;
        if (c.provider) {
            Pending<bool> opening(openProviderNotification(context, api, c.route));
            page = pushedBy(opening);
            // Read as soon as the page is up, since a page that later repeats a listed request
            // would add to the list.
            const QStringList sent = loads(c.requests);
            EXPECT_EQ(sent, c.requests);
        } else {
            Pending<void> opening(openSocialActivity(context, api, c.route));
            page = pushedBy(opening);
            const QStringList sent = loads(c.requests);
            EXPECT_EQ(sent, c.requests);
        }
        ASSERT_NE(page, nullptr);
        navigator.pop();
        QCoreApplication::processEvents();
    }
}

TEST_F(ActivityRoutingTest, GoneTargetsFailWithTheirTexts)
{
    struct Case {
        QJsonObject route;
        // Left empty when only the failure itself matters and not its wording.
        QString text;
    };
    // Targets go missing in two ways here: the moment and the post come back as null and get a
    // text made on the client, while the channel fails with a 404.
    momentLive = false;
    backend->on("GET", "/social/posts/*", FakeReply::json(QJsonObject{{"post", QJsonValue::Null}}));
    backend->on("GET", "/social/channels/*", FakeReply::error(404, "NOT_FOUND", "This channel was not found."));
    const Case cases[] = {
        {{{"type", "social_like"}, {"resource", "moments"}, {"targetId", "42"}}, "Exception: This Moment has expired."},
        {{{"type", "social_like"}, {"resource", "posts"}, {"targetId", "t1"}}, "Exception: This post is unavailable."},
        {{{"type", "channel_update"}, {"channelId", "c1"}}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QJsonDocument(c.route).toJson(QJsonDocument::Compact).toStdString());
        Pending<void> opening(openSocialActivity(context, api, c.route));
        ASSERT_TRUE(opening.waitDone());
        // The failure stays in the task for the caller to handle, and no half-loaded page is left
        // over the context.
        EXPECT_EQ(navigator.topRoute(), context);
        ASSERT_NE(opening.error(), nullptr);
        if (!c.text.isEmpty())
            EXPECT_EQ(chatFailureDetails(opening.error()), c.text);
    }
}

// A view that goes away during a load gets nothing pushed over it; the provider's reminders
// still answer that they handled the notice.
TEST_F(ActivityRoutingTest, ViewGoneDuringLoadPushesNothing)
{
    struct Case {
        QJsonObject route;
        bool provider;
        // The route whose reply is held back. For the stay it is /auth/me, the second of its two
        // loads, so the view disappears after the first has already been answered.
        QString path;
        QJsonObject reply;
    };
    const Case cases[] = {
        {{{"type", "market_alert"}, {"listingId", "m1"}}, false, "/marketplace/*",
         {{"item", sampleMarketItem("m1")}}},
        {{{"type", "stay_alert"}, {"listingId", "s1"}}, false, "/auth/me", {{"user", me}}},
        {{{"type", "social_like"}, {"resource", "posts"}, {"targetId", "t1"}}, false, "/social/posts/*",
         {{"post", samplePost("t1")}}},
        {{{"type", "event_reminder"}, {"eventId", "e1"}}, true, "/social/events/*",
         {{"event", QJsonObject{{"id", "e1"}, {"title", "Open mic"}, {"ownerId", "u1"}}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QJsonDocument(c.route).toJson(QJsonDocument::Compact).toStdString());
        // Each case closes its context, so each needs a new one.
        context = new QWidget;
        navigator.push(context);
        QCoreApplication::processEvents();
        // Counts the new context. With n routes now, the pop leaves n - 1, and a page pushed by
        // mistake would bring it back to n.
        const int depth = navigator.depth();
        FakeReply held = FakeReply::json(c.reply);
        held.held();
        backend->on("GET", c.path, held);
        // The two functions return different task types. Only the one that is started gets filled,
        // and it has to outlive the branch that starts it.
        std::optional<Pending<void>> social;
        std::optional<Pending<bool>> provider;
        if (c.provider)
            provider.emplace(openProviderNotification(context, api, c.route));
        else
            social.emplace(openSocialActivity(context, api, c.route));
        // Makes sure the request is in flight; popping earlier would test a view that was gone
        // before the load began.
        ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
        navigator.pop();
        // Destroys the popped view now, so the task resumes with its context really gone and not
        // merely closed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Replaces the held reply before releasing, so that a further request to this path, from
        // the resumed task or a later case, is answered at once.
        backend->on("GET", c.path, FakeReply::json(c.reply));
        backend->releaseAll();
        if (c.provider)
            EXPECT_TRUE(provider->get());
        else
            EXPECT_NO_THROW(social->get());
        EXPECT_EQ(navigator.depth(), depth - 1);
    }
}

TEST_F(ActivityRoutingTest, ListingEnquiryOpensTheConversationWithTheListing)
{
    backend->on("POST", "/provider/listings/*/*/enquiry",
                FakeReply::json(QJsonObject{{"conversation", sampleConversation("c9")}}));
    // The title is given with stray spaces on purpose: "  Desk   lamp " must appear in the
    // composer as "Desk lamp".
    Pending<void> opening(openListingEnquiry(context, api, "market", kListingUuid, "  Desk   lamp ", true));
    QWidget *page = pushedBy(opening);
    auto *screen = qobject_cast<ConversationScreen *>(page);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(backend->count("POST", "/provider/listings/market/" + kListingUuid + "/enquiry"), 1);
    EXPECT_EQ(screen->conversation()->value("id").toString(), "c9");
    // The listing marker waits beside the composer text and is not part of it.
    EXPECT_EQ(screen->pendingListing(), listingMessage("market", kListingUuid));
    EXPECT_EQ(screen->composerText(), "Hi, I'm interested in \"Desk lamp\". Could you tell me more about this service?");
    EXPECT_FALSE(opening.isDone());
    navigator.pop();
    EXPECT_TRUE(opening.waitDone());
}

// Failures never reach the caller: a snack bar tells them, and a kind other than the two
// listing kinds never reaches the server.
TEST_F(ActivityRoutingTest, ListingEnquiryFailuresShowASnackBar)
{
    QStringList snacks;
    // Collects each text as it is shown, so the test can count them and does not depend on one
    // still being visible when the task ends.
    QObject::connect(navigator.snackBars(), &SnackBarHost::shown, &navigator, [&](const QString &text) { snacks << text; });
    backend->on("POST", "/provider/listings/*/*/enquiry",
                FakeReply::error(409, "CLOSED", "This listing no longer takes enquiries."));
    struct Case {
        QString kind;
        QString id;
        // Whether the enquiry should reach the server. If so, the snack bar must carry the
        // server's message; otherwise any text that is not empty will do.
        bool sent;
    };
    // Only the first case has both a known kind and a UUID. The next two fail on the kind, the
    // last on the id.
    const Case cases[] = {
        {"stay", kListingUuid, true},
        {"../auth", kListingUuid, false},
        {"store", kListingUuid, false},
        {"stay", "not-a-listing/../x", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.kind + " " + c.id).toStdString());
        backend->clearRequests();
        snacks.clear();
        // Clears what the previous case left behind, so the single text expected below belongs to
        // this case.
        navigator.snackBars()->clear();
        Pending<void> opening(openListingEnquiry(context, api, c.kind, c.id, "Room"));
        ASSERT_TRUE(opening.waitDone());
        EXPECT_EQ(opening.error(), nullptr);
        EXPECT_EQ(navigator.topRoute(), context);
        ASSERT_EQ(snacks.size(), 1);
        EXPECT_FALSE(snacks[0].isEmpty());
        int posts = 0;
        // Counts POSTs to any path, so a request sent astray by a kind such as "../auth" would be
        // noticed too.
        for (const RecordedRequest &request : backend->requests())
            posts += request.method == "POST";
        EXPECT_EQ(posts, c.sent ? 1 : 0);
        if (c.sent)
            EXPECT_TRUE(snacks[0].contains("This listing no longer takes enquiries.")) << snacks[0].toStdString();
    }
}

} // namespace
} // namespace nestova::test
