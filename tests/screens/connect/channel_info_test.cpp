/*
 * Exercises the channel info page and the actions it leads to: following, deleting, managing
 * members, editing, the two inboxes and the share sheet. The fixture adds fake server routes that
 * read its fields at the moment of each request, so a test can set a failure or hold a reply just
 * before the call it concerns. An action that opens a route is started as a Pending task; the test
 * finds the route, presses a button or pops it, and only then waits for the task, which ends after
 * the route has closed. Tests that open several channel screens in a row wait until the old one is
 * destroyed before the next.
 */
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>

#include "app/screens/connect/campus_editor.h"
#include "app/screens/connect/channel_admins_screen.h"
#include "app/screens/connect/channel_info_page.h"
#include "app/screens/connect/channel_spill_box_screen.h"
#include "app/screens/forum/reel_share_sheet.h"
#include "app/widgets/icon_badge.h"
#include "app/widgets/safety_actions.h"
#include "tests/screens/connect/channel_fixture.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// The channel screen with the routes of managing the channel: the follow (which can be held or
// failed), the deletion, and the members list of the admins screen.
class ChannelInfoTest : public ChannelTest {
protected:
    // The handlers capture this and look up the failure and hold fields on each request, so a test
    // can change a field after SetUp without registering the route again.
    void SetUp() override
    {
        ChannelTest::SetUp();
        // The [^/]+ stands for one path segment, the channel id, and the closing $ keeps the
        // pattern from matching longer paths.
        backend->onPattern("PUT", QRegularExpression("^/social/channels/[^/]+/follow$"), [this](const RecordedRequest &) {
            // A set failure replaces the success reply, and the hold applies to whichever of the
            // two was chosen, so a refusal can be kept waiting as well.
            FakeReply reply = followFailure ? *followFailure : FakeReply::json(QJsonObject{{"ok", true}});
            return holdFollow ? reply.held() : reply;
        });
        // The pattern ends right after the id, so a DELETE of something below the channel does not
        // count as deleting the channel itself.
        backend->onPattern("DELETE", QRegularExpression("^/social/channels/[^/]+$"), [this](const RecordedRequest &) {
            return deleteFailure ? *deleteFailure : FakeReply::json(QJsonObject{{"ok", true}});
        });
        backend->onPattern("GET", QRegularExpression("^/social/channels/[^/]+/members$"), [](const RecordedRequest &) {
            return FakeReply::json(QJsonObject{{"items", QJsonArray{QJsonObject{{"id", kChannelViewer}, {"username", "ama"}, {"role", "owner"}}}}});
        });
        // The deletion events are reached through static calls and so outlive a single test;
        // resetting them keeps one test's records and counts out of the next.
        ChatDeletionEvents::resetForTesting();
    }
    void TearDown() override
    {
        // Cleared before the base tear-down, so that a follow request sent while things close is
        // answered at once and not held.
        holdFollow = false;
        ChannelTest::TearDown();
    }

