/*
 * Renders the provider profile, its rating dialog, the ratings panel as its owner sees it and the
 * market ratings widgets to image files, in two themes and at several sizes. The fixture's setup
 * loads the fake backend with canned replies, and the test then pushes each view on the navigator,
 * waits for its data and captures it. Captures share a table of corner colours: the light pass
 * fills it and the dark pass compares against it, so light must run first.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPlainTextEdit>
#include <QToolButton>

#include "app/config/campus_palette.h"
#include "app/screens/marketplace/market_ratings_panel.h"
#include "app/screens/provider/provider_profile_screen.h"
#include "app/services/business/marketplace_api.h"
#include "app/widgets/market_rating_label.h"
#include "app/widgets/segmented_control.h"
#include "engine/theme/theme_scope.h"
#include "tests/screens/provider/ratings_fixture.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

class ProviderScreenshotsTest : public RatingsFixture {
protected:
    void SetUp() override
    {
        // The base setup has to come first, since the calls below register their replies on the
        // fixture's backend.
        RatingsFixture::SetUp();
        installStayRoutes(*backend);
        // The three reviews cover different row shapes: a name with text, a null username with an
        // empty review, and a name with a short text.
        QJsonObject withReview = reviewJson("r1", 5, "rudo.c", "Quick to answer and the cottage was exactly as in the photos.");
        QJsonObject plain = reviewJson("r2", 3, QString(), QString());
        plain.insert("username", QJsonValue::Null);
        QJsonObject third = reviewJson("r3", 4, "chipo.lets", "Fair landlord.");
        QJsonObject page = ratingsPageJson(4.2, 9, {withReview, plain, third}, "c1", true,
                                           QJsonObject{{"stars", 4}, {"review", "Good"}, {"hidden", true}});
        // The star counts add up to the 9 ratings passed above: 4 + 3 + 1 + 1.
        page.insert("distribution", QJsonObject{{"5", 4}, {"4", 3}, {"3", 1}, {"1", 1}});
        backend->on("GET", "/social/users/*/ratings", FakeReply::json(page));
        backend->on("GET", "/social/users/*/stats", FakeReply::json(QJsonObject{{"postCount", 4}, {"followerCount", 12},
                                                                              {"followingCount", 3}, {"canFollow", true},
                                                                              {"isFollowing", false}}));
        QJsonArray listings;
        for (const char *title : {"Garden room in Mount Pleasant", "Shared room for two near UZ",
                                  "Cottage for three by HIT, self-contained with its own kitchen and bathroom"}) {
            QJsonObject listing = sampleListing(QString::fromLatin1(title));
            // The title doubles as the id, which gives the three listings distinct ids. The third
            // title is long on purpose of layout: it has to fit the 420 pixel shot as well as the
            // 1100 pixel one.
            listing.insert("id", QString::fromLatin1(title));
            listing.insert("ownerId", "prov-1");
            listing.insert("status", "active");
            listing.insert("title", QString::fromLatin1(title));
            listing.insert("city", "Harare");
            listing.insert("images", QJsonArray());
            listings.append(listing);
        }
        backend->on("GET", "/accommodation", FakeReply::json(QJsonObject{{"listings", listings}, {"hasMore", true}}));
    }

    // Saves the navigator at `size` under `name` and checks the page's background at a corner,
    // which must differ between the light and the dark shot.
    void shoot(const QString &name, QSize size, bool dark)
    {
        navigator.resize(size);
        // Lets pending resize and layout events run, so the capture shows the new size and not the
        // previous geometry.
        QCoreApplication::processEvents();
        const QString file = saveScreenshot(&navigator, name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")), size);
        ASSERT_FALSE(file.isEmpty());
        // Reads the saved file back, so the check covers what was written to disk. The sample lies
        // 3 pixels in from the bottom left; in an image 1300 high that is (3, 1297).
        const QColor corner = QImage(file).pixelColor(3, QImage(file).height() - 3);
        // Only a page route is compared with the scaffold colour. With another kind of route on
        // top, such as a dialog, just the light and dark comparison below applies.
        if (navigator.topRouteKind() == Navigator::RouteKind::Page)
            EXPECT_TRUE(nearColour(corner, QColor::fromRgba(ThemeScope::of(navigator.topRoute()).scaffoldBackground), 10))
                << name.toStdString();
        if (dark)
            EXPECT_FALSE(nearColour(corner, corners.value(name), 24)) << name.toStdString();
        else
            corners.insert(name, corner);
    }

    // Corner colour of each light shot, keyed by the name without its theme suffix so that the
    // dark shot finds its counterpart.
    QHash<QString, QColor> corners;
};

