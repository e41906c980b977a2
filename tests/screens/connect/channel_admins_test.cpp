/*
 * Drives the channel admins screen against a scripted backend and checks its paging, role changes,
 * refusals and overlapping loads. A test fills `memberPages` and the failure or hold sets, opens
 * the screen through `openAdmins`, then acts through its buttons or `change` and compares the
 * visible rows with the requests recorded. The scripted replies are worked out when a request
 * arrives, so a test can alter the data between two steps. A successful role change also rewrites
 * the stored first page, which is how the reload after it comes to show the new role.
 */
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextDocument>
#include <QToolButton>

#include "app/screens/connect/channel_admins_screen.h"
#include "tests/screens/connect/channel_fixture.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

QJsonObject member(const QString &id, const QString &role, bool photo = false)
{
    // The id doubles as the username, so a member made as "kofi" is expected on screen as "@kofi".
    QJsonObject item{{"id", id}, {"username", id}, {"role", role}};
    if (photo)
        item.insert("photoUrl", "https://example.invalid/" + id + ".jpg");
    return item;
}

// The admins screen over the fake backend: member pages by offset from `memberPages` (each can
// fail), and the role change (which can fail).
class ChannelAdminsTest : public ChannelTest {
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        // A failing offset is checked before a held one, so an offset in both sets fails at once.
        // An offset with no page gets an empty list without `hasMore`.
        backend->onPattern("GET", QRegularExpression("^/social/channels/[^/]+/members$"), [this](const RecordedRequest &request) {
            const QString offset = request.queryValue("offset");
            if (failingOffsets.contains(offset))
                return FakeReply::error(409, "CONFLICT", "Members are resting.");
            FakeReply reply = FakeReply::json(memberPages.value(offset, QJsonObject{{"items", QJsonArray()}}));
            if (heldOffsets.contains(offset))
                reply.held();
            return reply;
        });
        backend->onPattern("PATCH", QRegularExpression("^/social/channels/[^/]+/members/[^/]+$"), [this](const RecordedRequest &request) {
            // A refusal returns before `memberPages` is touched, so a later load would still give
            // the old roles.
            if (roleFailure)
                return *roleFailure;
            // The member id is the last path segment: a path ending in "/members/esi" gives "esi".
            const QString id = request.path.section('/', -1);
            const QString role = request.json().toObject().value("role").toString();
            // The server's first page changes with the role.
            QJsonArray items = memberPages.value("0").value("items").toArray();
            // The entry is rebuilt from id and role alone, so a photo set by the test is lost on a
            // change. An id that is not on the first page changes nothing here, yet still gets the
            // ok reply.
            for (qsizetype k = 0; k < items.size(); ++k)
                if (items[k].toObject().value("id").toString() == id)
                    items[k] = member(id, role);
            // Only `items` is replaced in the copy, so a `hasMore` flag set by the test survives
            // the role change.
            QJsonObject first = memberPages.value("0");
            first.insert("items", items);
            memberPages.insert("0", first);
            return FakeReply::json(QJsonObject{{"ok", true}});
        });
    }

    ChannelAdminsScreen *openAdmins()
    {
        admins = new ChannelAdminsScreen(api, kChannelId);
        pushes.emplace_back(navigator->push(admins, "ChannelAdminsScreen"));
        // EXPECT rather than ASSERT, because an ASSERT can only return from a void function.
        // `loading()` also ends on a failed load, so a test may open onto an error.
        EXPECT_TRUE(waitUntil([this] { return !admins->loading(); }));
        return admins;
    }
    QStringList offsetsAsked() const
    {
        QStringList offsets;
        for (const RecordedRequest &request : requestsTo("GET", "/members"))
            offsets << request.queryValue("offset");
        return offsets;
    }
    QStringList rows() const
    {
        // Each row becomes its name, then its role label if there is one, then the first menu
        // action in brackets: "@kofi Channel admin [Remove admin role]" for an admin, "@esi [Make
        // admin]" for a plain member. A row without a menu button has no brackets.
        QStringList shown;
        for (QWidget *row : admins->findChildren<QWidget *>("channelMemberRow")) {
            QString text = row->findChild<QLabel *>("channelMemberName")->text();
            if (auto *role = row->findChild<QLabel *>("channelMemberRole"))
                text += " " + role->text();
            if (row->findChild<QToolButton *>("channelMemberMenu"))
                text += " [" + row->findChild<QToolButton *>("channelMemberMenu")->menu()->actions().first()->text() + "]";
            shown << text;
        }
        return shown;
    }
    QWidget *topDialog(const QString &name)
    {
        const auto find = [this, name]() -> QWidget * {
            QWidget *top = navigator->topRoute();
            if (!top)
                return nullptr;
            // `findChild` looks only at descendants, so the route's own name is compared first.
            // This finds a dialog that is the route itself as well as one wrapped inside it.
            return top->objectName() == name ? top : top->findChild<QWidget *>(name);
        };
        // Dialogs appear asynchronously, so the lookup is repeated until it succeeds; null means
        // it never did within the wait.
        if (!waitUntil([&] { return find() != nullptr; }))
            return nullptr;
        return find();
    }
    void answer(const QString &button)
    {
        QWidget *dialog = topDialog("channelRole");
        // A failure here returns from this helper only; the calling test carries on.
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QPushButton *>(button)->click();
    }

    QHash<QString, QJsonObject> memberPages;
    QSet<QString> failingOffsets;
    QSet<QString> heldOffsets;
    std::optional<FakeReply> roleFailure;
    // Becomes null when the screen is destroyed, which the screenshot test uses to see that a
    // popped screen is gone.
    QPointer<ChannelAdminsScreen> admins;
};

