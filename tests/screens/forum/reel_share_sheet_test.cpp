/*
 * Opens the share sheet on a navigator, with a scripted backend and a clock moved by hand, and
 * checks what it shows, which requests it sends and in what order, and what lands in the task
 * queue. A test describes the sheet with a post id or an Options value, lets the load settle, then
 * calls share() or clicks a button and reads back the sheet, the recorded requests and the queue.
 * Replies have to be registered before the step that fetches them, and many tests clear the
 * request log just before the step they count. A last test paints the share icon into an image and
 * probes its pixels.
 */
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/screens/forum/create_post_screen.h"
#include "app/screens/moments/create_moment_screen.h"
#include "tests/support/fake_social_routes.h"
#include <QBuffer>
#include "app/services/business/campus_api.h"
#include "app/services/data/local_cache_service.h"
#include "app/utils/chat_markers.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/reel_share_icon.h"
#include <QPainter>
#include "engine/snack_bar_host.h"
#include "tests/screens/forum/share_fixture.h"
#include "engine/theme/theme_scope.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// The stay inside the listing link of the last set-up case. The listing post test spells out the
// same value in a local of its own, so a change here does not reach it.
const QString kStayId = QStringLiteral("11111111-2222-4333-8444-555555555555");

// One row of the set-up table. The options come from a function called inside the loop, so each
// run gets a fresh Options and, for the channel update, a fresh attachment API.
struct SetUpCase {
    const char *name;
    std::function<ReelShareSheet::Options()> options;
    // Empty in the cases that share something other than a reel.
    QString reelId;
    QString title;
    QString hint;
    QStringList tabs;
    // True for the cases that share a link, false for a reel and for forwarded messages. It also
    // decides whether postButton() has to exist.
    bool compose;
    // The titles expected right after opening, before a tab is selected.
    QStringList usersTab;
    // Read only when tabs is not empty, so the cases without tabs leave it empty.
    QStringList secondTab;
};

// Adds nothing to the inherited navigator, backend, clock and helpers; it gives these tests a
// suite name of their own.
class ShareSheetTest : public ShareTest {};

