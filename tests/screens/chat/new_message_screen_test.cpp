/*
 * Tests for the user search that starts a conversation and for the public profile pages, run
 * against a fake backend and a clock that the tests move by hand. A search test fills the canned
 * answers, types into the field, advances the clock past the pause and then waits for the page to
 * reach a state. Holding a reply back lets a test choose which of two answers lands first. The
 * profile tests build their views straight from JSON, or load one through the backend, and compare
 * the texts, buttons and pushed pages that result.
 */
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/screens/chat/new_message_screen.h"
#include "app/screens/provider/provider_profile_screen.h"
#include "app/screens/user/business_catalogue_button.h"
#include "app/screens/user/dm_public_profile_screen.h"
#include "app/screens/user/public_user_profile_screen.h"
#include "app/screens/user/user_reels_screen.h"
#include "app/screens/user/profile_photo_screen.h"
#include "app/screens/user/profile_social_summary.h"
#include "app/widgets/failure_view.h"
#include "tests/screens/chat/inbox_fixture.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// Undefined leaves a key out, while Null keeps the key with a null value, so both kinds of absence
// can be tested. person("c", Undefined) gives only an id; person("d", Null, Null) has all three
// keys, two of them null.
QJsonObject person(const QString &id, const QJsonValue &username, const QJsonValue &displayName = QJsonValue::Undefined)
{
    QJsonObject user{{"id", id}};
    if (!username.isUndefined())
        user.insert("username", username);
    if (!displayName.isUndefined())
        user.insert("displayName", displayName);
    return user;
}

// Search tests share one request handler that looks up its reply by the query text. A test steers
// it through answers and held, and then compares what was sent with what the page shows.
class NewMessageScreenTest : public InboxTest {
protected:
    void SetUp() override
    {
        InboxTest::SetUp();
        // The containers are read when a request arrives, not when the handler is set, so a test
        // can fill them after SetUp. A text without an entry gets an empty list of users, which is
        // a success and not an error.
        backend->on("GET", "/social/users", [this](const RecordedRequest &request) {
            const QString q = request.queryValue("q");
            FakeReply reply = FakeReply::json(QJsonObject{{"users", answers.value(q, QJsonArray())}});
            // A held reply counts in heldCount() and reaches the page only when the test releases
            // it.
            if (held.contains(q))
                reply.held();
            return reply;
        });
    }
    // Tests that use page must call this first, as the pointer is null until then. A second call
    // replaces the pointer, so the earlier page should be popped beforehand.
    NewMessageScreen *openSearch()
    {
        page = new NewMessageScreen(api);
        pushes.emplace_back(navigator->push(page, "NewMessageScreen"));
        return page;
    }
    // Types as a user does: the field's text and its edit signal.
    void type(const QString &text)
    {
        // QLineEdit::setText() does not emit textEdited, which Qt keeps for edits by the user, so
        // the signal has to follow by hand. It comes second so that a slot reading the field sees
        // the new text.
        page->field()->setText(text);
        emit page->field()->textEdited(text);
    }
    // The texts come from the requests the backend recorded. An empty list therefore shows that
    // nothing was sent, and a list of one that there was no repeat.
    QStringList queries() const
    {
        QStringList out;
        for (const RecordedRequest &request : backend->requestsTo("GET", "/social/users"))
            out << request.queryValue("q");
        return out;
    }
    // Reads the page's data and not its row widgets, keeping the order of the answer.
    QStringList resultIds() const
    {
        QStringList out;
        for (const QJsonObject &user : page->results())
            out << user.value("id").toString();
        return out;
    }

    // Users to return, keyed by the exact query text.
    QHash<QString, QJsonArray> answers;
    // Query texts whose reply waits for a release.
    QSet<QString> held;
    // Popping the page ends in its deletion, which turns this pointer null. Tests wait on isNull()
    // for that, where a raw pointer would dangle.
    QPointer<NewMessageScreen> page;
};

