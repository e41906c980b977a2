// Saving a new spotlight of 10 photos of 5,242,880 bytes each: the editor's posts built into the
// save body (base64 in JSON) and sent to a local server that reads and discards the body. Next to
// it, for scale: the same body built through a QJsonDocument tree, and a command-line HTTP client
// (curl) posting the same bytes to the same server.
// Target: at most 1 s per save.
//
//   build-bench/bench/bench_spotlight_save_bench
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/config/deployment_settings.h"
#include "app/screens/spotlights/spotlight_editor_screen.h"
#include "app/services/communication/social_api.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "engine/plugin_registry.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;
using namespace nestova::test;

// Ten photos of 5 MiB each. Base64 turns every 3 bytes into 4 characters, so one photo becomes
// 6,990,508 characters and a save body comes to about 69.9 MB.
constexpr int kPhotos = 10;
constexpr qsizetype kPhotoBytes = 5'242'880;

// An HTTP server that counts a request's body and throws it away, then answers 201.
class DiscardingServer : public QTcpServer {
public:
    // Listening without a port number lets the system pick a free one, which Session reads back
    // through serverPort().
    DiscardingServer()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting clients, so the queue is
            // drained until it is empty.
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
    }
    // Body bytes over all connections since the server was made, headers left out. It is not reset
    // between saves, so a reader has to divide by the number of requests.
    qint64 received = 0;

private:
    void serve(QTcpSocket *socket)
    {
        // Per-connection state, held by the readyRead lambda: the header text gathered so far, and
        // the body bytes still to come. A remaining of -1 means that the headers are not complete
        // yet.
        auto head = std::make_shared<QByteArray>();
        auto remaining = std::make_shared<qint64>(-1);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head, remaining] {
            if (*remaining < 0) {
                head->append(socket->readAll());
                // The blank line that ends the headers may arrive split over several reads, so the
                // search runs over everything gathered and waits for more when it is not found.
                const qsizetype end = head->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // Stays 0 when there is no Content-Length header, and the request is then answered
                // as soon as its headers end. The name is matched in lower case, its 15 characters
                // are cut off, and trimming removes the carriage return left by splitting at the
                // newline.
                qint64 length = 0;
                for (const QByteArray &line : head->left(end).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                *remaining = length - (head->size() - end - 4);
                // The read that completes the headers may also carry the start of the body. With
                // 200 bytes gathered and the blank line at 150, 200 - 150 - 4 = 46 bytes belong to
                // the body.
                received += head->size() - end - 4;
                head->clear();
            } else {
                // Reading and dropping each chunk keeps memory flat however large the body is.
                const QByteArray chunk = socket->readAll();
                *remaining -= chunk.size();
                received += chunk.size();
            }
            // Checked after both branches, because a short body can arrive whole in the same read
            // as its headers.
            if (*remaining <= 0) {
                const QByteArray body = "{\"spotlight\":{\"id\":\"s1\"}}";
                socket->write("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                // Closes only after the queued answer has been written out, as the Connection:
                // close header announces.
                socket->disconnectFromHost();
                *remaining = -1;
            }
        });
        // Deleting the socket also frees the lambda and the two shared values it holds.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
};

// The editor's posts: 10 new photos of random bytes, one with a soundtrack.
QList<SpotlightEditorScreen::EditablePost> newPhotos()
{
    QList<SpotlightEditorScreen::EditablePost> posts;
    for (int i = 0; i < kPhotos; ++i) {
        QByteArray bytes(kPhotoBytes, Qt::Uninitialized);
        // A fixed seed per photo gives the same bytes in each benchmark and run, while the photos
        // differ from one another.
        QRandomGenerator generator(quint32(i + 1));
        // Fills whole 32-bit words: 5,242,880 / 4 = 1,310,720. The photo size has to stay a
        // multiple of 4, or the last bytes would be left uninitialized.
        generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        SpotlightEditorScreen::EditablePost post;
        // The index is padded to 12 decimal digits, so photo 3 gets an id ending in 000000000003.
        post.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        post.bytes = bytes;
        if (i == 0)
            post.music = QJsonObject{{"track", QJsonObject{{"id", "track-campus-morning"}, {"url", "https://media.example/a.mp3"},
                                                           {"title", "Campus Morning"}, {"artist", "The Quad Quartet"}}},
                                     {"startSeconds", 0.0}, {"durationSeconds", 15}, {"volume", 0.7}};
        posts << post;
    }
    return posts;
}

// Sets up what a save needs: a temporary storage folder, fake secure storage holding an access
// token, fake preferences, and an API root that points at the local server.
struct Session {
    Session()
    {
        StorageLocation::setOverride(dir.path());
        auto secure = std::make_shared<FakeSecureStorage>();
        secure->values.insert(QStringLiteral("accessToken"), QStringLiteral("token"));
        PluginRegistry::instance().provide<SecureStorage>(secure);
        PluginRegistry::instance().provide<Preferences>(std::make_shared<FakePreferences>());
        DeploymentSettings settings = DeploymentSettings::defaults();
        // The members are built before this body runs, so the server already listens and its port
        // is known.
        settings.apiRoot = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(server.serverPort());
        DeploymentSettings::override(settings);
    }
    // Declared first and so destroyed last: the folder outlasts the instances and the server.
    QTemporaryDir dir;
    AppInstances instances;
    DiscardingServer server;
};