    // The top route's content of that name, once it shows.
    QWidget *routeNamed(const QString &name) const
    {
        // Asks for the top route again on every call, because the route being waited for may be
        // pushed only after the first look.
        const auto find = [this, name]() -> QWidget * {
            QWidget *top = navigator->topRoute();
            if (!top)
                return nullptr;
            // findChild searches descendants only, so the route widget's own name has to be
            // compared separately.
            return top->objectName() == name ? top : top->findChild<QWidget *>(name);
        };
        // A route that does not show in time gives null, which the callers assert on before they
        // use the result.
        if (!waitUntil([&] { return find() != nullptr; }))
            return nullptr;
        return find();
    }
    // Closes whatever lies above the channel screen, here the error message. The assertion inside
    // ends only this helper on failure, not the calling test.
    void closeTopRoute()
    {
        // Popping before the message has been pushed would remove the channel screen itself, so
        // this waits until another route is on top.
        ASSERT_TRUE(waitUntil([&] { return navigator->topRoute() != screen; }));
        navigator->pop();
        letRealTimePass(5ms);
    }
    ChannelInfoPage *infoPage() const { return qobject_cast<ChannelInfoPage *>(routeNamed("channelInfoPage")); }
    // Clicks the first button whose text or "entryText" property matches; the property serves
    // buttons whose own text is not the entry's label. A missing button records a failure but does
    // not stop the test.
    void press(QWidget *within, const QString &text)
    {
        for (QPushButton *button : within->findChildren<QPushButton *>())
            if (button->text() == text || button->property("entryText").toString() == text) {
                // The search ends with the click, because the click may close the page that owns
                // the remaining buttons of the list.
                button->click();
                return;
            }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    // Opens the channel as a creator, an admin or a follower; waits for the viewer and counts.
    void openAs(bool admin, bool creator, QJsonObject extra = {})
    {
        // The details are written before the screen opens, so its first read of the channel
        // already carries the role. Keys from an earlier call in the same test stay unless they
        // are overwritten.
        details.insert("isAdmin", admin);
        details.insert("ownerId", creator ? kChannelViewer : QStringLiteral("someone-else"));
        // Applied last, so an extra key may also override the admin flag or the owner set above.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            details.insert(it.key(), it.value());
        open(std::nullopt, admin);
        // The page's entries depend on the viewer's id and on the channel's owner, so both must
        // have arrived before a test opens it.
        ASSERT_TRUE(waitUntil([this] { return screen->userId().has_value() && screen->channel().contains("ownerId"); }));
        // Only admins wait for the pending counts, 5 spills and 2 questions in the fixture's
        // replies; for a follower this wait is skipped.
        if (admin)
            ASSERT_TRUE(waitUntil([this] { return screen->pendingSpills() == 5 && screen->pendingQuestions() == 2; }));
        settle();
    }

    // Empty means the follow succeeds. It is read per request, so it stays in force until a test
    // changes it.
    std::optional<FakeReply> followFailure;
    std::optional<FakeReply> deleteFailure;
    // While true, follow replies are kept back until the backend releases them, which lets a test
    // look at the screen between request and answer.
    bool holdFollow = false;
};

// Runs the same page for three roles. The creator gets the six admin entries plus "Delete
// channel", seven in all, while a follower gets two entries and the safety menu.
TEST_F(ChannelInfoTest, TheEntriesFollowTheViewersRoleAndTheBackButtonRunsNothing)
{
    struct Case {
        const char *name;
        bool admin;
        bool creator;
        QStringList entries;
        // Whether the page should carry the safety menu; of the three roles only the follower
        // expects it.
        bool safety;
    };
    const QStringList adminEntries{"Question responses", "Share channel link", "Follow", "Members & admins", "SpillBox", "Edit channel"};
    const std::vector<Case> cases{
        {"follower", false, false, {"Share channel link", "Follow"}, true},
        {"admin", true, false, adminEntries, false},
        {"creator", true, true, adminEntries + QStringList{"Delete channel"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        openAs(c.admin, c.creator, QJsonObject{{"description", "Music and talk"}});
        // Taken after the screen has settled, so the comparison further down counts only requests
        // caused by opening or closing the page.
        const qsizetype before = backend->requests().size();
        Pending<void> info(screen->channelInfo());
        ChannelInfoPage *page = infoPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->entryTexts(), c.entries);
        EXPECT_EQ(page->findChild<SafetyActions *>() != nullptr, c.safety);
        if (auto *safety = page->findChild<SafetyActions *>()) {
            // A channel is reported; there is no user to block.
            QStringList offered;
            for (const QAction *action : safety->menu()->actions())
                offered << action->text();
            EXPECT_EQ(offered, QStringList{SafetyActions::kReportEntry});
        }
        EXPECT_EQ(page->findChild<QLabel *>("channelInfoFollowers")->text(), "12 followers");
        EXPECT_EQ(page->findChild<QLabel *>("channelInfoDescription")->text(), "Music and talk");
        EXPECT_LE(page->findChild<QWidget *>("channelInfoContent")->maximumWidth(), ChannelInfoPage::kMaxWidth);
        if (c.admin) {
            EXPECT_NE(page->findChild<QPushButton *>("channel-question-responses"), nullptr);
            EXPECT_TRUE(page->findChild<IconBadge *>("channelQuestionBadge")->isBadgeShown());
            EXPECT_TRUE(page->findChild<IconBadge *>("channelSpillBadge")->isBadgeShown());
        }
        navigator->pop();
        // Popping the page without choosing an entry must still finish the task; get() also lets
        // an exception thrown by the task surface here.
        info.get();
        EXPECT_EQ(navigator->topRoute(), screen.data());
        EXPECT_EQ(backend->requests().size(), before) << "closing the page runs no action";
        navigator->pop();
        // The pointer turns null once the screen is destroyed. Without this wait the next openAs
        // could find its conditions already met by the old screen.
        ASSERT_TRUE(waitUntil([this] { return !screen; }));
    }
}

TEST_F(ChannelInfoTest, BadgesShowOnlyAboveZero)
{
    backend->onPattern("GET", QRegularExpression("^/social/channels/[^/]+/spillbox$"), [](const RecordedRequest &) {
        return FakeReply::json(QJsonObject{{"items", QJsonArray()}, {"prompts", QJsonArray()}, {"pendingCount", 0}});
    });
    details.insert("isAdmin", true);
    // openAs is not used here: it waits for counts of 5 and 2, which would not arrive with the
    // empty reply above.
    open(std::nullopt, true);
    Pending<void> info(screen->channelInfo());
    ChannelInfoPage *page = infoPage();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->findChild<IconBadge *>("channelQuestionBadge")->isBadgeShown());
    EXPECT_FALSE(page->findChild<IconBadge *>("channelSpillBadge")->isBadgeShown());
    navigator->pop();
    info.get();
}

// Each case holds the reply, checks that the screen is busy but unchanged, then releases it and
// compares the final state and count.
TEST_F(ChannelInfoTest, FollowingChangesTheCountOnlyAfterTheServerAcceptedItWithinItsBounds)
{
    struct Case {
        const char *name;
        // The state before the call. follow() toggles it, so false asks to follow and true asks to
        // unfollow.
        QJsonValue following;
        QJsonValue count; // undefined: absent
        std::optional<FakeReply> failure;
        bool expectedFollowing;
        int expectedCount;
    };
    // An absent count is taken as 0 and becomes 1, a count of 0 stays at 0 instead of turning
    // negative, 12 drops to 11, and 100000000 does not grow further. The refused case keeps both
    // its state and its 12.
    const std::vector<Case> cases{
        {"follow without a count", false, QJsonValue(QJsonValue::Undefined), std::nullopt, true, 1},
        {"unfollow at zero", true, 0, std::nullopt, false, 0},
        {"unfollow", true, 12, std::nullopt, false, 11},
        {"follow at the ceiling", false, 100000000, std::nullopt, true, 100000000},
        {"refused", false, 12, FakeReply::error(403, "FORBIDDEN", "Not allowed."), false, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the count left by the previous case, which the cases that give no count of their
        // own depend on.
        details.remove("followerCount");
        if (!c.count.isUndefined())
            details.insert("followerCount", c.count);
        details.insert("following", c.following);
        followFailure = c.failure;
        open();
        ASSERT_TRUE(waitUntil([this] { return screen->channel().contains("following"); }));
        // Set before follow() is called, otherwise the reply could arrive before the checks of the
        // waiting state.
        holdFollow = true;
        Pending<void> following(screen->follow());
        ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
        EXPECT_TRUE(screen->busy());
        EXPECT_EQ(screen->channel().value("following"), c.following) << "nothing changes before the server answers";
        holdFollow = false;
        backend->releaseAll();
        // A refusal puts an error message on top, and it is closed before the test waits for the
        // follow to finish.
        if (c.failure) {
            ASSERT_NE(routeNamed("appErrorMessage"), nullptr);
            closeTopRoute();
        }
        ASSERT_TRUE(following.waitDone());
        EXPECT_FALSE(screen->busy());
        EXPECT_EQ(screen->channel().value("following").toBool(), c.expectedFollowing);
        EXPECT_EQ(screen->channel().value("followerCount").toInt(), c.expectedCount);
        navigator->pop();
        ASSERT_TRUE(waitUntil([this] { return !screen; }));
    }
}

TEST_F(ChannelInfoTest, APressOfFollowWhileOneRunsSendsNothing)
{
    open();
    holdFollow = true;
    Pending<void> first(screen->follow());
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));
    Pending<void> second(screen->follow());
    // The second call ends while the first is still held, so it did not wait in line for the
    // running one.
    ASSERT_TRUE(second.waitDone());
    // The info page's "Follow" entry goes the same way.
    Pending<void> info(screen->channelInfo());
    ChannelInfoPage *page = infoPage();
    ASSERT_NE(page, nullptr);
    press(page, "Follow");
    // The page closes and its task ends although the first follow is still unanswered, which shows
    // that the entry respects the same busy state.
    ASSERT_TRUE(info.waitDone());
    holdFollow = false;
    backend->releaseAll();
    ASSERT_TRUE(first.waitDone());
    // Three attempts were made, but one request went out and the count moved by one, from 12 to
    // 13.
    EXPECT_EQ(requestsTo("PUT", "/follow").size(), 1);
    EXPECT_EQ(screen->channel().value("followerCount").toInt(), 13);
}

