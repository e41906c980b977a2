/*
 * Builds the applications list, the application bubble and the Activity page in known states,
 * saves a picture of them and samples drawn pixels to check that the theme's colours reach the
 * widgets. The page tests choose the theme, size the navigator, push a screen, wait for its data,
 * take the picture and pop the route, so the next pass starts from the same stack. What the
 * backend answers is steered through the fixture's `applications` list and through flags that must
 * be set before a screen asks. The last tests change the theme after building and tap a bubble.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QMap>
#include <QTest>

#include "app/config/brand_colors.h"
#include "app/config/campus_palette.h"
#include "app/screens/accommodation/application_message.h"
#include "app/screens/accommodation/notifications_screen.h"
#include "app/screens/accommodation/notifications_screen_rows.h"
#include "engine/theme/theme_scope.h"
#include "tests/screens/accommodation/applications_fixture.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// The colour drawn most often in `image` other than `background`: the ink of a text or an icon.
QColor mainInk(const QImage &image, QColor background)
{
    // Counts exact colours. The smoothed edges of letters spread over many shades with few pixels
    // apiece, so the solid ink gets the highest count.
    QMap<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Drops the background together with blends close to it; without this the background
            // would win for nearly any text.
            if (!nearColour(c, background, 40))
                ++counts[c.rgb()];
        }
    // Stays 0 when no pixel differs from the background, and the result is then plain black. On a
    // tie the lower colour value wins, because the map runs in key order and the test below is a
    // strict `>`.
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

// Gives its tests four records for the two sides of the list: a1 and a2 have u1 in the third
// argument and appear for the provider, a3 and a4 have u1 in the fourth and appear for the
// student.
class ApplicationsScreenshotsTest : public ApplicationsFixture {
protected:
    void SetUp() override
    {
        // An override replaces the base set-up, so it has to be called by hand, before this class
        // puts its own records in place.
        ApplicationsFixture::SetUp();
        QJsonObject pending = applicationJson("a1", "L1", "u1", "s2");
        // Long enough to put the title's layout under strain on the 420 wide cards.
        pending.insert("listingTitle", "Garden room in Mount Pleasant, ten minutes from the main gate");
        QJsonObject accepted = applicationJson("a2", "L2", "u1", "s3", "accepted");
        accepted.insert("studentName", "Rudo Chikore");
        // Edge values for one card: nobody needed any more, the fee flag as the number 1 instead
        // of a boolean, and no phone number.
        accepted.insert("studentsNeeded", 0);
        accepted.insert("bookingFeeIncluded", 1);
        accepted.remove("studentPhone");
        QJsonObject declined = applicationJson("a3", "L3", "p9", "u1", "rejected");
        // Text where a number could stand, and a value beyond the 90 degrees a latitude can reach.
        // The price on the next line is text too.
        declined.insert("latitude", "91");
        declined.insert("monthlyPrice", "95.50");
        QJsonObject sent = applicationJson("a4", "L4", "p9", "u1", "pending");
        // A record with no price at all, unlike a3, whose price is present as text.
        sent.remove("monthlyPrice");
        sent.insert("studentGenders", QJsonArray{"female"});
        applications = {pending, accepted, declined, sent};
    }
};

// Both views at a wide and a narrow width, light and dark; the card surfaces follow the theme.
TEST_F(ApplicationsScreenshotsTest, BothViewsLightAndDarkWideAndNarrow)
{
    // Holds one colour per theme. The inner passes overwrite it, so the comparison at the end uses
    // the last pass of each theme: the student view at width 420.
    QMap<QString, QColor> cards;
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QLatin1String(theme));
        for (const bool provider : {true, false}) {
            for (const int width : {1280, 420}) {
                navigator.resize(width, 900);
                open(std::nullopt, provider);
                // The record expected on the chosen side; a wrong side or a failed load leaves no
                // such row and stops the test here.
                const QString first = provider ? "a1" : "a3";
                ASSERT_NE(row(first), nullptr);
                screen->list()->scrollToStart();
                const QString name = QStringLiteral("applications_%1_%2-%3")
                                         .arg(provider ? "provider" : "student")
                                         .arg(width)
                                         .arg(QLatin1String(theme));
                EXPECT_FALSE(saveScreenshot(&navigator, name, QSize(width, 900)).isEmpty());
                // Looked up again after the scroll and the picture, so that the sample does not
                // depend on a row pointer taken before them.
                ApplicationRow *card = row(first);
                // The sample lies 6 pixels in from the card's right and bottom edges, 4 from the
                // shrinking and 2 from the point, clear of the border. With a right edge at 399
                // the shrunk one is 395 and the sampled x is 393.
                const QRect inside = card->geometry().card.adjusted(4, 4, -4, -4);
                cards[QLatin1String(theme)] = drawnColour(&navigator, card, QPoint(inside.right() - 2, inside.bottom() - 2));
                navigator.pop();
            }
        }
    }
    // Equal colours here would mean that the cards ignored the theme.
    EXPECT_FALSE(nearColour(cards["light"], cards["dark"], 30));
}

// The application bubble: white on the user's own (dark) bubble; violet and navy on the other
// side's in light themes.
TEST_F(ApplicationsScreenshotsTest, ApplicationBubbleColours)
{
    useCatalogueTheme(QStringLiteral("light"));
    const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    // The marker takes the first line and holds two ids parted by a colon; the text for the reader
    // starts after the line break.
    const QString body = "[[nestova:application:" + id + ":" + id + "]]\nI would like to apply for this place.";
    struct Case {
        bool own;
        QColor background, link, text;
    };
    // The background belongs to the holder, standing for the chat bubble around the message. The
    // expected inks are compared with a tolerance of 8, much tighter than the 40 used to tell ink
    // from background.
    const Case cases[] = {
        {true, QColor(0x4F, 0x3E, 0x94), Qt::white, Qt::white},
        {false, Qt::white, QColor::fromRgba(brand::kViolet), QColor(0x17, 0x29, 0x5C)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.own);
        QWidget holder;
        // Makes the holder paint its Window colour, the same colour `mainInk` is told to leave
        // out.
        holder.setAutoFillBackground(true);
        QPalette palette = holder.palette();
        palette.setColor(QPalette::Window, c.background);
        holder.setPalette(palette);
        // Created before the holder is shown, so it appears together with its parent and needs no
        // `show()` of its own.
        auto *bubble = new ApplicationMessage(api, body, c.own, &holder);
        holder.resize(bubble->size());
        holder.show();
        saveScreenshot(&holder, c.own ? "application_bubble_own-light" : "application_bubble_other-light", holder.size());
        // A label's geometry is relative to its parent, yet it is used here as a rectangle of the
        // holder. That fits as long as the bubble stays at the holder's top left corner and the
        // labels are its direct children.
        const QImage link = holder.grab(bubble->linkLabel()->geometry()).toImage();
        const QImage text = holder.grab(bubble->textLabel()->geometry()).toImage();
        EXPECT_TRUE(nearColour(mainInk(link, c.background), c.link, 8)) << mainInk(link, c.background).name().toStdString();
        EXPECT_TRUE(nearColour(mainInk(text, c.background), c.text, 8)) << mainInk(text, c.background).name().toStdString();
    }
}

// The Activity page with read and unread notices of several kinds, light and dark, wide and
// narrow; unread titles carry the accent dot.
TEST_F(ApplicationsScreenshotsTest, ActivityPageLightAndDarkWideAndNarrow)
{
    QJsonArray list;
    // A notice counts as unread by having no `readAt`; the key is left out, not set to null. n1 to
    // n3 are unread, n4 and n5 read.
    const auto add = [&](const QString &id, const QString &type, const QString &title, const QString &body, bool read) {
        QJsonObject n{{"id", id}, {"type", type}, {"title", title}, {"body", body}, {"data", QJsonObject()}};
        if (read)
            n.insert("readAt", "2026-12-01T10:00:00Z");
        list.append(n);
    };
    add("n1", "application", "New application", "Tendai Moyo applied for Garden room in Mount Pleasant", false);
    add("n2", "message", "New message", "Rudo: Is the room still free from January?", false);
    add("n3", "spillbox", "New SpillBox answers", "3 new answers in Campus Life", false);
    // An empty body, to show a row that has a title alone.
    add("n4", "user_follow", "Farai Ndlovu started following you", "", true);
    add("n5", "market_alert", "A new item matches your alert",
        "Desk lamp, USD 12 — in Harare, near the university. Open it before it goes.", true);
    backend->on("GET", "/social/notifications", FakeReply::json(QJsonObject{{"notifications", list}}));
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QLatin1String(theme));
        for (const int width : {1280, 420}) {
            navigator.resize(width, 700);
            auto *activity = new NotificationsScreen(api);
            Pending<QVariant> pushing(navigator.push(activity, QStringLiteral("NotificationsScreen")));
            // n5 is the last notice, so waiting for its row as well as for the load keeps the
            // picture from being taken with rows still to come.
            ASSERT_TRUE(waitUntil([&] { return !activity->isLoading() && activity->list()->isLive("n5"); }));
            EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("activity_%1-%2").arg(width).arg(QLatin1String(theme)),
                                        QSize(width, 700))
                             .isEmpty());
            auto *unread = qobject_cast<NotificationRow *>(activity->list()->liveRow("n1"));
            ASSERT_NE(unread, nullptr);
            const MaterialTheme &t = ThemeScope::of(unread);
            // The dot's place is worked out from the row's own notice and current width, so the
            // sample follows the layout at both widths instead of relying on fixed numbers.
            const QRect dot = notificationRowGeometry(unread->notification(), unread->width(),
                                                      NotificationRowFonts::take()).dot;
            EXPECT_TRUE(nearColour(drawnColour(&navigator, unread, dot.center()),
                                   QColor::fromRgba(CampusPalette::fromTheme(t).accentOnSurface()), 20));
            navigator.pop();
        }
    }
}

// The pages around the lists: the placeholder while the first list loads, the empty text and
// the failure with "Retry", for the applications and the Activity page, light and dark.
TEST_F(ApplicationsScreenshotsTest, LoadingEmptyAndFailedPagesLightAndDark)
{
    // The handler captures both flags by reference and reads them when a request arrives, so they
    // must be set before the screen is pushed.
    bool failNotifications = false;
    bool holdNotifications = false;
    backend->on("GET", "/social/notifications", [&](const RecordedRequest &) {
        if (failNotifications)
            return FakeReply::error(409, QStringLiteral("LIST"), QStringLiteral("Notices are resting."));
        FakeReply reply = FakeReply::json(QJsonObject{{"notifications", QJsonArray()}});
        // A held reply is kept back until `releaseAll`, which keeps the page in its loading state
        // for the picture.
        if (holdNotifications)
            reply.held();
        return reply;
    });
    enum class Page { loading, empty, failed };
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QLatin1String(theme));
        navigator.resize(420, 700);
        for (const Page page : {Page::loading, Page::empty, Page::failed}) {
            const char *pageName = page == Page::loading ? "loading" : page == Page::empty ? "empty" : "failed";
            SCOPED_TRACE(std::string(theme) + " " + pageName);
            // The applications.
            applications = {};
            failApplications = page == Page::failed;
            holdApplications = page == Page::loading;
            // The last argument is false for the loading page, whose reply stays held until the
            // release below, so there is no finished list to wait for.
            open(std::nullopt, true, page != Page::loading);
            if (page == Page::loading) {
                ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
                EXPECT_TRUE(screen->isLoading());
            } else {
                const char *shown = page == Page::empty ? "applicationsEmpty" : "applicationsRetry";
                auto *part = screen->findChild<QWidget *>(QLatin1String(shown));
                ASSERT_NE(part, nullptr);
                EXPECT_TRUE(part->isVisible());
            }
            EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("applications_%1-%2").arg(QLatin1String(pageName), QLatin1String(theme)),
                                        QSize(420, 700))
                             .isEmpty());
            // Holding ends before the release, so a later request is not held as well. The
            // Activity part below also needs the held count back at zero, since it waits for
            // exactly 1.
            holdApplications = false;
            backend->releaseAll();
            navigator.pop();

            // The Activity page.
            failNotifications = page == Page::failed;
            holdNotifications = page == Page::loading;
            auto *activity = new NotificationsScreen(api);
            Pending<QVariant> pushing(navigator.push(activity, QStringLiteral("NotificationsScreen")));
            if (page == Page::loading) {
                ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
                EXPECT_TRUE(activity->isLoading());
            } else {
                const char *shown = page == Page::empty ? "notificationsEmpty" : "notificationsRetry";
                // This screen is pushed directly, not through the fixture's `open`, so its empty
                // or failed part has to be waited for. The search is repeated because the part may
                // not exist at first.
                ASSERT_TRUE(waitUntil([&] {
                    auto *part = activity->findChild<QWidget *>(QLatin1String(shown));
                    return part && part->isVisible();
                }));
            }
            EXPECT_FALSE(saveScreenshot(&navigator, QStringLiteral("activity_%1-%2").arg(QLatin1String(pageName), QLatin1String(theme)),
                                        QSize(420, 700))
                             .isEmpty());
            holdNotifications = false;
            backend->releaseAll();
            navigator.pop();
        }
    }
}

} // namespace
} // namespace nestova::test

namespace nestova::test {
namespace {

// A theme change after the screen is built redraws its cards and its bubble in the new colours.
TEST_F(ApplicationsScreenshotsTest, AThemeSwitchAfterBuildingRedrawsCardsAndBubble)
{
    useCatalogueTheme(QStringLiteral("light"));
    open(std::nullopt, true);
    ApplicationRow *card = row("a1");
    ASSERT_NE(card, nullptr);
    // The same point is sampled before and after the switch; the navigator is not resized in
    // between, so the two colours are comparable.
    const QPoint inside = card->geometry().card.adjusted(6, 6, -6, -6).bottomRight();
    const QColor lightCard = drawnColour(&navigator, card, inside);

    const QString id = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    auto *bubble = new ApplicationMessage(api, "[[nestova:application:" + id + ":" + id + "]]\nHello", false, screen);
    bubble->move(0, 0);
    // The screen is already visible, and Qt does not show a child added to a visible parent by
    // itself.
    bubble->show();
    const QString lightText = bubble->textLabel()->styleSheet();

    useCatalogueTheme(QStringLiteral("dark"));
    // Lets posted events run before the row is looked up again and sampled.
    QCoreApplication::processEvents();
    card = row("a1");
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(nearColour(drawnColour(&navigator, card, inside), lightCard, 30));
    // On the other side's bubble the navy text would not read on a dark bubble: it follows the theme.
    EXPECT_NE(bubble->textLabel()->styleSheet(), lightText);
    // `name()` gives "#17295c", the navy expected in the light theme, so this catches a sheet that
    // changed in some other way but kept that colour.
    EXPECT_FALSE(bubble->textLabel()->styleSheet().contains(QColor(0x17, 0x29, 0x5C).name()));
}

// A tap on the bubble of an application message opens that stay's applications.
TEST_F(ApplicationsScreenshotsTest, TappingTheBubbleOpensTheStaysApplications)
{
    const QString listing = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    // u1 stands in the student's place and the bubble below is the user's own, so the student view
    // is expected at the end.
    applications = {applicationJson("a9", listing, "p9", "u1")};
    auto *page = new QWidget;
    Pending<QVariant> pushing(navigator.push(page, QStringLiteral("Chat")));
    auto *bubble = new ApplicationMessage(api, "[[nestova:application:" + listing + ":" + listing + "]]\nHello", true, page);
    bubble->show();
    QTest::mouseClick(bubble, Qt::LeftButton);
    // The page opens some time after the click, so the test polls the top route. The cast gives
    // null while the chat page is still on top.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ApplicationsScreen *>(navigator.topRoute()) != nullptr; }));
    auto *opened = qobject_cast<ApplicationsScreen *>(navigator.topRoute());
    EXPECT_EQ(opened->listingId(), listing);
    EXPECT_FALSE(opened->isProviderView());
}

} // namespace
} // namespace nestova::test
