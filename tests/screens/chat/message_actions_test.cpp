/*
 * Exercises what a user can do with a single chat message: select it, react, reply, edit, copy or
 * swipe it, and back out again. A test fills `pages` before open(), acts through the view, the
 * screen or a live row, and reads the outcome from the screen's targets and messages, the row
 * widgets and the queued tasks. A change shows in the message at once and travels as a task; if it
 * cannot be queued or the server refuses it, the old value returns. Row widgets exist only while
 * the list keeps them live, hence the waits for liveRow().
 */
#include <QClipboard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include "app/screens/chat/conversation_view.h"
#include "app/screens/chat/dm_composer.h"
#include "app/screens/chat/dm_message_parts.h"
#include "app/utils/listing_marker.h"
#include "engine/clipboard.h"
#include "engine/plugin_registry.h"
#include "app/widgets/timeline_view.h"
#include "tests/screens/chat/conversation_fixture.h"
#include "tests/support/screenshot.h"
#include "engine/async/detached.h"
#include "engine/snack_bar_host.h"
#include "app/services/data/offline_queue_service.h"

namespace nestova::test {
namespace {

// A body that is nothing but a poll marker. The screen treats it as a poll and not as text, so
// such a message offers no copying, forwarding or editing.
const QString kPoll = QStringLiteral("[[nestova:poll:0b7e5a52-3c61-4f0e-9a55-2d9d7f3e1c40]]");
const QString kListingId = QStringLiteral("3f2b8c1e-9a4d-4e6f-8b21-0c5d7e9f1a2b");

QJsonObject reaction(const QString &user, const QString &emoji)
{
    return QJsonObject{{"userId", user}, {"emoji", emoji}};
}

// Looks at one message in three forms: its live widget, its data and its queued reaction tasks.
// The helpers go through `screen` at each call, so they follow a chat that is opened again, but a
// chat has to be open.
class MessageActionsTest : public ConversationTest {
protected:
    ConversationView *view() const { return screen->view(); }
    // Null while the row is outside the list's window, so callers wait for it first. The cast is
    // unchecked: it relies on the timeline holding a MessageRowWidget under a message's id.
    MessageRowWidget *liveRow(const QString &id) const
    {
        return static_cast<MessageRowWidget *>(view()->timeline()->liveRow(id));
    }
    MessageRow message(const QString &id) const
    {
        for (const MessageRow &row : screen->messages())
            if (row->id() == id)
                return row;
        return nullptr;
    }
    // message() gives null for an id that is not loaded and the result is dereferenced here, so
    // the id has to be one of the opened page.
    QJsonArray reactions(const QString &id) const { return message(id)->value("reactions").toArray(); }
    // The reaction tasks in the outbox, oldest first, as [message id, emoji or null].
    QList<QJsonArray> reactionTasks() const
    {
        QList<QJsonArray> out;
        for (const QueuedTask &task : queued()) {
            if (task.type() != TaskType::dmReaction)
                continue;
            // The fields may stand in the task's map itself or one level down under "payload";
            // unwrapping lets both shapes give the same pair.
            QJsonObject map = task.map();
            if (map.value("payload").isObject())
                map = map.value("payload").toObject();
            out << QJsonArray{map.value("messageId"), map.value("emoji")};
        }
        return out;
    }
};

// The buttons follow from the author and the content. Others' messages get the safety button; own
// ones can be deleted for everyone. Copying and editing need text, so the polls and the file with
// an empty body have neither, and a poll cannot be forwarded either. The lists are compared in the
// order shown.
TEST_F(MessageActionsTest, ActionButtonsFollowTheMessageAndTheUser)
{
    QJsonObject withFile = chatMessage("own-file", 5, kUser, "");
    withFile.insert("attachmentId", "att-9");
    withFile.insert("fileName", "plan.pdf");
    pages.insert("", messagesPage({chatMessage("other", 1), chatMessage("own", 2, kUser), chatMessage("other-poll", 3, kOtherUser, kPoll),
                                   chatMessage("own-poll", 4, kUser, kPoll), withFile}));
    navigator->show();
    open();
    struct Case {
        const char *id;
        QStringList buttons;
    } const cases[] = {
        {"other", {"messageSafety", "copyMessage", "replyMessage", "forwardMessage", "closeActions"}},
        {"own", {"copyMessage", "replyMessage", "forwardMessage", "editMessage", "deleteForEveryone", "closeActions"}},
        {"other-poll", {"messageSafety", "replyMessage", "closeActions"}},
        {"own-poll", {"replyMessage", "deleteForEveryone", "closeActions"}},
        {"own-file", {"replyMessage", "forwardMessage", "deleteForEveryone", "closeActions"}},
    };
    for (const Case &c : cases) {
        view()->openActions(c.id);
        ASSERT_TRUE(screen->actionTarget()) << c.id;
        EXPECT_EQ(view()->actionNames(), c.buttons) << c.id;
        ASSERT_TRUE(view()->reactionBar()) << c.id;
        EXPECT_TRUE(view()->reactionBar()->isVisibleTo(view())) << c.id;
        // The action buttons take the place of the input row while a message is selected.
        EXPECT_TRUE(view()->composer()->inputRow()->isHidden()) << c.id;
        // Clearing the target is what closes the actions, so the bar has to go with it, and the
        // next case starts with nothing selected.
        screen->setActionTarget(nullptr);
        EXPECT_FALSE(view()->reactionBar()) << c.id;
    }
    // The close button's tooltip and effect.
    view()->openActions("own");
    auto *close = view()->findChild<QToolButton *>("closeActions");
    ASSERT_TRUE(close);
    EXPECT_EQ(close->toolTip(), "Close message actions");
    close->click();
    EXPECT_FALSE(screen->actionTarget());
}

TEST_F(MessageActionsTest, ABlockedChatShowsOnlyTheReactionBar)
{
    pages.insert("", messagesPage({chatMessage("m1", 1)}));
    navigator->show();
    QJsonObject chat = directChat();
    chat.insert("isBlocked", true);
    open(chat);
    view()->openActions("m1");
    ASSERT_TRUE(screen->actionTarget());
    ASSERT_TRUE(view()->reactionBar());
    // isVisibleTo() looks at the widgets between the bar and the view. The bar stands apart from
    // the composer, so it stays when the blocked notice takes the composer away.
    EXPECT_TRUE(view()->reactionBar()->isVisibleTo(view()));
    EXPECT_FALSE(view()->composer()->isVisibleTo(view())) << "no action buttons under the blocked notice";
}

TEST_F(MessageActionsTest, ReactionBarOffersRemovalOnlyWithAReactionAndWrapsWhenNarrowOrScaled)
{
    QJsonObject mine = chatMessage("m2", 2);
    mine.insert("reactions", QJsonArray{reaction(kUser, "\U0001F602")});
    pages.insert("", messagesPage({chatMessage("m1", 1), mine}));
    navigator->show();
    open();
    // Asks the view for the bar at each call, because the bar comes and goes with the selected
    // message.
    const auto tooltips = [this] {
        QStringList out;
        for (QToolButton *b : view()->reactionBar()->buttons())
            out << b->toolTip();
        return out;
    };
    view()->openActions("m1");
    EXPECT_EQ(tooltips(), (QStringList{QString::fromUtf8("React 👍"), QString::fromUtf8("React \u2764\uFE0F"),
                                       QString::fromUtf8("React 😂"), "More reactions"}));
    // Selects m2 while m1 is still selected, so the bar also has to change when the target moves
    // straight from one message to another.
    view()->openActions("m2");
    EXPECT_EQ(tooltips().last(), "Remove my reaction");
    // The user's reaction is the only one on m2, so removing it leaves an empty list.
    view()->reactionBar()->buttons().last()->click();
    EXPECT_TRUE(reactions("m2").isEmpty());

    struct Case {
        int width;
        double scale;
        bool oneRow;
    } const cases[] = {{280, 1.0, true}, {279, 1.0, false}, {400, 1.25, true}, {400, 1.26, false}};
    // Both limits are inclusive and both must hold: 280 px and a scale of 1.25 still fit one row,
    // while 279 px at normal scale, or 400 px at 1.26, wraps.
    for (const Case &c : cases)
        EXPECT_EQ(DmReactionBar::oneRow(c.width, c.scale), c.oneRow) << c.width << " " << c.scale;
}

// First drives DmSwipeReply by itself with a table of drags, then sends real mouse events to a
// row. Offsets are signed: others' rows move right, own rows left, and a drag the other way stays
// at 0.
TEST_F(MessageActionsTest, SwipeRepliesOnlyPastThirtyPixelsInTheRowsDirection)
{
    struct Case {
        const char *name;
        bool own;
        QList<double> moves;
        double offsetBeforeEnd;
        bool replies;
    } const cases[] = {
        {"others' 30 px", false, {30}, 30, false},
        {"others' 31 px", false, {31}, 31, true},
        {"others' clamped at 80", false, {50, 60}, 80, true},
        {"others' to the left", false, {-40}, 0, false},
        {"own 31 px left", true, {-31}, -31, true},
        {"own to the right", true, {40}, 0, false},
        {"own back under the threshold", true, {-60, 40}, -20, false},
    };
    for (const Case &c : cases) {
        int replies = 0;
        DmSwipeReply swipe(c.own, [&] { ++replies; }, {});
        // Steps add up and the sum is clamped: 50 and then 60 stop at 80, not 110. What counts is
        // the offset when the drag ends, not the furthest point: an own row moved by -60 and then
        // 40 ends at -20 and starts no reply. The threshold itself is not enough, so 30 does
        // nothing and 31 replies.
        for (double dx : c.moves)
            swipe.dragBy(dx);
        EXPECT_EQ(swipe.offset(), c.offsetBeforeEnd) << c.name;
        EXPECT_LE(swipe.arrowOpacity(), 0.8) << c.name;
        swipe.end();
        EXPECT_EQ(swipe.offset(), 0) << c.name;
        EXPECT_EQ(replies, c.replies ? 1 : 0) << c.name;
    }
    int replies = 0;
    DmSwipeReply cancelled(false, [&] { ++replies; }, {});
    cancelled.dragBy(70);
    // The drag is well past the threshold, so without the cancel the end() after it would reply.
    cancelled.cancel();
    cancelled.end();
    EXPECT_EQ(replies, 0) << "a cancelled drag replies to nothing";

    // On the live row: a drag of others' row to the right starts a reply.
    pages.insert("", messagesPage({chatMessage("m1", 1)}));
    navigator->show();
    open();
    ASSERT_TRUE(waitUntil([&] { return liveRow("m1") != nullptr; }));
    MessageRowWidget *row = liveRow("m1");
    const QPoint start = row->geometry().bubble.center();
    QTest::mousePress(row, Qt::LeftButton, {}, start);
    for (int x = 10; x <= 50; x += 10) {
        // The event is built by hand so that it carries the held left button: a move names no
        // button of its own, and the held one goes in the buttons argument. The positions are
        // absolute, 10 to 50 pixels from the press.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(x, 0)), row->mapToGlobal(QPointF(start + QPoint(x, 0))),
                         Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(row, &move);
    }
    // Asks only for more than the threshold and not for the full 50 pixels, so the check does not
    // depend on how much of the movement passes before the swipe begins.
    EXPECT_GT(row->swipe()->offset(), 30);
    QTest::mouseRelease(row, Qt::LeftButton, {}, start + QPoint(50, 0));
    EXPECT_EQ(row->swipe()->offset(), 0);
    ASSERT_TRUE(screen->replyTarget());
    EXPECT_EQ(screen->replyTarget()->id(), "m1");
}

// A user has at most one reaction on a message after a change: the user's earlier entries all go
// and the new one is added at the end, while others' entries keep their order. So B by the user
// and A by another become A and then the user's C. Choosing the same emoji again leaves the list
// as it is and queues nothing; no emoji means removal. Sync is held so that the tasks stay in the
// queue to be compared.
TEST_F(MessageActionsTest, ReactingKeepsOneReactionOfTheUserAndQueuesEachChange)
{
    holdSync(true);
    struct Case {
        const char *name;
        QJsonArray before;
        std::optional<QString> emoji;
        QJsonArray after;
        bool queues;
    } const cases[] = {
        {"the same emoji again", {reaction(kOtherUser, "A"), reaction(kUser, "B")}, "B",
         {reaction(kOtherUser, "A"), reaction(kUser, "B")}, false},
        {"another emoji", {reaction(kUser, "B"), reaction(kOtherUser, "A")}, "C",
         {reaction(kOtherUser, "A"), reaction(kUser, "C")}, true},
        {"a first reaction", {}, "A", {reaction(kUser, "A")}, true},
        {"removal", {reaction(kUser, "B"), reaction(kOtherUser, "B")}, std::nullopt, {reaction(kOtherUser, "B")}, true},
        {"two entries of the user", {reaction(kUser, "A"), reaction(kOtherUser, "A"), reaction(kUser, "B")}, "C",
         {reaction(kOtherUser, "A"), reaction(kUser, "C")}, true},
    };
    QList<QJsonObject> rows;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // Each case gets its own message, m0 to m4, in one chat, so the cases share a queue but
        // not their reactions.
        QJsonObject row = chatMessage(QStringLiteral("m%1").arg(i), i + 1);
        row.insert("reactions", cases[i].before);
        rows << row;
    }
    pages.insert("", messagesPage(rows));
    open();
    QList<QJsonArray> expectedTasks;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case &c = cases[i];
        const QString id = QStringLiteral("m%1").arg(i);
        // Opened first so that the check after the reaction shows that reacting closes the
        // actions.
        view()->openActions(id);
        settle(screen->reactTo(message(id), c.emoji));
        EXPECT_FALSE(screen->actionTarget()) << c.name;
        EXPECT_EQ(reactions(id), c.after) << c.name;
        if (c.queues)
            expectedTasks << QJsonArray{id, c.emoji ? QJsonValue(*c.emoji) : QJsonValue(QJsonValue::Null)};
        // The whole queue is compared after each case, not just its newest task. The list grows
        // from none after the first case to four after the last, so a stray task or a wrong order
        // shows up too. A removal is queued with null in place of the emoji.
        EXPECT_EQ(reactionTasks(), expectedTasks) << c.name;
    }
    // The row shows the change at once.
    navigator->show();
    ASSERT_TRUE(waitUntil([&] { return liveRow("m4") != nullptr; }));
    EXPECT_TRUE(liveRow("m4")->data().hasReactions);
}