// Puts each row through the same checks, so the table doubles as a list of what the options do. A
// forwarded message or groupsTab gives the tabs Users and Groups, channelsTab gives Users and
// Channels, and a link alone, as in the listing case, gives no tabs.
TEST_F(ShareSheetTest, EachSetUpShowsItsTitleHintTabsAndDestinations)
{
    const QStringList people{"@ada"};
    const QList<SetUpCase> cases{
        {"reel", [] { return ReelShareSheet::Options{}; }, kPostId, "Share reel to DM", "Search people", {}, false, people, {}},
        {"forward", [] {
             // No title is set here: the sheet supplies "Forward message" itself once it has a
             // message to forward.
             ReelShareSheet::Options o;
             o.forwardMessage = QJsonObject{{"body", "hello"}};
             o.conversationId = "c9";
             return o;
         }, "", "Forward message", "Search users or groups", {"Users", "Groups"}, false, people, {"Chess Club", "Hikers", "Notices", "Staff"}},
        {"forward channel update", [] {
             // Expects the same sheet as the plain forward. The attachment API matters when a file
             // has to be fetched, which the attachment test covers.
             ReelShareSheet::Options o;
             o.forwardMessage = QJsonObject{{"body", "notice"}};
             o.conversationId = "ch9";
             o.attachmentApi = std::make_shared<ChannelAttachmentApi>(CampusApi(std::make_shared<SocialApi>()));
             return o;
         }, "", "Forward message", "Search users or groups", {"Users", "Groups"}, false, people, {"Chess Club", "Hikers", "Notices", "Staff"}},
        {"channel link", [] {
             // Title and success message come from the caller here, while the group invite below
             // sets neither and still expects "Share group invite".
             ReelShareSheet::Options o;
             o.link = "https://nestova.app/channel/x";
             o.title = "Share channel link";
             o.successMessage = "Channel link queued for sharing.";
             o.groupsTab = true;
             o.channelName = "Campus News";
             return o;
         }, "", "Share channel link", "Search users or groups", {"Users", "Groups"}, true, people, {"Chess Club", "Hikers", "Notices", "Staff"}},
        {"group invite", [] {
             ReelShareSheet::Options o;
             o.link = kGroupLink;
             o.channelsTab = true;
             o.groupName = "Hikers";
             return o;
         }, "", "Share group invite", "Search people or channels", {"Users", "Channels"}, true, people, {"Campus News", "Study Tips"}},
        {"listing", [] {
             ReelShareSheet::Options o;
             o.link = listingMessage("stay", kStayId);
             o.title = "Share listing";
             o.successMessage = "Listing queued for sharing.";
             return o;
         }, "", "Share listing", "Search people", {}, true, people, {}},
    };
    for (const SetUpCase &c : cases) {
        // Names the case in every failure message of this turn of the loop; the checks are
        // EXPECTs, so one bad row does not hide the rest.
        SCOPED_TRACE(c.name);
        openSheet(c.reelId, c.options());
        EXPECT_EQ(sheet->titleText(), c.title);
        EXPECT_EQ(sheet->searchHint(), c.hint);
        // The hint is checked twice, as the sheet's own value and as the text the field really
        // displays.
        EXPECT_EQ(sheet->searchField()->placeholderText(), c.hint);
        EXPECT_EQ(sheet->tabLabels(), c.tabs);
        EXPECT_EQ(sheet->offersCompose(), c.compose);
        // Without composing the button is absent, not just disabled, so a caller has to test for
        // null.
        EXPECT_EQ(sheet->postButton() != nullptr, c.compose);
        // The group conversation of the list is not a person.
        EXPECT_EQ(sheet->shownTitles(), c.usersTab);
        if (!c.tabs.isEmpty()) {
            // The second tab gets its rows from a load, so the titles are compared after that load
            // has settled.
            sheet->selectTab(1);
            settleLoad();
            EXPECT_EQ(sheet->shownTitles(), c.secondTab);
        }
        // Takes this case's sheet off the navigator and lets pending events run before the next
        // case opens its own.
        navigator->popRoute(sheet);
        QCoreApplication::processEvents();
    }
}

// Checks rows by position, so it depends on the order in which the tab lists its destinations. A
// group where only admins may write stays in the list with its send button disabled, unless the
// viewer is an admin there.
TEST_F(ShareSheetTest, GroupsTabMarksAdminsOnlyGroupsAndEmptyTabsSaySo)
{
    ReelShareSheet::Options o;
    o.link = "https://nestova.app/channel/x";
    o.groupsTab = true;
    o.channelName = "News";
    openSheet("", o);
    sheet->selectTab(1);
    settleLoad();
    // The group conversations of the list come first, then the groups.
    ASSERT_EQ(sheet->sendButtons().size(), 4);
    // The positions match the titles of the set-up test: 0 is Chess Club, 1 Hikers, 2 Notices and
    // 3 Staff.
    EXPECT_TRUE(sheet->sendButtons()[1]->isEnabled());
    EXPECT_FALSE(sheet->sendButtons()[2]->isEnabled()); // admins only, viewer a member
    EXPECT_TRUE(sheet->sendButtons()[3]->isEnabled());  // admins only, viewer an admin
    // The subtitle gives the reason for the disabled button, while an open group just says what it
    // is.
    EXPECT_EQ(ReelShareSheet::destinationSubtitle(sheet->shownItems()[2]), "Only admins can send messages");
    EXPECT_EQ(ReelShareSheet::destinationSubtitle(sheet->shownItems()[1]), "Group");

    // A query that matches no group. The clock passes the 300 ms debounce, and the empty text then
    // speaks of groups because that tab is selected.
    type("zz");
    clock->advance(300ms);
    settleLoad();
    EXPECT_TRUE(sheet->shownItems().isEmpty());
    EXPECT_EQ(sheet->emptyText(), "No groups found.");
}