// The provider's page (reviews and places), the rating dialog, the own view and the market
// panel and label, light and dark, wide and narrow.
TEST_F(ProviderScreenshotsTest, ProviderPagesInLightAndDarkWideAndNarrow)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        useCatalogueTheme(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        auto *screen = new ProviderProfileScreen(social(), QJsonObject{{"id", "prov-1"},
                                                                       {"username", "farai.homes"},
                                                                       {"businessName", "Ndlovu Student Homes"},
                                                                       {"isStudent", 1},
                                                                       {"university", "University of Zimbabwe"},
                                                                       {"isProvider", true}});
        pages.push_back(std::make_unique<Pending<QVariant>>(navigator.push(screen, QStringLiteral("ProviderProfileScreen"))));
        // The panel may not exist yet, so the null test must come before the loading test.
        ASSERT_TRUE(waitUntil([&] { return screen->ratingsPanel() && !screen->ratingsPanel()->initialLoading(); }));
        ProviderRatingsPanel *panel = screen->ratingsPanel();
        shoot("provider_profile_reviews_wide", QSize(1100, 1300), dark);
        // The stars of the summary are amber whatever the theme.
        const QWidget *star = panel->summaryBox()->findChild<QWidget *>("star1");
        EXPECT_TRUE(nearColour(drawnColour(screen, star, QPoint(star->width() / 2, star->height() / 2 + 1)),
                               QColor::fromRgba(CampusPalette::of(screen).ratingStar()), 40));
        shoot("provider_profile_reviews_narrow", QSize(420, 1300), dark);

        panel->rateButton()->click();
        ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }));
        // Picks a star and fills in the text so the shot shows a completed form.
        dialog()->starButton(4)->click();
        dialog()->reviewField()->setPlainText("Friendly landlord, very close to campus.");
        shoot("provider_rating_dialog", QSize(900, 800), dark);
        dialog()->cancelButton()->click();
        // The dialog must be gone before the tab changes; otherwise it could cover the next shots,
        // and the later pop could take it instead of the page.
        ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));

        screen->selectTab(ProviderProfileScreen::kPlacesTab);
        ASSERT_TRUE(waitUntil([&] { return screen->placesLoaded() && !screen->loadingPlaces(); }));
        shoot("provider_profile_places_wide", QSize(1100, 1100), dark);
        shoot("provider_profile_places_narrow", QSize(420, 1100), dark);
        navigator.pop();

        auto *own = show(new ProviderRatingsPanel(social(), "prov-1", true, "lister"));
        ASSERT_TRUE(waitUntil([&] { return !own->initialLoading(); }));
        shoot("provider_ratings_own_view", QSize(720, 600), dark);
        navigator.pop();

        // The layout makes the labels and the panel children of the host, so they are destroyed
        // along with it. The second label has a count of 0, the case without ratings.
        auto *host = new QWidget;
        auto *column = new QVBoxLayout(host);
        column->addWidget(new MarketRatingLabel(4.26, 8));
        column->addWidget(new MarketRatingLabel(3.5, 0));
        auto *market = new MarketRatingsPanel(std::make_shared<MarketplaceApi>(std::make_shared<AccommodationApi>()), "i1",
                                              "product", false);
        // Registered before the host is shown and before the wait below runs events, so the
        // panel's request finds an empty ratings page.
        backend->on("GET", "/marketplace/i1/ratings", FakeReply::json(ratingsPageJson(0, 0, {})));
        column->addWidget(market);
        show(host);
        ASSERT_TRUE(waitUntil([&] { return !market->panel()->initialLoading(); }));
        shoot("market_ratings_empty", QSize(720, 600), dark);
        navigator.pop();
        // Deferred deletions are not delivered by an ordinary processEvents call at this level.
        // Flushing them here destroys widgets already queued for deletion before the next pass
        // switches theme.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace nestova::test