// The pause runs from the last edit. The edits fall at 0, 200 and 400 ms, so when the loop ends at
// 600 ms the last one is only 200 ms old and nothing has been sent. Another 50 ms completes the
// 250 ms.
TEST_F(NewMessageScreenTest, TypingSearchesOnceAfterAPauseForTheWholeText)
{
    answers.insert("ada", QJsonArray{person("u1", "ada", "Ada Lovelace")});
    openSearch();
    for (const char *text : {"a", "ad", "ada"}) {
        type(QString::fromLatin1(text));
        clock->advance(200ms);
        QCoreApplication::processEvents();
    }
    // The page counts as searching during the pause already, before there is a request, so the
    // placeholder appears with the typing.
    EXPECT_TRUE(page->searching());
    EXPECT_FALSE(page->placeholder()->isHidden());
    EXPECT_TRUE(queries().isEmpty());
    clock->advance(50ms);
    ASSERT_TRUE(waitUntil([&] { return page->searched(); }));
    // Neither "a" nor "ad" went out, although more than 250 ms passed after the first of them was
    // typed.
    EXPECT_EQ(queries(), QStringList{"ada"});
    EXPECT_EQ(resultIds(), QStringList{"u1"});
    EXPECT_TRUE(page->placeholder()->isHidden());
    ASSERT_EQ(page->rows().size(), 1);
    EXPECT_EQ(page->rows().at(0)->objectName(), "user-u1");

    // Clearing removes the results, the error and the placeholder.
    page->clearAction()->trigger();
    EXPECT_EQ(page->field()->text(), "");
    EXPECT_TRUE(page->results().isEmpty());
    EXPECT_TRUE(page->rows().isEmpty());
    EXPECT_TRUE(page->placeholder()->isHidden());
    // An empty field is not a search without matches, so this label must stay hidden although the
    // results are empty.
    EXPECT_TRUE(page->noMatchesLabel()->isHidden());
}

TEST_F(NewMessageScreenTest, BlanksSendNothingAndShowNeitherPlaceholderNorNoMatches)
{
    openSearch();
    type("   ");
    // Four times the pause, so a search started by the timer would have been recorded by now.
    clock->advance(1000ms);
    QCoreApplication::processEvents();
    // Submitting does not wait for the pause, so blank text has to be turned away on this path as
    // well as on the timer's.
    page->submit();
    QCoreApplication::processEvents();
    EXPECT_TRUE(queries().isEmpty());
    EXPECT_FALSE(page->searching());
    EXPECT_TRUE(page->placeholder()->isHidden());
    EXPECT_TRUE(page->noMatchesLabel()->isHidden());

    // A search that finds no one says so.
    type("zz");
    // "zz" has no entry in answers, so the search succeeds with an empty list. That is the one
    // case here in which the label shows.
    clock->advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return page->searched(); }));
    EXPECT_FALSE(page->noMatchesLabel()->isHidden());
    EXPECT_EQ(page->noMatchesLabel()->text(), "No matching users.");
}

TEST_F(NewMessageScreenTest, OnlyTheNewestTicketsAnswerShowsWhateverTheOrder)
{
    answers.insert("ad", QJsonArray{person("old", "adam")});
    answers.insert("ada", QJsonArray{person("new", "ada")});
    // Only the reply to "ad" is held; "ada" is answered as soon as it is asked, which reverses the
    // order of the two answers.
    held.insert("ad");
    openSearch();
    type("ad");
    clock->advance(250ms);
    // The request for "ad" has to be out before the next edit. Typing "ada" earlier would restart
    // the pause, and "ad" would never be sent.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    type("ada");
    clock->advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return page->searched(); }));
    EXPECT_EQ(resultIds(), QStringList{"new"});
    backend->releaseAll(); // the older answer arrives last
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 0; }));
    // A dropped answer changes nothing that could be waited for, so the event loop gets twenty
    // turns in which a wrong update could show itself.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(resultIds(), QStringList{"new"});

    // A failure of the newest search shows its detail; an older failure would not.
    backend->on("GET", "/social/users", FakeReply::error(422, "SLOW_DOWN", "Too many searches"));
    type("adal");
    clock->advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return page->error().has_value(); }));
    EXPECT_EQ(page->errorLabel()->text(), "Too many searches (SLOW_DOWN, HTTP 422)");
    EXPECT_TRUE(page->noMatchesLabel()->isHidden());
    // The clock does not move after this edit, so it is the edit itself that clears the error and
    // not the answer to a new search.
    type("adalo");
    EXPECT_FALSE(page->error()) << "the next edit clears it";
}

