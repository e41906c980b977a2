/*
 * Exercises what can be done from the Moments viewer, such as replying, hearting and deleting,
 * along with the lists of viewers and likes and the preview a reply shows in a conversation. The
 * fake backend answers by method and path, and a reply marked held waits for releaseAll, so tests
 * can look at the state while a request runs. Many tests follow the viewer's pause: an action
 * holds the moment while it runs, and how it ends decides whether the moment goes on. Moment
 * records are shared with the viewer, so its changes show in the test's own reference.
 */
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTimeZone>

#include "app/screens/moments/moment_frame_gate.h"
#include "app/screens/moments/moment_reply_preview.h"
#include "app/screens/moments/moment_viewers_sheet.h"
#include "app/screens/moments/moments_viewer_screen.h"
#include "app/services/communication/social_api.h"
#include "app/widgets/moment_action_button.h"
#include "app/widgets/timeline_view.h"
#include "engine/tab_controller.h"
#include "tests/screens/moments/moment_outbox_fixture.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

// Somebody other than kUser. The poster's id decides whether a moment counts as one's own, with
// the viewers button and deletion, or as another's, with the reply field.
const QString kPoster = QStringLiteral("u-ana");

// The viewer over the real outbox of kUser, against the fake backend.
class MomentActionsTest : public MomentOutboxTest {
protected:
    void SetUp() override
    {
        MomentOutboxTest::SetUp();
        // Default answers for any moment: views are accepted and there are no images. Tests
        // register a path with a definite id when they need something else.
        backend->on("PUT", QStringLiteral("/social/moments/*/view"), FakeReply::json(QJsonObject{}));
        backend->on("GET", QStringLiteral("/social/moments/*/images"), FakeReply::json(QJsonObject{{"images", QJsonArray{}}}));
        // Dropping the sending of messages keeps a queued reply in the outbox, where
        // queuedMessages can find it. The pattern needs a conversation id and the messages part,
        // so it leaves the starting of a conversation to each test.
        backend->onPattern("POST", QRegularExpression("^/social/conversations/[^/]+/messages$"),
                           [](const RecordedRequest &) { return FakeReply::drop(); });
    }

    MomentsViewerScreen *open(QList<MomentRef> moments)
    {
        // The callback collects the ids reported as deleted, which tells the loss of a whole
        // moment from the loss of one image.
        auto *viewer = new MomentsViewerScreen(QJsonObject{{"id", kUser}}, std::move(moments), 0, {},
                                               [this](qint64 id) { deleted << id; });
        pushed = std::make_unique<Pending<QVariant>>(navigator->push(viewer, QStringLiteral("MomentsViewerScreen")));
        return viewer;
    }
    // The record is held by shared pointer, so a test that keeps the reference sees what the
    // viewer writes into it.
    static MomentRef record(QJsonObject fields) { return std::make_shared<QJsonObject>(std::move(fields)); }
    // The address lies under the fake backend's own root, so loading the picture stays within the
    // test.
    QJsonObject imageRecord(qint64 id) const
    {
        return QJsonObject{{"id", id}, {"image_url", backend->apiRoot() + QStringLiteral("/img/%1.jpg").arg(id)}};
    }
    // To be called before open, because the viewer asks for the images of the moment it shows.
    void serveImages(qint64 momentId, const QJsonArray &images)
    {
        backend->on("GET", QStringLiteral("/social/moments/%1/images").arg(momentId), FakeReply::json(QJsonObject{{"images", images}}));
    }
    // A reply is recognised by having a string under conversationId; other tasks of the user are
    // passed over.
    QList<QJsonObject> queuedMessages() const
    {
        QList<QJsonObject> out;
        for (const QueuedTask &task : service->queue()->tasksFor(kUser))
            if (task.value("conversationId").isString())
                out << task.map();
        return out;
    }
    // The confirmation dialog on top: its text, then the button pressed.
    QString answerDialog(bool confirm)
    {
        // A function with a return value cannot use ASSERT, so a missing dialog gives a marker
        // text that makes the caller's comparison fail visibly.
        if (!waitUntil([this] { return navigator->topRouteKind() == Navigator::RouteKind::Dialog; }))
            return QStringLiteral("<no dialog>");
        QWidget *dialog = navigator->topRoute();
        // Title and content are joined so that one comparison covers both, and they are read
        // before the click that closes the dialog.
        const QString text = dialog->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text() + QLatin1Char('|') +
                             dialog->findChild<QLabel *>(QStringLiteral("dialogContent"))->text();
        dialog->findChild<QPushButton *>(confirm ? QStringLiteral("momentDeleteConfirm") : QStringLiteral("momentDeleteCancel"))->click();
        return text;
    }
    void popTop() { navigator->pop(); }

