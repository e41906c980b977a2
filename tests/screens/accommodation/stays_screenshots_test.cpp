/*
 * Opens the stays screen against a scripted backend, saves pictures of it and reads pixels back
 * from the saved files to check that colours follow the theme. The fixture prepares the rows, the
 * user and the photo replies before a test calls open(), and the tests then wait for the screen to
 * settle before each picture. Widget positions are mapped to the navigator, the widget being
 * photographed, so that the same coordinates can be looked up in the image.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/screens/accommodation/stay_card.h"
#include "app/screens/accommodation/stay_filter_sheet.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/widgets/card_grid_view.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/stay_photo.h"
#include "engine/theme/theme_scope.h"
#include "tests/screens/accommodation/stays_fixture.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

// Six stays with ids s0 to s5 cover the looks a card can have. Tests refer to them by id, so the
// row order and the edits by index in SetUp belong together.
class StaysScreenshotsTest : public StaysFixture {
protected:
    void SetUp() override
    {
        StaysFixture::SetUp();
        // A new shared cache for each test keeps photos fetched by an earlier test from standing
        // in for a request made here.
        RemoteContentCache::setShared(std::make_shared<RemoteContentCache>(QString()));
        const QColor colours[] = {QColor(0x5C, 0x8D, 0xD6), QColor(0xE0, 0x9F, 0x5A), QColor(0x6B, 0xB3, 0x7E)};
        for (int i = 0; i < 3; ++i)
            backend->on("GET", QStringLiteral("/photos/%1.png").arg(i), FakeReply::raw(encodedImage(colours[i], QSize(320, 200)), "image/png"));
        QList<QJsonObject> rows;
        const char *titles[] = {"Garden room in Mount Pleasant", "Shared room for two near UZ", "Cottage for three by HIT",
                                "Studio flat in Eastlea", "Room near Ascot shops", "Two-room flat in Avondale"};
        for (int i = 0; i < 6; ++i) {
            QJsonObject row = stayJson(QStringLiteral("s%1").arg(i), QString::fromLatin1(titles[i]));
            row.insert("city", i < 4 ? "Harare" : "Gweru");
            // s0, s1 and s2 get a photo the backend can serve. s3 gets none, and s4 is pointed
            // below at a path for which this fixture registers no reply, so the two reach the
            // placeholder by different routes.
            if (i < 3)
                row.insert("images", QJsonArray{backend->apiRoot() + QStringLiteral("/photos/%1.png").arg(i)});
            pages["browse"].append(row);
        }
        pages["browse"][1].insert("saved", true);
        pages["browse"][3].insert("stale", true);
        pages["browse"][3].insert("propertyType", "studio");
        pages["browse"][4].insert("images", QJsonArray{backend->apiRoot() + "/photos/gone.jpg"});
        pages["browse"][5].insert("status", "rented");
        pages["browse"][5].insert("studentsNeeded", 0);
        user = bothUser();
        pendingCount = 2;
    }
    void TearDown() override
    {
        StaysFixture::TearDown();
        // The shared cache outlives the fixture object, so it is put back here; otherwise tests
        // that run later in the process would inherit it.
        RemoteContentCache::resetShared();
    }

    // Settled means no longer loading, not loaded: the broken photo of s4 counts once it has
    // failed, so a wait on this can end. Cards that are not live are not looked at, and with no
    // live cards the answer is true.
    bool photosSettled() const
    {
        for (GridCard *card : screen->grid()->liveCards()) {
            const StayPhoto *photo = static_cast<StayCard *>(card)->photo();
            if (photo->state() == NetworkImage::State::Loading)
                return false;
        }
        return true;
    }
};

// A list that failed: the screen base's failure in place of the cards, with the server's sentence
// under it and Try again; light and dark.
TEST_F(StaysScreenshotsTest, AFailedListLightAndDark)
{
    backend->on("GET", "/accommodation", FakeReply::error(422, "UNREADABLE", "The stays could not be read."));
    QHash<QString, QColor> retryText;
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        open();
        ASSERT_TRUE(waitUntil([&] { return screen->bodyKind() == "error"; }));
        FailureView *failure = screen->bodyBase()->failureView();
        ASSERT_TRUE(failure->retryButton()->isVisibleTo(screen));
        EXPECT_EQ(failure->detail(), "The stays could not be read.");
        const QString file = saveScreenshot(&navigator, QStringLiteral("stays_failure-%1").arg(QLatin1String(theme)), QSize(800, 900));
        ASSERT_FALSE(file.isEmpty());
        // The button's rectangle in navigator coordinates, which match the picture's pixels
        // because the navigator itself is what was saved at 800 by 900.
        const QRect onShot(failure->retryButton()->mapTo(&navigator, QPoint()), failure->retryButton()->size());
        ASSERT_TRUE(QRect(QPoint(), QSize(800, 900)).contains(onShot)) << "Try again is below the window";
        retryText.insert(QLatin1String(theme), QImage(file).pixelColor(onShot.center()));
        navigator.pop();
        // Objects released with deleteLater are destroyed now, because processing events outside a
        // running event loop does not do it. The next round then opens its screen without the old
        // one lingering.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_FALSE(nearColour(retryText.value("light"), retryText.value("dark"), 24)) << "the button takes the theme's colours";
}

// The stays tab of a student who also lets rooms, with the pending banner, a filter summary,
// photos, a broken photo, a stale and a rented stay; light and dark, at three widths.
TEST_F(StaysScreenshotsTest, TheStaysTabInLightAndDarkAtThreeWidths)
{
    useCatalogueTheme(QStringLiteral("light"));
    open();
    // The filter call stays pending while the sheet is open, so it is held here, the sheet is
    // driven by hand, and the result is awaited after the show button is clicked.
    Pending<void> filtering(screen->filters());
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute()->findChild<StayFilterSheet *>() != nullptr; }));
    auto *sheet = navigator.topRoute()->findChild<StayFilterSheet *>();
    sheet->rentEdit()->setText("250");
    const int uz = sheet->campusBox()->findData("uz");
    // findData returns -1 when the entry is absent; the campus is then left as it was and the rest
    // of the test still runs.
    if (uz >= 0) {
        sheet->campusBox()->setCurrentIndex(uz);
        // Qt emits activated for a user's choice and not for setCurrentIndex, so the signal is
        // sent by hand to make the change count as picked.
        Q_EMIT sheet->campusBox()->activated(uz);
    }
    sheet->moreToggle()->setChecked(true);
    saveScreenshot(&navigator, "stays_filter_sheet-light", QSize(1280, 900));
    sheet->showButton()->click();
    ASSERT_TRUE(filtering.waitDone());
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading() && screen->banner()->isVisibleTo(screen); }));

    struct Width {
        int width;
        int columns;
    };
    // Filled during the light round and read during the dark one, keyed by window width. The light
    // theme must therefore come first in the loop.
    QHash<int, QColor> lightBackground;
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const Width w : {Width{1280, 3}, Width{800, 2}, Width{600, 1}}) {
            navigator.resize(w.width, 900);
            // Lets the resize reach the layout first, so that the wait below looks at the cards of
            // the new width and not at those of the previous one.
            QCoreApplication::processEvents();
            ASSERT_TRUE(waitUntil([&] { return photosSettled(); }));
            EXPECT_EQ(screen->grid()->columns(), w.columns) << w.width;
            const QString file = saveScreenshot(&navigator, QStringLiteral("stays_tab_%1-%2").arg(w.width).arg(QLatin1String(theme)),
                                                QSize(w.width, 900));
            ASSERT_FALSE(file.isEmpty());
            const QImage shot(file);
            // The page background beside the cards follows the theme.
            const QColor background = shot.pixelColor(4, shot.height() - 4);
            EXPECT_TRUE(nearColour(background, QColor::fromRgba(ThemeScope::of(screen->grid()).scaffoldBackground)))
                << theme << w.width;
            if (QLatin1String(theme) == QLatin1String("light"))
                lightBackground.insert(w.width, background);
            else
                EXPECT_FALSE(nearColour(background, lightBackground.value(w.width), 24)) << w.width;
            // The placeholders are checked at 1280 alone. With three columns, indexes 3 and 4 fall
            // at the start of the second row, while a single column would put them fourth and
            // fifth from the top.
            if (w.columns != 3)
                continue;
            // The placeholders (no photo, a broken one) are the same lavender in every theme.
            for (const char *id : {"s3", "s4"}) {
                auto *plain = static_cast<StayCard *>(screen->grid()->liveCard(QLatin1String(id)));
                ASSERT_NE(plain, nullptr) << id;
                EXPECT_TRUE(plain->photo()->showsPlaceholder()) << id;
                // The sample is taken 6 pixels in and 30 down from the photo's top left corner,
                // then mapped to the navigator to find the same spot in the picture.
                EXPECT_TRUE(nearColour(QColor(shot.pixel(plain->photo()->mapTo(&navigator, QPoint(6, 30)))), QColor(0xED, 0xE7, 0xF6)))
                    << theme << id;
            }
        }
    }
}

} // namespace
} // namespace nestova::test