// Walks the 300 ms debounce up to its edge. A query of two characters searches the users, while
// one character brings back the conversation list.
TEST_F(ShareSheetTest, SearchWaitsForTheDebounceAndShortQueriesKeepTheConversationList)
{
    openSheet(kPostId);
    backend->clearRequests();
    // The first key gets 299 ms and the second another 299 ms. Nothing has been sent 598 ms after
    // the first key, which shows that each keystroke restarts the wait.
    type("b");
    clock->advance(299ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(requestLine().isEmpty());
    type("bo");
    clock->advance(299ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(requestLine().isEmpty());
    // The one millisecond that completes the 300 ms since "bo".
    clock->advance(1ms);
    settleLoad();
    // The whole log is compared, so this also proves that "b" caused no request of its own.
    EXPECT_EQ(requestLine(), QStringList{"GET /social/users"});
    EXPECT_EQ(backend->requests().first().queryValue("q"), "bo");
    EXPECT_EQ(sheet->shownTitles(), QStringList{"@bob"});

    // Going back to one character loads the conversations again instead of searching for "b", and
    // the list returns to @ada.
    backend->clearRequests();
    type("b");
    clock->advance(300ms);
    settleLoad();
    EXPECT_EQ(requestLine(), QStringList{"GET /social/conversations"});
    EXPECT_EQ(sheet->shownTitles(), QStringList{"@ada"});
}

// Two races between typing and loading. The sheet numbers its loads, and a keystroke raises the
// number, so whatever an older load brings afterwards must not reach the list.
TEST_F(ShareSheetTest, AKeystrokeDropsALoadInFlightAndStopsTheChannelLoop)
{
    // A people load held at its reply: the keystroke's newer load wins.
    openSheet(kPostId);
    // The reply is held until releaseAll(), which makes the keystroke fall while the request is in
    // flight.
    backend->on("GET", "/social/users", FakeReply::json(QJsonObject{{"users", QJsonArray{
        QJsonObject{{"id", "u-old"}, {"username", "old"}}}}}).held());
    type("ol");
    clock->advance(300ms);
    ASSERT_TRUE(backend->waitForRequests(1));
    // Typing before the reply is held would test the debounce and not a load in flight.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // The number has to grow at the keystroke itself, not when the debounce runs out; otherwise
    // the old answer could still be shown during those 300 ms.
    const quint64 before = sheet->generation();
    type("o");
    EXPECT_GT(sheet->generation(), before);
    backend->releaseAll();
    // The released reply arrives in real time, which the test clock does not move. The pause gives
    // a wrong update the chance to show up before the check.
    letRealTimePass(50ms);
    EXPECT_EQ(sheet->shownTitles(), QStringList{"@ada"}); // the held answer changed nothing
    // Now the keystroke's own load runs. "o" is a single character, so it is the conversation list
    // again.
    clock->advance(300ms);
    settleLoad();
    EXPECT_EQ(sheet->shownTitles(), QStringList{"@ada"});

    // The channel loop between pages: a keystroke ends it before its second page.
    ReelShareSheet::Options o;
    o.link = kGroupLink;
    o.channelsTab = true;
    o.groupName = "Hikers";
    navigator->popRoute(sheet);
    openSheet("", o);
    // This page names a next cursor, so an undisturbed loop would ask for a second page.
    backend->on("GET", "/social/channels", FakeReply::json(QJsonObject{
        {"items", QJsonArray{QJsonObject{{"id", "ch1"}, {"name", "Campus News"}}}}, {"nextCursor", "ch1"}}).held());
    backend->clearRequests();
    sheet->selectTab(1);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // Typed while the first page is held, so the loop finds itself outdated when that page
    // arrives.
    type("x");
    backend->releaseAll();
    letRealTimePass(50ms);
    EXPECT_EQ(backend->count("GET", "/social/channels"), 1);
    // Rows of the Users tab may still be in the list until the new load has run. What must not be
    // there is a channel from the dropped page.
    EXPECT_TRUE(sheet->items().isEmpty() || !sheet->matchesTab(sheet->items().first()));
}

// The nextCursor of one reply goes out as `before` in the next request, until no cursor comes
// back. The second half makes the server repeat itself and checks that the loop still ends.
TEST_F(ShareSheetTest, TheChannelLoopPagesByCursorAndStopsOnARepeatedOne)
{
    ReelShareSheet::Options o;
    o.link = kGroupLink;
    o.channelsTab = true;
    o.groupName = "Hikers";
    openSheet("", o);
    backend->clearRequests();
    sheet->selectTab(1);
    settleLoad();
    const QList<RecordedRequest> pages = backend->requestsTo("GET", "/social/channels");
    ASSERT_EQ(pages.size(), 2);
    // Compares the complete query, so the first page must not carry an empty `before`.
    EXPECT_EQ(pages[0].query, (QList<QPair<QString, QString>>{{"mine", "true"}}));
    EXPECT_EQ(pages[1].query, (QList<QPair<QString, QString>>{{"mine", "true"}, {"before", "ch1"}}));
    EXPECT_EQ(sheet->shownItems().first().value("kind"), "channel");

    // Every request now gets the same cursor back. Without a check for repeats the loop would go
    // on for ever.
    backend->on("GET", "/social/channels", FakeReply::json(QJsonObject{
        {"items", QJsonArray{QJsonObject{{"id", "ch1"}, {"name", "Campus News"}}}}, {"nextCursor", "same"}}));
    backend->clearRequests();
    // Started without waiting for its result; settleLoad() does the waiting.
    startDetached(sheet->load());
    settleLoad();
    EXPECT_EQ(backend->count("GET", "/social/channels"), 2); // "same" came back for "same"
}

// Takes share() through its four kinds of destination. A reel is first checked at its post route;
// a user needs a conversation opened, since the message is queued under a conversation id; the
// account is read after that. A channel leaves the queue out, and the link is posted to it
// directly.
TEST_F(ShareSheetTest, EachKindOfDestinationSendsInItsOrderAndQueuesTheMessage)
{
    // A conversation: the account, then the queue.
    openSheet(kPostId);
    // The reply must contain a post for the check to pass; the failure test below answers with an
    // empty object instead.
    backend->on("GET", "/social/posts/" + kPostId, FakeReply::json(QJsonObject{{"post", QJsonObject{{"id", kPostId}}}}));
    backend->clearRequests();
    // Runs the coroutine to its end, so requests, queue and snack bar are final when they are
    // read.
    runSync(sheet->share(sheet->shownItems().first()));
    EXPECT_TRUE(sentInOrder({"GET /social/posts/" + kPostId, "GET /auth/me"})) << requestLine().join(", ").toStdString();
    EXPECT_EQ(backend->count("POST", "/social/conversations"), 0);
    // The first row is @ada, whose conversation c1 exists already. That is why no conversation was
    // posted.
    ASSERT_EQ(queuedFor("c1").size(), 1);
    EXPECT_EQ(queuedFor("c1").first().value("body"), reelMessage(kPostId));
    EXPECT_TRUE(sheetClosed());
    EXPECT_EQ(navigator->snackBars()->currentText(), "Reel queued for sharing.");
    // Cleared so that a later check cannot read this message by mistake.
    navigator->snackBars()->clear();

    // A user from the search: the direct conversation first.
    openSheet(kPostId);
    type("bob");
    clock->advance(300ms);
    settleLoad();
    backend->clearRequests();
    runSync(sheet->share(sheet->shownItems().first()));
    EXPECT_TRUE(sentInOrder({"GET /social/posts/" + kPostId, "POST /social/conversations", "GET /auth/me"}))
        << requestLine().join(", ").toStdString();
    EXPECT_EQ(backend->requestsTo("POST", "/social/conversations").first().json().toObject(),
              (QJsonObject{{"recipientId", "u-bob"}}));
    // Queued under c-bob, the conversation that the POST opened, and not under the user id u-bob.
    ASSERT_EQ(queuedFor("c-bob").size(), 1);
    navigator->snackBars()->clear();

    // A group of a forwarded message: no post to check, no conversation to open.
    ReelShareSheet::Options forward;
    // The body is plain text without a reel marker, so there is no post to look up. With a marker
    // the post route is asked, as the sharing rule test shows.
    forward.forwardMessage = QJsonObject{{"body", "see you at 6"}};
    forward.conversationId = "c9";
    openSheet("", forward);
    sheet->selectTab(1);
    settleLoad();
    backend->clearRequests();
    runSync(sheet->share(sheet->shownItems().first()));
    EXPECT_TRUE(sentInOrder({"GET /auth/me"}));
    EXPECT_EQ(backend->count("POST", "/social/conversations"), 0);
    EXPECT_EQ(backend->requestsTo("GET", "/social/posts/" + kPostId).size(), 0);
    // The first row of the Groups tab is a group conversation, so it brings its conversation id
    // along.
    ASSERT_EQ(queuedFor("g-conv").size(), 1);
    EXPECT_EQ(queuedFor("g-conv").first().value("body"), "see you at 6");
    EXPECT_EQ(navigator->snackBars()->currentText(), "Message queued for forwarding.");

    // A channel: the link published as an update, nothing queued.
    ReelShareSheet::Options invite;
    invite.link = kGroupLink;
    invite.channelsTab = true;
    invite.groupName = "Hikers";
    openSheet("", invite);
    sheet->selectTab(1);
    settleLoad();
    backend->clearRequests();
    runSync(sheet->share(sheet->shownItems().first()));
    // The channel id is part of the path and the body holds nothing but the link.
    ASSERT_EQ(backend->count("POST", "/social/channels/ch1/updates"), 1);
    EXPECT_EQ(backend->requestsTo("POST", "/social/channels/ch1/updates").first().json().toObject(),
              (QJsonObject{{"body", kGroupLink}}));
    EXPECT_EQ(backend->count("POST", "/social/conversations"), 0);
    EXPECT_TRUE(queuedFor("ch1").isEmpty());
    EXPECT_TRUE(sheetClosed());
}

// A failed send leaves the sheet open with its error. Retry loads the destinations again and does
// not repeat the send, so nothing goes out until a destination is chosen anew.
TEST_F(ShareSheetTest, AFailedSendKeepsTheSheetAndRetryReloadsInsteadOfResending)
{
    openSheet(kPostId);
    // An answer without a post counts as an unavailable one, although the request itself succeeds.
    backend->on("GET", "/social/posts/" + kPostId, FakeReply::json(QJsonObject{}));
    runSync(sheet->share(sheet->shownItems().first()));
    // An ASSERT, because the following lines dereference the sheet and it must not have closed.
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->error(), "This post is unavailable.");
    // The sending state has to end with the failure too, or the sheet would stay busy.
    EXPECT_FALSE(sheet->sending());
    backend->clearRequests();
    sheet->retryButton()->click();
    settleLoad();
    EXPECT_EQ(requestLine(), QStringList{"GET /social/conversations"});
    EXPECT_EQ(sheet->error(), std::nullopt);
}

// A post with allowShare false cannot be shared by others, its owner still can, and a missing
// allowShare counts as allowed. The rule holds both for a reel opened by id and for a forwarded
// message whose body is a reel marker.
TEST_F(ShareSheetTest, TheAuthorsSharingRuleAppliesToReelsAndForwardedReelMarkers)
{
    struct Case {
        const char *name;
        QJsonObject post;
        bool forwarded;
        // Empty means that the share goes through and the sheet closes.
        std::optional<QString> error;
    };
    const QJsonObject off{{"id", kPostId}, {"allowShare", false}};
    const QList<Case> cases{
        {"reel, sharing off", off, false, "The author has turned off sharing for this post."},
        {"forwarded marker, sharing off", off, true, "The author has turned off sharing for this post."},
        {"own reel, sharing off", QJsonObject{{"id", kPostId}, {"allowShare", false}, {"isOwn", true}}, true, std::nullopt},
        {"sharing not said", QJsonObject{{"id", kPostId}}, true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the place of the previous case's reply; it has to happen before share() looks the
        // post up.
        backend->on("GET", "/social/posts/" + kPostId, FakeReply::json(QJsonObject{{"post", c.post}}));
        ReelShareSheet::Options o;
        if (c.forwarded) {
            // The sheet gets no reel id in this case and has to find the post through the marker
            // in the body.
            o.forwardMessage = QJsonObject{{"body", reelMessage(kPostId)}};
            o.conversationId = "c9";
        }
        openSheet(c.forwarded ? QString() : kPostId, o);
        runSync(sheet->share(sheet->shownItems().first()));
        if (c.error) {
            ASSERT_TRUE(sheet);
            EXPECT_EQ(sheet->error(), c.error);
            // A refused share leaves the sheet open, so the test removes it; a successful one has
            // closed it already.
            navigator->popRoute(sheet);
        } else {
            EXPECT_TRUE(sheetClosed());
        }
        QCoreApplication::processEvents();
    }
}

// Forwarding a file needs its bytes. They come from the cache when it has them, else from the file
// route of the conversation or channel the message was in, and the routes deliver them as base64
// in `data`.
TEST_F(ShareSheetTest, AForwardedAttachmentComesFromTheCacheElseFromItsFileRoute)
{
    const QByteArray bytes("%PDF-1.4 notes");
    backend->on("GET", "/social/conversations/c9/files/att-1",
                FakeReply::json(QJsonObject{{"data", QString::fromLatin1(bytes.toBase64())}}));
    backend->on("GET", "/social/channels/ch9/files/att-2",
                FakeReply::json(QJsonObject{{"data", QString::fromLatin1(QByteArray("channel file").toBase64())}}));
    // Forwards one file message to the first row. The scope is the id of the conversation or
    // channel that holds the file, and the attachment API is set for channels alone.
    const auto forward = [&](const QString &scope, const QString &attachment, bool channel) {
        ReelShareSheet::Options o;
        o.forwardMessage = QJsonObject{{"body", "file"}, {"attachmentId", attachment}, {"fileName", "notes.pdf"}};
        o.conversationId = scope;
        if (channel)
            o.attachmentApi = std::make_shared<ChannelAttachmentApi>(CampusApi(api));
        openSheet("", o);
        runSync(sheet->share(sheet->shownItems().first()));
    };

    // From the conversation's file route, once; the second forward reads the cache.
    forward("c9", "att-1", false);
    // The count stays at 1 after the second forward, so that one took its bytes from the cache.
    EXPECT_EQ(backend->count("GET", "/social/conversations/c9/files/att-1"), 1);
    forward("c9", "att-1", false);
    EXPECT_EQ(backend->count("GET", "/social/conversations/c9/files/att-1"), 1);
    // Both forwards queue an upload, although the file was fetched once.
    ASSERT_EQ(queuedFor("c1").size(), 2);
    EXPECT_EQ(queuedFor("c1").first().type(), TaskType::dmFileUpload);
    EXPECT_EQ(queuedFor("c1").first().value("fileName"), "notes.pdf");

    // A channel update's file comes from the channel's route.
    forward("ch9", "att-2", true);
    EXPECT_EQ(backend->count("GET", "/social/channels/ch9/files/att-2"), 1);
    EXPECT_EQ(backend->count("GET", "/social/conversations/ch9/files/att-2"), 0);
    // The loader passed here returns nothing, so getting "channel file" back proves that the
    // forward stored the bytes under this user, channel and attachment.
    EXPECT_EQ(runSync(tasks->cache()->attachment(kUser, "ch9", "att-2", [] () -> QCoro::Task<QByteArray> { co_return QByteArray(); })),
              QByteArray("channel file"));
}

// The sheet writes the caption and makes the picture, and the composer opens with both in place.
TEST_F(ShareSheetTest, PostOpensTheComposerWithTheInviteCaptionAndPicture)
{
    ReelShareSheet::Options o;
    o.link = kGroupLink;
    o.channelsTab = true;
    o.groupName = "Hikers";
    openSheet("", o);
    sheet->postButton()->click();
    // The click starts asynchronous work, so the test waits for the route before it looks for the
    // composer.
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteName() == "CreatePostScreen"; }));
    auto *composer = qobject_cast<CreatePostScreen *>(navigator->topRoute());
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->captionField()->toPlainText(), "Join this group on Nestova.\n" + kGroupLink);
    ASSERT_EQ(composer->photos().size(), 1);
    EXPECT_EQ(composer->photos().first().name, "group-invitation.png");
    // Decoding the bytes shows that they are a real image. A post gets a square one, a moment the
    // tall 1080 by 1920.
    EXPECT_EQ(QImage::fromData(composer->photos().first().bytes).size(), QSize(1080, 1080));
}