TEST_F(MessageActionsTest, AReactionThatCannotBeQueuedIsRolledBackOnEveryCopy)
{
    holdSync(true);
    QJsonObject row = chatMessage("m1", 1);
    row.insert("reactions", QJsonArray{reaction(kOtherUser, "A")});
    pages.insert("", messagesPage({row}));
    open();
    // Failure is switched on only around the reaction: the chat is opened before it, and the
    // checks run after heal().
    faulty->failAfter(0);
    settle(screen->reactTo(message("m1"), QStringLiteral("B")));
    faulty->heal();
    EXPECT_EQ(reactions("m1"), QJsonArray{reaction(kOtherUser, "A")});
    // A change that never reached the queue is reported through loadError(); one the server
    // refuses later is reported in a snack bar.
    EXPECT_TRUE(screen->loadError().has_value());
    EXPECT_TRUE(reactionTasks().isEmpty());
}

// Goes from the data to the widgets: entries() counts emoji, ChatReactionSummary draws a chip for
// each count, and a live row turns a tap on a chip into a reaction. B, A, B gives B with 2 and
// then A with 1, since a later B joins the first. If a user has two entries, the first one counts
// as the user's own.
TEST_F(MessageActionsTest, ChipsGroupByEmojiInFirstAppearanceAndMarkTheUsersOwn)
{
    using Entry = DmReactionChips::Entry;
    struct Case {
        const char *name;
        QJsonArray reactions;
        QList<Entry> entries;
        std::optional<QString> mine;
    } const cases[] = {
        {"none", {}, {}, std::nullopt},
        {"grouped in order", {reaction("u1", "B"), reaction(kUser, "A"), reaction("u3", "B")}, {{"B", 2}, {"A", 1}}, "A"},
        {"the user's first entry", {reaction(kUser, "C"), reaction(kUser, "A")}, {{"C", 1}, {"A", 1}}, "C"},
        {"entries without emoji skipped", {QJsonObject{{"userId", "u1"}}, reaction("u2", "A")}, {{"A", 1}}, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DmReactionChips::entries(c.reactions), c.entries) << c.name;
        EXPECT_EQ(DmReactionChips::userEmoji(c.reactions, kUser), c.mine) << c.name;
    }

    // The summary shows what it is given, in order, and marks only a matching own emoji.
    {
        int taps = 0;
        // An own emoji without entries must not bring up a chip of its own.
        ChatReactionSummary empty({}, QStringLiteral("A"), [&](const QString &) { ++taps; });
        EXPECT_TRUE(empty.chips().isEmpty());
        ChatReactionSummary summary({{"B", 2}, {"A", 1}}, QStringLiteral("Z"), {});
        ASSERT_EQ(summary.chips().size(), 2);
        EXPECT_EQ(summary.chips().at(0)->text(), "B 2");
        EXPECT_EQ(summary.chips().at(0)->accessibleName(), "B, 2 reactions");
        EXPECT_FALSE(summary.chips().at(0)->isChecked() || summary.chips().at(1)->isChecked()) << "no chip matches Z";
        ChatReactionSummary marked({{"B", 2}, {"A", 1}}, QStringLiteral("A"), [&](const QString &) { ++taps; });
        EXPECT_TRUE(marked.chips().at(1)->isChecked());
        // Qt toggles a checkable button when it is clicked, so the chip has to be set back: the
        // mark follows the given emoji, not the tap. The callback still runs, and it is left to
        // the receiver to see that nothing changes.
        marked.chips().at(1)->click();
        EXPECT_EQ(taps, 1);
        EXPECT_TRUE(marked.chips().at(1)->isChecked());
    }

    // A tap on another chip moves the user's reaction; on the own chip it changes nothing.
    holdSync(true);
    QJsonObject row = chatMessage("m1", 1);
    row.insert("reactions", QJsonArray{reaction("u1", "B"), reaction(kUser, "A")});
    pages.insert("", messagesPage({row}));
    navigator->show();
    open();
    ASSERT_TRUE(waitUntil([&] { return liveRow("m1") != nullptr; }));
    // Looked up anew at each call, as a change of reactions may replace the row's chips.
    const auto chips = [&] { return liveRow("m1")->findChildren<QToolButton *>("reactionChip"); };
    ASSERT_EQ(chips().size(), 2);
    EXPECT_TRUE(chips().at(1)->property("own").toBool());
    chips().at(1)->click();
    ASSERT_TRUE(waitUntil([&] { return true; }));
    EXPECT_TRUE(reactionTasks().isEmpty());
    chips().at(0)->click();
    ASSERT_TRUE(waitUntil([&] { return reactionTasks().size() == 1; }));
    // The user's A is gone and a B stands at the end; the entry of u1 is untouched, so the chip
    // now stands for two users.
    EXPECT_EQ(reactions("m1"), (QJsonArray{reaction("u1", "B"), reaction(kUser, "B")}));
}

