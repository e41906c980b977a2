/*
 * Opens the inbox screen against a scripted server and checks what it displays, stores and
 * requests. A test fills `server`, optionally holds or fails the list answer, opens the inbox,
 * then compares loaded ids, visible ids, labels and request counts. Rows pass from the device's
 * cache or the server's list through the erased-id, archive, search and pin rules before they are
 * shown. Timing is driven by the tests: held answers are released by hand, and the fixture's clock
 * is advanced to separate pins and to complete a long press. Where order matters, a hold is set
 * before the action that sends the request and lifted before the held answers are released.
 */
#include <QLabel>
#include <QTest>
#include <QMenu>
#include <QToolButton>

#include "app/services/data/account_dm_store.h"
#include "app/services/data/chat_erasure_registry.h"
#include "app/utils/account_verification.h"
#include "app/utils/chat_markers.h"
#include "app/utils/listing_marker.h"
#include "app/widgets/cached_profile_photo.h"
#include "app/widgets/elided_label.h"
#include "app/widgets/user_avatar.h"
#include "app/widgets/verified_account_name.h"
#include "engine/theme/theme_scope.h"
#include "tests/screens/chat/inbox_fixture.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// Both ids have the UUID form and go into marker texts, some built by the helper functions and
// some written out by hand in the preview table.
const QString kStayId = QStringLiteral("0b7c6a1e-2f3d-4e5a-9b8c-7d6e5f4a3b2c");
const QString kReelId = QStringLiteral("5d6e7f80-1a2b-4c3d-8e9f-0a1b2c3d4e5f");

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class MessagesScreenTest : public InboxTest {};

TEST_F(MessagesScreenTest, LoadsOneAtATimeWithOneQueuedReload)
{
    server = {inboxChat("c1", "ada")};
    // Set before opening, so the first request is certain to be still running when the further
    // loads are asked for.
    holdList = true;
    openInbox();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_EQ(inbox->bodyState(), "loading");
    // Three more requests while the first runs: one reload is queued, the others fold into it.
    for (int i = 0; i < 3; ++i)
        runSync(inbox->load());
    // The three calls have returned although the first request is still held, so asking for a
    // reload does not wait for the running one.
    EXPECT_TRUE(inbox->reloadQueued());
    // Lifted before the release, because the queued reload goes out once the first answer is in
    // and would otherwise be held too. The total is then 2 requests for 4 loads: the first one,
    // plus one for the three that were folded together.
    holdList = false;
    backend->releaseAll();
    settleInbox();
    EXPECT_EQ(listRequests(), 2);
    EXPECT_FALSE(inbox->reloadQueued());
    EXPECT_EQ(loadedIds(), QStringList{"c1"});
}

TEST_F(MessagesScreenTest, TheCachedListShowsFirstAndTheServersListReplacesIt)
{
    // The cached chat has an id the server never returns, so the ids alone tell which source is on
    // screen.
    runSync(tasks->cache()->cacheDMConversations(kUser, QJsonArray{inboxChat("cached", "old")}));
    server = {inboxChat("c1", "ada"), inboxChat("c2", "ben")};
    holdList = true;
    openInbox();
    // Two states are told apart here: `loading()` ends as soon as there are rows to show, while
    // `loadBusy()` stays true until the server's answer has been dealt with.
    ASSERT_TRUE(waitUntil([&] { return !inbox->loading(); }));
    EXPECT_EQ(loadedIds(), QStringList{"cached"}) << "the device's copy while the server answers";
    EXPECT_TRUE(inbox->loadBusy());
    holdList = false;
    backend->releaseAll();
    settleInbox();
    EXPECT_EQ(loadedIds(), (QStringList{"c1", "c2"}));
    // Two entries, not three: the server's list replaces the cached one, and the chat "cached" is
    // not merged into it.
    EXPECT_EQ(runSync(tasks->cache()->getCachedDMConversations(kUser)).size(), 2) << "the cache follows the server";

    // With rows loaded, a failure keeps them and says so above them.
    listFailure = FakeReply::error(404, "GONE_AWAY", "Try later");
    runSync(inbox->load());
    EXPECT_EQ(loadedIds(), (QStringList{"c1", "c2"}));
    EXPECT_EQ(inbox->bodyState(), "list");
    EXPECT_EQ(inbox->errorText(), "Try later (GONE_AWAY, HTTP 404)");
    EXPECT_EQ(inbox->findChild<QLabel *>("inboxError")->text(), "Try later (GONE_AWAY, HTTP 404)");

    // The next good load clears the error.
    listFailure.reset();
    runSync(inbox->load());
    EXPECT_EQ(inbox->errorText(), "");
}