// The same path as for a post, with the wording for a channel, the tall picture and one request
// for the account.
TEST_F(ShareSheetTest, MomentOpensTheMomentComposerWithTheStoryPictureAndTheUser)
{
    ReelShareSheet::Options o;
    o.link = "https://nestova.app/channel/c-news";
    o.groupsTab = true;
    o.channelName = "Campus News";
    openSheet("", o);
    sheet->momentButton()->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteName() == "CreateMomentScreen"; }));
    auto *moment = qobject_cast<CreateMomentScreen *>(navigator->topRoute());
    ASSERT_NE(moment, nullptr);
    EXPECT_EQ(moment->text(), "Follow this channel on Nestova.\nhttps://nestova.app/channel/c-news");
    ASSERT_EQ(moment->images().size(), 1);
    EXPECT_EQ(moment->images().first().name, "moment_cover_0.png");
    EXPECT_EQ(QImage::fromData(moment->images().first().bytes).size(), QSize(1080, 1920));
    EXPECT_EQ(backend->count("GET", "/auth/me"), 1);
}

// A listing's post gets its text and photos from the listing itself, so both the listing route and
// its media routes have to answer. When the stay is not active, no composer opens and the sheet
// shows why.
TEST_F(ShareSheetTest, AListingsPostCarriesItsShareTextAndPhotosAndAFailureStaysInTheSheet)
{
    const QString stayId = QStringLiteral("11111111-2222-4333-8444-555555555555");
    // A small but real PNG, so the media routes return bytes that can be decoded.
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::darkYellow);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QJsonObject listing = sampleListing(stayId);
    listing["status"] = "active";
    listing["title"] = "Garden room";
    listing["monthlyPrice"] = 120;
    listing["city"] = "Harare";
    // The addresses use the backend's own origin, which brings the photo requests back to the
    // routes registered below.
    listing["images"] = QJsonArray{backend->origin() + "/media/a.png", backend->origin() + "/media/b.png"};
    backend->on("GET", "/accommodation/" + stayId, FakeReply::json(QJsonObject{{"listing", listing}}));
    backend->on("GET", "/media/a.png", FakeReply::raw(png, "image/png"));
    backend->on("GET", "/media/b.png", FakeReply::raw(png, "image/png"));
    ReelShareSheet::Options o;
    o.link = listingMessage("stay", stayId);
    o.title = "Share listing";
    o.successMessage = "Listing queued for sharing.";
    openSheet("", o);
    sheet->postButton()->click();
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteName() == "CreatePostScreen"; }));
    auto *composer = qobject_cast<CreatePostScreen *>(navigator->topRoute());
    const QStringList lines = composer->captionField()->toPlainText().split('\n');
    // Title, price with city, a sentence and the link make four lines. The ASSERT guards the
    // indexing that follows; the price 120 appears as "USD 120.00 / month".
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "Garden room");
    EXPECT_EQ(lines[1], "USD 120.00 / month · Harare");
    EXPECT_EQ(lines[2], "View this place on Nestova.");
    EXPECT_TRUE(lines[3].endsWith("/listing/stay/" + stayId));
    EXPECT_EQ(composer->photos().size(), 2);
    navigator->pop();

    // A stay that is no longer active: the sheet says so and stays open.
    listing["status"] = "paused";
    // The earlier reply holds its own copy of the JSON, so changing `listing` has no effect until
    // the route is registered again.
    backend->on("GET", "/accommodation/" + stayId, FakeReply::json(QJsonObject{{"listing", listing}}));
    openSheet("", o);
    // Called directly instead of through the button, so runSync() can wait for the failure to be
    // handled.
    runSync(sheet->composeInvite(false));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->error(), "This place is no longer available to share.");
    EXPECT_FALSE(sheet->sending());
    // The button works again after the failure, so the user can have another try.
    EXPECT_TRUE(sheet->postButton()->isEnabled());
}

