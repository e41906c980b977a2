/*
 * Drives the provider profile screen through its tabs, cards and buttons against a fake backend,
 * then checks what is shown, what was requested and which route ended on top. The fixture answers
 * GET /accommodation from two containers, pages and failPages, which are read as a request
 * arrives, so a test may change them between loads. A test fills them, calls open(), chooses the
 * places tab and waits with settle() before it reads the list. A further open() pushes another
 * screen on the same navigator and points screen at the newest.
 */
#include <gtest/gtest.h>

#include <QTest>

#include "app/screens/accommodation/stay_detail_page.h"
#include "app/screens/provider/provider_profile_screen.h"
#include "app/screens/user/user_reels_screen.h"
#include "app/widgets/segmented_control.h"
#include "tests/screens/provider/ratings_fixture.h"

namespace nestova::test {
namespace {

const QString kProvider = QStringLiteral("prov-1");

// Overwrites just the fields the tests vary on top of the shared sample listing. The empty images
// array leaves the cards no picture to fetch.
QJsonObject placeJson(const QString &id, const QString &owner = kProvider, const QString &status = QStringLiteral("active"),
                      const QString &title = QStringLiteral("Garden room"))
{
    QJsonObject listing = sampleListing(id);
    listing.insert("ownerId", owner);
    listing.insert("status", status);
    listing.insert("title", title);
    listing.insert("images", QJsonArray());
    return listing;
}

// Keeps the order of the list and any repeats, so one comparison checks which places are shown,
// their order and that none is doubled.
QStringList placeIds(const QList<StayListing> &places)
{
    QStringList out;
    for (const StayListing &place : places)
        out << place.id;
    return out;
}

class ProviderProfileTest : public RatingsFixture {
protected:
    void SetUp() override
    {
        RatingsFixture::SetUp();
        installStayRoutes(*backend);
        installSocialRoutes(*backend);
        backend->on("GET", "/accommodation", [this](const RecordedRequest &request) {
            const int page = request.queryValue("page").toInt();
            if (failPages.contains(page))
                return FakeReply::error(409, "PLACES_BUSY", "Places are busy.");
            QJsonArray listings;
            // QMap::value returns an empty list for an absent page without inserting it;
            // operator[] would grow the map and with it the hasMore computed below.
            for (const QJsonObject &place : pages.value(page))
                listings.append(place);
            // Pages are numbered from 1 without gaps, so the map's size is the last page: with two
            // entries page 1 gives 1 < 2, more to come, and page 2 gives 2 < 2, the end.
            return FakeReply::json(QJsonObject{{"listings", listings}, {"hasMore", page < int(pages.size())}});
        });
    }
    ProviderProfileScreen *open(QJsonObject profile = {})
    {
        if (profile.isEmpty())
            profile = QJsonObject{{"id", kProvider}, {"username", "farai.homes"}, {"businessName", "Ndlovu Student Homes"},
                                  {"isProvider", true}};
        screen = new ProviderProfileScreen(social(), profile);
        // The wrapped push is stored in the fixture so that it outlives this method; a local would
        // be destroyed on return while the screen is still being used.
        pushed.push_back(std::make_unique<Pending<QVariant>>(navigator.push(screen, QStringLiteral("ProviderProfileScreen"))));
        QCoreApplication::processEvents();
        return screen;
    }
    int placeLoads() const { return backend->count("GET", "/accommodation"); }
    // Must follow the call that starts a load: with the flag already down it can return at once.
    // ASSERT_TRUE leaves only this helper when it fails, so the test body goes on after a timeout,
    // with the failure recorded.
    void settle() { ASSERT_TRUE(waitUntil([&] { return !screen->loadingPlaces(); })); }