// The server's list shows as soon as it is read; the device's copy is written after it, and the
// load ends once that write has.
TEST_F(MessagesScreenTest, TheServersListShowsBeforeTheDevicesCopyIsWritten)
{
    server = {inboxChat("c1", "ada"), inboxChat("c2", "ben")};
    // An earlier write of the account, not ended yet, holds the list's write back.
    auto earlier = ChatErasureRegistry::shared().takeWritePlace(AccountDmStore::forUser(kUser));
    // Pushed by hand, so that the test can look at the screen in the middle of a load that cannot
    // end while `earlier` holds its place. Assigning `inbox` lets the fixture's helpers work on
    // this page.
    auto *page = new MessagesScreen(api, false);
    inbox = page;
    pushes.emplace_back(navigator->push(page, "MessagesScreen"));
    ASSERT_TRUE(waitUntil([&] { return loadedIds() == QStringList({"c1", "c2"}); }));
    EXPECT_EQ(inbox->bodyState(), "list");
    EXPECT_FALSE(inbox->loading());
    EXPECT_TRUE(inbox->loadBusy()) << "the copy is still to be written";
    // Reading the cache does not wait for the held write place; it returns the still empty copy.
    EXPECT_TRUE(runSync(tasks->cache()->getCachedDMConversations(kUser)).isEmpty());
    // Must come before settling: the load stays busy until its write is done, and the write waits
    // for this place.
    earlier.reset();
    settleInbox();
    EXPECT_EQ(runSync(tasks->cache()->getCachedDMConversations(kUser)).size(), 2);
}

TEST_F(MessagesScreenTest, AFailureWithNothingLoadedShowsTheErrorInPlaceOfTheList)
{
    // The same kind of failure gives a different body depending on what is loaded: "failure" here
    // with no rows, but "list" with the error above it when rows exist.
    listFailure = FakeReply::error(409, "BROKEN", "Server trouble");
    openInbox();
    EXPECT_EQ(inbox->bodyState(), "failure");
    EXPECT_EQ(inbox->errorText(), "Server trouble (BROKEN, HTTP 409)");
    EXPECT_TRUE(inbox->searchField()->parentWidget()->isHidden()) << "no conversations: no search";

    // An empty list without an error shows the invitation.
    listFailure.reset();
    runSync(inbox->load());
    // A good but empty answer is not an error, so the body moves from "failure" to "empty".
    EXPECT_EQ(inbox->bodyState(), "empty");
    EXPECT_EQ(inbox->emptyTexts(), (QStringList{"No chats yet", "Tap + to start a conversation"}));
}

TEST_F(MessagesScreenTest, AChatErasedHereLeavesAtOnceAndNeverComesBackWhileOpen)
{
    server = {inboxChat("c1", "ada"), inboxChat("c2", "ben"), inboxChat("c3", "cleo")};
    openInbox();
    // Pinned first, to show that the erasure also removes the chat's pin and not just its row.
    runSync(inbox->preferences()->pin("c2", true));
    const int before = listRequests();

    // Another account's erasure only reloads.
    ChatDeletionEvents::applied("someone-else", QJsonObject{{"kind", "conversation"}, {"conversationId", "c1"}});
    settleInbox();
    EXPECT_EQ(listRequests(), before + 1);
    EXPECT_EQ(loadedIds(), (QStringList{"c1", "c2", "c3"}));

    // With the answer held back, the row can only disappear because of the event itself, not
    // because of a new list.
    holdList = true;
    ChatDeletionEvents::applied(kUser, QJsonObject{{"kind", "conversation"}, {"conversationId", "c2"}});
    EXPECT_EQ(loadedIds(), (QStringList{"c1", "c3"})) << "at once, before the server answers";
    EXPECT_FALSE(inbox->preferences()->isPinned("c2"));
    // The remembered id is what keeps the chat out later: the server goes on returning c1, c2 and
    // c3, and c2 is dropped from each answer.
    EXPECT_TRUE(inbox->erasedIds().contains("c2"));
    holdList = false;
    backend->releaseAll();
    settleInbox();
    EXPECT_EQ(loadedIds(), (QStringList{"c1", "c3"})) << "the server still lists it";
    // A second reload shows that the id is still remembered after the first answer has been
    // filtered.
    runSync(inbox->load());
    EXPECT_EQ(visibleIds(), (QStringList{"c1", "c3"}));
}