    std::unique_ptr<Pending<QVariant>> pushed;
    QList<qint64> deleted;
};

TEST_F(MomentActionsTest, TimeAgoReadsWholeHoursElseClampedMinutesOnTheAppsClock)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock->nowMs());
    // Times are counted back from the fixture's clock, not the system's, so the expected ages do
    // not depend on when the test runs.
    auto utc = [&](qint64 secondsAgo) {
        return now.addSecs(-secondsAgo).toTimeZone(QTimeZone::utc()).toString(Qt::ISODate);
    };
    // Ages are cut, never rounded up: 59 * 60 + 59 = 3599 seconds is still 59m, and 3600 is 1h.
    // Hours do not turn into days, so 27 * 3600 seconds reads 27h. A time 600 seconds ahead is
    // clamped to 0m. Text that is no date, a missing value and a bare number all give an empty
    // string.
    const struct {
        QJsonValue value;
        QString expected;
    } cases[] = {
        {utc(90), "1m"},
        {utc(59 * 60 + 59), "59m"},
        {utc(3600), "1h"},
        {utc(27 * 3600), "27h"},
        {utc(-600), "0m"},
        {utc(30), "0m"},
        // Without a zone the time is the device's local time.
        {now.addSecs(-2 * 3600 - 5).toLocalTime().toString("yyyy-MM-ddTHH:mm:ss"), "2h"},
        {QJsonValue("yesterday"), ""},
        {QJsonValue(), ""},
        {QJsonValue(12), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MomentsViewerScreen::timeAgo(c.value), c.expected) << c.value.toVariant().toString().toStdString();
}

TEST_F(MomentActionsTest, AReplyOpensTheConversationAndQueuesTheMarkedTrimmedTextOnce)
{
    // Holding this answer freezes the reply halfway, so the locked field and the pause can be
    // checked before the conversation id arrives.
    backend->on("POST", "/social/conversations", FakeReply::json(QJsonObject{{"conversation", QJsonObject{{"id", "c9"}}}}, 201).held());
    auto *viewer = open({record({{"id", 57}, {"user_id", kPoster}, {"username", "ana"}, {"text", "hello"}})});
    ASSERT_NE(viewer->replyField(), nullptr);
    EXPECT_EQ(viewer->replyField()->placeholderText(), "Reply to @ana...");
    viewer->replyField()->setText("  text  ");
    viewer->sendButton()->click();
    viewer->sendButton()->click(); // a second press while the first is sent
    // The third attempt calls the method directly, past the button, so the protection against
    // sending twice cannot lie in the button alone.
    Pending<void> third(viewer->sendMomentReply(viewer->moments()[0]));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(viewer->sendingReply());
    EXPECT_FALSE(viewer->replyField()->isEnabled());
    EXPECT_TRUE(viewer->paused());
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !viewer->sendingReply(); }));
    // Three attempts have led to one request, and the id in its answer, c9, is where the message
    // is addressed.
    const QList<RecordedRequest> starts = backend->requestsTo("POST", "/social/conversations");
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].json(), QJsonValue(QJsonObject{{"recipientId", kPoster}}));
    const QList<QJsonObject> queued = queuedMessages();
    ASSERT_EQ(queued.size(), 1);
    // The first line is a marker carrying the moment's id, 57, and the trimmed text follows after
    // a line break. MomentReplyPreview is given text of this same form further down.
    EXPECT_EQ(queued[0].value("body"), QJsonValue("[[nestova:moment:57]]\ntext"));
    EXPECT_EQ(queued[0].value("conversationId"), QJsonValue("c9"));
    EXPECT_TRUE(viewer->replyField()->text().isEmpty());
    EXPECT_TRUE(snacks.contains(MomentsViewerScreen::kReplySentText));
    EXPECT_FALSE(viewer->paused());
}

