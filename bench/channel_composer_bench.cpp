// The channel composer's uploads and the channel search:
// - the upload body ({"name", "data": base64}) of one 50 MiB document and of ten 5 MiB photos:
//   the time to build each and the peak memory beyond the file itself (targets: 300 ms for the
//   50 MiB body, peak extra at most three times the file), against a bare base64 encoding of the
//   same file and the body built as a JSON tree;
// - the same files sent to a local server that reads and discards them, as the composer sends
//   them (through the REST client), with the peak memory;
// - a search keystroke over 10,000 loaded updates of the channel screen (target 16 ms), and the
//   search step that follows it.
//
//   build-bench/bench/bench_channel_composer_bench
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/config/deployment_settings.h"
#include "app/screens/connect/campus_channel_screen.h"
#include "app/services/business/campus_api.h"
#include "app/services/communication/social_api.h"
#include "app/storage/storage_location.h"
#include "app/utils/app_instances.h"
#include "app/widgets/timeline_view.h"
#include "engine/app_fonts.h"
#include "engine/navigator.h"
#include "engine/plugin_registry.h"
#include "tests/support/fake_backend.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_sync.h"

namespace {

using namespace nestova;
using namespace nestova::test;

// Both sizes are multiples of four, which randomBytes() needs because it fills whole 32-bit words.
// Base64 turns three bytes into four characters, so 52,428,800 bytes become 69,905,068: an upload
// body is at least 1.33 times its file.
constexpr qsizetype kDocumentBytes = 50 * 1024 * 1024;
constexpr qsizetype kPhotoBytes = 5 * 1024 * 1024;
constexpr int kPhotos = 10;
constexpr int kUpdates = 10'000;
const QString kChannel = QStringLiteral("7d3c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6");
const QString kViewer = QStringLiteral("5b1e7c2a-3d4f-4a6b-9c8d-0e1f2a3b4c5d");

// Looks for the line that starts with `key`, colon included, and turns its number from kB into
// bytes: "VmRSS:  1234 kB" gives 1234 * 1024 = 1,263,616. The result is -1 when the file does not
// open or no line matches.
qint64 statusBytes(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of zero, so the text is read in one go and then split,
    // instead of reading until the end is reported.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Resets the peak to the current resident size (Linux: writing 5 to clear_refs).
void resetPeak()
{
    // VmHWM otherwise keeps the highest value since the process began, and a hungry case would
    // hide the smaller ones measured after it. If the file does not open, the old peak stays.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // QFile buffers this byte; it reaches the kernel when `clear` closes at the end of the
    // function, which is before measure() takes its baseline.
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Keeps the fraction, so 2,500,000 ns give 2.5. Whole milliseconds would turn a fast keystroke
// into 0.
double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The same seed gives the same bytes, so runs can be compared. `size` must be a multiple of four:
// the division below drops a remainder, and those last bytes would stay uninitialized.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    // Writing to the whole buffer also makes its pages resident. The file is therefore part of the
    // baseline that measure() reads later, and does not count as extra memory.
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes;
}

// An HTTP server that counts a request's body and throws it away, then answers with a file id.
class DiscardingServer : public QTcpServer {
public:
    DiscardingServer()
    {
        // No port is given, so the system picks a free one; sending() reads it back with
        // serverPort().
        listen(QHostAddress::LocalHost);
        // One signal may stand for several waiting connections, so the loop takes sockets until it
        // gets null.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
    }
    // Body bytes of the requests so far, without their heads. sending() sets it back to zero
    // between its two measurements.
    qint64 received = 0;

private:
    // Handles a socket in two phases told apart by `remaining`: below zero the head is still being
    // collected, otherwise it is the number of body bytes still to come.
    void serve(QTcpSocket *socket)
    {
        // The lambda outlives this call, so it shares ownership of its state; both values go when
        // the socket and its connection go.
        auto head = std::make_shared<QByteArray>();
        auto remaining = std::make_shared<qint64>(-1);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head, remaining] {
            if (*remaining < 0) {
                head->append(socket->readAll());
                // The head may arrive in pieces. Until the blank line is there, the bytes are kept
                // and the next readyRead tries again.
                const qsizetype end = head->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // Stays 0 for a request without a Content-Length, which is then answered at once.
                // The prefix compared below has 15 characters, hence mid(15), and trimmed() also
                // removes the "\r" that splitting at "\n" leaves.
                qint64 length = 0;
                for (const QByteArray &line : head->left(end).split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                *remaining = length - (head->size() - end - 4);
                // Body bytes that came along with the head count too. With 1,204 bytes read and
                // the blank line at 200, 1,204 - 200 - 4 = 1,000 belong to the body; a length of
                // 5,000 then leaves 4,000 to wait for.
                received += head->size() - end - 4;
                head->clear();
            } else {
                // The chunk is freed on return. The server runs in the measured process, so
                // keeping the body here would add to the client's peak.
                const QByteArray chunk = socket->readAll();
                *remaining -= chunk.size();
                received += chunk.size();
            }
            // Checked after both branches, because a small body can arrive complete with its head.
            if (*remaining <= 0) {
                const QByteArray body = "{\"id\":\"f1\"}";
                socket->write("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                // Closes once the written answer has gone out, so the client still gets the whole
                // reply.
                socket->disconnectFromHost();
                *remaining = -1;
            }
        });
        // The socket is still emitting its signal here, so it is deleted later from the event loop
        // and not on the spot.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
};

struct Measure {
    double ms = 0;
    qint64 extra = 0; // peak resident bytes beyond the resident size before
};

// Runs `work` once. The peak is reset before the baseline is read, so both start from the same
// level, and the clock stops before the status file is read again. Memory that `work` has already
// freed still counts, since the high-water mark keeps it. Without a readable status file both
// readings are -1 and the extra is 0.
template<class Work>
Measure measure(Work work)
{
    resetPeak();
    const qint64 before = statusBytes("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    work();
    Measure out;
    out.ms = ms(timer);
    out.extra = statusBytes("VmHWM:") - before;
    return out;
}

void bodies()
{
    const QByteArray document = randomBytes(kDocumentBytes, 7);
    // The sizes are summed and printed at the end, so the results are used and the work cannot be
    // optimized away.
    qsizetype kept = 0;
    const Measure built = measure([&] { kept += channelFileUploadBody(QStringLiteral("handbook.pdf"), document).size(); });
    const Measure plain = measure([&] { kept += document.toBase64().size(); });
    // The comparison case: the base64 text becomes a QString with two bytes per character,
    // 139,810,136 bytes for this file, before the document is serialized.
    const Measure tree = measure([&] {
        const QJsonObject body{{QStringLiteral("name"), QStringLiteral("handbook.pdf")},
                               {QStringLiteral("data"), QString::fromLatin1(document.toBase64())}};
        kept += QJsonDocument(body).toJson(QJsonDocument::Compact).size();
    });
    const double file = double(kDocumentBytes);
    std::printf("50 MiB body  %7.1f ms, peak extra %.2f x the file (targets <= 300 ms, <= 3.00 x)\n", built.ms, built.extra / file);
    std::printf("  base64     %7.1f ms, peak extra %.2f x the file (the encoding alone)\n", plain.ms, plain.extra / file);
    std::printf("  JSON tree  %7.1f ms, peak extra %.2f x the file (the body built as a QJsonObject)\n", tree.ms, tree.extra / file);

    std::vector<double> photoMs;
    qint64 photoExtra = 0;
    for (int k = 0; k < kPhotos; ++k) {
        // Made outside the measured lambda, so that neither the time nor the extra memory includes
        // producing the photo.
        const QByteArray photo = randomBytes(kPhotoBytes, quint32(100 + k));
        const Measure one = measure([&] { kept += channelFileUploadBody(QStringLiteral("photo.jpg"), photo).size(); });
        photoMs.push_back(one.ms);
        photoExtra = std::max(photoExtra, one.extra);
    }
    std::printf("5 MiB bodies %7.1f ms each at most (%d photos), peak extra %.2f x a photo; %lld bytes built\n",
                *std::max_element(photoMs.begin(), photoMs.end()), kPhotos, photoExtra / double(kPhotoBytes),
                static_cast<long long>(kept));
}

void sending()
{
    DiscardingServer server;
    DeploymentSettings settings = DeploymentSettings::defaults();
    // The port is known only once the server listens, so the API root is built here.
    settings.apiRoot = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(server.serverPort());
    DeploymentSettings::override(settings);
    auto social = std::make_shared<SocialApi>();
    const QString path = QStringLiteral("/social/channels/") + kChannel + QStringLiteral("/files");
    const QByteArray document = randomBytes(kDocumentBytes, 9);
    // The body is built inside the measured work, so the figures cover encoding and transfer
    // together. Client and server share this thread, so the server's reading is in the time as
    // well.
    const Measure sent = measure([&] {
        runSync(social->api().request(QStringLiteral("POST"), path,
                                      RequestOptions().withJsonText(channelFileUploadBody(QStringLiteral("handbook.pdf"), document))),
                std::chrono::minutes(2));
    });
    std::printf("50 MiB sent  %7.1f ms, peak extra %.2f x the file; %.1f MB received\n", sent.ms, sent.extra / double(kDocumentBytes),
                server.received / 1e6);
    // The ten photos exist before the baseline is read; the batch's extra is then what sending
    // adds on top of them.
    QList<QByteArray> photos;
    for (int k = 0; k < kPhotos; ++k)
        photos << randomBytes(kPhotoBytes, quint32(200 + k));
    server.received = 0;
    const Measure batch = measure([&] {
        // The photos go one after another, each waiting for its answer, so the peak is compared
        // with one photo and not with ten. as_const keeps the loop from detaching the list.
        for (const QByteArray &photo : std::as_const(photos))
            runSync(social->api().request(QStringLiteral("POST"), path,
                                          RequestOptions().withJsonText(channelFileUploadBody(QStringLiteral("photo.jpg"), photo))),
                    std::chrono::minutes(2));
    });
    std::printf("10 photos    %7.1f ms in all, peak extra %.2f x a photo; %.1f MB received\n", batch.ms,
                batch.extra / double(kPhotoBytes), server.received / 1e6);
}

// Builds the same update for the same `k`, ten minutes after update k - 1. For k = 25 the id is
// u000025, the time 08:00 plus 15,000 s = 12:10, the text kBodies[1], and since 25 % 20 is 5 it
// also has a file.
QJsonObject update(int k)
{
    static const char *const kBodies[] = {
        "Gym hours are 06:00 to 22:00 during exams.",
        "Football trials on the main pitch at 16:00. Bring boots, water and your student card. 🎉⚽",
        "Netball beat the Polytechnic 42-31. Well played!",
        "The pool is closed for cleaning until Thursday; the hall next to it stays open.",
    };
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    QJsonObject item{{"id", QStringLiteral("u%1").arg(k, 6, 10, QLatin1Char('0'))},
                     {"createdAt", start.addSecs(qint64(k) * 600).toString(Qt::ISODate)},
                     {"body", QString::fromUtf8(kBodies[k % std::size(kBodies)])}};
    // One update in twenty, 500 of the 10,000. No body contains "fixtures", so that keystroke
    // depends on this file name.
    if (k % 20 == 5) {
        item.insert("attachmentId", QStringLiteral("f%1").arg(k));
        item.insert("fileName", "fixtures.pdf");
    }
    return item;
}

void search()
{
    // Takes the place of the empty preferences from main(), so that the viewer's id is known
    // before the screen is made.
    auto prefs = std::make_shared<FakePreferences>();
    prefs->values.insert(QStringLiteral("userId"), kViewer);
    PluginRegistry::instance().provide<Preferences>(prefs);
    FakeBackend backend;
    backend.setRecording(false);
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.apiRoot = backend.apiRoot();
    DeploymentSettings::override(settings);
    backend.on("GET", "/auth/me", FakeReply::json(QJsonObject{{"user", QJsonObject{{"id", kViewer}}}}));
    const QJsonObject channel{{"id", kChannel}, {"name", "Sports Desk"}, {"followerCount", 812}, {"isAdmin", false}};
    backend.on("GET", "/social/channels/" + kChannel, FakeReply::json(QJsonObject{{"channel", channel}}));
    backend.on("PUT", "/social/channels/" + kChannel + "/read", FakeReply::json(QJsonObject{{"ok", true}}));
    QJsonArray items;
    // Newest first, from update 9,999 down to 0.
    for (int k = kUpdates - 1; k >= 0; --k)
        items.append(update(k));
    backend.on("GET", "/social/channels/" + kChannel + "/updates",
               FakeReply::json(QJsonObject{{"items", items}, {"nextCursor", QJsonValue::Null}}));

    Navigator navigator;
    navigator.resize(1280, 900);
    navigator.show();
    auto *screen = new CampusChannelScreen(CampusApi(std::make_shared<SocialApi>()), channel);
    test::Pending<QVariant> pushed(navigator.push(screen, QStringLiteral("CampusChannelScreen")));
    // The keystrokes must run over the full list, so timing waits for the exact count and for
    // loading to end.
    waitUntil([&] { return screen->updates().size() == kUpdates && !screen->loading(); }, std::chrono::seconds(60));
    screen->openSearch();
    QCoreApplication::processEvents();

    // The first seven grow as a reader would type "pool is"; the others jump to a different word,
    // or back to a shorter one.
    const QStringList keystrokes{"p", "po", "poo", "pool", "pool ", "pool i", "pool is", "fixtures", "fix", "exams"};
    std::vector<double> keys;
    std::vector<double> steps;
    for (int round = 0; round < 3; ++round) {
        for (const QString &text : keystrokes) {
            QElapsedTimer key;
            key.start();
            screen->searchField()->setText(text);
            // Delivers just the posted repaint requests, so the sample includes the paint but no
            // timers or network events.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            keys.push_back(ms(key));
            QElapsedTimer step;
            step.start();
            runSync(screen->moveSearchMatch(true, true));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            steps.push_back(ms(step));
        }
    }
    // Sorting lets the report read the median and the maximum by position: three rounds of ten
    // keystrokes give 30 samples, with the median taken at index 15.
    std::sort(keys.begin(), keys.end());
    std::sort(steps.begin(), steps.end());
    // The last keystroke is "exams", which stands in one of the four bodies and so in 2,500 of the
    // 10,000 updates.
    std::printf("search       keystroke p50 %.2f / max %.2f ms over %d updates (target <= 16); step p50 %.2f / max %.2f ms;"
                " %d matches for the last\n",
                keys[keys.size() / 2], keys.back(), kUpdates, steps[steps.size() / 2], steps.back(),
                int(screen->searchMatches().size()));
    screen->closeSearch();
    navigator.pop();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    // Has to happen before QApplication is made, which reads the variable. A platform set by the
    // caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    StorageLocation::setOverride(dir.path());
    AppInstances instances;
    AppFonts::load();
    auto secure = std::make_shared<FakeSecureStorage>();
    secure->values.insert(QStringLiteral("accessToken"), QStringLiteral("token"));
    PluginRegistry::instance().provide<SecureStorage>(secure);
    PluginRegistry::instance().provide<Preferences>(std::make_shared<FakePreferences>());
    // One argument selects a single part: bodies, send or search. Without it the three run in
    // turn; another word runs none of them. The targets are printed and do not affect the exit
    // code.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only.isEmpty() || only == QLatin1String("bodies"))
        bodies();
    if (only.isEmpty() || only == QLatin1String("send"))
        sending();
    if (only.isEmpty() || only == QLatin1String("search"))
        search();
    return 0;
}