TEST_F(MessagesScreenTest, VisibleRowsFollowTheArchiveTheSearchAndThePins)
{
    // c3 has a null display name, so it can be found only by "cleo"; c1 and c4 have display names
    // that differ from their usernames.
    server = {inboxChat("c1", "ada", "Ada Lovelace"), inboxChat("c2", "ben"), inboxChat("c3", "cleo", QJsonValue::Null),
              inboxChat("c4", "dan", "Daniel Okoro"), inboxChat("c5", "eve")};
    openInbox();
    EXPECT_EQ(visibleIds(), (QStringList{"c1", "c2", "c3", "c4", "c5"}));

    // Pins: the later pin first, unpinned chats in the server's order after them.
    runSync(inbox->preference(server[3].toObject(), "pin"));
    // Gives the two pins different times. c4 is pinned first and c2 a second later, so c2 leads
    // and the unpinned c1, c3 and c5 follow in server order.
    clock->advance(1000ms);
    runSync(inbox->preference(server[1].toObject(), "pin"));
    EXPECT_EQ(visibleIds(), (QStringList{"c2", "c4", "c1", "c3", "c5"}));
    runSync(inbox->preference(server[1].toObject(), "pin")); // toggles back
    EXPECT_EQ(visibleIds(), (QStringList{"c4", "c1", "c2", "c3", "c5"}));

    // Archived chats live in their own view, also while searching.
    runSync(inbox->preference(server[0].toObject(), "archive"));
    EXPECT_EQ(visibleIds(), (QStringList{"c4", "c2", "c3", "c5"}));
    inbox->setShowArchived(true);
    EXPECT_EQ(visibleIds(), QStringList{"c1"});
    EXPECT_EQ(inbox->archiveToggle()->accessibleName(), "Back to chats");
    // The query is trimmed and compared without case, so "  LOVE " matches "Ada Lovelace".
    search("  LOVE ");
    EXPECT_EQ(visibleIds(), QStringList{"c1"});
    search("dan");
    EXPECT_EQ(visibleIds(), QStringList{}) << "dan is not archived";
    EXPECT_EQ(inbox->emptyTexts(), QStringList{"No chats found"});
    // The search text survives the change of view: "dan" is still in effect and now finds c4 among
    // the chats that are not archived.
    inbox->setShowArchived(false);
    EXPECT_EQ(visibleIds(), QStringList{"c4"});

    // Display name and username, any case; a chat without a display name by its username only.
    const struct {
        // c1 is archived throughout this table, so it appears in no result. "null" must find
        // nothing, which shows that c3's missing display name is not turned into text. "e" matches
        // Daniel, ben, cleo and eve, and the pinned c4 stays in front even in search results.
        const char *query;
        QStringList ids;
    } searches[] = {
        {"okoro", {"c4"}},      {" DaN ", {"c4"}},   {"cleo", {"c3"}},
        {"null", {}},           {"e", {"c4", "c2", "c3", "c5"}}, {"", {"c4", "c2", "c3", "c5"}},
    };
    for (const auto &s : searches) {
        search(QString::fromLatin1(s.query));
        EXPECT_EQ(visibleIds(), s.ids) << s.query;
    }
    // The empty view has two texts: "No chats found" while a search is set, and the invitation
    // without one. The search must therefore be empty before the last check.
    search("");
    // A second archive request takes c1 out again, leaving the archive empty although the inbox
    // still has chats.
    runSync(inbox->preference(server[0].toObject(), "archive"));
    inbox->setShowArchived(true);
    EXPECT_EQ(inbox->emptyTexts(), (QStringList{"No chats yet", "Tap + to start a conversation"}));
}