TEST_F(ChannelInfoTest, DeletingAsksThenErasesTheChannelFromThisDeviceAndLeaves)
{
    openAs(true, true);
    // Two channels are cached so that the test can tell removing the deleted one from emptying the
    // whole list.
    const QJsonArray listed{QJsonObject{{"id", kChannelId}, {"name", "Campus radio"}}, QJsonObject{{"id", "other"}, {"name", "Other"}}};
    runSync(cache->cacheChannels(kChannelViewer, listed));
    runSync(screen->persistHistory());
    // Makes sure there is a stored history to erase; without it the check after the deletion would
    // pass on an empty cache.
    ASSERT_TRUE(runSync(cache->getCachedChannelHistory(kChannelViewer, kChannelId)).has_value());

    // Cancelled: nothing is sent.
    Pending<void> cancelled(screen->deleteChannel());
    QWidget *dialog = routeNamed("confirmRemoval");
    ASSERT_NE(dialog, nullptr);
    press(dialog, "Cancel");
    cancelled.get();
    EXPECT_TRUE(requestsTo("DELETE", kChannelId).isEmpty());

    // The counter is compared with its value from just before the deletion: an erasure that
    // succeeds on this device must not ask for a sync.
    const qint64 syncs = ChatDeletionEvents::requests().value();
    Pending<void> deleting(screen->deleteChannel());
    dialog = routeNamed("confirmRemoval");
    ASSERT_NE(dialog, nullptr);
    press(dialog, "Delete");
    deleting.get();
    EXPECT_EQ(requestsTo("DELETE", kChannelId).size(), 1);
    EXPECT_FALSE(runSync(cache->getCachedChannelHistory(kChannelViewer, kChannelId)).has_value());
    const QJsonArray kept = runSync(cache->getCachedChannels(kChannelViewer));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept[0].toObject().value("id").toString(), "other");
    EXPECT_EQ(ChatDeletionEvents::requests().value(), syncs);
    // After the deletion the channel screen closes too, leaving the route it was opened from on
    // top.
    ASSERT_TRUE(waitUntil([this] { return navigator->topRoute() == opener.data(); }));
}