TEST_F(ChannelAdminsTest, PagesByOffsetWithRoleLabelsAndNoMenuForTheCreator)
{
    // Two members are on the first page, so the next page is asked at offset 2, the key used
    // below.
    memberPages.insert("0", QJsonObject{{"items", QJsonArray{member("ama", "owner"), member("kofi", "admin", true)}}, {"hasMore", true}});
    memberPages.insert("2", QJsonObject{{"items", QJsonArray{member("esi", "member")}}}); // no hasMore: the end
    failingOffsets.insert("2");
    openAdmins();
    EXPECT_EQ(rows(), (QStringList{"@ama Channel creator", "@kofi Channel admin [Remove admin role]"}));
    EXPECT_TRUE(admins->findChild<QPushButton *>("channelAdminsMore")->isVisibleTo(admins));

    // A failed page keeps the rows and asks again after them.
    admins->findChild<QPushButton *>("channelAdminsMore")->click();
    ASSERT_TRUE(waitUntil([this] { return admins->error().has_value(); }));
    EXPECT_EQ(*admins->error(), "Members are resting. (CONFLICT, HTTP 409)");
    EXPECT_FALSE(admins->findChild<QPushButton *>("channelAdminsMore")->isVisibleTo(admins));
    EXPECT_EQ(rows().size(), 2);
    failingOffsets.clear();
    admins->findChild<QPushButton *>("channelAdminsRetry")->click();
    ASSERT_TRUE(waitUntil([this] { return admins->members().size() == 3 && !admins->loading(); }));
    // The failed page added no rows, so the retry asks for offset 2 again rather than moving on.
    EXPECT_EQ(offsetsAsked(), (QStringList{"0", "2", "2"}));
    EXPECT_EQ(rows().last(), "@esi [Make admin]");
    EXPECT_FALSE(admins->hasMore()) << "a reply without hasMore is the last page";
    EXPECT_FALSE(admins->findChild<QPushButton *>("channelAdminsMore")->isVisibleTo(admins));
}

TEST_F(ChannelAdminsTest, ARoleChangeIsConfirmedSentAndFollowedByAReloadFromTheFirstPage)
{
    memberPages.insert("0", QJsonObject{{"items", QJsonArray{member("ama", "owner"), member("kofi", "admin"), member("esi", "member")}}});
    openAdmins();
    struct Case {
        const char *name;
        QString id;
        QString title;
        QString button;
        QString sentRole; // empty: nothing sent
    };
    // The cases run in order on one screen and build on each other: the cancelled one leaves esi a
    // member, so the second sees the same title, and the final rows show both later changes.
    const std::vector<Case> cases{
        {"cancelled", "esi", "Make @esi an admin?", "channelRoleCancel", ""},
        {"made admin", "esi", "Make @esi an admin?", "channelRoleConfirm", "admin"},
        {"removed", "kofi", "Remove admin role?", "channelRoleConfirm", "member"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Counts taken before the action let each case check only its own requests, since the
        // backend's record keeps growing through the loop.
        const qsizetype patches = requestsTo("PATCH", "/members/" + c.id).size();
        const qsizetype loads = offsetsAsked().size();
        QJsonObject chosen;
        // The member is read afresh from the screen in each case, because a reload after an
        // earlier case may have replaced the list.
        for (const QJsonObject &m : admins->members())
            if (m.value("id").toString() == c.id)
                chosen = m;
        // The change is started without waiting: it finishes only once the dialog is answered, so
        // waiting here would block the test.
        Pending<void> changing(admins->change(chosen));
        QWidget *dialog = topDialog("channelRole");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QLabel *>("channelRoleTitle")->text(), c.title);
        answer(c.button);
        changing.get();
        const QList<RecordedRequest> sent = requestsTo("PATCH", "/members/" + c.id);
        if (c.sentRole.isEmpty()) {
            EXPECT_EQ(sent.size(), patches);
            EXPECT_EQ(offsetsAsked().size(), loads);
            continue;
        }
        ASSERT_EQ(sent.size(), patches + 1);
        EXPECT_EQ(sent.last().json().toObject(), QJsonObject({{"role", c.sentRole}}));
        // `mid(loads)` leaves just the offsets asked since the case began: with one load before
        // it, {"0", "0"} becomes {"0"}.
        EXPECT_EQ(offsetsAsked().mid(loads), QStringList{"0"});
        EXPECT_FALSE(admins->busy());
    }
    EXPECT_EQ(rows(), (QStringList{"@ama Channel creator", "@kofi [Make admin]", "@esi Channel admin [Remove admin role]"}));
    // The creator cannot be changed, whatever asks.
    runSync(admins->change(admins->members().first()));
    EXPECT_TRUE(requestsTo("PATCH", "/members/ama").isEmpty());
}