TEST_F(MessagesScreenTest, ASixthPinShowsTheLimitAndChangesNothing)
{
    for (int i = 1; i <= 6; ++i)
        server.append(inboxChat(QStringLiteral("c%1").arg(i), QStringLiteral("user%1").arg(i)));
    openInbox();
    for (int i = 0; i < 5; ++i) {
        // Each pin gets its own time, 10 ms apart, which makes the expected order c5 down to c1.
        clock->advance(10ms);
        runSync(inbox->preference(server[i].toObject(), "pin"));
    }
    runSync(inbox->preference(server[5].toObject(), "pin"));
    EXPECT_EQ(snackText(), "Maximum 5 chats can be pinned");
    EXPECT_FALSE(inbox->preferences()->isPinned("c6"));
    EXPECT_EQ(visibleIds(), (QStringList{"c5", "c4", "c3", "c2", "c1", "c6"}));

    // Unpinning c1 leaves four pins, so c6 fits as the fifth and, being the latest, goes to the
    // top.
    runSync(inbox->preference(server[0].toObject(), "pin"));
    clock->advance(10ms);
    runSync(inbox->preference(server[5].toObject(), "pin"));
    EXPECT_EQ(visibleIds().first(), "c6");

    // Any other failure to save: the general sentence, and the marks as they were.
    navigator->snackBars()->clear();
    // Makes the save fail at once. The mark must then be off in memory as well, or the screen
    // would show an archive state that was never stored. The earlier notice was cleared so that
    // the text read next belongs to this failure.
    faulty->failAfter(0);
    runSync(inbox->preference(server[1].toObject(), "archive"));
    EXPECT_EQ(snackText(), "Could not save chat preference. Try again.");
    EXPECT_FALSE(inbox->preferences()->isArchived("c2"));
    faulty->heal();
}