TEST_F(ChannelInfoTest, ARefusedDeletionChangesNothing)
{
    openAs(true, true);
    runSync(screen->persistHistory());
    deleteFailure = FakeReply::error(503, "UNAVAILABLE", "Try again later.");
    Pending<void> deleting(screen->deleteChannel());
    QWidget *dialog = routeNamed("confirmRemoval");
    ASSERT_NE(dialog, nullptr);
    press(dialog, "Delete");
    ASSERT_NE(routeNamed("appErrorMessage"), nullptr);
    closeTopRoute();
    deleting.get();
    EXPECT_FALSE(screen->busy());
    EXPECT_EQ(navigator->topRoute(), screen.data());
    // The stored history is still there, so the local erasure runs only once the server has
    // accepted the deletion.
    EXPECT_TRUE(runSync(cache->getCachedChannelHistory(kChannelViewer, kChannelId)).has_value());
}

TEST_F(ChannelInfoTest, AFailedErasureAsksForADeletionSync)
{
    openAs(true, true);
    // A damaged record of erased chats makes the erasure fail.
    runSync(LocalCacheService::accountStore(kChannelViewer)->write(QStringLiteral("chat-deleted/") + kChannelViewer,
                                                                     QStringLiteral("not json")));
    const qint64 syncs = ChatDeletionEvents::requests().value();
    Pending<void> deleting(screen->deleteChannel());
    QWidget *dialog = routeNamed("confirmRemoval");
    ASSERT_NE(dialog, nullptr);
    press(dialog, "Delete");
    deleting.get();
    // The server accepted the deletion but this device could not erase its copy, so exactly one
    // sync is asked for. The screen still closes, as after a normal deletion.
    EXPECT_EQ(ChatDeletionEvents::requests().value(), syncs + 1);
    ASSERT_TRUE(waitUntil([this] { return navigator->topRoute() == opener.data(); }));
    // Puts a readable, empty record back, so that later users of this account's store do not meet
    // the damaged one.
    runSync(LocalCacheService::accountStore(kChannelViewer)->write(QStringLiteral("chat-deleted/") + kChannelViewer, QStringLiteral("{}")));
}