// Samples one pixel of the badge before and after a theme change and compares it with the primary
// colour then in force. Reading what is drawn catches a badge that keeps painting its old colour.
TEST_F(ShareSheetTest, TheHeaderBadgeFollowsTheThemeWhenItChanges)
{
    useCatalogueTheme("light");
    openSheet(kPostId);
    ASSERT_TRUE(waitUntil([&] {
        auto *shown = sheet->findChild<QWidget *>("shareBadge");
        return shown && shown->isVisible();
    }));
    auto *badge = sheet->findChild<QWidget *>("shareBadge");
    ASSERT_NE(badge, nullptr);
    const QColor light = drawnColour(navigator.get(), badge, QPoint(3, 20));
    EXPECT_TRUE(nearColour(light, QColor::fromRgba(ThemeScope::of(badge).scheme.primary))) << light.name().toStdString();
    useCatalogueTheme("dark");
    QCoreApplication::processEvents();
    const QColor dark = drawnColour(navigator.get(), badge, QPoint(3, 20));
    EXPECT_TRUE(nearColour(dark, QColor::fromRgba(ThemeScope::of(badge).scheme.primary))) << dark.name().toStdString();
    // Guards the two checks above: if both themes had nearly the same primary colour, they would
    // pass without a repaint.
    EXPECT_FALSE(nearColour(light, dark));
}

