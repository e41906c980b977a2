/*
 * Drives the group info page and the member picker inside a real Navigator, with a scripted
 * backend and a clock that tests advance by hand. A test puts the record to serve in `group`,
 * opens the page, acts through its sheets and dialogs, then compares the texts shown and the
 * requests the backend recorded. The backend handlers read the fixture's fields at the time of
 * each request, so a reply is changed by assigning a field. Data a page must see in its first load
 * has to be set before `open()`.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QToolButton>

#include "app/screens/connect/group_info_screen.h"
#include "app/screens/connect/group_member_picker.h"
#include "app/services/communication/social_api.h"
#include "app/services/data/chat_deletion_events.h"
#include "engine/async/detached.h"
#include "engine/navigator.h"
#include "engine/snack_bar_host.h"
#include "tests/support/live_test.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

const QString kGroupViewer = QStringLiteral("u-me");
const QString kGroupId = QStringLiteral("g1");
const QString kPrivateChannel = QStringLiteral("pc1");
const QString kInviteLink = QStringLiteral("https://nestova.app/group-invite/") + QString(64, QLatin1Char('b'));

// Also serves as the other user in a conversation reply. The photo is an explicit null, so rows
// are built from a record that has the key but no picture.
QJsonObject groupMember(const QString &id, const QString &name, const QString &role)
{
    return QJsonObject{{"id", id}, {"username", name}, {"role", role}, {"photoUrl", QJsonValue::Null}};
}

// A group as the viewer sees it: `role` is the viewer's role; the viewer is "u-me" among Ama
// (owner of a private channel when there is one), Kofi (admin) and Esi.
QJsonObject infoGroupRecord(const QString &role, bool privateChannel, bool owner = false)
{
    // `owner` swaps the first and last rows: the viewer comes first and is an admin, and Ama comes
    // last with `role`. So ("admin", true, true) lists me, Kofi, esi_M and Ama, three of them
    // admins, while ("member", false) lists Ama, Kofi, esi_M and me with two admins.
    QJsonObject group{{"id", kGroupId},
                      {"name", "Fife Avenue"},
                      {"description", "Bills and chores"},
                      {"role", role},
                      {"adminsOnlyMessages", false},
                      {"allowMemberAdd", false},
                      {"members", QJsonArray{groupMember(owner ? kGroupViewer : "u-ama", owner ? "me" : "Ama", "admin"),
                                             groupMember("u-kofi", "Kofi", "admin"), groupMember("u-esi", "esi_M", "member"),
                                             groupMember(owner ? "u-ama" : kGroupViewer, owner ? "Ama" : "me", role)}}};
    // An ordinary group lacks both keys altogether, and the tests tell the two kinds apart by the
    // presence of `privateChannelId`.
    if (privateChannel) {
        group.insert("privateChannelId", kPrivateChannel);
        group.insert("privateChannelOwnerId", owner ? kGroupViewer : QStringLiteral("u-ama"));
    }
    return group;
}

// Fixture that owns the navigator, the page's pending result and the data behind the fake replies.
// A test that opens several pages in a row pops each one and waits for `screen` to become null
// before it goes on.
class GroupInfoTest : public LiveTest {
public:
    void SetUp() override
    {
        LiveTest::SetUp();
        backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kGroupViewer}}}}));
        // The pattern takes one path segment after "groups", so it answers a read of the group
        // itself and not one of its member list.
        backend->onPattern("GET", QRegularExpression("^/social/groups/[^/]+$"), [this](const RecordedRequest &) {
            return loadFailure ? *loadFailure : FakeReply::json(QJsonObject{{"group", group}});
        });
        const auto changed = [this](const RecordedRequest &) {
            return changeFailure ? *changeFailure : FakeReply::json(QJsonObject{{"ok", true}});
        };
        // Each writing method is accepted on each of these paths. A request with the wrong method
        // or target among them still gets a reply, and the mistake shows when the test compares
        // the recorded request with the expected one.
        for (const char *method : {"POST", "PATCH", "DELETE", "PUT"}) {
            backend->onPattern(method, QRegularExpression("^/social/(groups|channels)/[^/]+/members(/[^/]+)?$"), changed);
            backend->onPattern(method, QRegularExpression("^/social/(groups|channels)/[^/]+$"), changed);
            backend->onPattern(method, QRegularExpression("^/social/channels/[^/]+/follow$"), changed);
        }
        // Echoes the query as the user found: a search for "tan" yields the id "u-tan" and the
        // name "tan", so a result tells which search it came from.
        backend->on("GET", "/social/users", [](const RecordedRequest &request) {
            return FakeReply::json(QJsonObject{{"users", QJsonArray{QJsonObject{{"id", "u-" + request.queryValue("q")},
                                                                                 {"username", request.queryValue("q")}}}}});
        });
        group = infoGroupRecord("admin", false);
        navigator = std::make_unique<Navigator>();
        navigator->resize(1280, 860);
        // A plain route lies under the page, so that popping the page leaves the navigator with
        // something to show. Its pending result is kept in `pushes` for as long as the navigator
        // lives.
        pushes.emplace_back(navigator->push(new QWidget, "opener"));
        navigator->show();
    }
    void TearDown() override
    {
        // Order matters: held replies are let go first, then the navigator goes with its pages,
        // and the pending results are dropped after the routes they belong to. The base fixture
        // comes last because the steps before it still use its backend.
        backend->releaseAll();
        navigator.reset();
        pushes.clear();
        route.reset();
        LiveTest::TearDown();
    }

    // Pushes a new page and returns once its first load has ended, either with a group or with an
    // error, so callers need not wait themselves. It overwrites `screen` and `route`, which from
    // then on speak of the new page.
    GroupInfoScreen *open()
    {
        screen = new GroupInfoScreen(nullptr, std::make_shared<SocialApi>(), kGroupId);
        route = std::make_unique<Pending<QVariant>>(navigator->push(screen, "GroupInfoScreen"));
        EXPECT_TRUE(waitUntil([this] { return screen->group().has_value() || screen->error().has_value(); }));
        return screen;
    }
    // Returns what was sent with a method other than GET, in the order of sending. The list covers
    // the whole test so far, so a caller interested in one step notes the size before it and skips
    // that many.
    QList<RecordedRequest> changes() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : backend->requests())
            if (request.method != "GET")
                found << request;
        return found;
    }
    // Waits for a widget of this object name in the topmost route, since sheets and dialogs appear
    // some time after the call that opens them. Returns null when the wait runs out, which callers
    // check with an ASSERT.
    QWidget *top(const QString &name)
    {
        const auto find = [this, name]() -> QWidget * {
            QWidget *shown = navigator->topRoute();
            if (!shown)
                return nullptr;
            // The route itself is compared first, because `findChild` looks at descendants and
            // would miss a sheet that is the route.
            return shown->objectName() == name ? shown : shown->findChild<QWidget *>(name);
        };
        if (!waitUntil([&] { return find() != nullptr; }))
            return nullptr;
        return find();
    }
    // Clicks the entry with exactly this text in the open member sheet. A failed ASSERT or FAIL
    // leaves this helper but not the calling test, which goes on with its next line.
    void choose(const QString &entry)
    {
        QWidget *sheet = top("groupMemberSheet");
        ASSERT_NE(sheet, nullptr);
        for (QPushButton *button : sheet->findChildren<QPushButton *>("groupMemberAction"))
            if (button->text() == entry) {
                // Return straight after the click: it can close the sheet, and the remaining
                // buttons in the list belong to that sheet.
                button->click();
                return;
            }
        FAIL() << "no entry " << entry.toStdString();
    }
    // Checks the wording of the confirmation before pressing a button, so a dialog for the wrong
    // action is reported even when the request that follows is right.
    void answer(const QString &question, bool yes)
    {
        QWidget *dialog = top("groupConfirm");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QLabel *>("groupConfirmTitle")->text(), question);
        dialog->findChild<QPushButton *>(yes ? "groupConfirmConfirm" : "groupConfirmCancel")->click();
    }
    // Looks in the fixture's record, not in the page, and gives an empty object for an unknown id.
    QJsonObject memberOf(const QString &id) const
    {
        for (const QJsonValue &value : group.value("members").toArray())
            if (value.toObject().value("id").toString() == id)
                return value.toObject();
        return {};
    }

    QJsonObject group;
    // While set, reads of the group fail with this reply; resetting it brings `group` back for the
    // next read.
    std::optional<FakeReply> loadFailure;
    // While set, each change request handled by `SetUp` fails with this reply. It stays in force
    // until a test assigns another.
    std::optional<FakeReply> changeFailure;
    std::optional<FakeReply> startFailure;
    std::unique_ptr<Navigator> navigator;
    std::vector<Pending<QVariant>> pushes;
    // Completes when the page closes: with "left-group" after leaving or deleting, with an empty
    // value after a deletion event. Not being done is how tests see that the page stayed.
    std::unique_ptr<Pending<QVariant>> route;
    // Becomes null when the page is destroyed, which is what the tests wait for after a pop.
    QPointer<GroupInfoScreen> screen;
};

TEST_F(GroupInfoTest, RowsMenuAndMemberSheetFollowTheRoleAndTheKindOfGroup)
{
    struct Case {
        const char *name;
        QJsonObject group;
        QStringList actions;
        QStringList menu;
        QStringList ownerSheet; // the sheet of Ama's row (the private channel's owner, when there is one)
        // The sheet of the viewer's own row. It has no "Message" entry, and for a channel's owner
        // it shrinks to "View profile".
        QStringList ownSheet;
    };
    QJsonObject memberAdding = infoGroupRecord("member", false);
    memberAdding.insert("allowMemberAdd", true);
    memberAdding.insert("inviteLink", kInviteLink);
    QJsonObject adminWithLink = infoGroupRecord("admin", false);
    adminWithLink.insert("inviteLink", kInviteLink);
    const QStringList adminSheet{"Message", "View profile", "Remove admin role", "Remove member"};
    // The first action of an admin is the description itself, which reads "Bills and chores" in
    // these records; a plain member does not get it as an action. In a private channel the owner's
    // row offers no role change or removal, even to an admin. In the owner case the viewer owns
    // the channel, so Ama is an ordinary admin there and her sheet has those entries again. The
    // owner is offered "Delete channel" but no "Leave channel".
    const std::vector<Case> cases{
        {"ordinary admin", adminWithLink,
         {"Bills and chores", "Group settings", "Add members", "Invite via link", "Delete group", "Leave group"},
         {"Search members", "Edit group", "Share invite link", "Copy invite link"},
         adminSheet,
         {"View profile", "Remove admin role", "Remove member"}},
        {"ordinary member", infoGroupRecord("member", false), {"Leave group"}, {"Search members"}, {"Message", "View profile"},
         {"View profile"}},
        {"member who may add", memberAdding, {"Add members", "Invite via link", "Leave group"},
         {"Search members", "Share invite link", "Copy invite link"}, {"Message", "View profile"}, {"View profile"}},
        {"private channel admin", infoGroupRecord("admin", true), {"Bills and chores", "Leave channel"},
         {"Search members", "Edit channel"}, {"Message", "View profile"}, {"View profile", "Remove admin role", "Remove member"}},
        {"private channel owner", infoGroupRecord("admin", true, true), {"Bills and chores", "Delete channel"},
         {"Search members", "Edit channel"}, {"Message", "View profile", "Remove admin role", "Remove member"},
         {"View profile"}},
        {"private channel member", infoGroupRecord("member", true), {"Leave channel"}, {"Search members"},
         {"Message", "View profile"}, {"View profile"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        group = c.group;
        open();
        EXPECT_EQ(screen->actionTexts(), c.actions);
        EXPECT_EQ(screen->menuEntries(), c.menu);
        EXPECT_TRUE(screen->optionsButton()->isEnabled());
        EXPECT_EQ(screen->memberEntries(memberOf("u-ama")), c.ownerSheet);
        EXPECT_EQ(screen->memberEntries(memberOf(kGroupViewer)), c.ownSheet);
        const bool channel = c.group.contains("privateChannelId");
        EXPECT_EQ(screen->titleText(), channel ? "Private channel" : "Group info");
        EXPECT_EQ(screen->headerLine(), (channel ? QStringLiteral("Private channel") : QStringLiteral("Group")) + " · 4 members");
        // New rows are shown by a queued call of their layout: wait for it.
        const auto shownBadges = [this] {
            QStringList texts;
            // Visibility is asked relative to the page, so labels hidden in their row are left out
            // whatever the state of the window around the page.
            for (QLabel *badge : screen->findChildren<QLabel *>("groupMemberBadge"))
                if (badge->isVisibleTo(screen))
                    texts << badge->text();
            return texts;
        };
        // Two admins besides the third one that `role` may add: a viewer with role "member" sees 2
        // badges, Ama's and Kofi's, and one with role "admin" sees 3.
        const qsizetype expected = 2 + (c.group.value("role") == "admin" ? 1 : 0);
        EXPECT_TRUE(waitUntil([&] { return shownBadges().size() == expected; })) << shownBadges().size();
        const QStringList badges = shownBadges();
        // The wait above does not stop the test when it fails, so the empty check keeps `first()`
        // from being called on an empty list.
        EXPECT_TRUE(badges.isEmpty() || badges.first() == (channel ? "Channel admin" : "Group admin"));
        navigator->pop();
        // The page is destroyed some time after the pop. Waiting here keeps it from overlapping
        // with the page of the next case.
        ASSERT_TRUE(waitUntil([this] { return !screen; }));
    }

    // One member: the count keeps the plural; an empty description reads by role.
    group = infoGroupRecord("member", false);
    group.insert("members", QJsonArray{groupMember(kGroupViewer, "me", "member")});
    group.insert("description", "");
    open();
    EXPECT_EQ(screen->headerLine(), "Group · 1 members");
    EXPECT_EQ(screen->membersHeaderText(), "1 members");
    EXPECT_EQ(screen->findChild<QWidget *>("groupInfoDescription")->findChild<QLabel *>()->text(), "No group description");
    EXPECT_EQ(screen->listedMembers(), QStringList{"me"});
    EXPECT_NE(screen->findChild<QLabel *>("groupMemberYou"), nullptr);
}

TEST_F(GroupInfoTest, EveryChangeGoesToTheGroupOrToItsPrivateChannel)
{
    struct Case {
        const char *name;
        bool privateChannel;
        bool owner;
        std::function<void(GroupInfoTest &)> act;
        QByteArray method;
        QString path;
        QJsonValue body; // undefined: no body
        // True when success closes the page; otherwise the page stays and reads the group again.
        bool closes = false;
    };
    // Builds the action for one member row. The captures are copies because the action runs long
    // after this call has returned. `openMember` lasts until the sheet, the dialog and the request
    // are over, so it is started first, then answered, and awaited last; awaiting it earlier would
    // block on a dialog nobody has answered.
    const auto sheet = [](const QString &memberId, const QString &entry, const QString &question) {
        return [=](GroupInfoTest &t) {
            Pending<void> opening(t.screen->openMember(t.memberOf(memberId)));
            t.choose(entry);
            t.answer(question, true);
            opening.get();
        };
    };
    const auto leaving = [](bool channel) {
        return [=](GroupInfoTest &t) {
            // Success closes the page, so the end is observed through `route` rather than by
            // waiting for this call.
            startDetached(t.screen->leave());
            t.answer(channel ? "Leave this channel?" : "Leave this group?", true);
        };
    };
    const auto deleting = [](bool channel) {
        return [=](GroupInfoTest &t) {
            startDetached(t.screen->deleteGroup());
            t.answer(channel ? "Permanently delete this channel?" : "Permanently delete this group?", true);
        };
    };
    const auto adding = [](GroupInfoTest &t) {
        Pending<void> adding(t.screen->addMember());
        auto *picker = qobject_cast<GroupMemberPicker *>(t.top("groupMemberPicker"));
        ASSERT_NE(picker, nullptr);
        // Hands the picker a member directly, without a search. Of this object only the id reaches
        // the request, as `userId`.
        picker->choose(QJsonObject{{"id", "u-new"}, {"username", "newbie"}});
        adding.get();
    };
    const QString role = QStringLiteral("Change this member’s role?");
    // Leaving differs by kind: a group is left by deleting the viewer's own membership, a private
    // channel by a PUT that sets `following` to false. The other changes keep their method and
    // body and swap the group's path for the channel's.
    const std::vector<Case> cases{
        {"remove", false, false, sheet("u-esi", "Remove member", "Remove this member?"), "DELETE", "/social/groups/g1/members/u-esi", QJsonValue(QJsonValue::Undefined)},
        {"promote", false, false, sheet("u-esi", "Make admin", role), "PATCH", "/social/groups/g1/members/u-esi", QJsonObject{{"role", "admin"}}},
        {"demote", false, false, sheet("u-kofi", "Remove admin role", role), "PATCH", "/social/groups/g1/members/u-kofi", QJsonObject{{"role", "member"}}},
        {"add", false, false, adding, "POST", "/social/groups/g1/members", QJsonObject{{"userId", "u-new"}}},
        {"leave", false, false, leaving(false), "DELETE", "/social/groups/g1/members/u-me", QJsonValue(QJsonValue::Undefined), true},
        {"delete", false, false, deleting(false), "DELETE", "/social/groups/g1", QJsonValue(QJsonValue::Undefined), true},
        {"channel promote", true, false, sheet("u-esi", "Make admin", role), "PATCH", "/social/channels/pc1/members/u-esi", QJsonObject{{"role", "admin"}}},
        {"channel remove", true, false, sheet("u-esi", "Remove member", "Remove this member?"), "DELETE", "/social/channels/pc1/members/u-esi", QJsonValue(QJsonValue::Undefined)},
        {"channel leave", true, false, leaving(true), "PUT", "/social/channels/pc1/follow", QJsonObject{{"following", false}}, true},
        {"channel delete", true, true, deleting(true), "DELETE", "/social/channels/pc1", QJsonValue(QJsonValue::Undefined), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        group = infoGroupRecord("admin", c.privateChannel, c.owner);
        open();
        const qsizetype before = changes().size();
        // Counts the reads so far: with 5 requests of which 1 is a change, `loads` is 4, and a
        // page that stays open must bring the reads above 4 after its change.
        const qsizetype loads = backend->requests().size() - before;
        c.act(*this);
        if (c.closes) {
            EXPECT_EQ(route->get().toString(), "left-group");
        } else {
            ASSERT_TRUE(waitUntil([this] { return !screen->busy(); }));
            // The group is read again after the change.
            EXPECT_GT(backend->requests().size() - changes().size(), loads);
        }
        // Skips the changes of earlier cases. Exactly one must remain, so a change sent twice
        // fails as well.
        const QList<RecordedRequest> sent = changes().mid(before);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].method, c.method);
        EXPECT_EQ(sent[0].path, c.path);
        EXPECT_EQ(sent[0].json(), c.body);
        if (!c.closes) {
            navigator->pop();
            ASSERT_TRUE(waitUntil([this] { return !screen; }));
        }
    }
}

// Covers three ways out: popping the sheet, refusing the member's dialog and refusing to leave. In
// each the pending call must still finish, or `get()` would not return, and the page must not be
// left busy.
TEST_F(GroupInfoTest, DismissedSheetsAndDialogsSendNothing)
{
    open();
    Pending<void> dismissed(screen->openMember(memberOf("u-esi")));
    ASSERT_NE(top("groupMemberSheet"), nullptr);
    navigator->pop();
    dismissed.get();
    Pending<void> cancelled(screen->openMember(memberOf("u-esi")));
    choose("Remove member");
    answer("Remove this member?", false);
    cancelled.get();
    Pending<void> leaving(screen->leave());
    answer("Leave this group?", false);
    leaving.get();
    EXPECT_TRUE(changes().isEmpty());
    EXPECT_FALSE(screen->busy());
    EXPECT_FALSE(route->isDone());
}

TEST_F(GroupInfoTest, FailuresShowTheirDetailAndKeepThePage)
{
    open();
    changeFailure = FakeReply::error(403, "FORBIDDEN", "Only group admins can remove members.");
    Pending<void> removing(screen->openMember(memberOf("u-esi")));
    choose("Remove member");
    answer("Remove this member?", true);
    QWidget *error = top("appErrorMessage");
    ASSERT_NE(error, nullptr);
    QTextDocument message;
    // The error label holds rich text; passing it through a document gives the plain words to
    // compare.
    message.setHtml(qobject_cast<QLabel *>(error)->text());
    EXPECT_EQ(message.toPlainText(), "Only group admins can remove members. (FORBIDDEN, HTTP 403)");
    // The removal is still waiting on its error message, so the message has to be closed before
    // `get()`.
    navigator->pop();
    removing.get();
    EXPECT_FALSE(screen->busy());

    // Leaving and deleting say it in a snack bar and stay.
    changeFailure = FakeReply::error(409, "CONFLICT", "The last admin cannot leave.");
    Pending<void> leaving(screen->leave());
    answer("Leave this group?", true);
    leaving.get();
    EXPECT_EQ(navigator->snackBars()->currentText(), "The last admin cannot leave. (CONFLICT, HTTP 409)");
    EXPECT_FALSE(screen->busy());
    EXPECT_FALSE(route->isDone());

    // A failed first load is a retry button; a later failure keeps the record.
    navigator->pop();
    ASSERT_TRUE(waitUntil([this] { return !screen; }));
    loadFailure = FakeReply::error(409, "CONFLICT", "Down for a moment.");
    open();
    // The error text is the retry button's own label, and a click on it loads again. The failure
    // is cleared before the click so that this second load succeeds.
    auto *retry = screen->findChild<QPushButton *>("groupInfoError");
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), "Down for a moment. (CONFLICT, HTTP 409)");
    loadFailure.reset();
    retry->click();
    ASSERT_TRUE(waitUntil([this] { return screen->group().has_value(); }));
    loadFailure = FakeReply::error(409, "CONFLICT", "Down again.");
    // Reloads a page that already has its group: the failed read must leave the record and its
    // actions as they were.
    runSync(screen->load());
    EXPECT_TRUE(screen->group().has_value());
    EXPECT_EQ(screen->actionTexts().first(), "Bills and chores");
}

TEST_F(GroupInfoTest, DeletionOfThisGroupForThisUserClosesThePage)
{
    struct Case {
        const char *name;
        QString userId;
        QString conversationId;
        QString kind;
        bool closes;
    };
    // User and conversation id must both match, and the kind must be "conversation" or "channel".
    // The first three cases break one condition each and leave the page open.
    const std::vector<Case> cases{
        {"another group", kGroupViewer, "g2", "conversation", false},
        {"another user", "u-esi", kGroupId, "conversation", false},
        {"another kind", kGroupViewer, kGroupId, "message", false},
        {"this group as a channel", kGroupViewer, kGroupId, "channel", true},
        {"this group", kGroupViewer, kGroupId, "conversation", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open();
        ChatDeletionEvents::applied(c.userId, QJsonObject{{"conversationId", c.conversationId}, {"kind", c.kind}});
        // Checked without a wait: the page has to be marked as deleted by the time `applied`
        // returns, even though it closes later.
        EXPECT_EQ(screen->isDeleted(), c.closes);
        if (c.closes) {
            // The result is empty here, unlike the "left-group" that the viewer's own leaving or
            // deleting gives.
            EXPECT_EQ(route->get(), QVariant());
        } else {
            EXPECT_TRUE(screen->group().has_value());
            navigator->pop();
        }
        ASSERT_TRUE(waitUntil([this] { return !screen; }));
    }
}

TEST_F(GroupInfoTest, MemberSearchIsTrimmedAndLowerCasedAndTheInviteLinkIsCopied)
{
    group.insert("inviteLink", kInviteLink);
    open();
    runSync(screen->searchMembers());
    ASSERT_NE(screen->searchField(), nullptr);
    // The query becomes "esi_m" and still finds "esi_M", so names are compared without regard to
    // case. The header goes on counting the whole group, 4, and not the one row listed.
    screen->searchField()->setText("  ESI_m ");
    EXPECT_EQ(screen->query(), "esi_m");
    EXPECT_EQ(screen->listedMembers(), QStringList{"esi_M"});
    EXPECT_EQ(screen->membersHeaderText(), "4 members");
    screen->setSearchOpen(false);
    EXPECT_EQ(screen->listedMembers().size(), 4);

    screen->copyInvite();
    EXPECT_EQ(clipboard->contents, kInviteLink);
    EXPECT_EQ(navigator->snackBars()->currentText(), "Invite link copied");
    // The message lasts 4000 ms on the fake clock: still there at 3999, gone one millisecond
    // later.
    clock->advance(3999ms);
    EXPECT_TRUE(navigator->snackBars()->isShowing());
    clock->advance(1ms);
    EXPECT_FALSE(navigator->snackBars()->isShowing());
}

TEST_F(GroupInfoTest, MessageStaysBusyUntilTheConversationCloses)
{
    backend->on("POST", "/social/conversations", [this](const RecordedRequest &) {
        return startFailure ? *startFailure
                            : FakeReply::json(QJsonObject{{"conversation", QJsonObject{{"id", "c-esi"},
                                                                                       {"otherUser", groupMember("u-esi", "esi_M", "member")}}}});
    });
    // An empty history, so that the conversation page has something to load when it opens.
    backend->on("GET", "/social/conversations/*/messages", FakeReply::json(QJsonObject{{"messages", QJsonArray()}, {"hasMore", false}}));
    open();
    Pending<void> opening(screen->openMember(memberOf("u-esi")));
    choose("Message");
    ASSERT_TRUE(waitUntil([this] { return navigator->topRouteName() == "ConversationScreen"; }));
    EXPECT_TRUE(screen->busy());
    EXPECT_FALSE(screen->optionsButton()->isEnabled());
    runSync(screen->leave()); // ignored while busy
    EXPECT_EQ(navigator->topRouteName(), "ConversationScreen");
    // The page is busy for as long as the conversation lies over it; closing that lets `opening`
    // finish. The single recorded change afterwards is the start of the conversation, which shows
    // that the ignored `leave()` sent nothing.
    navigator->pop();
    opening.get();
    EXPECT_FALSE(screen->busy());
    const QList<RecordedRequest> sent = changes();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].json().toObject(), QJsonObject({{"recipientId", "u-esi"}}));

    startFailure = FakeReply::error(403, "FORBIDDEN", "This user does not take messages.");
    // Calls `message` directly, without the sheet. A refused start shows an error message, and the
    // call ends once that is closed.
    Pending<void> refused(screen->message(memberOf("u-esi")));
    QWidget *error = top("appErrorMessage");
    ASSERT_NE(error, nullptr);
    navigator->pop();
    refused.get();
    EXPECT_FALSE(screen->busy());
}