// The label is chosen in order: the newest unfinished send in the outbox, then the server's last
// message, then "Start chatting".
TEST_F(MessagesScreenTest, ThePreviewLabelFollowsTheOutboxAndReadsMarkers)
{
    holdSync(true); // queued sends stay in the outbox
    const QString listing = listingMessage("stay", kStayId);
    const struct {
        // A marker on its own is shown as the kind of thing shared, while text after a listing or
        // application marker is shown instead of it. A moment reply is the exception and keeps its
        // fixed label even with "Lovely!" behind it. A value that is not a string, such as 42,
        // counts as no message.
        const char *name;
        QJsonValue lastMessage;
        QString label;
    } records[] = {
        {"plain text", "See you at six", "See you at six"},
        {"no message", QJsonValue::Undefined, "Start chatting"},
        {"not text", 42, "Start chatting"},
        {"application", "[[nestova:application:" + kStayId + ":" + kReelId + "]]\nI would like to apply.", "I would like to apply."},
        {"moment reply", "[[nestova:moment:12]]\nLovely!", "Replied to a Moment"},
        {"poll", "[[nestova:poll:" + kStayId + "]]", "Poll"},
        {"listing", listing, "Shared a stay"},
        {"listing with a caption", listing + "\nStill free?", "Still free?"},
        {"reel", reelMessage(kReelId), "Shared a reel"},
    };
    for (const auto &r : records) {
        QJsonObject extra;
        // For the "no message" case the key is left out altogether.
        if (!r.lastMessage.isUndefined())
            extra.insert("lastMessage", r.lastMessage);
        server.append(inboxChat(QString::fromLatin1(r.name), "ada", QJsonValue::Undefined, extra));
    }
    server.append(inboxChat("c1", "ada", QJsonValue::Undefined, QJsonObject{{"lastMessage", "From the server"}}));
    openInbox();
    for (const auto &r : records)
        EXPECT_EQ(inbox->previewLabel(inboxChat(QString::fromLatin1(r.name), "ada", QJsonValue::Undefined,
                                                r.lastMessage.isUndefined() ? QJsonObject{} : QJsonObject{{"lastMessage", r.lastMessage}})),
                  r.label)
            << r.name;

    // c1 was appended last, after all the table's chats, which is why `last()` finds it.
    const QJsonObject c1 = server.last().toObject();
    const auto enqueue = [&](const QJsonObject &payload, TaskType type) {
        return runSync(tasks->queue()->enqueue("c1", payload, type, kUser));
    };
    // A null file name must count as no file, so the body is shown and not a file label.
    const QJsonObject noFile{{"body", "Hello"}, {"fileName", QJsonValue::Null}};
    const QueuedTask older = enqueue(noFile, TaskType::dmTextMessage);
    EXPECT_EQ(inbox->previewLabel(c1), "Queued · Hello");
    const QueuedTask newer = enqueue(QJsonObject{{"body", "Second try"}}, TaskType::dmTextMessage);
    // Only the newer send is marked failed; the older one stays queued, so the label shows which
    // of the two is picked.
    runSync(tasks->queue()->update(newer, QJsonObject{{"status", "failed"}}));
    EXPECT_EQ(inbox->previewLabel(c1), "Not sent · Second try") << "the newest send wins, the older still queued";
    // With an empty body the label comes from the file name, and the upper-case extension is still
    // recognised as an image.
    const QueuedTask photo = enqueue(QJsonObject{{"body", ""}, {"fileName", "IMG_1.JPG"}}, TaskType::dmFileUpload);
    EXPECT_EQ(inbox->previewLabel(c1), "Queued · Image");
    enqueue(QJsonObject{{"messageId", "m1"}, {"emoji", "👍"}}, TaskType::dmReaction);
    EXPECT_EQ(inbox->previewLabel(c1), "Queued · Image") << "reactions are not sends";
    // Markers in queued texts are read like those from the server, with the send state put in
    // front.
    const QueuedTask reel = enqueue(QJsonObject{{"body", reelMessage(kReelId)}}, TaskType::dmTextMessage);
    EXPECT_EQ(inbox->previewLabel(c1), "Queued · Shared a reel");
    const QueuedTask shared = enqueue(QJsonObject{{"body", listing + "\nLook"}}, TaskType::dmTextMessage);
    EXPECT_EQ(inbox->previewLabel(c1), "Queued · Look");
    const QueuedTask moment = enqueue(QJsonObject{{"body", momentReplyMessage(5, "Nice")}}, TaskType::dmTextMessage);
    EXPECT_EQ(inbox->previewLabel(c1), "Queued · Replied to a Moment");

    // Completed sends no longer count; with none left the server's text shows.
    for (const QueuedTask &task : {older, newer, photo, reel, shared, moment})
        runSync(tasks->queue()->update(task, QJsonObject{{"status", "completed"}}));
    // The reaction was not completed above and is still in the outbox, yet it does not keep the
    // server's text from showing.
    EXPECT_EQ(inbox->previewLabel(c1), "From the server");

    // The row redraws when the outbox changes.
    ASSERT_NE(row("c1"), nullptr);
    EXPECT_EQ(row("c1")->preview()->text(), "From the server");
    enqueue(QJsonObject{{"body", "Typed offline"}}, TaskType::dmTextMessage);
    // The row is looked up anew on each try and checked for null, since a redraw may replace the
    // widget.
    EXPECT_TRUE(waitUntil([&] { return row("c1") && row("c1")->preview()->text() == "Queued · Typed offline"; }));
}

