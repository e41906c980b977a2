/*
 * Checks the contact page of a direct chat, and the shared files view of the same class, against a
 * fake backend. The tests put answers in `serverProfile`, `filePages` and `linkPages`, or set a
 * failure or a hold, then call `openContact` and `settleContact`. The handlers read those members
 * when a request arrives, so changing them between two requests changes the second answer only.
 * What the page did is then read from its lists, the requests the backend recorded and
 * `contactResult`.
 */
#include <QTest>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

#include "app/config/deployment_settings.h"
#include "app/screens/chat/dm_contact_screen.h"
#include "app/screens/connect/group_join_screen.h"
#include "app/services/data/chat_deletion_events.h"
#include "app/services/data/dm_cleanup_store.h"
#include "app/services/data/local_cache_service.h"
#include "app/widgets/timeline_view.h"
#include "app/widgets/verified_account_name.h"
#include "engine/snack_bar_host.h"
#include "tests/screens/chat/conversation_fixture.h"
#include "tests/support/fake_clipboard.h"
#include "tests/support/fake_url_launcher.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// The files share one size, sender and time, so the tests tell them apart by id and name. The
// attachment id follows from the id: "f1" gives "att-f1".
QJsonObject sharedFile(const QString &id, const QString &fileName)
{
    return QJsonObject{{"id", id}, {"fileName", fileName}, {"attachmentId", "att-" + id}, {"fileSize", 2048},
                       {"senderId", kOtherUser}, {"createdAt", "2026-01-05T09:00:00Z"}};
}

// `links` is a raw JSON array so that a test can put in values that are not texts.
QJsonObject linkMessage(const QString &id, QJsonArray links)
{
    return QJsonObject{{"id", id}, {"links", links}, {"createdAt", "2026-01-04T08:00:00Z"}};
}

// The cursor alone decides both paging fields: with "cur-2" the page has `hasMore` true and
// `nextCursor` "cur-2"; without one, `hasMore` is false and `nextCursor` is left out.
QJsonObject contactPage(QList<QJsonObject> messages, std::optional<QString> next = std::nullopt)
{
    QJsonArray list;
    for (const QJsonObject &m : messages)
        list.append(m);
    QJsonObject out{{"messages", list}, {"hasMore", next.has_value()}};
    if (next)
        out.insert("nextCursor", *next);
    return out;
}

class DmContactTest : public ConversationTest {
protected:
    void SetUp() override
    {
        ConversationTest::SetUp();
        useCatalogueTheme("light");
        navigator->show();
        // A set failure wins over a hold and is answered at once. Otherwise the reply is built as
        // the request arrives, so a held one carries the profile as it was then, not as it is at
        // release.
        backend->onPattern("GET", QRegularExpression("^/social/conversations/c1/profile$"), [this](const RecordedRequest &) {
            if (profileFailure)
                return *profileFailure;
            FakeReply reply = FakeReply::json(QJsonObject{{"profile", serverProfile}});
            return holdProfile ? reply.held() : reply;
        });
        // Pages are looked up by the cursor sent as `before`. A first request has none and finds
        // the page stored under the empty text; a cursor with no page gets an empty last page.
        backend->onPattern("GET", QRegularExpression("^/social/conversations/c1/shared$"), [this](const RecordedRequest &r) {
            if (filesFailure)
                return *filesFailure;
            FakeReply reply = FakeReply::json(filePages.value(r.queryValue("before"), contactPage({})));
            return holdFiles ? reply.held() : reply;
        });
        backend->onPattern("GET", QRegularExpression("^/social/conversations/c1/links$"), [this](const RecordedRequest &r) {
            if (linksFailure)
                return *linksFailure;
            return FakeReply::json(linkPages.value(r.queryValue("before"), contactPage({})));
        });
        backend->onPattern("PUT", QRegularExpression("^/safety/blocks/[^/]+$"),
                           [](const RecordedRequest &) { return FakeReply::json(QJsonObject{{"ok", true}}); });
    }