// The answer to an older search arrives after a newer edit, and the test waits for that older
// search to end: whether it brought people or a failure, and whether the newer answer came before
// it or is still awaited, the page shows only what the newer search brings.
TEST_F(NewMessageScreenTest, AnOlderAnswerArrivingLateChangesNothing)
{
    // Two flags give four cases: what the older search brings, and whether the newer answer is
    // already in when it does.
    const struct {
        const char *name;
        bool olderFails;
        bool newerFirst; // the newer answer lands before the older one is released
    } cases[] = {
        {"people after the newer answer", false, true},
        {"a failure after the newer answer", true, true},
        {"people while the newer search waits", false, false},
        {"a failure while the newer search waits", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set again in each round because the replies depend on the case. The reply to "ad" is
        // held in all four; the one to "ada" is held only when newerFirst is false.
        backend->on("GET", "/social/users", [&c](const RecordedRequest &request) {
            const QString q = request.queryValue("q");
            if (q == "ad") {
                FakeReply reply = c.olderFails ? FakeReply::error(500, "LATE", "Late failure")
                                               : FakeReply::json(QJsonObject{{"users", QJsonArray{person("old", "adam")}}});
                return reply.held();
            }
            FakeReply reply = FakeReply::json(QJsonObject{{"users", QJsonArray{person("new", "ada")}}});
            return c.newerFirst ? reply : reply.held();
        });
        openSearch();
        // The edit comes before the direct call so that ticket() is read for this text. The clock
        // stands still until "ada" is typed, so the timer does not send "ad" a second time.
        type("ad");
        // The search the pause would start, run here so the test can wait for it to end.
        Pending<void> older(page->search("ad", page->ticket()));
        // With "ad" held before "ada" is typed, the older reply is the first in the held list,
        // which is what release(0) relies on below.
        ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));

        type("ada");
        clock->advance(250ms);
        if (c.newerFirst)
            ASSERT_TRUE(waitUntil([&] { return page->searched(); }));
        else
            ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 2; }));

        backend->release(0); // the older answer
        // Once the older search has ended, it has made whatever change it was going to make. The
        // checks that follow can then trust that nothing is still on its way from it.
        ASSERT_TRUE(older.waitDone());
        EXPECT_FALSE(page->error());
        EXPECT_TRUE(page->errorLabel()->isHidden());
        if (c.newerFirst) {
            EXPECT_EQ(resultIds(), QStringList{"new"});
            EXPECT_FALSE(page->searching());
        } else {
            // The older answer may have carried a person, "old", and still the list is empty,
            // because the reply to "ada" is held.
            EXPECT_TRUE(resultIds().isEmpty());
            EXPECT_TRUE(page->searching()) << "the newer search still shows its placeholder";
            EXPECT_FALSE(page->searched());
            backend->releaseAll();
            ASSERT_TRUE(waitUntil([&] { return page->searched(); }));
            EXPECT_EQ(resultIds(), QStringList{"new"});
            EXPECT_FALSE(page->error());
        }
        // The page has to be gone before the next round, which opens a new one and starts without
        // results, error or ticket from this case.
        navigator->pop();
        ASSERT_TRUE(waitUntil([&] { return page.isNull(); }));
    }
}

TEST_F(NewMessageScreenTest, TheSearchKeySearchesAtOnceAndTheTimerSendsNothingMore)
{
    answers.insert("ben", QJsonArray{person("u2", "ben")});
    openSearch();
    // This edit starts the pause, and the key press follows with no time passing, so the first
    // request can only come from the key.
    type("ben");
    QTest::keyClick(page->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->searched(); }));
    EXPECT_EQ(queries(), QStringList{"ben"});
    // Well past the 250 ms that the edit started. A timer left running after the key press would
    // add a second "ben" to the list.
    clock->advance(1000ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(queries(), QStringList{"ben"});
    EXPECT_EQ(page->field()->maxLength(), 100);

    // Closing drops an answer still under way.
    held.insert("benn");
    // The reply is held so that the page can be popped while its search is still waiting.
    type("benn");
    clock->advance(250ms);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    const quint64 before = page->ticket();
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return page.isNull(); }));
    Q_UNUSED(before);
    // The answer is let go only after the page has been deleted, so the end of the search must not
    // touch the page.
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 0; }));
}