TEST_F(MomentActionsTest, AFailedReplyKeepsTheTextAndSaysWhy)
{
    // The two rows fail at different points: in the first the request succeeds but brings no
    // conversation id, in the second the server refuses. The server's own message is shown without
    // an exception prefix.
    const struct {
        const char *name;
        FakeReply start;
        QString snack;
    } cases[] = {
        {"no conversation id", FakeReply::json(QJsonObject{{"conversation", QJsonObject{}}}, 201),
         "Could not send reply: Exception: Could not open the conversation"},
        {"refused", FakeReply::error(422, "VALIDATION_ERROR", "Choose someone else to message."),
         "Could not send reply: Choose someone else to message."},
    };
    auto *viewer = open({record({{"id", 57}, {"user_id", kPoster}})});
    // The record has no username, so the placeholder falls back to a general word.
    EXPECT_EQ(viewer->replyField()->placeholderText(), "Reply to @user...");
    // Typing holds the moment; leaving the field lets it go on.
    navigator->activateWindow();
    // A widget gains keyboard focus only in an active window, so setFocus before this would not
    // reach the field.
    ASSERT_TRUE(waitUntil([&] { return navigator->isActiveWindow(); }));
    viewer->replyField()->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(waitUntil([&] { return viewer->replyField()->hasFocus(); }));
    EXPECT_TRUE(viewer->paused());
    viewer->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(viewer->paused());
    // Both rows use the same viewer, so the first failure also has to leave it able to send again.
    for (const auto &c : cases) {
        snacks.clear();
        navigator->snackBars()->clear();
        backend->on("POST", "/social/conversations", c.start);
        viewer->replyField()->setText("hi there");
        runSync(viewer->sendMomentReply(viewer->moments()[0]));
        EXPECT_EQ(snacks, QStringList{c.snack}) << c.name;
        EXPECT_EQ(viewer->replyField()->text(), "hi there") << c.name;
        EXPECT_FALSE(viewer->paused()) << c.name;
    }
    EXPECT_TRUE(queuedMessages().isEmpty());
    // Blank text, one's own and queued moments send nothing.
    viewer->replyField()->setText("   ");
    runSync(viewer->sendMomentReply(viewer->moments()[0]));
    viewer->replyField()->setText("hi");
    runSync(viewer->sendMomentReply(record({{"id", 58}, {"user_id", kUser}})));
    // A queued moment has a negative id. The poster here is someone else and the field holds text,
    // so the id alone must stop this reply.
    runSync(viewer->sendMomentReply(record({{"id", -3}, {"user_id", kPoster}})));
    // The two requests come from the two rows of the table; the three calls after it added none.
    EXPECT_EQ(backend->count("POST", "/social/conversations"), 2);
}

TEST_F(MomentActionsTest, TheHeartIsOptimisticRollsBackSilentlyAndItsCountFollowsTheServer)
{
    // The During fields describe the moment while the request is held, the After fields once it is
    // answered. A heart on 4 shows 5 at once; if the server then reports no reaction, the count
    // goes back to 4 along with the heart. Taking a heart away at 0 leaves 0, not -1.
    const struct {
        const char *name;
        bool reacted;
        int count;
        FakeReply answer;
        bool shownDuring;
        int countDuring;
        bool after;
        int countAfter;
    } cases[] = {
        {"un-heart at 0 stays at 0", true, 0, FakeReply::json(QJsonObject{{"reacted", false}}), false, 0, false, 0},
        {"heart", false, 4, FakeReply::json(QJsonObject{{"reacted", true}}), true, 5, true, 5},
        {"failure rolls back", false, 4, FakeReply::error(500, "server_error", "Something went wrong."), true, 5, false, 4},
        {"server says off after a heart", false, 4, FakeReply::json(QJsonObject{{"reacted", false}}), true, 5, false, 4},
        {"server says on after an un-heart", true, 4, FakeReply::json(QJsonObject{{"reacted", true}}), false, 3, true, 4},
    };
    for (const auto &c : cases) {
        snacks.clear();
        backend->on("POST", "/social/moments/57/reaction", FakeReply(c.answer).held());
        // The test keeps this reference because the viewer changes the record itself, not only its
        // button.
        const MomentRef moment = record({{"id", 57}, {"user_id", kPoster}, {"user_reaction", c.reacted}, {"reactions_count", c.count}});
        auto *viewer = open({moment});
        viewer->heartButton()->setFocus();
        // The heart is pressed with the space bar, so this also covers its use from the keyboard.
        QTest::keyClick(viewer->heartButton(), Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; })) << c.name;
        EXPECT_EQ(moment->value("user_reaction"), QJsonValue(c.shownDuring)) << c.name;
        EXPECT_EQ(moment->value("reactions_count").toInteger(), c.countDuring) << c.name;
        EXPECT_EQ(viewer->heartButton()->active(), c.shownDuring) << c.name;
        EXPECT_TRUE(viewer->reactingMomentIds().contains(57));
        // A second tap while the request runs does nothing.
        runSync(viewer->toggleReaction(viewer->index()));
        // The id is in reactingMomentIds until the answer comes, and during that time a second
        // toggle sends nothing.
        EXPECT_EQ(backend->count("POST", "/social/moments/57/reaction"), 1) << c.name;
        backend->releaseAll();
        ASSERT_TRUE(waitUntil([&] { return viewer->reactingMomentIds().isEmpty(); })) << c.name;
        EXPECT_EQ(moment->value("user_reaction"), QJsonValue(c.after)) << c.name;
        EXPECT_EQ(moment->value("reactions_count").toInteger(), c.countAfter) << c.name;
        EXPECT_EQ(viewer->heartButton()->countText(), QString::number(c.countAfter)) << c.name;
        // This holds for the failed request as well: the heart falls back without a message.
        EXPECT_TRUE(snacks.isEmpty()) << c.name;
        viewer->closeViewer();
        // The rows share id 57, so the recorded requests are cleared; otherwise the count of one
        // would fail from the second row on.
        backend->clearRequests();
    }
}