    // Returns without waiting for the page to load. The page gets the shared `record` and not a
    // copy of its own, so a test can read what the page writes to the conversation. Each call
    // replaces `contactResult`, so read the earlier result first.
    DmContactScreen *openContact(bool sharedOnly = false, QJsonObject conversation = directChat())
    {
        record = std::make_shared<QJsonObject>(conversation);
        contact = new DmContactScreen(api, record, tasks->cache(), sharedOnly);
        contactResult.emplace(navigator->push(contact, "DmContactScreen"));
        return contact;
    }
    // Waits until neither the main load nor the links load is running, or the page is gone. While
    // a reply is held the page stays busy, so tests that hold one wait on `heldCount()` instead.
    void settleContact()
    {
        EXPECT_TRUE(waitUntil([&] { return !contact || (!contact->busy() && !contact->linksBusy()); }));
    }
    // The page replaces its widgets on a redraw and deletes the old ones later (the control that
    // asked for the redraw may be among them): run those deletions before looking for what went.
    void dropReplacedWidgets() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    QString shownName() const
    {
        auto *name = contact->findChild<VerifiedAccountName *>("contactName");
        return name ? name->name() : QString();
    }
    // Counts only the requests for one cursor. With the default, that means first pages: a request
    // for "cur-2" is not included, so paging does not disturb a count of refreshes.
    int requests(const QString &path, const QString &before = QString()) const
    {
        int n = 0;
        for (const RecordedRequest &r : backend->requestsTo("GET", path))
            n += r.queryValue("before") == before ? 1 : 0;
        return n;
    }
    QStringList ids(const QList<QJsonObject> &list) const
    {
        QStringList out;
        for (const QJsonObject &o : list)
            out << o.value("id").toString();
        return out;
    }

    QJsonObject serverProfile{{"id", kOtherUser}, {"username", "ada"}, {"displayName", "Ada (server)"}};
    bool holdProfile = false;
    bool holdFiles = false;
    std::optional<FakeReply> profileFailure;
    std::optional<FakeReply> filesFailure;
    std::optional<FakeReply> linksFailure;
    QHash<QString, QJsonObject> filePages;
    QHash<QString, QJsonObject> linkPages;
    // Turns null when the page is deleted; the tests use this to see that it closed.
    QPointer<DmContactScreen> contact;
    std::optional<Pending<QVariant>> contactResult;
};

// Each source gives the same person a different display name, so the name on the page tells which
// source was used last.
TEST_F(DmContactTest, TheProfileComesFromTheConversationThenTheCacheThenTheServer)
{
    QJsonObject chat = directChat();
    chat.insert("otherUser", QJsonObject{{"id", kOtherUser}, {"username", "ada"}, {"displayName", "Ada (chat)"}});
    const QJsonObject cached{{"id", kOtherUser}, {"username", "ada"}, {"displayName", "Ada (cached)"}};
    // The key is made of the user and the conversation, and the entry must be stored before the
    // page opens to be found by its first load.
    runSync(tasks->cache()->store()->write("contact/" + kUser + "/c1",
                                           QString::fromUtf8(QJsonDocument(cached).toJson(QJsonDocument::Compact))));
    holdProfile = true;
    openContact(false, chat);
    // No events have run since the push, so this name can only come from the conversation passed
    // in.
    EXPECT_EQ(shownName(), "Ada (chat)");
    // By the time the profile request is out, the cached profile has been read and shown. Holding
    // the reply keeps that step visible.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_EQ(shownName(), "Ada (cached)");
    backend->releaseAll();
    settleContact();
    EXPECT_EQ(shownName(), "Ada (server)");
    // The server's answer also replaces the cached entry, so the next opening starts from it.
    const std::optional<QString> stored = runSync(tasks->cache()->store()->read("contact/" + kUser + "/c1"));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->contains("Ada (server)"));
    EXPECT_EQ(requests("/social/conversations/c1/shared"), 1) << "the contact page asks for the first files too";

    // A failed profile shows its error with "Retry" and keeps the last profile; no files are asked.
    profileFailure = FakeReply::json(QJsonObject{{"error", "Server down"}}, 500);
    runSync(contact->load());
    EXPECT_TRUE(contact->error());
    EXPECT_EQ(shownName(), "Ada (server)");
    EXPECT_EQ(requests("/social/conversations/c1/shared"), 1);
}