// The heading and the line of a quoted card each come from a chain of fallbacks, and the tables
// hold one reply for each step. A deleted message comes before everything else: its author and its
// body are both withheld, even if the reply still carries them.
TEST_F(MessageActionsTest, QuotedCardsNameTheAuthorAndTheMessage)
{
    pages.insert("", messagesPage({chatMessage("m1", 1)}));
    open();
    struct Author {
        QJsonObject reply;
        QString heading;
    } const authors[] = {
        {{{"deleted", true}, {"senderId", kUser}}, "Reply"},
        {{{"senderId", kUser}, {"senderUsername", "me"}}, "You"},
        {{{"senderId", kOtherUser}, {"senderUsername", "grace"}}, "grace"},
        {{{"senderId", kOtherUser}}, "ada"},
    };
    // The user's own id gives "You" even where a username is present. For others the username in
    // the reply comes first, then the name known from the chat.
    for (const Author &a : authors)
        EXPECT_EQ(view()->replyAuthor(a.reply), a.heading) << QJsonDocument(a.reply).toJson().toStdString();
    // The open screen reads this same record, so the removal takes effect without opening the chat
    // again. With no name left, the heading falls back to a general word.
    record->remove("otherUser");
    EXPECT_EQ(view()->replyAuthor(QJsonObject{{"senderId", kOtherUser}}), "User");

    const QString listing = listingMessage("stay", kListingId, "Room by the park");
    struct Line {
        QJsonObject reply;
        QString text;
        QString icon;
    } const lines[] = {
        {{{"deleted", true}, {"body", "secret"}}, "Message deleted", "reply"},
        {{{"body", "[[nestova:application:3f2b8c1e-9a4d-4e6f-8b21-0c5d7e9f1a2b:0b7e5a52-3c61-4f0e-9a55-2d9d7f3e1c40]]\nI would like it"}},
         "I would like it", "reply"},
        {{{"body", kPoll}}, "Poll", "reply"},
        {{{"body", "[[nestova:reel:0b7e5a52-3c61-4f0e-9a55-2d9d7f3e1c40]]"}}, "Shared reel", "reply"},
        {{{"body", listing}}, listingMessageLabel(listing), "reply"},
        {{{"body", "[[nestova:moment:42]]\nNice view"}}, "Nice view", "reply"},
        {{{"body", "[[nestova:location:52.1,4.3]]"}}, "[[nestova:location:52.1,4.3]]", "reply"},
        {{{"body", "See you"}, {"fileName", "note.m4a"}}, "See you", "mic"},
        {{{"body", ""}, {"fileName", "photo.JPG"}}, "Image", "image"},
        {{{"body", ""}, {"fileName", "plan.pdf"}}, "plan.pdf", "description"},
    };
    for (const Line &l : lines) {
        DmReplyCard card(l.reply, "x", {}, {});
        // Text after a marker wins over the marker's label, and a marker that is not recognised
        // stays as written. A file name stands in only for an empty body: "See you" with note.m4a
        // keeps its text, while photo.JPG, whatever the case of its ending, reads "Image".
        EXPECT_EQ(card.line(), l.text) << QJsonDocument(l.reply).toJson().toStdString();
        // The icon goes by the file even where the line shows the body, so the voice note with
        // text still gets "mic".
        EXPECT_EQ(DmReplyCard::iconName(l.reply), l.icon) << QJsonDocument(l.reply).toJson().toStdString();
        // These cards are built with empty handlers, and a card without a way to cancel shows no
        // cancel button.
        EXPECT_FALSE(card.cancelButton());
    }
}