TEST_F(MomentActionsTest, TheOwnersHeartCountOpensTheLikesTabAndTheViewersButtonTheViewersTab)
{
    // Both lists are empty, so the text for an empty list tells which of them is on show.
    backend->on("GET", "/social/moments/57/viewers", FakeReply::json(QJsonObject{{"viewers", QJsonArray{}}, {"total", 0}}));
    backend->on("GET", "/social/moments/57/likes", FakeReply::json(QJsonObject{{"likes", QJsonArray{}}, {"total", 0}}));
    auto *viewer = open({record({{"id", 57}, {"user_id", kUser}, {"views_count", 3}})});
    ASSERT_NE(viewer->viewersButton(), nullptr);
    EXPECT_EQ(viewer->viewersButton()->text(), "3 viewers");
    EXPECT_TRUE(viewer->heartButton()->hasCountAction());
    EXPECT_EQ(viewer->replyField()->isVisible(), false);
    for (const bool likes : {true, false}) {
        if (likes) {
            // The click lands on the number within the heart button, since it is the number that
            // opens the list.
            const QRect count = viewer->heartButton()->countRect();
            QTest::mouseClick(viewer->heartButton(), Qt::LeftButton, {}, count.center());
        } else {
            viewer->viewersButton()->click();
        }
        ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Sheet; }));
        // As with other sheets, it may be the top route itself or a child of it, so both are
        // tried.
        auto *sheet = qobject_cast<MomentViewersSheet *>(navigator->topRoute()->findChild<MomentViewersSheet *>()
                                                             ? navigator->topRoute()->findChild<MomentViewersSheet *>()
                                                             : navigator->topRoute());
        ASSERT_NE(sheet, nullptr);
        // Tab 0 lists the viewers and tab 1 the likes.
        EXPECT_EQ(sheet->tabController()->index(), likes ? 1 : 0);
        ASSERT_TRUE(waitUntil([&] { return sheet->currentList()->body() == MomentPeopleList::Body::Empty; }));
        EXPECT_EQ(sheet->currentList()->emptyLabel()->text(), likes ? "No likes yet" : "No viewers yet");
        EXPECT_TRUE(viewer->paused());
        sheet->closeButton()->click();
        // The pause lasts as long as the sheet, so closing it has to let the moment go on before
        // the next round.
        ASSERT_TRUE(waitUntil([&] { return !viewer->paused(); }));
    }
    // Another poster's heart has no count action of its own.
    auto *other = open({record({{"id", 58}, {"user_id", kPoster}})});
    EXPECT_FALSE(other->heartButton()->hasCountAction());
}