void BM_SaveTenNewPhotos(benchmark::State &state)
{
    Session session;
    // Made once outside the loop, so generating the random bytes is not timed.
    const QList<SpotlightEditorScreen::EditablePost> posts = newPhotos();
    double seconds = 0;
    int rounds = 0;
    for (auto _ : state) {
        auto api = std::make_shared<SocialApi>();
        // Started after the API object is made. The seconds_per_save counter therefore leaves out
        // that construction, while the benchmark's own time includes it.
        QElapsedTimer timer;
        timer.start();
        // What the editor's save does: the body posts, the cover, the request.
        runSync(api->saveSpotlightPosts(QStringLiteral("Freshers week"), SpotlightEditorScreen::bodyPosts(posts),
                                   QStringLiteral("client-1"), SpotlightEditorScreen::coverPostId(posts), std::nullopt),
                std::chrono::minutes(2));
        seconds += timer.nsecsElapsed() / 1e9;
        ++rounds;
    }
    state.counters["seconds_per_save"] = rounds ? seconds / rounds : 0.0;
    // Average body megabytes that reached the server per save, which shows that the whole body was
    // really sent.
    state.counters["sent_MB"] = session.server.received / 1e6 / std::max(rounds, 1);
}
BENCHMARK(BM_SaveTenNewPhotos)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// For scale: the same body written through a JSON tree of UTF-16 strings.
void BM_SaveBodyThroughJsonTree(benchmark::State &state)
{
    // No session or server here: only building the body is measured, nothing is sent.
    const QList<SpotlightEditorScreen::EditablePost> posts = newPhotos();
    qsizetype size = 0;
    for (auto _ : state) {
        // Each photo's base64 text becomes a QString of 2 bytes per character, about 14 MB, so the
        // ten together hold about 140 MB before the document is written out.
        QJsonArray list;
        for (const SpotlightPostBody &post : SpotlightEditorScreen::bodyPosts(posts))
            list.append(QJsonObject{{"id", post.id}, {"text", post.text}, {"music", post.music},
                                    {"data", QString::fromLatin1(post.data->toBase64())}});
        const QJsonObject body{{"name", "Freshers week"}, {"clientId", "client-1"}, {"coverPostId", posts.first().id},
                               {"posts", list}};
        size = QJsonDocument(body).toJson(QJsonDocument::Compact).size();
    }
    state.counters["body_MB"] = size / 1e6;
}
BENCHMARK(BM_SaveBodyThroughJsonTree)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// For scale: curl posting the same body (already on disk) to the same server.
void BM_CommandLineClientPostsTheSameBody(benchmark::State &state)
{
    Session session;
    const QList<SpotlightEditorScreen::EditablePost> posts = newPhotos();
    // Built and written to disk before the loop, so the timing covers starting curl, reading the
    // file and the transfer, but not the encoding.
    const QByteArray body = SocialApi::spotlightBody(QStringLiteral("Freshers week"), SpotlightEditorScreen::bodyPosts(posts),
                                                     QStringLiteral("client-1"), SpotlightEditorScreen::coverPostId(posts));
    const QString path = session.dir.filePath(QStringLiteral("body.json"));
    QFile file(path);
    // A short write counts as a failure too, since curl would then post a smaller body than the
    // one being compared.
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size()) {
        state.SkipWithError("the body could not be written");
        return;
    }
    // Flushes the buffered bytes, so that curl reads the complete file.
    file.close();
    const QString url = QStringLiteral("http://127.0.0.1:%1/api/v1/social/spotlights").arg(session.server.serverPort());
    for (auto _ : state) {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                            QStringLiteral("-H"), QStringLiteral("Content-Type: application/json"),
                                            QStringLiteral("-H"), QStringLiteral("Authorization: Bearer token"),
                                            QStringLiteral("--data-binary"), QLatin1Char('@') + path, url});
        // The server lives on this thread's event loop: keep it turning until curl is done.
        while (curl.state() != QProcess::NotRunning)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Without a fail option curl returns 0 for any HTTP status, so this catches transfer
        // errors, not refusals by the server.
        if (curl.exitCode() != 0)
            state.SkipWithError("curl failed");
    }
    state.counters["body_MB"] = body.size() / 1e6;
}
// Real time is needed because curl's work happens in another process, which this process's CPU
// time would not include.
BENCHMARK(BM_CommandLineClientPostsTheSameBody)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Sockets, timers and QProcess need the application object, so it exists before any benchmark
    // runs.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