TEST_F(MessagesScreenTest, TheUnreadBadgeShowsUpTo99AndThen99Plus)
{
    const struct {
        // A count of 99 is shown as it is, and 100 becomes "99+". A fraction is cut down, so 3.7
        // gives "3". A number sent as text, such as "5", is not read as a count and gives no
        // badge.
        const char *id;
        QJsonValue count;
        QString badge;
        bool bold;
    } cases[] = {
        {"n99", 99, "99", true},   {"n100", 100, "99+", true}, {"n0", 0, "", false},
        {"none", QJsonValue::Undefined, "", false}, {"fraction", 3.7, "3", true}, {"text", "5", "", false},
    };
    for (const auto &c : cases)
        server.append(inboxChat(QString::fromLatin1(c.id), "ada", QJsonValue::Undefined,
                                c.count.isUndefined() ? QJsonObject{} : QJsonObject{{"unreadCount", c.count}}));
    navigator->resize(420, 900);
    openInbox();
    for (const auto &c : cases) {
        InboxRow *widget = row(QString::fromLatin1(c.id));
        ASSERT_NE(widget, nullptr) << c.id;
        EXPECT_EQ(widget->objectName(), QStringLiteral("dm-") + c.id);
        EXPECT_EQ(widget->badge()->objectName(), QStringLiteral("dm-unread-") + c.id);
        EXPECT_EQ(widget->badge()->isHidden(), c.badge.isEmpty()) << c.id;
        // The text is compared only for a visible badge; what a hidden one contains does not
        // matter.
        if (!c.badge.isEmpty())
            EXPECT_EQ(widget->badge()->text(), c.badge) << c.id;
        EXPECT_EQ(widget->preview()->font().weight() == QFont::DemiBold, c.bold) << c.id;
    }
}

TEST_F(MessagesScreenTest, ARowShowsTheNameMarkAndOptionsAndOpensTheConversation)
{
    // c1 has both names and its row shows the username. c2 has neither, which brings out the
    // fallback "User".
    server = {inboxChat("c1", "ada", "Ada", QJsonObject{{"lastMessage", "Hi"}}),
              QJsonObject{{"id", "c2"}, {"otherUser", QJsonObject{{"id", "u2"}, {"isVerified", true}}}}};
    // QJsonObject has value semantics, so changing a copy leaves the source alone. The changed
    // user is put back into the chat, and the chat back into the list.
    QJsonObject withPhoto = server[0].toObject();
    QJsonObject other = withPhoto["otherUser"].toObject();
    other.insert("photoUrl", "https://example.org/ada.jpg");
    withPhoto.insert("otherUser", other);
    server[0] = withPhoto;
    openInbox();
    ASSERT_NE(row("c1"), nullptr);
    EXPECT_EQ(row("c1")->title()->name(), "ada");
    EXPECT_EQ(row("c2")->title()->name(), "User");
    // The expected mark comes from the shared verification function and not from the raw
    // `isVerified` value, so the row has to follow that function's decision.
    EXPECT_EQ(row("c2")->title()->isVerified(), accountIsVerified(server[1].toObject()["otherUser"]));
    EXPECT_EQ(row("c1")->avatar()->background(), QColor::fromRgba(ThemeScope::of(row("c1")).scheme.primary));
    EXPECT_EQ(row("c1")->options()->toolTip(), "Chat options");
    QStringList labels;
    for (QAction *action : row("c1")->optionsMenu()->actions())
        labels << action->text();
    EXPECT_EQ(labels, (QStringList{"Pin chat", "Archive chat"}));
    runSync(inbox->preference(server[0].toObject(), "pin"));
    ASSERT_TRUE(waitUntil([&] { return row("c1") && row("c1")->optionsMenu()->actions().value(0)->text() == "Unpin chat"; }));

    // A click opens the conversation with the inbox's sender; closing it loads again.
    const int before = listRequests();
    QTest::mouseClick(row("c1"), Qt::LeftButton, {}, QPoint(200, 38));
    ConversationScreen *conversation = nullptr;
    // The assignment inside the condition keeps the found screen for the checks that follow.
    ASSERT_TRUE(waitUntil([&] { return (conversation = qobject_cast<ConversationScreen *>(navigator->topRoute())) != nullptr; }));
    EXPECT_EQ(conversation->id(), "c1");
    // Sharing the sender means sharing its queue, so messages queued in the conversation reach the
    // inbox's preview labels.
    EXPECT_EQ(conversation->tasks(), tasks);
    navigator->pop();
    EXPECT_TRUE(waitUntil([&] { return listRequests() == before + 1 && !inbox->loadBusy(); }));

    // A long press opens the options sheet instead of the conversation.
    QTest::mousePress(row("c2"), Qt::LeftButton, {}, QPoint(200, 38));
    // The press is timed by the fixture's clock, so advancing it by the threshold triggers the
    // long press without a real wait. The button has to stay down until the sheet is there.
    clock->advance(std::chrono::milliseconds(InboxRow::kLongPressMs));
    ASSERT_TRUE(waitUntil([&] { return navigator->findChild<QToolButton *>("chatOption-pin") != nullptr; }));
    QTest::mouseRelease(row("c2"), Qt::LeftButton, {}, QPoint(200, 38));
    // Lets anything the release has posted run first, so the next check would notice a
    // conversation opened by a long press that also counted as a click.
    QCoreApplication::processEvents();
    EXPECT_EQ(qobject_cast<ConversationScreen *>(navigator->topRoute()), nullptr);
    EXPECT_EQ(navigator->findChild<QToolButton *>("chatOption-pin")->text(), "Pin chat");
    navigator->pop();
    // The old sheet must be gone before the next one opens, because both use the same object names
    // and the lookup could return a button of the closed one.
    ASSERT_TRUE(waitUntil([&] { return navigator->findChild<QToolButton *>("chatOption-pin") == nullptr; }));

    // The options sheet runs the chosen entry.
    Pending<void> options(inbox->chatOptions(server[0].toObject()));
    QToolButton *archive = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (archive = navigator->findChild<QToolButton *>("chatOption-archive")) != nullptr; }));
    // c1 was pinned earlier in this test, so its entry offers the opposite action.
    EXPECT_EQ(navigator->findChild<QToolButton *>("chatOption-pin")->text(), "Unpin chat");
    EXPECT_EQ(archive->text(), "Archive chat");
    archive->click();
    // Waits for the chosen action to finish, so the archive mark can be checked right after it.
    options.get();
    EXPECT_TRUE(inbox->preferences()->isArchived("c1"));
    EXPECT_EQ(visibleIds(), QStringList{"c2"});
}

