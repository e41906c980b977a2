// Publishing a full post: 20 photos of 5,242,880 bytes each, built into the full body
// (base64 in JSON) and sent to a local server that reads and discards the body as it arrives,
// so that the process's memory is the client's. Reports the time of one publish and the peak
// resident memory of the process (VmHWM) against the photos' own size.
// Targets: at most 2 s; peak under three times the photos' size.
//
//   build-bench/bench/bench_post_publish_bench
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "app/config/deployment_settings.h"
#include "app/services/communication/social_api.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "engine/plugin_registry.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;
using namespace nestova::test;

constexpr int kPhotos = 20;
constexpr qsizetype kPhotoBytes = 5'242'880;

// Peak resident set size of this process, in bytes.
qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// An HTTP server that counts a request's body and throws it away, then answers 201.
class DiscardingServer : public QTcpServer {
public:
    DiscardingServer()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
    }
    qint64 received = 0;

private:
    void serve(QTcpSocket *socket)
    {
        auto head = std::make_shared<QByteArray>();
        auto remaining = std::make_shared<qint64>(-1);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head, remaining] {
            if (*remaining < 0) {
                head->append(socket->readAll());
                const qsizetype end = head->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                qint64 length = 0;
                for (const QByteArray &line : head->left(end).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                *remaining = length - (head->size() - end - 4);
                received += head->size() - end - 4;
                head->clear();
            } else {
                const QByteArray chunk = socket->readAll();
                *remaining -= chunk.size();
                received += chunk.size();
            }
            if (*remaining <= 0) {
                const QByteArray body = "{\"post\":{\"id\":\"p1\"}}";
                socket->write("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
                *remaining = -1;
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
};

void BM_PublishTwentyFullPhotos(benchmark::State &state)
{
    QTemporaryDir dir;
    AppInstances instances;
    StorageLocation::setOverride(dir.path());
    auto secure = std::make_shared<FakeSecureStorage>();
    secure->values.insert(QStringLiteral("accessToken"), QStringLiteral("token"));
    PluginRegistry::instance().provide<SecureStorage>(secure);
    PluginRegistry::instance().provide<Preferences>(std::make_shared<FakePreferences>());
    DiscardingServer server;
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.apiRoot = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(server.serverPort());
    DeploymentSettings::override(settings);

    QList<QByteArray> photos;
    for (int i = 0; i < kPhotos; ++i) {
        QByteArray bytes(kPhotoBytes, Qt::Uninitialized);
        QRandomGenerator generator(quint32(i + 1));
        generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        photos << bytes;
    }
    const qint64 photoBytes = qint64(kPhotos) * kPhotoBytes;
    const qint64 baseline = peakResidentBytes();
    const QJsonObject music{{"trackId", "track-campus-morning"}, {"startSeconds", 0.0}, {"durationSeconds", 15}, {"volume", 0.7}};
    double seconds = 0;
    int rounds = 0;
    for (auto _ : state) {
        auto api = std::make_shared<SocialApi>();
        QElapsedTimer timer;
        timer.start();
        runSync(api->publishPhotoPost(QStringLiteral("Twenty photos"), photos, true, true, music), std::chrono::minutes(2));
        seconds += timer.nsecsElapsed() / 1e9;
        ++rounds;
    }
    const qint64 peak = peakResidentBytes();
    state.counters["seconds_per_publish"] = rounds ? seconds / rounds : 0.0;
    state.counters["photos_MB"] = photoBytes / 1e6;
    state.counters["peak_rss_MB"] = peak / 1e6;
    state.counters["rss_before_MB"] = baseline / 1e6;
    // The peak against the photos' size (the photos themselves included).
    state.counters["peak_over_photos"] = double(peak) / double(photoBytes);
    state.counters["sent_MB"] = server.received / 1e6 / std::max(rounds, 1);
}
BENCHMARK(BM_PublishTwentyFullPhotos)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
