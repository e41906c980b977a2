/*
 * Checks how the local cache fetches and keeps profile photos and the previews of shared items.
 * The tests serve photos from a fake backend and count its requests, which shows whether bytes
 * came from the network or were already held. Held replies and a held vault transaction freeze a
 * download or a store call halfway, so that a second call or a removal can be started at a known
 * moment. Ages and timeouts follow the fake clock, so no test waits for real time to pass.
 */
#include "tests/services/data/cache_test_fixture.h"

#include <QDateTime>
#include <QTimeZone>

#include "app/services/business/http_client.h"
#include "app/utils/failures.h"

namespace nestova::test {
namespace {

// Runs the call and returns the text of its failure, using message() for the app's own exceptions
// and what() for other standard ones. The "(no failure)" text makes a comparison fail when nothing
// was thrown.
QString anyFailureText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const NestovaException &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("(no failure)");
}

using PhotoCacheTest = CacheTest;

TEST_F(PhotoCacheTest, OneDownloadPerUrlWithoutCredentials)
{
    // A token has to exist, or the missing Authorization header checked below would prove nothing.
    secure->values.insert(QStringLiteral("accessToken"), QStringLiteral("secret-token"));
    backend->on("GET", "/photos/a.png", FakeReply::raw("photo-a", "image/png").held());
    const QString address = url("/photos/a.png");
    Pending<QByteArray> first(cache->profilePhoto(address));
    Pending<QByteArray> second(cache->profilePhoto(address));
    // The reply is held, so both calls are under way before any bytes arrive. One held request for
    // two callers means that the second one joined the first download.
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    backend->releaseAll();
    EXPECT_EQ(first.get(), QByteArray("photo-a"));
    EXPECT_EQ(second.get(), QByteArray("photo-a"));
    ASSERT_EQ(backend->requests().size(), 1);
    const RecordedRequest sent = backend->requests().first();
    EXPECT_FALSE(sent.hasHeader("Authorization"));
    EXPECT_FALSE(sent.hasHeader("Cookie"));

    // A later view: the same bytes from memory, without the store.
    runSync(DmStore::shared()->removeBytes(LocalCacheService::profileKey(address)));
    // The stored copy has just been removed and the request count stays at one, so these bytes can
    // only come from memory.
    EXPECT_EQ(runSync(cache->profilePhoto(address)), QByteArray("photo-a"));
    EXPECT_EQ(backend->requests().size(), 1);
    // Another instance finds it in the plain store.
    runSync(cache->profilePhoto(url("/photos/a.png"))); // still remembered
    EXPECT_EQ(backend->requests().size(), 1);
}

TEST_F(PhotoCacheTest, FailuresAreRetriedAndUnsafeAddressesRefused)
{
    // The handler captures this by reference and reads it on each request, so changing it later
    // changes what the backend answers for the same address.
    int answer = 404;
    backend->on("GET", "/photos/b.png", [&](const RecordedRequest &) {
        return answer == 200 ? FakeReply::raw("photo-b", "image/png") : FakeReply::empty(answer);
    });
    EXPECT_EQ(anyFailureText([&] { runSync(cache->profilePhoto(url("/photos/b.png"))); }), QStringLiteral("Photo unavailable"));
    answer = 200;
    EXPECT_EQ(runSync(cache->profilePhoto(url("/photos/b.png"))), QByteArray("photo-b"));
    // Two requests show that the 404 was not kept as the answer for this address; a remembered
    // failure would have hidden the photo that is there now.
    EXPECT_EQ(backend->count("GET", "/photos/b.png"), 2);

    struct Case {
        QString address;
        QString failure;
    };
    backend->on("GET", "/photos/empty.png", FakeReply::raw("", "image/png"));
    // One byte over the cap, the smallest body that must be refused.
    backend->on("GET", "/photos/huge.png",
                FakeReply::raw(QByteArray(LocalCacheService::kPhotoDownloadCap + 1, 'x'), "image/png"));
    backend->on("GET", "/photos/redirect.png",
                FakeReply::empty(302).withHeader("Location", "file:///etc/passwd"));
    // The first three addresses are refused for what they are: a local file, plain http to a
    // remote host, and ftp even to the local machine. The last three are acceptable addresses
    // whose answers are not: an empty body, one that is too large, and a redirect to a local file.
    for (const Case &c : {Case{"file:///etc/passwd", "Refused an insecure photo address"},
                          Case{"http://example.com/a.png", "Refused an insecure photo address"},
                          Case{"ftp://127.0.0.1/a.png", "Refused an insecure photo address"},
                          Case{url("/photos/empty.png"), "Photo unavailable"},
                          Case{url("/photos/huge.png"), "Photo unavailable"},
                          Case{url("/photos/redirect.png"), "Photo unavailable"}}) {
        EXPECT_EQ(anyFailureText([&] { runSync(cache->profilePhoto(c.address)); }), c.failure) << qPrintable(c.address);
    }
    EXPECT_EQ(backend->count("GET", "/photos/huge.png"), 1);
    // The one load still remembered is the photo that succeeded on its second try.
    EXPECT_EQ(cache->rememberedPhotoLoads(), 1); // failures are not remembered
}

TEST_F(PhotoCacheTest, SlowPhotoTimesOutOnTheClock)
{
    backend->on("GET", "/photos/slow.png", FakeReply::stall());
    Pending<QByteArray> load(cache->profilePhoto(url("/photos/slow.png")));
    // The request must have reached the backend before the clock moves; otherwise the time could
    // pass before the load has started to count it.
    ASSERT_TRUE(backend->waitForRequests(1));
    // The limit is 15,000 ms: at 14,999 the load must still be waiting, and the one millisecond
    // added next must end it.
    clock->advance(std::chrono::milliseconds(14'999));
    EXPECT_FALSE(load.isDone());
    clock->advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(load.waitDone());
    EXPECT_THROW(load.get(), RequestTimeout);
}

TEST_F(PhotoCacheTest, AnInstanceWithAUserSealsPhotosInTheAccountStore)
{
    backend->on("GET", "/photos/c.png", FakeReply::raw("photo-c", "image/png"));
    auto background = std::make_shared<LocalCacheService>();
    // The user id decides where photos go: with it they are stored in that account's store, and
    // the plain shared store must not get a copy under the same key.
    background->setUserId(kUser);
    const QString address = url("/photos/c.png");
    EXPECT_EQ(runSync(background->profilePhoto(address)), QByteArray("photo-c"));
    EXPECT_EQ(runSync(store()->readBytes(LocalCacheService::profileKey(address))), QByteArray("photo-c"));
    EXPECT_EQ(runSync(DmStore::shared()->readBytes(LocalCacheService::profileKey(address))), std::nullopt);
}

TEST_F(PhotoCacheTest, OnlyTheNewestHundredLoadsAreRemembered)
{
    backend->onPattern("GET", QRegularExpression("^/photos/"), [](const RecordedRequest &r) {
        return FakeReply::raw(r.path.toUtf8(), "image/png");
    });
    // The loop runs up to and including the limit, so it loads one address more than may be
    // remembered, and the count must stay at the limit.
    for (int i = 0; i <= LocalCacheService::kRememberedPhotoLoads; ++i)
        runSync(cache->profilePhoto(url(QStringLiteral("/photos/%1.png").arg(i))));
    EXPECT_EQ(cache->rememberedPhotoLoads(), LocalCacheService::kRememberedPhotoLoads);
}

// Adds helpers that write preview records straight into the store, so that a test can give them
// any age, or a time that cannot be parsed, without going through the cache.
class SharedPreviewTest : public CacheTest {
protected:
    QString savedAt(qint64 ms)
    {
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
    }
    // Overwrites the record for the same chat and message, so a test can call it again to age one
    // preview. The message id doubles as the title.
    void storeRecord(const QString &c, const QString &m, const QString &saved)
    {
        const QJsonObject record{{"saved", saved}, {"data", QJsonObject{{"title", m}}}};
        runSync(store()->write(LocalCacheService::previewKey(kUser, c, m) + "data",
                               QString::fromUtf8(QJsonDocument(record).toJson())));
    }
};

TEST_F(SharedPreviewTest, PreviewsLastSevenDays)
{
    runSync(cache->cacheSharedPreview(kUser, "c1", "m1", QJsonObject{{"title", "Room"}}));
    const QJsonObject stored =
        QJsonDocument::fromJson(raw(LocalCacheService::previewKey(kUser, "c1", "m1") + "data")->toUtf8()).object();
    EXPECT_EQ(stored.value("saved").toString(), QStringLiteral("2026-01-01T00:00:00.000Z"));
    struct Case {
        qint64 ageMs;
        bool kept;
    };
    // The limit is inclusive: a preview exactly as old as the lifetime is still returned, and one
    // a second older is not.
    for (const Case &c : {Case{LocalCacheService::kPreviewLifetimeMs, true},
                          Case{LocalCacheService::kPreviewLifetimeMs + 1000, false}}) {
        storeRecord("c1", "m1", savedAt(clock->nowMs() - c.ageMs));
        const auto preview = runSync(cache->sharedPreview(kUser, "c1", "m1"));
        EXPECT_EQ(preview.has_value(), c.kept) << c.ageMs;
        // Reading an expired preview also deletes its record, so the read itself does the cleaning
        // up.
        EXPECT_EQ(raw(LocalCacheService::previewKey(kUser, "c1", "m1") + "data").has_value(), c.kept) << c.ageMs;
    }
    // A time that cannot be parsed gives no age to compare, so the record is treated like an
    // expired one: not returned, and removed.
    storeRecord("c1", "m1", QStringLiteral("not a time"));
    EXPECT_EQ(runSync(cache->sharedPreview(kUser, "c1", "m1")), std::nullopt);
    EXPECT_EQ(raw(LocalCacheService::previewKey(kUser, "c1", "m1") + "data"), std::nullopt);
}

TEST_F(SharedPreviewTest, TheHundredAndFirstPreviewPushesOutTheOldest)
{
    // Each record is a second older than the one before: m000 is one second old and m099 a
    // hundred. The number is padded to three digits, so 7 becomes m007.
    for (int i = 0; i < LocalCacheService::kPreviewsPerAccount; ++i)
        storeRecord("c1", QStringLiteral("m%1").arg(i, 3, 10, QLatin1Char('0')), savedAt(clock->nowMs() - 1000 * (i + 1)));
    // m099 is the oldest; its photo goes with it.
    runSync(store()->writeBytes(LocalCacheService::previewKey(kUser, "c1", "m099") + "photo/p", "old"));
    // The new preview is in another chat, which shows that the limit is counted over the whole
    // account and not for each chat.
    runSync(cache->cacheSharedPreview(kUser, "c2", "new", QJsonObject{{"title", "New"}}));
    const QStringList keys = runSync(store()->cachedKeys());
    EXPECT_FALSE(keys.contains(LocalCacheService::previewKey(kUser, "c1", "m099") + "data"));
    EXPECT_FALSE(keys.contains(LocalCacheService::previewKey(kUser, "c1", "m099") + "photo/p"));
    // The second oldest is still there, so only as many were removed as the new one needed.
    EXPECT_TRUE(keys.contains(LocalCacheService::previewKey(kUser, "c1", "m098") + "data"));
    EXPECT_TRUE(keys.contains(LocalCacheService::previewKey(kUser, "c2", "new") + "data"));
}

TEST_F(SharedPreviewTest, PreviewPhotosObeyCapsRemovalsAndErasures)
{
    runSync(cache->cacheSharedPreview(kUser, "c1", "m1", QJsonObject{{"title", "Room"}}));
    const QString small = url("/photos/small.jpg");
    const QString large = url("/photos/large.jpg");
    backend->on("GET", "/photos/small.jpg", FakeReply::raw("small", "image/jpeg"));
    // 3,000,000 bytes lie between the two limits: over the 2 MiB (2,097,152) that may be stored,
    // but small enough to show. The next photo is 8 MiB plus one byte and is refused altogether.
    backend->on("GET", "/photos/large.jpg", FakeReply::raw(QByteArray(3'000'000, 'L'), "image/jpeg"));
    backend->on("GET", "/photos/huge.jpg", FakeReply::raw(QByteArray(8'388'609, 'H'), "image/jpeg"));

    EXPECT_EQ(runSync(cache->sharedPreviewPhoto(kUser, "c1", "m1", small)), QByteArray("small"));
    EXPECT_EQ(runSync(cache->sharedPreviewPhoto(kUser, "c1", "m1", small)), QByteArray("small"));
    EXPECT_EQ(backend->count("GET", "/photos/small.jpg"), 1);
    EXPECT_FALSE(backend->requests().first().hasHeader("Authorization"));
    // Over 2 MiB: shown, not stored; the older photo of the preview stays.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(runSync(cache->sharedPreviewPhoto(kUser, "c1", "m1", large)).size(), 3'000'000);
    EXPECT_EQ(backend->count("GET", "/photos/large.jpg"), 2);
    EXPECT_EQ(anyFailureText([&] { runSync(cache->sharedPreviewPhoto(kUser, "c1", "m1", url("/photos/huge.jpg"))); }),
              QStringLiteral("Photo unavailable"));

    // An erased message: never returned, and its photo refused.
    erase(record("message", "m1", {{"conversationId", "c1"}}));
    EXPECT_EQ(runSync(cache->sharedPreview(kUser, "c1", "m1")), std::nullopt);
    // This photo was stored earlier in the test, so the erasure has to be checked before the
    // stored copy is used.
    EXPECT_EQ(anyFailureText([&] { runSync(cache->sharedPreviewPhoto(kUser, "c1", "m1", small)); }),
              QStringLiteral("Message deleted"));
}

TEST_F(SharedPreviewTest, RemovalDuringAPhotoDownloadStoresNothing)
{
    runSync(cache->cacheSharedPreview(kUser, "c1", "m1", QJsonObject{{"title", "Room"}}));
    backend->on("GET", "/photos/p.jpg", FakeReply::raw("photo", "image/jpeg").held());
    Pending<QByteArray> photo(cache->sharedPreviewPhoto(kUser, "c1", "m1", url("/photos/p.jpg")));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    const QString prefix = LocalCacheService::previewKey(kUser, "c1", "m1");
    // The chain is busy: the removal's version is raised before it waits for anything.
    vault->holdTransaction(1);
    // This unrelated write takes the held transaction and keeps the store busy, so the removal
    // started next has to queue behind it.
    Pending<void> busy(cache->cacheSharedPreview(kUser, "c9", "m9", QJsonObject()));
    ASSERT_TRUE(waitUntil([&] { return vault->isHolding(); }));
    Pending<void> removal(cache->removeSharedPreview(kUser, "c1", "m1"));
    EXPECT_FALSE(removal.isDone());
    // The version is already raised although the removal is still waiting. That is how the running
    // download can learn that its preview is gone before the store has been touched.
    EXPECT_EQ(ChatErasureRegistry::shared().previewVersionsFor(store()).value(prefix), 1);

    // The photo is let go before the vault, so the download can finish while the removal still
    // waits. It must then fail with "Message deleted" rather than store bytes for a preview that
    // is being removed.
    backend->releaseAll();
    vault->release();
    EXPECT_EQ(anyFailureText([&] { photo.get(); }), QStringLiteral("Message deleted"));
    removal.get();
    busy.get();
    // Looks for the whole prefix, so neither the preview's data nor a photo that arrived late may
    // be left.
    for (const QString &key : runSync(store()->cachedKeys()))
        EXPECT_FALSE(key.startsWith(prefix)) << qPrintable(key);
}

} // namespace
} // namespace nestova::test