// The blocked state stands both in the conversation and in the server's profile, so both are set
// before the page opens.
TEST_F(DmContactTest, BlockingFollowsTheProfileAndReachesTheConversation)
{
    QJsonObject chat = directChat();
    chat.insert("isBlocked", true);
    serverProfile.insert("isBlocked", true);
    openContact(false, chat);
    settleContact();
    EXPECT_FALSE(contact->messageButton()->isEnabled());
    EXPECT_NE(contact->findChild<QLabel *>("contactBlockedNotice"), nullptr);
    // The entry's object name contains its visible text, so it changes from "entry-Unblock
    // contact" to "entry-Block contact" with the state.
    auto *entry = contact->findChild<QWidget *>("entry-Unblock contact");
    ASSERT_NE(entry, nullptr);
    QTest::mouseClick(entry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !contact->blocked(); }));
    // Unblocking goes out as a PUT to the contact's own address, just as the handler in the
    // fixture expects.
    EXPECT_EQ(backend->count("PUT", "/safety/blocks/" + kOtherUser), 1);
    EXPECT_TRUE(contact->messageButton()->isEnabled());
    dropReplacedWidgets();
    EXPECT_EQ(contact->findChild<QLabel *>("contactBlockedNotice"), nullptr);
    EXPECT_NE(contact->findChild<QWidget *>("entry-Block contact"), nullptr);
    // The page writes the new state into the shared `record`, as a boolean, so the chat that holds
    // it sees the change.
    EXPECT_EQ(record->value("isBlocked"), QJsonValue(false));
    // "isBlocked" counts only as the boolean true.
    QJsonObject stringly = directChat();
    stringly.insert("isBlocked", "true");
    // `serverProfile` still says blocked. Its answer is held back, or it would disable the button
    // and hide how the text "true" was read.
    holdProfile = true;
    navigator->pop();
    openContact(false, stringly);
    EXPECT_TRUE(contact->messageButton()->isEnabled());
}

// Search closes the page with a marker value, while the message button closes it with an invalid
// one, so the two can be told apart.
TEST_F(DmContactTest, SearchAndMessageCloseThePageWithTheirResults)
{
    openContact();
    settleContact();
    contact->findChild<QPushButton *>("contactSearch")->click();
    EXPECT_EQ(contactResult->get().toString(), DmContactScreen::kSearchResult);
    openContact();
    settleContact();
    contact->messageButton()->click();
    EXPECT_FALSE(contactResult->get().isValid());
}

TEST_F(DmContactTest, TabsPagingAndViewInChat)
{
    // The files are sorted into tabs by extension, whatever its case: "PHOTO.JPG" and "tour.mp4"
    // are media, "voice.m4a" is audio. The fifth record has no file name at all and falls under
    // Documents.
    filePages.insert("", contactPage({sharedFile("f1", "PHOTO.JPG"), sharedFile("f2", "lease.pdf"), sharedFile("f3", "tour.mp4"),
                               sharedFile("f4", "voice.m4a"), QJsonObject{{"id", "f5"}, {"createdAt", "2026-01-01T00:00:00Z"}}},
                              "cur-2"));
    // The second page repeats f2 under a new name. Five files and two more therefore make six,
    // with f2 updated where it already stood.
    QJsonObject renamed = sharedFile("f2", "lease-final.pdf");
    filePages.insert("cur-2", contactPage({renamed, sharedFile("f6", "old.png")}));
    openContact(true);
    settleContact();
    EXPECT_EQ(ids(contact->filesOf("Media")), (QStringList{"f1", "f3"}));
    EXPECT_EQ(ids(contact->filesOf("Audio")), QStringList{"f4"});
    EXPECT_EQ(ids(contact->filesOf("Documents")), (QStringList{"f2", "f5"}));
    EXPECT_EQ(contact->filesList()->source()->count(), 2);

    auto *earlier = contact->findChild<QPushButton *>("Load earlier files");
    ASSERT_NE(earlier, nullptr);
    earlier->click();
    settleContact();
    EXPECT_EQ(requests("/social/conversations/c1/shared", "cur-2"), 1);
    EXPECT_EQ(ids(contact->files().items), (QStringList{"f1", "f2", "f3", "f4", "f5", "f6"}));
    EXPECT_EQ(contact->files().items.at(1).value("fileName").toString(), "lease-final.pdf") << "replaced in its place";
    EXPECT_FALSE(contact->files().hasMore);
    dropReplacedWidgets();
    EXPECT_EQ(contact->findChild<QPushButton *>("Load earlier files"), nullptr);

    contact->tabBar()->setCurrentIndex(3); // Audio
    EXPECT_EQ(contact->selectedTab(), "Audio");
    // The button belongs to the row of f4, so the row must be live in the list before the button
    // can be looked up.
    ASSERT_TRUE(waitUntil([&] { return contact->filesList()->isLive("f4"); }));
    contact->findChild<QPushButton *>("viewInChat-f4")->click();
    EXPECT_EQ(contactResult->get().toString(), "f4");
}