TEST_F(MomentActionsTest, DeletingImagesAndMomentsAsksFirstAndLeavesTheViewerAsPromised)
{
    // The count arrives as 1.0 and has to end up as the plain number 1 in the record's
    // image_count.
    backend->on("DELETE", "/social/moments/*/images/*", FakeReply::json(QJsonObject{{"remainingCount", 1.0}}));
    backend->on("DELETE", "/social/moments/*", FakeReply::json(QJsonObject{{"deleted", true}}));

    // Two images and no text, on the second: only that image goes; the first shows, still held.
    serveImages(57, QJsonArray{imageRecord(1), imageRecord(2)});
    auto *viewer = open({record({{"id", 57}, {"user_id", kUser}, {"image_count", 2}})});
    ASSERT_TRUE(waitUntil([&] { return viewer->momentImages().contains(57); }));
    EXPECT_EQ(viewer->deleteButton()->toolTip(), "Delete current image");
    // A tap this far to the right steps to the next image.
    viewer->tapAt(1000);
    // Indexes count from 0, while the dialog counts from 1: index 1 is announced as image 2 of 2.
    ASSERT_EQ(viewer->imageIndexes().value(57), 1);
    Pending<void> removing(viewer->deleteCurrent());
    EXPECT_EQ(answerDialog(true), "Delete this image?|Only image 2 of 2 will be removed.");
    ASSERT_TRUE(waitUntil([&] { return snacks.contains(MomentsViewerScreen::kImageDeletedText); }));
    // The request names the image by its id, 2, not by its position, which is 1.
    EXPECT_EQ(backend->count("DELETE", "/social/moments/57/images/2"), 1);
    // Index 1 no longer exists once a single image is left, so the viewer steps back to 0.
    EXPECT_EQ(viewer->imageIndexes().value(57), 0);
    EXPECT_EQ(viewer->momentImages().value(57).size(), 1);
    EXPECT_EQ(viewer->moments()[0]->value("image_count"), QJsonValue(1));
    // A successful image deletion leaves the moment held, unlike cancelling or failing, which let
    // it go on.
    EXPECT_TRUE(viewer->paused());
    EXPECT_FALSE(viewer->isClosed());
    viewer->closeViewer();

    // One image and a text: the image dialog; the moment stays as a text moment, held.
    serveImages(58, QJsonArray{imageRecord(5)});
    // Tells the viewer that no image remains, in place of the general answer above, which says one
    // does.
    backend->on("DELETE", "/social/moments/58/images/5", FakeReply::json(QJsonObject{{"remainingCount", 0}}));
    viewer = open({record({{"id", 58}, {"user_id", kUser}, {"text", "Still here"}})});
    ASSERT_TRUE(waitUntil([&] { return viewer->momentImages().contains(58); }));
    Pending<void> second(viewer->deleteCurrent());
    // The moment has a text to fall back on, so its only image can be removed without removing the
    // moment.
    EXPECT_EQ(answerDialog(true), "Delete this image?|This will remove the only image from this Moment.");
    ASSERT_TRUE(waitUntil([&] { return viewer->momentImages().value(58).isEmpty(); }));
    EXPECT_EQ(viewer->contentKind(), MomentsViewerScreen::ContentKind::Text);
    EXPECT_EQ(viewer->shownText(), "Still here");
    // The tooltip follows what is on show: with the last image gone, the button stands for the
    // whole moment.
    EXPECT_EQ(viewer->deleteButton()->toolTip(), "Delete Moment");
    EXPECT_FALSE(viewer->isClosed());
    EXPECT_TRUE(viewer->paused());
    // Only an image went, so the callback for deleted moments must not have been called.
    EXPECT_TRUE(deleted.isEmpty());
    viewer->closeViewer();

    // One image and no text: the whole moment, whatever the tooltip said; cancel resumes first.
    serveImages(59, QJsonArray{imageRecord(7)});
    viewer = open({record({{"id", 59}, {"user_id", kUser}})});
    ASSERT_TRUE(waitUntil([&] { return viewer->momentImages().contains(59); }));
    EXPECT_EQ(viewer->deleteButton()->toolTip(), "Delete current image");
    Pending<void> cancelled(viewer->deleteCurrent());
    // Without a text nothing would remain once the only image is gone, so the question is about
    // the whole moment.
    EXPECT_EQ(answerDialog(false), "Delete Moment?|This removes the Moment and its images.");
    // The cancelled call has to end before deletion is asked for again, and by then the viewer
    // runs once more.
    ASSERT_TRUE(waitUntil([&] { return cancelled.isDone(); }));
    EXPECT_FALSE(viewer->paused());
    Pending<void> whole(viewer->deleteCurrent());
    EXPECT_EQ(answerDialog(true), "Delete Moment?|This removes the Moment and its images.");
    // A closed viewer is deleted soon after: it is watched through a guard.
    const QPointer<MomentsViewerScreen> closing(viewer);
    ASSERT_TRUE(waitUntil([&] { return !closing || closing->isClosed(); }));
    // The callback has run once, for this moment. The moments that lost only images, 57 and 58,
    // were never reported.
    EXPECT_EQ(deleted, QList<qint64>{59});
    EXPECT_EQ(backend->count("DELETE", "/social/moments/59"), 1);
}

TEST_F(MomentActionsTest, AFailedDeletionSaysSoAndResumes)
{
    backend->on("DELETE", "/social/moments/60", FakeReply::error(500, "server_error", "Something went wrong."));
    auto *viewer = open({record({{"id", 60}, {"user_id", kUser}, {"text", "words"}})});
    // What is on show decides which question is asked, so the test waits until the list of images,
    // here empty, has arrived.
    ASSERT_TRUE(waitUntil([&] { return viewer->momentImages().contains(60); }));
    EXPECT_EQ(viewer->deleteButton()->toolTip(), "Delete Moment");
    Pending<void> removing(viewer->deleteCurrent());
    answerDialog(true);
    ASSERT_TRUE(waitUntil([&] { return removing.isDone(); }));
    EXPECT_EQ(snacks, QStringList{MomentsViewerScreen::kDeleteFailedText});
    // The moment still exists after the refusal, so the viewer stays open and goes on instead of
    // remaining held.
    EXPECT_FALSE(viewer->paused());
    EXPECT_FALSE(viewer->isClosed());
    EXPECT_TRUE(deleted.isEmpty());
}