TEST_F(NewMessageScreenTest, RowsAreTitledByNameThenUsernameThenUserAndOpenTheConversation)
{
    // The title falls back from the display name to the username and then to "User", while the
    // handle uses the username alone. A missing and a null name come out alike, as "User" and a
    // bare "@", and the number 42 is shown as text.
    const struct {
        QJsonObject user;
        QString title;
        QString handle;
    } cases[] = {
        {person("a", "ada", "Ada Lovelace"), "Ada Lovelace", "@ada"},
        {person("b", "ben"), "ben", "@ben"},
        {person("c", QJsonValue::Undefined), "User", "@"},
        {person("d", QJsonValue::Null, QJsonValue::Null), "User", "@"},
        {person("e", 42), "42", "@42"},
    };
    QJsonArray all;
    for (const auto &c : cases) {
        EXPECT_EQ(NewMessageScreen::userTitle(c.user), c.title);
        all.append(c.user);
    }
    answers.insert("x", all);
    openSearch();
    type("x");
    clock->advance(250ms);
    // Rows follow the order of the answer, so row k belongs to cases[k] in the loop below.
    ASSERT_TRUE(waitUntil([&] { return page->rows().size() == 5; }));
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(page->rows().at(k)->findChild<QLabel *>("handle")->text(), cases[k].handle) << k;
    useCatalogueTheme("light");
    EXPECT_FALSE(saveScreenshot(navigator.get(), "new-message-light", QSize(420, 640)).isEmpty());
    useCatalogueTheme("dark");
    EXPECT_FALSE(saveScreenshot(navigator.get(), "new-message-dark", QSize(420, 640)).isEmpty());
    useCatalogueTheme("light");

    // The fake returns the requested recipient as the other user, so the conversation that opens
    // belongs to the row that was clicked.
    backend->on("POST", "/social/conversations", [](const RecordedRequest &request) {
        const QString recipient = request.json().toObject().value("recipientId").toString();
        return FakeReply::json(QJsonObject{{"conversation", QJsonObject{{"id", "c1"}, {"otherUser", QJsonObject{{"id", recipient}}}}}});
    });
    QTest::mouseClick(page->rows().at(1), Qt::LeftButton);
    ConversationScreen *conversation = nullptr;
    // The assignment inside the condition keeps the route found by the last poll; the cast gives
    // null while another page is on top.
    ASSERT_TRUE(waitUntil([&] { return (conversation = qobject_cast<ConversationScreen *>(navigator->topRoute())) != nullptr; }));
    // Row 1 is the user "b". The whole body is compared, so an extra field would fail as well as a
    // wrong id.
    EXPECT_EQ(backend->requestsTo("POST", "/social/conversations").at(0).json(), (QJsonObject{{"recipientId", "b"}}));
}

// ---- Public profiles ----

class PublicProfileTest : public InboxTest {
protected:
    // The pointer is good only until the view is popped, so callers finish their checks on it
    // first.
    DmPublicProfileScreen *show(const QJsonObject &profile)
    {
        auto *view = new DmPublicProfileScreen(api, profile);
        pushes.emplace_back(navigator->push(view, "DmPublicProfileScreen"));
        return view;
    }
};