// The order here matters: a first load settles, a second is held, and a refresh then overtakes it.
// That makes three requests for the first page.
TEST_F(DmContactTest, ARefreshWhileTheFilesLoadOvertakesTheOlderAnswer)
{
    filePages.insert("", contactPage({sharedFile("f1", "first.png")}, "cur-2"));
    openContact(true);
    settleContact();
    // This is the answer the older load will carry. Its reply is built when the request arrives,
    // so replacing the page further down does not change it.
    filePages.insert("", contactPage({sharedFile("f0", "older.png")}, "cur-2"));
    holdFiles = true;
    // A QCoro task starts running when it is called, so the request goes out although the task is
    // awaited only at the end.
    QCoro::Task<> older = contact->load();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    // `busy()` is true during any load of the page, while `loading()` covers only the time before
    // the first answer.
    EXPECT_TRUE(contact->busy());
    EXPECT_FALSE(contact->loading()) << "the first answer came";
    // An earlier page while a load runs asks nothing.
    runSync(contact->load(true));
    EXPECT_EQ(requests("/social/conversations/c1/shared", "cur-2"), 0);

    // A refresh while the older load waits is not refused: its answer shows, and the older one
    // lands unread.
    filePages.insert("", contactPage({sharedFile("f2", "newer.png")}));
    holdFiles = false;
    runSync(contact->load());
    EXPECT_EQ(requests("/social/conversations/c1/shared"), 3);
    EXPECT_EQ(ids(contact->files().items), QStringList{"f2"});
    EXPECT_FALSE(contact->busy());
    // Now the older answer arrives, after the newer one has been shown.
    backend->releaseAll();
    runSync(std::move(older));
    EXPECT_EQ(ids(contact->files().items), QStringList{"f2"}) << "the overtaken answer is dropped";
    // The older page had a cursor, so `hasMore` would be true again if any part of it had been
    // applied.
    EXPECT_FALSE(contact->files().hasMore);
    EXPECT_FALSE(contact->busy());
}

TEST_F(DmContactTest, ViewInChatFromTheSharedPageClosesBothPages)
{
    filePages.insert("", contactPage({sharedFile("f1", "room.jpg")}));
    openContact();
    settleContact();
    // `contact` keeps pointing at the first page, because the shared page is opened by the screen
    // itself and not through `openContact`.
    QPointer<DmContactScreen> outer = contact;
    QTest::mouseClick(contact->findChild<QWidget *>("entry-Media, links and docs"), Qt::LeftButton);
    // Waits for three things in turn: another page is on top, it has built its file list, and the
    // row of f1 is live. Clicking any sooner would find no button.
    ASSERT_TRUE(waitUntil([&] {
        auto *top = qobject_cast<DmContactScreen *>(navigator->topRoute());
        return top && top != outer && top->filesList() && top->filesList()->isLive("f1");
    }));
    auto *inner = qobject_cast<DmContactScreen *>(navigator->topRoute());
    inner->findChild<QPushButton *>("viewInChat-f1")->click();
    // The id chosen on the inner page becomes the outer page's result, so whoever opened the
    // contact page receives it.
    EXPECT_EQ(contactResult->get().toString(), "f1");
    EXPECT_TRUE(waitUntil([&] { return outer.isNull(); }));
}