TEST_F(MomentActionsTest, EachActionResumesAsItsPairingSays)
{
    // The record starts with one comment and the server reports seven, so a 7 can come only from
    // the refresh after the comments close.
    backend->on("GET", "/social/moments/57", FakeReply::json(QJsonObject{{"moment", QJsonObject{{"comments_count", 7}}}}));
    const MomentRef moment = record({{"id", 57}, {"user_id", kPoster}, {"username", "ana"}, {"comments_count", 1}});
    auto *viewer = open({moment});
    // Loading is finished first, so that the pauses checked below come from the actions
    // themselves.
    ASSERT_TRUE(waitUntil([&] { return viewer->momentImages().contains(57); }));

    // Comments: held while open, the count refreshed afterwards, then resumed.
    Pending<void> comments(viewer->openComments(moment));
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteName() == "PostCommentsScreen"; }));
    EXPECT_TRUE(viewer->paused());
    popTop();
    ASSERT_TRUE(waitUntil([&] { return comments.isDone(); }));
    // The fresh count goes into the shared record as well as onto the button.
    EXPECT_EQ(moment->value("comments_count").toInteger(), 7);
    EXPECT_EQ(viewer->commentButton()->countText(), "7");
    EXPECT_FALSE(viewer->paused());

    // The full caption.
    Pending<void> caption(viewer->showFullCaption(moment, "A long caption"));
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteKind() == Navigator::RouteKind::Sheet; }));
    EXPECT_TRUE(viewer->paused());
    popTop();
    ASSERT_TRUE(waitUntil([&] { return caption.isDone(); }));
    EXPECT_FALSE(viewer->paused());

    // The profile keeps the viewer held, also against other resumes, until it closes.
    Pending<void> profile(viewer->openPosterProfile(moment));
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteName() == "UserReelsScreen"; }));
    EXPECT_TRUE(viewer->openingProfile());
    viewer->resumeProgress();
    EXPECT_TRUE(viewer->paused());
    runSync(viewer->openPosterProfile(moment)); // once at a time
    // The viewer and one profile lie above the page at the bottom. A second profile would have
    // made the depth 4.
    EXPECT_EQ(navigator->depth(), 3);
    popTop();
    ASSERT_TRUE(waitUntil([&] { return profile.isDone(); }));
    EXPECT_FALSE(viewer->openingProfile());
    EXPECT_FALSE(viewer->paused());

    // A link opened while already held leaves the viewer held; otherwise it resumes.
    for (const bool heldBefore : {true, false}) {
        if (heldBefore)
            viewer->pauseProgress();
        Pending<void> link(viewer->openChannelLink("ch-1"));
        ASSERT_TRUE(waitUntil([&] { return navigator->topRouteName() == "ChannelLinkScreen"; }));
        popTop();
        ASSERT_TRUE(waitUntil([&] { return link.isDone(); }));
        // The link puts back the state it found: a viewer that was held stays held, and one that
        // was running runs again.
        EXPECT_EQ(viewer->paused(), heldBefore);
        // After the first round the viewer is still held; without this the second round would not
        // start from a running one.
        viewer->resumeProgress();
    }
}

// ---- The people lists ----

QJsonArray people(int from, int count)
{
    // Numbering starts at from, so people(19, 5) yields fan_19 to fan_23 and begins with the last
    // person of people(0, 20).
    QJsonArray out;
    for (int i = from; i < from + count; ++i)
        out.append(QJsonObject{{"username", QStringLiteral("fan_%1").arg(i)}, {"full_name", QStringLiteral("Fan %1").arg(i)}});
    return out;
}