// Follows the header of the composer through its states. Selecting a message only covers a reply,
// which returns when the actions close; starting an edit ends it. The steps build on each other,
// so their order matters.
TEST_F(MessageActionsTest, ReplyEditAndCopyMoveBetweenTheComposerCards)
{
    QJsonObject share = chatMessage("own-share", 3, kUser, listingMessage("stay", kListingId, "Is it free?"));
    pages.insert("", messagesPage({chatMessage("m1", 1), chatMessage("own", 2, kUser), share}));
    navigator->show();
    open();
    // The card of the composer's header (the one replaced last may wait for its deletion).
    const auto header = [&]() -> DmReplyCard * {
        // deleteLater() leaves a replaced card among the children until its event is delivered,
        // and findChild() could return that one. The null receiver delivers the pending deletions
        // of all objects, so pointers to widgets replaced earlier must not be used after this
        // call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view()->composer()->findChild<DmReplyCard *>();
    };

    // Reply by button; a long press while replying shows the actions; closing them brings the card back.
    view()->openActions("m1");
    view()->findChild<QToolButton *>("replyMessage")->click();
    ASSERT_TRUE(screen->replyTarget());
    EXPECT_FALSE(screen->actionTarget());
    ASSERT_TRUE(header());
    EXPECT_EQ(header()->heading(), "ada");
    EXPECT_EQ(header()->cancelButton()->toolTip(), "Cancel reply");
    view()->openActions("own");
    EXPECT_FALSE(header());
    view()->findChild<QToolButton *>("closeActions")->click();
    ASSERT_TRUE(header());
    EXPECT_EQ(header()->heading(), "ada");

    // Editing a listing share puts only its caption in the composer and ends the reply.
    view()->openActions("own-share");
    view()->findChild<QToolButton *>("editMessage")->click();
    EXPECT_FALSE(screen->replyTarget());
    ASSERT_TRUE(screen->editTarget());
    EXPECT_EQ(screen->composerText(), "Is it free?");
    ASSERT_TRUE(header());
    EXPECT_EQ(header()->heading(), "Editing message");
    header()->cancelButton()->click();
    EXPECT_FALSE(screen->editTarget());
    // The composer held the caption being edited; cancelling must not leave it there to be sent as
    // a new message.
    EXPECT_EQ(screen->composerText(), "");

    // Copy puts the body on the clipboard and closes the actions.
    view()->openActions("own");
    view()->findChild<QToolButton *>("copyMessage")->click();
    EXPECT_FALSE(screen->actionTarget());
    EXPECT_EQ(platform<Clipboard>().text(), "text own");


    // Replies are not started where only admins post.
    record->insert("adminsOnlyMessages", true);
    // The edit above has already ended the earlier reply, so a target found here could only come
    // from this call. The flag is read from the record of the open chat, without opening it again.
    screen->replyTo(message("m1"));
    EXPECT_FALSE(screen->replyTarget());
    record->remove("adminsOnlyMessages");
}