TEST_F(DmContactTest, LinksLoadOnTheirTabAndRetryAsksTheRightPage)
{
    // The number 7 beside the address stands for a value that is not a text; one copy button is
    // expected, not two.
    linkPages.insert("", contactPage({linkMessage("l1", {"https://example.org/a", 7})}, "lc-2"));
    openContact(true);
    settleContact();
    EXPECT_EQ(requests("/social/conversations/c1/links"), 0) << "links wait for their tab";
    contact->selectTab("Links");
    settleContact();
    EXPECT_EQ(ids(contact->links().items), QStringList{"l1"});
    EXPECT_EQ(contact->findChild<QWidget *>("linkCard-l1")->findChildren<QToolButton *>("copyLink").size(), 1)
        << "values that are not texts are skipped";

    // A failed later page: "Retry links" asks that page again.
    linksFailure = FakeReply::json(QJsonObject{{"error", "Busy"}}, 500);
    // Asks for the page after "lc-2" and fails, which leaves the first page's links and its cursor
    // in place.
    runSync(contact->loadLinks(true));
    ASSERT_TRUE(contact->linksError());
    EXPECT_EQ(ids(contact->links().items), QStringList{"l1"}) << "the links held stay";
    linksFailure.reset();
    linkPages.insert("lc-2", contactPage({linkMessage("l0", {"https://example.org/b"})}));
    // The page shows the failure on its next redraw.
    QPushButton *retry = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Replaced buttons are deleted before the search, so `retry` is not left pointing at one
        // that is about to go. Only a visible button is taken.
        dropReplacedWidgets();
        for (QPushButton *b : contact->findChildren<QPushButton *>("retryLinks"))
            if (b->isVisibleTo(contact))
                retry = b;
        return retry != nullptr;
    }));
    retry->click();
    settleContact();
    // One request failed and one was the retry. Both asked for "lc-2", so the retry did not start
    // again from the first page.
    EXPECT_EQ(requests("/social/conversations/c1/links", "lc-2"), 2);
    EXPECT_EQ(ids(contact->links().items), (QStringList{"l1", "l0"}));

    // A failed first page: the retry asks the first page again.
    navigator->pop();
    linksFailure = FakeReply::json(QJsonObject{{"error", "Busy"}}, 500);
    openContact(true);
    contact->selectTab("Links");
    settleContact();
    linksFailure.reset();
    // The backend has counted first pages since the start of the test, for both openings, so the
    // retry is measured as a difference.
    const int firstBefore = requests("/social/conversations/c1/links");
    runSync(contact->retryLinks());
    EXPECT_EQ(requests("/social/conversations/c1/links"), firstBefore + 1);
}

// An ordinary link goes to the launcher only if it is http or https and has a host. An invite of
// this site opens the join page inside the app instead.
TEST_F(DmContactTest, OpenLinkCases)
{
    DeploymentSettings settings = DeploymentSettings::current(); // the fake backend stays the API
    settings.siteAddress = "https://campus.example.org";
    DeploymentSettings::override(settings);
    // The invite counts as one only when the token ends the link: with "?ref=chat" after it, the
    // same address goes to the launcher.
    const QString token = QString(64, QLatin1Char('a'));
    const QString invite = "https://campus.example.org/group-invite/" + token;
    openContact(true);
    settleContact();
    struct Case {
        const char *name;
        QString link;
        bool launched;
    };
    const QList<Case> cases{
        {"a web page", "https://example.org/page", true},
        {"plain http", "http://example.org", true},
        {"a mail link", "mailto:ada@example.org", false},
        {"no host", "https:///nothing", false},
        {"not a link", "::::", false},
        {"an invite followed by more text opens outside", invite + "?ref=chat", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        urls->opened.clear();
        runSync(contact->openLink(c.link));
        EXPECT_EQ(!urls->opened.isEmpty(), c.launched);
    }
    urls->opened.clear();
    // Kept as a pending call, because the test has to look at the join page and close it before it
    // waits for the call to end.
    Pending<void> opening(contact->openLink(invite));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<GroupJoinScreen *>(navigator->topRoute()) != nullptr; }));
    EXPECT_EQ(qobject_cast<GroupJoinScreen *>(navigator->topRoute())->inviteToken(), token);
    EXPECT_TRUE(urls->opened.isEmpty());
    navigator->pop();
    ASSERT_TRUE(opening.waitDone());

    // With the launcher refusing, the only sign of the failure is the message in the snack bar.
    urls->succeed = false;
    runSync(contact->openLink("https://example.org/x"));
    EXPECT_EQ(navigator->snackBars()->currentText(), DmContactScreen::kCouldNotOpenLink);
}