TEST_F(PublicProfileTest, FactsNameAndHandle)
{
    // A numeric 1 counts as a student, the text "true" does not. An activity without a label of
    // its own, such as "tutoring", is shown as it came. The business name is a fact and not the
    // title, which stays "shop". Without any name the handle is "@User", unlike the bare "@" in
    // the search rows.
    const struct {
        const char *name;
        QJsonObject profile;
        QStringList facts;
        QString title;
        QString handle;
    } cases[] = {
        {"student with an institution",
         QJsonObject{{"id", "s"}, {"username", "tendai"}, {"displayName", "Tendai"}, {"isStudent", 1}, {"university", "University of Zimbabwe"}},
         {"Student", "University of Zimbabwe"}, "Tendai", "@tendai"},
        {"student flag as text", QJsonObject{{"id", "s"}, {"username", "t"}, {"isStudent", "true"}}, {}, "t", "@t"},
        {"business with activities",
         QJsonObject{{"id", "b"}, {"username", "shop"}, {"businessName", "Campus Mart"}, {"isStudent", false},
                     {"activities", QJsonArray{"marketplace", "services", "accommodation", "tutoring"}}},
         {"Campus Mart", "Marketplace", "Services", "Accommodation", "tutoring"}, "shop", "@shop"},
        {"neither name", QJsonObject{{"id", "n"}}, {}, "User", "@User"},
    };
    for (const auto &c : cases) {
        QStringList facts;
        for (const auto &fact : DmPublicProfileScreen::facts(c.profile))
            facts << fact.second;
        EXPECT_EQ(facts, c.facts) << c.name;
        DmPublicProfileScreen *view = show(c.profile);
        // None of these profiles sets isProvider, so the view shows its own content.
        EXPECT_EQ(view->providerPage(), nullptr) << c.name;
        EXPECT_EQ(view->factTexts(), c.facts) << c.name;
        EXPECT_EQ(view->nameText(), c.title) << c.name;
        EXPECT_EQ(view->handleText(), c.handle) << c.name;
        navigator->pop();
    }
    // The other half of each pair depends on the kind of fact. In the business case the name comes
    // first, so index 1 is its first activity.
    EXPECT_EQ(DmPublicProfileScreen::facts(cases[0].profile).at(0).first, "school");
    EXPECT_EQ(DmPublicProfileScreen::facts(cases[2].profile).at(0).first, "business");
    EXPECT_EQ(DmPublicProfileScreen::facts(cases[2].profile).at(1).first, "check_circle");
}

TEST_F(PublicProfileTest, AProviderIsHandedToTheProvidersPageForTrueAndOneOnly)
{
    // The number 2 is refused, so the flag is compared with one and not just tested for being
    // non-zero.
    const struct {
        QJsonValue flag;
        bool provider;
    } cases[] = {{true, true}, {1, true}, {1.0, true}, {"true", false}, {2, false}, {false, false}, {QJsonValue::Null, false}};
    for (const auto &c : cases) {
        const QJsonObject profile{{"id", "p"}, {"username", "farai"}, {"businessName", "Ndlovu Homes"}, {"isProvider", c.flag}};
        // The view is never pushed, so the choice of the provider's page has to be made while it
        // is constructed.
        DmPublicProfileScreen view(api, profile);
        auto *provider = qobject_cast<ProviderProfileScreen *>(view.providerPage());
        EXPECT_EQ(provider != nullptr, c.provider) << c.flag.toVariant().toString().toStdString();
        if (provider)
            EXPECT_EQ(provider->profile(), profile);
    }
}

