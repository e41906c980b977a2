#include <QJsonArray>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "app/config/deployment_settings.h"
#include "app/screens/marketplace/listing_link_screen.h"
#include "app/screens/marketplace/market_detail_screen.h"
#include "app/screens/marketplace/store_detail_screen.h"
#include "app/services/business/accommodation_exception.h"
#include "app/services/business/http_client.h"
#include "app/services/business/listing_share.h"
#include "app/services/communication/social_api.h"
#include "app/utils/campus_links.h"
#include "app/utils/failures.h"
#include "app/widgets/failure_view.h"
#include "engine/navigator.h"
#include "tests/support/app_test.h"
#include "tests/support/fake_social_routes.h"
#include "tests/support/market_fixtures.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_sync.h"
#include "tests/support/screenshot.h"

namespace nestova::test {
namespace {

using namespace std::chrono_literals;

const QString kIdShare = QStringLiteral("7d3c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6");

QString failureOfShare(const std::function<void()> &call)
{
    try {
        call();
    } catch (const NestovaException &e) {
        return e.message();
    }
    return QStringLiteral("(no failure)");
}

class ListingShareTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        storeSession(QStringLiteral("access-token-0123456789-abcdefghijkl"), QStringLiteral("refresh-1"));
        social = std::make_shared<SocialApi>();
        for (int i = 0; i < 5; ++i)
            backend->on("GET", QStringLiteral("/photos/%1.jpg").arg(i),
                        FakeReply::raw(QByteArray(100 + i, char('a' + i)), "image/jpeg"));
    }
    QString photo(int i) const { return backend->origin() + QStringLiteral("/api/v1/photos/%1.jpg").arg(i); }
    QJsonArray photos(int n) const
    {
        QJsonArray list;
        for (int i = 0; i < n; ++i)
            list.append(photo(i));
        return list;
    }
    void serve(const QString &path, const QString &key, QJsonObject listing)
    {
        backend->on("GET", path, FakeReply::json(QJsonObject{{key, listing}}));
    }
    std::shared_ptr<SocialApi> social;
};

TEST_F(ListingShareTest, LinksAreOneWholeMatchOfThePattern)
{
    const QString upper = kIdShare.toUpper();
    EXPECT_EQ(listingLink("market", upper), "https://nestova.app/listing/market/" + upper);
    for (const auto &[kind, id] : std::vector<std::pair<QString, QString>>{
             {"Market", kIdShare}, {"stays", kIdShare}, {"listing", kIdShare}, {"stay", QString(kIdShare).remove('-')}, {"stay", kIdShare + "/"},
             {"store", kIdShare + "?x=1"}, {"store", " " + kIdShare}}) {
        SCOPED_TRACE((kind + " " + id).toStdString());
        EXPECT_EQ(failureOfShare([&] { listingLink(kind, id); }), "Invalid public listing");
    }
    const QString link = listingLink("store", kIdShare);
    for (const QString &text : {"(" + link + ")", "See " + link + ".", link + ",", "\n" + link})
        EXPECT_TRUE(listingLinks().match(text).hasMatch()) << text.toStdString();
    for (const QString &text : {"x" + link, "/" + link, link + "/", link + "?a", link + "_"})
        EXPECT_FALSE(listingLinks().match(text).hasMatch()) << text.toStdString();
}