    // Replies by page number. A number that is also in failPages gets the error instead, since
    // that set is looked at first.
    QMap<int, QList<QJsonObject>> pages;
    QSet<int> failPages;
    ProviderProfileScreen *screen = nullptr;
    std::vector<std::unique_ptr<Pending<QVariant>>> pushed;
};

// Places keep only the provider's own active listings; a listing seen again keeps its place
// and takes the new copy; without any, the tab says so.
TEST_F(ProviderProfileTest, PlacesAreTheProvidersActiveOnesWithoutDuplicates)
{
    // Of these six records x falls to its owner, r and z to their status, and the second a to the
    // repeat, which leaves a and b.
    pages[1] = {placeJson("a"), placeJson("x", "someone-else"), placeJson("r", kProvider, "rented"),
                placeJson("z", kProvider, "archived"), placeJson("b", kProvider, "active", "Old title"), placeJson("a")};
    pages[2] = {placeJson("b", kProvider, "active", "New title"), placeJson("c"), placeJson("y", "someone-else")};
    open();
    EXPECT_EQ(placeLoads(), 0); // nothing for Places before it is chosen
    // Tab buttons are keyed by their index as text: "1" is the places and "0" the reviews.
    screen->tabs()->button("1")->click();
    settle();
    EXPECT_EQ(placeIds(screen->places()), QStringList({"a", "b"}));
    EXPECT_EQ(screen->placeCards().size(), 2);
    EXPECT_EQ(screen->placesHeading()->text(), "Places by Ndlovu Student Homes");
    // The accessors give null for a widget that is not shown, so an ASSERT has to come before the
    // dereference.
    ASSERT_NE(screen->moreButton(), nullptr);
    EXPECT_EQ(screen->moreButton()->text(), "More places");

    screen->moreButton()->click();
    settle();
    EXPECT_EQ(placeIds(screen->places()), QStringList({"a", "b", "c"}));
    // Index 1 is still b: the newer copy replaced the old one where it stood instead of being
    // appended.
    EXPECT_EQ(screen->places()[1].title, "New title");
    EXPECT_EQ(screen->page(), 2);
    EXPECT_EQ(screen->moreButton(), nullptr);
    EXPECT_EQ(screen->emptyLabel(), nullptr);

    const QList<RecordedRequest> asked = backend->requestsTo("GET", "/accommodation");
    // Two requests for two pages: records dropped by the filter do not make the screen fetch more
    // to fill the gap. The size is asserted because the loop indexes the list.
    ASSERT_EQ(asked.size(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(asked[i].query, (QList<QPair<QString, QString>>{{"providerId", kProvider},
                                                                  {"page", QString::number(i + 1)},
                                                                  {"limit", "20"}}));

    // A provider with nothing active of their own.
    pages.clear();
    pages[1] = {placeJson("x", "someone-else"), placeJson("r", kProvider, "rented")};
    open();
    screen->selectTab(ProviderProfileScreen::kPlacesTab);
    settle();
    EXPECT_TRUE(screen->places().isEmpty());
    ASSERT_NE(screen->emptyLabel(), nullptr);
    EXPECT_EQ(screen->emptyLabel()->text(), "No active places yet.");

    // A record without an id asks for nobody's places (an empty provider would list everyone's).
    backend->clearRequests();
    // The owner is empty on purpose: a screen that merely compared it with its own missing id
    // would take this place as a match.
    pages[1] = {placeJson("x", "")};
    open(QJsonObject{{"username", "ghost"}});
    screen->selectTab(ProviderProfileScreen::kPlacesTab);
    settle();
    EXPECT_EQ(placeLoads(), 0);
    EXPECT_TRUE(screen->places().isEmpty());
    ASSERT_NE(screen->emptyLabel(), nullptr);
}

// Switching tabs never reloads the places; the ratings panel is made anew, and loads again,
// each time "Reviews" shows.
TEST_F(ProviderProfileTest, TabSwitchesKeepThePlacesAndRenewTheRatingsPanel)
{
    pages[1] = {placeJson("a")};
    const QString ratingsPath = QStringLiteral("/social/users/%1/ratings").arg(kProvider);
    open();
    ASSERT_NE(screen->ratingsPanel(), nullptr);
    EXPECT_EQ(screen->ratingsPanel()->subjectId(), kProvider);
    EXPECT_FALSE(screen->ratingsPanel()->ownView());
    EXPECT_EQ(screen->ratingsPanel()->subjectNoun(), "lister");
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", ratingsPath) == 1; }));

    screen->tabs()->button("1")->click();
    settle();
    EXPECT_EQ(screen->ratingsPanel(), nullptr);
    screen->tabs()->button("0")->click();
    ASSERT_NE(screen->ratingsPanel(), nullptr);
    // The count goes from 1 to 2 because the new panel sends its own request.
    ASSERT_TRUE(waitUntil([&] { return backend->count("GET", ratingsPath) == 2; }));
    screen->tabs()->button("1")->click();
    // Gives a wrongly repeated request the chance to go out before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(placeLoads(), 1);
    EXPECT_FALSE(screen->loadingPlaces());
    EXPECT_EQ(placeIds(screen->places()), QStringList({"a"}));
    EXPECT_EQ(screen->placeCards().size(), 1);
    EXPECT_EQ(screen->selectedTab(), ProviderProfileScreen::kPlacesTab);
}

// A failed page keeps the places shown; "Retry" asks the next page when places are shown and
// the first when none are, and "More places" stays beside it.
TEST_F(ProviderProfileTest, AFailedPageKeepsThePlacesAndRetryAsksTheRightPage)
{
    pages[1] = {placeJson("a")};
    pages[2] = {placeJson("b")};
    failPages = {1};
    open();
    screen->selectTab(ProviderProfileScreen::kPlacesTab);
    settle();
    ASSERT_NE(screen->errorLabel(), nullptr);
    EXPECT_EQ(screen->errorLabel()->text(), "Places are busy. (PLACES_BUSY, HTTP 409)");
    // A failure says nothing about how many places there are, so the empty text must not appear
    // with it.
    EXPECT_EQ(screen->emptyLabel(), nullptr);
    failPages.clear();
    screen->retryButton()->click();
    settle();
    EXPECT_EQ(backend->requestsTo("GET", "/accommodation").last().queryValue("page"), "1");
    EXPECT_EQ(placeIds(screen->places()), QStringList({"a"}));
    EXPECT_EQ(screen->errorLabel(), nullptr);

    // Now page 2 fails while a is on the screen, so the retry has to ask for page 2 again and
    // neither move on nor start over.
    failPages = {2};
    screen->moreButton()->click();
    settle();
    EXPECT_EQ(placeIds(screen->places()), QStringList({"a"}));
    EXPECT_EQ(screen->placeCards().size(), 1);
    ASSERT_NE(screen->retryButton(), nullptr);
    ASSERT_NE(screen->moreButton(), nullptr);
    failPages.clear();
    screen->retryButton()->click();
    settle();
    EXPECT_EQ(backend->requestsTo("GET", "/accommodation").last().queryValue("page"), "2");
    EXPECT_EQ(placeIds(screen->places()), QStringList({"a", "b"}));
}

// While a place opens, every card stops reacting: a second tap does nothing. The stay page
// comes with the user's profile; a failure shows one error and leaves the list.
TEST_F(ProviderProfileTest, TheOpeningFlagBlocksASecondTap)
{
    pages[1] = {placeJson("a", kProvider, "active", "First place"), placeJson("b", kProvider, "active", "Second place")};
    // The held reply freezes the opening between the tap and the new page, which is when the flag
    // and the disabled cards can be seen.
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "stu-9"}, {"isStudent", true}}}}).held());
    open();
    screen->selectTab(ProviderProfileScreen::kPlacesTab);
    settle();
    ASSERT_EQ(screen->placeCards().size(), 2);
    QTest::mouseClick(screen->placeCards()[0], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    EXPECT_TRUE(screen->opening());
    EXPECT_FALSE(screen->placeCards()[1]->isEnabled());
    QTest::mouseClick(screen->placeCards()[1], Qt::LeftButton);
    // Calls the method directly, past the disabled card: it ends at once, so the guard lies in
    // openPlace itself as well as in the widgets.
    Pending<void> direct(screen->openPlace(screen->places()[1]));
    EXPECT_TRUE(direct.isDone());
    QCoreApplication::processEvents();
    EXPECT_EQ(backend->count("GET", "/auth/me"), 1);
    backend->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteName() == "StayDetailPage"; }));
    auto *stay = qobject_cast<StayDetailPage *>(navigator.topRoute());
    ASSERT_NE(stay, nullptr);
    EXPECT_EQ(stay->listing().id, "a");
    EXPECT_EQ(stay->profile().id, "stu-9");
    EXPECT_FALSE(stay->alreadyApplied());
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return !screen->opening(); }));
    EXPECT_TRUE(screen->placeCards()[1]->isEnabled());

    backend->on("GET", "/auth/me", FakeReply::error(409, "NO_PROFILE", "Your profile is missing."));
    QTest::keyClick(screen->placeCards()[1], Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteKind() == Navigator::RouteKind::Dialog; }));
    QStringList texts;
    for (QLabel *label : navigator.topRoute()->findChildren<QLabel *>())
        texts << label->text();
    // The dialog's body is rich text around the sentence.
    EXPECT_TRUE(texts.join(" | ").contains(">Your profile is missing. (NO_PROFILE, HTTP 409)<")) << texts.join(" | ").toStdString();
    // The flag stays up while the error dialog is open and falls only after it is closed.
    EXPECT_TRUE(screen->opening());
    navigator.pop();
    ASSERT_TRUE(waitUntil([&] { return !screen->opening(); }));
    EXPECT_EQ(placeIds(screen->places()), QStringList({"a", "b"}));
}