TEST_F(ChannelAdminsTest, ARefusedChangeShowsTheAppErrorAndKeepsTheRoles)
{
    memberPages.insert("0", QJsonObject{{"items", QJsonArray{member("ama", "owner"), member("esi", "member")}}});
    openAdmins();
    roleFailure = FakeReply::error(403, "FORBIDDEN", "Only channel admins can change roles.");
    Pending<void> changing(admins->change(admins->members().last()));
    answer("channelRoleConfirm");
    QWidget *error = topDialog("appErrorMessage");
    ASSERT_NE(error, nullptr);
    // The label's text is read as HTML and reduced to plain text, so the check covers the words
    // and not the markup around them.
    QTextDocument message;
    message.setHtml(qobject_cast<QLabel *>(error)->text());
    EXPECT_EQ(message.toPlainText(), "Only channel admins can change roles. (FORBIDDEN, HTTP 403)");
    // The message is closed before waiting on the change, so `get()` does not depend on a dialog
    // that is still open.
    navigator->pop();
    changing.get();
    EXPECT_FALSE(admins->busy());
    EXPECT_EQ(rows(), (QStringList{"@ama Channel creator", "@esi [Make admin]"}));
    // The single offset is the opening load: a refused change asks for no reload.
    EXPECT_EQ(offsetsAsked(), QStringList{"0"});
}

TEST_F(ChannelAdminsTest, AReloadAskedWhileANextPageLoadsIsSentAndTheLatePageIsDropped)
{
    memberPages.insert("0", QJsonObject{{"items", QJsonArray{member("ama", "owner"), member("kofi", "member")}}, {"hasMore", true}});
    memberPages.insert("2", QJsonObject{{"items", QJsonArray{member("esi", "member")}}});
    openAdmins();
    // Only offset 2 is held, so the reload from offset 0 can still be answered while the next page
    // waits.
    heldOffsets.insert("2");
    admins->findChild<QPushButton *>("channelAdminsMore")->click();
    // Waiting until the backend holds the request fixes the order of the two loads; otherwise the
    // reload could be sent first.
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 1; }));

    // Meanwhile kofi became an admin: the reload that follows a role change (or a pull) is sent
    // at once and its list is the one shown.
    memberPages.insert("0", QJsonObject{{"items", QJsonArray{member("ama", "owner"), member("kofi", "admin")}}});
    Pending<void> reloading(admins->load(true));
    ASSERT_TRUE(waitUntil([this] { return offsetsAsked() == QStringList({"0", "2", "0"}); }));
    // The old list also has two members, so the size alone would not prove the reload arrived;
    // kofi's new role does.
    ASSERT_TRUE(waitUntil([this] { return admins->members().size() == 2 && admins->members().last().value("role").toString() == "admin"; }));
    reloading.get();

    // The page asked before the reload answers late, and joins nothing.
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([this] { return backend->heldCount() == 0 && !admins->loading(); }));
    // Had the late page been joined, esi would be a third row here.
    EXPECT_EQ(rows(), (QStringList{"@ama Channel creator", "@kofi Channel admin [Remove admin role]"}));
    EXPECT_FALSE(admins->hasMore());
}

TEST_F(ChannelAdminsTest, ScreenshotsLightAndDark)
{
    // `hasMore` puts the button for the next page into the pictures too.
    memberPages.insert("0", QJsonObject{{"items", QJsonArray{member("ama", "owner"), member("kofi", "admin"), member("esi", "member")}},
                                        {"hasMore", true}});
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        openAdmins();
        letRealTimePass(40ms);
        EXPECT_FALSE(saveScreenshot(navigator.get(), QStringLiteral("channel_admins_%1").arg(QLatin1String(theme)), navigator->size()).isEmpty());
        navigator->pop();
        // The popped screen may be destroyed a little later, so the loop waits for that before the
        // next theme opens a new one.
        ASSERT_TRUE(waitUntil([this] { return !admins; }));
    }
}

} // namespace
} // namespace nestova::test