TEST_F(ListingShareTest, ShareTextsAndWhatCannotBeShared)
{
    QJsonObject stay = sampleListing(kIdShare);
    stay.insert("monthlyPrice", 120);
    stay.insert("currency", "ZWL");
    stay.insert("city", "Harare");
    stay.insert("title", "Room near campus");
    stay.insert("images", photos(1));
    QJsonObject product = sampleMarketItem(kIdShare);
    product.insert("images", photos(5));
    QJsonObject service = withKey(withKey(product, "category", "services"), "stockQuantity", 0);
    QJsonObject store = withKey(sampleMarketStore(kIdShare), "images", photos(2));

    struct Case {
        const char *name;
        QString kind;
        QString path;
        QString key;
        QJsonObject listing;
        QString text;    // the whole share text, or
        QString failure; // its failure
        int photos;
    };
    const QString link = QStringLiteral("https://nestova.app/listing/");
    const std::vector<Case> cases{
        {"stay", "stay", "/accommodation/" + kIdShare, "listing", stay,
         QString::fromUtf8("Room near campus\nUSD 120.00 / month \u00B7 Harare\nView this place on Nestova.\n") + link + "stay/" + kIdShare,
         {}, 1},
        {"stay let", "stay", "/accommodation/" + kIdShare, "listing", withKey(stay, "status", "inactive"), {},
         "This place is no longer available to share.", 0},
        {"product of five photos", "market", "/marketplace/" + kIdShare, "item", product,
         QString::fromUtf8("Phone case\nUSD 12.50 \u00B7 Harare\nView this product on Nestova.\n") + link + "market/" + kIdShare, {}, 3},
        {"product out of stock", "market", "/marketplace/" + kIdShare, "item", withKey(product, "stockQuantity", 0), {},
         "This listing is no longer available to share.", 0},
        {"product sold", "market", "/marketplace/" + kIdShare, "item", withKey(product, "status", "sold"), {},
         "This listing is no longer available to share.", 0},
        {"service without stock", "market", "/marketplace/" + kIdShare, "item", service,
         QString::fromUtf8("Phone case\nUSD 12.50 \u00B7 Harare\nView this service on Nestova.\n") + link + "market/" + kIdShare, {}, 3},
        {"store", "store", "/marketplace/stores/" + kIdShare, "store", store,
         "Gadget Corner\nHarare\nBrowse this store on Nestova.\n" + link + "store/" + kIdShare, {}, 2},
        {"store without photos", "store", "/marketplace/stores/" + kIdShare, "store", withKey(store, "images", QJsonArray()), {},
         "This listing has no photos to share.", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serve(c.path, c.key, c.listing);
        backend->clearRequests();
        if (!c.failure.isEmpty()) {
            EXPECT_EQ(failureOfShare([&] { runSync(prepareListingShare(social, c.kind, kIdShare)); }), c.failure);
            continue;
        }
        const ListingShareData share = runSync(prepareListingShare(social, c.kind, kIdShare));
        EXPECT_EQ(share.text, c.text);
        ASSERT_EQ(share.photos.size(), c.photos);
        for (int i = 0; i < c.photos; ++i)
            EXPECT_EQ(share.photos.at(i), QByteArray(100 + i, char('a' + i)));
        // Photos went one after another, in order, and never with the user's token.
        QStringList photoPaths;
        for (const RecordedRequest &request : backend->requests()) {
            if (!request.path.startsWith("/photos/"))
                continue;
            photoPaths << request.path;
            EXPECT_FALSE(request.hasHeader("Authorization"));
            EXPECT_FALSE(request.hasHeader("Cookie"));
        }
        EXPECT_EQ(photoPaths.size(), c.photos);
        if (!photoPaths.isEmpty())
            EXPECT_EQ(photoPaths.first(), "/photos/0.jpg");
    }
    // An invalid kind fails before any request.
    backend->clearRequests();
    EXPECT_EQ(failureOfShare([&] { runSync(prepareListingShare(social, "board", kIdShare)); }), "Invalid public listing");
    EXPECT_TRUE(backend->requests().isEmpty());
}

TEST_F(ListingShareTest, PhotoDownloadsKeepTheirBounds)
{
    backend->on("GET", "/photos/exact.jpg", FakeReply::raw(QByteArray(5'242'880, 'x'), "image/jpeg"));
    // Too large, announced without a length, so the cap must hold while the body streams.
    FakeReply large = FakeReply::raw(QByteArray(5'242'881, 'x'), "image/jpeg");
    backend->on("GET", "/photos/large.jpg", large);
    backend->on("GET", "/photos/empty.jpg", FakeReply::raw(QByteArray(), "image/jpeg"));
    backend->on("GET", "/photos/missing.jpg", FakeReply::empty(404));
    const QString root = backend->origin() + "/api/v1/photos/";

    EXPECT_EQ(runSync(downloadListingSharePhoto(root + "exact.jpg")).size(), 5'242'880);
    EXPECT_EQ(failureOfShare([&] { runSync(downloadListingSharePhoto(root + "large.jpg")); }),
              "This listing photo is too large to share.");
    EXPECT_EQ(runSync(downloadListingSharePhoto(root + "empty.jpg")), QByteArray());
    EXPECT_EQ(failureOfShare([&] { runSync(downloadListingSharePhoto(root + "missing.jpg")); }),
              "Could not load the listing photo. Try again.");

    backend->clearRequests();
    for (const QString &address : {QStringLiteral("http://cdn.example/a.jpg"), QStringLiteral("ftp://cdn.example/a.jpg"),
                                   QStringLiteral("https:///a.jpg"), QStringLiteral("not a url")})
        EXPECT_EQ(failureOfShare([&] { runSync(downloadListingSharePhoto(address)); }), "This listing photo is unavailable.")
            << address.toStdString();
    EXPECT_TRUE(backend->requests().isEmpty());

    // A share whose photo is empty is refused as a whole.
    QJsonObject store = withKey(sampleMarketStore(kIdShare), "images", QJsonArray{root + "empty.jpg"});
    serve("/marketplace/stores/" + kIdShare, "store", store);
    EXPECT_EQ(failureOfShare([&] { runSync(prepareListingShare(social, "store", kIdShare)); }),
              "This photo could not be shared. Please try another listing.");
}

TEST_F(ListingShareTest, APhotoWaitsTwentySecondsForItsHeadAndBetweenChunks)
{
    backend->on("GET", "/photos/silent.jpg", FakeReply::stall());
    backend->on("GET", "/photos/stuck.jpg", FakeReply::stallBody());
    const QString root = backend->origin() + "/api/v1/photos/";
    for (const char *name : {"silent.jpg", "stuck.jpg"}) {
        SCOPED_TRACE(name);
        const int before = backend->requests().size();
        Pending<QByteArray> download(downloadListingSharePhoto(root + QLatin1String(name)));
        ASSERT_TRUE(backend->waitForRequests(before + 1));
        letRealTimePass(50ms);
        clock->advance(19'900ms);
        letRealTimePass(20ms);
        EXPECT_FALSE(download.isDone());
        clock->advance(200ms);
        ASSERT_TRUE(download.waitDone());
        EXPECT_THROW(download.get(), RequestTimeout);
    }
}

TEST_F(ListingShareTest, APhotoThatTricklesInStopsAfterTwoMinutes)
{
    // A server that sends its headers, then one byte whenever the test says.
    QTcpServer trickle;
    ASSERT_TRUE(trickle.listen(QHostAddress::LocalHost, 0));
    QPointer<QTcpSocket> peer;
    bool answered = false;
    QObject::connect(&trickle, &QTcpServer::newConnection, &trickle, [&] {
        peer = trickle.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [&] {
            if (!answered && peer->readAll().contains("\r\n\r\n")) {
                answered = true;
                peer->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 1000\r\n\r\n");
            }
        });
    });
    // It stands as the configured local server, whose plain http a photo may use.
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(trickle.serverPort());
    DeploymentSettings settings = DeploymentSettings::current();
    settings.apiRoot = origin + "/api/v1";
    DeploymentSettings::override(settings);

    Pending<QByteArray> download(downloadListingSharePhoto(origin + "/photo.jpg"));
    ASSERT_TRUE(waitUntil([&] { return answered && clock->msUntilNext() == 20'000; }));
    std::chrono::milliseconds elapsed(0);
    while (!download.isDone() && elapsed < 150s) {
        clock->advance(15s);
        elapsed += 15s;
        if (download.isDone())
            break;
        // Each byte restarts the wait between chunks, but never past two minutes in all.
        peer->write("x");
        const qint64 next = std::min<qint64>(20'000, (120s - elapsed).count());
        ASSERT_TRUE(waitUntil([&] { return clock->msUntilNext() == next; })) << elapsed.count();
    }
    ASSERT_TRUE(download.waitDone());
    EXPECT_EQ(elapsed, 120s);
    EXPECT_THROW(download.get(), RequestTimeout);
}

class ListingLinkScreenTest : public ListingShareTest {
protected:
    void SetUp() override
    {
        ListingShareTest::SetUp();
        navigator = std::make_unique<Navigator>();
        navigator->resize(1280, 800);
        navigator->registerRoute("/login", [this](const QVariant &) {
            ++signIns;
            return new QWidget;
        });
        pushes.emplace_back(navigator->push(new QWidget, "opener"));
        navigator->show();
    }
    void TearDown() override
    {
        navigator.reset();
        pushes.clear();
        ListingShareTest::TearDown();
    }
    std::unique_ptr<Navigator> navigator;
    std::vector<QCoro::Task<QVariant>> pushes;
    int signIns = 0;
};

TEST_F(ListingLinkScreenTest, AStoreLinkShowsTheStoreInPlace)
{
    serve("/marketplace/stores/" + kIdShare, "store", withKey(sampleMarketStore(kIdShare), "images", QJsonArray()));
    auto *screen = new ListingLinkScreen("store", kIdShare, social);
    pushes.emplace_back(navigator->push(screen, "ListingLinkScreen"));
    ASSERT_TRUE(waitUntil([&] { return screen->phase() == ListingLinkScreen::Phase::shown; }));
    auto *store = qobject_cast<StoreDetailScreen *>(screen->destination());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(navigator->topRoute(), screen);
}

TEST_F(ListingLinkScreenTest, ASignInIsOfferedOnlyAfterA401)
{
    backend->on("POST", "/auth/refresh", FakeReply::error(401, "UNAUTHORIZED", "Sign in again"));
    backend->on("GET", "/marketplace/" + kIdShare, FakeReply::error(401, "UNAUTHORIZED", "Sign in again"));
    auto *screen = new ListingLinkScreen("market", kIdShare, social);
    pushes.emplace_back(navigator->push(screen, "ListingLinkScreen"));
    ASSERT_TRUE(waitUntil([&] { return screen->phase() == ListingLinkScreen::Phase::failed; }));
    ASSERT_NE(screen->signInButton(), nullptr);
    EXPECT_EQ(screen->failureView()->retryText(), "Try again");

    // After the sign-in page closes the screen loads again; this time the item comes.
    QJsonObject item = withKey(sampleMarketItem(kIdShare), "images", QJsonArray());
    serve("/marketplace/" + kIdShare, "item", item);
    QTest::mouseClick(static_cast<QPushButton *>(screen->signInButton()), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return signIns == 1; }));
    EXPECT_EQ(screen->phase(), ListingLinkScreen::Phase::failed);
    navigator->pop();
    ASSERT_TRUE(waitUntil([&] { return screen->phase() == ListingLinkScreen::Phase::shown; }));
    EXPECT_NE(qobject_cast<MarketDetailScreen *>(screen->destination()), nullptr);
}

TEST_F(ListingLinkScreenTest, AnotherFailureOffersTryAgainAlone)
{
    backend->on("GET", "/accommodation/" + kIdShare, FakeReply::error(500, "SERVER", "Try later"));
    auto *stay = new ListingLinkScreen("stay", kIdShare, social);
    pushes.emplace_back(navigator->push(stay, "ListingLinkScreen"));
    ASSERT_TRUE(waitUntil([&] { return stay->phase() == ListingLinkScreen::Phase::failed; }));
    EXPECT_EQ(stay->signInButton(), nullptr);
    EXPECT_EQ(stay->failureView()->message(), "Nestova is temporarily unavailable. Please try again shortly. (HTTP 500)");
    for (const char *theme : {"light", "dark"}) {
        useCatalogueTheme(QString::fromLatin1(theme));
        for (const int width : {1280, 700}) {
            navigator->resize(width, 800);
            letRealTimePass(20ms);
            EXPECT_FALSE(saveScreenshot(navigator.get(),
                                        QStringLiteral("listing_link_failure_%1_%2").arg(QLatin1String(theme)).arg(width),
                                        navigator->size())
                             .isEmpty());
        }
    }
    // "Try again" loads afresh.
    QJsonObject listing = sampleListing(kIdShare);
    listing.insert("images", QJsonArray());
    serve("/accommodation/" + kIdShare, "listing", listing);
    backend->on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", "u1"}}}}));
    QTest::mouseClick(stay->failureView()->retryButton(), Qt::LeftButton);
    EXPECT_EQ(stay->phase(), ListingLinkScreen::Phase::loading);
    ASSERT_TRUE(waitUntil([&] { return stay->phase() != ListingLinkScreen::Phase::loading; }));
    EXPECT_EQ(stay->phase(), ListingLinkScreen::Phase::shown);
}

} // namespace
} // namespace nestova::test