TEST_F(MomentActionsTest, PeopleListsPageByOffsetFromScrollingOnlyAndKeepEveryRow)
{
    int asked = 0;
    // The first page is answered at once and later ones are held, so the list can be watched while
    // it loads more. The total comes as text on the first page and as a number on the second, and
    // both must read as 25.
    backend->on("GET", "/social/moments/57/viewers", [&](const RecordedRequest &request) {
        ++asked;
        const int offset = request.queryValue("offset").toInt();
        EXPECT_EQ(request.queryValue("limit"), "20");
        // The second page repeats fan_19 on purpose: 20 + 5 = 25 rows stand for only 24 different
        // people.
        FakeReply reply = offset == 0 ? FakeReply::json(QJsonObject{{"viewers", people(0, 20)}, {"total", "25"}, {"has_more", true}})
                                      : FakeReply::json(QJsonObject{{"viewers", people(19, 5)}, {"total", 25}, {"has_more", false}});
        return offset == 0 ? reply : reply.held();
    });
    // The sheet works without a navigator here. The flag chooses the tab shown first: false for
    // the viewers, true for the likes.
    MomentViewersSheet sheet(57, false);
    sheet.resize(600, 500);
    sheet.show();
    MomentPeopleList *list = sheet.currentList();
    ASSERT_TRUE(waitUntil([&] { return list->people().size() == 20 && !list->loading(); }));
    EXPECT_EQ(list->body(), MomentPeopleList::Body::People);
    EXPECT_EQ(list->totalText(), "25 total");
    EXPECT_EQ(list->list()->source()->count(), 22); // the total line, 20 people, the busy row
    // Fast scrolling near the end asks for one page at a time.
    QScrollBar *bar = list->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Moving away from the end and back changes the scroll position several times within reach of
    // the end, and each change could ask for a page.
    bar->setValue(bar->maximum() - 10);
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // Leaves time for a surplus request to show up before the requests are counted.
    letRealTimePass(30ms);
    // One request for the first page and one for the second, however often the bar moved.
    EXPECT_EQ(asked, 2);
    // The offset is the number of rows already loaded.
    EXPECT_EQ(backend->requestsTo("GET", "/social/moments/57/viewers").last().queryValue("offset"), "20");
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return !list->loading() && list->people().size() == 25; }));
    // The same person on two pages is listed twice; no busy row remains.
    EXPECT_EQ(list->people()[19], list->people()[20]);
    // The total line and 25 people; the row that showed loading is gone.
    EXPECT_EQ(list->list()->source()->count(), 26);
    EXPECT_FALSE(list->hasMore());
    EXPECT_EQ(list->totalText(), "25 total");
    bar->setValue(0);
    // Reaching the end again asks for nothing, because the last page said there is no more.
    bar->setValue(bar->maximum());
    letRealTimePass(30ms);
    EXPECT_EQ(asked, 2);
}

TEST_F(MomentActionsTest, PeopleListsShowTheirFailureEmptinessAndMissingTotal)
{
    int likesAsked = 0;
    // The first request is refused and the next succeeds, so the same list passes from failure to
    // people on retry. The second answer leaves out the total and gives has_more as text, to check
    // how both are read.
    backend->on("GET", "/social/moments/57/likes", [&](const RecordedRequest &) {
        return ++likesAsked == 1 ? FakeReply::error(403, "FORBIDDEN", "Only the poster can see this.")
                                 : FakeReply::json(QJsonObject{{"likes", people(0, 3)}, {"has_more", "yes"}});
    });
    // The field is there but holds a string instead of an array, which has to count as a failure
    // and not as an empty list.
    backend->on("GET", "/social/moments/57/viewers", FakeReply::json(QJsonObject{{"viewers", "nobody"}}));
    MomentViewersSheet sheet(57, true);
    sheet.resize(600, 500);
    sheet.show();
    MomentPeopleList *likes = sheet.currentList();
    ASSERT_TRUE(waitUntil([&] { return likes->body() == MomentPeopleList::Body::Failure; }));
    EXPECT_EQ(likes->errorLabel()->text(), "Only the poster can see this.");
    // Retrying sends the request again, which the handler answers as its second.
    likes->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return likes->body() == MomentPeopleList::Body::People; }));
    EXPECT_EQ(likes->totalText(), "3 total"); // no total: the people loaded
    EXPECT_FALSE(likes->hasMore());           // only the boolean true goes on
    // The other tab starts its own list; a list that is no list fails.
    sheet.tabBar()->setCurrentIndex(0);
    // Each tab has a list of its own, so currentList has to be asked again after the switch; likes
    // still points to the other one.
    MomentPeopleList *viewers = sheet.currentList();
    ASSERT_NE(viewers, likes);
    ASSERT_TRUE(waitUntil([&] { return viewers->body() == MomentPeopleList::Body::Failure; }));
    EXPECT_TRUE(viewers->errorLabel()->text().startsWith("TypeError"));

    // The prefix goes only from the very start and only with a capital E, together with any spaces
    // or tabs after the colon. With nothing behind it an empty text is left.
    const struct {
        QString in, out;
    } cleaned[] = {{"Exception: gone", "gone"}, {"Exception:\t  gone", "gone"}, {"exception: gone", "exception: gone"},
                   {"Bad Exception: x", "Bad Exception: x"}, {"Exception:", ""}};
    for (const auto &c : cleaned)
        EXPECT_EQ(MomentPeopleList::cleanError(c.in), c.out);
}