// The header: the name falls back from the business name to the display name to the username;
// "Student" shows for true or 1; the university shows when present.
TEST_F(ProviderProfileTest, TheHeaderNamesTheProviderAndShowsItsChips)
{
    // An empty and a null business name both count as missing. For the student chip the text
    // "true" does not count, nor does the number 0.
    const struct {
        const char *name;
        QJsonObject profile;
        QString shown;
        QStringList chips;
    } cases[] = {
        {"business name", {{"businessName", "Ndlovu Homes"}, {"displayName", "Farai"}, {"username", "farai"}}, "Ndlovu Homes",
         {"Accommodation provider"}},
        {"empty business name", {{"businessName", ""}, {"displayName", "Farai"}, {"username", "farai"}}, "Farai",
         {"Accommodation provider"}},
        {"only a username", {{"businessName", QJsonValue::Null}, {"username", "farai"}, {"isStudent", true}}, "farai",
         {"Accommodation provider", "Student"}},
        {"student as 1", {{"displayName", "Tawanda"}, {"username", "tawanda"}, {"isStudent", 1}, {"university", "MSU"}},
         "Tawanda", {"Accommodation provider", "Student", "MSU"}},
        {"student as text", {{"username", "tawanda"}, {"isStudent", "true"}}, "tawanda", {"Accommodation provider"}},
        {"student 0", {{"username", "tawanda"}, {"isStudent", 0}, {"university", "UZ"}}, "tawanda",
         {"Accommodation provider", "UZ"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject profile = c.profile;
        profile.insert("id", kProvider);
        EXPECT_EQ(ProviderProfileScreen::displayName(profile), c.shown);
        EXPECT_EQ(ProviderProfileScreen::chipTexts(profile), c.chips);
        // Built on the stack and never pushed: the header needs neither a route nor loaded data,
        // and the view goes away with its row.
        ProviderProfileScreen view(social(), profile);
        EXPECT_EQ(view.nameLabel()->text(), c.shown);
        EXPECT_EQ(view.usernameLabel()->text(), "@" + profile.value("username").toString());
        EXPECT_EQ(view.shownChips(), c.chips);
        EXPECT_EQ(view.providerId(), kProvider);
    }
}

// The avatar opens the photo only when there is one; "View posts" opens the provider's posts
// under their username.
TEST_F(ProviderProfileTest, ThePhotoAndPostsOpenTheirPages)
{
    open(QJsonObject{{"id", kProvider}, {"username", "farai.homes"}});
    EXPECT_NE(screen->avatar()->findChild<QLabel *>("personIcon"), nullptr);
    const int depth = navigator.depth();
    QTest::mouseClick(screen->avatar(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator.depth(), depth);

    screen->postsButton()->click();
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteName() == "UserReelsScreen"; }));
    auto *reels = qobject_cast<UserReelsScreen *>(navigator.topRoute());
    EXPECT_EQ(reels->userId(), kProvider);
    EXPECT_EQ(reels->username(), "farai.homes");
    navigator.pop();

    // The picture address points at the local machine, so no outside host is involved; the check
    // needs just the route, not a loaded image.
    open(QJsonObject{{"id", kProvider}, {"username", "farai.homes"}, {"photoUrl", "http://127.0.0.1:9/farai.jpg"}});
    QTest::mouseClick(screen->avatar(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return navigator.topRouteName() == "ProfilePhotoScreen"; }));
}

} // namespace
} // namespace nestova::test