TEST_F(MessagesScreenTest, ScreenshotsLightAndDark)
{
    // Starts with an empty device copy, so the pictured rows come from the server's list.
    runSync(tasks->cache()->cacheDMConversations(kUser, QJsonArray()));
    // The four rows give the pictures different cases: a small unread count, a shared reel from a
    // user with an accented name, a count of 140 that is capped to "99+", and a chat without
    // messages.
    server = {inboxChat("c1", "ada", "Ada Lovelace", QJsonObject{{"lastMessage", "See you at six"}, {"unreadCount", 3}}),
              inboxChat("c2", QString::fromUtf8("émile"), QJsonValue::Null, QJsonObject{{"lastMessage", reelMessage(kReelId)}}),
              inboxChat("c3", "ben", "Ben", QJsonObject{{"unreadCount", 140}, {"lastMessage", "Deal 120"}}),
              inboxChat("c4", "cleo", "Cleo")};
    navigator->resize(800, 640);
    openInbox();
    // The title is set in the script face shipped with the app; the Connect tab shows no bar.
    const QLabel *title = inbox->findChild<QLabel *>("inboxTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Direct Messages");
    // QFontInfo reports the font really in use, whereas the label's own font would only repeat the
    // requested family. The check therefore fails if the face could not be loaded.
    EXPECT_EQ(QFontInfo(title->font()).family(), "Pacifico");
    EXPECT_EQ(title->font().pixelSize(), 24);
    // Never pushed or loaded: the title's presence depends on the constructor's second argument
    // alone.
    MessagesScreen embedded(api, true);
    EXPECT_EQ(embedded.findChild<QLabel *>("inboxTitle"), nullptr);
    runSync(inbox->preference(server[2].toObject(), "pin"));
    const QString light = saveScreenshot(navigator.get(), "inbox-light", QSize(800, 640));
    // Only the theme changes between the two pictures, so any difference between them comes from
    // the colours following it.
    useCatalogueTheme("dark");
    const QString dark = saveScreenshot(navigator.get(), "inbox-dark", QSize(800, 640));
    // An empty path means no picture was saved, so both are checked before the images are loaded
    // and compared.
    ASSERT_FALSE(light.isEmpty());
    ASSERT_FALSE(dark.isEmpty());
    EXPECT_NE(QImage(light), QImage(dark));
    // Switches back so that the dark theme is not left on when the test ends.
    useCatalogueTheme("light");
}

} // namespace
} // namespace nestova::test
