/*
 * Checks what a viewer can do with the updates of a campus channel: the options sheet, forwarding,
 * deleting, reacting, jumping to a quoted update, searching, and the swipe and long-press
 * gestures. The fixture adds routes for reactions, single updates and deletions to a channel
 * served from pages that are keyed by cursor. A reaction is sent first, and the update is then
 * fetched and replaced by the server's copy, so tests prepare that copy before reacting. Timers
 * such as the search delay run on a clock the tests advance themselves, while waitUntil lets
 * asynchronous work finish.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>

#include "app/screens/chat/chat_search_navigation.h"
#include "app/screens/chat/dm_message_parts.h"
#include "app/screens/connect/campus_channel_rows.h"
#include "app/screens/connect/channel_row_gestures.h"
#include "app/screens/forum/reel_share_sheet.h"
#include "app/widgets/safety_actions.h"
#include "app/widgets/timeline_view.h"
#include "engine/snack_bar_host.h"
#include "tests/screens/connect/channel_fixture.h"

namespace nestova::test {
namespace {

const QString kThumb = QStringLiteral("\U0001F44D");
// The heart includes the variation selector FE0F. Without it the string would be a different one,
// and comparisons with what was sent would fail.
const QString kHeart = QStringLiteral("\u2764\uFE0F");

// The channel screen with the routes of its update actions: the reaction (answered by the
// server's copy from `serverCopies`), the deletion of an update.
class ChannelActionsTest : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        // A set failure replaces the normal answer, and holding applies to either of them. Both
        // are read when the request arrives, so a test can change them between reactions.
        backend->onPattern("PUT", QRegularExpression("^/social/channels/[^/]+/updates/[^/]+/reaction$"), [this](const RecordedRequest &) {
            FakeReply reply = reactionFailure ? *reactionFailure : FakeReply::json(QJsonObject{{"ok", true}});
            return holdReaction ? reply.held() : reply;
        });
        // The id is the last part of the path: ".../updates/u001" gives "u001". An id without a
        // prepared copy gets a plain update that carries no reaction. The pattern ends after the
        // id, so it does not take paths ending in "/reaction".
        backend->onPattern("GET", QRegularExpression("^/social/channels/[^/]+/updates/([^/]+)$"), [this](const RecordedRequest &request) {
            const QString id = request.path.section('/', -1);
            return FakeReply::json(QJsonObject{{"update", serverCopies.value(id, channelUpdate(id, "2026-03-05T08:00:00Z"))}});
        });
        // Deleting changes nothing in the served pages, so a reload afterwards still returns the
        // same updates and later cases can use them.
        backend->onPattern("DELETE", QRegularExpression("^/social/channels/[^/]+/updates/[^/]+$"),
                           [](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"ok", true}}); });
    }
    void TearDown() override
    {
        // Cleared before the base tear-down, so that no reaction arriving during it would be held
        // back.
        holdReaction = false;
        ChannelTest::TearDown();
    }

    // Looks in what the screen currently holds, not in what the server would send. An unknown id
    // gives an empty object, in which no key is found.
    QJsonObject update(const QString &id) const
    {
        for (const QJsonValue &value : screen->updates())
            if (value.toObject().value("id").toString() == id)
                return value.toObject();
        return {};
    }
    // The options sheet once it is open.
    QWidget *sheet() const { return routeNamed("channelUpdateOptions"); }
    // The top route's content of that name, once it shows.
    QWidget *routeNamed(const QString &name) const
    {
        // The named widget may be the route itself or lie inside it, and findChild does not look
        // at the route it is called on. The search runs once more after the wait because the
        // lambda keeps no result.
        const auto find = [this, name]() -> QWidget * {
            QWidget *top = navigator->topRoute();
            if (!top)
                return nullptr;
            return top->objectName() == name ? top : top->findChild<QWidget *>(name);
        };
        // Running out of time gives null rather than a failure, so callers check the pointer
        // before using it.
        if (!waitUntil([&] { return find() != nullptr; }))
            return nullptr;
        return find();
    }
    // Keeps raw JSON values, so a reaction cleared with null can be told from a request that lacks
    // the key, which would give Undefined.
    QList<QJsonValue> sentReactions() const
    {
        QList<QJsonValue> emoji;
        for (const RecordedRequest &request : requestsTo("PUT", "/reaction"))
            emoji << request.json().toObject().value("emoji");
        return emoji;
    }
    // Null while the timeline has no live row for the update. Rows can be rebuilt, so tests ask
    // again each time instead of keeping the pointer.
    ChannelUpdateContent *content(const QString &id) const
    {
        auto *row = qobject_cast<ChannelUpdateRow *>(screen->timeline()->liveRow("u:" + id));
        return row ? row->content() : nullptr;
    }
    // Waits for something to lie above the channel screen before popping; otherwise the pop would
    // take the channel itself.
    void closeTopRoute()
    {
        ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() != screen; }));
        navigator->pop();
        letRealTimePass(5ms);
    }

    // Copies by update id, returned by the GET that follows a reaction.
    QHash<QString, QJsonObject> serverCopies;
    // While set, reactions are answered with this; it is not used up by the first one.
    std::optional<FakeReply> reactionFailure;
    bool holdReaction = false;
};

TEST_F(ChannelActionsTest, TheOptionsSheetOffersWhatTheViewerMayDo)
{
    const QString poll = "[[nestova:poll:0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a]]";
    // The expected columns separate a missing button from a disabled one: an admin who is sending
    // still sees Reply but cannot press it, while a member does not get it at all. Polls cannot be
    // forwarded. The safety actions show for members, except on an answer of their own.
    struct Case {
        const char *name;
        bool admin;
        QJsonObject extra;
        bool busy;
        bool reply;        // shown
        bool replyEnabled;
        bool forward;
        bool remove;       // "Delete update"
        bool safety;
        bool removeReaction;
    };
    const std::vector<Case> cases{
        {"member, text", false, {}, false, false, false, true, false, true, false},
        {"member, poll", false, {{"body", poll}}, false, false, false, false, false, true, false},
        {"member, own published answer", false, {{"ownSpill", true}}, false, false, false, true, false, false, false},
        {"member with a reaction", false, {{"myReaction", kThumb}}, false, false, false, true, false, true, true},
        {"admin, text", true, {}, false, true, true, true, true, false, false},
        {"admin, poll", true, {{"body", poll}}, false, true, true, false, true, false, false},
        {"admin while sending", true, {}, true, true, false, true, true, false, false},
        {"admin, own answer", true, {{"ownSpill", true}}, false, true, true, true, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The role and the page must be in place before open(), which loads them.
        details.insert("isAdmin", c.admin);
        QJsonObject first = channelUpdate("u001", "2026-03-05T08:01:00Z");
        // Extras overwrite keys of the plain update, which is how a poll's body takes the place of
        // the normal text.
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            first.insert(it.key(), it.value());
        pages.insert("", page(QJsonArray{first, channelUpdate("u000", "2026-03-05T08:00:00Z")}));
        open();
        if (c.busy)
            screen->setBusy(true);
        // The call stays pending as long as the sheet is open, so it is held here and collected
        // after the pop.
        Pending<void> options(screen->updateOptions(update("u001")));
        QWidget *shown = sheet();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(screen->menuUpdate()->value("id"), "u001");
        auto *reply = shown->findChild<QPushButton *>("channelOptionReply");
        EXPECT_EQ(reply != nullptr, c.reply);
        if (reply)
            EXPECT_EQ(reply->isEnabled(), c.replyEnabled);
        EXPECT_EQ(shown->findChild<QPushButton *>("channelOptionForward") != nullptr, c.forward);
        auto *remove = shown->findChild<QPushButton *>("channelOptionDelete");
        EXPECT_EQ(remove != nullptr, c.remove);
        if (remove)
            EXPECT_EQ(remove->text(), "Delete update");
        EXPECT_EQ(shown->findChild<SafetyActions *>() != nullptr, c.safety);
        auto *bar = shown->findChild<DmReactionBar *>();
        ASSERT_NE(bar, nullptr);
        // The bar's buttons are told apart by their tool tips. Removal is offered just in the case
        // where the update carries the viewer's own reaction.
        QStringList tips;
        for (QToolButton *button : bar->buttons())
            tips << button->toolTip();
        EXPECT_EQ(tips.contains("Remove my reaction"), c.removeReaction) << tips.join(", ").toStdString();
        EXPECT_TRUE(tips.contains("More reactions"));
        navigator->pop();
        options.get();
        EXPECT_FALSE(screen->menuUpdate().has_value());
        EXPECT_TRUE(requestsTo("PUT", "/reaction").isEmpty());
        screen->setBusy(false);
        // The first pop closed the sheet and this one closes the channel. The next case must wait
        // until the screen is gone, so that it opens a new one with its own role.
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    }
}

TEST_F(ChannelActionsTest, ForwardOpensTheShareSheetForTheUpdate)
{
    pages.insert("", page(channelUpdates(0, 1)));
    open();
    Pending<void> options(screen->updateOptions(update("u000")));
    QWidget *shown = sheet();
    ASSERT_NE(shown, nullptr);
    shown->findChild<QPushButton *>("channelOptionForward")->click();
    // As with the options, the share sheet may be the route or a child of it.
    ASSERT_TRUE(waitUntil([&] {
        QWidget *top = navigator->topRoute();
        return top && (qobject_cast<ReelShareSheet *>(top) || top->findChild<ReelShareSheet *>());
    }));
    EXPECT_EQ(screen->menuUpdate()->value("id"), "u000") << "the update stays marked while the sheet is open";
    navigator->pop();
    // The options call ends after the share sheet is closed, and the mark on the update goes with
    // it.
    options.get();
    EXPECT_FALSE(screen->menuUpdate().has_value());
}

TEST_F(ChannelActionsTest, DeletingAsksForAnUpdateOrASpillBoxAndReloadsOnlyWhenConfirmed)
{
    details.insert("isAdmin", true);
    // The prompt id and question make this update a SpillBox, and the dialog's wording must follow
    // from that.
    QJsonObject prompt = channelUpdate("u002", "2026-03-05T08:02:00Z", "What next?");
    prompt.insert("spillboxPromptId", "p1");
    prompt.insert("spillboxQuestion", "What next?");
    pages.insert("", page(QJsonArray{prompt, channelUpdate("u001", "2026-03-05T08:01:00Z")}));
    open();
    struct Case {
        const char *id;
        const char *title;
        QString detail;
        bool confirm;
    };
    // The cancelled case for u002 comes before the confirmed one because recorded requests add up
    // over the loop. In the other order the cancelled case would find the earlier DELETE and count
    // one instead of none.
    const std::vector<Case> cases{
        {"u001", "Delete update?", "This cannot be undone.", false},
        {"u002", "Delete SpillBox?", CampusChannelScreen::kSpillBoxDeleteDetail, false},
        {"u002", "Delete SpillBox?", CampusChannelScreen::kSpillBoxDeleteDetail, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.confirm ? " confirmed" : " cancelled"));
        // Loads add up as well, so each case compares with its own starting count.
        const int loadsBefore = updateLoads();
        Pending<void> options(screen->updateOptions(update(c.id)));
        QWidget *shown = sheet();
        ASSERT_NE(shown, nullptr);
        shown->findChild<QPushButton *>("channelOptionDelete")->click();
        QWidget *dialog = routeNamed("confirmRemoval");
        ASSERT_NE(dialog, nullptr);
        QStringList texts;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(c.title)) << texts.join(" | ").toStdString();
        EXPECT_TRUE(texts.contains(c.detail)) << texts.join(" | ").toStdString();
        // Presses the button by its label, so the dialog's answer depends on the case: "Delete"
        // sends the request and reloads once, "Cancel" does neither.
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            if (button->text() == (c.confirm ? "Delete" : "Cancel"))
                button->click();
        options.get();
        EXPECT_EQ(requestsTo("DELETE", QString("/updates/") + c.id).size(), c.confirm ? 1 : 0);
        EXPECT_EQ(updateLoads() - loadsBefore, c.confirm ? 1 : 0);
        EXPECT_FALSE(screen->menuUpdate().has_value());
    }
}

TEST_F(ChannelActionsTest, AReactionChangesNothingUntilTheServersCopyArrivesAndBlocksTheOptionsMeanwhile)
{
    pages.insert("", page(channelUpdates(0, 2)));
    open();
    // What the server will return after the reaction. The count of 3 comes from this copy, not
    // from adding one to what the screen shows.
    QJsonObject fresh = channelUpdate("u001", "2026-03-05T08:01:00Z");
    fresh.insert("myReaction", kThumb);
    fresh.insert("reactionCounts", QJsonArray{QJsonObject{{"emoji", kThumb}, {"count", 3}}});
    serverCopies.insert("u001", fresh);

    // Chosen from the sheet's quick bar.
    holdReaction = true;
    // Started without waiting, because the backend holds back the answer to the reaction chosen
    // below.
    Pending<void> options(screen->updateOptions(update("u001")));
    QWidget *shown = sheet();
    ASSERT_NE(shown, nullptr);
    // The quick bar's button is found by its tool tip, made up of "React " and the emoji.
    for (QToolButton *button : shown->findChild<DmReactionBar *>()->buttons())
        if (button->toolTip() == "React " + kThumb)
            button->click();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(screen->reactingIds().contains("u001"));
    EXPECT_FALSE(update("u001").contains("myReaction")) << "nothing shows before the server answers";

    // Meanwhile the options do not open and a second reaction is not sent.
    Pending<void> again(screen->updateOptions(update("u001")));
    // Must finish by itself although the first call is still pending, and must leave no sheet
    // behind.
    again.get();
    EXPECT_EQ(navigator->topRoute(), screen.data());
    // A different emoji on purpose: even that is dropped while the update waits, rather than
    // queued for later.
    runSync(screen->react(update("u001"), kHeart));
    EXPECT_EQ(requestsTo("PUT", "/reaction").size(), 1);

    // Clearing the flag affects later requests only; releaseAll() answers the one already held.
    holdReaction = false;
    backend->releaseAll();
    options.get();
    EXPECT_EQ(sentReactions(), (QList<QJsonValue>{kThumb}));
    EXPECT_EQ(update("u001").value("myReaction"), kThumb);
    EXPECT_EQ(update("u001").value("reactionCounts").toArray().size(), 1);
    EXPECT_TRUE(screen->reactingIds().isEmpty());
    EXPECT_FALSE(screen->menuUpdate().has_value());
    // The new copy must reach the cache as well as the screen. Updates are kept newest first, so
    // u001 is item 0.
    const std::optional<QJsonObject> cached = runSync(cache->getCachedChannelHistory(kChannelViewer, kChannelId));
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->value("items").toArray().at(0).toObject().value("myReaction"), kThumb);

    // The chips under the card react too.
    ASSERT_TRUE(waitUntil([&] { return content("u001") && content("u001")->reactions(); }));
    auto *chips = qobject_cast<ChatReactionSummary *>(content("u001")->reactions());
    ASSERT_NE(chips, nullptr);
    // The chip shows the thumb, which is already the viewer's reaction, so pressing it sends null
    // instead of the emoji.
    chips->chips().at(0)->click();
    // Waits for the second request and also for the update to leave the reacting set, so that the
    // test does not end in the middle of the exchange.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("PUT", "/reaction").size() == 2 && screen->reactingIds().isEmpty(); }));
    EXPECT_EQ(sentReactions().last(), QJsonValue(QJsonValue::Null)) << "the viewer's own emoji again clears it";
}

TEST_F(ChannelActionsTest, AReactedPollOrFileKeepsItsCardWhenTheServersCopyReplacesTheUpdate)
{
    const QString poll = "[[nestova:poll:0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a]]";
    QJsonObject file = channelUpdate("u000", "2026-03-05T08:00:00Z", "Fixtures");
    file.insert("attachmentId", "f1");
    file.insert("fileName", "fixtures.pdf");
    pages.insert("", page(QJsonArray{channelUpdate("u001", "2026-03-05T08:01:00Z", poll), file}));
    open();
    // The braces copy both updates before the first reaction, so the second target still holds
    // what the screen had at the start.
    for (const QJsonObject &target : {update("u001"), update("u000")}) {
        const QString id = target.value("id").toString();
        SCOPED_TRACE(id.toStdString());
        // A poll shows its card as the body widget and a file as the attachment. Either being
        // there means the row is complete enough to react to.
        ASSERT_TRUE(waitUntil([&] { return content(id) && (content(id)->bodyWidget() || content(id)->attachment()); }));
        // Differs from the held update just in its reaction, so the poll or the file itself is
        // unchanged and its card can be carried over.
        QJsonObject fresh = target;
        fresh.insert("myReaction", kThumb);
        fresh.insert("reactionCounts", QJsonArray{QJsonObject{{"emoji", kThumb}, {"count", 1}}});
        serverCopies.insert(id, fresh);
        runSync(screen->react(target, kThumb));
        // The reactions appear in the rebuilt row, so waiting for them makes sure the card is
        // checked after the rebuild.
        ASSERT_TRUE(waitUntil([&] { return content(id) && content(id)->reactions(); }));
        QWidget *card = id == "u001" ? content(id)->bodyWidget() : content(id)->attachment();
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->isVisibleTo(content(id))) << "the kept card shows again in the rebuilt row";
    }
}

TEST_F(ChannelActionsTest, TheEmojiSentDependsOnTheViewersOwnReaction)
{
    struct Case {
        const char *name;
        // Undefined stands for no reaction yet, which is not the same as a null value in the
        // object.
        QJsonValue mine;
        // No value means the viewer asked for removal, whichever emoji was set.
        std::optional<QString> chosen;
        QJsonValue sent;
    };
    const std::vector<Case> cases{
        {"the same emoji again clears it", kThumb, kThumb, QJsonValue::Null},
        {"another emoji replaces it", kThumb, kHeart, kHeart},
        {"a first reaction", QJsonValue::Undefined, kHeart, kHeart},
        {"remove", kThumb, std::nullopt, QJsonValue::Null},
    };
    QJsonObject mine = channelUpdate("u000", "2026-03-05T08:00:00Z");
    pages.insert("", page(QJsonArray{mine}));
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The viewer's reaction is set on a local copy that is passed to react(). The server's
        // default copy carries none, so the cases do not affect each other.
        QJsonObject target = update("u000");
        if (c.mine.isUndefined())
            target.remove("myReaction");
        else
            target.insert("myReaction", c.mine);
        runSync(screen->react(target, c.chosen));
        EXPECT_EQ(sentReactions().last(), c.sent);
    }
}

TEST_F(ChannelActionsTest, AFailedReactionShowsItsDetailAndChangesNothing)
{
    pages.insert("", page(channelUpdates(0, 1)));
    open();
    reactionFailure = FakeReply::error(403, "FORBIDDEN", "Follow the channel to react.");
    runSync(screen->react(update("u000"), kThumb));
    EXPECT_TRUE(screen->reactingIds().isEmpty());
    EXPECT_FALSE(update("u000").contains("myReaction"));
    // After a failed reaction the update is not fetched again, so the held one stays as it was.
    EXPECT_TRUE(requestsTo("GET", "/updates/u000").isEmpty());
    QWidget *dialog = routeNamed("appErrorMessage");
    ASSERT_NE(dialog, nullptr);
    // The dialog's label holds HTML. Passing it through a document leaves the plain text, so the
    // check does not depend on the markup.
    QTextDocument message;
    message.setHtml(qobject_cast<QLabel *>(dialog)->text());
    EXPECT_EQ(message.toPlainText(), "Follow the channel to react. (FORBIDDEN, HTTP 403)");
    closeTopRoute();
}

TEST_F(ChannelActionsTest, AQuoteJumpPagesBackClosesTheSearchAndHighlightsForThreeSeconds)
{
    // Three pages linked by cursor: u010 to u014 first, then u005 to u009, then u000 to u004. The
    // quoted u001 lies on the last one.
    pages.insert("", page(channelUpdates(10, 5), "u010"));
    pages.insert("u010", page(channelUpdates(5, 5), "u005"));
    pages.insert("u005", page(channelUpdates(0, 5)));
    open();
    // The jump has to close an open search by itself.
    screen->openSearch();
    runSync(screen->openQuotedUpdate("u001"));
    EXPECT_FALSE(screen->searchOpen());
    EXPECT_EQ(updateLoads(), 3) << "two older pages, one after the other";
    EXPECT_EQ(screen->highlightedUpdateId(), "u001");
    EXPECT_TRUE(screen->timeline()->isLive("u:u001"));
    const QRect row = screen->timeline()->rowRect("u:u001");
    // Being partly in view is enough; the row need not fit completely.
    EXPECT_TRUE(screen->timeline()->viewport()->rect().intersects(row));

    clock->advance(std::chrono::milliseconds(CampusChannelScreen::kHighlightMs - 10));
    EXPECT_EQ(screen->highlightedUpdateId(), "u001");
    // A second jump restarts the three seconds.
    runSync(screen->openQuotedUpdate("u001"));
    // This is 10 ms past the end of the first highlight but only 20 ms into the second. A timer
    // left over from the first jump would have cleared it by now.
    clock->advance(std::chrono::milliseconds(20));
    EXPECT_EQ(screen->highlightedUpdateId(), "u001");
    clock->advance(std::chrono::milliseconds(CampusChannelScreen::kHighlightMs));
    ASSERT_TRUE(waitUntil([&] { return !screen->highlightedUpdateId().has_value(); }));
}

TEST_F(ChannelActionsTest, AnUnreachableQuoteShowsTheSnackBarForFourSeconds)
{
    // The cursor says that older updates exist, so the jump tries to load them and meets the
    // dropped connection.
    pages.insert("", page(channelUpdates(10, 5), "u010"));
    open();
    updatesFailure = FakeReply::drop();
    runSync(screen->openQuotedUpdate("u001"));
    EXPECT_FALSE(screen->highlightedUpdateId().has_value());
    SnackBarHost *bars = navigator->snackBars();
    ASSERT_TRUE(bars->isShowing());
    EXPECT_EQ(bars->currentText(), "The original message is unavailable. Connect and try again.");
    // 3990 ms is just short of the four seconds, and 20 more make 4010.
    clock->advance(std::chrono::milliseconds(3990));
    EXPECT_TRUE(bars->isShowing());
    clock->advance(std::chrono::milliseconds(20));
    ASSERT_TRUE(waitUntil([&] { return !bars->isShowing(); }));
    // The history simply ending says the same.
    updatesFailure.reset();
    // Without a cursor the history ends at u010, so the jump gives up without another page to ask
    // for.
    pages.insert("", page(channelUpdates(10, 5)));
    runSync(screen->load());
    runSync(screen->openQuotedUpdate("u001"));
    EXPECT_EQ(bars->currentText(), "The original message is unavailable. Connect and try again.");
}

// The search over updates whose body or file name holds "exam": pages of five, newest first.
class ChannelSearchTest : public ChannelActionsTest {
protected:
    // insert() returns an iterator; the comma makes the function return the changed copy instead.
    static QJsonObject withBody(QJsonObject update, const QString &body) { return update.insert("body", body), update; }

    void arrange()
    {
        // Oldest page: u000 matches. Middle page: none. Newest page: u011 (a file name) and u013.
        QJsonArray newest = channelUpdates(10, 5);
        // Pages run newest first, so index 3 of u014 to u010 is u011 and index 1 is u013. The body
        // is emptied so that the file name alone can match, and its capitals check that case is
        // ignored.
        QJsonObject file = newest[3].toObject();
        file.insert("body", "");
        file.insert("fileName", "EXAM-timetable.pdf");
        newest[3] = file;
        newest[1] = withBody(newest[1].toObject(), "Exam rooms are posted");
        // By the same order index 0 here is u004, which is the match that paging back has to
        // reach.
        QJsonArray oldest = channelUpdates(0, 5);
        oldest[0] = withBody(oldest[0].toObject(), "Mock exams on Friday");
        pages.insert("", page(newest, "u010"));
        pages.insert("u010", page(channelUpdates(5, 5), "u005"));
        pages.insert("u005", page(oldest));
        open();
        screen->openSearch();
    }
    QStringList matchIds() const
    {
        QStringList ids;
        for (const QJsonObject &match : screen->searchMatches())
            ids << match.value("id").toString();
        return ids;
    }
    // True moves towards older updates and false towards newer ones. It returns when the step is
    // over, including any pages it had to load.
    void step(bool older)
    {
        runSync(screen->moveSearchMatch(older));
    }
};

TEST_F(ChannelSearchTest, TypingRunsOneStep200msAfterTheLastKeyAndSelectsTheNewestMatch)
{
    arrange();
    // Each change restarts the 200 ms. By the last check before the step, 399 ms have passed since
    // the first key but only 199 since the last.
    screen->searchField()->setText("e");
    clock->advance(100ms);
    screen->searchField()->setText("ex");
    clock->advance(100ms);
    screen->searchField()->setText(" exa ");
    clock->advance(199ms);
    // Lets queued work run, so that the empty selection shows that the step has not started and
    // not merely that it is unprocessed.
    letRealTimePass(5ms);
    EXPECT_FALSE(screen->selectedMatchId().has_value()) << "still waiting";
    EXPECT_TRUE(screen->searchNavigation()->isVisibleTo(screen));
    EXPECT_EQ(screen->searchNavigation()->label()->text(), ChatSearchNavigation::kFindingText);
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return screen->selectedMatchId().has_value() && !screen->searchBusy(); }));
    // The query is trimmed, so the spaces around "exa" do not take part in the match.
    EXPECT_EQ(screen->searchQuery(), "exa");
    EXPECT_EQ(matchIds(), (QStringList{"u011", "u013"})) << "oldest first; the file name counts";
    EXPECT_EQ(screen->selectedMatchId(), "u013");
    EXPECT_EQ(screen->selectedSearchIndex(), 1);
    // The match on the oldest page is therefore not in the list yet; it takes a step towards older
    // to find it.
    EXPECT_EQ(updateLoads(), 1) << "a reset pages nothing";
    EXPECT_TRUE(screen->timeline()->isLive("u:u013"));
}

TEST_F(ChannelSearchTest, StepsMoveBetweenMatchesAndPageBackForAnOlderOne)
{
    arrange();
    screen->searchField()->setText("exam");
    clock->advance(200ms);
    ASSERT_TRUE(waitUntil([&] { return screen->selectedMatchId() == "u013" && !screen->searchBusy(); }));

    // Towards newer from the newest keeps it.
    step(false);
    EXPECT_EQ(screen->selectedMatchId(), "u013");
    step(true);
    EXPECT_EQ(screen->selectedMatchId(), "u011");
    // Older than every held match: pages until one more turns up (two pages here).
    step(true);
    EXPECT_EQ(screen->selectedMatchId(), "u004");
    EXPECT_EQ(updateLoads(), 3);
    EXPECT_EQ(matchIds(), (QStringList{"u004", "u011", "u013"}));
    EXPECT_TRUE(screen->timeline()->isLive("u:u004"));
    // At the end of the history the oldest stays selected.
    step(true);
    EXPECT_EQ(screen->selectedMatchId(), "u004");
    // The last page had no cursor, so a further step asks the server for nothing.
    EXPECT_EQ(updateLoads(), 3);
    step(false);
    EXPECT_EQ(screen->selectedMatchId(), "u011");
    EXPECT_FALSE(screen->searchBusy());
}

TEST_F(ChannelSearchTest, AFailedPageEndsTheStepOnTheOldestHeldMatchWithoutAnError)
{
    arrange();
    screen->searchField()->setText("exam");
    clock->advance(200ms);
    ASSERT_TRUE(waitUntil([&] { return screen->selectedMatchId() == "u013" && !screen->searchBusy(); }));
    // This step stays within the page already held. It moves to u011, the oldest match there, so
    // the next one has to load.
    step(true);
    updatesFailure = FakeReply::error(500, "SERVER", "Try later");
    step(true);
    EXPECT_EQ(screen->selectedMatchId(), "u011");
    EXPECT_FALSE(screen->searchBusy());
    EXPECT_EQ(navigator->topRoute(), screen.data()) << "no error dialog";
    // The failure is still recorded on the screen, although the search shows no dialog for it.
    EXPECT_TRUE(screen->loadError().has_value());
}

TEST_F(ChannelSearchTest, ClosingClearsEverythingAndRunsTheDeferredReload)
{
    arrange();
    connectLive();
    screen->searchField()->setText("exam");
    clock->advance(200ms);
    ASSERT_TRUE(waitUntil([&] { return screen->selectedMatchId().has_value() && !screen->searchBusy(); }));
    const quint64 generation = screen->searchGeneration();
    const int loads = updateLoads();
    // A live event while the search is open must not reload under the viewer: it is marked as
    // pending, and the load count stays as it was.
    pushChannelUpdate(kChannelId);
    EXPECT_TRUE(screen->reloadPending());
    EXPECT_EQ(updateLoads(), loads);
    screen->searchButton()->click();
    EXPECT_FALSE(screen->searchOpen());
    EXPECT_EQ(screen->searchField()->text(), "");
    EXPECT_FALSE(screen->selectedMatchId().has_value());
    // The generation must rise on closing; a test for equality with a fixed number would tie it to
    // how many steps were made before.
    EXPECT_GT(screen->searchGeneration(), generation);
    EXPECT_EQ(screen->searchButton()->toolTip(), "Search chat");
    EXPECT_FALSE(screen->searchNavigation()->isVisibleTo(screen));
    ASSERT_TRUE(waitUntil([&] { return updateLoads() == loads + 1; }));
    // A step still waiting in the debounce does not run after the close.
    screen->openSearch();
    EXPECT_EQ(screen->searchButton()->toolTip(), "Close search");
    screen->searchField()->setText("exam");
    screen->closeSearch();
    // More than the 200 ms delay, so a step that was still waiting would have run by now.
    clock->advance(300ms);
    letRealTimePass(5ms);
    EXPECT_FALSE(screen->selectedMatchId().has_value());
}

TEST_F(ChannelActionsTest, AdminsSwipeToReplyAndEveryoneLongPressesForTheOptions)
{
    const QRectF card(0, 0, 300, 100);
    for (const bool admin : {true, false}) {
        SCOPED_TRACE(admin ? "admin" : "member");
        details.insert("isAdmin", admin);
        pages.insert("", page(channelUpdates(0, 2)));
        open();
        // The gestures are driven by hand: positions are relative to the card's rectangle, and
        // times are plain milliseconds counted from the press at 0.
        std::unique_ptr<ChannelRowGestures> gestures = screen->updateInteractions(update("u001"));
        EXPECT_EQ(gestures->swipes(), admin);

        // A short drag does not reply; one past 30 px does (admins only).
        gestures->press({20, 20}, card, 0);
        // 25 px to the right, short of the 30 needed. The second drag covers 50 px and replies,
        // but for a member it does nothing.
        gestures->move({45, 22});
        gestures->release({45, 22}, 100);
        EXPECT_FALSE(screen->replyTarget().has_value());
        gestures->press({20, 20}, card, 0);
        gestures->move({30, 21});
        gestures->move({70, 24});
        gestures->release({70, 24}, 200);
        EXPECT_EQ(screen->replyTarget().has_value(), admin);
        screen->setReplyTarget(std::nullopt);

        // A press outside the rounded card, and a short press, open nothing.
        gestures->press({1, 1}, card, 0);
        // The point (1, 1) lies inside the rectangle but outside its rounded corner, so even a
        // hold of 900 ms is refused.
        EXPECT_FALSE(gestures->release({1, 1}, 900));
        gestures->press({20, 20}, card, 0);
        // One millisecond short of the limit is not a long press, while exactly the limit is, as
        // the release further down shows.
        EXPECT_FALSE(gestures->release({20, 20}, ChannelRowGestures::kLongPressMs - 1));
        // Gives an options sheet opened by mistake time to appear before the route is checked.
        letRealTimePass(5ms);
        EXPECT_EQ(navigator->topRoute(), screen.data());
        gestures->press({20, 20}, card, 0);
        EXPECT_TRUE(gestures->release({20, 20}, ChannelRowGestures::kLongPressMs));
        ASSERT_NE(sheet(), nullptr);
        navigator->pop();
        // The mark is cleared once the options call has ended, which can be after the pop has
        // returned.
        ASSERT_TRUE(waitUntil([&] { return !screen->menuUpdate().has_value(); }));

        // Replying waits while a post is being sent.
        screen->setBusy(true);
        screen->replyToUpdate(update("u000"));
        EXPECT_FALSE(screen->replyTarget().has_value());
        screen->setBusy(false);
        // Closes the channel, so that the next round opens it again with the other role.
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return screen.isNull(); }));
    }
}

} // namespace
} // namespace nestova::test