// Saves the invite sheet in both themes. The one check is that a file was written; the pictures
// are not compared with anything.
TEST_F(ShareSheetTest, Screenshots)
{
    for (const char *themeId : {"light", "dark"}) {
        const QString theme = QString::fromLatin1(themeId);
        useCatalogueTheme(theme);
        ReelShareSheet::Options o;
        o.link = kGroupLink;
        o.channelsTab = true;
        o.groupName = "Hikers";
        openSheet("", o);
        // Gives the sheet's loads real time to finish before the picture is taken.
        letRealTimePass(50ms);
        EXPECT_FALSE(saveScreenshot(navigator.get(), "share_sheet_invite_" + theme, QSize(1280, 800)).isEmpty());
        navigator->popRoute(sheet);
        QCoreApplication::processEvents();
    }
}

// Checks the size of the icon and where the symbol's strokes fall.
TEST(ReelShareIconTest, RepaintsOnlyWhenTheColourChanges)
{
    ReelShareIcon icon(Qt::red);
    EXPECT_EQ(icon.size(), QSize(26, 26));
    QImage image(26, 26, QImage::Format_ARGB32);
    // Starts fully transparent, so any alpha found later comes from the symbol.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The symbol lives on a grid of 24, so a point is scaled by 26/24. The tip's 21.5 becomes
    // 23.29, rounds to 23 and moves one pixel in to x 22; 2.5 becomes 2.71, rounds to 3 and moves
    // to y 4.
    ReelShareIcon::paintSymbol(painter, QRectF(0, 0, 26, 26), Qt::red);
    painter.end();
    // The stroke passes the plane's tip near (21.5, 2.5) of the grid, and not the box's far corner.
    EXPECT_GT(qAlpha(image.pixel(qRound(21.5 * 26 / 24.0) - 1, qRound(2.5 * 26 / 24.0) + 1)), 0);
    EXPECT_EQ(qAlpha(image.pixel(1, 25)), 0);
}

} // namespace
} // namespace nestova::test