TEST_F(PublicProfileTest, PhotoPostsAndCatalogue)
{
    // The wildcard covers both users of this test, u9 and u8.
    backend->on("GET", "/social/users/*/stats", FakeReply::json(QJsonObject{{"postCount", 4}, {"followerCount", 2}, {"followingCount", 1},
                                                                          {"canFollow", true}, {"isFollowing", false}}));
    // Without a photo: the person icon, and a click does nothing.
    DmPublicProfileScreen *plain = show(QJsonObject{{"id", "u9"}, {"username", "ruva_m"}});
    ASSERT_NE(plain->photo()->findChild<QLabel *>("personIcon"), nullptr);
    // Taken before the click, so that a page pushed by it would show as a greater depth.
    const int depth = navigator->depth();
    QTest::mouseClick(plain->photo(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->depth(), depth);
    EXPECT_EQ(plain->catalogueButton(), nullptr);
    auto *summary = plain->findChild<ProfileSocialSummary *>();
    ASSERT_NE(summary, nullptr);
    ASSERT_TRUE(waitUntil([&] { return summary->countText(0) == "4"; }));

    // "View posts" opens the posts under the handle.
    static_cast<QPushButton *>(plain->viewPosts())->click();
    UserReelsScreen *reels = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (reels = qobject_cast<UserReelsScreen *>(navigator->topRoute())) != nullptr; }));
    EXPECT_EQ(reels->userId(), "u9");
    EXPECT_EQ(reels->username(), "ruva_m");
    navigator->pop();

    // With a photo: a click opens it; a business shows its catalogue.
    DmPublicProfileScreen *shop = show(QJsonObject{{"id", "u8"}, {"username", "campusmart"}, {"accountType", "business"},
                                                   {"photoUrl", "https://example.org/p.jpg"}});
    // The account type alone is enough for the button; this profile lists no activities and sets
    // no flag.
    EXPECT_NE(shop->catalogueButton(), nullptr);
    EXPECT_EQ(static_cast<QPushButton *>(shop->catalogueButton())->text(), "View catalogue");
    QTest::mouseClick(shop->photo(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ProfilePhotoScreen *>(navigator->topRoute()) != nullptr; }));
    navigator->pop();

    // Each profile has a single key, which shows what that key decides by itself. Among the
    // activities "services" brings a catalogue and "tutoring" does not.
    const struct {
        QJsonObject profile;
        bool catalogue;
    } catalogues[] = {
        {{{"hasCatalogue", 1}}, true},     {{{"isProvider", true}}, true},         {{{"accountType", "landlord"}}, true},
        {{{"activities", QJsonArray{"services"}}}, true}, {{{"activities", QJsonArray{"tutoring"}}}, false},
        {{{"accountType", "student"}}, false},
    };
    for (const auto &c : catalogues)
        EXPECT_EQ(hasBusinessCatalogue(c.profile), c.catalogue) << QJsonDocument(c.profile).toJson().toStdString();
}

TEST_F(PublicProfileTest, LoadingFailsWithRetryThenShowsTheProfileOnce)
{
    backend->on("GET", "/social/users/u1/profile", FakeReply::error(404, "NOT_FOUND", "This person was not found"));
    backend->on("GET", "/social/users/*/stats", FakeReply::json(QJsonObject{{"postCount", 0}}));
    auto *screen = new PublicUserProfileScreen(api, "u1");
    pushes.emplace_back(navigator->push(screen, "PublicUserProfileScreen"));
    // Checked straight after the push, before the event loop can deliver the failure.
    EXPECT_TRUE(screen->loading());
    ASSERT_TRUE(waitUntil([&] { return !screen->loading(); }));
    EXPECT_EQ(screen->failureView()->message(), "This person was not found (NOT_FOUND, HTTP 404)");
    EXPECT_EQ(screen->failureView()->retryButton()->text(), "Retry");
    EXPECT_EQ(screen->profileView(), nullptr);
    useCatalogueTheme("light");
    EXPECT_FALSE(saveScreenshot(navigator.get(), "public-profile-failure-light", QSize(420, 640)).isEmpty());

    // The new reply must be in place before the click, since the retry asks the same path again.
    backend->on("GET", "/social/users/u1/profile",
                FakeReply::json(QJsonObject{{"profile", QJsonObject{{"id", "u1"}, {"username", "tendai"}, {"displayName", "Tendai Moyo"},
                                                                    {"isStudent", true}, {"university", "University of Zimbabwe"},
                                                                    {"isVerified", true}}}}));
    screen->failureView()->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return screen->profileView() != nullptr; }));
    EXPECT_EQ(screen->profileView()->nameText(), "Tendai Moyo");
    // The verified flag adds no fact, so only the two student entries appear.
    EXPECT_EQ(screen->profileView()->factTexts(), (QStringList{"Student", "University of Zimbabwe"}));
    // The failed request and the retry make two; showing the profile does not fetch it again.
    EXPECT_EQ(backend->count("GET", "/social/users/u1/profile"), 2);
    EXPECT_FALSE(saveScreenshot(navigator.get(), "public-profile-light", QSize(420, 720)).isEmpty());
    useCatalogueTheme("dark");
    EXPECT_FALSE(saveScreenshot(navigator.get(), "public-profile-dark", QSize(420, 720)).isEmpty());
    useCatalogueTheme("light");
}

} // namespace
} // namespace nestova::test