// A press on a card inside a message lands on the card's own child widgets, which have a tap of
// their own. The long press still has to reach the row and then suppress that tap, and a short tap
// must keep working.
TEST_F(MessageActionsTest, ALongPressOnAnInnerCardOpensTheActionsAndATapKeepsItsOwnEffect)
{
    QJsonObject reply = chatMessage("reply", 2, kOtherUser, "Yes, come at four");
    reply.insert("replyToId", "m1");
    reply.insert("replyTo", QJsonObject{{"id", "m1"}, {"senderId", kUser}, {"body", "Can I view the room today?"}});
    QJsonObject file = chatMessage("file", 3, kOtherUser, "");
    file.insert("attachmentId", "att-7");
    file.insert("fileName", "lease.pdf");
    file.insert("fileSize", 2048);
    const QString location = QStringLiteral("Shared location\nhttps://www.google.com/maps/search/?api=1&query=-17.825200%2C31.033500");
    pages.insert("", messagesPage({chatMessage("m1", 1, kUser, "Can I view the room today?"), reply, file,
                                   chatMessage("place", 4, kOtherUser, location)}));
    // Tall enough for the four rows to be live at the same time, as the cases look up their
    // widgets without scrolling.
    navigator->resize(420, 1400);
    navigator->show();
    open();
    for (const char *id : {"m1", "reply", "file", "place"})
        ASSERT_TRUE(waitUntil([&] { return liveRow(id) != nullptr; })) << id;

    // The inner widget under a press: the deepest child at the middle of the part.
    const auto innerAt = [](QWidget *part) {
        // childAt() gives null where no child covers the point; the press then goes to the part
        // itself.
        QWidget *inner = part->childAt(part->rect().center());
        return inner ? inner : part;
    };
    const auto longPress = [&](QWidget *target) {
        const QPoint at = target->rect().center();
        QTest::mousePress(target, Qt::LeftButton, {}, at);
        // Time passes only on the test's clock, between press and release. Without this step the
        // release would end a short tap.
        clock->advance(600ms);
        QTest::mouseRelease(target, Qt::LeftButton, {}, at);
    };
    struct Case {
        const char *name;
        const char *id;
        std::function<QWidget *(MessageRowWidget *)> part;
    };
    const QList<Case> cases{
        {"the quoted card", "reply", [](MessageRowWidget *row) { return row->findChild<DmReplyCard *>(); }},
        {"the attachment", "file", [](MessageRowWidget *row) { return static_cast<QWidget *>(row->attachment()); }},
        {"a shared card", "place", [](MessageRowWidget *row) { return row->bodyWidget(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the selection of the case before, so that the target found below comes from this
        // press.
        screen->setActionTarget(nullptr);
        QWidget *part = c.part(liveRow(c.id));
        ASSERT_NE(part, nullptr);
        longPress(innerAt(part));
        ASSERT_TRUE(screen->actionTarget());
        EXPECT_EQ(screen->actionTarget()->id(), c.id);
        // Instead of the card's own tap: no jump to the quoted message, no page opened.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        // Something that must not happen cannot be waited for, so twenty rounds of events have run
        // by now, in which a tap taken by mistake could have shown its jump or page.
        EXPECT_FALSE(screen->highlightedMessageId());
        EXPECT_EQ(navigator->topRoute(), screen.data());
    }

    // A short tap on the quoted card still jumps to the quoted message, and opens no actions.
    screen->setActionTarget(nullptr);
    auto *quoted = liveRow("reply")->findChild<DmReplyCard *>();
    QTest::mouseClick(quoted, Qt::LeftButton, {}, quoted->rect().center());
    EXPECT_FALSE(screen->actionTarget());
    ASSERT_TRUE(waitUntil([&] { return screen->highlightedMessageId().has_value(); }));
    EXPECT_EQ(*screen->highlightedMessageId(), "m1");
}

// Each case but the first starts something that occupies the composer and then presses the edit
// button, which is still offered but must change nothing. The first case has no such step and
// shows that the same button does start an edit otherwise.
TEST_F(MessageActionsTest, EditMessageDoesNothingWhileAFileIsPendingRecordingOrSending)
{
    struct Case {
        const char *name;
        std::function<void()> busy;
    };
    const QString path = tmp.filePath("notes.txt");
    {
        // The block closes the file, and so writes it out, before the screen reads it.
        QFile notes(path);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("notes");
    }
    const QList<Case> cases{
        {"nothing else going on", {}},
        {"a file is pending",
         [&] {
             dialogs->chosenPath = path;
             runSync(screen->pickAttachment("file"));
             ASSERT_TRUE(screen->pendingBytes());
         }},
        {"a voice note is recording",
         [&] {
             settle(screen->startRecording());
             ASSERT_TRUE(screen->recording());
         }},
        {"a message is sending",
         [&] {
             // Holding keeps the send unfinished for as long as the case needs it. It is started
             // detached because waiting for its end here would wait for something that is let go
             // only after the checks.
             faulty->hold();
             screen->setComposerText("on its way");
             startDetached(screen->send());
             ASSERT_TRUE(waitUntil([&] { return screen->sending(); }));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The chat is opened again for each case, as the first one leaves an edit going that the
        // next must not see.
        pages.insert("", messagesPage({chatMessage("own", 1, kUser, "Original text")}));
        navigator->show();
        open();
        if (c.busy)
            c.busy();
        // Taken after the busy step, so it includes whatever that step put into the composer or
        // removed from it.
        const QString composer = screen->composerText();
        view()->openActions("own");
        auto *edit = view()->findChild<QToolButton *>("editMessage");
        ASSERT_TRUE(edit);
        edit->click();
        if (!c.busy) {
            ASSERT_TRUE(screen->editTarget());
            EXPECT_EQ(screen->composerText(), "Original text");
            continue;
        }
        EXPECT_FALSE(screen->editTarget());
        EXPECT_EQ(screen->composerText(), composer) << "the composer keeps what it had";
        // Undoes what the case has started: held work may go on, a recording is cancelled, and a
        // send has to finish before the next case opens the chat again.
        faulty->open();
        if (screen->recording())
            settle(screen->cancelRecording());
        ASSERT_TRUE(waitUntil([&] { return !screen->sending(); }));
    }
}

// Escape takes away one layer at a time, the topmost first: a dialog, then the open actions, then
// the page.
TEST_F(MessageActionsTest, EscapeClosesTheActionsButNotADialogOverThemAndThenGoesBack)
{
    pages.insert("", messagesPage({chatMessage("m1", 1), chatMessage("m2", 2, kUser, "mine")}));
    navigator->show();
    open();
    const auto escape = [&] { QTest::keyClick(view(), Qt::Key_Escape); };

    // The actions close, the page stays.
    view()->openActions("m1");
    ASSERT_TRUE(screen->actionTarget());
    escape();
    ASSERT_EQ(navigator->topRoute(), screen.data()) << "the page stays";
    EXPECT_FALSE(screen->actionTarget());

    // A dialog over the actions takes the Escape itself; the actions stay open under it.
    view()->openActions("m2");
    // The deletion asks in a dialog before it goes on, so it is kept as a pending call. Running it
    // to its end here would wait for an answer that only the Escape below gives.
    Pending<void> deleting(screen->deleteSelected());
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Dialog; }));
    // The key goes to the dialog and not to the view. It ends the deletion without deleting, so m2
    // is still selected afterwards.
    QTest::keyClick(navigator->topRoute(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return deleting.isDone(); }));
    EXPECT_TRUE(screen->actionTarget());
    escape();
    EXPECT_FALSE(screen->actionTarget());

    // With nothing selected, Escape goes back as before.
    escape();
    // Leaving the page destroys the screen, which `screen` shows by turning null.
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
}

TEST_F(MessageActionsTest, AnEditOrAReactionTheServerRefusesComesBackAndSaysSo)
{
    QJsonObject theirs = chatMessage("m1", 1);
    theirs.insert("reactions", QJsonArray{reaction(kOtherUser, "A")});
    pages.insert("", messagesPage({theirs, chatMessage("m2", 2, kUser, "first words")}));
    // Both routes read this flag by reference when a request arrives, so clearing it later changes
    // their answers without registering them again.
    bool refuse = true;
    const auto answer = [&refuse](const RecordedRequest &) {
        return refuse ? FakeReply::error(403, "FORBIDDEN", "Not allowed here.") : FakeReply::json(QJsonObject{{"ok", true}});
    };
    backend->on("PATCH", "/social/conversations/c1/messages/m2", answer);
    backend->on("PUT", "/social/conversations/c1/messages/m1/reaction", answer);
    navigator->show();
    open();

    struct Case {
        const char *name;
        QString id;
        QString field;
        std::function<void()> change;
        QJsonValue shownAtOnce;
        QJsonValue before;
        QString said;
    };
    const Case cases[] = {
        {"an edit", "m2", "body",
         [&] {
             screen->setEditTarget(message("m2"));
             screen->setComposerText("second words");
             runSync(screen->send());
         },
         "second words", "first words", ConversationScreen::kEditNotSavedText},
        {"a reaction", "m1", "reactions", [&] { settle(screen->reactTo(message("m1"), QStringLiteral("B"))); },
         QJsonArray{reaction(kOtherUser, "A"), reaction(kUser, "B")}, QJsonArray{reaction(kOtherUser, "A")},
         ConversationScreen::kReactionNotSavedText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the message of the case before, so that the text read below belongs to this one.
        navigator->snackBars()->clear();
        c.change();
        // This has to be checked before the wait: the wait is what lets the refusal come in and
        // put the old value back.
        EXPECT_EQ(message(c.id)->value(c.field), c.shownAtOnce) << "shown before the server answers";
        ASSERT_TRUE(waitUntil([&] { return message(c.id)->value(c.field) == c.before; }));
        EXPECT_EQ(navigator->snackBars()->currentText(), c.said);
    }
    // The table compares the snack bar with these constants, which would hold for any wording, so
    // the wording itself is fixed here.
    EXPECT_EQ(ConversationScreen::kEditNotSavedText, "Edit not saved. The message is back as it was.");
    EXPECT_EQ(ConversationScreen::kReactionNotSavedText, "Reaction not saved. It is back as it was.");

    // A change the server takes stays, and nothing is said.
    refuse = false;
    navigator->snackBars()->clear();
    settle(screen->reactTo(message("m1"), QStringLiteral("C")));
    // Without this wait the checks below could run before the server has answered and prove
    // nothing. The count of 2 is the refused request from the table plus this one. The refused
    // task may still be in the queue as failed, so failed counts as finished too.
    ASSERT_TRUE(waitUntil([&] {
        for (const QueuedTask &task : queued())
            if (task.type() == TaskType::dmReaction && task.status() != TaskStatus::completed
                && task.status() != TaskStatus::failed)
                return false;
        return backend->count("PUT", "/social/conversations/c1/messages/m1/reaction") == 2;
    }));
    EXPECT_EQ(reactions("m1"), (QJsonArray{reaction(kOtherUser, "A"), reaction(kUser, "C")}));
    EXPECT_EQ(navigator->snackBars()->currentText(), QString());
}

// Gives the same thirty chips to another's message and to an own one and checks that the space
// planned for them, the widgets and the height of the row agree.
TEST_F(MessageActionsTest, ManyReactionsWrapUnderTheBubbleAndTheRowMakesRoomForThem)
{
    QJsonArray many;
    for (char32_t k = 0; k < 30; ++k) {
        // Thirty code points in a row, each from another user, so no two entries share a chip and
        // each count is 1.
        const char32_t emoji = 0x1F600 + k;
        many.append(reaction(QStringLiteral("u%1").arg(int(k)), QString::fromUcs4(&emoji, 1)));
    }
    QJsonObject theirs = chatMessage("m1", 1);
    theirs.insert("reactions", many);
    QJsonObject mine = chatMessage("m2", 2, kUser, "mine");
    mine.insert("reactions", many);
    pages.insert("", messagesPage({theirs, mine}));
    navigator->show();
    open();
    for (const QString id : {"m1", "m2"}) {
        SCOPED_TRACE(id.toStdString());
        // With so many chips the rows are tall, so each is brought into the list's window before
        // its widget is used.
        view()->timeline()->reveal(id);
        ASSERT_TRUE(waitUntil([&] { return liveRow(id) != nullptr; }));
        MessageRowWidget *row = liveRow(id);
        auto *chips = row->findChild<DmReactionChips *>();
        ASSERT_NE(chips, nullptr);
        ASSERT_EQ(chips->chips().size(), 30) << "every emoji keeps its chip";
        const QRect box = row->geometry().chips;
        EXPECT_EQ(chips->geometry(), box);
        EXPECT_LE(box.width(), maxBubbleWidth(row->width()));
        QSet<int> lines;
        for (QToolButton *chip : chips->chips()) {
            // A chip's own position is relative to its parent, so it is mapped to the row, where
            // the planned box is measured.
            const QRect at(chip->mapTo(row, QPoint()), chip->size());
            EXPECT_TRUE(box.contains(at)) << chip->text().toStdString();
            // Chips on one line share their top edge, so the number of different tops is the
            // number of lines.
            lines.insert(at.y());
        }
        EXPECT_GE(lines.size(), 3) << "the chips wrap onto further lines";
        EXPECT_EQ(box.height(), ChatReactionSummary::heightFor(DmReactionChips::entries(many), box.width()));
        // The list gives the row the height it measured with the wrapped chips.
        EXPECT_EQ(row->height(), row->geometry().height);
        // QRect::bottom() is the last row of pixels inside the box, one less than top plus height,
        // so it must be strictly below the row's height.
        EXPECT_LT(box.bottom(), row->height());
        // An own message's chips end at the bubble's edge, others' start at it.
        const QRect first(chips->chips().first()->mapTo(row, QPoint()), chips->chips().first()->size());
        if (id == "m2")
            EXPECT_EQ(box.right(), row->geometry().bubble.right());
        else
            EXPECT_EQ(first.left(), row->geometry().bubble.left());
    }
}

TEST_F(MessageActionsTest, ScreenshotsOfTheActionsAndReactions)
{
    QJsonObject reply = chatMessage("m3", 3, kUser, "Sure, this afternoon");
    reply.insert("replyTo", QJsonObject{{"id", "m1"}, {"senderId", kOtherUser}, {"body", "Can I view the room today?"}});
    // Two equal emoji and a single one make two chips, with counts 2 and 1, and none of them is
    // the user's own.
    reply.insert("reactions", QJsonArray{reaction(kOtherUser, QString::fromUtf8("👍")), reaction("u3", QString::fromUtf8("👍")),
                                         reaction("u4", QString::fromUtf8("😂"))});
    pages.insert("", messagesPage({chatMessage("m1", 1, kOtherUser, "Can I view the room today?"),
                                   chatMessage("m2", 2, kOtherUser, "Around 4 pm?"), reply}));
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(theme);
        navigator->show();
        // Opened after the theme is set, so the page is built in that theme, and closed again at
        // the end of each round.
        open();
        ASSERT_TRUE(waitUntil([&] { return liveRow("m3") != nullptr; }));
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("message_reactions_%1").arg(theme), QSize(800, 720)).isEmpty());
        view()->openActions("m2");
        for (int width : {1280, 800}) {
            navigator->resize(width, 720);
            // Resizing may lay the rows out anew, so the row with the reactions is awaited again
            // before the picture is made.
            ASSERT_TRUE(waitUntil([&] { return liveRow("m3") != nullptr; }));
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("message_actions_%1_%2").arg(theme).arg(width),
                                        QSize(width, 720))
                             .isEmpty());
        }
        navigator->pop();
        // The old page has to be gone before the next round opens its own.
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    }
    useCatalogueTheme("light");
}

} // namespace
} // namespace nestova::test