TEST_F(ChannelInfoTest, DeletionIsRefusedToOthersWhileBusyAndWhileRecording)
{
    openAs(true, false);
    // runSync returns only when the task ends, so reaching the next line already shows that no
    // dialog is waiting for an answer.
    runSync(screen->deleteChannel());
    EXPECT_EQ(navigator->topRoute(), screen.data()) << "an admin who did not create the channel is not asked";
    navigator->pop();
    ASSERT_TRUE(waitUntil([this] { return !screen; }));
    openAs(true, true);
    screen->setBusy(true);
    runSync(screen->deleteChannel());
    EXPECT_EQ(navigator->topRoute(), screen.data());
    // Covers both attempts above, the one by an admin who is not the owner and the one made while
    // busy.
    EXPECT_TRUE(requestsTo("DELETE", kChannelId).isEmpty());
}

TEST_F(ChannelInfoTest, TheChosenEntriesOpenTheirScreens)
{
    openAs(true, true);
    // "Members & admins": the admins screen, then the viewer and the channel are read again.
    Pending<void> info(screen->channelInfo());
    press(infoPage(), "Members & admins");
    ASSERT_NE(routeNamed("channelAdminsScreen"), nullptr);
    // Counted while the admins screen is still open, so the one extra read expected below can only
    // come from its closing.
    const qsizetype detailReads = requestsTo("GET", kChannelId).size();
    navigator->pop();
    info.get();
    EXPECT_EQ(requestsTo("GET", kChannelId).size(), detailReads + 1);

    // "Edit channel": the channel form over the current channel; closing it without a save
    // reads nothing.
    Pending<void> editing(screen->channelInfo());
    press(infoPage(), "Edit channel");
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<CampusEditor *>(navigator->topRoute()); }));
    // A QPointer, because the editor is destroyed after its route closes and the variable is used
    // again for the second edit.
    QPointer<CampusEditor> editor = qobject_cast<CampusEditor *>(navigator->topRoute());
    EXPECT_FALSE(editor->isEvent());
    EXPECT_EQ(editor->existing()->value("id").toString(), kChannelId);
    navigator->pop();
    editing.get();
    EXPECT_EQ(requestsTo("GET", kChannelId).size(), detailReads + 1);

    // A saved edit reads the channel again.
    backend->onPattern("PATCH", QRegularExpression("^/social/channels/[^/]+$"),
                       [](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"ok", true}}); });
    Pending<void> saving(screen->channelInfo());
    press(infoPage(), "Edit channel");
    ASSERT_TRUE(waitUntil([this] { return qobject_cast<CampusEditor *>(navigator->topRoute()); }));
    editor = qobject_cast<CampusEditor *>(navigator->topRoute());
    // The PATCH route only answers ok and stores nothing, so the served details are changed by
    // hand for the read that follows the save.
    details.insert("name", "Campus radio live");
    editor->titleEdit()->setText("Campus radio live");
    editor->saveButton()->click();
    saving.get();
    // Two reads above the starting count: one after the admins screen closed and one after the
    // save. The edit closed without saving added none.
    EXPECT_EQ(requestsTo("GET", kChannelId).size(), detailReads + 2);
    EXPECT_EQ(screen->channel().value("name").toString(), "Campus radio live");

    // The inboxes reload the timeline (and with it the pending counts) when they close.
    for (const char *entry : {"Question responses", "SpillBox"}) {
        SCOPED_TRACE(entry);
        const int loads = updateLoads();
        const qsizetype counts = requestsTo("GET", "/spillbox").size();
        Pending<void> inbox(screen->channelInfo());
        press(infoPage(), entry);
        ASSERT_TRUE(waitUntil([this] { return qobject_cast<ChannelSpillBoxScreen *>(navigator->topRoute()); }));
        // One screen class serves both entries, and the question mode is what tells them apart.
        EXPECT_EQ(qobject_cast<ChannelSpillBoxScreen *>(navigator->topRoute())->questionMode(), QString(entry) == "Question responses");
        navigator->pop();
        inbox.get();
        EXPECT_EQ(updateLoads(), loads + 1);
        // The counts are asked once the reloaded page is in.
        EXPECT_TRUE(waitUntil([&] { return requestsTo("GET", "/spillbox").size() > counts; }));
    }

    // The share sheet of the channel's link.
    Pending<void> sharing(screen->channelInfo());
    press(infoPage(), "Share channel link");
    auto *sheet = qobject_cast<ReelShareSheet *>(routeNamed("ReelShareSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->titleText(), "Share channel link");
    navigator->pop();
    sharing.get();

    // The title of the timeline opens the page.
    screen->findChild<QPushButton *>("channel-info")->click();
    ASSERT_NE(infoPage(), nullptr);
    navigator->pop();
}

TEST_F(ChannelInfoTest, ScreenshotsOfTheInfoPageLightAndDark)
{
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (int width : {1280, 700}) {
            // The screen is opened again for every theme and width, four pictures in all, so each
            // is built under the theme just set.
            openAs(true, true, QJsonObject{{"description", "Music, talk and the campus news every evening."}});
            navigator->resize(width, 860);
            Pending<void> info(screen->channelInfo());
            ASSERT_NE(infoPage(), nullptr);
            // Gives the page's opening real time to finish, so the picture does not catch it
            // halfway.
            letRealTimePass(40ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("channel_info_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        navigator->size())
                             .isEmpty());
            navigator->pop();
            info.get();
            navigator->pop();
            ASSERT_TRUE(waitUntil([this] { return !screen; }));
        }
    }
}

} // namespace
} // namespace nestova::test