// ---- The reply preview in a conversation ----

TEST_F(MomentActionsTest, TheReplyPreviewSaysWhatBecameOfTheMomentAndOpensItWhenLoaded)
{
    // Moment 41 is held so that its preview stays in the loading state while the other two settle.
    backend->on("GET", "/social/moments/41", FakeReply::json(QJsonObject{{"moment", QJsonObject{{"id", 41}, {"user_id", kPoster}, {"username", "ana"}, {"text", "hi"}}}}).held());
    // An answer without a moment reads as expired, whereas the 404 for 43 reads as unavailable.
    backend->on("GET", "/social/moments/42", FakeReply::json(QJsonObject{{"moment", QJsonValue::Null}}));
    backend->on("GET", "/social/moments/43", FakeReply::error(404, "NOT_FOUND", "This Moment was not found."));
    auto social = api;
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    QList<MomentReplyPreview *> previews;
    for (int id : {41, 42, 43}) {
        // The first line is the marker that names the moment. What follows is the reply, and its
        // own line break has to be kept. The flag marks the first as one's own reply.
        previews << new MomentReplyPreview(social, QStringLiteral("[[nestova:moment:%1]]\nNice one\nsecond line").arg(id), id == 41);
        // As in a conversation: one's own reply on the accent bubble, others' on the plain one.
        auto *bubble = new QFrame;
        bubble->setObjectName("bubble");
        bubble->setStyleSheet(id == 41 ? "QFrame#bubble { background: #5B4B8A; border-radius: 14px; }"
                                       : "QFrame#bubble { background: rgba(127,127,127,0.15); border-radius: 14px; }");
        bubble->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
        auto *inner = new QVBoxLayout(bubble);
        inner->addWidget(previews.last());
        bubble->setFixedWidth(MomentReplyPreview::kWidth + 24);
        column->addWidget(bubble);
    }
    Pending<QVariant> shown(navigator->push(page, "conversation"));
    // Only the last two are awaited, since the first cannot settle before releaseAll.
    ASSERT_TRUE(waitUntil([&] { return previews[1]->state() != MomentReplyPreview::State::Waiting &&
                                       previews[2]->state() != MomentReplyPreview::State::Waiting; }));
    EXPECT_EQ(previews[0]->headerText(), QString::fromUtf8("Loading Moment\u2026"));
    EXPECT_EQ(previews[1]->headerText(), "Moment expired");
    EXPECT_EQ(previews[2]->headerText(), "Moment unavailable");
    for (MomentReplyPreview *preview : previews)
        EXPECT_EQ(preview->replyText(), "Nice one\nsecond line");
    // A tap before it loaded does nothing.
    runSync(previews[0]->openMoment());
    // The tap ran to its end without opening anything, so the conversation is still on top.
    EXPECT_EQ(navigator->topRouteName(), "conversation");
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return previews[0]->state() == MomentReplyPreview::State::Loaded; }));
    EXPECT_EQ(previews[0]->headerText(), QString::fromUtf8("Replied to @ana\u2019s Moment"));
    // By now the three previews show loaded, expired and unavailable, so each picture contains all
    // three outcomes.
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        useCatalogueTheme(theme);
        for (int width : {1280, 800})
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("moment_reply_previews_%1_%2").arg(theme).arg(width),
                                        QSize(width, 600)).isEmpty());
    }
    // Puts the light theme back after the loop ended on the dark one.
    useCatalogueTheme(QStringLiteral("light"));
    // Redraws do not ask again: one request per preview.
    page->hide();
    page->show();
    // The count covers the changes of theme and size above as well as hiding and showing the page.
    EXPECT_EQ(backend->count("GET", "/social/moments/41"), 1);
    Pending<void> opening(previews[0]->openMoment());
    ASSERT_TRUE(waitUntil([&] { return navigator->topRouteName() == "MomentsViewerScreen"; }));
    auto *viewer = qobject_cast<MomentsViewerScreen *>(navigator->topRoute());
    ASSERT_NE(viewer, nullptr);
    // The viewer is given just the moment that was replied to, not the poster's other ones.
    ASSERT_EQ(viewer->moments().size(), 1);
    EXPECT_EQ(viewer->moments()[0]->value("id"), QJsonValue(41));
    EXPECT_EQ(viewer->userId(), kUser);
    // The signed-in user is asked for only once in the whole test.
    EXPECT_EQ(backend->count("GET", "/auth/me"), 1);
}

} // namespace
} // namespace nestova::test