// The id "f2" is used for a file and for a link message, so a single erasure has to drop a row
// from both lists.
TEST_F(DmContactTest, ErasuresWhileOpenDropRowsOrCloseThePage)
{
    filePages.insert("", contactPage({sharedFile("f1", "room.jpg"), sharedFile("f2", "b.jpg")}));
    linkPages.insert("", contactPage({linkMessage("f2", {"https://example.org"}), linkMessage("l3", {"https://example.org/3"})}));
    openContact(true);
    settleContact();
    contact->selectTab("Links");
    settleContact();
    // Records of other chats or users are ignored.
    ChatDeletionEvents::applied(kUser, QJsonObject{{"kind", "message"}, {"targetId", "f1"}, {"conversationId", "c9"}});
    // An erasure must match the user as well as the conversation; the record above differs in the
    // one, this record in the other.
    ChatDeletionEvents::applied("someone-else", QJsonObject{{"kind", "message"}, {"targetId", "f1"}, {"conversationId", "c1"}});
    EXPECT_EQ(ids(contact->files().items), (QStringList{"f1", "f2"}));
    ChatDeletionEvents::applied(kUser, QJsonObject{{"kind", "message"}, {"targetId", "f2"}, {"conversationId", "c1"}});
    EXPECT_EQ(ids(contact->files().items), QStringList{"f1"});
    EXPECT_EQ(ids(contact->links().items), QStringList{"l3"});
    // A later page that still carries it does not bring it back.
    runSync(contact->load());
    EXPECT_EQ(ids(contact->files().items), QStringList{"f1"});

    // Erasing the conversation itself leaves nothing to show: the page closes without a result and
    // is deleted.
    ChatDeletionEvents::applied(kUser, QJsonObject{{"kind", "conversation"}, {"targetId", "c1"}, {"conversationId", "c1"}});
    EXPECT_FALSE(contactResult->get().isValid());
    EXPECT_TRUE(waitUntil([&] { return contact.isNull(); }));
}

// Takes the contact page in two sizes, two blocked states and two themes, eight pictures such as
// "contact-800-dark-blocked", then two tabs of the shared page in the same sizes and themes, eight
// more such as "shared-1280-links-light".
TEST_F(DmContactTest, Screenshots)
{
    QJsonObject chat = directChat();
    chat.insert("otherUser", QJsonObject{{"id", kOtherUser}, {"username", "ada"}, {"displayName", "Ada Moyo"}});
    // The server answers with the same user as the chat, so the name does not change when the
    // profile arrives.
    serverProfile = chat.value("otherUser").toObject();
    filePages.insert("", contactPage({sharedFile("f1", "lease.pdf"), sharedFile("f2", "inventory.docx")}, "more"));
    linkPages.insert("", contactPage({linkMessage("l1", {"https://example.org/rooms/fife-avenue", "https://maps.example.org/x"})}));
    for (const QSize size : {QSize(1280, 900), QSize(800, 900)}) {
        navigator->resize(size);
        for (const bool blockedNow : {false, true}) {
            chat.insert("isBlocked", blockedNow);
            // Set in both places, or the server's answer could undo the state that the
            // conversation started with.
            serverProfile.insert("isBlocked", blockedNow);
            openContact(false, chat);
            settleContact();
            for (const char *theme : {"light", "dark"}) {
                useCatalogueTheme(theme);
                QCoreApplication::processEvents();
                EXPECT_FALSE(saveScreenshot(navigator.get(),
                                            QStringLiteral("contact-%1-%2%3").arg(size.width()).arg(theme)
                                                .arg(blockedNow ? "-blocked" : ""),
                                            size).isEmpty());
            }
            // The next page opens in the light theme again, not in the dark one left by the last
            // picture.
            useCatalogueTheme("light");
            navigator->pop();
        }
        // `chat` is still marked as blocked by the last pass of the loop above, so the shared page
        // is pictured for a blocked contact.
        openContact(true, chat);
        settleContact();
        contact->selectTab("Documents");
        for (const QString tab : {"Documents", "Links"}) {
            contact->selectTab(tab);
            // Choosing Links for the first time starts its own request, so the page must settle
            // again before the picture.
            settleContact();
            for (const char *theme : {"light", "dark"}) {
                useCatalogueTheme(theme);
                QCoreApplication::processEvents();
                EXPECT_FALSE(saveScreenshot(navigator.get(),
                                            QStringLiteral("shared-%1-%2-%3").arg(tab.toLower()).arg(size.width()).arg(theme),
                                            size).isEmpty());
            }
            useCatalogueTheme("light");
        }
        navigator->pop();
    }
}

} // namespace
} // namespace nestova::test