TEST_F(GroupInfoTest, ScreenshotsLightAndDark)
{
    group = infoGroupRecord("admin", false);
    group.insert("inviteLink", kInviteLink);
    group.insert("adminsOnlyMessages", true);
    // Makes four images, two themes at two widths, with a new page for each so that it is built
    // under the theme and size just set. The check is that an image was saved, not what it looks
    // like.
    for (const char *theme : {"light", "dark"}) {
        for (const int width : {1280, 700}) {
            useCatalogueTheme(QString::fromLatin1(theme));
            navigator->resize(width, 860);
            open();
            // Queued layout work needs the real event loop, which advancing the fake clock does
            // not stand in for.
            letRealTimePass(30ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("group_info_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        navigator->size())
                             .isEmpty());
            navigator->pop();
            ASSERT_TRUE(waitUntil([this] { return !screen; }));
        }
    }
}

// The picker over the fake clock: searches wait 300 ms after the last change and need two
// characters; a reply of a replaced search is dropped.
class GroupMemberPickerTest : public GroupInfoTest {};

TEST_F(GroupMemberPickerTest, DebouncesNeedsTwoCharactersAndDropsLateReplies)
{
    bool holdFirst = true;
    backend->on("GET", "/social/users", [&holdFirst](const RecordedRequest &request) {
        FakeReply reply = FakeReply::json(QJsonObject{{"users", QJsonArray{QJsonObject{{"id", "u-" + request.queryValue("q")},
                                                                                        {"username", request.queryValue("q")}}}}});
        // Keeps back the reply for "tan" alone; other queries are answered at once, so a later
        // search can overtake it.
        return request.queryValue("q") == "tan" && holdFirst ? reply.held() : reply;
    });
    auto *picker = new GroupMemberPicker(std::make_shared<SocialApi>());
    Pending<QVariant> chosen(navigator->push(picker, "GroupMemberPicker"));
    const auto searches = [this] {
        QStringList asked;
        for (const RecordedRequest &request : backend->requests())
            if (request.path == "/social/users")
                asked << request.queryValue("q");
        return asked;
    };

    // Spaces do not count: this trims to one character, so no search is pending and none starts
    // even after a full second.
    picker->field()->setText(" t ");
    EXPECT_FALSE(picker->searching());
    clock->advance(1000ms);
    EXPECT_TRUE(searches().isEmpty());

    // With "ta" typed at 0 ms, `searching()` turns true before any request is sent. The change to
    // " tan " at 299 ms starts the wait again, so nothing has gone out at 598 ms, and the request
    // leaves at 599 ms with the trimmed text. "ta" itself is never searched.
    picker->field()->setText("ta");
    EXPECT_TRUE(picker->searching());
    clock->advance(299ms);
    picker->field()->setText(" tan ");
    clock->advance(299ms);
    EXPECT_TRUE(searches().isEmpty());
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_EQ(searches(), QStringList{"tan"});

    // A newer change runs its own search; the held reply of "tan" arrives after it and is dropped.
    picker->field()->setText("tana");
    clock->advance(300ms);
    ASSERT_TRUE(waitUntil([&] { return !picker->searching(); }));
    EXPECT_EQ(picker->results().first().value("id").toString(), "u-tana");
    backend->releaseAll();
    // Gives the released reply real time to arrive; without this the checks below could pass
    // before it had a chance to replace the newer result.
    letRealTimePass(30ms);
    EXPECT_EQ(picker->results().size(), 1);
    EXPECT_EQ(picker->results().first().value("id").toString(), "u-tana");

    // A failure shows its detail under the field.
    backend->on("GET", "/social/users", FakeReply::error(409, "CONFLICT", "Search is resting."));
    picker->field()->setText("tanak");
    clock->advance(300ms);
    ASSERT_TRUE(waitUntil([&] { return !picker->searching(); }));
    EXPECT_EQ(picker->error().value_or(QString()), "Search is resting. (CONFLICT, HTTP 409)");
    // A failed search also clears the results of the one before it, so the error does not stand
    // above old names.
    EXPECT_TRUE(picker->results().isEmpty());

    // Choosing closes the picker, and the chosen object comes back as the result of its push.
    picker->choose(QJsonObject{{"id", "u-tana"}});
    EXPECT_EQ(chosen.get().toJsonObject().value("id").toString(), "u-tana");
}

} // namespace
} // namespace nestova::test
