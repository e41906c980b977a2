/*
 * Renders the marketplace screens and widgets over a fake backend and saves screenshots in a light
 * and a dark theme, with a few checks on columns and colours that show the width and the theme
 * took effect. SetUp fills the fixture's `rows` and serves three generated photos, and a test
 * picks its theme before it opens a screen. Views with listing or store photos are shot once no
 * visible photo is still loading. Where a test opens a screen once per theme, it pops it and
 * flushes deferred deletes before the next pass, so two screens never share the navigator.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <QScrollBar>

#include "app/screens/marketplace/market_filter_sheet.h"
#include "app/services/utility/remote_content_cache.h"
#include "app/widgets/card_grid_view.h"
#include "app/widgets/failure_view.h"
#include "app/widgets/screen_base.h"
#include "app/widgets/market_item_card.h"
#include "app/widgets/market_photo.h"
#include "app/widgets/network_image.h"
#include "app/widgets/store_discovery_card.h"
#include "app/widgets/store_hours_summary.h"
#include "app/widgets/store_info_panel.h"
#include "app/widgets/store_photo_gallery.h"
#include "engine/theme/theme_scope.h"
#include "tests/screens/marketplace/marketplace_fixture.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

class MarketplaceScreenshotsTest : public MarketplaceFixture {
protected:
    void SetUp() override
    {
        MarketplaceFixture::SetUp();
        // A new shared cache for each test, so a photo fetched by one test cannot answer a request
        // of the next. TearDown resets it.
        RemoteContentCache::setShared(std::make_shared<RemoteContentCache>(QString()));
        const QColor colours[] = {QColor(0x5C, 0x8D, 0xD6), QColor(0xE0, 0x9F, 0x5A), QColor(0x6B, 0xB3, 0x7E)};
        for (int i = 0; i < 3; ++i)
            backend->on("GET", QStringLiteral("/photos/%1.png").arg(i),
                        FakeReply::raw(encodedImage(colours[i], QSize(320, 240)), "image/png"));
        const char *titles[] = {"Wireless earbuds with case", "Denim jacket, barely worn", "Scientific calculator",
                                "Desk lamp with USB charger", "Running shoes size 9", "Bag of rice, 10 kg"};
        const char *categories[] = {"electronics", "clothing", "stationery", "home", "sports", "groceries"};
        for (int i = 0; i < 6; ++i) {
            QJsonObject row = marketRow(QStringLiteral("m%1").arg(i), QString::fromLatin1(titles[i]), QString::fromLatin1(categories[i]));
            // Prices run 5, 12.5, 20, 27.5, 35 and 42.5, so all six lie under the maximum of 60
            // that the Market tab test enters in the filter sheet.
            row.insert("price", 5 + i * 7.5);
            // Rows 0 to 2 point at the three photos served above. Row 5 gets a path below that
            // SetUp does not serve, which makes it the broken photo.
            if (i < 3)
                row.insert("images", QJsonArray{backend->apiRoot() + QStringLiteral("/photos/%1.png").arg(i)});
            rows.append(row);
        }
        rows[0].insert("saved", true);
        rows[0].insert("ratingCount", 8);
        rows[0].insert("averageRating", 4.26);
        rows[3].insert("stale", true);
        rows[4].insert("status", "sold");
        rows[5].insert("images", QJsonArray{backend->apiRoot() + "/photos/gone.jpg"});
    }
    void TearDown() override
    {
        // The reverse of SetUp's order: the fixture goes first, and the cache it ran with is reset
        // afterwards.
        MarketplaceFixture::TearDown();
        RemoteContentCache::resetShared();
    }

    // Settled means no longer loading, so a photo that failed counts too; otherwise the broken one
    // would hold up the wait until it timed out. With no live cards the answer is true at once.
    // The cast requires a grid filled with MarketItemCard.
    bool photosSettled() const
    {
        for (GridCard *card : screen->grid()->liveCards())
            if (static_cast<MarketItemCard *>(card)->photo()->image()->state() == NetworkImage::State::Loading)
                return false;
        return true;
    }
};

// The Market tab with photos, a broken photo, a saved and rated, a stale and a sold item and a
// filter summary; light and dark, at three widths; and the filter sheet.
TEST_F(MarketplaceScreenshotsTest, TheMarketTabInLightAndDarkAtThreeWidths)
{
    useCatalogueTheme(QStringLiteral("light"));
    open();
    // The call to filters() is kept pending while the test works the sheet, and is awaited only
    // after the sheet's own button is clicked.
    Pending<void> filtering(screen->filters());
    ASSERT_TRUE(waitUntil([&] { return navigator.topRoute()->findChild<MarketFilterSheet *>() != nullptr; }));
    auto *sheet = navigator.topRoute()->findChild<MarketFilterSheet *>();
    sheet->chooseCity(QStringLiteral("Harare"));
    sheet->maximumEdit()->setText("60");
    saveScreenshot(&navigator, "market_filter_sheet-light", QSize(1280, 900));
    sheet->showButton()->click();
    ASSERT_TRUE(filtering.waitDone());
    // The chosen filters start a new load, so the shots below wait for the filtered list.
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));

    struct Width {
        int width;
        int columns;
    };
    // Filled in the light pass and read in the dark one, so "light" has to stay first in the loop.
    // For a width not yet stored, value() would give an invalid colour and the comparison would
    // mean nothing.
    QHash<int, QColor> lightBackground;
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const Width w : {Width{1280, 4}, Width{800, 4}, Width{460, 2}}) {
            navigator.resize(w.width, 900);
            // Lets the resize reach the grid before its live cards are asked about their photos.
            QCoreApplication::processEvents();
            ASSERT_TRUE(waitUntil([&] { return photosSettled(); }));
            EXPECT_EQ(screen->grid()->columns(), w.columns) << w.width;
            const QString file = saveScreenshot(&navigator, QStringLiteral("market_tab_%1-%2").arg(w.width).arg(QLatin1String(theme)),
                                                QSize(w.width, 900));
            ASSERT_FALSE(file.isEmpty());
            const QImage shot(file);
            // A point 4 px in from the left and from the bottom, at (4, 896) in a shot 900 px
            // high, meant to hit the page background and not a card.
            const QColor background = shot.pixelColor(4, shot.height() - 4);
            if (QLatin1String(theme) == QLatin1String("light"))
                lightBackground.insert(w.width, background);
            else
                EXPECT_FALSE(nearColour(background, lightBackground.value(w.width), 24)) << w.width;
        }
    }
    // The stores section.
    stores = {sampleMarketStore(QStringLiteral("st1"))};
    // No images, so the store gives the card no photo that the shot would have to wait for.
    stores[0].insert("images", QJsonArray());
    screen->chip("sections", "Stores")->click();
    ASSERT_TRUE(waitUntil([&] { return !screen->findChildren<StoreDiscoveryCard *>().isEmpty(); }));
    // The theme loop ended on dark, which still applies here.
    saveScreenshot(&navigator, "market_stores-dark", QSize(800, 900));
}

// A first page that failed: the screen base's failure below the head block, with its line of
// what to do and Retry; light and dark.
TEST_F(MarketplaceScreenshotsTest, AFailedListLightAndDark)
{
    QHash<QString, QColor> retryText;
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        // Set before open(), since opening the screen is what requests the first page.
        failPage = 1;
        open();
        ASSERT_EQ(screen->contentKind(), "error");
        QPushButton *retry = screen->contentBase()->failureView()->retryButton();
        ASSERT_TRUE(retry->isVisibleTo(screen));
        const QString file = saveScreenshot(&navigator, QStringLiteral("market_failure-%1").arg(QLatin1String(theme)), QSize(800, 900));
        ASSERT_FALSE(file.isEmpty());
        // The button's rectangle in the navigator's coordinates. These serve as image pixels
        // because the shot is 800 by 900, the size checked next.
        const QRect onShot(retry->mapTo(&navigator, QPoint()), retry->size());
        // Also protects the colour sample below: a point outside the image would give an invalid
        // colour instead of the button's.
        ASSERT_TRUE(QRect(QPoint(), QSize(800, 900)).contains(onShot)) << "Retry is below the window";
        retryText.insert(QLatin1String(theme), QImage(file).pixelColor(onShot.center()));
        navigator.pop();
        // Objects queued with deleteLater are not removed by a plain processEvents() here, so the
        // event is sent explicitly before the next pass opens a screen.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_FALSE(nearColour(retryText.value("light"), retryText.value("dark"), 24)) << "the button takes the theme's colours";
}

// Services mode, as the freelance tab will show it: rows of every delivery, a rated one, a
// paused one and a stale one with a long title, light and dark.
TEST_F(MarketplaceScreenshotsTest, ServiceRowsLightAndDark)
{
    // Drops the six products from SetUp; the photos it registered stay and are used again below.
    rows.clear();
    const char *deliveries[] = {"online", "mobile", "visit", "mobile", "online", "visit"};
    for (int i = 0; i < 6; ++i) {
        QJsonObject row = marketRow(QStringLiteral("s%1").arg(i),
                                    i == 2 ? QStringLiteral("Laptop repair, screen and keyboard replacement, cleaning and a "
                                                            "full check before the exams")
                                           : QStringLiteral("Service number %1").arg(i + 1),
                                    QStringLiteral("services"));
        row.insert("serviceDelivery", deliveries[i]);
        // Row 3, a mobile service, has an empty area, so the shot covers a row without one.
        row.insert("serviceArea", i == 3 ? "" : "Avondale and Mount Pleasant");
        row.insert("pricingType", QJsonArray{"fixed", "from", "hourly", "quote", "fixed", "from"}.at(i));
        // Rows 0, 2 and 4 take photos 0, 1 and 2, the three that exist; odd rows get none here.
        if (i % 2 == 0)
            row.insert("images", QJsonArray{backend->apiRoot() + QStringLiteral("/photos/%1.png").arg(i / 2)});
        rows.append(row);
    }
    rows[0].insert("ratingCount", 12);
    rows[0].insert("averageRating", 4.5);
    rows[0].insert("saved", true);
    // For a service, the status "sold" stands for the paused row named in the heading.
    rows[1].insert("status", "sold");
    rows[2].insert("stale", true);
    rows[2].insert("ratingCount", 3);
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        open(true, new QLabel(QStringLiteral("Tasks · Services")));
        navigator.resize(800, 900);
        QCoreApplication::processEvents();
        // Searches for photos by type, as photosSettled() assumes product cards. Hidden photos are
        // skipped so that they cannot hold up the wait.
        ASSERT_TRUE(waitUntil([&] {
            for (MarketPhoto *photo : screen->findChildren<MarketPhoto *>())
                if (photo->isVisible() && photo->image()->state() == NetworkImage::State::Loading)
                    return false;
            return true;
        }));
        // Scrolls down to bring later rows into the shot. The scroll bar limits the value to its
        // range, so a shorter list just stops at its end.
        screen->grid()->verticalScrollBar()->setValue(380);
        QCoreApplication::processEvents();
        ASSERT_FALSE(saveScreenshot(&navigator, QStringLiteral("market_service_rows-%1").arg(QLatin1String(theme)), QSize(800, 900))
                         .isEmpty());
        navigator.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The store views that have no page of their own yet: the card, the hours, the gallery.
TEST_F(MarketplaceScreenshotsTest, StoreViewsLightAndDark)
{
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        // On the stack, so the page and the widgets its layout gave it are destroyed at the end of
        // the pass, and there is nothing to pop.
        QWidget page;
        page.setObjectName(QStringLiteral("storeViewsPage"));
        page.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&page);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(16);
        QJsonObject json = sampleMarketStore(QStringLiteral("st1"));
        json.insert("images", QJsonArray{backend->apiRoot() + "/photos/0.png"});
        column->addWidget(new StoreDiscoveryCard(MarketStore::fromJson(json), [] {}));
        column->addWidget(new StorePhotoGallery({backend->apiRoot() + "/photos/1.png", backend->apiRoot() + "/photos/2.png"}, [](int) {}));
        // The hours mix plain ranges, a free text ("By appointment") and a closed day, so the
        // summary is drawn with all three forms.
        column->addWidget(new StoreInfoPanel(
            QStringLiteral("schedule"), QStringLiteral("Opening hours"),
            new StoreHoursSummary(QStringLiteral("Mon: 08:00–17:00; Tue: 08:00–17:00; Wed: 08:00–17:00; Thu: 08:00–17:00; "
                                                 "Fri: 08:00–17:00; Sat: By appointment; Sun: Closed"))));
        column->addStretch(1);
        page.resize(460, 900);
        // Shown before the wait, which looks at visible photos only and would otherwise pass at
        // once.
        page.show();
        ASSERT_TRUE(waitUntil([&] {
            for (MarketPhoto *photo : page.findChildren<MarketPhoto *>())
                if (photo->isVisible() && photo->image()->state() == NetworkImage::State::Loading)
                    return false;
            return true;
        }));
        ASSERT_FALSE(saveScreenshot(&page, QStringLiteral("market_store_views-%1").arg(QLatin1String(theme)), QSize(460, 900)).isEmpty());
    }
}

} // namespace
} // namespace nestova::test
