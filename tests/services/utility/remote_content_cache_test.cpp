#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "app/services/utility/remote_content_cache.h"
#include "tests/support/app_test.h"
#include "tests/support/run_sync.h"

namespace nestova::test {
namespace {

class RemoteContentCacheTest : public BackendTest {
protected:
    std::shared_ptr<RemoteContentCache> make(RemoteContentCache::Limits limits = {})
    {
        return std::make_shared<RemoteContentCache>(folder.path() + QStringLiteral("/content"), limits);
    }
    QUrl url(const QString &path) const { return QUrl(backend->apiRoot() + path); }

    QTemporaryDir folder;
};

TEST_F(RemoteContentCacheTest, OnlySecureOrTheConfiguredLocalServersAddressesAreFetched)
{
    const QByteArray own = (backend->origin() + "/x").toUtf8();
    const QByteArray otherPort = QStringLiteral("http://127.0.0.1:%1/x").arg(backend->port() == 631 ? 632 : 631).toUtf8();
    const std::pair<const char *, bool> cases[] = {
        {"https://tiles.example.org/styles/liberty", true},
        {own.constData(), true},
        {otherPort.constData(), false},
        {"http://localhost/x", false},
        {"http://tiles.example.org/styles/liberty", false},
        {"ftp://tiles.example.org/a", false},
        {"file:///etc/passwd", false},
        {"https://user:secret@tiles.example.org/a", false},
        {"not a url", false},
    };
    for (const auto &[address, allowed] : cases)
        EXPECT_EQ(RemoteContentCache::isAllowed(QUrl(QString::fromLatin1(address))), allowed) << address;
    auto cache = make();
    EXPECT_THROW(runSync(cache->fetch(QUrl(QStringLiteral("http://tiles.example.org/a.pbf")))), ContentFetchError);
}

TEST_F(RemoteContentCacheTest, FetchesWithoutCredentialsAndKeepsACopy)
{
    storeSession(QStringLiteral("secret-access-token"), QStringLiteral("secret-refresh"));
    backend->on("GET", QStringLiteral("/map/a.pbf"), FakeReply::raw("tile-bytes", "application/x-protobuf"));
    auto cache = make();
    EXPECT_EQ(runSync(cache->fetch(url(QStringLiteral("/map/a.pbf")))), QByteArray("tile-bytes"));
    ASSERT_EQ(backend->count("GET", QStringLiteral("/map/a.pbf")), 1);
    const RecordedRequest request = backend->requests().last();
    EXPECT_FALSE(request.hasHeader("authorization"));
    EXPECT_FALSE(request.hasHeader("cookie"));

    // From memory, then from disk in a new cache over the same folder.
    EXPECT_EQ(runSync(cache->fetch(url(QStringLiteral("/map/a.pbf")))), QByteArray("tile-bytes"));
    auto fresh = make();
    EXPECT_EQ(runSync(fresh->fetch(url(QStringLiteral("/map/a.pbf")))), QByteArray("tile-bytes"));
    EXPECT_EQ(backend->count("GET", QStringLiteral("/map/a.pbf")), 1);

    // A week later the disk copy is stale and the address is read again.
    clock->advance(std::chrono::hours(24 * 7 + 1));
    auto later = make();
    EXPECT_EQ(runSync(later->fetch(url(QStringLiteral("/map/a.pbf")))), QByteArray("tile-bytes"));
    EXPECT_EQ(backend->count("GET", QStringLiteral("/map/a.pbf")), 2);
}

TEST_F(RemoteContentCacheTest, ConcurrentFetchesOfOneAddressShareOneRequest)
{
    backend->on("GET", QStringLiteral("/map/b.pbf"), FakeReply::raw("b", "application/x-protobuf").held());
    auto cache = make();
    Pending<QByteArray> first(cache->fetch(url(QStringLiteral("/map/b.pbf"))));
    Pending<QByteArray> second(cache->fetch(url(QStringLiteral("/map/b.pbf"))));
    ASSERT_TRUE(waitUntil([&] { return backend->heldCount() == 1; }));
    backend->releaseAll();
    EXPECT_EQ(first.get(), QByteArray("b"));
    EXPECT_EQ(second.get(), QByteArray("b"));
    EXPECT_EQ(backend->count("GET", QStringLiteral("/map/b.pbf")), 1);
}

TEST_F(RemoteContentCacheTest, ErrorsTooLargeRepliesAndTimeOutsFailAndAreNotKept)
{
    RemoteContentCache::Limits limits;
    limits.maxReplyBytes = 1000;
    limits.timeout = std::chrono::seconds(5);
    auto cache = make(limits);
    backend->on("GET", QStringLiteral("/map/missing.pbf"), FakeReply::empty(404));
    backend->on("GET", QStringLiteral("/map/huge.pbf"), FakeReply::raw(QByteArray(5000, 'x'), "application/x-protobuf"));
    backend->on("GET", QStringLiteral("/map/slow.pbf"), FakeReply::stall());
    EXPECT_THROW(runSync(cache->fetch(url(QStringLiteral("/map/missing.pbf")))), ContentFetchError);
    EXPECT_THROW(runSync(cache->fetch(url(QStringLiteral("/map/huge.pbf")))), ContentFetchError);
    Pending<QByteArray> slow(cache->fetch(url(QStringLiteral("/map/slow.pbf"))));
    ASSERT_TRUE(backend->waitForRequests(3));
    clock->advance(std::chrono::seconds(5));
    EXPECT_THROW(slow.get(), ContentFetchError);
    EXPECT_EQ(cache->diskBytes(), 0);

    // A failure is not remembered: the next fetch asks again.
    backend->on("GET", QStringLiteral("/map/missing.pbf"), FakeReply::raw("now here", "text/plain"));
    EXPECT_EQ(runSync(cache->fetch(url(QStringLiteral("/map/missing.pbf")))), QByteArray("now here"));
}

TEST_F(RemoteContentCacheTest, TheDiskCopyStaysWithinItsBound)
{
    RemoteContentCache::Limits limits;
    limits.maxDiskBytes = 10'000;
    auto cache = make(limits);
    for (int i = 0; i < 8; ++i) {
        const QString path = QStringLiteral("/map/t%1.pbf").arg(i);
        backend->on("GET", path, FakeReply::raw(QByteArray(3000, char('a' + i)), "application/x-protobuf"));
        runSync(cache->fetch(url(path)));
        EXPECT_LE(cache->diskBytes(), limits.maxDiskBytes);
    }
    qint64 onDisk = 0;
    for (const QFileInfo &info : QDir(cache->folder()).entryInfoList(QDir::Files))
        onDisk += info.size();
    EXPECT_EQ(onDisk, cache->diskBytes());
    EXPECT_GT(onDisk, 0);
}

// Mode bits of a path, as the system reports them.
unsigned modeOf(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// The copies are the user's alone, and each account has its own: what one account fetched is
// neither read from memory nor from disk for another.
TEST_F(RemoteContentCacheTest, EachAccountHasItsOwnPrivateCopies)
{
    backend->on("GET", QStringLiteral("/pics/p.jpg"), FakeReply::raw("picture", "image/jpeg"));
    // A folder left by an older client with the umask's permissions is narrowed.
    ASSERT_TRUE(QDir().mkpath(folder.path() + QStringLiteral("/content")));
    QFile::setPermissions(folder.path() + QStringLiteral("/content"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                              QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    QString account = QStringLiteral("alice");
    auto cache = make();
    cache->setAccountSource([&account] { return account; });
    EXPECT_EQ(runSync(cache->fetch(url(QStringLiteral("/pics/p.jpg")))), QByteArray("picture"));
    const QString aliceFolder = cache->folder();

    account = QStringLiteral("../bob");
    EXPECT_EQ(runSync(cache->fetch(url(QStringLiteral("/pics/p.jpg")))), QByteArray("picture"));
    EXPECT_EQ(backend->count("GET", QStringLiteral("/pics/p.jpg")), 2); // not alice's copy
    const QString bobFolder = cache->folder();
    EXPECT_NE(aliceFolder, bobFolder);

    int files = 0;
    for (const QString &accountFolder : {aliceFolder, bobFolder}) {
        EXPECT_EQ(QFileInfo(accountFolder).absolutePath(), folder.path() + QStringLiteral("/content"));
        EXPECT_EQ(modeOf(accountFolder), 0700u);
        for (const QFileInfo &entry : QDir(accountFolder).entryInfoList(QDir::Files)) {
            EXPECT_EQ(modeOf(entry.absoluteFilePath()), 0600u) << entry.fileName().toStdString();
            ++files;
        }
    }
    EXPECT_EQ(files, 2);
    EXPECT_EQ(modeOf(folder.path() + QStringLiteral("/content")), 0700u);

    // Alice's copy is still hers when she is back, from disk in a new cache too.
    account = QStringLiteral("alice");
    auto fresh = make();
    fresh->setAccountSource([&account] { return account; });
    EXPECT_EQ(runSync(fresh->fetch(url(QStringLiteral("/pics/p.jpg")))), QByteArray("picture"));
    EXPECT_EQ(backend->count("GET", QStringLiteral("/pics/p.jpg")), 2);
}

} // namespace
} // namespace nestova::test
